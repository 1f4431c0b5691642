/*
 * Mixes a reverb into the first two channels of each chunk, in place. Each chunk moves a mix ramp
 * forward, and the ramp's end value goes through the model table into the reverb's wet and dry
 * levels. The ramp and the silenced flag carry over between chunks, so prepare must run before the
 * first one.
 */
#include "dsp/AlgorithmicReverbEngine.h"

#include "dsp/EffectSafety.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
AlgorithmicReverbEngine::AlgorithmicReverbEngine()
{
    reverb.setEnabled (true);
}

juce::dsp::Reverb::Parameters AlgorithmicReverbEngine::settingsFor (const ReverbParameters& parameters, float mix) noexcept
{
    const int modelIndex = indexOf (parameters.model);
    const auto model = modelIndex >= 0 && modelIndex < (int) models.size()
                           ? models[(size_t) modelIndex]
                           : Model { 1.0f, 0.18f, 0.0f };
    const float size = EffectSafety::finiteOr (parameters.size, 0.72f);

    juce::dsp::Reverb::Parameters settings;
    // Cavern at size 0.9 gives 0.95 * 0.9 + 0.18 = 1.035, held to 1.
    settings.roomSize = std::clamp (model.sizeFactor * size + model.sizeOffset, 0.0f, 1.0f);
    settings.damping = std::clamp (EffectSafety::finiteOr (parameters.damping, 0.45f) + model.dampingOffset, 0.0f, 1.0f);
    settings.width = std::clamp (EffectSafety::finiteOr (parameters.width, 1.0f), 0.0f, 1.0f);
    settings.wetLevel = 0.5f * mix;
    settings.dryLevel = 0.5f * (1.0f - mix);
    // Tests the raw size, not the scaled one: Void at 0.85 already reaches room size 1 but still
    // decays.
    settings.freezeMode = parameters.model == ReverbModel::voidModel && size > 0.97f ? 1.0f : 0.0f;
    return settings;
}

void AlgorithmicReverbEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    const double rate = std::max (spec.sampleRate, 1.0);
    smoothedMix.reset ((int) std::floor (0.05 * rate));
    smoothedMix.setCurrentAndTargetValue (0.0f);

    // Settings for mix 0 first: preparing snaps the reverb's own gain
    // smoothers to them, so the first audible chunk starts at unity dry.
    reverb.setParameters (settingsFor (ReverbParameters {}, 0.0f));
    reverb.prepare ({ rate, std::max (spec.maximumBlockSize, (juce::uint32) 1), std::max (spec.numChannels, (juce::uint32) 1) });
    reverb.reset();
    silenced = true;
}

void AlgorithmicReverbEngine::reset()
{
    // Drops the tail only; the mix ramp keeps its place.
    reverb.reset();
}

void AlgorithmicReverbEngine::process (juce::AudioBuffer<float>& buffer, const ReverbParameters& parameters) noexcept
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    // Switching off counts as mix 0, so the effect fades out instead of cutting.
    const float mixTarget = parameters.enabled ? std::clamp (EffectSafety::finiteOr (parameters.mix, 0.0f), 0.0f, 1.0f) : 0.0f;
    setRampTarget (smoothedMix, mixTarget);
    const float start = smoothedMix.getCurrentValue();
    const float end = smoothedMix.skip (n);

    // Both ends must be zero: a fade-in starts at 0 and a fade-out ends there, and each still
    // needs processing.
    if (start <= 0.0f && end <= 0.0f)
    {
        if (! silenced)
        {
            reverb.reset();
            silenced = true;
        }
        return;
    }
    silenced = false;

    reverb.setParameters (settingsFor (parameters, end));
    // The framework's reverb takes mono or stereo only; further channels pass through unchanged.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(),
                                        (size_t) std::min (buffer.getNumChannels(), 2), (size_t) n);
    reverb.process (juce::dsp::ProcessContextReplacing<float> (block));

    // Only non-finite input can get here; drop the state it left behind.
    if (! EffectSafety::isFinite (buffer, n))
    {
        reverb.reset();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c), n);
    }
}
} // namespace Kelmora
