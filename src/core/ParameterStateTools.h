#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Tree operations on the parameter state shared by the host state and preset files.
namespace Kelmora::ParameterStateTools
{
inline const juce::Identifier parameterType { "PARAM" };
inline const juce::Identifier idProperty { "id" };
inline const juce::Identifier valueProperty { "value" };

// The parameter state writes parameter changes into its tree, and with them
// into the undo history, only when its own timer next runs (every 20 to 500
// ms). This writes every pending value now, into the undo step that is open:
// each undo step calls it before it begins and after its writes, so one undo
// takes back exactly one action.
inline void recordPendingChanges (juce::AudioProcessorValueTreeState& parameters)
{
    // Copying the state is what makes the parameter state flush.
    parameters.copyState();
}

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

// On/off parameters keep whatever normalised value a host wrote to them (0.43
// reads as off), while the parameter state records only their snapped plain
// value. A state carries the value as the parameter reads it, so that after a
// restore a host reads back exactly what it read when it saved; the plain
// value of an on/off parameter is on at 0.5 and above, so older readers of
// the state make the same sound of it.

// Sets the "value" of each on/off parameter's node in a copied state to the
// value the parameter reads.
void storeOnOffValuesAsRead (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);

// The on/off values of a state that is about to replace the parameter state.
// `take` leaves the snapped value in the tree, which is what the parameter
// state keeps; `apply`, after the replace, gives every on/off parameter the
// stored value, including one the replace skipped because its snapped value
// did not change.
class OnOffValues
{
public:
    void take (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);
    void apply() const;

private:
    std::vector<std::pair<juce::AudioParameterBool*, float>> values;
};

// The first direct "PARAM" child whose "id" equals the identifier exactly.
juce::ValueTree findParameterNode (const juce::ValueTree& tree, const juce::String& id);
juce::ValueTree ensureParameterNode (juce::ValueTree& tree, const juce::String& id);
} // namespace Kelmora::ParameterStateTools
