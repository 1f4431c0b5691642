#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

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

// A new tree: the defaults with the incoming parameter values laid over them,
// each as storedParameterValue reads it. Everything else of the incoming tree
// is dropped. A state stored before "Loop Playback" existed takes it from "Loop".
juce::ValueTree mergeIntoCurrentSchema (const juce::ValueTree& defaults, const juce::ValueTree& incoming);

// A stored parameter value as a number a parameter can take, whether it came
// from a host state or a preset, as a number or as text. Text is read with
// the bounded reader's finite parser (the framework's own reading overflows
// on long exponents). Not a number (NaN, or no number at all: an array, a
// binary block, nothing) gives no value, so the parameter keeps its default;
// a value beyond a float's range is held at the float's limit, and the
// parameter's own range clamps it from there.
std::optional<double> storedParameterValue (const juce::var& value);

// The first direct "PARAM" child whose "id" equals the identifier exactly.
juce::ValueTree findParameterNode (const juce::ValueTree& tree, const juce::String& id);
juce::ValueTree ensureParameterNode (juce::ValueTree& tree, const juce::String& id);
} // namespace Kelmora::ParameterStateTools
