// Programs started by the instrument (the browser, the file manager) get their
// arguments as a list: no shell ever reads a path or an address.

#include <gtest/gtest.h>

#include "core/ProcessLaunch.h"
#include "support/FakeOpener.h"
#include "support/MidiMapTestSupport.h"
#include "support/TestAudioFiles.h"

#include <cstdlib>

using namespace KelmoraTest;

TEST (ProcessLaunch, ArgumentsReachTheProgramUnchanged)
{
    TemporaryFolder temporary;
    const auto dir = temporary.getFolder();

    // Through a shell this name would become "a b c".
    const auto literal = dir.getChildFile ("a $(echo b) c");
    const auto substituted = dir.getChildFile ("a b c");

    ASSERT_TRUE (Kelmora::launchWithoutShell ({ "touch", literal.getFullPathName() }));

    for (int i = 0; i < 3000 && ! literal.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    EXPECT_TRUE (literal.existsAsFile());
    EXPECT_FALSE (substituted.exists());

    EXPECT_FALSE (Kelmora::launchWithoutShell ({ "kelmora-no-such-program-for-sure" }));
    EXPECT_FALSE (Kelmora::launchWithoutShell ({}));
}

TEST (ProcessLaunch, AFolderIsMadeAndHandedToTheOpenerAsItIs)
{
    FakeOpener opener;
    TemporaryFolder temporary;

    // Quotes, a dollar, a backtick and a backslash mean nothing to the opener.
    const auto folder = temporary.getFolder().getChildFile ("Maps $(touch x) \"q\" `id` a\\b");
    ASSERT_FALSE (folder.exists());

    EXPECT_TRUE (Kelmora::openFolderInFileManager (folder));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (opener.opened(), folder.getFullPathName());
    EXPECT_FALSE (temporary.getFolder().getChildFile ("x").exists());
}

TEST (ProcessLaunch, WithoutAnOpenerTheFolderReportsFailure)
{
    TemporaryFolder temporary, emptyBin;
    const auto previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", emptyBin.getFolder().getFullPathName().toRawUTF8(), 1);

    const auto folder = temporary.getFolder().getChildFile ("Maps");
    EXPECT_FALSE (Kelmora::openFolderInFileManager (folder));
    EXPECT_TRUE (folder.isDirectory());

    setenv ("PATH", previousPath.toRawUTF8(), 1);
}

class MapFolderOpening : public MidiMapFixture {};

TEST_F (MapFolderOpening, TheMapsFolderIsMadeAndOpened)
{
    FakeOpener opener;
    ASSERT_FALSE (mapsFolder().exists());

    EXPECT_TRUE (manager->library().openMapFolder());
    EXPECT_TRUE (mapsFolder().isDirectory());
    EXPECT_EQ (opener.opened(), mapsFolder().getFullPathName());
}
