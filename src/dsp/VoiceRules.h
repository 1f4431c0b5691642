#pragma once

#include <cstddef>
#include <cstdint>

// Voice handling shared by the polyphonic playback engines: eight voices, all
// MIDI of a chunk handled before the chunk is rendered, the stealing order and
// the linear attack and release.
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

    /** Picks the voice a new note takes: the first free one; else the
        releasing voice with the lowest envelope (lower index on a tie); else
        the oldest note. Voice needs `active`, `releasing`, `envelope` and
        `order`. */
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
}
