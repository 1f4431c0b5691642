/*
 * Packs a controller assignment into one 64-bit word and back, and turns a controller message into
 * a parameter value with soft takeover. The takeover progress lives in the caller's PickupState,
 * and apply starts it over whenever the key it is given changes. It works on plain values only, so
 * the caller supplies the current value and does the write.
 */
#include "midi/MidiSlot.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace KelmoraMidi
{

std::uint64_t pack (const Slot& s) noexcept
{
    // The clamps keep each field inside its bits: controller + 1 ends at 129 and target + 1 at
    // 0xFFFFFF, so nothing spills into a neighbouring field.
    const auto cc = (std::uint64_t) (juce::jlimit (-1, 128, s.cc) + 1);
    const auto channel = (std::uint64_t) juce::jlimit (0, 16, s.channel);
    const auto target = (std::uint64_t) (juce::jlimit (-1, 0xFFFFFE, s.target) + 1);

    return cc
         | (channel << 8)
         | ((std::uint64_t) (s.invert ? 1 : 0) << 13)
         | ((std::uint64_t) (s.pickup ? 1 : 0) << 14)
         | ((std::uint64_t) (s.enabled ? 1 : 0) << 15)
         | (target << 16);
}

Slot unpack (std::uint64_t word) noexcept
{
    Slot s;
    s.cc = (int) (word & 0xFF) - 1;
    s.channel = (int) ((word >> 8) & 0x1F);
    s.invert = ((word >> 13) & 1) != 0;
    s.pickup = ((word >> 14) & 1) != 0;
    s.enabled = ((word >> 15) & 1) != 0;
    s.target = (int) ((word >> 16) & 0xFFFFFF) - 1;
    return s;
}

bool apply (const Slot& slot, PickupState& state, std::uint64_t key,
            int channel, int number, int raw, float current, float& valueToWrite, int max) noexcept
{
    if (state.key != key)
    {
        state.key = key;
        state.direction = 0;
        state.caught = false;
    }

    if (! slot.enabled || slot.target < 0 || slot.cc != number || (slot.channel != 0 && slot.channel != channel))
        return false;

    const int top = juce::jmax (1, max);
    const float norm = (float) juce::jlimit (0, top, raw) / (float) top;
    const float u = slot.invert ? 1.0f - norm : norm;
    valueToWrite = u;

    if (! slot.pickup || state.caught)
        return true;

    const float d = u - juce::jlimit (0.0f, 1.0f, current);
    const int side = d > 0.0f ? 1 : (d < 0.0f ? -1 : 0);

    if (std::abs (d) <= 1.0f / (float) top)
    {
        // The controller is at the parameter's value.
        state.caught = true;
        state.direction = side;
        return true;
    }

    // With max 127 and the parameter at 0.5, raw 80 differs by about +0.13 and waits with
    // direction 1; raw 40 then differs by about -0.19, so the side flips and the value is caught.
    if (state.direction == 0 || side == state.direction)
    {
        // Still on the same side: wait.
        state.direction = side;
        return false;
    }

    // Crossed the value since the last message.
    state.caught = true;
    state.direction = side;
    return true;
}

} // namespace KelmoraMidi
