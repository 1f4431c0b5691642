/*
 * Reads and writes the tree form of the parameter state, where each parameter is a direct child
 * holding an id and a value. captureCompleteState builds a full tree from the live parameters;
 * mergeIntoCurrentSchema goes the other way, laying stored values over a copy of the defaults.
 * On/off parameters need a pair of calls around a state replacement: OnOffValues::take before it,
 * apply after it. Tree writes here pass no undo manager, so they record no undo step themselves.
 */
#include "core/ParameterStateTools.h"
#include "core/BoundedXml.h"
#include "core/ParamIDs.h"

#include <cmath>
#include <limits>

namespace Kelmora::ParameterStateTools
{
juce::ValueTree findParameterNode (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (parameterType) && child.getProperty (idProperty).toString() == id)
            return child;
    // An invalid tree means no match. A match shares its data with the searched tree, so setting a
    // property on it changes that tree.
    return {};
}

juce::ValueTree ensureParameterNode (juce::ValueTree& tree, const juce::String& id)
{
    if (auto node = findParameterNode (tree, id); node.isValid())
        return node;
    // The new node has no value property yet; the caller sets it.
    juce::ValueTree node (parameterType);
    node.setProperty (idProperty, id, nullptr);
    tree.appendChild (node, nullptr);
    return node;
}

namespace
{
juce::AudioParameterBool* onOffParameter (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& node)
{
    if (! node.hasType (parameterType))
        return nullptr;
    // An unknown id and a parameter of another kind both end as nullptr, since the cast passes
    // null through.
    return dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (node.getProperty (idProperty).toString()));
}
} // namespace

void storeOnOffValuesAsRead (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto node : state)
        if (auto* parameter = onOffParameter (parameters, node))
            node.setProperty (valueProperty, (double) static_cast<juce::AudioProcessorParameter*> (parameter)->getValue(), nullptr);
}

void OnOffValues::take (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
{
    values.clear();
    for (auto node : state)
    {
        auto* parameter = onOffParameter (parameters, node);
        if (parameter == nullptr || ! node.hasProperty (valueProperty))
            continue;

        // A value that is not a number keeps what the parameter state makes of it.
        const auto stored = (double) node.getProperty (valueProperty);
        if (! std::isfinite (stored))
            continue;

        // A stored 0.43 is kept as 0.43 for apply() while the tree gets 0.0; a stored 1.7 is kept
        // as 1.0 and the tree gets 1.0.
        const float value = (float) juce::jlimit (0.0, 1.0, stored);
        values.emplace_back (parameter, value);
        node.setProperty (valueProperty, value >= 0.5f ? 1.0 : 0.0, nullptr);
    }
}

void OnOffValues::apply() const
{
    // Parameters that already read the exact value are skipped, so the host gets no needless
    // notification.
    for (const auto& [parameter, value] : values)
        if (auto* p = static_cast<juce::AudioProcessorParameter*> (parameter); p->getValue() != value)
            p->setValueNotifyingHost (value);
}

juce::ValueTree captureCompleteState (juce::AudioProcessorValueTreeState& parameters)
{
    auto state = parameters.copyState();
    if (! state.isValid())
        state = juce::ValueTree ("KELMORA_STATE");

    // The live values overwrite the copied ones, so on/off parameters end up with their snapped
    // plain value here.
    for (const char* id : ParamIDs::allParameterIDs)
        if (auto* value = parameters.getRawParameterValue (id))
            ensureParameterNode (state, id).setProperty (valueProperty, (double) value->load(), nullptr);

    return state;
}

std::optional<double> storedParameterValue (const juce::var& value)
{
    double number = 0.0;
    if (value.isString())
        number = BoundedXml::doubleValue (value.toString());
    else if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        number = (double) value;
    else
        return std::nullopt;

    // Tested before the limit below, whose comparisons are all false for NaN and would let it
    // through. Infinities do get limited.
    if (std::isnan (number))
        return std::nullopt;

    constexpr auto floatLimit = (double) std::numeric_limits<float>::max();
    return juce::jlimit (-floatLimit, floatLimit, number);
}

juce::ValueTree mergeIntoCurrentSchema (const juce::ValueTree& defaults, const juce::ValueTree& incoming)
{
    auto result = defaults.createCopy();
    if (! result.isValid())
        result = juce::ValueTree ("KELMORA_STATE");

    // The value of the parameter's node in incoming, when it holds a usable one.
    const auto incomingValue = [&incoming] (const char* id) -> std::optional<double>
    {
        const auto source = findParameterNode (incoming, id);
        if (const auto* stored = source.isValid() ? source.getPropertyPointer (valueProperty) : nullptr)
            return storedParameterValue (*stored);
        return std::nullopt;
    };

    for (const char* id : ParamIDs::allParameterIDs)
        if (const auto value = incomingValue (id))
            ensureParameterNode (result, id).setProperty (valueProperty, *value, nullptr);

    // The presence of a value decides, not its usability: an unreadable one still blocks the
    // fallback and leaves the default. With none stored and "Loop" at 0, playback loop becomes 0
    // instead of its default 1.
    const auto playbackLoop = findParameterNode (incoming, ParamIDs::layer1::sample::playbackLoop);
    if (! (playbackLoop.isValid() && playbackLoop.hasProperty (valueProperty)))
        if (const auto loop = incomingValue (ParamIDs::layer1::sample::loop))
            ensureParameterNode (result, ParamIDs::layer1::sample::playbackLoop).setProperty (valueProperty, *loop, nullptr);

    return result;
}
} // namespace Kelmora::ParameterStateTools
