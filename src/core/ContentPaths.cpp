#include "core/ContentPaths.h"

#include "core/ContentLocator.h"
#include "core/FileChecks.h"

#include <mutex>

namespace Kelmora::ContentPaths
{

namespace
{
    juce::File documents()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }
}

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
    const auto common = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);

    return { common.getChildFile ("Kelmora").getChildFile ("Factory Content"),
             common.getChildFile ("Kelmora Trovel").getChildFile ("Factory Content"),
             documents().getChildFile ("Kelmora") };
}

void ensureFolders()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        try
        {
            detail::createFoldersAndMigrate();
        }
        catch (...)
        {
            // Folder work reports nothing; a failure must not escape into the host.
        }
    });
}

namespace detail
{

void migrateOnce (const juce::File& from, const juce::File& to,
                  const juce::String& pattern, bool recursive)
{
    to.createDirectory();

    const auto marker = to.getChildFile (migrationMarkerName);

    if (marker.existsAsFile())
        return;

    if (from.isDirectory())
    {
        for (const auto& entry : juce::RangedDirectoryIterator (from, recursive, pattern,
                                                                juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            const auto source = entry.getFile();

            // Devices, pipes and sockets that happen to match the pattern are
            // never opened: copying /dev/zero would never end.
            if (! FileChecks::isRegularFile (source))
                continue;

            const auto destination = ContentLocator::childFromPortablePath (to, source.getRelativePathFrom (from));

            if (destination == to || destination.exists())
                continue;

            destination.getParentDirectory().createDirectory();
            source.copyFileTo (destination);
        }
    }

    marker.replaceWithText (juce::String (migrationMarkerText) + "\n", false, false, "\r\n");
}

void createFoldersAndMigrate()
{
    for (const auto& folder : { factoryPresets(), packPresets(), userPresets(),
                                impulseResponses(), factorySamples(), userSamples(),
                                midiMaps(), colourPresets() })
        folder.createDirectory();

    migrateOnce (documents().getChildFile ("Kelmora").getChildFile ("Presets"),
                 userPresets(), "*" + juce::String (".kmpreset"), true);
    migrateOnce (root().getChildFile ("MIDI Maps"), midiMaps(), "*.kmmidimap", false);
    migrateOnce (root().getChildFile ("Colours"), colourPresets(), "*.kmcolours", false);
}

} // namespace detail

} // namespace Kelmora::ContentPaths
