// A settings file whose place is taken by a folder: the write that would
// replace it is skipped at once, silently, and leaves the folder, what it
// holds and the folder around it as they were. The saves the user asks for
// (a colour profile, a MIDI map, the global map) are refused the same way,
// with the reason where the user looks.

#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "support/ContentTestFolders.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "support/ThemeFixture.h"
#include "ui/KelmTheme.h"
#include "ui/settings/KelmUpdate.h"
#include "ui/settings/UiSettingsPage.h"

#include <functional>
#include <set>

using namespace KelmoraTest;

namespace
{
std::set<juce::String> everythingIn (const juce::File& folder)
{
    std::set<juce::String> paths;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        paths.insert (entry.getFile().getFullPathName() + (entry.isDirectory() ? "/" : ": " + entry.getFile().loadFileAsString()));
    return paths;
}
} // namespace

TEST (SettingsFileInPlace, AFolderWhereASettingsFileBelongsIsLeftAloneAndTheWriteReturns)
{
    ScopedFreshHome home;
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    struct Case
    {
        const char* name;
        juce::File file;
        std::function<void()> write;
    };

    const Case cases[] = {
        { "ui-settings.xml", appData.getChildFile ("Pallowen Audio/Kelmora/ui-settings.xml"),
          []
          {
              // Built (a first start writes at once), changed and saved, then
              // saved again as the last pointer goes.
              juce::SharedResourcePointer<KelmTheme::Manager> manager;
              manager->setSmallLogo (true);
              manager->save();
          } },
        { "midi-settings-Kelmora.xml", appData.getChildFile ("Pallowen Audio/Kelmora/midi-settings-Kelmora.xml"),
          []
          {
              // A scope change writes the preference, and so does the
              // instance as it goes.
              KelmoraAudioProcessor processor;
              processor.getMidiManager().library().setScope (KelmoraMidi::Scope::GLOBAL, false);
          } },
        { "the update preferences", appData.getChildFile ("Pallowen/Updates/Kelmora.json"),
          []
          {
              KelmUpdate::Service service ("Kelmora", "Kelmora", "Kelmora");
              service.setAutomaticEnabled (false);
          } },
        { "editor-size.txt", Kelmora::EditorSizePersistence::settingsFile ("Kelmora"),
          []
          {
              // What the editor does as it closes.
              KelmoraAudioProcessor processor;
              processor.setLastEditorSize (1400, 900);
              processor.saveLastEditorSizeToDisk();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.file.createDirectory());
        ASSERT_TRUE (c.file.getChildFile ("keep.txt").replaceWithText ("kept"));
        const auto before = everythingIn (c.file.getParentDirectory());

        c.write();
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // anything the write posted has run

        EXPECT_TRUE (c.file.isDirectory());
        EXPECT_EQ (everythingIn (c.file.getParentDirectory()), before) << "nothing written, nothing left beside it";
    }

    // The stored size is not there to read, so the size passed in stays.
    EXPECT_EQ (Kelmora::EditorSizePersistence::load ("Kelmora", 1120, 850, 980, 750, 3200, 2160), std::make_pair (1120, 850));
}

TEST (SettingsFileInPlace, SavesTheUserAsksForOverAFolderAreRefusedWithTheReason)
{
    ScopedFreshHome home;
    ScopedContentFolders content;

    // SAVE of a colour profile named Night.
    {
        ThemeManagerPointer manager;
        Kelmora::UiSettingsPage page;
        const auto night = KelmTheme::Manager::colourProfileFolder().getChildFile ("Night.kmcolours");
        ASSERT_TRUE (night.getChildFile ("keep.txt").create());
        const auto before = everythingIn (night.getParentDirectory());

        page.getProfileNameEditor().setText ("Night", false);
        page.saveProfile();
        EXPECT_EQ (page.getStatusLabel().getText(),
                   "THE COLOUR PROFILE COULD NOT BE SAVED: A FOLDER NAMED \"NIGHT.KMCOLOURS\" IS IN ITS PLACE");
        EXPECT_EQ (everythingIn (night.getParentDirectory()), before);
    }
    flushPostedCalls();

    // A named map, the current map copied to GLOBAL, and the global map that
    // a change to the GLOBAL scope writes.
    KelmoraAudioProcessor processor;
    auto& library = processor.getMidiManager().library();
    ASSERT_TRUE (library.mapFolder().getChildFile ("Live.kmmidimap/keep.txt").create());
    ASSERT_TRUE (library.globalMapFile().getChildFile ("keep.txt").create());
    const auto before = everythingIn (library.mapFolder());

    juce::String error;
    EXPECT_FALSE (library.saveMap ("Live", true, error));
    EXPECT_EQ (error, "Could not write the MIDI map: a folder named \"Live.kmmidimap\" is in its place.");
    EXPECT_FALSE (library.copyCurrentToGlobal (error));
    EXPECT_EQ (error, "Could not write the global MIDI map: a folder named \"Global-Kelmora.kmmidimap\" is in its place.");
    library.setScope (KelmoraMidi::Scope::GLOBAL, false);
    EXPECT_EQ (library.takeFileNotice(),
               "The global MIDI map could not be saved: a folder named \"Global-Kelmora.kmmidimap\" is in its place.");
    EXPECT_EQ (everythingIn (library.mapFolder()), before);
}
