/*
 * Turns a preset into a document tree and back, without opening any file itself. For saving,
 * makeDocument wraps a copy of the parameter state together with the sample and impulse response
 * references. For loading, parse applies the size and depth limits to raw bytes and hands the XML
 * to read, which checks root type, version and state before it fills a LoadedPreset. Both
 * directions use makeAssets and readAssets, so the "ASSETS" layout is kept in one place. The
 * functions share no mutable state and need no order between calls.
 */
#include "core/PresetFile.h"

#include "core/BoundedXml.h"
#include "core/NameBytes.h"

namespace Kelmora::PresetFile
{

juce::ValueTree makeDocument (const juce::String& name, juce::Time savedAt, const juce::ValueTree& state,
                              const AssetReference& sample, const AssetReference& impulseResponse)
{
    juce::ValueTree document (presetType);
    document.setProperty ("presetVersion", formatVersion, nullptr);
    document.setProperty ("product", "Kelmora", nullptr);
    document.setProperty ("name", name, nullptr);
    document.setProperty ("savedUtc", savedAt.toISO8601 (true), nullptr);

    // A tree node has one parent, so a copy goes in; appending the caller's own tree could take it
    // away from where it belongs.
    document.appendChild (state.createCopy(), nullptr);
    document.appendChild (makeAssets (sample, impulseResponse), nullptr);

    return document;
}

juce::ValueTree makeAssets (const AssetReference& sample, const AssetReference& impulseResponse)
{
    juce::ValueTree assets (assetsType);
    if (! sample.isEmpty())
        assets.appendChild (sample.toValueTree (sampleType), nullptr);
    if (! impulseResponse.isEmpty())
        assets.appendChild (impulseResponse.toValueTree (impulseType), nullptr);
    return assets;
}

void readAssets (const juce::ValueTree& parent, AssetReference& sample, AssetReference& impulseResponse)
{
    const auto assets = parent.getChildWithName (assetsType);
    sample = AssetReference::fromValueTree (assets.getChildWithName (sampleType));
    impulseResponse = AssetReference::fromValueTree (assets.getChildWithName (impulseType));
}

void readStateAssets (const juce::ValueTree& state, AssetReference& sample, AssetReference& impulseResponse)
{
    readAssets (state, sample, impulseResponse);

    // A stored sample wins over the old path. The impulse response has no such fallback and stays
    // as readAssets left it.
    if (! sample.isEmpty())
        return;

    const auto legacyPath = NameBytes::readName (state, "samplePath", AssetReference::maxTextBytes);

    if (legacyPath.text.isEmpty())
        return;

    sample = {};
    sample.kind = AssetKind::sample;
    sample.absolutePath = legacyPath.text;
    // "/a/kick.wav" gives "kick.wav"; a path without "/" is taken whole.
    sample.fileName = legacyPath.text.fromLastOccurrenceOf ("/", false, false);

    if (legacyPath.namesNoFile())
    {
        sample.escapedNames.set ("absolutePath", legacyPath.escaped);
        sample.refusal = legacyPath.refusal;
    }
}

// A ValueTree is a handle, so passing it by value still edits the caller's nodes. Pass a copy, as
// read does, when the source must stay whole.
juce::ValueTree stripDocumentState (juce::ValueTree tree)
{
    // Each lookup finds the first match only, so it is repeated after every removal until none is
    // left.
    for (auto assets = tree.getChildWithName (assetsType); assets.isValid(); assets = tree.getChildWithName (assetsType))
        tree.removeChild (assets, nullptr);

    for (const char* property : { "samplePath", "samplePathBytes", "stateVersion", "currentPresetName" })
        tree.removeProperty (property, nullptr);

    return tree;
}

juce::Result read (const juce::XmlElement& document, const juce::String& fallbackName, LoadedPreset& out)
{
    const auto tree = juce::ValueTree::fromXml (document);

    if (! tree.hasType (presetType))
        return juce::Result::fail ("This file is not a Kelmora preset.");

    const int version = BoundedXml::intValue (tree.getProperty ("presetVersion").toString());

    if (version <= 0)
        return juce::Result::fail ("The preset has no valid format version.");

    // Zero and below are already refused, so with formatVersion 1 this catches 2 and up.
    if (version != formatVersion)
        return juce::Result::fail ("This preset was created by a newer Kelmora version.");

    const auto state = tree.getChildWithName (stateType);

    if (! state.isValid())
        return juce::Result::fail ("The preset contains no parameter state.");

    LoadedPreset loaded;
    loaded.name = tree.hasProperty ("name") ? BoundedXml::textWithin (tree.getProperty ("name"), AssetReference::maxTextBytes, fallbackName)
                                            : fallbackName;
    // Its parameter values become numbers when they are merged onto the
    // defaults (ParameterStateTools::storedParameterValue).
    loaded.state = stripDocumentState (state.createCopy());

    // Taken from the root, where makeDocument puts "ASSETS" beside the state, not from the state,
    // which has just been stripped of its own.
    readAssets (tree, loaded.sample, loaded.impulseResponse);

    out = std::move (loaded);
    return juce::Result::ok();
}

juce::Result parse (const void* data, size_t numBytes, const juce::String& fallbackName, LoadedPreset& out)
{
    const auto outcome = BoundedXml::parse (data, numBytes, readLimits);

    if (! outcome.ok())
        return juce::Result::fail ("The preset XML could not be read: " + outcome.error);

    return read (*outcome.element, fallbackName, out);
}

} // namespace Kelmora::PresetFile
