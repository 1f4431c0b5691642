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

/** Runs passes until the reverb's newest impulse response is in use and has
    `size` samples. Between passes, while it is not there yet, it waits until
    the convolution's loader has done everything asked of it, so the audio
    never runs ahead of the loader (where a heard switch would stop waiting
    for it after 2 s). False when the loader does not finish within a minute,
    or 30 s of audio pass without the response. `pass` renders one chunk;
    passesPerSecond of them make a second of audio. */
template <typename Pass>
bool runUntilImpulseReady (Pass&& pass, Kelmora::ReverbProcessor& reverb, int size, double passesPerSecond)
{
    const auto maxPasses = (long) (30.0 * passesPerSecond);
    for (long i = 0; i < maxPasses; ++i)
    {
        pass();
        if (reverb.isImpulseResponseReady() && reverb.getCurrentImpulseResponseSize() == size)
            return true;
        if (! reverb.getLoader().waitUntilDone (60000))
            return false;
    }
    return false;
}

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

    /** Renders chunks until the newest impulse response is in use and has
        `size` samples (runUntilImpulseReady), then `after` seconds more so
        the switch's settle and fade-in are over. */
    bool renderUntilImpulseReady (int size, double after = 0.15)
    {
        if (! runUntilImpulseReady ([this] { render (chunk); }, layer.getReverb(), size, rate / chunk))
            return false;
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
