#pragma once

#include "core/ParameterChoices.h"
#include "ui/controls/ControlPageHost.h"
#include "ui/controls/PageLife.h"
#include "ui/controls/ParameterControls.h"
#include "ui/controls/QuickMod.h"

#include <atomic>
#include <functional>

namespace Kelmora
{
/** The texts and conversions of the FILTER page's two knobs, whose meaning
    follows the filter type: cutoff and resonance for the low-, band- and
    high-pass types, frequency and Q for the notches, tune and feedback for
    the combs. */
namespace FilterModeLabels
{
    enum class Kind : int
    {
        normal = 0,   ///< low-, band- and high-pass types
        notch = 1,    ///< Notch 12, Notch 24
        comb = 2      ///< Comb +, Comb -
    };

    /** The family of a filter type. */
    Kind kindFor (FilterType filterType);

    struct Text
    {
        juce::String cutoffCaption, resonanceCaption;
        juce::String cutoffTooltip, resonanceTooltip;   ///< empty: the knob's standard tooltip
    };

    Text textFor (Kind kind);

    /** A comb tune: "440 Hz A4", "2.00k B6" (frequency with the nearest note). */
    juce::String pitch (double hertz);
    /** A notch frequency: "1.20 kHz", "800 Hz". */
    juce::String hertz (double hertz);
    /** A comb feedback (resonance 0.2..10) in percent, 25% to 97%. */
    juce::String feedback (double resonance);

    /** Reads a typed frequency: a note name ("A4", "C#5", "C♯5", "bb3",
        "C-1"), or a number with "Hz", "k" or "kHz" in any case, optionally
        followed by a note name ("2.50k D#7", "440 Hz A4"). Anything else goes
        to `previous` (the knob's standard parser; without one, the leading
        number). */
    double tuneFromText (const juce::String& text, const std::function<double (const juce::String&)>& previous);

    /** Reads a typed comb feedback as a percentage ("50%", or "50" alone)
        back to a resonance, the inverse of feedback() clamped to 0.2..10.
        Text without a number goes to `previous`. */
    double feedbackFromText (const juce::String& text, const std::function<double (const juce::String&)>& previous);
} // namespace FilterModeLabels

/** The FILTER page: the enable switch, the filter type (listed with each band
    of types together) and the cutoff, resonance and drive knobs, each with a
    MOD button and a live ring. The knobs are renamed, and their value texts,
    parsers and tooltips swapped, whenever the type moves to another family;
    while the page shows, an 8 Hz tick follows the type whoever changes it. */
class FilterTab : public juce::Component
{
public:
    FilterTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows the label family of a filter type; nothing when the family is
        the one shown. */
    void showMode (FilterType filterType);

    ParameterToggle enableSwitch;
    LabeledCombo typeList;
    LabeledSlider cutoffKnob;
    LabeledSlider resonanceKnob;
    LabeledSlider driveKnob;
    ModulationQuickButton cutoffMod;
    ModulationQuickButton resonanceMod;
    ModulationQuickButton driveMod;

private:
    void poll();

    const std::atomic<float>* typeValue = nullptr;
    int shownKind = -1;
    std::function<juce::String (double)> standardCutoffText, standardResonanceText;
    std::function<double (const juce::String&)> standardCutoffParser, standardResonanceParser;
    juce::String standardCutoffTooltip, standardResonanceTooltip;

    PageLife life { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterTab)
};
} // namespace Kelmora
