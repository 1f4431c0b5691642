#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KelmoraTest
{
// A host transport the test moves by hand.
class ManualPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }

    bool present = true;
    PositionInfo info;
};

// A small MIDI stream of notes, controllers, pitch bend and panic messages,
// laid out over host blocks so every event kind reaches the audio callback.
inline juce::MidiBuffer makeBusyMidi (int blockIndex, int blockSize)
{
    juce::MidiBuffer midi;
    const int note = 36 + (blockIndex * 7) % 48;
    const int channel = 1 + blockIndex % 16;
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (20 + blockIndex % 100)), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, blockIndex % 128, blockIndex % 127), blockSize / 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (channel, (blockIndex * 331) % 16384), blockSize / 2);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (blockIndex * 5) % 128), blockSize / 2);
    if (blockIndex % 3 == 0)
        midi.addEvent (juce::MidiMessage::noteOff (channel, 36 + ((blockIndex + 40) * 7) % 48), std::max (0, blockSize - 1));
    if (blockIndex % 50 == 49)
        midi.addEvent (juce::MidiMessage::allNotesOff (channel), blockSize / 4);
    if (blockIndex % 97 == 96)
        midi.addEvent (juce::MidiMessage::allSoundOff (channel), blockSize / 5);
    return midi;
}
} // namespace KelmoraTest
