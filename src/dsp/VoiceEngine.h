#pragma once

#include "dsp/PlaybackEngine.h"

#include <atomic>
#include <memory>

namespace Kelmora
{
/** The playback-engine face of the polyphonic engines (Direct, Granular and
    Transwave). Every call goes to the engine's `Impl`, which holds the output
    rate (`sampleRate`), the sample (`sample`) and the eight voices with their
    playhead (`bank`, a VoiceRules::VoiceBank), and provides:
    - `stopAll()`: frees every voice (reset, a new sample, prepare);
    - `handleMidi (midi, snapshot)`: the chunk's note events;
    - `render (buffer, snapshot)`: adds the chunk's sound into the buffer;
    - `idle()`: a chunk in which the engine is not heard;
    - optionally `prepareForRate (rate)`: what else `prepare` sets up for the
      rate, before every voice is freed.

    An engine declares `extern template class VoiceEngine<ItsImpl>` in its
    header and instantiates the template in its own source file, where its
    `Impl` is complete; nothing else instantiates it. */
template <typename Impl>
class VoiceEngine : public PlaybackEngine
{
public:
    ~VoiceEngine() override;

    /** Stores the rate, clears the residual and frees every voice. The block
        size and channel count are not used. */
    void prepare (const juce::dsp::ProcessSpec& spec) override;

    /** Frees every voice. */
    void reset() override;

    /** Takes the sample (which may be empty), then frees every voice. */
    void setSample (std::shared_ptr<const SampleData> sample) override;

    /** The chunk's note events, then its sound added into `buffer`. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                  const LayerParameterSnapshot& snapshot) override;

    /** The chunk's note events, then the silent chunk. */
    void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) override;

    /** The voice bank's playhead; any thread. */
    float getPlayheadPosition() const override;

protected:
    VoiceEngine();

    std::unique_ptr<Impl> impl;

private:
    JUCE_DECLARE_NON_COPYABLE (VoiceEngine)
};

template <typename Impl>
VoiceEngine<Impl>::VoiceEngine() : impl (std::make_unique<Impl>())
{
}

template <typename Impl>
VoiceEngine<Impl>::~VoiceEngine() = default;

template <typename Impl>
void VoiceEngine<Impl>::prepare (const juce::dsp::ProcessSpec& spec)
{
    const double sampleRate = spec.sampleRate;
    impl->sampleRate = sampleRate;
    impl->bank.prepare (spec);
    if constexpr (requires (Impl& i) { i.prepareForRate (sampleRate); })
        impl->prepareForRate (sampleRate);
    impl->stopAll();
}

template <typename Impl>
void VoiceEngine<Impl>::reset()
{
    impl->stopAll();
}

template <typename Impl>
void VoiceEngine<Impl>::setSample (std::shared_ptr<const SampleData> sample)
{
    impl->sample = std::move (sample);
    impl->stopAll();
}

template <typename Impl>
void VoiceEngine<Impl>::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                 const LayerParameterSnapshot& snapshot)
{
    impl->handleMidi (midi, snapshot);
    impl->render (buffer, snapshot);
}

template <typename Impl>
void VoiceEngine<Impl>::processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot)
{
    impl->handleMidi (midi, snapshot);
    impl->idle();
}

template <typename Impl>
float VoiceEngine<Impl>::getPlayheadPosition() const
{
    return impl->bank.playhead.load (std::memory_order_relaxed);
}
}
