#pragma once

#include "dsp/WakeSignal.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Kelmora
{
class PartitionedConvolution;

namespace ConvolutionDetail
{
    class Engine;
}

/** The background thread that reads, trims, cuts and resamples impulse
    responses and builds their convolution engines, shared by several
    PartitionedConvolution instances. It also deletes the engines the audio
    thread has finished with, so the audio thread never frees one.

    Commands and retired engines cross through fixed-size wait-free queues.
    The thread sleeps until there is work: whoever fills a queue (the audio
    thread) raises a wake signal, a semaphore post that neither blocks nor
    locks. */
class ConvolutionLoader : private juce::Thread
{
public:
    ConvolutionLoader();
    ~ConvolutionLoader() override;

    /** Stops the thread and deletes what it was handed. Called before the
        instances that use it go away; idempotent. */
    void shutdown();

private:
    friend class PartitionedConvolution;

    struct Command
    {
        PartitionedConvolution* target = nullptr;
        juce::File file;
        bool stereo = true;
        bool trim = true;
        size_t maximumLength = 0; // in the file's own samples; 0 = all
    };

    // Audio thread: false when the queue is full.
    bool post (PartitionedConvolution& target, const juce::File& file, bool stereo, bool trim, size_t maximumLength) noexcept;
    bool retire (ConvolutionDetail::Engine* engine) noexcept;

    void run() override;
    void deleteRetired();
    void wake() noexcept { wakeSignal.signal(); }

    static constexpr int commandCapacity = 32;
    static constexpr int retireCapacity = 64;
    juce::AbstractFifo commandFifo { commandCapacity };
    std::array<Command, commandCapacity> commands;
    juce::AbstractFifo retireFifo { retireCapacity };
    std::array<ConvolutionDetail::Engine*, retireCapacity> retired {};
    std::atomic<bool> stopped { false };
    WakeSignal wakeSignal;

    JUCE_DECLARE_NON_COPYABLE (ConvolutionLoader)
};

/** A stereo convolution with an impulse response from a file, at zero
    latency, that is safe on the audio thread: it neither allocates, locks nor
    frees there.

    Two uniformly partitioned stages: a head of `headSize` samples convolved
    at zero latency in blocks of the prepared block size, and the rest of the
    response in blocks of `headSize`, whose frequency-domain sums over the
    past input are spread across the chunks of each block instead of being
    computed all at once when it completes. Both channels share one complex
    transform (left in the real part, right in the imaginary part); a mono
    response serves both channels.

    Loading mirrors the framework's convolution: the file's first one or two
    channels, optionally cut to a maximum length in the file's own samples,
    optionally trimmed of leading and trailing silence below -80 dB, resampled
    to the session rate with the level kept (no normalisation). A new engine
    crossfades with the old one over 50 ms. A file that cannot be read leaves
    the current response in place. Before any response is loaded the
    convolution outputs silence. */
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

    /** Audio thread: asks the loader for a response; it comes into use at a
        later call of process once built. */
    void loadImpulseResponse (const juce::File& file, bool stereo, bool trim, size_t maximumLength) noexcept;

    /** Not on the audio thread: reads and builds the response on the calling
        thread, as the loader does on its own; it comes into use at the next
        call of process. */
    void loadImpulseResponseNow (const juce::File& file, bool stereo, bool trim, size_t maximumLength);

    /** Audio thread: length of the response in use, in samples at the session
        rate; 0 before any response was loaded. */
    int getCurrentIRSize() const noexcept;

    static constexpr float trimThresholdDb = -80.0f;

private:
    friend class ConvolutionLoader;
    using Engine = ConvolutionDetail::Engine;

    struct Spec
    {
        double sampleRate = 44100.0;
        int maximumBlockSize = 512;
    };

    // Loader thread; shouldStop is polled between the blocks it reads.
    void build (const ConvolutionLoader::Command& command, const std::function<bool()>& shouldStop);
    std::unique_ptr<Engine> makeEngine (const juce::AudioBuffer<float>& response, double responseRate,
                                        const Spec& spec, std::uint32_t engineEpoch) const;
    void retireLater (Engine* engine) noexcept;
    void installIncoming() noexcept;

    const int headSize;
    ConvolutionLoader& loader;

    // Shared by the loader thread and prepare (never the audio thread).
    std::mutex buildLock;
    juce::AudioBuffer<float> cachedResponse;
    double cachedRate = 0.0;
    Spec spec;

    std::atomic<std::uint32_t> epoch { 0 };
    std::atomic<Engine*> incoming { nullptr };

    // Audio thread.
    Engine* current = nullptr;
    Engine* previous = nullptr;
    int fadeLength = 1;
    int fadeRemaining = 0;
    juce::AudioBuffer<float> dry, previousOut, monoRight;
    std::array<Engine*, 8> retireBacklog {};
    int retireBacklogSize = 0;

    JUCE_DECLARE_NON_COPYABLE (PartitionedConvolution)
};
} // namespace Kelmora
