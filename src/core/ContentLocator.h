#pragma once

#include "core/AssetReference.h"

#include <juce_core/juce_core.h>

#include <array>

namespace Kelmora
{

/** Knows the content folders and turns an AssetReference back into a file,
    tolerating a moved content root, renamed factory samples and older installs.
    One per plug-in instance; it keeps no state of its own beyond construction. */
class ContentLocator
{
public:
    struct RenamedSample
    {
        const char* oldName;
        const char* currentName;
    };

    ContentLocator();

    juce::File getUserRoot() const;
    juce::File getFactoryRoot() const;
    juce::File getFactorySamplesDirectory() const;
    juce::File getFactoryImpulseResponsesDirectory() const;
    juce::File getUserImpulseResponsesDirectory() const;
    juce::File getUserSamplesDirectory() const;
    juce::File getFactoryPresetsDirectory() const;
    juce::File getUserPresetsDirectory() const;

    /** A folder of content for development builds; this build has none, so it
        is always the empty file and the searches that would use it are skipped. */
    juce::File getDevelopmentContentDirectory() const;
    bool hasDevelopmentContentDirectory() const;

    /** Calls ContentPaths::ensureFolders. */
    void ensureUserDirectoriesExist() const;

    /** The file's path relative to the content root, "/"-separated with no
        leading "/", or empty text when the file lies outside the root. */
    juce::String makeFactoryRelativePath (const juce::File& file) const;
    juce::String makeUserRelativePath (const juce::File& file) const;

    /** Turns every "\" into "/" and removes all leading "/". */
    static juce::String normaliseRelativePath (const juce::String& text);

    /** The file that a portable relative path names under base. Empty parts, "."
        and ".." are dropped, so the result always lies at or under base. */
    static juce::File childFromPortablePath (const juce::File& base, const juce::String& path);

    /** Whether the file is a regular file of the reference's size (when known)
        and, with checkHash, of the reference's SHA-256 (when known). */
    static bool fileMatchesReference (const juce::File& file, const AssetReference& reference, bool checkHash);

    /** The file the reference points to, or the empty file. */
    juce::File resolve (const AssetReference& reference) const;

    /** A factory file by its root-relative path or its file name, or the empty file. */
    juce::File resolveFactoryFile (const juce::String& relativePath,
                                   const juce::String& fileName,
                                   AssetKind kind) const;

    /** Factory samples that were renamed, searched in this order. */
    static const std::array<RenamedSample, 17>& renamedFactorySamples();

private:
    juce::File developmentContentDirectory;
};

} // namespace Kelmora
