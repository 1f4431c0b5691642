/*
 * Checks that ContentPaths::ensureFolders creates the content tree and copies presets, MIDI maps
 * and colours from their older folders a single time. A ".migrated" file in each destination
 * records that its copy is done, so later host starts leave that destination alone. The tests fill
 * the old folders first, call ensureFolders, and compare the complete file lists and selected
 * contents. Since repeated calls in one process return at once, a test that wants the markers
 * consulted again has to call restartHost in between.
 */
#include <gtest/gtest.h>

#include "core/ContentPaths.h"
#include "support/ContentTestFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
    // Compared byte for byte, including the closing CR and LF. It has to stay plain ASCII, since
    // one test takes its length in characters as the file's size in bytes.
    const juce::String markerBytes = "Content from earlier Kelmora folders was copied here once.\r\n";

    /** Every file under folder (following no links), as "/"-separated relative paths. */
    std::set<juce::String> filesUnder (const juce::File& folder)
    {
        // A set makes the comparison independent of the order in which the disk lists its entries.
        std::set<juce::String> names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
            names.insert (entry.getFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

        return names;
    }

    /** The older per-user folders, filled as an earlier version left them. */
    struct OldContent
    {
        // Takes the folders so that they exist before ContentPaths::root() is asked. Create it
        // before the first ensureFolders call, as the copy will not run a second time. Presets
        // come from a legacy root, while maps and colours come from older folders inside the
        // current root.
        explicit OldContent (const ScopedContentFolders& folders)
            : presets (folders.documents.getChildFile ("Kelmora/Presets")),
              maps (ContentPaths::root().getChildFile ("MIDI Maps")),
              colours (ContentPaths::root().getChildFile ("Colours"))
        {
            writeBytes (presets.getChildFile ("Warm.kmpreset"), "old warm");
            writeBytes (presets.getChildFile ("Pads/Glass.kmpreset"), "old glass");
            writeBytes (presets.getChildFile ("Pads/Deeper/Ice.kmpreset"), "old ice");
            // Must stay behind: the suffix decides what is copied. The pipe below has the right
            // suffix and still must not be opened, and the two links lead back to the presets
            // folder, so a copy that followed them would go round in circles.
            writeBytes (presets.getChildFile ("readme.txt"), "not a preset");
            ::mkfifo (presets.getChildFile ("Pipe.kmpreset").getFullPathName().toRawUTF8(), 0600);
            ::symlink (".", presets.getChildFile ("Loop").getFullPathName().toRawUTF8());
            ::symlink (presets.getFullPathName().toRawUTF8(), presets.getChildFile ("Pads/Back").getFullPathName().toRawUTF8());

            writeBytes (maps.getChildFile ("Live.kmmidimap"), "old map");
            // Presets are copied with their subfolders, but maps just from the top level. The new
            // MIDI Maps/Frenn folder lies inside this old one, so a copy that went deeper would
            // also meet its own destination.
            writeBytes (maps.getChildFile ("Nested/Deep.kmmidimap"), "top level only");

            writeBytes (colours.getChildFile ("Dusk.kmcolours"), "old colours");
            writeBytes (colours.getChildFile ("Dusk.txt"), "not colours");
        }

        juce::File presets, maps, colours;
    };
}

TEST (ContentMigration, FreshStartCreatesTheTreeAndMarksEveryMigration)
{
    ScopedContentFolders folders;
    ContentPaths::ensureFolders();

    const auto root = folders.documents.getChildFile ("Pallowen Audio/Kelmora");
    EXPECT_EQ (ContentPaths::root(), root);

    for (const auto* path : { "Presets/Frenn/Factory", "Presets/Frenn/Packs", "Presets/Frenn/User",
                              "Impulse Responses", "Factory Samples", "Samples",
                              "MIDI Maps/Frenn", "Colour Presets/Frenn" })
        EXPECT_TRUE (root.getChildFile (path).isDirectory()) << path;

    // No source folder existed, and each destination is marked all the same.
    for (const auto& destination : { ContentPaths::userPresets(), ContentPaths::midiMaps(), ContentPaths::colourPresets() })
    {
        // The marker means that the migration was dealt with, not that something was copied.
        // Without it, an old folder that turned up later would still be imported.
        const auto marker = destination.getChildFile (".migrated");
        ASSERT_TRUE (marker.existsAsFile()) << destination.getFullPathName();
        EXPECT_EQ (readBytes (marker), markerBytes);
        EXPECT_EQ (marker.getSize(), markerBytes.length()); // 8-bit text, no byte-order mark
    }

    // The legacy roots are only ever read.
    for (const auto& legacy : ContentPaths::legacyRoots())
        EXPECT_FALSE (legacy.exists()) << legacy.getFullPathName();
}

TEST (ContentMigration, CopiesOldContentOnceAndNeverOverwrites)
{
    ScopedContentFolders folders;
    const OldContent old (folders);

    // The user already has a preset of the same name in the new folder.
    writeBytes (ContentPaths::userPresets().getChildFile ("Warm.kmpreset"), "mine");

    ContentPaths::ensureFolders();

    // Comparing the whole set also proves what is absent: readme.txt, Pipe.kmpreset and everything
    // reachable through Loop and Pads/Back.
    EXPECT_EQ (filesUnder (ContentPaths::userPresets()),
               (std::set<juce::String> { ".migrated", "Warm.kmpreset", "Pads/Glass.kmpreset", "Pads/Deeper/Ice.kmpreset" }));
    // The user's file wins over the old one of the same name, while the other presets are still
    // copied around it.
    EXPECT_EQ (readBytes (ContentPaths::userPresets().getChildFile ("Warm.kmpreset")), "mine");
    EXPECT_EQ (readBytes (ContentPaths::userPresets().getChildFile ("Pads/Deeper/Ice.kmpreset")), "old ice");

    EXPECT_EQ (filesUnder (ContentPaths::midiMaps()), (std::set<juce::String> { ".migrated", "Live.kmmidimap" }));
    EXPECT_EQ (readBytes (ContentPaths::midiMaps().getChildFile ("Live.kmmidimap")), "old map");

    EXPECT_EQ (filesUnder (ContentPaths::colourPresets()), (std::set<juce::String> { ".migrated", "Dusk.kmcolours" }));

    for (const auto& destination : { ContentPaths::userPresets(), ContentPaths::midiMaps(), ContentPaths::colourPresets() })
        EXPECT_EQ (readBytes (destination.getChildFile (".migrated")), markerBytes);

    // The old folders are left as they were.
    EXPECT_EQ (readBytes (old.presets.getChildFile ("Warm.kmpreset")), "old warm");
}

TEST (ContentMigration, NothingIsCopiedAgainInThisOrALaterHostProcess)
{
    ScopedContentFolders folders;
    const OldContent old (folders);
    ContentPaths::ensureFolders();

    // The old folders gain files and the user deletes a migrated one.
    writeBytes (old.presets.getChildFile ("New.kmpreset"), "late");
    writeBytes (old.maps.getChildFile ("New.kmmidimap"), "late");
    ASSERT_TRUE (ContentPaths::userPresets().getChildFile ("Pads/Glass.kmpreset").deleteFile());
    // Taken after the deletion, so the comparisons below fail both if Glass.kmpreset returns and
    // if New.kmpreset arrives.
    const auto before = filesUnder (ContentPaths::userPresets());

    ContentPaths::ensureFolders(); // same process: returns at once
    EXPECT_EQ (filesUnder (ContentPaths::userPresets()), before);

    // Makes the next call do its work as in a new process. Without this it would return at once
    // and the markers would not be tested.
    folders.restartHost();
    ContentPaths::ensureFolders(); // next host start: the markers hold
    EXPECT_EQ (filesUnder (ContentPaths::userPresets()), before);
    EXPECT_FALSE (ContentPaths::midiMaps().getChildFile ("New.kmmidimap").exists());

    // Without its marker a destination is migrated again, still never overwriting.
    ASSERT_TRUE (ContentPaths::midiMaps().getChildFile (".migrated").deleteFile());
    // Written after the first migration, so the second one meets a newer file and has to leave it,
    // while New.kmmidimap is still brought over.
    writeBytes (ContentPaths::midiMaps().getChildFile ("Live.kmmidimap"), "edited since");
    folders.restartHost();
    ContentPaths::ensureFolders();
    EXPECT_EQ (readBytes (ContentPaths::midiMaps().getChildFile ("New.kmmidimap")), "late");
    EXPECT_EQ (readBytes (ContentPaths::midiMaps().getChildFile ("Live.kmmidimap")), "edited since");
    EXPECT_TRUE (ContentPaths::midiMaps().getChildFile (".migrated").existsAsFile());
}

TEST (ContentMigration, ConcurrentFirstCallsAllReturnAfterTheWorkIsDone)
{
    ScopedContentFolders folders;
    const OldContent old (folders);

    std::vector<std::thread> callers;
    // Holds int and not bool, because std::vector<bool> packs several flags into one word and
    // threads writing neighbouring flags would race. The size is fixed before the threads start,
    // so the elements do not move.
    std::vector<int> sawMarker (4, 0);

    for (size_t i = 0; i < sawMarker.size(); ++i)
        callers.emplace_back ([&sawMarker, i]
        {
            ContentPaths::ensureFolders();
            // Looked up right after this thread's own call returns. A caller that was let through
            // while another was still copying could find no marker here and leave 0.
            sawMarker[i] = ContentPaths::colourPresets().getChildFile (".migrated").existsAsFile() ? 1 : 0;
        });

    // All threads must be joined before the flags are read, and before the vectors and folders
    // they use go away.
    for (auto& caller : callers)
        caller.join();

    for (size_t i = 0; i < sawMarker.size(); ++i)
        EXPECT_EQ (sawMarker[i], 1) << "caller " << i;
}
