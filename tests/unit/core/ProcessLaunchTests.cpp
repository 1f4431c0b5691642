// Programs started by the instrument (the browser, the file manager) get their
// arguments as a list: no shell ever reads a path or an address. The opener
// is spawned, never forked from the host, gets none of the host's
// descriptors but the standard three, and is collected when it ends (no
// zombie is left), however long it runs, without being killed; the reaper
// looks often only while its children are new, and stops when none is left.

#include <gtest/gtest.h>

#include "core/ProcessLaunch.h"
#include "support/FakeOpener.h"
#include "support/ManualViewProgram.h"
#include "support/MidiMapTestSupport.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace KelmoraTest;

namespace
{
constexpr int eventTimeout = 60000;

/** How many times this process has forked (the C library runs this
    process's fork handlers on every fork; posix_spawn forks nothing). */
std::atomic<int> forks { 0 };

int forksSoFar()
{
    static const bool counting = [] { return ::pthread_atfork ([] { ++forks; }, nullptr, nullptr) == 0; }();
    EXPECT_TRUE (counting);
    return forks.load();
}

/** A stand-in for the desktop's opener, first on the PATH for its lifetime,
    that writes down what it got: its arguments as the system handed them
    over, its own id and its parent's, and the descriptors it has open (as
    a program it starts inherits them); then it ends, or runs on until it is
    killed. */
class RecordingOpener
{
public:
    explicit RecordingOpener (bool runsOn = false)
    {
        const auto record = folder.getChildFile ("record").getFullPathName();
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "r='" + record + "'\n"
                                "cat /proc/$$/cmdline > \"$r.args\"\n"
                                "echo \"$$ $PPID\" > \"$r.ids\"\n"
                                "ls -l /proc/self/fd > \"$r.fds\"\n"
                                "echo > \"$r.tmp\" && mv -f \"$r.tmp\" \"$r.done\"\n"
                                + juce::String (runsOn ? "exec sleep 600\n" : ""),
                                false, false, "\n");
        script.setExecutePermission (true);

        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", (folder.getFolder().getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~RecordingOpener() { ::setenv ("PATH", previousPath.toRawUTF8(), 1); }

    /** Forgets the last record, for the next start. */
    void clear()
    {
        for (const auto* ending : { ".args", ".ids", ".fds", ".done" })
            folder.getChildFile (juce::String ("record") + ending).deleteFile();
    }

    /** Runs the message loop until the opener has written its record. */
    bool waitForTheRecord() const
    {
        return runMessageLoopUntil ([this] { return folder.getChildFile ("record.done").existsAsFile(); }, eventTimeout);
    }

    /** Its arguments after its own name, exactly as the system gave them. */
    juce::StringArray arguments() const
    {
        juce::MemoryBlock bytes;
        folder.getChildFile ("record.args").loadFileAsData (bytes);
        juce::StringArray list;
        const auto* data = static_cast<const char*> (bytes.getData());

        // "/bin/sh", the script, then the arguments, each ended by a NUL.
        for (size_t start = 0, i = 0; i < bytes.getSize(); ++i)
            if (data[i] == 0)
            {
                list.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
                start = i + 1;
            }

        list.removeRange (0, 2);
        return list;
    }

    juce::String recordOf (const char* what) const { return folder.getChildFile (juce::String ("record.") + what).getFullPathName(); }

    int pid() const { return ids()[0].getIntValue(); }
    int parent() const { return ids()[1].getIntValue(); }

    /** The descriptors it had open, as "number -> what", but for the one
        the listing itself opens (its own /proc/<id>/fd). */
    juce::StringArray descriptors() const
    {
        juce::StringArray lines, open;
        lines.addLines (folder.getChildFile ("record.fds").loadFileAsString());

        // "lr-x------ 1 user group 64 <time> 3 -> /dev/null"
        for (const auto& line : lines)
        {
            if (! line.contains (" -> "))
                continue;

            const auto number = line.upToFirstOccurrenceOf (" -> ", false, false).fromLastOccurrenceOf (" ", false, false);
            const auto target = line.fromFirstOccurrenceOf (" -> ", false, false);

            if (! target.matchesWildcard ("/proc/*/fd", false))
                open.add (number + " -> " + target);
        }

        return open;
    }

private:
    juce::StringArray ids() const
    {
        return juce::StringArray::fromTokens (folder.getChildFile ("record.ids").loadFileAsString().trim(), " ", "");
    }

    TemporaryFolder folder;
    juce::String previousPath;

    JUCE_DECLARE_NON_COPYABLE (RecordingOpener)
};

/** Runs the message loop until the process is gone: collected, not left a
    zombie of this process. */
bool collected (int pid)
{
    return runMessageLoopUntil ([pid] { return processState (pid) == 0; }, eventTimeout);
}

/** Every child handed to the reaper has been collected. */
bool reaperEmpty()
{
    return runMessageLoopUntil ([] { return Kelmora::ChildReaper::numRunning() == 0 && Kelmora::ChildReaper::numEnding() == 0; },
                                eventTimeout);
}
} // namespace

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

//==============================================================================
// The opener is spawned, not forked from this process (the host): its parent
// is this process, no fork handler of this process ran, it has nothing of
// this process open but standard input, output and error (though this
// process leaves a pipe and a file open to its children), and it gets its
// arguments exactly as given, however they read to a shell. Once it has
// ended it is collected: no zombie is left.
TEST (ProcessLaunch, TheOpenerIsSpawnedWithItsArgumentsAndNothingElseOfTheHost)
{
    RecordingOpener opener;
    TemporaryFolder temporary;
    const auto trap = temporary.getChildFile ("ran");
    const auto trapPath = trap.getFullPathName();

    // Left open to children, as a careless host or plug-in leaves its own.
    int pipeEnds[2] = { -1, -1 };
    ASSERT_EQ (::pipe (pipeEnds), 0);
    const int file = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (file, 0);

    struct Case
    {
        const char* name;
        std::function<bool()> launch;
        juce::StringArray expected;
    };

    const juce::String path = temporary.getFolder().getFullPathName() + "/My \"Manuals\"/it's $(touch " + trapPath + ") `touch " + trapPath + "`.html";
    const juce::String address = "https://www.pallowen.com/?q=a b;touch " + trapPath + "&x=$(touch " + trapPath + ")|id\nsecond line\t* ~";
    const juce::StringArray several { "xdg-open", "", "  two  spaces ", "$HOME", "*", "a\nb", "'\"\\" };

    const Case cases[] = {
        { "a file", [&] { return Kelmora::openWithDefaultApplication (juce::File (path)); },
          juce::StringArray (juce::File (path).getFullPathName()) },
        { "an address", [&] { return Kelmora::openInDefaultBrowser (address); }, juce::StringArray (address) },
        { "several arguments", [&] { return Kelmora::launchWithoutShell (several); },
          juce::StringArray (several.begin() + 1, several.size() - 1) },
    };

    const int forksBefore = forksSoFar();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        opener.clear();

        ASSERT_TRUE (c.launch());
        ASSERT_TRUE (opener.waitForTheRecord());

        EXPECT_EQ (opener.arguments(), c.expected);
        EXPECT_EQ (opener.parent(), (int) ::getpid());
        EXPECT_EQ (forksSoFar(), forksBefore);

        // Its standard output, at least, is open (the listing went there).
        const auto open = opener.descriptors();
        EXPECT_TRUE (open.contains ("1 -> " + opener.recordOf ("fds"))) << open.joinIntoString ("\n");

        for (const auto& entry : open)
            EXPECT_LE (entry.upToFirstOccurrenceOf (" ", false, false).getIntValue(), 2) << entry;

        EXPECT_TRUE (collected (opener.pid())) << "state " << processState (opener.pid());
    }

    EXPECT_FALSE (trap.exists());
    EXPECT_TRUE (reaperEmpty());

    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    ::close (file);
}

// An opener that runs on (xdg-open can keep a browser in the foreground for
// hours) is neither waited for nor killed: the reaper looks at it often in
// its first seconds, then once a second, beyond the time after which it
// kills a program told to end; once it ends it is collected, and the reaper
// stops.
TEST (ProcessLaunch, AnOpenerThatRunsOnIsCollectedWhenItEndsAndNeverKilled)
{
    namespace Reaper = Kelmora::ChildReaper;
    ASSERT_TRUE (reaperEmpty());
    RecordingOpener opener (true);

    ASSERT_TRUE (Kelmora::openInDefaultBrowser ("https://www.pallowen.com/"));
    EXPECT_EQ (Reaper::numRunning(), 1);
    EXPECT_EQ (Reaper::tickMilliseconds(), Reaper::fastTickMilliseconds);

    ASSERT_TRUE (opener.waitForTheRecord());
    const int pid = opener.pid();
    ASSERT_GT (pid, 0);

    // It slows down; by then a program told to end would have been killed.
    EXPECT_TRUE (runMessageLoopUntil ([] { return Reaper::tickMilliseconds() == Reaper::slowTickMilliseconds; }, eventTimeout));
    EXPECT_TRUE (processRuns (pid)) << "state " << processState (pid);
    EXPECT_EQ (Reaper::numRunning(), 1);

    // Its end comes from outside (the user closed the browser).
    ASSERT_EQ (::kill (pid, SIGTERM), 0);
    EXPECT_TRUE (collected (pid)) << "state " << processState (pid);
    EXPECT_TRUE (reaperEmpty());
    EXPECT_EQ (Reaper::tickMilliseconds(), 0);
}
