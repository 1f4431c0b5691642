// The menu look-and-feel: item rows drawn into images at scales 1 and 2, the
// item sizes and options, and a real menu opened on the (virtual) screen.

#include <gtest/gtest.h>

#include "support/RenderProbe.h"
#include "support/SyntheticMouse.h"
#include "support/TestMessageLoop.h"
#include "ui/KelmMenuLookAndFeel.h"

using namespace KelmoraTest;

namespace
{
constexpr int rowWidth = 240, rowHeight = 28;

struct Row
{
    bool active = true, highlighted = false, ticked = false, subMenu = false;
    juce::String text = "Randomise: Wild";
    juce::String shortcut;
    std::optional<juce::Colour> swatch;
    int width = rowWidth;
};

Rendering drawRow (Kelmora::KelmMenuLookAndFeel& lf, const Row& row, float scale)
{
    return renderWith (row.width, rowHeight, scale, [&] (juce::Graphics& g)
    {
        lf.drawPopupMenuBackground (g, row.width, rowHeight);
        lf.drawPopupMenuItem (g, { 0, 0, row.width, rowHeight }, false, row.active, row.highlighted, row.ticked, row.subMenu,
                              row.text, row.shortcut, nullptr, row.swatch ? &*row.swatch : nullptr);
    });
}

/** The brightest pixel in a logical rectangle. */
float brightestIn (const Rendering& r, juce::Rectangle<float> area)
{
    return largestPixel (r, area, 0.5f, [] (juce::Colour c) { return c.getBrightness(); });
}

bool anyPixelDiffers (const Rendering& a, const Rendering& b, juce::Rectangle<float> area)
{
    for (float y = area.getY(); y < area.getBottom(); y += 0.5f)
        for (float x = area.getX(); x < area.getRight(); x += 0.5f)
            if (a.at (x, y) != b.at (x, y))
                return true;

    return false;
}

const juce::Colour cyan (0xff57d8ff);
// Columns of a 240 px row: tick column 12..28, text from 34.
const juce::Rectangle<float> tickColumn (12.0f, 4.0f, 16.0f, 20.0f);
const juce::Rectangle<float> textColumn (34.0f, 4.0f, 150.0f, 20.0f);
} // namespace

TEST (KelmMenuLookAndFeel, ItemRowsAtEveryScale)
{
    Kelmora::KelmMenuLookAndFeel lf;

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto plain = drawRow (lf, {}, scale);
        const auto highlighted = drawRow (lf, { .highlighted = true }, scale);
        const auto ticked = drawRow (lf, { .highlighted = true, .ticked = true }, scale);
        const auto inactive = drawRow (lf, { .active = false, .highlighted = true }, scale);
        keepForInspection (ticked, "menu-row-ticked-highlighted-x" + juce::String (scale));
        keepForInspection (inactive, "menu-row-inactive-x" + juce::String (scale));

        // The highlight box: only for an active, highlighted row, cyan at its left end.
        EXPECT_TRUE (anyPixelDiffers (plain, highlighted, { 4.0f, 2.0f, 6.0f, 3.0f }));
        EXPECT_LT (hueDistance (highlighted.at (5.0f, 14.0f), cyan), 0.05f);
        EXPECT_FALSE (anyPixelDiffers (plain, drawRow (lf, { .active = false }, scale), { 0.0f, 0.0f, 240.0f, 3.0f }));
        EXPECT_FALSE (anyPixelDiffers (inactive, drawRow (lf, { .active = false }, scale), { 0.0f, 0.0f, 240.0f, 28.0f }))
            << "an inactive row gets no highlight";

        // The text: white, brightest when highlighted, faint when inactive.
        EXPECT_GT (brightestIn (highlighted, textColumn), 0.97f);
        EXPECT_GT (brightestIn (plain, textColumn), 0.8f);
        EXPECT_LT (brightestIn (inactive, textColumn), 0.5f);

        // The check mark in the tick column.
        EXPECT_TRUE (anyPixelDiffers (highlighted, ticked, tickColumn));
        EXPECT_FALSE (anyPixelDiffers (highlighted, ticked, textColumn));
    }
}

TEST (KelmMenuLookAndFeel, SwatchReplacesTheCheckMarkAndNarrowRowsDropTheirText)
{
    Kelmora::KelmMenuLookAndFeel lf;
    const auto swatchColour = juce::Colour (0xffffb84d);

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto swatch = drawRow (lf, { .swatch = swatchColour }, scale);
        const auto swatchTicked = drawRow (lf, { .ticked = true, .swatch = swatchColour }, scale);
        keepForInspection (swatch, "menu-row-swatch-x" + juce::String (scale));

        EXPECT_LE (channelDistance (swatch.at (20.0f, 14.0f), swatchColour), 2) << "an 8 px dot in the colour";
        EXPECT_FALSE (anyPixelDiffers (swatch, swatchTicked, tickColumn)) << "no check mark over the swatch";
        EXPECT_LT (drawRow (lf, { .active = false, .swatch = swatchColour }, scale).at (20.0f, 14.0f).getBrightness(),
                   swatch.at (20.0f, 14.0f).getBrightness() - 0.2f);

        // 24 px of margins, the tick column and its gap leave no room for text.
        const auto narrow = drawRow (lf, { .highlighted = true, .ticked = true, .width = 46 }, scale);
        const auto narrowEmpty = drawRow (lf, { .highlighted = true, .ticked = true, .text = {}, .width = 46 }, scale);
        EXPECT_FALSE (anyPixelDiffers (narrow, narrowEmpty, { 0.0f, 0.0f, 46.0f, 28.0f }));
        EXPECT_GT (brightestIn (narrow, tickColumn), 0.7f) << "the tick column is still drawn";
    }
}

TEST (KelmMenuLookAndFeel, ShortcutArrowSeparatorAndHeader)
{
    Kelmora::KelmMenuLookAndFeel lf;

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // Sub-menu arrow at the right end of the content, shortcut left of it, in faint white.
        const auto withBoth = drawRow (lf, { .subMenu = true, .text = "Mild", .shortcut = "Ctrl+M" }, scale);
        const auto withNeither = drawRow (lf, { .text = "Mild" }, scale);
        keepForInspection (withBoth, "menu-row-shortcut-arrow-x" + juce::String (scale));
        EXPECT_TRUE (anyPixelDiffers (withBoth, withNeither, { 214.0f, 6.0f, 14.0f, 16.0f })) << "the arrow";
        EXPECT_TRUE (anyPixelDiffers (withBoth, withNeither, { 150.0f, 6.0f, 60.0f, 16.0f })) << "the shortcut";
        EXPECT_LT (brightestIn (withBoth, { 150.0f, 6.0f, 60.0f, 16.0f }), 0.75f);

        // A separator: a thin purple line, fading out at both ends.
        const auto separator = renderWith (rowWidth, 9, scale, [&] (juce::Graphics& g)
        {
            lf.drawPopupMenuItem (g, { 0, 0, rowWidth, 9 }, true, true, true, true, true, "ignored", "x", nullptr, nullptr);
        });
        // 1 px centred on the row's middle (4): half of each of two pixel rows at scale 1.
        EXPECT_GT (separator.at (120.0f, 4.0f).getAlpha(), 60);
        EXPECT_GT (separator.at (120.0f, 3.0f).getAlpha() + separator.at (120.0f, 4.0f).getAlpha(), 120);
        EXPECT_LT (hueDistance (separator.at (120.0f, 4.0f), juce::Colour (0xff9d78ff)), 0.03f);
        EXPECT_LT (separator.at (8.0f, 4.0f).getAlpha(), 20);
        EXPECT_EQ (separator.at (120.0f, 1.0f).getAlpha(), 0);

        // A section header: its name in upper case, cyan, over a fading underline.
        const auto header = renderWith (rowWidth, 28, scale, [&] (juce::Graphics& g)
                                        { lf.drawPopupMenuSectionHeader (g, { 0, 0, rowWidth, 28 }, "Randomise"); });
        keepForInspection (header, "menu-header-x" + juce::String (scale));
        EXPECT_GT (header.at (14.0f, 25.0f).getAlpha(), 100);
        EXPECT_LT (header.at (220.0f, 25.0f).getAlpha(), 30);
        const bool cyanText = anyPixel (header, { 12.0f, 10.0f, 68.0f, 14.0f }, 0.5f, [] (juce::Colour c)
                                        { return c.getAlpha() > 200 && hueDistance (c, cyan) < 0.03f; });

        EXPECT_TRUE (cyanText);
    }
}

TEST (KelmMenuLookAndFeel, ItemSizesFontBorderAndOptions)
{
    Kelmora::KelmMenuLookAndFeel lf;
    int w = 0, h = 0;

    lf.getIdealPopupMenuItemSize ("anything", true, 40, w, h);
    EXPECT_EQ (w, 60);
    EXPECT_EQ (h, 9);

    const juce::String text ("Randomise: Medium");
    const int textWidth = juce::Font (15.0f).getStringWidth (text);

    for (const int standard : { 0, 20, 28 })
    {
        lf.getIdealPopupMenuItemSize (text, false, standard, w, h);
        EXPECT_EQ (h, 28);
        EXPECT_EQ (w, textWidth + 2 * 28 + 30);
    }

    lf.getIdealPopupMenuItemSize (text, false, 40, w, h);
    EXPECT_EQ (h, 40);
    EXPECT_EQ (w, textWidth + 2 * 40 + 30);

    EXPECT_EQ (lf.getPopupMenuFont().getHeight(), 15.0f);
    EXPECT_EQ (lf.getPopupMenuBorderSize(), 6);

    const auto options = Kelmora::KelmMenuLookAndFeel::optionsAt ({ 300, 200 });
    EXPECT_EQ (options.getTargetScreenArea(), juce::Rectangle<int> (300, 200, 1, 1));
    EXPECT_EQ (options.getMinimumWidth(), 220);
    EXPECT_EQ (options.getStandardItemHeight(), 28);
}

TEST (KelmMenuLookAndFeel, RealMenuOnScreen)
{
    juce::SharedResourcePointer<Kelmora::KelmMenuLookAndFeel> lf;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lf.get());
    menu.addSectionHeader ("Randomise instrument");
    menu.addItem (1, "Mild");
    menu.addItem (2, "Medium");
    menu.addItem (3, "Wild", true, true);
    menu.addSeparator();
    menu.addColouredItem (4, "Amber elements", juce::Colour (0xffffb84d));
    menu.addItem (5, "Not available here", false);

    int result = -1;
    menu.showMenuAsync (Kelmora::KelmMenuLookAndFeel::optionsAt ({ 200, 150 }), [&] (int r) { result = r; });

    // The menu's window is on the desktop at once. Look at it before any message runs: a
    // test display has no window manager to give the instrument the focus a menu needs to stay.
    juce::Component* window = nullptr;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c->getName() == "menu" && c->isVisible())
            window = c;

    ASSERT_NE (window, nullptr);
    EXPECT_GE (window->getWidth(), 220);
    // Border 6 + header + five rows of 28 + separator 9 + border 6: every row keeps its 28 px.
    EXPECT_GE (window->getHeight(), 6 + 28 * 6 + 9 + 6 - 2);

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = render (*window, scale);
        keepForInspection (image, "menu-real-x" + juce::String (scale));
        // The background runs from the lighter top to the darker bottom, inside a cyan-to-purple border.
        EXPECT_GT (image.at (window->getWidth() * 0.5f, 3.0f).getBrightness(),
                   image.at (window->getWidth() * 0.5f, (float) window->getHeight() - 3.0f).getBrightness());
        EXPECT_LT (hueDistance (image.at (0.5f, 2.0f), cyan), 0.05f);
    }

    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return result == 0; }, 60000));
}
