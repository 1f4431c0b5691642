#pragma once

#include "dsp/DirectSampleEngine.h"
#include "dsp/GranularEngine.h"
#include "dsp/LinearRamp.h"
#include "dsp/SpectralStretchEngine.h"
#include "dsp/TranswaveEngine.h"

#include <atomic>

namespace Kelmora
{
/** Owns the four playback engines and mixes them into the layer buffer. The
    playback mode picks Granular, Spectral or Transwave; bypassing the engine
    puts the Direct engine in front. Every change crossfades over 25 ms with
    equal-power weights, and the Granular engine is mixed 9 dB louder. */
class PlaybackEngineRouter
{
public:
    PlaybackEngineRouter() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void setSample (std::shared_ptr<const SampleData> sample);
    void transportStopped();

    /** Renders the chunk into `out`, overwriting it. */
    void process (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot);

    float getSpectralBufferFill() const;
    bool consumeSpectralUnderrunFlag();
    float getPlayheadPosition() const { return playhead.load (std::memory_order_relaxed); }

    /** +9 dB: the Granular engine's level against the other engines. */
    static constexpr float granularGain = 2.818383f;

private:
    GranularEngine granular;
    SpectralStretchEngine spectral;
    TranswaveEngine transwave;
    DirectSampleEngine direct;

    juce::AudioBuffer<float> granularBuffer, spectralBuffer, transwaveBuffer, directBuffer;

    LinearRamp granularWeight { 1.0f };
    LinearRamp spectralWeight { 0.0f };
    LinearRamp transwaveWeight { 0.0f };
    LinearRamp directWeight { 0.0f };

    std::atomic<float> playhead { -1.0f };

    JUCE_DECLARE_NON_COPYABLE (PlaybackEngineRouter)
};
}
