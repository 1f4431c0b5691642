#include "dsp/SpectralStretchEngine.h"

#include "dsp/FastTables.h"
#include "dsp/LoopCrossfade.h"
#include "dsp/VoiceRules.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#if JUCE_MAC || JUCE_IOS
 #include <dispatch/dispatch.h>
#elif JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <ctime>
 #include <semaphore.h>
#else
 #include <chrono>
 #include <semaphore>
#endif

namespace Kelmora
{
namespace
{
    constexpr int64_t ringCapacity = 65536;
    constexpr uint64_t ringMask = 65535;
    constexpr int largestHop = 2048;
    constexpr float spliceThresholdBounds = 0.00005f;
    constexpr float spliceThresholdReloop = 0.0005f;
    constexpr int64_t spliceCountdownLimit = (1 << 30) - 1;
    constexpr float twoPi = 6.283185307179586f;
    constexpr double stallLimitMilliseconds = 250.0; // how long a bounce waits for a renderer that does not move

    // Written minus read, as a signed difference clamped to what the ring can hold.
    int64_t clampedFill (uint64_t writeIndex, uint64_t readIndex) noexcept
    {
        return std::clamp ((int64_t) (writeIndex - readIndex), (int64_t) 0, ringCapacity);
    }

    int orderForWindowIndex (int index) noexcept
    {
        return index == 0 ? 11 : (index == 2 ? 13 : 12);
    }
}

//==============================================================================
/*  Wakes a thread from its timed wait: the renderer when the audio thread
    wants material, and the audio thread of a non-realtime bounce when the
    renderer has published some. Signalling never blocks and takes no lock, so
    the audio thread may call it: a semaphore post, the system's own
    real-time-safe wake. A signal given while the waiter is awake ends its
    next wait at once. */
class WakeSignal
{
public:
   #if JUCE_MAC || JUCE_IOS
    WakeSignal() : semaphore (dispatch_semaphore_create (0)) {}
    ~WakeSignal() { dispatch_release (semaphore); }
   #elif JUCE_LINUX || JUCE_BSD
    WakeSignal() { sem_init (&semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy (&semaphore); }
   #endif

    void signal() noexcept
    {
        // At most one signal is ever outstanding.
        if (pending.exchange (true, std::memory_order_acq_rel))
            return;
       #if JUCE_MAC || JUCE_IOS
        dispatch_semaphore_signal (semaphore);
       #elif JUCE_LINUX || JUCE_BSD
        sem_post (&semaphore);
       #else
        semaphore.release();
       #endif
    }

    /** Waits until signalled or until the time has passed. */
    void wait (int milliseconds) noexcept
    {
        if (waitForSignal (milliseconds))
            pending.exchange (false, std::memory_order_acq_rel);
    }

private:
    bool waitForSignal (int milliseconds) noexcept
    {
       #if JUCE_MAC || JUCE_IOS
        return dispatch_semaphore_wait (semaphore, dispatch_time (DISPATCH_TIME_NOW, (int64_t) milliseconds * 1000000)) == 0;
       #elif JUCE_LINUX || JUCE_BSD
        #if JUCE_LINUX && defined (__GLIBC__) && (__GLIBC__ * 1000 + __GLIBC_MINOR__) >= 2030
         constexpr clockid_t clock = CLOCK_MONOTONIC;
        #else
         constexpr clockid_t clock = CLOCK_REALTIME;
        #endif
        timespec deadline {};
        clock_gettime (clock, &deadline);
        deadline.tv_nsec += (long) milliseconds * 1000000L;
        deadline.tv_sec += deadline.tv_nsec / 1000000000L;
        deadline.tv_nsec %= 1000000000L;
        for (;;)
        {
           #if JUCE_LINUX && defined (__GLIBC__) && (__GLIBC__ * 1000 + __GLIBC_MINOR__) >= 2030
            const int result = sem_clockwait (&semaphore, clock, &deadline);
           #else
            const int result = sem_timedwait (&semaphore, &deadline);
           #endif
            if (result == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
       #else
        return semaphore.try_acquire_for (std::chrono::milliseconds (milliseconds));
       #endif
    }

    std::atomic<bool> pending { false };
   #if JUCE_MAC || JUCE_IOS
    dispatch_semaphore_t semaphore;
   #elif JUCE_LINUX || JUCE_BSD
    sem_t semaphore {};
   #else
    std::binary_semaphore semaphore { 0 };
   #endif

    JUCE_DECLARE_NON_COPYABLE (WakeSignal)
};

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
    SpectralRing() : left ((size_t) ringCapacity, 0.0f), right ((size_t) ringCapacity, 0.0f) {}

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
    SpectralWorker (SpectralRing& ringToFill, std::atomic<bool>& underrunFlag)
        : juce::Thread (SpectralStretchEngine::rendererThreadName), ring (ringToFill), underrun (underrunFlag)
    {
    }

    ~SpectralWorker() override
    {
        signalThreadShouldExit();
        wake();
        stopThread (3000);
    }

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
    void reconfigure (int windowSizeIndex)
    {
        fftOrder = orderForWindowIndex (windowSizeIndex);
        fftSize = 1 << fftOrder;
        hopSize = fftSize / 4;
        fft = std::make_unique<juce::dsp::FFT> (fftOrder);

        const auto n = (size_t) fftSize;
        const auto bins = n / 2 + 1;
        frameLeft.assign (2 * n, 0.0f);
        frameRight.assign (2 * n, 0.0f);
        window.assign (n, 0.0f);
        magnitudes.assign (bins, 0.0f);
        smearedMagnitudes.assign (bins, 0.0f);
        prefixSums.assign (bins + 1, 0.0);
        overlapLeft.assign (n, 0.0f);
        overlapRight.assign (n, 0.0f);
        hopLeft.assign ((size_t) hopSize, 0.0f);
        hopRight.assign ((size_t) hopSize, 0.0f);

        // The square root of a Hann window, used for analysis and again for
        // resynthesis: with the factor 0.5 and four frames overlapping, the
        // squared windows add up to unity gain.
        for (int i = 0; i < fftSize; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (double) (fftSize - 1));
            window[(size_t) i] = (float) std::sqrt (std::max (hann, 0.0));
        }

        // At least four hops and 100 ms, and at least two of the largest
        // chunks the audio thread asks for at once, so a large host block can
        // always be served from the ring.
        const double rate = sampleRate.load (std::memory_order_relaxed);
        int64_t target = std::max<int64_t> (4 * (int64_t) hopSize, (int64_t) std::llround (0.1 * rate));
        target = std::max<int64_t> (target, 2 * (int64_t) maximumChunk.load (std::memory_order_relaxed));
        targetFill.store (std::min<int64_t> (target, ringCapacity - largestHop), std::memory_order_relaxed);
    }

    /** Transforms one windowed frame in place: forward transform, magnitude
        smear, phase randomness, inverse transform. `channel` is 1 for left
        and 2 for right. */
    void applySpectralTransform (std::vector<float>& frame, int channel)
    {
        const int half = fftSize / 2;
        float* d = frame.data();
        fft->performRealOnlyForwardTransform (d, true);

        for (int b = 0; b <= half; ++b)
        {
            const float re = d[2 * b], im = d[2 * b + 1];
            magnitudes[(size_t) b] = std::sqrt (re * re + im * im);
        }

        // Smear: each magnitude moves towards the mean of the bins within the
        // radius, by the smear amount. The running sums are kept in double so
        // that quiet bins above loud ones keep their level.
        const float smear = current.smear;
        const int radius = (int) std::lround (28.0f * smear);
        const float* smeared = magnitudes.data();
        if (radius > 0)
        {
            prefixSums[0] = 0.0;
            for (int b = 0; b <= half; ++b)
                prefixSums[(size_t) b + 1] = prefixSums[(size_t) b] + (double) magnitudes[(size_t) b];

            for (int b = 0; b <= half; ++b)
            {
                const int lo = std::max (b - radius, 0);
                const int hi = std::min (b + radius, half);
                const auto mean = (float) ((prefixSums[(size_t) hi + 1] - prefixSums[(size_t) lo]) / (double) (hi - lo + 1));
                const float m = magnitudes[(size_t) b];
                smearedMagnitudes[(size_t) b] = m + (mean - m) * smear;
            }
            smeared = smearedMagnitudes.data();
        }

        const float randomness = current.phaseRandomness;
        if (randomness > 0.0f)
        {
            const float* table = FastTables::sineTable().data();
            const float keep = 1.0f - randomness;
            const float cosineOffset = 0.013f * (float) channel;
            const float sineOffset = 0.017f * (float) channel;

            for (int b = 0; b <= half; ++b)
            {
                const float m = magnitudes[(size_t) b];
                float ur = 1.0f, ui = 0.0f;
                if (m > 1.0e-30f)
                {
                    ur = d[2 * b] / m;
                    ui = d[2 * b + 1] / m;
                }

                if (b >= 1 && b < half)
                {
                    const float x = (2.0f * random.nextFloat() - 1.0f) * juce::MathConstants<float>::pi;
                    const float c = FastTables::sineOfCycle (table, (x + cosineOffset) / twoPi + 0.25f);
                    const float s = FastTables::sineOfCycle (table, (x + sineOffset) / twoPi);
                    const float vr = ur * keep + c * randomness;
                    const float vi = ui * keep + s * randomness;
                    const float length = std::sqrt (vr * vr + vi * vi);
                    if (length > 1.0e-12f)
                    {
                        ur = vr / length;
                        ui = vi / length;
                    }
                    else
                    {
                        ur = 1.0f;
                        ui = 0.0f;
                    }
                }

                d[2 * b] = smeared[b] * ur;
                d[2 * b + 1] = smeared[b] * ui;
            }
        }
        else
        {
            // Each bin keeps its phase: the unit vector (re, im) / magnitude
            // scaled by the new magnitude.
            for (int b = 0; b <= half; ++b)
            {
                const float m = magnitudes[(size_t) b];
                if (m > 1.0e-30f)
                {
                    const float scale = smeared[b] / m;
                    d[2 * b] *= scale;
                    d[2 * b + 1] *= scale;
                }
                else
                {
                    d[2 * b] = smeared[b];
                    d[2 * b + 1] = 0.0f;
                }
            }
        }

        d[1] = 0.0f;
        d[2 * half + 1] = 0.0f;
        fft->performRealOnlyInverseTransform (d);
    }

    void run() override
    {
       #if JUCE_LINUX || JUCE_BSD
        // The system keeps 15 characters of a thread name and refuses longer
        // ones, so the thread would otherwise carry the process's name.
        juce::Thread::setCurrentThreadName (getThreadName().substring (0, 15));
       #endif

        while (! threadShouldExit())
        {
            const auto outcome = pass();
            if (outcome == Outcome::rendered)
                continue;
            wakeSignal.wait (outcome == Outcome::idle ? 10 : 1);
        }
    }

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

    Settings readSettings() const noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        const auto& p = parameters;
        return { p.start.load (relaxed), p.end.load (relaxed), p.stretch.load (relaxed), p.smear.load (relaxed),
                 p.phaseRandomness.load (relaxed), p.scanRate.load (relaxed), p.pitch.load (relaxed),
                 p.windowSizeIndex.load (relaxed), p.loop.load (relaxed), p.playbackLoop.load (relaxed),
                 p.reverse.load (relaxed), p.freeze.load (relaxed), p.reloop.load (relaxed), p.tuning.load (relaxed) };
    }

    int64_t sampleLength() const noexcept { return std::max<int64_t> (readableFrames (sample.get()), 1); }

    // The loop region's bounds in the sample (the whole sample with Loop
    // region off).
    static Bounds regionBounds (const Settings& s, int64_t length) noexcept
    {
        if (! s.loop)
            return { 0, length };

        const auto first = (int64_t) ((float) (length - 1) * s.start);
        const auto last = (int64_t) ((float) length * s.end);
        Bounds b;
        b.start = std::clamp<int64_t> (first, 0, length - 1);
        b.end = b.start >= last ? b.start + 1 : std::min (last, length);
        return b;
    }

    void updatePlayhead() noexcept
    {
        const int64_t length = readableFrames (sample.get());
        const float value = (sample == nullptr || length < 2)
                                ? -1.0f
                                : (float) std::clamp (readPosition / (double) (length - 1), 0.0, 1.0);
        playhead.store (value, std::memory_order_relaxed);
    }

    void clearOverlaps() noexcept
    {
        std::fill (overlapLeft.begin(), overlapLeft.end(), 0.0f);
        std::fill (overlapRight.begin(), overlapRight.end(), 0.0f);
    }

    // Back to the region's start (its end when reversed) with empty overlaps.
    void restartAtRegion() noexcept
    {
        const auto s = readSettings();
        const auto bounds = regionBounds (s, sampleLength());
        readPosition = s.reverse ? (double) (bounds.end - 1) : (double) bounds.start;
        ended = false;
        regionTracked = false;
        updatePlayhead();
        clearOverlaps();
    }

    // New material starts at the current write index; answers the newest
    // flush request read at the start of the pass.
    void publishRestart (uint64_t flush) noexcept
    {
        restartAt = written;
        ring.restartIndex.store (restartAt, std::memory_order_relaxed);
        ring.restartCount.store (++restarts, std::memory_order_release);
        if (flush != answered)
        {
            answered = flush;
            ring.answeredFlush.store (flush, std::memory_order_release);
        }
        progressSignal.signal();
    }

    Outcome pass()
    {
        // The flush request first: whatever the audio thread changed before
        // raising it is visible below.
        const uint64_t flush = ring.flushRequest.load (std::memory_order_acquire);
        bool restarted = false;

        if (const auto generation = sampleGeneration.load (std::memory_order_acquire); generation != seenSampleGeneration)
        {
            seenSampleGeneration = generation;
            sample = pendingSample.load (std::memory_order_acquire);
            readPosition = 0.0;
            ended = false;
            updatePlayhead();
            clearOverlaps();
            restarted = true;
        }
        hasMaterial.store (readableFrames (sample.get()) > 0, std::memory_order_relaxed);

        if (const auto generation = resetGeneration.load (std::memory_order_acquire); generation != seenResetGeneration)
        {
            seenResetGeneration = generation;
            restartAtRegion();
            restarted = true;
        }

        const int windowIndex = parameters.windowSizeIndex.load (std::memory_order_relaxed);
        const auto rebuild = rebuildGeneration.load (std::memory_order_acquire);
        if (windowIndex != lastWindowIndex || rebuild != seenRebuildGeneration)
        {
            lastWindowIndex = windowIndex;
            seenRebuildGeneration = rebuild;
            reconfigure (windowIndex);
            restartAtRegion();
            restarted = true;
        }

        if (flush != answered)
        {
            clearOverlaps();
            restarted = true;
        }

        const bool isActive = active.load (std::memory_order_acquire);
        if (isActive && ! wasActive)
        {
            clearOverlaps();
            restarted = true;
        }
        wasActive = isActive;

        if (restarted)
            publishRestart (flush);

        if (! isActive)
            return Outcome::idle;
        if (readableFrames (sample.get()) <= 0)
            return Outcome::waiting;

        const uint64_t read = ring.readIndex.load (std::memory_order_acquire);
        const int64_t occupied = clampedFill (written, read);                  // slots the audio thread may still read
        const int64_t buffered = clampedFill (written, std::max (read, restartAt)); // material it will play
        // A non-realtime bounce may wait for a chunk larger than the target.
        const int64_t target = std::max (targetFill.load (std::memory_order_relaxed), demand.load (std::memory_order_relaxed));
        if (ringCapacity - occupied < hopSize || buffered >= target)
            return Outcome::waiting;

        renderHop (flush);
        return Outcome::rendered;
    }

    void renderHop (uint64_t flush)
    {
        current = readSettings();
        const auto& s = current;
        const int64_t length = sampleLength();
        const auto bounds = regionBounds (s, length);
        if (s.playbackLoop)
            ended = false;

        const double sourceRate = sample->sampleRate;
        const double outputRate = std::max (sampleRate.load (std::memory_order_relaxed), 1.0);
        const double direction = (s.scanRate < 0.0f ? -1.0 : 1.0) * (s.reverse ? -1.0 : 1.0);
        const double ratio = std::exp2 ((double) (s.pitch + s.tuning) / 12.0);
        const double step = sourceRate / outputRate * ratio * direction; // source samples per frame sample
        const int n = fftSize;
        const int hop = hopSize;

        if (! s.playbackLoop && ended)
        {
            // A one-shot position that reached the region's edge: silence,
            // after the tails of the last frames still in the overlap buffers
            // have played out (as if silent frames followed).
            takeHopFromOverlaps();
            if (writeHop (flush))
                updatePlayhead();
            return;
        }

        std::fill (frameLeft.begin(), frameLeft.end(), 0.0f);
        std::fill (frameRight.begin(), frameRight.end(), 0.0f);
        const auto region = LoopCrossfade::makeRegion (bounds.start, std::max (bounds.end, bounds.start + 1), s.playbackLoop,
                                                       std::clamp (s.reloop, 0.0f, 1.0f), sourceRate);

        // Freeze follows the region: a moved region carries the frozen spot along.
        if (s.freeze && regionTracked && region.start != lastRegionStart)
            readPosition += (double) (region.start - lastRegionStart);
        lastRegionStart = region.start;
        regionTracked = s.freeze;

        // The frame must lie inside the region in the direction of travel.
        const auto start = (double) region.start;
        const auto end = (double) region.end;
        if (s.playbackLoop)
        {
            readPosition = LoopCrossfade::wrap (readPosition, region);
        }
        else
        {
            const double span = std::abs (step) * n;
            const bool forward = direction >= 0.0;
            if (readPosition < start)
                readPosition = forward ? start : std::min (start + span, end - 1.0);
            else if (readPosition >= end)
                readPosition = forward ? std::max (end - 1.0 - span, start) : end - 1.0;
        }

        // Analysis.
        const float* sourceLeft = sample->buffer.getReadPointer (0);
        const float* sourceRight = (sample->numChannels >= 2 && sample->buffer.getNumChannels() >= 2)
                                       ? sample->buffer.getReadPointer (1)
                                       : sourceLeft;
        for (int i = 0; i < n; ++i)
        {
            float l = 0.0f, r = 0.0f;
            LoopCrossfade::readStereo (sourceLeft, sourceRight, readPosition + (double) i * step, region, direction, l, r);
            frameLeft[(size_t) i] = l * window[(size_t) i];
            frameRight[(size_t) i] = r * window[(size_t) i];
        }

        // Without phase randomness a mono sample gives the same frame twice.
        applySpectralTransform (frameLeft, 1);
        if (sourceRight == sourceLeft && s.phaseRandomness <= 0.0f)
            std::copy (frameLeft.begin(), frameLeft.begin() + n, frameRight.begin());
        else
            applySpectralTransform (frameRight, 2);

        // Overlap-add; the oldest hop then goes to the ring.
        for (int i = 0; i < n; ++i)
        {
            const float w = window[(size_t) i] * 0.5f;
            overlapLeft[(size_t) i] += w * frameLeft[(size_t) i];
            overlapRight[(size_t) i] += w * frameRight[(size_t) i];
        }
        takeHopFromOverlaps();
        if (! writeHop (flush))
            return; // the next pass restarts from where this hop began

        if (! s.freeze)
        {
            readPosition += std::abs ((double) s.scanRate) * (sourceRate / outputRate * hop) * ratio
                            / std::max ((double) s.stretch, 1.0) * direction;
            if (s.playbackLoop)
            {
                readPosition = LoopCrossfade::wrap (readPosition, region);
            }
            else if (readPosition < start || readPosition >= end)
            {
                readPosition = std::clamp (readPosition, start, end - 1.0);
                ended = true;
            }
        }
        updatePlayhead();
    }

    // The oldest hop leaves the overlap buffers for hopLeft and hopRight.
    void takeHopFromOverlaps() noexcept
    {
        const auto hop = (ptrdiff_t) hopSize;
        std::copy (overlapLeft.begin(), overlapLeft.begin() + hop, hopLeft.begin());
        std::copy (overlapRight.begin(), overlapRight.begin() + hop, hopRight.begin());
        std::copy (overlapLeft.begin() + hop, overlapLeft.end(), overlapLeft.begin());
        std::copy (overlapRight.begin() + hop, overlapRight.end(), overlapRight.begin());
        std::fill (overlapLeft.end() - hop, overlapLeft.end(), 0.0f);
        std::fill (overlapRight.end() - hop, overlapRight.end(), 0.0f);
    }

    // Publishes the hop, unless the audio thread asked for an empty ring since
    // the pass began: then the hop belongs to the old material and is dropped
    // (returns false). A hop with no room is lost and counts as an underrun.
    bool writeHop (uint64_t flush) noexcept
    {
        if (ring.flushRequest.load (std::memory_order_acquire) != flush)
            return false;

        const int hop = hopSize;
        const uint64_t read = ring.readIndex.load (std::memory_order_acquire);
        if (ringCapacity - clampedFill (written, read) < hop)
        {
            underrun.store (true, std::memory_order_relaxed);
            return true;
        }

        const auto slot = (size_t) (written & ringMask);
        const auto first = std::min ((size_t) hop, (size_t) ringCapacity - slot);
        std::copy (hopLeft.begin(), hopLeft.begin() + (ptrdiff_t) first, ring.left.begin() + (ptrdiff_t) slot);
        std::copy (hopRight.begin(), hopRight.begin() + (ptrdiff_t) first, ring.right.begin() + (ptrdiff_t) slot);
        std::copy (hopLeft.begin() + (ptrdiff_t) first, hopLeft.end(), ring.left.begin());
        std::copy (hopRight.begin() + (ptrdiff_t) first, hopRight.end(), ring.right.begin());

        written += (uint64_t) hop;
        ring.writeIndex.store (written, std::memory_order_release);
        progressSignal.signal();
        return true;
    }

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

//==============================================================================
struct alignas (64) SpectralStretchEngine::Impl
{
    Impl() = default;

    SpectralRing ring;
    std::atomic<bool> underrun { false };
    SpectralWorker worker { ring, underrun };

    bool heldNotes[128] {};
    double sampleRate = 44100.0;
    float envelope = 0.0f;
    bool noteHeld = false;
    bool sounding = false;
    int currentNote = 60;

    // Splice detection.
    bool parametersKnown = false;
    float lastStart = 0.0f, lastEnd = 1.0f, lastReloop = 0.0f;
    bool lastFreeze = false;

    // Declick.
    int spliceCountdown = -1;
    int secondSpliceCountdown = -1;
    int declickRemaining = 0;
    int declickLength = 353;
    float declickStep[2] { 0.0f, 0.0f };
    float previousOutput[2] { 0.0f, 0.0f };
    bool hasPreviousOutput = false;

    // The consumer's side of the ring hand-over.
    uint64_t flushesRequested = 0;
    uint64_t restartsSeen = 0;
    bool priming = false; // the ring was emptied on purpose and the new material has not started

    // Non-realtime bounces.
    bool nonRealtime = false;
    bool rendererStalled = false; // a wait ran out: chunks run dry until the renderer moves again
    uint64_t stalledAt = 0;       // the renderer's progress when the wait ran out

    //==========================================================================
    // Arms the declick at the next sample: a jump where the material stops
    // ramps out over 8 ms instead of clicking.
    void armDeclickAtNextSample() noexcept
    {
        if (hasPreviousOutput)
        {
            spliceCountdown = 0;
            secondSpliceCountdown = -1;
        }
    }

    // Asks for an empty ring. What was queued is skipped at once; nothing is
    // played from the ring until the renderer has restarted. Anything the
    // caller changed for the renderer before this call is seen with it.
    void requestFlush() noexcept
    {
        ring.readIndex.store (ring.writeIndex.load (std::memory_order_acquire), std::memory_order_release);
        ring.flushRequest.store (++flushesRequested, std::memory_order_release);
        priming = true;
    }

    // Material the audio thread may play now. Takes the renderer's restarts.
    int64_t available() noexcept
    {
        const bool answered = ring.answeredFlush.load (std::memory_order_acquire) == flushesRequested;

        if (const auto count = ring.restartCount.load (std::memory_order_acquire); count != restartsSeen)
        {
            restartsSeen = count;
            const auto restart = ring.restartIndex.load (std::memory_order_relaxed);
            if (restart > ring.readIndex.load (std::memory_order_relaxed))
            {
                ring.readIndex.store (restart, std::memory_order_release);
                armDeclickAtNextSample();
            }
            priming = true;
        }

        if (! answered)
            return 0;
        return clampedFill (ring.writeIndex.load (std::memory_order_acquire), ring.readIndex.load (std::memory_order_relaxed));
    }

    // Grows with every hop and every restart the renderer publishes.
    uint64_t rendererProgress() const noexcept
    {
        return ring.writeIndex.load (std::memory_order_acquire) + ring.restartCount.load (std::memory_order_acquire);
    }

    // Non-realtime mode only: blocks until the ring holds the whole chunk, or
    // the renderer has nothing to render (no sample), or it has published
    // nothing for the stall limit. Returns `available()` after the wait.
    int64_t waitForChunk (int numSamples) noexcept
    {
        const int64_t wanted = std::min<int64_t> (numSamples, ringCapacity - largestHop);
        worker.demand.store (wanted, std::memory_order_relaxed);

        int64_t fill = available();
        if (fill >= wanted)
            return fill;

        auto progress = rendererProgress();
        if (rendererStalled)
        {
            if (progress == stalledAt)
                return fill;
            rendererStalled = false;
        }

        worker.wake();
        auto deadline = juce::Time::getMillisecondCounterHiRes() + stallLimitMilliseconds;
        for (;;)
        {
            // Once it has answered the newest request, the renderer's word on
            // whether it has a sample to read is the current one.
            if (ring.answeredFlush.load (std::memory_order_acquire) == flushesRequested
                && ! worker.hasMaterial.load (std::memory_order_relaxed))
                return fill;

            const double now = juce::Time::getMillisecondCounterHiRes();
            if (now >= deadline)
            {
                rendererStalled = true;
                stalledAt = progress;
                return fill;
            }

            worker.waitForProgress (std::max (1, (int) std::ceil (deadline - now)));
            fill = available();
            if (fill >= wanted)
                return fill;

            if (const auto latest = rendererProgress(); latest != progress)
            {
                progress = latest;
                deadline = juce::Time::getMillisecondCounterHiRes() + stallLimitMilliseconds;
            }
        }
    }

    void handOverParameters (const LayerParameterSnapshot& s) noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        auto& p = worker.parameters;
        p.start.store (s.sampleStart, relaxed);
        p.end.store (s.sampleEnd, relaxed);
        p.stretch.store (s.spectralStretch, relaxed);
        p.smear.store (s.spectralSmear, relaxed);
        p.phaseRandomness.store (s.spectralPhaseRandomness, relaxed);
        p.scanRate.store (s.spectralScanRate, relaxed);
        p.windowSizeIndex.store (s.spectralWindowSize, relaxed);
        p.loop.store (s.loop, relaxed);
        p.playbackLoop.store (s.playbackLoop, relaxed);
        p.reloop.store (s.reloop, relaxed);
        p.reverse.store (s.reverse, relaxed);
        p.freeze.store (s.spectralFreeze, relaxed);
        p.tuning.store (s.coarseTune + s.fineTune / 100.0f, relaxed);
    }

    void handleMidi (const juce::MidiBuffer& midi) noexcept
    {
        for (const auto metadata : midi)
        {
            const auto event = VoiceRules::parseNoteEvent (metadata.data, metadata.numBytes);
            switch (event.kind)
            {
                case VoiceRules::NoteEventKind::noteOn:
                    // Each new note restarts the sound from the region's start;
                    // the envelope carries on, so a legato note keeps its level.
                    heldNotes[event.note] = true;
                    currentNote = event.note;
                    noteHeld = true;
                    worker.parameters.pitch.store ((float) (event.note - 60), std::memory_order_relaxed);
                    worker.resetGeneration.fetch_add (1, std::memory_order_relaxed);
                    armDeclickAtNextSample();
                    requestFlush();
                    worker.wake();
                    break;

                case VoiceRules::NoteEventKind::noteOff:
                    heldNotes[event.note] = false;
                    if (event.note == currentNote)
                    {
                        // Last-note priority: the highest key still held takes
                        // over without a restart.
                        int next = -1;
                        for (int k = 127; k >= 0; --k)
                            if (heldNotes[k])
                            {
                                next = k;
                                break;
                            }

                        if (next >= 0)
                        {
                            currentNote = next;
                            worker.parameters.pitch.store ((float) (next - 60), std::memory_order_relaxed);
                        }
                        else
                        {
                            noteHeld = false;
                        }
                    }
                    break;

                case VoiceRules::NoteEventKind::allNotesOff:
                    std::fill (std::begin (heldNotes), std::end (heldNotes), false);
                    noteHeld = false;
                    break;

                case VoiceRules::NoteEventKind::other:
                    break;
            }
        }
    }

    // Drops every note and restarts the rendering with an empty ring. With
    // `rampOut`, a sound that was playing fades out over the declick length.
    void clear (bool rampOut) noexcept
    {
        std::fill (std::begin (heldNotes), std::end (heldNotes), false);
        noteHeld = false;
        sounding = false;
        envelope = 0.0f;
        worker.resetGeneration.fetch_add (1, std::memory_order_relaxed);
        requestFlush();
        worker.wake();
        parametersKnown = false;
        declickRemaining = 0;
        spliceCountdown = -1;
        secondSpliceCountdown = -1;

        if (rampOut && hasPreviousOutput)
        {
            spliceCountdown = 0;
        }
        else
        {
            declickStep[0] = declickStep[1] = 0.0f;
            previousOutput[0] = previousOutput[1] = 0.0f;
            hasPreviousOutput = false;
        }
    }

    void detectSplice (const LayerParameterSnapshot& s, int64_t fill) noexcept
    {
        if (parametersKnown)
        {
            const bool moved = std::abs (s.sampleStart - lastStart) > spliceThresholdBounds
                               || std::abs (s.sampleEnd - lastEnd) > spliceThresholdBounds
                               || std::abs (s.reloop - lastReloop) > spliceThresholdReloop
                               || s.spectralFreeze != lastFreeze;
            if (moved)
            {
                // The material rendered before the change runs out after the
                // buffered fill, and the hop that was being rendered one hop later.
                spliceCountdown = (int) std::min<int64_t> (fill, spliceCountdownLimit);
                secondSpliceCountdown = spliceCountdown + (512 << std::clamp (s.spectralWindowSize, 0, 2));
            }
        }
        else
        {
            parametersKnown = true;
        }

        lastStart = s.sampleStart;
        lastEnd = s.sampleEnd;
        lastReloop = s.reloop;
        lastFreeze = s.spectralFreeze;
    }

    // One output sample through the splice countdowns and the declick.
    // `declickArmed` is whether there was output before this chunk.
    inline void declickSample (float& left, float& right, bool declickArmed) noexcept
    {
        bool fire = false;
        if (spliceCountdown >= 0)
        {
            --spliceCountdown;
            fire = spliceCountdown == -1;
        }
        if (secondSpliceCountdown >= 0)
        {
            if (secondSpliceCountdown == 0)
            {
                fire = true;
                secondSpliceCountdown = -1;
            }
            else
            {
                --secondSpliceCountdown;
            }
        }

        if (fire && declickArmed)
        {
            declickRemaining = declickLength;
            declickStep[0] = previousOutput[0] - left;
            declickStep[1] = previousOutput[1] - right;
        }

        if (declickRemaining > 0)
        {
            const float share = (float) declickRemaining / (float) (declickLength < 2 ? 1 : declickLength);
            left += declickStep[0] * share;
            right += declickStep[1] * share;
            --declickRemaining;
        }

        previousOutput[0] = left;
        previousOutput[1] = right;
    }

    // Where a chunk's samples go: both channels of a stereo buffer, the one
    // channel of a mono buffer (it takes the left side, as in the other
    // engines), or nowhere. Taken once per chunk that writes samples.
    struct Output
    {
        Output() = default;

        explicit Output (juce::AudioBuffer<float>& buffer) noexcept
        {
            const int channels = buffer.getNumChannels();
            if (channels >= 2)
            {
                left = buffer.getWritePointer (0);
                right = buffer.getWritePointer (1);
            }
            else if (channels == 1)
            {
                left = buffer.getWritePointer (0);
            }
        }

        void write (int i, float l, float r) const noexcept
        {
            if (left != nullptr)
                left[i] = l;
            if (right != nullptr)
                right[i] = r;
        }

        float* left = nullptr;
        float* right = nullptr;
    };

    void goSilent() noexcept
    {
        spliceCountdown = -1;
        secondSpliceCountdown = -1;
        declickRemaining = 0;
        hasPreviousOutput = false;
        sounding = false;
    }

    // A chunk while no note sounds: only the end of a ramp-out, if one runs.
    void processTail (juce::AudioBuffer<float>& buffer) noexcept
    {
        const int n = buffer.getNumSamples();
        const bool tail = hasPreviousOutput && (spliceCountdown == 0 || declickRemaining > 0);
        if (tail)
        {
            const int length = std::min (n, declickRemaining > 0 ? declickRemaining : declickLength + 1);
            if (length > 0)
            {
                const Output out (buffer);
                for (int i = 0; i < length; ++i)
                {
                    float left = 0.0f, right = 0.0f;
                    declickSample (left, right, true);
                    out.write (i, left, right);
                }
            }
            if (declickRemaining > 0)
                return;
        }
        goSilent();
    }

    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const LayerParameterSnapshot& s) noexcept
    {
        const int n = buffer.getNumSamples();

        const int64_t buffered = available(); // takes the renderer's restarts first
        detectSplice (s, buffered);
        handOverParameters (s);
        handleMidi (midi);

        // Activity. Audio resuming after a silent stretch starts from an empty
        // ring. When the ring was emptied since it last played (a note-on while
        // inaudible), what the renderer writes now is already new material.
        const bool wanted = noteHeld || envelope > 0.0f;
        if (wanted != worker.active.load (std::memory_order_relaxed))
        {
            if (wanted && ! priming)
                requestFlush();
            worker.active.store (wanted, std::memory_order_release);
            if (wanted)
                worker.wake();
        }
        if (! wanted)
        {
            processTail (buffer);
            return;
        }

        // Reading. While the ring is refilling after being emptied on purpose
        // nothing is played until a whole chunk is there; a shortage after
        // that is an underrun. A non-realtime bounce first waits for the
        // chunk, so it neither primes nor runs dry.
        const int64_t fill = nonRealtime ? waitForChunk (n) : available();
        int count = 0;
        if (priming)
        {
            const int64_t needed = std::min<int64_t> (n, worker.targetFill.load (std::memory_order_relaxed));
            if (fill >= needed && fill > 0)
            {
                priming = false;
                count = (int) std::min<int64_t> (n, fill);
            }
        }
        else
        {
            count = (int) std::min<int64_t> (n, fill);
        }

        if (! priming && count < n)
            underrun.store (true, std::memory_order_relaxed);

        const uint64_t readFrom = ring.readIndex.load (std::memory_order_relaxed);
        const bool declickArmed = hasPreviousOutput;
        const auto steps = VoiceRules::envelopeSteps (sampleRate, s.attack, s.release);
        const Output out = n > 0 ? Output (buffer) : Output();

        for (int i = 0; i < n; ++i)
        {
            envelope = VoiceRules::stepEnvelope (envelope, ! noteHeld, steps);

            float left = 0.0f, right = 0.0f;
            if (i < count)
            {
                const auto slot = (size_t) ((readFrom + (uint64_t) i) & ringMask);
                left = ring.left[slot] * envelope;
                right = ring.right[slot] * envelope;
            }

            declickSample (left, right, declickArmed);
            out.write (i, left, right);
        }

        if (count > 0)
        {
            ring.readIndex.store (readFrom + (uint64_t) count, std::memory_order_release);
            // A bounce has the renderer refill at once, not at its next timed pass.
            if (nonRealtime)
                worker.wake();
        }

        hasPreviousOutput = true;
        sounding = noteHeld || envelope > 0.001f;
    }

    void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& s) noexcept
    {
        handOverParameters (s);
        handleMidi (midi);
        worker.active.store (false, std::memory_order_release);
        envelope = 0.0f;
        parametersKnown = false;
        goSilent();
    }
};

//==============================================================================
SpectralStretchEngine::SpectralStretchEngine() : impl (std::make_unique<Impl>()) {}

SpectralStretchEngine::~SpectralStretchEngine() = default;

void SpectralStretchEngine::prepare (double sampleRate, int maximumBlockSize, int)
{
    auto& i = *impl;
    i.sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    i.declickLength = std::max (32, (int) std::lround (0.008 * i.sampleRate));

    i.worker.sampleRate.store (i.sampleRate, std::memory_order_relaxed);
    i.worker.maximumChunk.store (std::max (maximumBlockSize, 0), std::memory_order_relaxed);

    if (! i.worker.isThreadRunning())
    {
        // The thread is not running yet, so its buffers may be built here; its
        // first pass applies the window size parameter.
        i.worker.reconfigure (1);
        i.worker.startThread (juce::Thread::Priority::high);
    }
    else
    {
        // The renderer rebuilds its frames for the new rate at its next pass.
        i.worker.rebuildGeneration.fetch_add (1, std::memory_order_release);
    }

    i.clear (false);
}

void SpectralStretchEngine::reset()
{
    impl->clear (false);
}

void SpectralStretchEngine::stopForTransport() noexcept
{
    impl->clear (true);
}

void SpectralStretchEngine::setSample (std::shared_ptr<const SampleData> sample)
{
    auto& i = *impl;
    i.worker.pendingSample.store (std::move (sample), std::memory_order_release);
    i.worker.sampleGeneration.fetch_add (1, std::memory_order_relaxed);
    i.clear (true);
}

void SpectralStretchEngine::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                     const LayerParameterSnapshot& snapshot)
{
    impl->process (buffer, midi, snapshot);
}

void SpectralStretchEngine::processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot)
{
    impl->processSilent (midi, snapshot);
}

float SpectralStretchEngine::getPlayheadPosition() const
{
    return impl->sounding ? impl->worker.playhead.load (std::memory_order_relaxed) : -1.0f;
}

float SpectralStretchEngine::getBufferFill() const noexcept
{
    const auto& i = *impl;
    if (! i.worker.active.load (std::memory_order_acquire) || ! i.worker.isThreadRunning())
        return 1.0f;

    const auto& ring = i.ring;
    if (ring.answeredFlush.load (std::memory_order_acquire) != ring.flushRequest.load (std::memory_order_acquire))
        return 0.0f;

    const auto read = std::max (ring.readIndex.load (std::memory_order_acquire), ring.restartIndex.load (std::memory_order_acquire));
    const auto fill = clampedFill (ring.writeIndex.load (std::memory_order_acquire), read);
    const auto target = std::max<int64_t> (i.worker.targetFill.load (std::memory_order_relaxed), 1);
    return std::min (1.0f, (float) fill / (float) target);
}

void SpectralStretchEngine::setNonRealtime (bool nonRealtime) noexcept
{
    auto& i = *impl;
    if (nonRealtime == i.nonRealtime)
        return;

    i.nonRealtime = nonRealtime;
    i.rendererStalled = false;
    if (! nonRealtime)
        i.worker.demand.store (0, std::memory_order_relaxed);
}

bool SpectralStretchEngine::consumeUnderrunFlag() noexcept
{
    return impl->underrun.exchange (false, std::memory_order_acq_rel);
}
}
