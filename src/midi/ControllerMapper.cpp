/*
 * Control changes and pitch bend are matched against packed slot words and written to parameters,
 * either as an absolute value through soft takeover or, for a narrowed target window, as a
 * relative step. The message side publishes words, a count and a generation through atomics;
 * processMidi leaves early when nothing is mapped or armed, and processMessage resets its own
 * pickup memory when the generation has moved. An armed learn comes before the map: the first
 * matching message is captured and changes no parameter.
 */
#include "midi/ControllerMapper.h"

#include <cmath>

namespace KelmoraMidi
{

namespace
{
constexpr int controllerMax = 127;
constexpr int pitchBendMax = 0x3FFF;
// One above the highest controller number, 127, so pitch bend can share a slot's cc field without
// clashing with a control change.
constexpr int pitchBendNumber = 128;
constexpr float writeThreshold = 0.0000005f;
constexpr float relativeBelowWidth = 0.999f;
} // namespace

ControllerMapper::ControllerMapper (std::vector<juce::RangedAudioParameter*> params)
    : parameters (std::move (params))
{
    for (auto& word : slotWords)
        word.store (emptyWord, std::memory_order_relaxed);
    // -1 means no value seen yet. Raw values start at 0, so it cannot be mistaken for one.
    lastRaw.fill (-1);

    const auto numTargets = parameters.size();
    windowLo = std::make_unique<std::atomic<float>[]> (numTargets);
    windowHi = std::make_unique<std::atomic<float>[]> (numTargets);
    resetWindows();
}

//==============================================================================
Slot ControllerMapper::slot (int index) const noexcept
{
    if (index < 0 || index >= numSlots)
        return {};
    return unpack (slotWords[(size_t) index].load (std::memory_order_acquire));
}

int ControllerMapper::mappedSlots() const noexcept
{
    return mappedSlotCount.load (std::memory_order_acquire);
}

void ControllerMapper::countMappedSlots() noexcept
{
    int mapped = 0;
    for (const auto& word : slotWords)
    {
        const auto s = unpack (word.load (std::memory_order_relaxed));
        // The enabled flag is not looked at, so a disabled slot with a controller and a target
        // still counts.
        if (s.cc >= 0 && s.target >= 0)
            ++mapped;
    }
    mappedSlotCount.store (mapped, std::memory_order_release);
}

void ControllerMapper::storeWord (int index, std::uint64_t word) noexcept
{
    if (index < 0 || index >= numSlots)
        return;
    // The word goes out before the generation. An audio thread that sees the new generation
    // therefore also sees the new word, and does not reset its pickup for the old one.
    slotWords[(size_t) index].store (word, std::memory_order_release);
    countMappedSlots();
    generation.fetch_add (1, std::memory_order_acq_rel);
}

void ControllerMapper::storeWords (const std::array<std::uint64_t, numSlots>& words) noexcept
{
    for (size_t i = 0; i < words.size(); ++i)
        slotWords[i].store (words[i], std::memory_order_release);
    countMappedSlots();
    // One step for the whole batch, after the last word, so a full load does not raise the
    // generation 32 times.
    generation.fetch_add (1, std::memory_order_acq_rel);
}

//==============================================================================
void ControllerMapper::setWindow (int target, float lo, float hi) noexcept
{
    if (target < 0 || target >= (int) parameters.size())
        return;

    if (! std::isfinite (lo) || ! std::isfinite (hi))
    {
        lo = 0.0f;
        hi = 1.0f;
    }

    lo = juce::jlimit (0.0f, 1.0f, lo);
    // The upper end is limited from lo upwards, so reversed ends collapse to zero width and become
    // the full range below: 0.8 and 0.2 give 0.8 and 0.8, then 0 and 1.
    hi = juce::jlimit (lo, 1.0f, hi);
    if (hi - lo < 0.00001f)
    {
        lo = 0.0f;
        hi = 1.0f;
    }

    windowLo[(size_t) target].store (lo, std::memory_order_relaxed);
    windowHi[(size_t) target].store (hi, std::memory_order_relaxed);
}

void ControllerMapper::resetWindows() noexcept
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        windowLo[i].store (0.0f, std::memory_order_relaxed);
        windowHi[i].store (1.0f, std::memory_order_relaxed);
    }
}

//==============================================================================
void ControllerMapper::armLearn (int slotIndex) noexcept
{
    // Clearing comes first. In the other order, a controller captured right after arming could be
    // wiped out.
    learnResult.exchange (-1);
    armedSlotForAudio.exchange (slotIndex);
}

void ControllerMapper::cancelLearn() noexcept
{
    // Disarming first means no new capture can begin once the result is cleared. One whose slot
    // was already taken may still publish; LearnSession discards it when no target is armed.
    armedSlotForAudio.exchange (-1);
    learnResult.exchange (-1);
}

void ControllerMapper::disarm() noexcept
{
    armedSlotForAudio.exchange (-1);
}

int ControllerMapper::armedSlot() const noexcept
{
    return armedSlotForAudio.load();
}

int ControllerMapper::takeLearnResult() noexcept
{
    return learnResult.exchange (-1);
}

//==============================================================================
int ControllerMapper::takeArmedSlot() noexcept
{
    // A plain load settles the usual unarmed case without an atomic write per message. The
    // exchange then decides, so a slot cancelled in between comes back as -1.
    if (armedSlotForAudio.load (std::memory_order_relaxed) < 0)
        return -1;
    return armedSlotForAudio.exchange (-1, std::memory_order_acq_rel);
}

void ControllerMapper::publishLearnResult (int slotIndex, int channel, int number) noexcept
{
    // Slot 3, channel 2, controller 74 give 3 * 8192 + 2 * 256 + 74 + 1 = 25163. Channel and
    // number together stay below 8192, at most 16 * 256 + 128, so the parts can be divided out
    // again.
    learnResult.store (slotIndex * learnSlotFactor + channel * learnChannelFactor + number + 1, std::memory_order_release);
}

void ControllerMapper::processMidi (const juce::MidiBuffer& buffer) noexcept
{
    if (buffer.isEmpty())
        return;
    if (mappedSlotCount.load (std::memory_order_acquire) <= 0 && armedSlotForAudio.load (std::memory_order_acquire) < 0)
        return;

    for (const auto metadata : buffer)
    {
        if (metadata.numBytes < 3)
            continue;
        // The low four bits hold the channel, so masking them off matches the message type on any
        // channel.
        const auto status = metadata.data[0] & 0xF0;
        // Three bytes live inside the message itself: no allocation.
        if (status == 0xB0 || status == 0xE0)
            processMessage (juce::MidiMessage (metadata.data, 3, 0.0));
    }
}

void ControllerMapper::processMessage (const juce::MidiMessage& message) noexcept
{
    int number = 0, value = 0, max = 0;
    if (message.isController())
    {
        number = message.getControllerNumber();
        value = message.getControllerValue();
        max = controllerMax;
    }
    else if (message.isPitchWheel())
    {
        number = pitchBendNumber;
        value = message.getPitchWheelValue();
        max = pitchBendMax;
    }
    else
    {
        return;
    }
    const int channel = message.getChannel();

    if (const int armed = takeArmedSlot(); armed >= 0)
    {
        // The captured message ends here, so learning a controller does not also move what it was
        // mapped to before.
        publishLearnResult (armed, channel, number);
        return;
    }

    if (const int g = generation.load (std::memory_order_acquire); g != appliedGeneration)
    {
        // Values remembered under the old map must not meet the new one: a stale last value would
        // turn into a false relative step.
        pickupStates.fill (PickupState {});
        lastRaw.fill (-1);
        appliedGeneration = g;
    }

    const int numTargets = (int) parameters.size();

    for (int i = 0; i < numSlots; ++i)
    {
        // The word is read once, so the fields and the pickup key come from the same version even
        // if the slot is rewritten meanwhile.
        const auto word = slotWords[(size_t) i].load (std::memory_order_acquire);
        const auto s = unpack (word);
        if (s.target < 0 || s.target >= numTargets)
            continue;

        auto& pickup = pickupStates[(size_t) i];
        const bool matches = s.enabled && s.cc == number && (s.channel == 0 || s.channel == channel);

        if (! matches)
        {
            // The key still follows the word, so a changed slot starts its pickup afresh.
            if (pickup.key != word)
                pickup = { word, 0, false };
            continue;
        }

        auto* parameter = parameters[(size_t) s.target];
        // The two ends are loaded separately and may straddle a setWindow call; the floor keeps
        // the width positive.
        const float width = juce::jmax (windowHi[(size_t) s.target].load (std::memory_order_relaxed)
                                            - windowLo[(size_t) s.target].load (std::memory_order_relaxed),
                                        0.000001f);
        const int previous = lastRaw[(size_t) i];
        lastRaw[(size_t) i] = value;

        if (width < relativeBelowWidth)
        {
            // The first value after a reset is only a reference, and a repeated value moves
            // nothing.
            if (previous >= 0 && value != previous)
            {
                // Going from 64 to 74 is 10 / 127, about 0.079; a window 0.5 wide halves it to
                // about 0.039. The limit is the full 0..1 range, not the window's ends.
                float delta = (float) (value - previous) / (float) max;
                if (s.invert)
                    delta = -delta;
                const float current = parameter->getValue();
                const float next = juce::jlimit (0.0f, 1.0f, current + delta * width);
                if (next != current)
                    parameter->setValueNotifyingHost (next);
            }
            // Relative moves need no takeover. Clearing the state makes it start afresh if the
            // window widens to the full range.
            pickup = PickupState {};
            continue;
        }

        const float current = parameter->getValue();
        float target = 0.0f;
        // Differences below the threshold are not sent, so the host is not notified of a value the
        // parameter already has.
        if (apply (s, pickup, word, channel, number, value, current, target, max)
            && std::abs (current - target) >= writeThreshold)
            parameter->setValueNotifyingHost (target);
    }
}

} // namespace KelmoraMidi
