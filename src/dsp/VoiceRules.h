#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Voice handling shared by the polyphonic playback engines: eight voices, all
// MIDI of a chunk handled before the chunk is rendered, the stealing order,
// the residual a stolen voice leaves, and the linear attack and release.
namespace Kelmora::VoiceRules
{
    inline constexpr int maxVoices = 8;

    enum class NoteEventKind
    {
        other,
        noteOn,     // velocity above 0
        noteOff,    // note-off, or note-on with velocity 0
        allNotesOff // all-notes-off or all-sound-off
    };

    struct NoteEvent
    {
        NoteEventKind kind = NoteEventKind::other;
        int note = 0;
        int velocity = 0; // 0..127
    };

    /** Reads a raw MIDI message without building a juce::MidiMessage (which
        may allocate for long system-exclusive data). The channel is ignored. */
    inline NoteEvent parseNoteEvent (const uint8_t* data, int numBytes) noexcept
    {
        NoteEvent event;
        if (data == nullptr || numBytes < 3)
            return event;

        const int status = data[0] & 0xf0;
        const int data1 = data[1] & 0x7f;
        const int data2 = data[2] & 0x7f;

        if (status == 0x90 && data2 > 0)
            event = { NoteEventKind::noteOn, data1, data2 };
        else if (status == 0x80 || status == 0x90)
            event = { NoteEventKind::noteOff, data1, data2 };
        else if (status == 0xb0 && (data1 == 123 || data1 == 120))
            event.kind = NoteEventKind::allNotesOff;

        return event;
    }

    /** The first and one-past-last frame of the region that the snapshot's
        sample start and end (shares 0..1) mark in `n` readable frames; the
        whole sample while the region is off. Never empty: a sample of one
        frame or none gives [0, 1). */
    struct Bounds
    {
        int64_t start = 0;
        int64_t end = 1;
    };

    inline Bounds regionBounds (int64_t n, bool regionOn, float startShare, float endShare) noexcept
    {
        if (n <= 1)
            return {};
        if (! regionOn)
            return { 0, n };

        const auto s = (int64_t) ((float) (n - 1) * startShare);
        const auto e = (int64_t) ((float) n * endShare);
        const int64_t start = std::clamp<int64_t> (s, 0, n - 1);
        return { start, start >= e ? start + 1 : std::min (e, n) };
    }

    /** What the voice bank keeps of every voice; each engine's voice record
        derives from it and adds its own playing state. */
    struct VoiceState
    {
        bool active = false;     // the voice sounds
        bool releasing = false;  // ... and is in its release
        int note = 60;
        float velocity = 1.0f;   // note-on velocity / 127
        float envelope = 0.0f;   // linear, 0..1
        float lastOutput[2] { 0.0f, 0.0f }; // the last sample it added, carried into a steal
        uint64_t order = 0;      // the note counter at its note-on: higher is newer

        /** What freeing does to every engine's voice; the note, `order` and
            `lastOutput` stay. */
        void free() noexcept
        {
            active = false;
            releasing = false;
            envelope = 0.0f;
        }
    };

    /** A position in a sample of `length` frames as a share of it, 0..1, or
        -1 when the sample has fewer than two frames. */
    inline float shareOfSample (double position, int64_t length) noexcept
    {
        if (length < 2)
            return -1.0f;
        return (float) std::clamp (position / (double) (length - 1), 0.0, 1.0);
    }

    /** Picks the voice a new note takes: the first free one; else the
        releasing voice with the lowest envelope (lower index on a tie); else
        the oldest note. */
    template <typename Voice, size_t arraySize>
    int pickVoice (const Voice (&voices)[arraySize]) noexcept
    {
        constexpr int numVoices = (int) arraySize;
        for (int i = 0; i < numVoices; ++i)
            if (! voices[i].active)
                return i;

        int best = -1;
        for (int i = 0; i < numVoices; ++i)
            if (voices[i].releasing && (best < 0 || voices[i].envelope < voices[best].envelope))
                best = i;
        if (best >= 0)
            return best;

        best = 0;
        for (int i = 1; i < numVoices; ++i)
            if (voices[i].order < voices[best].order)
                best = i;
        return best;
    }

    /** Per-sample envelope steps for attack and release times in seconds. */
    struct EnvelopeSteps
    {
        float attack = 1.0f;
        float release = 1.0f;
    };

    inline EnvelopeSteps envelopeSteps (double outputRate, float attackSeconds, float releaseSeconds) noexcept
    {
        const double attackSamples = outputRate * (double) attackSeconds;
        const double releaseSamples = outputRate * (double) releaseSeconds;
        return { attackSamples > 1.0 ? (float) (1.0 / attackSamples) : 1.0f,
                 releaseSamples > 1.0 ? (float) (1.0 / releaseSamples) : 1.0f };
    }

    /** One sample of the linear envelope: rises to 1 while held, falls to 0
        while releasing. The caller frees a releasing voice at 0. */
    inline float stepEnvelope (float envelope, bool releasing, const EnvelopeSteps& steps) noexcept
    {
        if (releasing)
        {
            envelope -= steps.release;
            return envelope < 0.0f ? 0.0f : envelope;
        }
        envelope += steps.attack;
        return envelope > 1.0f ? 1.0f : envelope;
    }

    /** The eight voices of a polyphonic engine with what they share: note
        handling with stealing, the residual a stolen voice leaves (it decays
        from where the voice was over about 4 ms), the stretches the voices
        render into and the playhead read-back. Voice derives from
        VoiceState. */
    template <typename Voice>
    struct VoiceBank
    {
        Voice voices[maxVoices] {};
        float residual[2] { 0.0f, 0.0f };
        float residualDecay = 0.994f;
        uint64_t noteCounter = 0;
        std::atomic<float> playhead { -1.0f };

        // The voices are rendered one after the other over a stretch of
        // output, each adding into these sums in voice order; the residual and
        // the output follow. Per output sample that is the same arithmetic in
        // the same order as visiting every voice for every sample.
        static constexpr int stretchLength = 256;
        float sumLeft[stretchLength] {};
        float sumRight[stretchLength] {};

        /** Sets the residual's decay for the output rate and clears it. */
        void prepare (const juce::dsp::ProcessSpec& spec) noexcept
        {
            residualDecay = (float) std::exp (-1.0 / (std::max (spec.sampleRate, 1.0) * 0.004));
            residual[0] = residual[1] = 0.0f;
        }

        /** Reset and sample change: every voice ends through `freeVoice`, and
            nothing of the old sound stays to be heard later, neither the
            residual nor what the voices last played (which a steal would
            carry into it). */
        template <typename FreeVoice>
        void stopAll (FreeVoice&& freeVoice) noexcept
        {
            for (auto& v : voices)
            {
                freeVoice (v);
                v.lastOutput[0] = v.lastOutput[1] = 0.0f;
            }
            residual[0] = residual[1] = 0.0f;
            playhead.store (-1.0f, std::memory_order_relaxed);
        }

        /** Handles a chunk's note events in order. A note-on takes the voice
            pickVoice chooses; a sounding voice taken that way leaves its last
            output in the residual. `startVoice (voice, event)` sets up the
            engine's own state of the voice, after which the voice holds the
            note at envelope 0 as the newest. With `acceptNoteOns` false (no
            sample) note-ons are ignored; note-offs and all-notes-off release
            every sounding voice they name either way. */
        template <typename Midi, typename StartVoice>
        void handleNotes (const Midi& midi, bool acceptNoteOns, StartVoice&& startVoice) noexcept
        {
            for (const auto metadata : midi)
            {
                const auto event = parseNoteEvent (metadata.data, metadata.numBytes);
                switch (event.kind)
                {
                    case NoteEventKind::noteOn:
                    {
                        if (! acceptNoteOns)
                            break;

                        auto& v = voices[pickVoice (voices)];
                        if (v.active)
                        {
                            // Stealing: the old sound decays from where it was.
                            residual[0] += v.lastOutput[0];
                            residual[1] += v.lastOutput[1];
                            v.lastOutput[0] = v.lastOutput[1] = 0.0f;
                        }

                        startVoice (v, event);
                        v.active = true;
                        v.releasing = false;
                        v.envelope = 0.0f;
                        v.note = event.note;
                        v.velocity = (float) event.velocity / 127.0f;
                        v.order = ++noteCounter;
                        break;
                    }
                    case NoteEventKind::noteOff:
                        for (auto& v : voices)
                            if (v.active && v.note == event.note)
                                v.releasing = true;
                        break;
                    case NoteEventKind::allNotesOff:
                        for (auto& v : voices)
                            if (v.active)
                                v.releasing = true;
                        break;
                    case NoteEventKind::other:
                        break;
                }
            }
        }

        bool anyActive() const noexcept
        {
            bool any = false;
            for (const auto& v : voices)
                any = any || v.active;
            return any;
        }

        /** Renders `numSamples` of output stretch by stretch:
            `renderStretch (count)` adds every voice's next `count` samples
            into the sums, which then go to the output with the residual.
            `outRight` may be `outLeft` (one channel). */
        template <typename RenderStretch>
        void renderStretches (float* outLeft, float* outRight, int numSamples, RenderStretch&& renderStretch) noexcept
        {
            for (int offset = 0; offset < numSamples; offset += stretchLength)
            {
                const int count = beginStretch (offset, numSamples);
                renderStretch (count);
                endStretch (outLeft, outRight, offset, count);
            }
        }

        /** Starts the stretch of output from `offset` on: clears the sums
            for its length (at most stretchLength), which it returns. */
        int beginStretch (int offset, int numSamples) noexcept
        {
            const int count = std::min (stretchLength, numSamples - offset);
            std::fill_n (sumLeft, count, 0.0f);
            std::fill_n (sumRight, count, 0.0f);
            return count;
        }

        /** Adds the stretch's sums and the decaying residual to the output
            from `offset` on. `outRight` may be `outLeft` (one channel). */
        void endStretch (float* outLeft, float* outRight, int offset, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                const float left = sumLeft[i] + residual[0];
                const float right = sumRight[i] + residual[1];
                residual[0] *= residualDecay;
                residual[1] *= residualDecay;
                outLeft[offset + i] += left;
                if (outRight != outLeft)
                    outRight[offset + i] += right;
            }
        }

        /** Publishes the newest sounding voice's place in the sample,
            `placeOf (voice)`, or -1 when no voice sounds. */
        template <typename PlaceOf>
        void publishPlayhead (PlaceOf&& placeOf) noexcept
        {
            const Voice* newest = nullptr;
            for (const auto& v : voices)
                if (v.active && (newest == nullptr || v.order > newest->order))
                    newest = &v;
            playhead.store (newest != nullptr ? placeOf (*newest) : -1.0f, std::memory_order_relaxed);
        }

        /** A chunk in which the engine is not heard: releasing voices end
            through `freeVoice`; held ones stay with their envelope at 0, and
            `holdSilent` clears what else the engine must not carry on. What
            the voices last played is not heard now, so a later steal carries
            none of it into the residual, and the residual ends here too. */
        template <typename FreeVoice, typename HoldSilent>
        void idle (FreeVoice&& freeVoice, HoldSilent&& holdSilent) noexcept
        {
            for (auto& v : voices)
            {
                if (! v.active)
                    continue;
                v.lastOutput[0] = v.lastOutput[1] = 0.0f;
                if (v.releasing)
                {
                    freeVoice (v);
                    continue;
                }
                v.envelope = 0.0f;
                holdSilent (v);
            }
            residual[0] = residual[1] = 0.0f;
            playhead.store (-1.0f, std::memory_order_relaxed);
        }
    };
}
