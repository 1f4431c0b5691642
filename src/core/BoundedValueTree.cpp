#include "core/BoundedValueTree.h"

#include "core/BoundedXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace Kelmora::BoundedValueTree
{

namespace
{
    // The framework's markers for the kinds of stored values.
    enum : unsigned char
    {
        markerInt = 1, markerTrue = 2, markerFalse = 3, markerDouble = 4,
        markerString = 5, markerInt64 = 6, markerArray = 7, markerBinary = 8,
        markerUndefined = 9
    };

    class Walker
    {
    public:
        Walker (const unsigned char* d, size_t n, const Limits& l) : data (d), size (n), limits (l) {}

        juce::String walkTree (int depth)
        {
            if (depth > limits.maxDepth)
                return "nested too deeply";
            if (++items > limits.maxItems)
                return "too many items";

            std::string_view type;
            if (auto e = readName ("tree type", type); e.isNotEmpty())
                return e;

            int numProperties = 0;
            if (auto e = readCount (numProperties); e.isNotEmpty())
                return e;
            if (numProperties > limits.maxPropertiesPerTree)
                return "too many properties";

            std::unordered_set<std::string_view> propertyNames;

            for (int i = 0; i < numProperties; ++i)
            {
                if (++items > limits.maxItems)
                    return "too many items";
                std::string_view property;
                if (auto e = readName ("property name", property); e.isNotEmpty())
                    return e;
                if (! propertyNames.insert (property).second)
                    return "repeated property name";
                if (auto e = walkValue (depth); e.isNotEmpty())
                    return e;
            }

            int numChildren = 0;
            if (auto e = readCount (numChildren); e.isNotEmpty())
                return e;

            for (int i = 0; i < numChildren; ++i)
                if (auto e = walkTree (depth + 1); e.isNotEmpty())
                    return e;

            return {};
        }

        size_t position() const noexcept { return pos; }

    private:
        size_t left() const noexcept { return size - pos; }

        // A compressed int: a size byte (top bit for the sign) and up to four
        // little-endian bytes.
        bool readCompressed (int& value)
        {
            if (left() < 1)
                return false;

            const auto sizeByte = data[pos++];
            const int numBytes = sizeByte & 0x7f;

            if (numBytes > 4 || left() < (size_t) numBytes)
                return false;

            juce::uint32 magnitude = 0;
            for (int k = 0; k < numBytes; ++k)
                magnitude |= (juce::uint32) data[pos + (size_t) k] << (8 * k);
            pos += (size_t) numBytes;

            if (magnitude > 0x7fffffffu)
                return false;

            value = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
            return true;
        }

        // A count of things that follow: each takes at least one byte.
        juce::String readCount (int& count)
        {
            if (! readCompressed (count) || count < 0)
                return "malformed count";
            if ((size_t) count > left())
                return "count larger than the data";
            return {};
        }

        juce::String readName (const char* what, std::string_view& name)
        {
            const auto* start = data + pos;
            const auto* end = static_cast<const unsigned char*> (std::memchr (start, 0, left()));

            if (end == nullptr)
                return juce::String ("unterminated ") + what;

            const auto length = (size_t) (end - start);

            if (length == 0)
                return juce::String ("empty ") + what;
            if (! BoundedXml::isStrictUtf8 (start, length))
                return juce::String (what) + " is not valid UTF-8";

            name = std::string_view (reinterpret_cast<const char*> (start), length);
            pos += length + 1;

            distinctNames.insert (name);
            if (distinctNames.size() > (size_t) std::max (0, limits.maxDistinctNames))
                return "too many distinct names";
            return {};
        }

        juce::String walkValue (int depth)
        {
            int numBytes = 0;
            if (! readCompressed (numBytes) || numBytes < 0)
                return "malformed value size";

            if (numBytes == 0)
                return {}; // no value

            if ((size_t) numBytes > left())
                return "value larger than the data";

            const auto marker = data[pos];
            const auto payload = (size_t) numBytes - 1;
            const auto payloadStart = pos + 1;
            const auto payloadEnd = payloadStart + payload;

            auto expectPayload = [&] (size_t wanted) -> juce::String
            {
                if (payload != wanted)
                    return "value of the wrong size";
                pos = payloadEnd;
                return {};
            };

            switch (marker)
            {
                case markerInt:       return expectPayload (4);
                case markerInt64:     return expectPayload (8);
                case markerDouble:
                {
                    // Never written by the instrument; a parameter cannot hold
                    // one and the framework's text conversion breaks on it.
                    if (payload == 8)
                    {
                        double value;
                        std::memcpy (&value, data + payloadStart, sizeof (value));
                        if (std::isnan (value))
                            return "NaN value";
                    }
                    return expectPayload (8);
                }
                case markerTrue:
                case markerFalse:
                case markerUndefined: return expectPayload (0);
                case markerBinary:    pos = payloadEnd; return {};

                case markerString:
                {
                    // The text and its terminating zero.
                    if (payload < 1 || data[payloadEnd - 1] != 0
                        || ! BoundedXml::isStrictUtf8 (data + payloadStart, payload - 1))
                        return "malformed text value";
                    pos = payloadEnd;
                    return {};
                }

                case markerArray:
                {
                    if (depth + 1 > limits.maxDepth)
                        return "nested too deeply";

                    pos = payloadStart;
                    const auto outerSize = size;
                    size = payloadEnd; // the elements must fit inside the array's stated size

                    int count = 0;
                    auto e = readCount (count);

                    for (int i = 0; e.isEmpty() && i < count; ++i)
                    {
                        if (++items > limits.maxItems)
                            e = "too many items";
                        else
                            e = walkValue (depth + 1);
                    }

                    if (e.isEmpty() && pos != payloadEnd)
                        e = "array of the wrong size";

                    size = outerSize;
                    return e;
                }

                default:
                    return "unknown kind of value";
            }
        }

        const unsigned char* data;
        size_t size;
        const Limits& limits;
        size_t pos = 0;
        int items = 0;
        std::unordered_set<std::string_view> distinctNames;
    };
} // namespace

juce::Result check (const void* data, size_t numBytes, const Limits& limits)
{
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("no data");
    if (numBytes > limits.maxBytes)
        return juce::Result::fail ("too large");

    const auto* bytes = static_cast<const unsigned char*> (data);
    Walker walker (bytes, numBytes, limits);

    if (const auto error = walker.walkTree (1); error.isNotEmpty())
        return juce::Result::fail (error);

    for (auto i = walker.position(); i < numBytes; ++i)
        if (bytes[i] != 0)
            return juce::Result::fail ("data after the tree");

    return juce::Result::ok();
}

juce::ValueTree read (const void* data, size_t numBytes, const Limits& limits)
{
    if (check (data, numBytes, limits).failed())
        return {};

    auto tree = juce::ValueTree::readFromData (data, numBytes);

    if (! tree.isValid())
        return {};

    // The walk accepts only what the framework writes; writing the tree again
    // must give back the same bytes (zero padding aside).
    juce::MemoryOutputStream again;
    tree.writeToStream (again);
    const auto written = again.getDataSize();

    if (written > numBytes || std::memcmp (again.getData(), data, written) != 0)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    for (auto i = written; i < numBytes; ++i)
        if (bytes[i] != 0)
            return {};

    return tree;
}

} // namespace Kelmora::BoundedValueTree
