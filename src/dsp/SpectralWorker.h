#pragma once

#include "dsp/PlaybackEngine.h"
#include "dsp/WakeSignal.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Kelmora
{
//==============================================================================
/*  The render-ahead ring between the renderer (producer) and the audio thread
    (consumer). Each field has one writer:
    - the consumer writes `readIndex` and `flushRequest`;
    - the producer writes the samples, `writeIndex`, `restartIndex`,
      `restartCount` and `answeredFlush`.
    Indices only grow; a sample's slot is its index AND the mask.

    Emptying the ring: the consumer raises `flushRequest` and plays nothing
    from the ring until `answeredFlush` equals it. The producer answers after
    it has restarted its rendering: it publishes where the new material starts
    (`restartIndex`, with `restartCount` raised) and then the answer. The
    consumer moves its read index up to the restart point. The producer also
    restarts on its own (a new window size): the consumer skips the same way.
    A hop rendered for an older request is dropped before it is published. */
struct SpectralRing
{
    static constexpr int64_t capacity = 65536;
    static constexpr uint64_t mask = 65535;
    static constexpr int largestHop = 2048;

    // Written minus read, as a signed difference clamped to what the ring can hold.
    static int64_t clampedFill (uint64_t writeIndex, uint64_t readIndex) noexcept
    {
        return std::clamp ((int64_t) (writeIndex - readIndex), (int64_t) 0, capacity);
    }

    SpectralRing() : left ((size_t) capacity, 0.0f), right ((size_t) capacity, 0.0f) {}

    std::vector<float> left, right;

    // The consumer's cache line.
    alignas (64) std::atomic<uint64_t> readIndex { 0 };
    std::atomic<uint64_t> flushRequest { 0 };

    // The producer's cache line.
    alignas (64) std::atomic<uint64_t> writeIndex { 0 };
    std::atomic<uint64_t> restartIndex { 0 };
    std::atomic<uint64_t> restartCount { 0 };
    std::atomic<uint64_t> answeredFlush { 0 };

    alignas (64) char endOfProducerLine = 0;
};

//==============================================================================
/*  The renderer thread. Per hop it reads a frame of the region at the note's
    pitch, transforms it in the frequency domain, overlap-adds it and writes
    one hop into the ring. Everything below the public atomics is its own. */
class SpectralWorker final : public juce::Thread
{
public:
    SpectralWorker (SpectralRing& ringToFill, std::atomic<bool>& underrunFlag);
    ~SpectralWorker() override;

    /** The values the audio thread hands over every chunk, each an atomic of
        its own (one chunk's values may arrive over two passes). */
    struct Parameters
    {
        std::atomic<float> start { 0.0f }, end { 1.0f };
        std::atomic<float> stretch { 1.0f }, smear { 0.25f }, phaseRandomness { 0.0f }, scanRate { 1.0f };
        std::atomic<float> pitch { 0.0f };  // note - 60
        std::atomic<int> windowSizeIndex { 1 };
        std::atomic<bool> loop { true }, playbackLoop { true }, reverse { false }, freeze { false };
        std::atomic<float> reloop { 0.0f };
        std::atomic<float> tuning { 0.0f }; // semitones
    };

    // A pass's plain copy of the parameters.
    struct Settings
    {
        float start, end, stretch, smear, phaseRandomness, scanRate, pitch;
        int windowSizeIndex;
        bool loop, playbackLoop, reverse, freeze;
        float reloop, tuning;
    };

    //==========================================================================
    // Shared with the audio thread (each written by one side only).
    Parameters parameters;                         // audio thread
    std::atomic<int64_t> targetFill { 16384 };     // renderer (prepare before the first start)
    std::atomic<std::shared_ptr<const SampleData>> pendingSample; // audio thread
    std::atomic<uint64_t> sampleGeneration { 0 };  // audio thread
    std::atomic<uint64_t> resetGeneration { 0 };   // audio thread
    std::atomic<uint64_t> rebuildGeneration { 0 }; // prepare
    std::atomic<bool> active { false };            // audio thread
    std::atomic<double> sampleRate { 44100.0 };    // prepare
    std::atomic<int> maximumChunk { 0 };           // prepare
    std::atomic<float> playhead { -1.0f };         // renderer
    std::atomic<bool> hasMaterial { false };       // renderer: it has a sample with frames to read
    std::atomic<int64_t> demand { 0 };             // audio thread: the chunk a non-realtime bounce waits for

    /** Any thread: ends the renderer's current wait early. Never blocks and
        takes no lock. */
    void wake() noexcept { wakeSignal.signal(); }

    /** Audio thread, in non-realtime mode only: waits until the renderer has
        published a hop or a restart, or until the time has passed. */
    void waitForProgress (int milliseconds) noexcept { progressSignal.wait (milliseconds); }

    /** Renderer thread, or before the thread first starts. Replaces the
        transform and every work buffer for the window size index (0 2048,
        1 4096, 2 8192 points) and sets the target fill. */
    void reconfigure (int windowSizeIndex);

    /** Transforms one windowed frame in place: forward transform, magnitude
        smear, phase randomness, inverse transform. `channel` is 1 for left
        and 2 for right. */
    void applySpectralTransform (std::vector<float>& frame, int channel);

    void run() override;

private:
    enum class Outcome
    {
        idle,     // the audio thread wants no audio
        waiting,  // the ring holds its target fill, or there is nothing to render
        rendered  // one hop was rendered; the next pass follows at once
    };

    struct Bounds
    {
        int64_t start = 0;
        int64_t end = 1;
    };

    Settings readSettings() const noexcept;

    int64_t sampleLength() const noexcept { return std::max<int64_t> (readableFrames (sample.get()), 1); }

    // The loop region's bounds in the sample (the whole sample with Loop
    // region off).
    static Bounds regionBounds (const Settings& s, int64_t length) noexcept;

    void updatePlayhead() noexcept;

    void clearOverlaps() noexcept;

    // Back to the region's start (its end when reversed) with empty overlaps.
    void restartAtRegion() noexcept;

    // New material starts at the current write index; answers the newest
    // flush request read at the start of the pass.
    void publishRestart (uint64_t flush) noexcept;

    Outcome pass();

    void renderHop (uint64_t flush);

    // The oldest hop leaves the overlap buffers for hopLeft and hopRight.
    void takeHopFromOverlaps() noexcept;

    // Publishes the hop, unless the audio thread asked for an empty ring since
    // the pass began: then the hop belongs to the old material and is dropped
    // (returns false). A hop with no room is lost and counts as an underrun.
    bool writeHop (uint64_t flush) noexcept;

    //==========================================================================
    SpectralRing& ring;
    std::atomic<bool>& underrun;

    std::shared_ptr<const SampleData> sample;
    Settings current {};
    bool wasActive = false;
    int64_t lastRegionStart = 0;
    bool regionTracked = false;
    double readPosition = 0.0;
    bool ended = false;

    int fftOrder = 12, fftSize = 4096, hopSize = 1024;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> frameLeft, frameRight, window, magnitudes, smearedMagnitudes;
    std::vector<double> prefixSums;
    std::vector<float> overlapLeft, overlapRight, hopLeft, hopRight;
    juce::Random random; // seeded from the system

    uint64_t seenSampleGeneration = 0, seenResetGeneration = 0, seenRebuildGeneration = 0;
    int lastWindowIndex = -1;
    uint64_t written = 0;    // the write index, as this thread knows it
    uint64_t restartAt = 0;  // where the newest material starts
    uint64_t restarts = 0;
    uint64_t answered = 0;

    WakeSignal wakeSignal;
    WakeSignal progressSignal;
};
}
