/*
 * Hands each chunk through its effects in series on one buffer, each reading its own section of
 * the snapshot, and forwards setup and impulse-response calls to them.
 */
#include "dsp/LayerEffectsChain.h"

#include "dsp/EffectSafety.h"

namespace Kelmora
{
void LayerEffectsChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    filter.prepare (spec);
    delay.prepare (spec);
    reverb.prepare (spec);
}

void LayerEffectsChain::reset()
{
    filter.reset();
    delay.reset();
    reverb.reset();
}

void LayerEffectsChain::process (juce::AudioBuffer<float>& buffer, const LayerParameterSnapshot& snapshot, double bpm) noexcept
{
    EffectSafety::replaceNonFinite (buffer, buffer.getNumSamples());

    filter.process (buffer, snapshot.filter);
    // The delay takes the tempo as well; its input is already filtered and its output feeds the
    // reverb, so the call order shapes the sound.
    delay.process (buffer, snapshot.delay, bpm);
    reverb.process (buffer, snapshot.reverb);
}

void LayerEffectsChain::requestImpulseResponse (const juce::File& file, bool stereo, double seconds, float matchGain,
                                                double fileSampleRate)
{
    reverb.requestImpulseResponse (file, stereo, seconds, matchGain, fileSampleRate);
}

void LayerEffectsChain::clearImpulseResponse()
{
    reverb.clearImpulseResponse();
}
} // namespace Kelmora
