#pragma once

// The MODULATION page of the control tabs: the modulation workspace with a
// settings panel per LFO and per wandering source beside its own sequencer
// and matrix pages.

#include "ui/controls/ControlPageHost.h"
#include "ui/controls/ModWorkspace.h"
#include "ui/controls/PageLife.h"
#include "ui/controls/ParameterControls.h"
#include "ui/controls/QuickMod.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace Kelmora
{
/** One LFO's settings: shape, timing (rate, or division and feel), phase,
    fade in, random smoothing, unipolar, note retrigger, play sync, the MOD
    button of its rate, and its scope. While the panel is shown in its tree
    (and at once when it is shown), a 20 Hz tick follows the parameters
    (timing, shape, play sync) and the scope setting; it lays the panel out
    again only when what shows changed, and paints nothing (the panel is
    transparent). */
class LfoSourcePanel : public juce::Component
{
public:
    LfoSourcePanel (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host, int index);

    /** Applies the visibility rules, then lays out (only when they changed anything). */
    void updateVisibility();
    void resized() override;

    const int index;
    ModUi::ScopeDisplay scope;
    LabeledCombo shapeList;
    LabeledCombo timingList;
    LabeledSlider rateKnob;
    LabeledCombo divisionList;
    LabeledCombo feelList;
    LabeledSlider phaseKnob;
    LabeledSlider fadeKnob;
    LabeledSlider smoothingKnob;
    ParameterToggle unipolarSwitch;
    ParameterToggle retriggerSwitch;
    ParameterToggle playSyncSwitch;
    ModulationQuickButton rateMod;

private:
    const std::atomic<float>* mode = nullptr;
    const std::atomic<float>* shape = nullptr;
    const std::atomic<float>* playSync = nullptr;
    juce::String shownArrangement;

    PageLife life { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoSourcePanel)
};

/** One wandering source's settings: timing (rate, or division and feel),
    smoothness, range, unipolar, note retrigger and its scope; polled and
    laid out like the LFO panel. */
class WanderSourcePanel : public juce::Component
{
public:
    WanderSourcePanel (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host, int index);

    void updateVisibility();
    void resized() override;

    const int index;
    ModUi::ScopeDisplay scope;
    LabeledCombo timingList;
    LabeledSlider rateKnob;
    LabeledCombo divisionList;
    LabeledCombo feelList;
    LabeledSlider smoothnessKnob;
    LabeledSlider rangeKnob;
    ParameterToggle unipolarSwitch;
    ParameterToggle retriggerSwitch;

private:
    const std::atomic<float>* mode = nullptr;
    juce::String shownArrangement;

    PageLife life { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WanderSourcePanel)
};

/** The MODULATION page: owns the source panels and the workspace, and turns
    a right-click on a source page's tab into that source's randomiser. */
class ModulationTab : public juce::Component
{
public:
    /** The randomisers a page tab's right-click calls, each one named undo step. */
    struct Randomisers
    {
        std::function<void (int lfo)> lfo;
        std::function<void (int wanderingSource)> wander;
        std::function<void()> matrix;
    };

    ModulationTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host, Randomisers randomisers);
    ~ModulationTab() override;

    /** A right-click on the tab of a workspace page: 0-3 randomise that
        LFO, 4-7 that wandering source, 10 the matrix; others nothing. */
    void pageRightClicked (int page);

    ModUi::Workspace& getWorkspace() noexcept { return *workspace; }
    const ModUi::Workspace& getWorkspace() const noexcept { return *workspace; }
    LfoSourcePanel& lfoPanel (int i) { return *lfoPanels[(size_t) i]; }
    WanderSourcePanel& wanderPanel (int i) { return *wanderPanels[(size_t) i]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::shared_ptr<const ModUi::Context> context;
    const Randomisers randomisers;
    std::array<std::unique_ptr<LfoSourcePanel>, 4> lfoPanels;
    std::array<std::unique_ptr<WanderSourcePanel>, 4> wanderPanels;
    std::unique_ptr<ModUi::Workspace> workspace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationTab)
};
} // namespace Kelmora
