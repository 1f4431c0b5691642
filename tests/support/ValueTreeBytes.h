#pragma once

// Pieces of the framework's binary value-tree encoding, for crafting stored
// states by hand (damaged, hostile or simply unusual ones).

#include <juce_core/juce_core.h>

#include <string>

namespace KelmoraTest
{

/** The framework's compressed int: a size byte, then the magnitude's bytes. */
inline std::string compressed (juce::uint32 value)
{
    if (value == 0)
        return std::string (1, '\0');
    std::string bytes;
    for (auto v = value; v != 0; v >>= 8)
        bytes += (char) (v & 0xff);
    return std::string (1, (char) bytes.size()) + bytes;
}

/** A type or property name: its text and the terminating zero. */
inline std::string name (const char* text) { return std::string (text) + '\0'; }

} // namespace KelmoraTest
