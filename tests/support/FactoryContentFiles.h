#pragma once

// The factory samples and impulse responses that the build synthesises, and
// a way to install them into a content root as an installer would.

#include "support/TestAudioFiles.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

namespace KelmoraTest
{

/** The build's generated tree: "Factory Samples" and "Impulse Responses". */
inline juce::File generatedFactoryContent()
{
    return juce::File (KELMORA_FACTORY_CONTENT_DIR);
}

/** The committed list of the content's SHA-256 hashes, one "hash  folder/name" per line. */
inline juce::StringPairArray recordedFactoryContentHashes()
{
    juce::StringPairArray hashes;
    juce::StringArray lines;
    juce::File (KELMORA_FACTORY_CONTENT_HASHES).readLines (lines);

    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            hashes.set (line.fromFirstOccurrenceOf ("  ", false, false).trim(), line.upToFirstOccurrenceOf ("  ", false, false).trim());

    return hashes;
}

/** Copies the generated factory samples and impulse responses into the
    content root's folders, leaving files that are already there alone. */
inline bool installFactoryContent (const juce::File& contentRoot)
{
    bool ok = true;

    for (const auto* folder : { "Factory Samples", "Impulse Responses" })
    {
        const auto from = generatedFactoryContent().getChildFile (folder);
        const auto to = contentRoot.getChildFile (folder);
        ok = to.createDirectory().wasOk() && ok;

        for (const auto& file : from.findChildFiles (juce::File::findFiles, false))
        {
            const auto target = to.getChildFile (file.getFileName());
            if (! target.exists())
                ok = file.copyFileTo (target) && ok;
        }
    }

    return ok;
}

/** The file's SHA-256 as lower-case hexadecimal text. */
inline juce::String sha256Of (const juce::File& file)
{
    return juce::SHA256 (file).toHexString();
}

} // namespace KelmoraTest
