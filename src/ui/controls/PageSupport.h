#pragma once

// Small helpers the control pages share (besides those of ControlTabs.h).

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <array>
#include <atomic>

namespace Kelmora::PageSupport
{
/** A choice list of the parameter table as list items. */
template <std::size_t size>
juce::StringArray items (const std::array<const char*, size>& names)
{
    juce::StringArray list;

    for (const auto* name : names)
        list.add (name);

    return list;
}

/** A switch parameter read from its raw value: on at 0.5 or more. */
inline bool isOn (const std::atomic<float>* value)
{
    return value != nullptr && value->load (std::memory_order_relaxed) >= 0.5f;
}

/** A choice parameter read from its raw value: rounded. */
inline int choiceOf (const std::atomic<float>* value)
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}

/** The compact or the normal of two layout numbers. */
inline int pick (bool compact, int compactValue, int normalValue)
{
    return compact ? compactValue : normalValue;
}

/** Takes a cell of at most `width` from the left of a row. */
inline juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int width)
{
    return row.removeFromLeft (juce::jmin (width, row.getWidth()));
}
} // namespace Kelmora::PageSupport
