#pragma once

#include <juce_core/juce_core.h>

/** The factory presets travel inside the plug-in as a ZIP archive and are
    written into the factory presets folder, where the preset browser finds
    them like any other preset file. */
namespace Kelmora::FactoryPresets
{

/** The embedded archive's file name. */
inline constexpr const char* archiveName = "Kelmora-Frenn-FactoryPresets.zip";

/** Makes sure the content folders exist, then writes every factory preset
    whose file is missing from the factory presets folder. An existing file of
    the same name (the user's edited copy, or anything else) is never
    replaced, and each written file appears complete or not at all.

    The work runs once per host process: a second caller waits until the
    first has finished, and every later call returns at once. A preset deleted
    while the host runs therefore comes back at the next host start. Nothing
    is reported: a missing or damaged archive or an unwritable folder simply
    leaves presets out. Safe from any thread. */
void deployMissing();

namespace detail
{
    /** The writing step on its own: the archive's entries that are missing in
        the folder are written there. */
    void writeMissing (const void* archive, size_t archiveBytes, const juce::File& folder);

    /** Test use only. Replaces the embedded archive with the given bytes (an
        empty block brings back the embedded one) and forgets that
        deployMissing has run, as in a new host process. */
    void setArchiveForTesting (const juce::MemoryBlock& archive);

    /** Test use only. Forgets that deployMissing has run. */
    void forgetDeployForTesting();
}

} // namespace Kelmora::FactoryPresets
