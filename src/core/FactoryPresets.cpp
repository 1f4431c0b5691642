#include "core/FactoryPresets.h"

#include "core/ContentPaths.h"
#include "core/EmbeddedFiles.h"
#include "core/FileChecks.h"
#include "core/OncePerProcess.h"
#include "core/PresetFile.h"


namespace Kelmora::FactoryPresets
{

namespace
{
    OncePerProcess deployed;

    // Replacement archive for tests; changed only under deployed's lock.
    juce::MemoryBlock replacedArchive;

    /** The entry's bytes, or nothing when the entry cannot be read in full. */
    bool readEntry (juce::ZipFile& zip, int index, juce::MemoryBlock& bytes)
    {
        const auto* entry = zip.getEntry (index);

        if (entry == nullptr || entry->uncompressedSize < 0 || entry->uncompressedSize > (juce::int64) PresetFile::maxFileBytes)
            return false;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return false;

        bytes.reset();
        in->readIntoMemoryBlock (bytes, (ssize_t) PresetFile::maxFileBytes + 1);
        // A damaged entry inflates to less (or more) than it claims.
        return (juce::int64) bytes.getSize() == entry->uncompressedSize;
    }
}

void deployMissing()
{
    // Deployment reports nothing.
    deployed.run ([]
    {
        ContentPaths::ensureFolders();

        if (replacedArchive.getSize() > 0)
        {
            detail::writeMissing (replacedArchive.getData(), replacedArchive.getSize(), ContentPaths::factoryPresets());
        }
        else
        {
            const auto embedded = findEmbeddedFile (archiveName);

            if (embedded.data != nullptr && embedded.size > 0)
                detail::writeMissing (embedded.data, (size_t) embedded.size, ContentPaths::factoryPresets());
        }
    });
}

namespace detail
{

void writeMissing (const void* archive, size_t archiveBytes, const juce::File& folder)
{
    if (archive == nullptr || archiveBytes == 0)
        return;

    // Read in place: the embedded bytes are not copied.
    juce::MemoryInputStream stream (archive, archiveBytes, false);
    juce::ZipFile zip (stream);

    if (zip.getNumEntries() == 0 || ! FileChecks::createFolder (folder))
        return;

    juce::MemoryBlock bytes;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr || entry->isSymbolicLink)
            continue;

        const auto name = entry->filename;

        if (name.isEmpty() || name.endsWithChar ('/') || name.endsWithChar ('\\'))
            continue;

        // ".." parts are dropped: nothing is written outside the folder.
        const auto target = FileChecks::childFromPortablePath (folder, name);

        if (target == folder || target.exists())
            continue;

        if (! readEntry (zip, i, bytes))
            continue;

        if (FileChecks::createFolder (target.getParentDirectory()))
            FileChecks::replaceFileAtomically (target, bytes.getData(), bytes.getSize());
    }
}

void setArchiveForTesting (const juce::MemoryBlock& archive)
{
    deployed.forget ([&archive] { replacedArchive = archive; });
}

void forgetDeployForTesting()
{
    deployed.forget();
}

} // namespace detail

} // namespace Kelmora::FactoryPresets
