#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Kelmora::BoundedValueTree
{

/** What a stored binary value tree may hold. A real instrument state is a few
    tens of kilobytes, four levels deep and about a thousand items. */
struct Limits
{
    size_t maxBytes = size_t (4) << 20;
    /** Levels of trees and of arrays inside property values together. */
    int maxDepth = 32;
    /** Trees, properties and array elements together. */
    int maxItems = 16384;
    int maxPropertiesPerTree = 256;
    /** Different tree types and property names together: the framework keeps
        each in a process-wide pool whose insertions cost more the more names
        it holds. A state uses a few dozen. */
    int maxDistinctNames = 1024;
};

/** Walks bytes in the framework's binary value-tree encoding without building
    anything: every count no larger than the bytes left, every string
    terminated and valid UTF-8, every value of a known kind and exactly its
    stated size, no NaN, no property name twice in one tree (the framework
    compares the two values, and breaks on empty binary ones), nesting, totals
    and distinct names within the limits, and nothing after the tree but zero
    padding. The framework's reader trusts its input, so this
    runs before it ever sees outside bytes. */
juce::Result check (const void* data, size_t numBytes, const Limits& limits = {});

/** The tree stored in the bytes, or an invalid tree: the bytes must pass
    check, and writing the tree again must give them back exactly. */
juce::ValueTree read (const void* data, size_t numBytes, const Limits& limits = {});

} // namespace Kelmora::BoundedValueTree
