#include "core/ParameterStateTools.h"
#include "core/ParamIDs.h"

namespace Kelmora::ParameterStateTools
{
juce::ValueTree findParameterNode (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (parameterType) && child.getProperty (idProperty).toString() == id)
            return child;
    return {};
}

juce::ValueTree ensureParameterNode (juce::ValueTree& tree, const juce::String& id)
{
    if (auto node = findParameterNode (tree, id); node.isValid())
        return node;
    juce::ValueTree node (parameterType);
    node.setProperty (idProperty, id, nullptr);
    tree.appendChild (node, nullptr);
    return node;
}

juce::ValueTree captureCompleteState (juce::AudioProcessorValueTreeState& parameters)
{
    auto state = parameters.copyState();
    if (! state.isValid())
        state = juce::ValueTree ("KELMORA_STATE");

    for (const char* id : ParamIDs::allParameterIDs)
        if (auto* value = parameters.getRawParameterValue (id))
            ensureParameterNode (state, id).setProperty (valueProperty, (double) value->load(), nullptr);

    return state;
}

juce::ValueTree mergeIntoCurrentSchema (const juce::ValueTree& defaults, const juce::ValueTree& incoming)
{
    auto result = defaults.createCopy();
    if (! result.isValid())
        result = juce::ValueTree ("KELMORA_STATE");

    for (const char* id : ParamIDs::allParameterIDs)
    {
        const auto source = findParameterNode (incoming, id);
        if (source.isValid() && source.hasProperty (valueProperty))
            ensureParameterNode (result, id).setProperty (valueProperty, source.getProperty (valueProperty), nullptr);
    }

    const auto playbackLoop = findParameterNode (incoming, "layer1.sample.playbackLoop");
    const auto loop = findParameterNode (incoming, "layer1.sample.loop");
    if (! (playbackLoop.isValid() && playbackLoop.hasProperty (valueProperty))
        && loop.isValid() && loop.hasProperty (valueProperty))
        ensureParameterNode (result, "layer1.sample.playbackLoop").setProperty (valueProperty, loop.getProperty (valueProperty), nullptr);

    return result;
}
} // namespace Kelmora::ParameterStateTools
