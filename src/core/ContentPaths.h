#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace Kelmora::ContentPaths
{

/** Documents/"Pallowen Audio"/"Kelmora". Every folder is derived afresh from the
    user's documents folder on each call; nothing is cached. */
juce::File root();
juce::File factoryPresets();     ///< root/Presets/Frenn/Factory
juce::File packPresets();        ///< root/Presets/Frenn/Packs
juce::File userPresets();        ///< root/Presets/Frenn/User
juce::File impulseResponses();   ///< root/Impulse Responses
juce::File factorySamples();     ///< root/Factory Samples
juce::File userSamples();        ///< root/Samples
juce::File midiMaps();           ///< root/MIDI Maps/Frenn
juce::File colourPresets();      ///< root/Colour Presets/Frenn

/** Creates the content folders and copies content from older layouts into them.
    The work runs once per process; a second caller waits until the first has
    finished, and every later call returns at once. Safe from any thread. */
void ensureFolders();

/** The older install locations, always in this order, only ever read:
    common application data/Kelmora/Factory Content,
    common application data/Kelmora Trovel/Factory Content,
    Documents/Kelmora. */
std::array<juce::File, 3> legacyRoots();

/** The name and content of the marker that records a finished migration. */
inline constexpr const char* migrationMarkerName = ".migrated";
inline constexpr const char* migrationMarkerText = "Content from earlier Kelmora folders was copied here once.";

namespace detail
{
    /** Copies the files matching the pattern from one folder into another, once
        per destination folder for good: the ".migrated" marker in the
        destination stops every later run. Existing destination files are never
        overwritten; only regular files are copied; symbolic links are followed,
        but each real folder is entered only once, so link cycles end. */
    void migrateOnce (const juce::File& from, const juce::File& to,
                      const juce::String& pattern, bool recursive);

    /** The work ensureFolders runs once per process: create the folders, then
        the three migrations. */
    void createFoldersAndMigrate();

    /** Test use only. Every content path derives from the user's documents
        folder and the machine-wide application-data folder; this replaces the
        two with the given folders (empty files bring back the real ones) and
        forgets that ensureFolders has run, so that a test can imitate a fresh
        host process on a fresh disk. */
    void setBaseFoldersForTesting (const juce::File& documents,
                                   const juce::File& commonApplicationData);
}

} // namespace Kelmora::ContentPaths
