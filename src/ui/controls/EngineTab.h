#pragma once

#include "ui/controls/ControlPageHost.h"
#include "ui/controls/PageLife.h"
#include "ui/controls/ParameterControls.h"
#include "ui/controls/QuickMod.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace Kelmora
{
/** The ENGINE page: the playback engine, the sample switches and the knobs of
    the engine in use (Granular, Spectral or Transwave), or, while the engine
    is bypassed, a banner saying the sample plays directly. A 12 Hz tick
    follows the engine, the bypass and the grain-spacing switch, whoever
    changes them, while the page shows (and at once when it is shown).
    Right-clicking Reverse % or Grain spacing swaps the two. */
class EngineTab : public juce::Component
{
public:
    EngineTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host,
               std::function<void()> toggleGrainSpacingMode);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows and hides the controls for the engine, bypass and spacing
        switch, then lays out. */
    void updateVisibility();

    /** Whether the compact numbers apply at a page size. */
    static bool isCompact (int width, int height) noexcept { return height <= 259 || width < 1250; }

    LabeledCombo engineList;
    ParameterToggle loopSwitch;
    ParameterToggle reverseSwitch;
    ParameterToggle normaliseSwitch;
    ParameterToggle playbackLoopSwitch;
    ParameterToggle bypassSwitch;
    LabeledSlider grainPositionKnob;
    LabeledSlider grainSizeKnob;
    LabeledSlider densityKnob;
    LabeledSlider grainScanKnob;
    LabeledSlider positionJitterKnob;
    LabeledSlider pitchJitterKnob;
    LabeledSlider reverseChanceKnob;
    LabeledSlider grainSpacingKnob;
    LabeledSlider spreadKnob;
    /** Destinations 1-8 and 33, in that order. */
    std::array<std::unique_ptr<ModulationQuickButton>, 9> granularMods;
    juce::Label directBanner;
    LabeledSlider stretchKnob;
    LabeledCombo fftList;
    LabeledSlider smearKnob;
    LabeledSlider phaseChaosKnob;
    LabeledSlider spectralScanKnob;
    ParameterToggle freezeSwitch;
    /** Destinations 9-12. */
    std::array<std::unique_ptr<ModulationQuickButton>, 4> spectralMods;
    LabeledSlider transwavePositionKnob;
    LabeledSlider cycleKnob;
    LabeledSlider transwaveScanKnob;
    LabeledSlider seamKnob;
    LabeledSlider morphKnob;
    /** Destinations 38-40. */
    std::array<std::unique_ptr<ModulationQuickButton>, 3> transwaveMods;

private:
    void poll();

    const std::atomic<float>* bypassValue = nullptr;
    const std::atomic<float>* modeValue = nullptr;
    const std::atomic<float>* spacingValue = nullptr;
    int shownArrangement = -1;

    PageLife life { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineTab)
};
} // namespace Kelmora
