#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Kelmora::ParameterLayout
{
// Builds the instrument's host-automatable parameters in their creation order.
juce::AudioProcessorValueTreeState::ParameterLayout create();
}
