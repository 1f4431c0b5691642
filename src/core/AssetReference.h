#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "core/NameBytes.h"

namespace Kelmora
{

class ContentLocator;

enum class AssetKind
{
    sample = 0,
    impulseResponse = 1
};

/** A portable reference to a sample or impulse-response file, as stored in the
    host state and in presets. ContentLocator::resolve turns it back into a file. */
struct AssetReference
{
    AssetKind kind = AssetKind::sample;
    juce::String contentId;
    juce::String factoryRelativePath;
    juce::String userRelativePath;
    juce::String absolutePath;
    juce::String fileName;
    juce::String sha256;
    juce::int64 fileSize = 0;

    /** For a reference whose stored names came with escaped bytes beside
        them (builds that loaded names outside UTF-8 stored such a name as
        its shown text and its exact bytes, see NameBytes::StoredName): the
        escaped bytes by property name, written back unchanged with the
        reference. Such a reference names no file the plug-in opens, and
        ContentLocator::resolve finds none for it. */
    juce::NamedValueSet escapedNames;
    /** For such a reference, why the plug-in does not open its file, naming
        it (NameBytes::describeUnusable); empty when the escaped bytes are
        damaged, and the reference names no file at all. */
    juce::String refusal;

    /** True for a reference that names no file the plug-in opens (above). */
    bool namesNoFile() const noexcept { return ! escapedNames.isEmpty(); }

    /** True when nothing names a file: content id, both relative paths, the
        absolute path and the file name are all empty. */
    bool isEmpty() const;

    /** The longest text a stored reference keeps in any one field, in bytes
        of UTF-8: longer than any path a file system takes. A longer one is
        read as empty, since it can name no file. */
    static constexpr size_t maxTextBytes = NameBytes::maxPathBytes;

    /** The stored form: the eight properties in their order, then any
        escaped bytes the reference was read with (escapedNames). */
    juce::ValueTree toValueTree (const juce::Identifier& type) const;
    /** Reads a stored reference; see maxTextBytes and NameBytes::readName. */
    static AssetReference fromValueTree (const juce::ValueTree& tree);

    /** Builds a reference to a file on disk. The file is hashed on the calling
        thread unless knownSha256 is given. A missing file gives a reference
        holding only the kind and the content id. */
    static AssetReference fromFile (const juce::File& file,
                                    AssetKind kind,
                                    const ContentLocator& locator,
                                    const juce::String& contentId = {},
                                    const juce::String& knownSha256 = {});

    static juce::String kindToString (AssetKind kind);
    static AssetKind kindFromString (const juce::String& text);

    bool operator== (const AssetReference& other) const;
    bool operator!= (const AssetReference& other) const { return ! operator== (other); }
};

} // namespace Kelmora
