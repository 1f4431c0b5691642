#pragma once

#include "core/AssetReference.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Kelmora
{

class ContentLocator;

/** One factory impulse response: installed content expected under the content
    root, not shipped inside the plug-in. */
struct FactoryContentEntry
{
    juce::String id;
    juce::String title;
    juce::String category;
    juce::String relativePath;
    juce::String sourceFileName;
    juce::String sourceUrl;
    juce::String licence;
    AssetKind kind = AssetKind::impulseResponse;
};

/** The built-in list of factory impulse responses offered by the convolution reverb. */
struct FactoryContentRegistry
{
    FactoryContentRegistry() = delete;

    /** The 11 entries in display order. Built on first use; safe from any thread. */
    static const std::vector<FactoryContentEntry>& impulseResponses();

    /** The entry whose id equals the given one exactly (case-sensitive), or nullptr. */
    static const FactoryContentEntry* findById (const juce::String& id);

    /** A reference to the entry's installed file (hashed on the calling thread),
        or, when nothing is installed, a reference holding the content id, the
        expected relative path and the published file name. */
    static AssetReference makeReference (const FactoryContentEntry& entry, const ContentLocator& locator);
};

} // namespace Kelmora
