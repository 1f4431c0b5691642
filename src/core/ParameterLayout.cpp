/*
 * Turns the rows of the parameter table into JUCE parameter objects. create() walks the table
 * once, composes a display name for each row member and passes both to makeParameter, which picks
 * one of three factories by the row's kind. The finished objects gather in a vector, then move
 * into the layout that the caller receives. No state is kept between calls.
 */
#include "core/ParameterLayout.h"

#include "core/ParamIDs.h"

#include <cmath>

namespace Kelmora::ParameterLayout
{
namespace
{
//==============================================================================
// The three parameter factories.

std::unique_ptr<juce::RangedAudioParameter> floatParam (const char* id, const juce::String& name,
                                                        juce::NormalisableRange<float> range, float defaultValue,
                                                        const juce::String& unit)
{
    auto attributes = juce::AudioParameterFloatAttributes();

    // An empty unit leaves the label unset; otherwise outer spaces are dropped, so " Hz" would
    // become "Hz".
    if (unit.isNotEmpty())
        attributes = attributes.withLabel (unit.trim());

    // Continuous ranges (and the finer-than-0.001 position) show their value by
    // magnitude; stepped ranges keep the framework's text, whose decimals
    // follow the step.
    if (range.interval < 0.001f)
        attributes = attributes.withStringFromValueFunction (&magnitudeText);

    // The 1 is JUCE's version hint, which affects parameter order in Audio Units; all three
    // factories pass the same one.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue, attributes);
}

std::unique_ptr<juce::RangedAudioParameter> choiceParam (const char* id, const juce::String& name,
                                                         juce::StringArray choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
}

std::unique_ptr<juce::RangedAudioParameter> boolParam (const char* id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

using namespace Kelmora::ParameterTable;

juce::StringArray toStringArray (Names names)
{
    juce::StringArray result;
    for (auto* name : names)
        result.add (name);
    return result;
}

// The member index selects the identifier and default; kind, range, unit and choices are shared by
// the whole row.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Row& row, std::size_t member, const juce::String& name)
{
    const auto* identifier = row.ids[member];
    const auto defaultValue = row.defaultValue (member);

    switch (row.kind)
    {
        case Kind::choice:
            // The default is an entry index here, so 2 selects the third text.
            return choiceParam (identifier, name, toStringArray (row.choices), (int) defaultValue);

        case Kind::toggle:
            return boolParam (identifier, name, defaultValue >= 0.5f);

        // Floats leave the switch and are built below, as would any kind without its own case.
        case Kind::floating:
            break;
    }

    juce::NormalisableRange<float> range (row.start, row.end, row.step);
    range.skew = row.skew();   // the skew that puts the row's centre at mid-travel

    return floatParam (identifier, name, range, defaultValue, row.unit);
}
} // namespace

//==============================================================================
juce::String magnitudeText (float value, int /*maximumLength*/)
{
    const auto magnitude = std::abs (value);
    // A value of -250.5 has magnitude 250.5 and reads "-250.50"; 99.9996 still gets three decimals
    // and reads "100.000".
    const int decimals = magnitude < 100.0f ? 3 : (magnitude < 1000.0f ? 2 : 1);
    return juce::String ((double) value, decimals);
}

juce::AudioProcessorValueTreeState::ParameterLayout create()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (ParamIDs::parameterCount);

    forEachParameter ([&parameters] (const Row& row, std::size_t member, const Group& group)
    {
        // Prefixes are indexed by member, so a group that has them needs one for each member its
        // rows reach.
        const auto name = group.prefixes.empty() ? juce::String (row.caption)
                                                 : juce::String (group.prefixes[member]) + " " + row.caption;
        parameters.push_back (makeParameter (row, member, name));
    });

    jassert (parameters.size() == ParamIDs::parameterCount);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // Ownership passes to the layout, leaving null pointers in the vector.
    for (auto& parameter : parameters)
        layout.add (std::move (parameter));
    return layout;
}
} // namespace Kelmora::ParameterLayout
