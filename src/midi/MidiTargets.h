#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <unordered_map>
#include <vector>

namespace KelmoraMidi
{

/** One mappable parameter. */
struct Target
{
    juce::String id, name, group, subgroup;
};

/** Every ranged parameter of a processor as a mappable target, in the
    processor's order, with the group names under which menus and pages file
    it. Built once from the processor's parameter list and never changed
    afterwards, so any thread may read it. */
class TargetList
{
public:
    explicit TargetList (const juce::AudioProcessor& processor);

    const std::vector<Target>& targets() const noexcept { return list; }
    /** The parameter of each target, in step with targets(). */
    const std::vector<juce::RangedAudioParameter*>& parameters() const noexcept { return params; }

    /** The target index of a parameter identifier, or -1. */
    int indexOf (const juce::String& id) const;
    /** The target's identifier, or an empty string for an index outside the list. */
    juce::String idOf (int target) const;
    /** The target's display name, or an empty string for an index outside the list. */
    juce::String nameOf (int target) const;
    int size() const noexcept { return (int) list.size(); }

    /** The section (and sub-section) a parameter identifier is filed under. */
    void describe (const juce::String& id, juce::String& group, juce::String& subgroup) const;

private:
    std::vector<juce::RangedAudioParameter*> params;
    std::vector<Target> list;
    std::unordered_map<juce::String, int> indexById;
    // False when the processor has a second layer: layer parameters are then
    // filed under their layer first.
    bool singleLayer = true;

    JUCE_DECLARE_NON_COPYABLE (TargetList)
};

} // namespace KelmoraMidi
