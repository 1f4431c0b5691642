#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Kelmora::EffectSafety
{
/** True when every sample of the first numSamples of every channel is finite.
    Branch-free over the samples, so it costs a few nanoseconds per chunk. */
inline bool isFinite (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    std::uint32_t nonFinite = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, x + i, sizeof (bits));
            nonFinite |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
        }
    }
    return nonFinite == 0;
}

/** Replaces every non-finite sample by 0. Returns true when it found one. */
inline bool replaceNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (isFinite (buffer, numSamples))
        return false;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* x = buffer.getWritePointer (c);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
    return true;
}

/** A parameter value, or the fallback when it is not a finite number. */
inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace Kelmora::EffectSafety
