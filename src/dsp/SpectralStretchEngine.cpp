#include "dsp/SpectralStretchEngine.h"

#include "dsp/SpectralHopRenderer.h"
#include "dsp/SpectralTimeline.h"
#include "dsp/SpectralWorker.h"
#include "dsp/VoiceRules.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr float spliceThresholdBounds = 0.00005f;
    constexpr float spliceThresholdReloop = 0.0005f;
    constexpr int64_t spliceCountdownLimit = (1 << 30) - 1;
    constexpr auto audioSide = SpectralTimeline::Side::audio;
}

//==============================================================================
struct alignas (64) SpectralStretchEngine::Impl
{
    Impl() = default;

    SpectralTimeline timeline;
    SpectralHopRenderer renderer; // the audio thread's, for the hops it renders itself
    SpectralWorker worker { timeline };
    std::atomic<bool> underrun { false };

    std::shared_ptr<const SampleData> sample;
    juce::Random seeds; // of each timeline's phase randomness, seeded from the system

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

    // The audio thread's place in the stream, and the newest hop it rendered
    // itself or took from the head before it reached the ring.
    uint64_t position = 0;
    uint64_t localAt = 0, localEnd = 0;
    std::array<float, SpectralSizes::largestHop> local[2] {};
    int orderInUse = 12;
    int64_t hopsRendered = 0;

    // A restart waits for the next chunk that wants sound: resuming keeps the
    // read position, a new note (or sample, or window size) starts at the
    // region's start.
    enum class Restart
    {
        none,
        resume,
        fromRegionStart
    };
    Restart pendingRestart = Restart::fromRegionStart;

    //==========================================================================
    void requestRestart (Restart kind) noexcept
    {
        pendingRestart = std::max (pendingRestart, kind);
    }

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

    // Material rendered ahead of what this thread has played.
    int64_t bufferedAhead() const noexcept
    {
        const auto rendered = timeline.renderedTo();
        return rendered > position ? (int64_t) (rendered - position) : 0;
    }

    // Starts a fresh timeline past everything rendered so far, so nothing of
    // the old material is heard; the sound that was playing ramps out.
    void restart() noexcept
    {
        const auto settings = timeline.readSettings(); // this chunk's, handed over before
        const int order = SpectralSizes::orderForWindow (settings.windowSize);
        const bool resume = pendingRestart == Restart::resume;
        const int64_t seed = seeds.nextInt64();

        auto& fresh = timeline.spare (audioSide);
        auto held = timeline.hold (audioSide);
        for (;;)
        {
            const uint64_t at = std::max (position, held.state->writeAt);
            SpectralHopRenderer::start (fresh, at, order, sample.get(), settings, seed, resume ? held.state : nullptr);
            const bool published = timeline.publish (audioSide, held.word, fresh);
            timeline.release (audioSide);
            if (published)
            {
                position = at;
                break;
            }
            held = timeline.hold (audioSide); // the renderer thread published a hop meanwhile
        }

        localAt = localEnd = position;
        timeline.readIndex.store (position, std::memory_order_release);
        orderInUse = fresh.order;
        timeline.order.store (orderInUse, std::memory_order_relaxed);
        timeline.playhead.store (fresh.playhead, std::memory_order_relaxed);
        pendingRestart = Restart::none;
        armDeclickAtNextSample();
        worker.wake();
    }

    // A hop of the stream becomes this thread's own copy.
    void keepHop (const SpectralRenderState& state) noexcept
    {
        const int length = state.hopLength();
        for (int c = 0; c < 2; ++c)
            std::copy (state.hop[c].begin(), state.hop[c].begin() + length, local[c].begin());
        localAt = state.hopAt;
        localEnd = state.writeAt;
    }

    // A stretch of material from `position` on: the newest hop this thread
    // kept, the ring, the head's hop before it reaches the ring, or a hop
    // this thread renders itself when the renderer thread has not got there.
    // Empty when there is nothing to render (no sample).
    struct Segment
    {
        const float* left = nullptr;
        const float* right = nullptr;
        int length = 0;
    };

    Segment nextSegment (int wanted) noexcept
    {
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            if (position >= localAt && position < localEnd)
            {
                const auto offset = (size_t) (position - localAt);
                return { local[0].data() + offset, local[1].data() + offset,
                         (int) std::min<uint64_t> ((uint64_t) wanted, localEnd - position) };
            }

            if (const auto written = timeline.ringWritten.load (std::memory_order_acquire); position < written)
            {
                const auto slot = (size_t) (position & SpectralTimeline::ringMask);
                const auto length = std::min<uint64_t> ({ (uint64_t) wanted, written - position,
                                                          (uint64_t) SpectralTimeline::ringCapacity - slot });
                return { timeline.ringLeft.data() + slot, timeline.ringRight.data() + slot, (int) length };
            }

            const auto held = timeline.hold (audioSide);
            const auto& head = *held.state;
            if (position >= head.hopAt && position < head.writeAt)
            {
                keepHop (head);
                timeline.release (audioSide);
                continue;
            }

            if (position != head.writeAt || head.sample == nullptr || head.sample != sample.get()
                || readableFrames (sample.get()) <= 0)
            {
                timeline.release (audioSide);
                return {};
            }

            auto& next = timeline.spare (audioSide);
            renderer.render (head, next, timeline.readSettings(), sampleRate);
            const bool claimed = timeline.publish (audioSide, held.word, next);
            timeline.release (audioSide);
            if (claimed)
            {
                keepHop (next);
                ++hopsRendered;
                timeline.playhead.store (next.playhead, std::memory_order_relaxed);
                worker.wake(); // to render on ahead of this hop
            }
        }
        return {};
    }

    void handOverParameters (const LayerParameterSnapshot& s) noexcept
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        auto& p = timeline.parameters;
        p.start.store (s.sampleStart, relaxed);
        p.end.store (s.sampleEnd, relaxed);
        p.stretch.store (s.spectralStretch, relaxed);
        p.smear.store (s.spectralSmear, relaxed);
        p.phaseRandomness.store (s.spectralPhaseRandomness, relaxed);
        p.scanRate.store (s.spectralScanRate, relaxed);
        p.windowSize.store (s.spectralWindowSize, relaxed);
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
                    timeline.parameters.pitch.store ((float) (event.note - 60), std::memory_order_relaxed);
                    requestRestart (Restart::fromRegionStart);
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
                            timeline.parameters.pitch.store ((float) (next - 60), std::memory_order_relaxed);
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

    // Drops every note; the next sound starts a fresh timeline. With
    // `rampOut`, a sound that was playing fades out over the declick length.
    void clear (bool rampOut) noexcept
    {
        std::fill (std::begin (heldNotes), std::end (heldNotes), false);
        noteHeld = false;
        sounding = false;
        envelope = 0.0f;
        requestRestart (Restart::fromRegionStart);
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
                secondSpliceCountdown = spliceCountdown + (512 << indexOf (std::clamp (s.spectralWindowSize, FftWindow::samples2048, FftWindow::samples8192)));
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

        detectSplice (s, bufferedAhead());
        handOverParameters (s);
        handleMidi (midi);

        // Activity. Sound resuming after a silent stretch starts a fresh
        // timeline where the frames had got to.
        const bool wanted = noteHeld || envelope > 0.0f;
        if (wanted != timeline.active.load (std::memory_order_relaxed))
        {
            if (wanted)
                requestRestart (Restart::resume);
            timeline.active.store (wanted, std::memory_order_release);
            if (wanted)
                worker.wake();
        }
        if (! wanted)
        {
            processTail (buffer);
            return;
        }

        if (SpectralSizes::orderForWindow (s.spectralWindowSize) != orderInUse)
            requestRestart (Restart::fromRegionStart);
        if (pendingRestart != Restart::none)
            restart();

        // Reading: whatever the renderer thread has not rendered yet, this
        // thread renders, so the sound does not depend on how fast the host
        // calls. Only without a sample does the chunk run short.
        const bool declickArmed = hasPreviousOutput;
        const auto steps = VoiceRules::envelopeSteps (sampleRate, s.attack, s.release);
        const Output out = n > 0 ? Output (buffer) : Output();

        int i = 0;
        while (i < n)
        {
            const auto segment = nextSegment (n - i);
            if (segment.length <= 0)
                break;
            for (int j = 0; j < segment.length; ++j, ++i)
            {
                envelope = VoiceRules::stepEnvelope (envelope, ! noteHeld, steps);
                float left = segment.left[j] * envelope;
                float right = segment.right[j] * envelope;
                declickSample (left, right, declickArmed);
                out.write (i, left, right);
            }
            position += (uint64_t) segment.length;
        }

        if (i < n && readableFrames (sample.get()) > 0)
            underrun.store (true, std::memory_order_relaxed);
        for (; i < n; ++i)
        {
            envelope = VoiceRules::stepEnvelope (envelope, ! noteHeld, steps);
            float left = 0.0f, right = 0.0f;
            declickSample (left, right, declickArmed);
            out.write (i, left, right);
        }

        timeline.readIndex.store (position, std::memory_order_release);
        // Read below the target: the renderer thread refills (a signal still
        // pending costs nothing more).
        if (bufferedAhead() < timeline.targetFill (orderInUse))
            worker.wake();
        hasPreviousOutput = true;
        sounding = noteHeld || envelope > 0.001f;
    }

    void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& s) noexcept
    {
        handOverParameters (s);
        handleMidi (midi);
        timeline.active.store (false, std::memory_order_release);
        envelope = 0.0f;
        parametersKnown = false;
        goSilent();
    }
};

//==============================================================================
SpectralStretchEngine::SpectralStretchEngine() : impl (std::make_unique<Impl>()) {}

SpectralStretchEngine::~SpectralStretchEngine() = default;

void SpectralStretchEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    auto& i = *impl;
    i.sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    i.declickLength = std::max (32, (int) std::lround (0.008 * i.sampleRate));

    i.timeline.sampleRate.store (i.sampleRate, std::memory_order_relaxed);
    i.timeline.maximumChunk.store (std::max ((int) spec.maximumBlockSize, 0), std::memory_order_relaxed);

    if (! i.worker.isThreadRunning())
        i.worker.startThread (juce::Thread::Priority::high);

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
    i.sample = std::move (sample);
    i.timeline.sample.store (i.sample, std::memory_order_release);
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
    return impl->sounding ? impl->timeline.playhead.load (std::memory_order_relaxed) : -1.0f;
}

float SpectralStretchEngine::getBufferFill() const noexcept
{
    const auto& i = *impl;
    if (! i.timeline.active.load (std::memory_order_acquire) || ! i.worker.isThreadRunning())
        return 1.0f;

    const auto rendered = i.timeline.renderedTo();
    const auto read = i.timeline.readIndex.load (std::memory_order_acquire);
    const auto fill = rendered > read ? (int64_t) (rendered - read) : (int64_t) 0;
    const auto target = std::max<int64_t> (i.timeline.targetFill (i.timeline.order.load (std::memory_order_relaxed)), 1);
    return std::min (1.0f, (float) fill / (float) target);
}

int64_t SpectralStretchEngine::getHopsRenderedOnAudioThread() const noexcept
{
    return impl->hopsRendered;
}

uint64_t SpectralStretchEngine::getRendererPassCount() const noexcept
{
    return impl->worker.getPassCount();
}

bool SpectralStretchEngine::consumeUnderrunFlag() noexcept
{
    return impl->underrun.exchange (false, std::memory_order_acq_rel);
}
}
