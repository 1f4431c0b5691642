// The editor drawn in each scaling mode: not blank, and each part painted
// where the layout puts it, at the window's own scale. Set
// KELMORA_TEST_IMAGES to a folder to keep the images.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "ui/controls/ControlTabs.h"

#include <set>

using namespace KelmoraTest;
using Kelmora::EditorScaling;

namespace
{
const juce::Colour windowBackground (0xff04060e);

bool isBright (juce::Colour c)      { return c.getBrightness() > 0.55f; }
bool isBackground (juce::Colour c)  { return channelDistance (c, windowBackground) <= 3; }
} // namespace

TEST (EditorRendering, EachScalingModeDrawsItsRegions)
{
    struct Case
    {
        const char* name;
        int mode, width, height;
    };

    const Case cases[] {
        { "editor-compact-980x750", EditorScaling::compact, 980, 750 },
        { "editor-compact-1960x1500", EditorScaling::compact, 1960, 1500 },
        { "editor-relaxed-1280x940", EditorScaling::relaxed, 1280, 940 },
        { "editor-relaxed-1600x1175", EditorScaling::relaxed, 1600, 1175 },
        { "editor-classic-1500x900", EditorScaling::classic, 1500, 900 },
        { "editor-classic-1000x1400", EditorScaling::classic, 1000, 1400 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorHarness h (c.mode);
        auto& editor = h.open (c.width, c.height);
        h.loadSample ("Glass Harbour.wav");
        h.processor->getDocument().setStatusMessage ("Loaded preset: Glass Harbour");
        h.tick();

        // Rendered at the window's real size; read back in logical pixels.
        const auto image = render (editor, 1.0f);
        ASSERT_EQ (image.image.getWidth(), c.width);
        keepForInspection (image, c.name);
        const Rendering logical { image.image, editor.getScaling().scale };

        const auto area = editor.getScaling().logicalBounds;
        const int banner = editor.getBannerHeight();

        // Not blank: many colours, and the background around the parts.
        std::set<juce::uint32> colours;
        for (int y = 0; y < c.height; y += 7)
            for (int x = 0; x < c.width; x += 7)
                colours.insert (image.image.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 200u);
        EXPECT_TRUE (isBackground (logical.at (6.0f, (float) banner + 30.0f)));

        // The banner: the name in bright ink inside the logo area, the line below it.
        const auto logo = editor.getLogoBounds().getIntersection ({ 0, 0, area.getWidth(), banner });
        EXPECT_GT (countPixels (logical, logo, isBright), logo.getWidth() * logo.getHeight() / 100);
        // Nothing of the banner reaches past its line: the row under it is the background.
        EXPECT_GT (countPixels (logical, { 0, banner + 1, area.getWidth(), 1 }, isBackground), area.getWidth() * 9 / 10);
        EXPECT_FALSE (isBackground (logical.at ((float) area.getWidth() * 0.5f, (float) banner + 0.25f)));

        // The top row: every button's face where the layout put it, with its text.
        for (const char* text : { "LOAD SAMPLE", "CLEAR", "LOAD", "SAVE", "INIT", "Undo / Redo", "Settings", "Help" })
        {
            SCOPED_TRACE (text);
            const auto bounds = findButton (editor, text)->getBounds();
            // Help has a frame of its own; the others the common button face.
            const auto face = juce::String (text) == "Help" ? juce::Colour (0xdd11102a).withAlpha (1.0f).interpolatedWith (windowBackground, 0.13f)
                                                            : juce::Colour (0xff142044);
            EXPECT_LT (channelDistance (logical.at ((float) bounds.getX() + 4.0f, (float) bounds.getCentreY()), face), 24);
            EXPECT_GT (countPixels (logical, bounds.reduced (6), isBright), 8);
            EXPECT_TRUE (isBackground (logical.at ((float) bounds.getX() - 1.5f, (float) bounds.getCentreY())));
        }

        EXPECT_GT (countPixels (logical, findLabel (editor, "Sample name")->getBounds(), isBright), 20);

        // The knob row: each knob's ring in the theme's cyan or purple, its caption above.
        for (const char* caption : { "COARSE", "FINE", "ATTACK", "RELEASE", "LAYER", "PAN", "WIDTH", "RELOOP", "MASTER" })
        {
            SCOPED_TRACE (caption);
            const auto knob = findKnob (editor, caption)->getBounds();
            const int ringPixels = countPixels (logical, knob, [] (juce::Colour p)
            {
                return p.getSaturation() > 0.5f && p.getBrightness() > 0.35f;
            });
            EXPECT_GT (ringPixels, 150);
            EXPECT_GT (countPixels (logical, knob.withHeight (20), isBright), 10);
        }

        // The waveform of the loaded sample in its panel under the top row.
        const auto waveform = findComponent<Kelmora::SampleWaveformPanel> (editor, [] (auto&) { return true; })->getBounds();
        EXPECT_EQ (waveform.getY(), findButton (editor, "LOAD SAMPLE")->getBottom() + 2);
        EXPECT_GT (countPixels (logical, waveform, [] (juce::Colour p) { return p.getSaturation() > 0.4f && p.getBrightness() > 0.4f; }),
                   waveform.getWidth() * waveform.getHeight() / 20);

        // The control tabs: the page panel inside them, unlike the window around.
        const auto tabs = findComponent<Kelmora::ControlTabs> (editor, [] (auto&) { return true; })->getBounds();
        EXPECT_GT (channelDistance (logical.at ((float) tabs.getCentreX(), (float) tabs.getCentreY()), windowBackground), 6);
        EXPECT_GT (countPixels (logical, tabs.withHeight (34), isBright), 40) << "tab names";

        // The status line: text in its row, nothing below the window's bottom edge.
        const auto status = findLabel (editor, "Status")->getBounds();
        EXPECT_EQ (status.getBottom(), area.getHeight());
        EXPECT_GT (countPixels (logical, status, [] (juce::Colour p) { return p.getBrightness() > 0.4f; }), 30);
    }
}

TEST (EditorRendering, CollapsedBannerAndSmallLogo)
{
    EditorHarness h (EditorScaling::compact);
    auto& editor = h.open (980, 750);
    h.processor->getTheme().setSmallLogo (true);
    h.tick();

    const auto image = render (editor, 1.0f);
    keepForInspection (image, "editor-compact-small-logo");

    EXPECT_EQ (editor.getBannerHeight(), 69);
    const auto logo = editor.getLogoBounds().getIntersection ({ 0, 0, 980, 69 });
    EXPECT_GT (countPixels (image, logo, isBright), logo.getWidth() * logo.getHeight() / 100);
}
