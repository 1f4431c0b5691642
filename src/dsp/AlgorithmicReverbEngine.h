#pragma once

#include "core/ParameterSnapshot.h"
#include "dsp/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace Kelmora
{
/** The algorithmic reverb: the framework's reverb with five models, each a
    scaling of size and an offset of damping. "Void" freezes its tail above a
    size of 0.97. The mix glides over 50 ms; at mix 0 the reverb is reset once
    and the chunk passes untouched. Audio thread only. */
class AlgorithmicReverbEngine
{
public:
    struct Model
    {
        float sizeFactor, sizeOffset, dampingOffset;
    };

    /** Room, Hall, Plate, Cavern, Void: one per ReverbModel, in its order. */
    static constexpr std::array<Model, choiceNames<ReverbModel>.size()> models { {
        { 0.45f, 0.0f, 0.15f },
        { 0.78f, 0.0f, 0.05f },
        { 0.62f, 0.0f, -0.12f },
        { 0.95f, 0.18f, 0.08f },
        { 1.0f, 0.18f, -0.18f },
    } };

    AlgorithmicReverbEngine();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** One chunk, in place. */
    void process (juce::AudioBuffer<float>& buffer, const ReverbParameters& parameters) noexcept;

    /** The framework reverb's settings for these parameters at the given mix. */
    static juce::dsp::Reverb::Parameters settingsFor (const ReverbParameters& parameters, float mix) noexcept;

private:
    juce::dsp::Reverb reverb;
    LinearRamp smoothedMix { 0.0f };
    bool silenced = false;

    JUCE_DECLARE_NON_COPYABLE (AlgorithmicReverbEngine)
};
} // namespace Kelmora
