#pragma once

#include "ui/controls/ControlPageHost.h"
#include "ui/controls/PageLife.h"
#include "ui/controls/ParameterControls.h"
#include "ui/controls/QuickMod.h"

#include <atomic>

namespace Kelmora
{
/** The DELAY page: the delay's eight parameters, with MOD buttons for its
    time, feedback and wet/dry. While the page shows, a 12 Hz tick follows the
    timing mode: Free shows the time knob, Sync the division and feel lists
    stacked in its place, and the time MOD button routes to the free time or
    the synced divisions to match. */
class DelayTab : public juce::Component
{
public:
    DelayTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows and hides the controls for the timing mode, then lays out. */
    void updateVisibility();

    ParameterToggle enabledSwitch;
    ParameterToggle pingPongSwitch;
    LabeledCombo timingList;
    LabeledSlider timeKnob;
    LabeledCombo divisionList;
    LabeledCombo feelList;
    LabeledSlider feedbackKnob;
    LabeledSlider mixKnob;
    ModulationQuickButton timeMod;
    ModulationQuickButton feedbackMod;
    ModulationQuickButton mixMod;
    juce::Label tempoNote;

private:
    void poll();

    const std::atomic<float>* modeValue = nullptr;
    int shownSynced = -1;

    PageLife life { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayTab)
};
} // namespace Kelmora
