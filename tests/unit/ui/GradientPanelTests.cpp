// The gradient panel's kept picture: the same pixels as the framework's own
// gradient fill, made again when the colours or the size change.

#include <gtest/gtest.h>

#include "support/RenderProbe.h"
#include "ui/GradientPanel.h"

using KelmoraTest::channelDistance;
using KelmoraTest::Rendering;
using KelmoraTest::renderWith;
using Kelmora::GradientPanel;

namespace
{
GradientPanel::Shape panelIn (juce::Rectangle<int> bounds, float inset, float corner)
{
    const auto area = bounds.toFloat();
    return { bounds, area.reduced (inset), corner, area.getTopLeft(), area.getBottomRight() };
}

/** Largest channel difference over the shape's bounds (alpha included). */
int largestDifference (const Rendering& a, const Rendering& b, juce::Rectangle<int> bounds)
{
    int largest = 0;

    for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        for (int x = bounds.getX(); x < bounds.getRight(); ++x)
        {
            const auto p = a.image.getPixelAt (x, y), q = b.image.getPixelAt (x, y);
            largest = juce::jmax (largest, channelDistance (p, q), std::abs ((int) p.getAlpha() - (int) q.getAlpha()));
        }

    return largest;
}

constexpr juce::uint32 background = 0xff04060e;
} // namespace

TEST (GradientPanel, DrawsTheFrameworksOwnFill)
{
    struct Case
    {
        const char* name;
        GradientPanel::Shape shape;
        GradientPanel::Look look;
    };

    const juce::Colour dark (0xff0c1226), darker (0xff060812), under (0xff0a0d1b);
    auto vertical = panelIn ({ 10, 6, 220, 150 }, 3.0f, 9.0f);
    vertical.endPoint = { vertical.startPoint.x, 156.0f };
    auto horizontal = panelIn ({ 0, 0, 240, 90 }, 0.0f, 12.0f);
    horizontal.endPoint = { 240.0f, 0.0f };

    const Case cases[] {
        { "diagonal over a colour", panelIn ({ 1, 34, 298, 160 }, 4.0f, 10.0f), { dark, darker, under } },
        { "diagonal over what lies below", panelIn ({ 12, 20, 280, 146 }, 0.5f, 9.0f), { juce::Colour (0xff090d20), juce::Colour (0xff121b38), {} } },
        { "bright and far apart", panelIn ({ 0, 0, 300, 200 }, 4.0f, 10.0f), { juce::Colour (0xffff2080), juce::Colour (0xff20ffd0), under } },
        { "vertical", vertical, { dark, juce::Colour (0xff6080ff), under } },
        { "horizontal", horizontal, { juce::Colour (0xffffd040), dark, {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GradientPanel panel;
        const auto direct = renderWith (300, 200, 1.0f, [&] (juce::Graphics& g) { GradientPanel::drawDirectly (g, c.shape, c.look); },
                                        juce::Colour (background));
        const auto kept = renderWith (300, 200, 1.0f, [&] (juce::Graphics& g) { panel.draw (g, c.shape, c.look); },
                                      juce::Colour (background));

        // A place along the gradient may round to the neighbouring entry of
        // its colour table, which is never more than one step away.
        EXPECT_LE (largestDifference (direct, kept, c.shape.bounds), 1);
        // Outside its corners the panel shows its under colour, or what lies below.
        const auto corner = kept.image.getPixelAt (c.shape.bounds.getX(), c.shape.bounds.getBottom() - 1);
        EXPECT_EQ (corner, c.look.under.isOpaque() ? c.look.under : juce::Colour (background));
    }

    // At another scale the panel is drawn directly, exactly as before.
    const auto shape = panelIn ({ 1, 34, 298, 160 }, 4.0f, 10.0f);
    const GradientPanel::Look look { dark, darker, under };
    GradientPanel panel;
    const auto direct = renderWith (300, 200, 1.5f, [&] (juce::Graphics& g) { GradientPanel::drawDirectly (g, shape, look); });
    const auto drawn = renderWith (300, 200, 1.5f, [&] (juce::Graphics& g) { panel.draw (g, shape, look); });
    EXPECT_EQ (largestDifference (direct, drawn, direct.image.getBounds()), 0);
}

TEST (GradientPanel, PictureIsMadeAgainForNewColoursAndSizes)
{
    GradientPanel panel;
    auto shape = panelIn ({ 0, 0, 200, 120 }, 4.0f, 10.0f);
    GradientPanel::Look look { juce::Colour (0xff0c1226), juce::Colour (0xff060812), juce::Colour (0xff0a0d1b) };

    const auto matchesDirectFill = [&]
    {
        const auto& picture = panel.picture (shape, look);
        EXPECT_EQ (picture.getBounds(), shape.bounds.withZeroOrigin());

        const auto direct = renderWith (shape.bounds.getWidth(), shape.bounds.getHeight(), 1.0f,
                                        [&] (juce::Graphics& g) { GradientPanel::drawDirectly (g, shape, look); });
        const Rendering kept { picture.convertedToFormat (juce::Image::ARGB), 1.0f };
        return largestDifference (direct, kept, shape.bounds.withZeroOrigin());
    };

    EXPECT_LE (matchesDirectFill(), 1);
    const auto centre = panel.picture (shape, look).getPixelAt (100, 60);

    // New colours (a step of the colour cycling): the picture follows them.
    look = { juce::Colour (0xff401040), juce::Colour (0xff104040), juce::Colour (0xff202020) };
    EXPECT_LE (matchesDirectFill(), 1);
    EXPECT_GT (channelDistance (panel.picture (shape, look).getPixelAt (100, 60), centre), 20);
    EXPECT_EQ (panel.picture (shape, look).getPixelAt (0, 119), juce::Colour (0xff202020));

    // A new size and a new corner: the picture is made at the new size.
    shape = panelIn ({ 0, 0, 320, 90 }, 2.0f, 20.0f);
    EXPECT_LE (matchesDirectFill(), 1);

    // Transparent under colour: the corners stay clear.
    look.under = {};
    EXPECT_LE (matchesDirectFill(), 1);
    EXPECT_EQ (panel.picture (shape, look).getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (panel.picture (shape, look).getPixelAt (160, 45).getAlpha(), 255);
}
