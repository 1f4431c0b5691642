#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParameterTable.h"

namespace Kelmora::ParameterLayout
{
// The choice lists are in core/ParameterTable.h, beside the rows that use them.

// Builds the instrument's 281 host-automatable parameters in their creation
// order, which is also the order the host sees.
juce::AudioProcessorValueTreeState::ParameterLayout create();

// The magnitude value text of continuous floats: three decimals below 100,
// two below 1000, one from 1000 on, chosen from the value before rounding.
// The maximum length a host asks for is ignored.
juce::String magnitudeText (float value, int maximumLength);
} // namespace Kelmora::ParameterLayout
