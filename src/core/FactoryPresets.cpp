#include "core/FactoryPresets.h"

#include "core/ContentPaths.h"
#include "core/EmbeddedFiles.h"
#include "core/FileChecks.h"
#include "core/PresetFile.h"

#include <atomic>
#include <mutex>

namespace Kelmora::FactoryPresets
{

namespace
{
    // A plain mutex and flag rather than std::once_flag, so that tests can
    // imitate a new host process.
    std::mutex deployLock;
    std::atomic<bool> deployed { false };

    // Replacement archive for tests; guarded by deployLock.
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
    if (deployed.load (std::memory_order_acquire))
        return;

    // A second caller waits here until the first has finished.
    const std::lock_guard<std::mutex> lock (deployLock);

    if (deployed.load (std::memory_order_relaxed))
        return;

    try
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
    }
    catch (...)
    {
        // Deployment reports nothing; a failure must not escape into the host.
    }

    deployed.store (true, std::memory_order_release);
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
    const std::lock_guard<std::mutex> lock (deployLock);
    replacedArchive = archive;
    deployed.store (false, std::memory_order_release);
}

void forgetDeployForTesting()
{
    const std::lock_guard<std::mutex> lock (deployLock);
    deployed.store (false, std::memory_order_release);
}

} // namespace detail

} // namespace Kelmora::FactoryPresets
