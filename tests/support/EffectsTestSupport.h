#pragma once

// Helpers for the sound tests of the layer's effects: a layer engine playing
// the reference patch, impulse-response audio and a wait for a response to
// come into use. Free of test assertions.

#include "dsp/KelmLayerEngine.h"
#include "support/BaselinePatch.h"
#include "support/EngineRigs.h"
#include "support/TestAudioFiles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace KelmoraTest
{

/** A layer engine playing a sample with the reference patch, rendered in
    fixed chunks. The snapshot may be changed before any chunk. The
    constructor renders 50 ms without notes, so the router's fade to the
    Direct engine and the effects' first glides are over. */
struct EffectsLayerRig : LayerEngineRig
{
    EffectsLayerRig (double outputRate, std::shared_ptr<const Kelmora::SampleData> sample,
                     const Kelmora::LayerParameterSnapshot& start = baselineSnapshot(), int chunkSize = 64)
        : LayerEngineRig (outputRate, std::move (sample), start, chunkSize, (int) std::lround (0.05 * outputRate))
    {
    }

    /** Renders chunks, giving the convolution's loader thread time, until the
        newest impulse response is in use and has `size` samples; then renders
        `after` seconds more so the switch's settle and fade-in are over.
        Returns false when that did not happen within 10 s. (Waiting for the
        size as well keeps a slow machine, where the switch may stop waiting
        for the loader after 2 s of audio, from passing too early.) */
    bool renderUntilImpulseReady (int size, double after = 0.15)
    {
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (! (layer.isImpulseResponseReady() && layer.getCurrentImpulseResponseSize() == size))
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            render (chunk);
            juce::Thread::sleep (1);
        }
        render (after);
        return true;
    }
};

/** Audio of the given length holding only the listed taps (index, value) in
    every channel. */
inline juce::AudioBuffer<float> makeImpulseAudio (int numChannels, int numSamples,
                                                  const std::vector<std::pair<int, float>>& taps)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    audio.clear();
    for (int c = 0; c < numChannels; ++c)
        for (const auto& [index, value] : taps)
            audio.setSample (c, index, value);
    return audio;
}

/** A sample that plays one click of the given value on the left channel (and
    on the right too unless leftOnly), followed by silence; it does not loop. */
inline std::shared_ptr<const Kelmora::SampleData> makeClickSample (double rate, float value = 1.0f, bool leftOnly = false)
{
    auto audio = makeImpulseAudio (2, 4096, { { 0, value } });
    if (leftOnly)
        audio.clear (1, 0, audio.getNumSamples());
    return makeSampleData (std::move (audio), rate);
}

/** The reference patch set to play a sample once (no loop). */
inline Kelmora::LayerParameterSnapshot oneShotSnapshot()
{
    auto s = directSnapshot();
    s.loop = false;
    s.playbackLoop = false;
    s.delay.mix = 0.0f;
    s.reverb.mix = 0.0f;
    return s;
}

} // namespace KelmoraTest
