#include "core/ParameterSnapshotReader.h"

#include <algorithm>
#include <utility>

namespace Kelmora
{
namespace
{
using ParameterTable::readingOrder;

// What a parameter the state does not hold reads as: 0, which gives false for
// a flag, index 0, and the lower end of every clamped field.
const std::atomic<float> missingValue { 0.0f };

// Fills the field of the parameter at this place of the reading order. The
// row is known when compiling, so its conversion and limits are folded in.
template <std::size_t place>
void fill (ParameterSnapshot& snapshot, float value) noexcept
{
    constexpr auto entry = readingOrder[place];
    constexpr auto field = entry.row->field;
    field.assign (snapshot, entry.member, value, field);
}

// Fills the places first .. first + count - 1. The reader walks the table in
// runs of this size: one fold over all 281 places nests deeper than some
// compilers allow (clang stops at 256 levels).
constexpr std::size_t runLength = 64;

template <std::size_t first, std::size_t... offset>
void fillRun (ParameterSnapshot& snapshot, const std::atomic<float>* const* values,
              std::index_sequence<offset...>) noexcept
{
    (fill<first + offset> (snapshot, values[first + offset]->load (std::memory_order_relaxed)), ...);
}

template <std::size_t first>
void fillFrom (ParameterSnapshot& snapshot, const std::atomic<float>* const* values) noexcept
{
    if constexpr (first < readingOrder.size())
    {
        constexpr auto count = std::min (runLength, readingOrder.size() - first);
        fillRun<first> (snapshot, values, std::make_index_sequence<count>());
        fillFrom<first + count> (snapshot, values);
    }
}
} // namespace

ParameterSnapshot::Reader::Reader (const juce::AudioProcessorValueTreeState& parameters)
{
    static_assert (readingOrder.size() == valueCount);

    for (std::size_t place = 0; place < valueCount; ++place)
    {
        const auto& entry = readingOrder[place];
        const std::atomic<float>* value = parameters.getRawParameterValue (entry.row->ids[entry.member]);
        jassert (value != nullptr);   // every identifier of the table belongs to the layout
        values[place] = value != nullptr ? value : &missingValue;
    }
}

ParameterSnapshot ParameterSnapshot::Reader::read() const noexcept
{
    // Every field is filled by a row, so the record starts unfilled.
    ParameterSnapshot snapshot { unsetFields };

    fillFrom<0> (snapshot, values.data());

    return snapshot;
}

ParameterSnapshot ParameterSnapshot::read (const juce::AudioProcessorValueTreeState& parameters)
{
    return Reader (parameters).read();
}
} // namespace Kelmora
