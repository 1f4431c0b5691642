#pragma once

#include "core/ParameterSnapshot.h"
#include "dsp/AlgorithmicReverbEngine.h"
#include "dsp/LinearRamp.h"
#include "dsp/PartitionedConvolution.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Kelmora
{
/** The last stage of the layer's effects: the algorithmic reverb or a
    convolution with an impulse response from a file.

    Convolution runs on one of two partitioned convolutions sharing one loader
    thread: a short one for responses under 15 seconds and a long one (with a
    larger head) for longer ones. The wet part is mixed with an equal-power
    balance and scaled by a level-matching gain, an output level and the
    switch fade.

    Impulse responses are chosen on the message thread. Each choice publishes
    an immutable ImpulseRequest that the audio thread takes at its next pass.
    While the convolution is heard, a new response fades the wet part out over
    30 ms, loads, waits until the new response is in use (at most 2 s), settles
    for 60 ms and fades in over 30 ms; a response chosen during a load waits
    for that load to arrive and then loads in turn. Unheard, a response is
    taken at once. A clear removes the response at once and cancels any switch
    under way.

    Hand-over: the message side keeps every request it published in a list and
    frees an entry only when the audio thread can no longer reach it; the audio
    thread handles requests by plain pointer, so it never releases one (and
    never frees the file name inside it).

    Readiness follows the response in use. Every load the audio thread asks of
    the loader carries a number, a reload for a new trim or CPU-saver setting
    too, and the convolution reports the newest one it has taken into use (or
    refused). It is a pair of generation counters, each with one writer (the
    message side counts load requests, the audio thread records the newest one
    whose response is in use or not heard), and a flag the audio thread raises
    while the heard convolution still waits for the load it asked for last.

    The loader's queue is bounded. A load it refuses (the loader is held up
    and its queue is full) is asked for again at each later pass, with the
    settings of that pass, until it is taken; only then does it count as
    loaded, and until then readiness reads false, heard or not. The loader
    skips loads that a later one for the same convolution has superseded, so
    however fast requests come, the newest one (file, trim and CPU saver)
    ends in use. */
class ReverbProcessor
{
public:
    /** One impulse-response request: immutable once published. */
    struct ImpulseRequest
    {
        juce::File file;            // empty in a clear request
        bool stereo = true;         // load both channels
        bool isLong = false;        // 15 s or more: the long convolution
        float matchGain = 1.0f;     // level-matching gain, 0.001..8
        double seconds = 0.0;       // length; 0 when unknown
        bool clear = false;         // remove the response
        double fileSampleRate = 0.0; // the file's own rate; 0 when unknown
        std::uint64_t generation = 0; // the load request this belongs to
    };

    static constexpr int shortHeadSize = 1024;
    static constexpr int longHeadSize = 2048;
    static constexpr double longResponseSeconds = 15.0;
    static constexpr double cpuSaverSeconds = 8.0;

    ReverbProcessor();
    ~ReverbProcessor();

    //==============================================================================
    // Audio thread (prepare and reset from the host's prepare and release calls).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void process (juce::AudioBuffer<float>& buffer, const ReverbParameters& parameters) noexcept;
    /** Instead of process while the layer is silent: takes requests and keeps
        a switch moving without producing audio. */
    void idle (const ReverbParameters& parameters) noexcept;

    //==============================================================================
    // Message thread (or any thread that is not the audio thread).

    /** Loads a response. A file that does not exist acts as a clear.
        fileSampleRate is the file's own rate (the CPU saver cuts 8 seconds of
        it); 0 means unknown, and the session's rate is used. */
    void requestImpulseResponse (const juce::File& file, bool stereo, double seconds, float matchGain,
                                 double fileSampleRate = 0.0);
    void clearImpulseResponse();

    //==============================================================================
    // Any thread: latest values, up to one chunk old.

    /** Length in samples of the response the convolution reports in use; 0 without one. */
    int getCurrentImpulseResponseSize() const noexcept { return publishedSize.load (std::memory_order_relaxed); }
    /** A response has been taken into use and not cleared. */
    bool hasImpulseResponse() const noexcept { return impulseRequested.load (std::memory_order_relaxed); }
    /** The newest load request's response is in use, a reload for a new trim
        or CPU-saver setting included, or nothing is awaited. While the
        convolution is not heard: the loader has taken the newest load (it
        applies nothing older after it, and its response comes into use as
        soon as it is built). Never while a load waits for room in the
        loader's queue. */
    bool isImpulseResponseReady() const noexcept;

    /** Message thread: requests still kept for the audio thread (for tests). */
    size_t getNumRetainedRequests() const;

    /** The convolutions' loader, for tests that hold it up or wait for it. */
    ConvolutionLoader& getLoader() noexcept { return convolutionLoader; }

private:
    using Request = ImpulseRequest;

    void publish (std::shared_ptr<const Request> request);
    void releaseUnusedRequests();

    void consumePendingRequest (const ReverbParameters& parameters) noexcept;
    void loadActiveImpulse (const ReverbParameters& parameters) noexcept;
    void keepLoadCurrent (const ReverbParameters& parameters) noexcept;
    void finishPass() noexcept;
    void processConvolution (juce::AudioBuffer<float>& buffer, const ReverbParameters& parameters) noexcept;
    void mixConvolution (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;
    void applyStagedImpulse (const ReverbParameters& parameters) noexcept;
    void advanceImpulseSwitch (int numSamples, const ReverbParameters& parameters) noexcept;
    void markReady (std::uint64_t generation) noexcept;
    bool activeLoadSettled() noexcept;
    void publishReadiness() noexcept;
    PartitionedConvolution& getActiveConvolution() noexcept { return activeLong ? convolutionLong : convolutionShort; }

    AlgorithmicReverbEngine algorithmic;
    ConvolutionLoader convolutionLoader;
    PartitionedConvolution convolutionShort { shortHeadSize, convolutionLoader };
    PartitionedConvolution convolutionLong { longHeadSize, convolutionLoader };

    // Hand-over. Message side: `retained` and `lastRequest` under `requestLock`.
    std::atomic<const Request*> pendingRequest { nullptr };
    std::shared_ptr<const Request> lastRequest;
    std::vector<std::shared_ptr<const Request>> retained;
    juce::CriticalSection requestLock;
    // Audio side publishes what it holds; `consuming` covers taking a request.
    std::atomic<const Request*> heldActive { nullptr };
    std::atomic<const Request*> heldStaged { nullptr };
    std::atomic<bool> consuming { false };

    bool convolutionGated = true;

    // The active response (audio thread).
    const Request* active = nullptr;
    bool activeLong = false;
    bool loadedTrim = true;
    bool loadedCpuSaver = false;
    double sampleRate = 44100.0;
    float activeMatchGain = 1.0f;
    bool hasActiveImpulse = false;
    int maximumBlock = 0;

    juce::AudioBuffer<float> dryBuffer;
    LinearRamp smoothedMix { 0.0f };
    LinearRamp smoothedMatchGain { 1.0f };
    LinearRamp smoothedLevel { 1.0f };

    // The staged response and the switch (audio thread).
    const Request* staged = nullptr;
    int switchState = 0;
    int switchCounter = 0;
    LinearRamp switchFade { 1.0f };
    std::uint64_t consumedGeneration = 0;

    // Loads asked of the loader (audio thread): the last number it took, the
    // load of the active response still awaited (0: none), and whether the
    // active response's newest load is still to be taken by the loader.
    std::uint64_t loadsPosted = 0;
    std::uint64_t awaitedLoad = 0;
    bool loadWanted = false;

    // Published to other threads.
    std::atomic<int> publishedSize { 0 };
    std::atomic<bool> impulseRequested { false };
    std::atomic<std::uint64_t> requestGeneration { 0 }; // written by the message side only
    std::atomic<std::uint64_t> readyGeneration { 0 };   // written by the audio thread only
    std::atomic<bool> waitingForLoad { false };          // written by the audio thread only

    JUCE_DECLARE_NON_COPYABLE (ReverbProcessor)
};
} // namespace Kelmora
