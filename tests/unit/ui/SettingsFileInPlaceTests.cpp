// A settings file whose place is taken by a folder: the write that would
// replace it is skipped at once, silently, and leaves the folder, what it
// holds and the folder around it as they were.

#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/KelmTheme.h"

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
        runMessageLoopFor (20);

        EXPECT_TRUE (c.file.isDirectory());
        EXPECT_EQ (everythingIn (c.file.getParentDirectory()), before) << "nothing written, nothing left beside it";
    }

    // The stored size is not there to read, so the size passed in stays.
    EXPECT_EQ (Kelmora::EditorSizePersistence::load ("Kelmora", 1120, 850, 980, 750, 3200, 2160), std::make_pair (1120, 850));
}
