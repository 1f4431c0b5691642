#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Tree operations on the parameter state shared by the host state and preset files.
namespace Kelmora::ParameterStateTools
{
inline const juce::Identifier parameterType { "PARAM" };
inline const juce::Identifier idProperty { "id" };
inline const juce::Identifier valueProperty { "value" };

// The parameter state with a "PARAM" node for every parameter, whatever the
// state held before: existing nodes keep their place, missing ones follow in
// the parameter walk order.
juce::ValueTree captureCompleteState (juce::AudioProcessorValueTreeState& parameters);

// A new tree: the defaults with the incoming parameter values laid over them.
// Everything else of the incoming tree is dropped. A state stored before
// "Loop Playback" existed takes it from "Loop".
juce::ValueTree mergeIntoCurrentSchema (const juce::ValueTree& defaults, const juce::ValueTree& incoming);

// The first direct "PARAM" child whose "id" equals the identifier exactly.
juce::ValueTree findParameterNode (const juce::ValueTree& tree, const juce::String& id);
juce::ValueTree ensureParameterNode (juce::ValueTree& tree, const juce::String& id);
} // namespace Kelmora::ParameterStateTools
