#pragma once

#include "core/ParameterSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace Kelmora
{
// Resolves the value of every parameter the snapshot needs once, when built
// (message thread), and then reads a complete snapshot from those values as
// often as wanted. read() takes no lock and allocates nothing, so it is meant
// for the audio thread. The parameter state must outlive the reader.
class ParameterSnapshot::Reader
{
public:
    explicit Reader (const juce::AudioProcessorValueTreeState& parameters);

    ParameterSnapshot read() const noexcept;

    // Number of values the reader loads per snapshot (every parameter once).
    static constexpr std::size_t valueCount = ParamIDs::parameterCount;

private:
    // The values in the table's reading order.
    std::array<const std::atomic<float>*, valueCount> values {};
};
} // namespace Kelmora
