#pragma once

#include "midi/MidiSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace KelmoraMidi
{

/** The audio side of the controller map: turns each chunk's control changes
    and pitch bend into parameter writes through 32 slot words, and captures
    the first controller after an armed learn.

    Threads and ownership:
    - processMidi and processMessage run on the audio thread only. They own
      the pickup states, the last raw values and the generation they last
      saw; they take no lock, allocate nothing and never touch a value tree,
      a string or the undo manager.
    - Everything else is the message thread's (the map document, which owns
      this mapper): it publishes slot words, target windows and the learn arm.
    - The two sides share only single atomics: 32 slot words, two window ends
      per target, the mapped-slot count, the generation counter and the two
      learn integers (taken by exchange).
    - The parameter list is fixed at construction and outlives the mapper. */
class ControllerMapper
{
public:
    static constexpr int numSlots = 32;
    static constexpr std::uint64_t emptyWord = 0xC000;

    /** parameters: one per target, in target order. */
    explicit ControllerMapper (std::vector<juce::RangedAudioParameter*> parameters);

    //==============================================================================
    // Audio thread.

    /** Applies the map to one chunk's MIDI; the buffer is left as it is. */
    void processMidi (const juce::MidiBuffer& buffer) noexcept;
    /** One control change or pitch bend: a learn capture, else every slot that maps it. */
    void processMessage (const juce::MidiMessage& message) noexcept;

    /** The audio side of the learn hand-over, in the order processMessage
        takes it: take the armed slot (-1 when none), then publish what was
        captured for it. */
    int takeArmedSlot() noexcept;
    void publishLearnResult (int slot, int channel, int number) noexcept;

    //==============================================================================
    // Message thread: the slot words.

    /** The unpacked word of a slot; the empty slot outside 0..31. */
    Slot slot (int index) const noexcept;
    /** Slots with both a controller and a target. */
    int mappedSlots() const noexcept;
    /** Publishes one slot's word, recounts and raises the generation. */
    void storeWord (int index, std::uint64_t word) noexcept;
    /** Publishes all 32 words, recounts and raises the generation. */
    void storeWords (const std::array<std::uint64_t, numSlots>& words) noexcept;

    /** Raised after every change of the words: the audio thread restarts
        soft takeover when it sees a new value, the page and the learn
        overlay refresh. */
    std::atomic<int> generation { 0 };

    //==============================================================================
    // Message thread: target windows. Narrower than 0.999, a controller moves
    // its target relatively, scaled to the window's width.

    /** Clamps the window to 0..1; one narrower than 0.00001 (or not finite) is the full range. */
    void setWindow (int target, float lo, float hi) noexcept;
    void resetWindows() noexcept;

    //==============================================================================
    // Message thread: the learn hand-over.

    /** Drops any earlier capture, then arms the audio side for the slot. */
    void armLearn (int slot) noexcept;
    /** Disarms the audio side, then drops any capture. */
    void cancelLearn() noexcept;
    /** Disarms the audio side only. */
    void disarm() noexcept;
    /** The slot the audio side waits for, or -1. */
    int armedSlot() const noexcept;
    /** Takes the captured controller (slot * 8192 + channel * 256 + number + 1), or -1. */
    int takeLearnResult() noexcept;

    static constexpr int learnSlotFactor = 8192;
    static constexpr int learnChannelFactor = 256;

private:
    const std::vector<juce::RangedAudioParameter*> parameters;

    std::unique_ptr<std::atomic<float>[]> windowLo, windowHi;
    std::array<std::atomic<std::uint64_t>, numSlots> slotWords;
    // Slots with both a controller and a target: with none (and no learn
    // armed) the audio thread skips the map.
    std::atomic<int> mappedSlotCount { 0 };
    std::atomic<int> armedSlotForAudio { -1 };
    std::atomic<int> learnResult { -1 };

    // Audio thread only.
    std::array<PickupState, numSlots> pickupStates;
    std::array<int, numSlots> lastRaw;
    int appliedGeneration = 0;

    void countMappedSlots() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerMapper)
};

} // namespace KelmoraMidi
