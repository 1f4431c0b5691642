#pragma once

#include "dsp/ConvolutionLoader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Kelmora
{
namespace ConvolutionDetail
{
    class Engine;

    /** Deletes an engine the audio thread has finished with (the loader's thread). */
    void deleteEngine (RetiredLink* engine) noexcept;
}

/** A stereo convolution with an impulse response, at zero latency, that is
    safe on the audio thread: it neither allocates, locks nor frees there.

    Two uniformly partitioned stages: a head of `headSize` samples convolved
    at zero latency in blocks of the prepared block size, and the rest of the
    response in blocks of `headSize`, whose frequency-domain sums over the
    past input are spread across the chunks of each block instead of being
    computed all at once when it completes. Both channels share one complex
    transform (left in the real part, right in the imaginary part); a mono
    response serves both channels.

    A response arrives decoded, from the loader (which reads files and cuts
    them to a maximum length in their own samples) or from its owner. As in
    the framework's convolution it is optionally trimmed of leading and
    trailing silence below -80 dB and resampled to the session rate with the
    level kept (no normalisation). A new engine crossfades with the old one
    over 50 ms. Before any response arrives the convolution outputs silence. */
class PartitionedConvolution
{
public:
    PartitionedConvolution (int headSize, ConvolutionLoader& loader);
    ~PartitionedConvolution();

    /** Not on the audio thread while it runs: sets the rate and block size and
        rebuilds the engine of the response loaded last, synchronously. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread: clears the convolution's history. */
    void reset() noexcept;

    /** Audio thread: replaces each channel (one or two, up to the prepared
        block size) by its convolution with the response. */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Audio thread, while the convolution is not heard: takes a response
        built since the last call into use at once, without a crossfade, so
        its size reads back. Its history is left as it is: reset before the
        convolution is heard again. */
    void takeNewResponseUnheard() noexcept;

    /** Not on the audio thread: builds the engine for this response (its
        first one or two channels, at responseRate) on the calling thread, the
        loader's or its owner's; it comes into use at a later call of process.
        An empty response or rate changes nothing. `load` is the number of the
        loader's load it comes from (0 when handed over directly). */
    void setImpulseResponse (juce::AudioBuffer<float> response, double responseRate, bool trim, std::uint64_t load = 0);

    /** Audio thread: length of the response in use, in samples at the session
        rate; 0 before any response was loaded. */
    int getCurrentIRSize() const noexcept;

    /** Any thread: the newest numbered load the loader has finished with; its
        engine, when one could be built, is handed over by then. */
    std::uint64_t getFinishedLoad() const noexcept { return finishedLoad.load(); }

    /** Audio thread: the newest numbered load that has come to an end here,
        its engine in use (or replaced by a newer one) or refused. A load
        whose engine still waits to be taken into use has not. */
    std::uint64_t getSettledLoad() const noexcept;

    static constexpr float trimThresholdDb = -80.0f;

private:
    friend class ConvolutionLoader;
    using Engine = ConvolutionDetail::Engine;

    struct Spec
    {
        double sampleRate = 44100.0;
        int maximumBlockSize = 512;
    };

    std::unique_ptr<Engine> makeEngine (const juce::AudioBuffer<float>& response, double responseRate,
                                        const Spec& spec, std::uint32_t engineEpoch, std::uint64_t load) const;
    void retireLater (Engine* engine) noexcept;
    void installIncoming() noexcept;
    void finishLoad (std::uint64_t load) noexcept;

    const int headSize;
    ConvolutionLoader& loader;

    // Shared by the loader thread and prepare (never the audio thread).
    std::mutex buildLock;
    juce::AudioBuffer<float> cachedResponse;
    double cachedRate = 0.0;
    std::uint64_t cachedLoad = 0;
    Spec spec;

    std::atomic<std::uint32_t> epoch { 0 };
    std::atomic<Engine*> incoming { nullptr };
    std::atomic<std::uint64_t> finishedLoad { 0 }; // written by the loader only

    // Audio thread.
    Engine* current = nullptr;
    Engine* previous = nullptr;
    int fadeLength = 1;
    int fadeRemaining = 0;
    juce::AudioBuffer<float> dry, previousOut, monoRight;

    JUCE_DECLARE_NON_COPYABLE (PartitionedConvolution)
};
} // namespace Kelmora
