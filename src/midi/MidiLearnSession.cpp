/*
 * Pairs a slot and target waiting on this side with the capture made by the mapper on the audio
 * side. Arming sets both sides; pollResult later takes the packed capture, checks it against the
 * armed pair, disarms and stores the assignment in the model. It has to be called repeatedly,
 * since a capture raises no callback.
 */
#include "midi/MidiLearnSession.h"

#include "midi/MidiMapModel.h"

namespace KelmoraMidi
{

LearnSession::LearnSession (MapModel& m, ControllerMapper& cm)
    : model (m), mapper (cm)
{
}

void LearnSession::arm (int slot, int target)
{
    // The target and slot are set before the mapper is armed, so a capture cannot arrive while
    // they still describe an earlier learn.
    armedTarget.store (target);
    learnSlot.store (slot);
    mapper.armLearn (slot);
}

int LearnSession::armForParameter (const juce::String& id)
{
    const int target = model.targetIndexForId (id);
    if (target < 0)
        return -1;

    const juce::ScopedLock sl (model.lock());
    int slot = -1;
    // The slot that already maps the target wins over a free one, so learning again replaces its
    // controller rather than adding a second slot. The lock keeps the slots from changing between
    // the two searches and the arming.
    for (int i = 0; i < MapModel::numSlots && slot < 0; ++i)
        if (model.getSlot (i).target == target)
            slot = i;
    for (int i = 0; i < MapModel::numSlots && slot < 0; ++i)
        if (model.getSlot (i).target < 0)
            slot = i;
    if (slot < 0)
        return -1;

    // Both sides must agree. After a capture the mapper is no longer armed, so asking again before
    // the poll arms afresh instead of cancelling.
    if (mapper.armedSlot() == slot && armedTarget.load() == target)
    {
        cancel();
        return -2;
    }

    arm (slot, target);
    return slot;
}

bool LearnSession::armForSlot (int slot)
{
    if (slot < 0 || slot >= MapModel::numSlots)
        return false;

    const juce::ScopedLock sl (model.lock());
    const int target = model.getSlot (slot).target;
    if (target < 0)
        return false;

    arm (slot, target);
    return true;
}

void LearnSession::cancel()
{
    armedTarget.store (-1);
    learnSlot.store (-1);
    mapper.cancelLearn();
}

int LearnSession::armedSlot() const
{
    // The target decides whether a learn is active; the slot number alone does not.
    return armedTarget.load() >= 0 ? learnSlot.load() : -1;
}

juce::String LearnSession::armedParameter() const
{
    const int target = armedTarget.load();
    return model.targetList().idOf (target);
}

bool LearnSession::pollResult (juce::String& parameterId, int& cc, int& channel)
{
    // Taking the result empties it, so a capture rejected below is dropped and not offered again.
    const int result = mapper.takeLearnResult();
    if (result < 0)
        return false;

    const juce::ScopedLock sl (model.lock());
    const int target = armedTarget.load();
    const int armed = learnSlot.load();
    if (target < 0 || armed < 0 || target >= model.targetList().size())
        return false;

    // For 25163, v is 25162: divided by 8192 it gives slot 3 and leaves 586, which is channel 2
    // and controller 74.
    const int v = result - 1;
    const int slot = v / ControllerMapper::learnSlotFactor;

    // Captured for an earlier arm, in the instant between the audio thread's
    // two steps: the current arm stays armed on both sides and takes the next
    // controller instead.
    if (slot != armed)
        return false;

    channel = (v % ControllerMapper::learnSlotFactor) / ControllerMapper::learnChannelFactor;
    cc = v % ControllerMapper::learnChannelFactor;
    parameterId = model.targetList().idOf (target);
    armedTarget.store (-1);
    learnSlot.store (-1);
    // A re-arm of the same slot may have armed the audio side again: with the
    // learn stored, nothing may stay armed there to swallow a controller.
    mapper.disarm();

    model.storeLearned (slot, target, cc, channel);
    return true;
}

//==============================================================================
int LearnSession::takeArmedSlotForAudio() noexcept
{
    return mapper.takeArmedSlot();
}

void LearnSession::publishLearnResult (int slot, int channel, int number) noexcept
{
    mapper.publishLearnResult (slot, channel, number);
}

} // namespace KelmoraMidi
