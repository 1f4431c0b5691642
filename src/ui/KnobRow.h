#pragma once

#include "ui/EditorLayout.h"
#include "ui/controls/ParameterControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace Kelmora
{
class ModulationReadBack;

/** The row of nine labelled knobs under the waveform: COARSE, FINE, ATTACK,
    RELEASE, LAYER, PAN, WIDTH, RELOOP and MASTER. A knob whose parameter a
    matrix destination moves shows that destination's modulation ring.

    The knobs are children of the editor, added and placed by it, so they are
    scaled with the rest of the content. Message thread only. */
class KnobRow
{
public:
    static constexpr int numKnobs = EditorLayout::numKnobs;

    /** The read-back feeds the rings; it must outlive the row. */
    KnobRow (juce::AudioProcessorValueTreeState& state, const ModulationReadBack& readBack);
    ~KnobRow();

    /** The knobs' parameters, left to right (the ones a jostle moves). */
    static std::vector<juce::String> parameterIds();

    /** Adds the knobs to the editor, left to right. */
    void addTo (juce::Component& editor);

    /** Places the knobs in the editor's logical pixels. */
    void setBounds (const std::array<juce::Rectangle<int>, numKnobs>& bounds);

    LabeledSlider& getKnob (int index) { return *knobs[(size_t) index]; }

private:
    std::array<std::unique_ptr<LabeledSlider>, numKnobs> knobs;

    JUCE_DECLARE_NON_COPYABLE (KnobRow)
};
} // namespace Kelmora
