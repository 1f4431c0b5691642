#pragma once

#include <cstdint>

namespace KelmoraMidi
{

/** One assignment of a controller to a parameter. The default is the empty slot. */
struct Slot
{
    int cc = -1;         ///< 0..127, 128 = pitch bend, -1 = none
    int channel = 0;     ///< 0 = omni, 1..16 = that channel only
    int target = -1;     ///< index into the map's targets, -1 = none
    bool invert = false;
    bool pickup = true;
    bool enabled = true;
};

/** Soft-takeover state of one slot; only the audio thread touches it. */
struct PickupState
{
    std::uint64_t key = ~std::uint64_t {};
    int direction = 0;
    bool caught = false;
};

/** The 64-bit word the audio thread reads per slot: controller + 1 in bits
    0-7, channel in 8-12, invert 13, pickup 14, enabled 15, target + 1 in
    16-39. The empty slot packs to 0xC000. */
std::uint64_t pack (const Slot& slot) noexcept;
Slot unpack (std::uint64_t word) noexcept;

/** The absolute step of one slot for one controller message: resets the
    pickup state when the slot's word changed, and returns true with the value
    to write when the slot matches the message and is not waiting for pickup.
    The caller skips writes that would not move the parameter. */
bool apply (const Slot& slot, PickupState& state, std::uint64_t key,
            int channel, int number, int raw, float current, float& valueToWrite, int max) noexcept;

} // namespace KelmoraMidi
