/*
 * Builds every content path from two base folders, the user's documents and the machine-wide
 * application data, and fills the current folders from older layouts. The path functions only
 * compute locations; creating and copying happen in createFoldersAndMigrate, which ensureFolders
 * runs through foldersEnsured. Two guards limit the copying: foldersEnsured within one process,
 * and a marker file in each destination across processes.
 */
#include "core/ContentPaths.h"

#include "core/FileChecks.h"
#include "core/OncePerProcess.h"

#include <atomic>
#include <mutex>

namespace Kelmora::ContentPaths
{

namespace
{
    // Replacement base folders for tests; the flag keeps the lock off the
    // ordinary path.
    std::atomic<bool> baseFoldersReplaced { false };
    std::mutex baseFoldersLock;
    // Read and written only while baseFoldersLock is held; an empty file means that base folder is
    // not replaced.
    juce::File replacedDocuments, replacedCommonData;

    OncePerProcess foldersEnsured;

    // The replacement comes in by reference so that it is first read under the lock; passing it by
    // value would copy it before the lock is taken. Each folder is judged separately, so replacing
    // only the documents folder leaves the application-data folder real.
    juce::File replacedOr (const juce::File& replaced, juce::File::SpecialLocationType type)
    {
        if (baseFoldersReplaced.load (std::memory_order_acquire))
        {
            const std::lock_guard<std::mutex> lock (baseFoldersLock);

            if (replaced != juce::File())
                return replaced;
        }

        return juce::File::getSpecialLocation (type);
    }

    juce::File documents()
    {
        return replacedOr (replacedDocuments, juce::File::userDocumentsDirectory);
    }

    juce::File commonApplicationData()
    {
        return replacedOr (replacedCommonData, juce::File::commonApplicationDataDirectory);
    }
}

// Stored relative paths begin with the folder names used below this root, such as "Factory
// Samples", so renaming one of those folders stops earlier references from resolving by relative
// path.
juce::File root()              { return documents().getChildFile ("Pallowen Audio").getChildFile ("Kelmora"); }
juce::File factoryPresets()    { return root().getChildFile ("Presets").getChildFile ("Frenn").getChildFile ("Factory"); }
juce::File packPresets()       { return root().getChildFile ("Presets").getChildFile ("Frenn").getChildFile ("Packs"); }
juce::File userPresets()       { return root().getChildFile ("Presets").getChildFile ("Frenn").getChildFile ("User"); }
juce::File impulseResponses()  { return root().getChildFile ("Impulse Responses"); }
juce::File factorySamples()    { return root().getChildFile ("Factory Samples"); }
juce::File userSamples()       { return root().getChildFile ("Samples"); }
juce::File midiMaps()          { return root().getChildFile ("MIDI Maps").getChildFile ("Frenn"); }
juce::File colourPresets()     { return root().getChildFile ("Colour Presets").getChildFile ("Frenn"); }

std::array<juce::File, 3> legacyRoots()
{
    const auto common = commonApplicationData();

    return { common.getChildFile ("Kelmora").getChildFile ("Factory Content"),
             common.getChildFile ("Kelmora Trovel").getChildFile ("Factory Content"),
             documents().getChildFile ("Kelmora") };
}

void ensureFolders()
{
    // Folder work reports nothing.
    foldersEnsured.run (detail::createFoldersAndMigrate);
}

namespace detail
{

void migrateOnce (const juce::File& from, const juce::File& to,
                  const juce::String& pattern, bool recursive)
{
    FileChecks::createFolder (to);

    const auto marker = to.getChildFile (migrationMarkerName);

    // Removing the marker by hand makes the copy run again, which adds files absent from the
    // destination and leaves the others as they are.
    if (marker.existsAsFile())
        return;

    // Only regular files are copied: devices, pipes and sockets that happen to
    // match the pattern are never opened (copying /dev/zero would never end).
    FileChecks::forEachRegularFile (from, pattern, recursive, [&] (const juce::File& source)
    {
        // Keeps the subfolders: from/Bass/A.kmpreset becomes to/Bass/A.kmpreset.
        const auto destination = FileChecks::childFromPortablePath (to, source.getRelativePathFrom (from));

        // copyFileTo replaces an existing target, so this test is what protects a file the user
        // already has under that name. The comparison with the destination folder rules out a
        // relative path that lost all its parts.
        if (destination != to && ! destination.exists())
        {
            FileChecks::createFolder (destination.getParentDirectory());
            source.copyFileTo (destination);
        }

        return true;
    });

    // Replaced in one step; a folder standing in the marker's place is left
    // alone at once (and the copy is tried again at the next start).
    FileChecks::replaceFileAtomically (marker, juce::String (migrationMarkerText) + "\r\n");
}

void createFoldersAndMigrate()
{
    for (const auto& folder : { factoryPresets(), packPresets(), userPresets(),
                                impulseResponses(), factorySamples(), userSamples(),
                                midiMaps(), colourPresets() })
        FileChecks::createFolder (folder);

    migrateOnce (documents().getChildFile ("Kelmora").getChildFile ("Presets"),
                 userPresets(), "*" + juce::String (".kmpreset"), true);
    // The destination, root/MIDI Maps/Frenn, lies inside the source folder, so this copy must not
    // be recursive: it would walk into its own results.
    migrateOnce (root().getChildFile ("MIDI Maps"), midiMaps(), "*.kmmidimap", false);
    migrateOnce (root().getChildFile ("Colours"), colourPresets(), "*.kmcolours", false);
}

void setBaseFoldersForTesting (const juce::File& documentsFolder, const juce::File& commonDataFolder)
{
    {
        const std::lock_guard<std::mutex> lock (baseFoldersLock);
        replacedDocuments = documentsFolder;
        replacedCommonData = commonDataFolder;
        // Stored last, with release order, to pair with the acquire load in replacedOr: a thread
        // that sees the flag set goes on to take the lock and reads the new folders.
        baseFoldersReplaced.store (documentsFolder != juce::File() || commonDataFolder != juce::File(),
                                   std::memory_order_release);
    }

    // Comes after the new folders are in place, so the next ensureFolders works on them, and
    // outside the lock, because the folder work takes the same non-recursive mutex through
    // documents().
    foldersEnsured.forget();
}

} // namespace detail

} // namespace Kelmora::ContentPaths
