/*
 * Turns a processor's parameter list into an indexed table of mappable targets, each filed under a
 * group derived from its dotted identifier. The constructor first looks for a second layer, then
 * fills the parameter, target and identifier tables in one pass, skipping parameters that are not
 * ranged. One index therefore means the same parameter in both vectors, and the lookups answer an
 * unknown identifier or index with -1 or an empty string.
 */
#include "midi/MidiTargets.h"

namespace KelmoraMidi
{

namespace
{
// Empty parts are kept: "a..b" gives three tokens and an empty identifier gives one empty token,
// so the result has at least one entry.
juce::StringArray splitAtDots (const juce::String& id)
{
    juce::StringArray tokens;
    int start = 0;

    for (;;)
    {
        const int dot = id.indexOfChar (start, '.');
        if (dot < 0)
        {
            tokens.add (id.substring (start));
            return tokens;
        }
        tokens.add (id.substring (start, dot));
        start = dot + 1;
    }
}

bool isOneOf (const juce::String& s, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (s == n)
            return true;
    return false;
}
} // namespace

TargetList::TargetList (const juce::AudioProcessor& processor)
{
    const auto& all = processor.getParameters();

    // This has to finish before the second loop, because describe reads singleLayer for each
    // target it files.
    for (auto* parameter : all)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->getParameterID().startsWith ("layer2."))
        {
            singleLayer = false;
            break;
        }
    }

    for (auto* parameter : all)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        const auto id = ranged->getParameterID();
        // The index is the size before the push, and list grows in the same pass, which keeps the
        // three tables in step.
        indexById.emplace (id, (int) params.size()); // a repeated identifier keeps its first index
        params.push_back (ranged);

        Target target;
        target.id = id;
        target.name = ranged->getName (128);
        describe (id, target.group, target.subgroup);
        if (id.endsWith (".sample.loop") && ! target.name.containsIgnoreCase ("Loop Region"))
            target.name = target.name.replace ("Loop", "Loop Region");
        list.push_back (std::move (target));
    }
}

int TargetList::indexOf (const juce::String& id) const
{
    const auto found = indexById.find (id);
    return found != indexById.end() ? found->second : -1;
}

juce::String TargetList::idOf (int target) const
{
    return target >= 0 && target < size() ? list[(size_t) target].id : juce::String();
}

juce::String TargetList::nameOf (int target) const
{
    return target >= 0 && target < size() ? list[(size_t) target].name : juce::String();
}

// Strips a leading layer token, then files by what is left. With two layers,
// "layer2.mod.lfo1.rate" gives the group "LAYER B" and the subgroup "MODULATION: LFO 1"; with a
// single layer, "layer1.mod.lfo1.rate" gives "MODULATION" and "LFO 1".
void TargetList::describe (const juce::String& id, juce::String& group, juce::String& subgroup) const
{
    auto tokens = splitAtDots (id);
    juce::String layerLabel;

    if (tokens.size() >= 2 && tokens[0].startsWith ("layer"))
    {
        // A layer token without a number counts as layer 1 and a number above 4 as layer 4, so the
        // letter stays within A to D.
        const int n = juce::jlimit (1, 4, tokens[0].getTrailingIntValue());
        layerLabel = "LAYER " + juce::String::charToString ((juce::juce_wchar) ('A' + n - 1));
        tokens.remove (0);
    }

    const auto head = tokens.isEmpty() ? juce::String() : tokens[0];
    const bool hasSecond = tokens.size() >= 2;
    const auto second = hasSecond ? tokens[1] : juce::String();
    const bool hasLayer = layerLabel.isNotEmpty();
    juce::String section, subsection;

    // The order of the tests matters: "sample.start" must reach LOOP before the general sample
    // section takes it, and a layer's own "mix" must reach LAYER LEVEL / PAN before MIX / MASTER.
    if (head == "mod" && hasSecond)
    {
        section = "MODULATION";
        if (second.startsWith ("lfo"))
            subsection = "LFO " + juce::String (second.getTrailingIntValue());
        else if (second.startsWith ("slot"))
            subsection = "MATRIX";
        else if (second.startsWith ("seq") || second.startsWith ("step"))
            subsection = "STEP SEQ " + juce::String (juce::jmax (1, second.getTrailingIntValue()));
        else
            subsection = second.toUpperCase();
    }
    else if (head == "sample" && hasSecond && (second == "start" || second == "end" || second.containsIgnoreCase ("loop")))
        section = "LOOP";
    else if (isOneOf (head, { "engine", "grain", "granular", "spectral", "transwave" }))
        section = "ENGINE";
    else if (isOneOf (head, { "sample", "pitch", "amp" }))
        section = "SAMPLE / PITCH / ENVELOPE";
    else if (head == "output" || (head == "mix" && hasLayer))
        section = "LAYER LEVEL / PAN";
    else if (head == "filter")
        section = "FILTER";
    else if (head == "delay")
        section = "DELAY";
    else if (head == "reverb")
        section = "REVERB";
    else if (head == "performance")
        section = "PERFORMANCE";
    else if (isOneOf (head, { "mix", "master", "global" }))
        section = "MIX / MASTER";
    else
        section = "OTHER";

    if (hasLayer && ! singleLayer)
    {
        group = layerLabel;
        subgroup = subsection.isNotEmpty() ? section + ": " + subsection : section;
    }
    else
    {
        group = section;
        subgroup = subsection;
    }
}

} // namespace KelmoraMidi
