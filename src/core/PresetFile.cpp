#include "core/PresetFile.h"

#include "core/BoundedXml.h"

#include <limits>

namespace Kelmora::PresetFile
{

namespace
{
    /** An attribute read as an integer the way the framework reads one (leading
        blanks, an optional minus, the digits up to the first other character,
        0 when there are none), except that values beyond the int range
        saturate instead of wrapping. */
    int readInteger (const juce::String& text)
    {
        auto s = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *s == '-';

        if (negative)
            ++s;

        juce::int64 value = 0;

        for (auto c = *s; c >= '0' && c <= '9'; c = *++s)
            value = juce::jmin<juce::int64> (value * 10 + (c - '0'), (juce::int64) std::numeric_limits<int>::max() + 1);

        return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                                negative ? -value : value);
    }
}

juce::ValueTree makeDocument (const juce::String& name, juce::Time savedAt, const juce::ValueTree& state,
                              const AssetReference& sample, const AssetReference& impulseResponse)
{
    juce::ValueTree document (presetType);
    document.setProperty ("presetVersion", formatVersion, nullptr);
    document.setProperty ("product", "Kelmora", nullptr);
    document.setProperty ("name", name, nullptr);
    document.setProperty ("savedUtc", savedAt.toISO8601 (true), nullptr);

    document.appendChild (state.createCopy(), nullptr);

    juce::ValueTree assets (assetsType);
    if (! sample.isEmpty())
        assets.appendChild (sample.toValueTree (sampleType), nullptr);
    if (! impulseResponse.isEmpty())
        assets.appendChild (impulseResponse.toValueTree (impulseType), nullptr);
    document.appendChild (assets, nullptr);

    return document;
}

juce::ValueTree stripDocumentState (juce::ValueTree tree)
{
    for (auto assets = tree.getChildWithName (assetsType); assets.isValid(); assets = tree.getChildWithName (assetsType))
        tree.removeChild (assets, nullptr);

    for (const char* property : { "samplePath", "stateVersion", "currentPresetName" })
        tree.removeProperty (property, nullptr);

    return tree;
}

juce::Result read (const juce::XmlElement& document, const juce::String& fallbackName, LoadedPreset& out)
{
    const auto tree = juce::ValueTree::fromXml (document);

    if (! tree.hasType (presetType))
        return juce::Result::fail ("This file is not a Kelmora preset.");

    const int version = readInteger (tree.getProperty ("presetVersion").toString());

    if (version <= 0)
        return juce::Result::fail ("The preset has no valid format version.");

    if (version != formatVersion)
        return juce::Result::fail ("This preset was created by a newer Kelmora version.");

    const auto state = tree.getChildWithName (stateType);

    if (! state.isValid())
        return juce::Result::fail ("The preset contains no parameter state.");

    LoadedPreset loaded;
    loaded.name = tree.hasProperty ("name") ? tree.getProperty ("name").toString() : fallbackName;
    loaded.state = stripDocumentState (state.createCopy());

    const auto assets = tree.getChildWithName (assetsType);
    loaded.sample = AssetReference::fromValueTree (assets.getChildWithName (sampleType));
    loaded.impulseResponse = AssetReference::fromValueTree (assets.getChildWithName (impulseType));

    out = std::move (loaded);
    return juce::Result::ok();
}

juce::Result parse (const void* data, size_t numBytes, const juce::String& fallbackName, LoadedPreset& out)
{
    const auto outcome = BoundedXml::parse (data, numBytes, { maxFileBytes, 32 });

    if (! outcome.ok())
        return juce::Result::fail ("The preset XML could not be read: " + outcome.error);

    return read (*outcome.element, fallbackName, out);
}

} // namespace Kelmora::PresetFile
