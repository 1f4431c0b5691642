#include "dsp/SpectralStretchEngine.h"

#include "dsp/SpectralWorker.h"
#include "dsp/VoiceRules.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr int64_t ringCapacity = SpectralRing::capacity;
    constexpr uint64_t ringMask = SpectralRing::mask;
    constexpr int largestHop = SpectralRing::largestHop;
    constexpr float spliceThresholdBounds = 0.00005f;
    constexpr float spliceThresholdReloop = 0.0005f;
    constexpr int64_t spliceCountdownLimit = (1 << 30) - 1;
    constexpr double stallLimitMilliseconds = 250.0; // how long a bounce waits for a renderer that does not move

    int64_t clampedFill (uint64_t writeIndex, uint64_t readIndex) noexcept
    {
        return SpectralRing::clampedFill (writeIndex, readIndex);
    }
}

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
