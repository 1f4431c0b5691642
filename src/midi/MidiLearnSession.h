#pragma once

#include "midi/ControllerMapper.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace KelmoraMidi
{

class MapModel;

/** MIDI learn of one map: which slot and target wait for a controller, the
    hand-over of the captured controller from the audio thread, and storing
    it into the map as one undo step.

    The message thread arms, cancels and polls; a host-state restore, which
    may run on the host's thread, cancels too. The audio thread reaches it
    only through takeArmedSlotForAudio and publishLearnResult, which neither
    lock nor allocate. */
class LearnSession
{
public:
    /** The model and the mapper must outlive the session. */
    LearnSession (MapModel& model, ControllerMapper& mapper);

    /** Arms learn for the parameter: in the slot that maps it, else in the
        first free slot. Returns the slot, -1 when the parameter is no target
        or the map is full, and -2 when that same learn was armed (it is then
        cancelled). */
    int armForParameter (const juce::String& id);
    /** Arms learn for the slot's target; false when the slot has none. */
    bool armForSlot (int slot);
    /** Arms learn for a slot and a target on both sides. */
    void arm (int slot, int target);
    /** Cancels a learn on both sides; safe when none is armed. */
    void cancel();

    /** The slot learn waits for, -1 when none is armed. */
    int armedSlot() const;
    /** The slot last armed, as stored, whether or not a target waits with it. */
    int rawSlot() const noexcept { return learnSlot.load(); }
    /** The identifier of the parameter learn waits for, empty when none. */
    juce::String armedParameter() const;

    /** Takes a controller the audio thread captured for the armed slot and
        stores it (one undo step); false when there is none for it. */
    bool pollResult (juce::String& parameterId, int& cc, int& channel);

    //==============================================================================
    // Audio thread.

    /** The audio side of the learn hand-over, in the order processMessage
        takes it: take the armed slot (-1 when none), then publish what was
        captured for it. */
    int takeArmedSlotForAudio() noexcept;
    void publishLearnResult (int slot, int channel, int number) noexcept;

private:
    MapModel& model;
    ControllerMapper& mapper;
    // Message thread, but a host-thread restore cancels learn too.
    std::atomic<int> armedTarget { -1 };
    std::atomic<int> learnSlot { -1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnSession)
};

} // namespace KelmoraMidi
