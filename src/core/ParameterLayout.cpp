#include "core/ParameterLayout.h"

namespace Kelmora::ParameterLayout
{
juce::AudioProcessorValueTreeState::ParameterLayout create()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "global.outputGain", 1 }, "Master Output",
                                                             juce::NormalisableRange<float> (-60.0f, 6.0f, 0.01f), -3.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dB")));
    return layout;
}
}
