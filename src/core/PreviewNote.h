#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

namespace Kelmora
{
// The preset browser's preview note: middle C on channel 1, asked for by the
// message thread and played by the audio thread inside the instrument's own
// MIDI. The audio thread ends it where incoming MIDI ends it (an all-notes-off,
// an all-sound-off or a note-off of middle C) and starts it again on the next
// chunk while it is still asked for; a new sample starts it again too.
class PreviewNote
{
public:
    // Message thread (any thread may read): whether the note is asked for.
    void setRequested (bool shouldSound) noexcept { requested.store (shouldSound); }
    bool isRequested() const noexcept { return requested.load(); }

    // Message thread: whether the browser keeps the preview on between openings.
    void setRemembered (bool on) noexcept { remembered = on; }
    bool isRemembered() const noexcept { return remembered; }

    // Audio thread, once per chunk before the instrument hears its MIDI: the
    // note's start or end joins `midi` at its start.
    void handle (juce::MidiBuffer& midi);

    // Audio thread, once per chunk after the instrument played it, given the
    // identity of the sample now playing (never dereferenced).
    void watchSample (const void* currentSample) noexcept;

private:
    std::atomic<bool> requested { false };
    bool remembered = false;

    bool sounding = false;
    bool retrigger = false;
    bool stoppedByMidi = false;
    const void* lastSeenSample = nullptr; // identity only, never dereferenced
    bool haveLastSeenSample = false;
};
} // namespace Kelmora
