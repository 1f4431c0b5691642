#pragma once

#include "core/AssetReference.h"
#include "core/PresetFile.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace Kelmora
{

class ContentLocator;

/** One preset file found in the preset folders. */
struct PresetDescriptor
{
    /** The file name without extension; in the factory group without a leading
        "Factory - " (any letter case), trimmed. */
    juce::String name;
    juce::File file;
    /** Found in the factory presets folder. */
    bool factory = false;
    /** The file's folder relative to its group folder, "/"-separated; empty
        for a file directly in the group folder. */
    juce::String folder;
    /** Found in the preset packs folder. */
    bool pack = false;
    /** Empty for a preset that can be loaded. For a file whose path the
        plug-in cannot use (NameBytes::whyUnusable), the sentence a load of it
        shows after "Preset load failed: ", naming it; file is then empty, and
        name and folder are the shown forms of its own. */
    juce::String unusable;
    /** For such a file, its path's bytes as listed (never made text): what
        tells it from another such file, whose shown name may be the same.
        Empty for a preset that can be loaded. */
    std::string unusableBytes;
};

/** Lists, writes and reads ".kmpreset" files. Keeps no state of its own:
    every scan reads the folders afresh and every load reads the file afresh.
    Message thread. */
class PresetManager
{
public:
    explicit PresetManager (const ContentLocator& locator);

    /** The factory, pack and user presets, in that group order; within a
        group by folder, then by name, both in natural order ignoring case.
        Creates nothing; a missing folder adds nothing. */
    std::vector<PresetDescriptor> scanPresets() const;

    /** Appends every ".kmpreset" file under the folder (sub-folders
        included, symbolic links followed) in the order the file system lists
        them. Only names are looked at; no file is opened. */
    static void appendDirectory (std::vector<PresetDescriptor>& list, const juce::File& folder, bool factory, bool pack);

    /** The file a save writes: the empty file stays empty, a ".kmpreset"
        extension in any letter case is kept, any other last extension is
        replaced and a missing one added. */
    juce::File normalisePresetFile (const juce::File& file) const;

    /** Writes a complete preset in one step: the parameter state (every
        parameter), the MIDI map and the colour string when given, and the
        references that are not empty. The file appears whole or not at all;
        an earlier file of the same name is replaced only by a complete one.
        Text that loadPreset would refuse (past PresetFile::maxFileBytes,
        nested too deep, ...) is never written: the save fails with the
        reason and an earlier file stays as it was. */
    juce::Result savePreset (const juce::File& file, const juce::String& name,
                             juce::AudioProcessorValueTreeState& parameters,
                             const AssetReference& sample, const AssetReference& impulseResponse,
                             const juce::ValueTree& midiMap = {}, const juce::String& uiColours = {}) const;

    /** Removes "ASSETS" children and the document properties (see PresetFile). */
    static juce::ValueTree stripDocumentState (juce::ValueTree tree);

    /** Reads a preset file. Only a regular file of at most
        PresetFile::maxFileBytes is read, through the bounded XML reader. On
        failure out is left as it was. */
    juce::Result loadPreset (const juce::File& file, LoadedPreset& out) const;

    /** The group order of scanPresets, applied to any list. */
    static void sortPresets (std::vector<PresetDescriptor>& list);

private:
    const ContentLocator& contentLocator;
};

} // namespace Kelmora
