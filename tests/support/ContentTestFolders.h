#pragma once

// A fresh disk for the content folders: the user's documents folder and the
// machine-wide application-data folder are pointed at new, empty temporary
// folders for the lifetime of this object, and the once-per-process folder
// work and factory-preset deploy are forgotten, as in a new host process.

#include "core/ContentPaths.h"
#include "core/FactoryPresets.h"
#include "support/TestAudioFiles.h"

#include <juce_core/juce_core.h>

namespace KelmoraTest
{

/** Imitates a new host process: the content folders derive from the given
    documents and application-data folders (empty files: the real ones under
    the current home), and the once-per-process folder work and factory-preset
    deploy may run again. */
inline void imitateNewHostProcess (const juce::File& documents = {}, const juce::File& commonData = {})
{
    Kelmora::ContentPaths::detail::setBaseFoldersForTesting (documents, commonData);
    Kelmora::FactoryPresets::detail::forgetDeployForTesting();
}

class ScopedContentFolders
{
public:
    ScopedContentFolders()
    {
        documents.createDirectory();
        commonData.createDirectory();
        imitateNewHostProcess (documents, commonData);
    }

    ~ScopedContentFolders()
    {
        imitateNewHostProcess();
    }

    /** Imitates the next start of the host: the once-per-process work may run again. */
    void restartHost() const
    {
        imitateNewHostProcess (documents, commonData);
    }

    const TemporaryFolder disk;
    const juce::File documents   { disk.getChildFile ("Documents") };
    const juce::File commonData  { disk.getChildFile ("Common") };
    const juce::File elsewhere   { disk.getChildFile ("Elsewhere") };

    JUCE_DECLARE_NON_COPYABLE (ScopedContentFolders)
};

/** Writes text as the file's bytes, creating its folder. Returns the file. */
inline juce::File writeBytes (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, nullptr);
    return file;
}

inline juce::String readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString();
}

} // namespace KelmoraTest
