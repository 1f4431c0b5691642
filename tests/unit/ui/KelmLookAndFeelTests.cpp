// The editor's look-and-feel drawn into images: knobs (value arc, pointer,
// live modulation ring, drag glow), button backgrounds and the theme colours,
// at scales 1 and 2; and the process-wide knob glow animator.

#include <gtest/gtest.h>

#include "support/LookAndFeelWindow.h"
#include "support/RenderProbe.h"
#include "support/SyntheticMouse.h"
#include "support/TestMessageLoop.h"
#include "support/ThemeFixture.h"
#include "ui/KelmLookAndFeel.h"

#include <memory>
#include <vector>

using namespace KelmoraTest;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

/** A bare rotary knob filling its bounds, drawn by the look-and-feel. */
struct Knob
{
    explicit Knob (Kelmora::KelmLookAndFeel& lookAndFeel, int size = 100)
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setSize (size, size);
    }

    ~Knob() { slider.setLookAndFeel (nullptr); }

    /** The knob's geometry: drawn in its bounds shrunk by 8 px. */
    juce::Point<float> centre() const { return slider.getLocalBounds().toFloat().reduced (8.0f).getCentre(); }
    float radius() const { return (float) (slider.getWidth() - 16) * 0.5f; }

    float angleFor (double value) const
    {
        const auto rotary = slider.getRotaryParameters();
        return rotary.startAngleRadians + (float) value * (rotary.endAngleRadians - rotary.startAngleRadians);
    }

    void setModulation (bool active, juce::var value = {})
    {
        slider.getProperties().set ("kelmModActive", active);

        if (value.isVoid())
            slider.getProperties().remove ("kelmModValue");
        else
            slider.getProperties().set ("kelmModValue", value);
    }

    juce::Slider slider;
};

bool near (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    return actual.getAlpha() > 245 && channelDistance (actual, expected) <= tolerance;
}
} // namespace

//==============================================================================
TEST (KelmLookAndFeel, ValueArcEndsAtTheKnobsAngleAtEveryScale)
{
    Kelmora::KelmLookAndFeel lookAndFeel;
    Knob knob (lookAndFeel);
    const auto fill = juce::Colour (0xff26dfff), track = juce::Colour (0xff482a80), thumb = juce::Colour (0xffff55db);

    for (const float scale : { 1.0f, 2.0f })
    {
        for (const double value : { 0.25, 0.5, 0.8 })
        {
            SCOPED_TRACE (juce::String ("scale ") + juce::String (scale) + ", value " + juce::String (value));
            knob.slider.setValue (value, juce::dontSendNotification);
            const auto image = render (knob.slider, scale);
            keepForInspection (image, "knob-value-" + juce::String (value) + "-x" + juce::String (scale));

            const float a = knob.angleFor (value), r = knob.radius();

            // On the track circle: the value arc runs up to the knob's angle, the track goes on after it.
            EXPECT_TRUE (near (image.onCircle (knob.centre(), r, a - 0.15f), fill)) << image.onCircle (knob.centre(), r, a - 0.15f).toDisplayString (true);
            EXPECT_TRUE (near (image.onCircle (knob.centre(), r, knob.angleFor (0.0) + 0.12f), fill));
            EXPECT_TRUE (near (image.onCircle (knob.centre(), r, a + 0.15f), track)) << image.onCircle (knob.centre(), r, a + 0.15f).toDisplayString (true);
            EXPECT_TRUE (near (image.onCircle (knob.centre(), r, knob.angleFor (1.0) - 0.12f), track));

            // The pointer lies along the same angle, between 0.12 r and 0.62 r from the centre.
            EXPECT_TRUE (near (image.onCircle (knob.centre(), 0.4f * r, a), thumb, 20));
            EXPECT_FALSE (near (image.onCircle (knob.centre(), 0.4f * r, a + pi), thumb, 60));

            // Nothing outside the track while no modulation shows.
            EXPECT_EQ (image.onCircle (knob.centre(), r + 5.0f, a + 0.5f).getAlpha(), 0);
        }
    }
}

TEST (KelmLookAndFeel, ModulationRingShowsOnlyWhileActive)
{
    Kelmora::KelmLookAndFeel lookAndFeel;
    Knob knob (lookAndFeel);
    knob.slider.setValue (0.3, juce::dontSendNotification);

    const float ringRadius = knob.radius() + 4.0f;
    const float a = knob.angleFor (0.3);
    const auto raise = juce::Colour (0xff39f2ff), lower = juce::Colour (0xffff43d1);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);

        // Inactive, even with a modulated value stored: no ring.
        knob.setModulation (false, 0.9);
        auto image = render (knob.slider, scale);

        for (float angle = knob.angleFor (0.0); angle <= knob.angleFor (1.0); angle += 0.1f)
            EXPECT_EQ (image.onCircle (knob.centre(), ringRadius, angle).getAlpha(), 0);

        // Active without a value: the full ring, but no offset arc or dot.
        knob.setModulation (true);
        image = render (knob.slider, scale);
        keepForInspection (image, "knob-ring-plain-x" + juce::String (scale));
        const auto plainRing = image.onCircle (knob.centre(), ringRadius, knob.angleFor (0.7));
        EXPECT_GT (plainRing.getAlpha(), 100);
        EXPECT_LT (plainRing.getAlpha(), 220) << "a thin, half-transparent ring";
        EXPECT_FALSE (near (image.onCircle (knob.centre(), ringRadius, a), raise, 40));

        // Modulation raising the value: a cyan arc from the knob's angle to the modulated one, a dot at its end.
        knob.setModulation (true, 0.8);
        image = render (knob.slider, scale);
        keepForInspection (image, "knob-ring-raise-x" + juce::String (scale));
        const float m = knob.angleFor (0.8);
        EXPECT_TRUE (near (image.onCircle (knob.centre(), ringRadius, (a + m) * 0.5f), raise, 30));
        EXPECT_TRUE (near (image.onCircle (knob.centre(), ringRadius + 2.5f, m), raise, 30)) << "the dot, 7 px across";
        EXPECT_FALSE (near (image.onCircle (knob.centre(), ringRadius, m + 0.35f), raise, 60));

        // Modulation lowering it: magenta.
        knob.setModulation (true, 0.05);
        image = render (knob.slider, scale);
        keepForInspection (image, "knob-ring-lower-x" + juce::String (scale));
        EXPECT_TRUE (near (image.onCircle (knob.centre(), ringRadius, (a + knob.angleFor (0.05)) * 0.5f), lower, 30));

        // A value beyond the range is held at the end of the ring.
        knob.setModulation (true, 5.0);
        image = render (knob.slider, scale);
        EXPECT_TRUE (near (image.onCircle (knob.centre(), ringRadius + 2.5f, knob.angleFor (1.0)), raise, 30));
        EXPECT_EQ (image.onCircle (knob.centre(), ringRadius, knob.angleFor (1.0) + 0.4f).getAlpha(), 0);

        // An offset of 0.002 rad or less draws neither arc nor dot.
        knob.setModulation (true, 0.3 + 0.0015 / (double) (knob.angleFor (1.0) - knob.angleFor (0.0)));
        const auto tiny = render (knob.slider, scale);
        knob.setModulation (true);
        const auto none = render (knob.slider, scale);
        EXPECT_EQ (tiny.image.getPixelAt (tiny.image.getWidth() / 2, 2), none.image.getPixelAt (none.image.getWidth() / 2, 2));
        EXPECT_EQ (tiny.onCircle (knob.centre(), ringRadius, a), none.onCircle (knob.centre(), ringRadius, a));
    }
}

TEST (KelmLookAndFeel, TinyKnobStillShowsItsRing)
{
    Kelmora::KelmLookAndFeel lookAndFeel;
    Knob knob (lookAndFeel, 12);
    knob.setModulation (true, 1.0);

    const auto image = render (knob.slider, 2.0f);
    // Every pixel of the image, not only one per logical pixel.
    const int painted = countPixels ({ image.image, 1.0f }, image.image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });

    EXPECT_GT (painted, 20) << "a ring of radius 2 around the centre";
}

TEST (KelmLookAndFeel, ButtonBackgroundFollowsTheToggleStateNotTheGivenColour)
{
    Kelmora::KelmLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setSize (80, 30);
    const auto off = juce::Colour (0xff142044), on = juce::Colour (0xff713a91);

    auto centreOf = [&] (bool toggled, bool highlighted, bool down, juce::Colour given, float scale)
    {
        button.setToggleState (toggled, juce::dontSendNotification);
        const auto image = renderWith (80, 30, scale, [&] (juce::Graphics& g)
                                       { lookAndFeel.drawButtonBackground (g, button, given, highlighted, down); });
        return image.at (40.0f, 15.0f);
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        EXPECT_TRUE (near (centreOf (false, false, false, juce::Colours::red, scale), off, 1));
        EXPECT_TRUE (near (centreOf (true, false, false, juce::Colours::green, scale), on, 1));
        EXPECT_TRUE (near (centreOf (true, true, true, juce::Colours::blue, scale), on.brighter (0.12f).darker (0.15f), 1));
        EXPECT_TRUE (near (centreOf (false, true, false, juce::Colours::white, scale), off.brighter (0.12f), 1));
    }

    // The corners stay clear: a rounded shape 1 px inside the bounds.
    button.setToggleState (false, juce::dontSendNotification);
    const auto image = renderWith (80, 30, 2.0f, [&] (juce::Graphics& g)
                                   { lookAndFeel.drawButtonBackground (g, button, {}, false, false); });
    keepForInspection (image, "button-background-x2");
    EXPECT_EQ (image.at (0.6f, 0.6f).getAlpha(), 0);
    EXPECT_GT (image.at (1.2f, 15.0f).getAlpha(), 60) << "the outline";
}

//==============================================================================
class KelmLookAndFeelTheme : public TintedThemeFixture
{
};

TEST_F (KelmLookAndFeelTheme, ColourTableFollowsTheThemeWhenReapplied)
{
    Kelmora::KelmLookAndFeel lookAndFeel;
    Knob knob (lookAndFeel);
    knob.slider.setValue (0.6, juce::dontSendNotification);

    const auto designedFill = juce::Colour (0xff26dfff);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::rotarySliderFillColourId), designedFill);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxTextColourId), juce::Colours::white);

    (*manager)->setHue (0, KelmTheme::defaultHue (0) + 90.0f);

    // The table keeps its colours until the editor re-applies the theme.
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::rotarySliderFillColourId), designedFill);
    lookAndFeel.applyTheme();

    const auto tinted = KelmTheme::themed (designedFill, -1);
    EXPECT_GT (hueDistance (tinted, designedFill), 0.2f);
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::rotarySliderFillColourId), tinted);
    EXPECT_EQ (lookAndFeel.findColour (juce::TabbedButtonBar::frontTextColourId), KelmTheme::themed (juce::Colour (0xff65eaff), -1));
    EXPECT_EQ (lookAndFeel.findColour (juce::Slider::textBoxTextColourId), juce::Colours::white);

    // The knob's value arc is drawn in the new hue.
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = render (knob.slider, scale);
        keepForInspection (image, "knob-themed-x" + juce::String (scale));
        EXPECT_TRUE (near (image.onCircle (knob.centre(), knob.radius(), knob.angleFor (0.3)), tinted, 6));
    }
}

//==============================================================================
// The knob glow: one process-wide timer, only while a knob glows.

namespace
{
/** The glow level of a knob each time it asks to be painted again: the
    glow's timer sets the level, then repaints the knob, so every tick leaves
    one entry, however late a loaded machine runs it. Set on the knob, which
    owns it. */
struct GlowSteps final : public juce::CachedComponentImage
{
    explicit GlowSteps (juce::Slider& k) : knob (k) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { levels.push_back (Kelmora::KnobGlow::level (knob)); return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}

    /** The level before an entry, then the levels from that entry on, each
        change once. */
    std::vector<float> changesFrom (size_t first, float before) const
    {
        std::vector<float> changes { before };
        for (size_t i = first; i < levels.size(); ++i)
            if (changes.back() != levels[i])
                changes.push_back (levels[i]);
        return changes;
    }

    juce::Slider& knob;
    std::vector<float> levels;
};

/** Expects the levels to be the ladder from `start` in steps of `step`, one
    step a tick, ending at the first level outside 0..1, which is clamped. */
void expectLadder (const std::vector<float>& levels, float start, float step)
{
    std::vector<float> ladder { start };
    do
        ladder.push_back (juce::jlimit (0.0f, 1.0f, ladder.back() + step));
    while (ladder.back() > 0.0f && ladder.back() < 1.0f);

    ASSERT_EQ (levels.size(), ladder.size()) << "one step a tick";
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR (levels[i], ladder[i], 1.0e-5f) << "step " << i;
}

struct GlowBench
{
    GlowBench()
    {
        knobs.push_back (std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        knobs.push_back (std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));

        for (size_t i = 0; i < knobs.size(); ++i)
        {
            window.addAndMakeVisible (*knobs[i]);
            knobs[i]->setBounds (10 + 110 * (int) i, 10, 100, 100);
            steps.push_back (new GlowSteps (*knobs[i]));
            knobs[i]->setCachedComponentImage (steps.back());
        }
    }

    /** Paints a knob as the window would while it is shown. */
    static void paint (juce::Slider& knob) { knob.createComponentSnapshot (knob.getLocalBounds()); }

    /** Runs the message loop until the knob has been repainted `count` more
        times (by the glow's ticks, when nothing else touches it). */
    bool waitForRepaints (size_t knob, size_t count)
    {
        const auto target = steps[knob]->levels.size() + count;
        return runMessageLoopUntil ([&] { return steps[knob]->levels.size() >= target; }, 60000);
    }

    LookAndFeelWindow window;
    // On the desktop for mouse input, wholly outside the screen: the pointer
    // and the focus of other processes on the display never reach it, so
    // only the glow repaints the knobs.
    ScopedDesktopWindow shown { window, { -16000, -16000, 240, 120 } };
    juce::SharedResourcePointer<Kelmora::KnobGlow> glow;
    std::vector<std::unique_ptr<juce::Slider>> knobs;
    std::vector<GlowSteps*> steps;   // each owned by its knob
    SyntheticMouse mouse;
};
} // namespace

TEST (KnobGlow, RisesWhileHeldFadesAfterReleaseAndThenStops)
{
    GlowBench bench;
    auto& knob = *bench.knobs[0];
    auto& steps = *bench.steps[0];

    GlowBench::paint (knob);
    EXPECT_FALSE (bench.glow->isAnimating()) << "a knob that is not held does not glow";

    const auto pressed = steps.levels.size();
    bench.mouse.press (knob, { 50, 50 });
    GlowBench::paint (knob);
    ASSERT_TRUE (bench.glow->isAnimating());

    // Three steps of 0.34 up to 1, one per tick of the timer.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Kelmora::KnobGlow::level (knob) >= 1.0f; }, 60000));
    expectLadder (steps.changesFrom (pressed, 0.0f), 0.0f, 0.34f);

    // Held at full glow, the timer keeps running: three more ticks.
    ASSERT_TRUE (bench.waitForRepaints (0, 3));
    EXPECT_TRUE (bench.glow->isAnimating());
    EXPECT_EQ (Kelmora::KnobGlow::level (knob), 1.0f);

    // Twelve steps of 0.09 from 1 to 0, one per tick, then the timer stops.
    const auto released = steps.levels.size();
    bench.mouse.release (knob, { 50, 50 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! bench.glow->isAnimating(); }, 60000));
    expectLadder (steps.changesFrom (released, 1.0f), 1.0f, -0.09f);
    EXPECT_EQ (Kelmora::KnobGlow::level (knob), 0.0f);
}

TEST (KnobGlow, SurvivesKnobsDeletedWhileGlowing)
{
    GlowBench bench;

    // Both knobs glowing: the first one held, the second one fading.
    bench.mouse.press (*bench.knobs[1], { 50, 50 });
    GlowBench::paint (*bench.knobs[1]);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Kelmora::KnobGlow::level (*bench.knobs[1]) >= 1.0f; }, 60000));
    bench.mouse.release (*bench.knobs[1], { 50, 50 });
    bench.mouse.press (*bench.knobs[0], { 50, 50 });
    GlowBench::paint (*bench.knobs[0]);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Kelmora::KnobGlow::level (*bench.knobs[0]) > 0.0f; }, 60000));
    ASSERT_GT (Kelmora::KnobGlow::level (*bench.knobs[1]), 0.0f) << "still fading";
    ASSERT_TRUE (bench.glow->isAnimating());

    bench.knobs[1].reset();
    ASSERT_TRUE (bench.waitForRepaints (0, 3));   // ticks after the fading knob went
    EXPECT_TRUE (bench.glow->isAnimating()) << "the held knob still glows";

    bench.knobs[0].reset();   // deleted while held
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! bench.glow->isAnimating(); }, 60000))
        << "the timer stops once the last glowing knob is gone";
}

TEST (KnobGlow, DisabledKnobNeverGlowsAndOneDisabledWhileGlowingFades)
{
    GlowBench bench;
    auto& knob = *bench.knobs[0];

    // The glow starts only from a paint of a held knob; this one is disabled.
    knob.setEnabled (false);
    bench.mouse.press (knob, { 50, 50 });
    GlowBench::paint (knob);
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_FALSE (bench.glow->isAnimating());
    EXPECT_EQ (Kelmora::KnobGlow::level (knob), 0.0f);
    bench.mouse.release (knob, { 50, 50 });

    knob.setEnabled (true);
    bench.mouse.press (knob, { 50, 50 });
    GlowBench::paint (knob);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Kelmora::KnobGlow::level (knob) >= 1.0f; }, 60000));

    const auto disabled = bench.steps[0]->levels.size();
    knob.setEnabled (false);   // still pressed
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! bench.glow->isAnimating(); }, 60000));
    expectLadder (bench.steps[0]->changesFrom (disabled, 1.0f), 1.0f, -0.09f);
    bench.mouse.release (knob, { 50, 50 });
}

TEST (KnobGlow, GlowingKnobIsDrawnBrighter)
{
    Kelmora::KelmLookAndFeel lookAndFeel;
    Knob knob (lookAndFeel);
    knob.slider.setValue (0.5, juce::dontSendNotification);

    const auto plain = render (knob.slider, 2.0f);
    knob.slider.getProperties().set (Kelmora::KnobGlow::glowProperty(), 1.0f);
    const auto glowing = render (knob.slider, 2.0f);
    keepForInspection (glowing, "knob-glow-x2");

    const float r = knob.radius();
    const float a = knob.angleFor (0.5);
    // A halo spreads outside the track, and the value arc is brighter.
    EXPECT_EQ (plain.onCircle (knob.centre(), r + 5.0f, a + 1.0f).getAlpha(), 0);
    EXPECT_GT (glowing.onCircle (knob.centre(), r + 5.0f, a + 1.0f).getAlpha(), 10);
    EXPECT_GT (glowing.onCircle (knob.centre(), r, a - 0.3f).getBrightness(),
               plain.onCircle (knob.centre(), r, a - 0.3f).getBrightness() - 0.001f);
    EXPECT_GT (glowing.onCircle (knob.centre(), r, a + 0.3f).getBrightness(),
               plain.onCircle (knob.centre(), r, a + 0.3f).getBrightness() + 0.1f) << "the track lights up";
}
