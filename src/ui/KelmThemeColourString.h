#pragma once

// The colour string shared by the recall property, the stored schemes and the
// colour profiles: hues with two decimals, then brightness values with three,
// comma-separated; values read back are clamped into their ranges. Used by
// KelmTheme.cpp and KelmThemeStore.cpp.

#include "ui/KelmTheme.h"

namespace KelmTheme::ColourString
{
inline float clampHue (float degrees)                  { return juce::jlimit (0.0f, 360.0f, degrees); }
inline float clampGain (int family, float gain)        { return juce::jlimit (minimumBrightness (family), maximumBrightness (family), gain); }

/** Formats with a fixed number of decimals; never writes "-0". */
inline juce::String fixed (float value, int decimals)
{
    return juce::String ((double) value + 0.0, decimals);
}

inline juce::String encode (const FamilyValues& hues, const FamilyValues& gainValues)
{
    juce::StringArray parts;

    for (auto h : hues)
        parts.add (fixed (h, 2));

    for (auto g : gainValues)
        parts.add (fixed (g, 3));

    return parts.joinIntoString (",");
}

inline bool decode (const juce::String& text, FamilyValues& hues, FamilyValues& gainValues)
{
    auto tokens = juce::StringArray::fromTokens (text, ",", "");
    tokens.trim();
    tokens.removeEmptyStrings();

    if (tokens.size() != numFamilies * 2)
        return false;

    for (const auto& token : tokens)
        if (! token.containsOnly ("0123456789.-"))
            return false;

    for (int f = 0; f < numFamilies; ++f)
    {
        hues[(size_t) f] = clampHue (tokens[f].getFloatValue());
        gainValues[(size_t) f] = clampGain (f, tokens[f + numFamilies].getFloatValue());
    }

    return true;
}
} // namespace KelmTheme::ColourString
