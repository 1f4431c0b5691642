#pragma once

#include "core/AssetReference.h"
#include "core/BoundedXml.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace Kelmora
{

/** What a read preset holds. */
struct LoadedPreset
{
    /** The "name" attribute; the file name without extension when it is absent. */
    juce::String name;
    /** A deep copy of the preset's parameter state, document properties removed.
        The MIDI map child and "uiColours" stay in it. */
    juce::ValueTree state;
    AssetReference sample;
    AssetReference impulseResponse;
};

/** The ".kmpreset" format: an XML document, UTF-8 without byte-order mark, CR LF
    line ends, in the framework's default XML text form. The root
    "KELMORA_PRESET" carries "presetVersion", "product", "name" and "savedUtc"
    in that order; its children are the parameter state and "ASSETS".

    Nothing here touches the parameter state or the content folders, so the
    reader can be exercised on raw bytes. */
namespace PresetFile
{
inline const juce::Identifier presetType { "KELMORA_PRESET" };
inline const juce::Identifier stateType { "KELMORA_STATE" };
inline const juce::Identifier assetsType { "ASSETS" };
inline const juce::Identifier sampleType { "SAMPLE" };
inline const juce::Identifier impulseType { "IMPULSE_RESPONSE" };

inline constexpr const char* extension = ".kmpreset";
inline constexpr int formatVersion = 1;

/** The largest preset file that is read. A preset with every parameter, a full
    MIDI map and long asset paths stays far below it. */
inline constexpr size_t maxFileBytes = 4u << 20;

/** What the reader accepts of a preset's text: at most maxFileBytes, 32
    levels of elements. */
inline constexpr BoundedXml::Limits readLimits { maxFileBytes, 32 };

/** The document tree: the root with its four attributes (savedAt written as
    ISO 8601 with separators, milliseconds and the UTC offset), a copy of the
    state, and "ASSETS" holding the references that are not empty. */
juce::ValueTree makeDocument (const juce::String& name, juce::Time savedAt, const juce::ValueTree& state,
                              const AssetReference& sample, const AssetReference& impulseResponse);

/** Removes every "ASSETS" child and the properties "samplePath" (with any
    escaped bytes stored beside it, see NameBytes::StoredName), "stateVersion"
    and "currentPresetName", without undo. Changes the tree in place and returns it.
    The host state strips the same and its editor size. */
juce::ValueTree stripDocumentState (juce::ValueTree tree);

/** The "ASSETS" element of a preset and of the host state: "SAMPLE", then
    "IMPULSE_RESPONSE", each only when its reference is not empty. */
juce::ValueTree makeAssets (const AssetReference& sample, const AssetReference& impulseResponse);

/** The two references of the first "ASSETS" child of parent; a missing
    element or child gives an empty reference. */
void readAssets (const juce::ValueTree& parent, AssetReference& sample, AssetReference& impulseResponse);

/** readAssets for a host state: a state that stores no sample reference but
    has "samplePath" at its root (as older states were written) takes its
    sample from that path, with any escaped bytes stored beside it
    (NameBytes::readName). */
void readStateAssets (const juce::ValueTree& state, AssetReference& sample, AssetReference& impulseResponse);

/** Reads a preset from a file's bytes. fallbackName stands in for an absent
    "name" attribute. On failure out is left as it was and the message says why. */
juce::Result parse (const void* data, size_t numBytes, const juce::String& fallbackName, LoadedPreset& out);

/** The same for a parsed document. */
juce::Result read (const juce::XmlElement& document, const juce::String& fallbackName, LoadedPreset& out);

} // namespace PresetFile
} // namespace Kelmora
