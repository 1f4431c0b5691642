#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kelmora
{
/** The linear per-sample ramp used for gains, weights and tuning. */
using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** Gives a ramp a new target. A target that is (relatively or absolutely)
    within float precision of the current target is ignored, so a steady
    parameter never restarts a ramp; any other starts a fresh straight ramp
    from the current value. */
inline void setRampTarget (LinearRamp& ramp, float target) noexcept
{
    const float current = ramp.getTargetValue();
    const float difference = std::abs (target - current);
    const float scale = std::max (std::abs (target), std::abs (current));
    if (difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * scale)
        return;
    ramp.setTargetValue (target);
}
}
