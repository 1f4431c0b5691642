#pragma once

#include <cmath>

namespace Kelmora
{
// Level in dB at and below which a gain is silence.
inline constexpr float silenceDecibels = -100.0f;

// The linear gain of a level in dB: 10^(dB / 20), or 0 at -100 dB and below.
inline float gainFromDecibels (float decibels) noexcept
{
    return decibels > silenceDecibels ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}
} // namespace Kelmora
