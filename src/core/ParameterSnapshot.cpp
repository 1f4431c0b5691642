#include "core/ParameterSnapshotReader.h"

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

    [&]<std::size_t... place> (std::index_sequence<place...>)
    {
        (fill<place> (snapshot, values[place]->load (std::memory_order_relaxed)), ...);
    }(std::make_index_sequence<valueCount>());

    return snapshot;
}

ParameterSnapshot ParameterSnapshot::read (const juce::AudioProcessorValueTreeState& parameters)
{
    return Reader (parameters).read();
}
} // namespace Kelmora
