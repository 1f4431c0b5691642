// The icon buttons: right-click actions of the two-action buttons, the cog,
// and the embedded icons tinted to the theme, drawn at scales 1 and 2.

#include <gtest/gtest.h>

#include "core/EmbeddedFiles.h"
#include "support/LookAndFeelWindow.h"
#include "support/RenderProbe.h"
#include "support/SyntheticMouse.h"
#include "support/TestMessageLoop.h"
#include "support/ThemeFixture.h"
#include "ui/IconButtons.h"
#include "ui/KelmLookAndFeel.h"

#include <memory>

using namespace KelmoraTest;

namespace
{
// Tests the icon and two-action buttons in two ways: a synthetic mouse works them while counters
// record which callback ran, and they are rendered into images whose pixels are sampled.
// ButtonBench supplies the window, button and mouse to both kinds. The mouse tests also put that
// window on the desktop before the first press, while the rendering tests draw the button without
// doing so. Icon bytes are looked up by name and handed to a button or straight to makeDrawable.
// The theme test changes the hue, retints the window and checks both icons again.
const char* const iconNames[] { "circle_heat.svg", "dice_2.svg", "help_question_normal.svg",
                                "help_question_active.svg", "undo_left_square.svg", "undo_right_round_square.svg" };

// The lookup result is passed on unchecked. The test that walks iconNames asserts that the data is
// not null; the others hand data and size directly to the button.
Kelmora::EmbeddedFile icon (const char* name)
{
    return Kelmora::findEmbeddedFile (name);
}

/** A window holding one button, drawn by the editor's look-and-feel. */
template <typename ButtonType>
struct ButtonBench
{
    // The arguments go to the button's own constructor, so one bench serves buttons built from a
    // name alone and those that also take SVG data and a size.
    template <typename... Args>
    explicit ButtonBench (Args&&... args) : button (std::forward<Args> (args)...)
    {
        window.addAndMakeVisible (button);
        // The mouse tests depend on these bounds. The local point (40, 20) is the button's centre,
        // and (150, 70) falls at (170, 90) in the window: off the button, yet still inside a
        // window of 200 x 100.
        button.setBounds (20, 20, 80, 40);
    }

    // Declared before the button so that it is built first and destroyed last; the button is its
    // child for the whole of its life.
    LookAndFeelWindow window;
    ButtonType button;
    SyntheticMouse mouse;
};

/** Pixels of an image whose colour is mostly opaque, as unpremultiplied colours. */
std::vector<juce::Colour> inkPixels (const juce::Image& image, int minimumAlpha = 200)
{
    std::vector<juce::Colour> ink;

    // The alpha floor keeps soft edge pixels out. Undoing premultiplication magnifies 8-bit
    // rounding: one step is about 1.3 levels at alpha 200 but nearly 13 at alpha 20, far more than
    // the tolerance of 3 used on these colours.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() >= minimumAlpha)
                ink.push_back (c);

    return ink;
}
} // namespace

//==============================================================================
TEST (DualClickTextButton, RightClickRunsTheSecondActionOnReleaseWherever)
{
    ButtonBench<Kelmora::DualClickTextButton> bench ("INIT");
    ScopedDesktopWindow shown (bench.window, { 60, 60, 200, 100 });
    int clicks = 0, rightClicks = 0;
    bench.button.onClick = [&] { ++clicks; };

    // Without a right-click action a right click does nothing, and the button does not stay pressed.
    bench.mouse.clickCentre (bench.button, SyntheticMouse::right);
    EXPECT_EQ (clicks, 0);
    // After the click the pointer may still be over the button, so both the normal and the hover
    // state are accepted; just the pressed one is ruled out.
    EXPECT_NE (bench.button.getState(), juce::Button::buttonDown);

    bench.button.onRightClick = [&] { ++rightClicks; };
    bench.mouse.clickCentre (bench.button, SyntheticMouse::right);
    EXPECT_EQ (rightClicks, 1);
    // The right click must not reach onClick as well as its own action.
    EXPECT_EQ (clicks, 0);

    // Released outside the button: the action still runs.
    bench.mouse.press (bench.button, { 40, 20 }, SyntheticMouse::right);
    bench.mouse.dragTo (bench.button, { 150, 70 });
    bench.mouse.release (bench.button, { 150, 70 });
    EXPECT_EQ (rightClicks, 2);

    bench.mouse.clickCentre (bench.button);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 2);
}

// The release position decides here, unlike for DualClickTextButton: the same press, drag and
// release that runs the action there must leave the counter at 0.
TEST (SvgIconButton, RightClickRunsOnlyWhenReleasedOverTheButton)
{
    const auto undo = icon ("undo_left_square.svg");
    ButtonBench<Kelmora::SvgIconButton> bench ("Undo / Redo", undo.data, undo.size);
    ScopedDesktopWindow shown (bench.window, { 60, 60, 200, 100 });
    int clicks = 0, rightClicks = 0;
    bench.button.onClick = [&] { ++clicks; };

    bench.mouse.clickCentre (bench.button, SyntheticMouse::right);
    EXPECT_EQ (clicks, 0) << "no right-click action: a right click does nothing";
    EXPECT_NE (bench.button.getState(), juce::Button::buttonDown);

    bench.button.onRightClick = [&] { ++rightClicks; };
    bench.mouse.press (bench.button, { 40, 20 }, SyntheticMouse::right);
    bench.mouse.dragTo (bench.button, { 150, 70 });
    bench.mouse.release (bench.button, { 150, 70 });
    EXPECT_EQ (rightClicks, 0) << "released outside: nothing runs";

    bench.mouse.clickCentre (bench.button, SyntheticMouse::right);
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);

    bench.mouse.clickCentre (bench.button);
    EXPECT_EQ (clicks, 1);
}

//==============================================================================
TEST (SvgIconButton, EveryEmbeddedIconIsDrawnInTheThemesCyanOnly)
{
    const auto tint = juce::Colour (0xff55e5ff);

    for (const char* name : iconNames)
    {
        SCOPED_TRACE (name);
        const auto file = icon (name);
        // An assertion, not an expectation, because the data is parsed next and the drawable
        // dereferenced after that.
        ASSERT_NE (file.data, nullptr);

        auto drawable = Kelmora::SvgIconButton::makeDrawable (file.data, file.size);
        ASSERT_NE (drawable, nullptr);

        // Drawn to the 24 x 24 grid of the artwork, with nothing outside it.
        const auto bounds = drawable->getDrawableBounds();
        EXPECT_GE (bounds.getX(), 0.0f);
        EXPECT_GE (bounds.getY(), 0.0f);
        EXPECT_LE (bounds.getRight(), 24.0f);
        EXPECT_LE (bounds.getBottom(), 24.0f);
        // A lower limit as well, since a drawing that had shrunk to almost nothing would also pass
        // the four checks above.
        EXPECT_GT (bounds.getWidth(), 14.0f);

        for (const float scale : { 1.0f, 2.0f, 4.0f })
        {
            const auto image = renderWith (48, 48, scale, [&] (juce::Graphics& g)
                                           { drawable->drawWithin (g, { 0.0f, 0.0f, 48.0f, 48.0f }, juce::RectanglePlacement::centred, 1.0f); });
            keepForInspection (image, juce::String ("icon-") + name + "-x" + juce::String (scale));

            // Every solid pixel carries the tint: no ink colour and no black is left.
            const auto ink = inkPixels (image.image);
            // At least a twentieth of the image must be ink: more than 115 pixels at scale 1, 460
            // at scale 2 and 1843 at scale 4. Without this, a blank image would pass the colour
            // loop with nothing to compare.
            EXPECT_GT ((int) ink.size(), (int) (48 * 48 * scale * scale * 0.05f));

            for (const auto& c : ink)
                ASSERT_LE (channelDistance (c, tint), 3) << c.toDisplayString (true);
        }
    }
}

TEST (SvgIconButton, NormalAlternateFramedAndEmptyButtons)
{
    const auto ring = icon ("help_question_active.svg");
    const auto disc = icon ("help_question_normal.svg");
    ButtonBench<Kelmora::SvgIconButton> bench ("Help", ring.data, ring.size);
    auto& button = bench.button;
    // Replaces the bench's 80 x 40, so the centre is (19, 19) and the sample points below hold.
    button.setSize (38, 38);
    button.setFramed (true);
    button.setIconScale (0.8f);
    button.setAlternateSvg (disc.data, disc.size);

    const auto centre = juce::Point<float> (19.0f, 19.0f);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // The toggle state picks the icon: off draws the ring given to the constructor, on draws
        // the disc set as the alternate.
        button.setToggleState (false, juce::dontSendNotification);
        const auto normal = render (button, scale);
        keepForInspection (normal, "help-button-off-x" + juce::String (scale));
        button.setToggleState (true, juce::dontSendNotification);
        const auto alternate = render (button, scale);
        keepForInspection (alternate, "help-button-on-x" + juce::String (scale));

        // The frame: a dark fill with a cyan outline, corners clear.
        EXPECT_EQ (normal.at (0.3f, 0.3f).getAlpha(), 0);
        EXPECT_LT (hueDistance (normal.at (1.3f, 19.0f), juce::Colour (0xff55e5ff)), 0.03f);

        // The ring icon is open in the middle of its lower half; the disc is filled there.
        const auto inDisc = juce::Point<float> (centre.x - 6.0f, centre.y + 5.0f);
        EXPECT_LT (normal.at (inDisc).getBrightness(), 0.35f);
        EXPECT_GT (alternate.at (inDisc).getBrightness(), 0.75f);
        EXPECT_LT (hueDistance (alternate.at (inDisc), juce::Colour (0xff55e5ff)), 0.02f);
    }

    // Built from no data: only the background.
    ButtonBench<Kelmora::SvgIconButton> empty ("Empty", nullptr, 0);
    empty.button.setSize (38, 38);
    const auto image = render (empty.button, 2.0f);
    const auto background = image.at (19.0f, 19.0f);

    // Compares 13 x 13 points, from 6 to 30 in steps of 2, with the centre pixel; a drawn icon
    // would break the even colour. The range stays clear of the button's edges.
    for (float y = 6.0f; y < 32.0f; y += 2.0f)
        for (float x = 6.0f; x < 32.0f; x += 2.0f)
            ASSERT_EQ (image.at (x, y), background);

    // A valid pointer with a size of 0 must also give no drawable, not just the null data used
    // above.
    EXPECT_EQ (Kelmora::SvgIconButton::makeDrawable (ring.data, 0), nullptr);
}

TEST (CogButton, DrawsAThemedCogOnTheButtonBackground)
{
    ButtonBench<Kelmora::CogButton> bench ("Settings");
    auto& cog = bench.button;
    cog.setSize (38, 38);
    // Radii below are in units of a 34-wide button: 6.5 becomes about 7.3 px and 8.6 about 9.6 px
    // at this size.
    const float unit = 38.0f / 34.0f;
    const auto centre = juce::Point<float> (19.0f, 19.0f);
    const auto cyan = juce::Colour (0xff55e5ff);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto image = render (cog, scale);
        keepForInspection (image, "cog-x" + juce::String (scale));
        // Angles run clockwise from the right because y grows downwards, so 90 degrees at radius
        // 8.6 is the point (19, 28.6), straight below the centre.
        auto at = [&] (float radius, float degreesFromRight)
        {
            const float a = juce::degreesToRadians (degreesFromRight);
            return image.at (centre.x + radius * unit * std::cos (a), centre.y + radius * unit * std::sin (a));
        };

        EXPECT_LT (hueDistance (at (6.5f, 10.0f), cyan), 0.02f) << "the ring";
        EXPECT_GT (at (6.5f, 10.0f).getBrightness(), 0.7f);
        EXPECT_GT (at (8.6f, 90.0f).getBrightness(), 0.7f) << "a tooth at 90 degrees";
        EXPECT_LT (at (8.6f, 22.5f).getBrightness(), 0.4f) << "a gap between teeth";
        EXPECT_LT (at (0.0f, 0.0f).getBrightness(), 0.4f) << "the hub is open";
    }

    cog.setEnabled (false);
    const auto disabled = render (cog, 1.0f);
    cog.setEnabled (true);
    const auto enabled = render (cog, 1.0f);
    // Both images are read at the same point of the ring, at 0 degrees, and the disabled one must
    // be darker by a clear margin of 0.2.
    EXPECT_LT (disabled.at (centre.x + 6.5f * unit, centre.y).getBrightness(),
               enabled.at (centre.x + 6.5f * unit, centre.y).getBrightness() - 0.2f);
}

//==============================================================================
class IconButtonTheme : public TintedThemeFixture
{
};

TEST_F (IconButtonTheme, ThemeChangeRetintsTheIconAndItsAlternate)
{
    const auto undo = icon ("undo_left_square.svg");
    const auto redo = icon ("undo_right_round_square.svg");
    ButtonBench<Kelmora::SvgIconButton> bench ("Undo / Redo", undo.data, undo.size);
    bench.button.setAlternateSvg (redo.data, redo.size);
    bench.button.setSize (38, 38);

    (*manager)->setHue (0, KelmTheme::defaultHue (0) + 120.0f);
    // Worked out after the hue change, because themed answers for the theme as it stands at the
    // call.
    const auto newTint = KelmTheme::themed (juce::Colour (0xff55e5ff), -1);
    // Keeps the later checks meaningful: with the tints more than 0.3 apart, a pixel within 0.05
    // of the new one is more than 0.25 from the old.
    ASSERT_GT (hueDistance (newTint, juce::Colour (0xff55e5ff)), 0.3f);

    // Given the window rather than the button, and called before any toggling, so the alternate
    // has to be retinted while it is not the icon on show.
    KelmTheme::retint (bench.window);

    for (const bool toggled : { false, true })
    {
        bench.button.setToggleState (toggled, juce::dontSendNotification);
        const auto image = render (bench.button, 2.0f);
        keepForInspection (image, juce::String ("undo-retinted-") + (toggled ? "on" : "off"));
        int iconPixels = 0;

        for (const auto& c : inkPixels (image.image, 250))
        {
            // The opaque background passes the alpha floor too, so brightness separates the icon
            // from it and from blended edges.
            if (c.getBrightness() > 0.7f)
            {
                ++iconPixels;
                // Drawn at 0.9 opacity over the dark background, so close to the new tint, far from the old.
                EXPECT_LT (hueDistance (c, newTint), 0.05f);
                EXPECT_GT (hueDistance (c, juce::Colour (0xff55e5ff)), 0.25f);
            }
        }

        // Guards against a pass in which no pixel was bright enough to be compared.
        EXPECT_GT (iconPixels, 100);
    }
}
