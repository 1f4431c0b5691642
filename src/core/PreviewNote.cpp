/*
 * Turns changes of the request flag into note events at sample 0 of the chunk. A stop in the MIDI
 * or a changed sample pointer restarts the note in a later handle call.
 */
#include "core/PreviewNote.h"

namespace
{
constexpr int previewNoteNumber = 60;
constexpr int previewChannel = 1;
constexpr juce::uint8 previewVelocity = 100;

bool stopsPreviewNote (const juce::MidiMessage& m) noexcept
{
    // A note-on with velocity 0 counts as a note-off too, and any channel matches.
    return m.isAllNotesOff() || m.isAllSoundOff() || (m.isNoteOff (true) && m.getNoteNumber() == previewNoteNumber);
}
} // namespace

namespace Kelmora
{
void PreviewNote::handle (juce::MidiBuffer& midi)
{
    // Restarting waits one chunk, because a note-on at sample 0 could precede the stop and be
    // ended by it.
    if (stoppedByMidi)
    {
        retrigger = true;
        stoppedByMidi = false;
    }

    if (sounding)
    {
        for (const auto metadata : midi)
        {
            if (stopsPreviewNote (metadata.getMessage()))
            {
                stoppedByMidi = true;
                break;
            }
        }
    }

    const bool wasSounding = sounding;
    const bool wanted = requested.load (std::memory_order_relaxed);
    if (wasSounding != wanted || (wanted && retrigger))
    {
        if (wasSounding)
            midi.addEvent (juce::MidiMessage::noteOff (previewChannel, previewNoteNumber, (juce::uint8) 0), 0);
        if (wanted)
            midi.addEvent (juce::MidiMessage::noteOn (previewChannel, previewNoteNumber, previewVelocity), 0);
        sounding = wanted;
        retrigger = false;
        // The next watchSample call then only records its pointer, so the new note is not
        // restarted at once.
        haveLastSeenSample = false;
    }
}

void PreviewNote::watchSample (const void* currentSample) noexcept
{
    if (! sounding)
        return;

    if (haveLastSeenSample && currentSample != lastSeenSample)
        retrigger = true;
    lastSeenSample = currentSample;
    haveLastSeenSample = true;
}
} // namespace Kelmora
