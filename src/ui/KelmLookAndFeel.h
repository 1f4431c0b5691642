#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Kelmora
{
/** The process-wide animator of the knobs' drag glow. A knob glows while the
    user holds it and fades after release; one 30 Hz timer serves every knob
    of every window in the process, and runs only while some knob glows or
    fades. Held by the look-and-feels through a SharedResourcePointer: the
    first one creates it, the last one destroys it. Message thread only. */
class KnobGlow : private juce::Timer
{
public:
    KnobGlow() = default;
    ~KnobGlow() override;

    /** Called on every paint of every knob: a knob that is enabled and held
        with the mouse (on itself or a child) starts its glow. */
    void notePainted (juce::Slider& knob);

    /** The knob's glow level, 0..1 (its "kelmGlow" property; 0 when absent). */
    static float level (const juce::Slider& knob);

    /** True while some knob glows or fades, that is while the timer runs. */
    bool isAnimating() const noexcept { return isTimerRunning(); }

    static const juce::Identifier& glowProperty();

private:
    void timerCallback() override;
    static bool isHeld (const juce::Slider& knob);

    std::vector<juce::Component::SafePointer<juce::Slider>> glowing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobGlow)
};

/** The look-and-feel of the editor window. It gives the stock components the
    theme's colours, draws every rotary knob (with its live modulation ring
    and drag glow) and the background of every text and toggle button.
    Everything else is LookAndFeel_V4's drawing in the theme's colours. */
class KelmLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KelmLookAndFeel();
    ~KelmLookAndFeel() override;

    /** Sets the colour table from the current theme; call again after every
        change of the theme's colours. */
    void applyTheme();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    /** The standard rounded button background; the given colour and the
        button's own colours are not used. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::SharedResourcePointer<KnobGlow> glow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmLookAndFeel)
};
} // namespace Kelmora
