#pragma once

#include <cstddef>

// How many parameters the instrument has, and the sizes of its parameter families.
namespace Kelmora::ParamIDs
{
inline constexpr std::size_t parameterCount = 281;
inline constexpr std::size_t lfoCount = 4;
inline constexpr std::size_t wanderCount = 4;   // 0 Wander, 1 Ramble, 2 Meander, 3 Deviate
inline constexpr std::size_t modSlotCount = 24;
inline constexpr std::size_t sequencerCount = 2;
inline constexpr std::size_t sequencerStepCount = 16;
} // namespace Kelmora::ParamIDs
