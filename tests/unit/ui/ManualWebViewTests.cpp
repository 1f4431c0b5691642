// The manual's real web view: its program, as the build placed it inside the
// VST3 bundle, drawing into a window the viewer embeds. The page shows and
// web addresses leave for the default browser; the program ends on its
// input's end, with its parent, and when its window is taken out of the
// viewer, and keeps no descriptor it inherited; a program that ends before
// its window opens sends the manual to the default browser. Opening and
// closing never wait on the program, not even a stopped one, and twenty
// openings leave this process's descriptors as they were. This process loads
// neither GTK nor WebKit.
//
// Every wait is for an event (a line from the program, a message coming
// back, a process gone). The one bound on time is on the viewer's own calls,
// which never wait for the program: a call that did would last as long as the
// program's grace before it is killed, so each stays under half of it. How
// long they take is reported, not asserted, as are the longest gaps of the
// message loop.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/FakeOpener.h"
#include "support/ManualViewProgram.h"
#include "core/EmbeddedFiles.h"
#include "ui/settings/ManualViewProcess.h"
#include "ui/settings/ManualViewer.h"

#include <csignal>
#include <iostream>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace KelmoraTest;
using Kelmora::ManualViewer;
using Kelmora::ManualViewProcess;
namespace Manual = Kelmora::Manual;

namespace
{
const juce::String header = "KELMORA USER MANUAL";

/** The bound on one call of the viewer's own (open, close, CLOSE): it starts
    or lets go of the program and never waits for it. A call that waited for
    a program that does not answer (stopped, here) would hold the thread for
    the program's grace before it is killed; half of that is far above what
    the call takes on a loaded machine (tens of milliseconds) and far below
    what a wait would take. It holds for the call's own time (see Hold). */
constexpr double callBoundMilliseconds = ManualViewProcess::graceMilliseconds / 2.0;

/** The generous bound on an event the program or the system delivers. */
constexpr int eventTimeout = 60000;

/** The program is part of the product, and these tests run on an X11
    display: a program the build did not place, or no display, fails the test. */
#define REQUIRE_THE_WEB_VIEW()                                                                                       \
    ASSERT_TRUE (ManualViewer::webViewCanBeCreated (builtManualViewProgram()))                                       \
        << "No web view: the manual view program " << builtManualViewProgram().getFullPathName()                      \
        << " is missing or cannot run, or there is no X11 display (DISPLAY=\""                                          \
        << juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) << "\")"

/** A page of the manual's own look that, once loaded, follows an anchor of
    its own and then a link to the maker's site. */
const juce::String pageWithALink =
    "<html><body style=\"background:#070a14;color:#d0d8e0\"><h1 id=\"top\">Kelmora</h1>"
    "<p><a id=\"out\" href=\"https://www.pallowen.com/\">site</a></p>"
    "<script>window.addEventListener ('load', function () { setTimeout (function () {"
    " location.hash = '#top'; document.getElementById ('out').click(); }, 0); });</script>"
    "</body></html>";

const juce::String plainPage = "<html><body style=\"background:#070a14;color:#d0d8e0\"><h1>Kelmora</h1><p>Words.</p></body></html>";

struct EmbeddedManual
{
    explicit EmbeddedManual (const juce::String& text) : bytes (text.toRawUTF8(), text.getNumBytesAsUTF8())
    {
        source.htmlFileName = "Kelmora-Test-Manual-Web.html";
        source.htmlData = bytes.getData();
        source.htmlSize = bytes.getSize();
    }

    juce::MemoryBlock bytes;
    Manual::Source source;
};

double now() { return juce::Time::getMillisecondCounterHiRes(); }

/** How long this thread has waited for a core so far (ms): ready to run,
    while the machine ran other work. 0 where the system does not say. */
double waitedForACore()
{
    const auto fields = juce::StringArray::fromTokens (readProcFile ("/proc/thread-self/schedstat"), " ", "");
    return fields.size() >= 2 ? (double) fields[1].getLargeIntValue() * 1.0e-6 : 0.0;
}

/** How long a call of the viewer's held the message thread: in all, and of
    that the part that was the call's own (working, or waiting on anything:
    the display, the system, a program), which leaves out only the time a
    busy machine kept the thread waiting for a core. */
struct Hold
{
    double wall = 0, own = 0;
    juce::String call; ///< which call it was

    /** Keeps the longer of the two. */
    Hold& operator|= (const Hold& other)
    {
        if (other.own > own)
            *this = other;

        return *this;
    }
};

template <typename Call>
Hold timed (Call&& call)
{
    const auto waitedBefore = waitedForACore();
    const auto start = now();
    call();
    const auto wall = now() - start;
    return { wall, wall - (waitedForACore() - waitedBefore), {} };
}

/** Posts a message and runs the loop until it has come back: the message
    thread is free. */
bool aPostedMessageComesBack()
{
    auto back = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([back] { *back = true; });
    return runMessageLoopUntil ([&] { return *back; }, eventTimeout);
}

/** The longest gap between two ticks of a fast timer on the message thread,
    while it lives: how long the thread was held at most. Reported, not
    asserted (a busy machine stretches it without any fault of ours). */
class HoldProbe : private juce::Timer
{
public:
    HoldProbe() { startTimer (2); }
    ~HoldProbe() override { stopTimer(); }

    double longestGap() const noexcept { return longest; }

private:
    void timerCallback() override
    {
        const auto t = now();

        if (last > 0)
            longest = juce::jmax (longest, t - last);

        last = t;
    }

    double last = 0, longest = 0;
};

bool gone (int pid) { return ! processRuns (pid); }

/** Runs the message loop (the viewer reads the program on it) until the
    desktop's opener has been started that many times. */
bool openerCalledTimes (const FakeOpener& opener, int count)
{
    return runMessageLoopUntil ([&] { return opener.calls().size() >= count; }, eventTimeout);
}

bool goneWithinTheTimeout (int pid)
{
    return runMessageLoopUntil ([pid] { return gone (pid); }, eventTimeout);
}

/** Every program let go has been collected. */
bool allCollected()
{
    return runMessageLoopUntil ([] { return ManualViewProcess::numEnding() == 0; }, eventTimeout);
}

bool mapsTheToolkits()
{
    const auto maps = readProcFile ("/proc/self/maps");
    return maps.contains ("libgtk-3") || maps.contains ("libgdk-3") || maps.contains ("libwebkit2gtk")
           || maps.contains ("libjavascriptcoregtk");
}

/** The viewer with the real program, in a window of its own. */
struct RealViewer
{
    explicit RealViewer (const juce::String& page = plainPage) : manual (page), viewer ("Kelmora", manual.source)
    {
        viewer.viewProgram = builtManualViewProgram();
        // No tick of the watchdog retries while a slow machine loads the page.
        viewer.tickWatchdogByHand();
        parent.addChildComponent (viewer);
        window = std::make_unique<ScopedDesktopWindow> (parent, juce::Rectangle<int> { 0, 0, 800, 600 });
        viewer.setBounds (parent.getLocalBounds());
    }

    ~RealViewer()
    {
        viewer.close();
        window.reset();
        allCollected();
    }

    ManualViewer::Browser* browser() const { return dynamic_cast<ManualViewer::Browser*> (viewer.getWebView()); }

    bool embedded() const { return browser() != nullptr && browser()->hasEmbeddedView(); }

    ScopedFreshHome home;
    EmbeddedManual manual;
    ManualViewer viewer;
    juce::Component parent;
    std::unique_ptr<ScopedDesktopWindow> window;
};

/** Reads the program's events until one of the kind arrives (or its output ends). */
bool readUntil (ManualViewProcess& program, ManualViewProcess::Event::Kind kind)
{
    bool seen = false;

    runMessageLoopUntil ([&]
    {
        for (const auto& e : program.read())
            seen = seen || e.kind == kind;

        return seen || program.hasEnded();
    }, eventTimeout);

    return seen;
}

/** The pipes a process has open, as the system names them ("pipe:[inode]"). */
juce::StringArray pipesOf (int pid)
{
    juce::StringArray pipes;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (pid) + "/fd"), false, "*",
                                                            juce::File::findFilesAndDirectories))
    {
        char target[256] = {};
        const auto n = ::readlink (entry.getFile().getFullPathName().toRawUTF8(), target, sizeof (target) - 1);

        if (n > 0 && juce::String (target).startsWith ("pipe:"))
            pipes.add (juce::String (target, (size_t) n));
    }

    return pipes;
}

juce::String pipeName (int fd)
{
    char target[256] = {};
    const auto n = ::readlink (("/proc/self/fd/" + juce::String (fd)).toRawUTF8(), target, sizeof (target) - 1);
    return n > 0 ? juce::String (target, (size_t) n) : juce::String();
}

} // namespace

//==============================================================================
TEST (ManualWebView, ShowsThePageAndSendsWebAddressesOut)
{
    REQUIRE_THE_WEB_VIEW();
    FakeOpener opener;
    RealViewer rig (pageWithALink);
    auto& viewer = rig.viewer;

    viewer.open();
    ASSERT_TRUE (viewer.isVisible());
    ASSERT_NE (rig.browser(), nullptr);
    EXPECT_EQ (viewer.getStatusText(), header + "  -  loading...");

    ASSERT_TRUE (runMessageLoopUntil ([&] { return viewer.isLoaded(); }, eventTimeout)) << viewer.getStatusText();
    EXPECT_EQ (viewer.getStatusText(), header);
    ASSERT_TRUE (rig.embedded());
    EXPECT_EQ (rig.browser()->getEmbeddedView()->getBounds(), rig.browser()->getLocalBounds());
    EXPECT_EQ (rig.browser()->getBounds(), juce::Rectangle<int> (0, 41, 800, 559));

    // The page's anchor stayed in the view; its link to the site went out.
    EXPECT_TRUE (openerCalledTimes (opener, 1));
    EXPECT_EQ (opener.calls(), juce::StringArray ("https://www.pallowen.com/"));
    EXPECT_TRUE (viewer.isLoaded());

    // What else a page can ask for: mail goes out, anything else is ignored;
    // an error without a text still says something.
    auto* browser = rig.browser();
    browser->linkAsked ("file:///etc/hostname");
    browser->linkAsked ("MAILTO:help@pallowen.com");
    EXPECT_TRUE (openerCalledTimes (opener, 2));
    EXPECT_EQ (opener.calls(), juce::StringArray ({ "https://www.pallowen.com/", "MAILTO:help@pallowen.com" }));
    browser->pageLoadHadNetworkError ({});
    EXPECT_EQ (viewer.getStatusText(), header + "  -  could not load: unknown error");

    // The page is drawn by the program; this process has none of its toolkits.
    EXPECT_FALSE (mapsTheToolkits());

    const auto pid = browser->getProgramPid();
    ASSERT_GT (pid, 0);
    viewer.close();
    EXPECT_EQ (viewer.getWebView(), nullptr);
    EXPECT_TRUE (goneWithinTheTimeout (pid));
    EXPECT_EQ (opener.calls().size(), 2);
}

// A program that ends before it reported its window cannot show the manual
// here: the default browser gets it, and nothing stays on screen.
TEST (ManualWebView, AProgramThatEndsBeforeItsWindowSendsTheManualToTheBrowser)
{
    REQUIRE_THE_WEB_VIEW();
    const juce::File endsAtOnce ("/bin/true");

    ASSERT_TRUE (endsAtOnce.existsAsFile());

    FakeOpener opener;
    RealViewer rig;
    rig.viewer.viewProgram = endsAtOnce;

    rig.viewer.open();
    EXPECT_TRUE (rig.viewer.isVisible());
    EXPECT_EQ (rig.viewer.getStatusText(), header + "  -  loading...");

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! opener.calls().isEmpty(); }, eventTimeout));
    EXPECT_EQ (opener.calls(), juce::StringArray (Manual::extractedCopy (rig.manual.source.htmlFileName).getFullPathName()));
    EXPECT_FALSE (rig.viewer.isVisible());
    EXPECT_EQ (rig.viewer.getWebView(), nullptr);
    EXPECT_EQ (rig.viewer.getStatusText(), header);

    // A missing program is no web view at all.
    EXPECT_FALSE (ManualViewer::webViewCanBeCreated (rig.home.getHome().getChildFile ("KelmoraManualView")));
}

//==============================================================================
TEST (ManualViewProgram, EndsWhenItsInputEnds)
{
    REQUIRE_THE_WEB_VIEW();
    ScopedFreshHome home;
    ManualViewProcess program;
    ASSERT_TRUE (program.start (builtManualViewProgram(), "about:blank").wasOk());
    ASSERT_TRUE (readUntil (program, ManualViewProcess::Event::Kind::window));
    const auto pid = program.getPid();
    ASSERT_GT (pid, 0);

    program.end();
    EXPECT_EQ (program.getPid(), 0);
    EXPECT_TRUE (goneWithinTheTimeout (pid));
    EXPECT_TRUE (allCollected());
}

// The program is told its parent's id and ends with that parent, however it
// ends; started for a parent that is not its own (one already gone), it
// ends at once without a window.
TEST (ManualViewProgram, EndsWithItsParent)
{
    REQUIRE_THE_WEB_VIEW();
    ScopedFreshHome home;
    const auto path = builtManualViewProgram().getFullPathName().toStdString();

    for (const bool ownParent : { true, false })
    {
        SCOPED_TRACE (ownParent ? "its parent killed" : "another parent");

        // Its output comes to us; its input stays open in the parent.
        int output[2] = { -1, -1 };
        ASSERT_EQ (::pipe2 (output, O_CLOEXEC), 0);

        // The parent: a process of its own that starts the program and waits.
        const auto parent = ::fork();

        if (parent == 0)
        {
            int input[2];

            if (::pipe (input) != 0)
                ::_exit (1);

            const auto self = std::to_string (ownParent ? ::getpid() : 1);
            char* const argv[] = { const_cast<char*> (path.c_str()), const_cast<char*> ("--parent"),
                                   const_cast<char*> (self.c_str()), const_cast<char*> ("about:blank"), nullptr };
            posix_spawn_file_actions_t actions;
            ::posix_spawn_file_actions_init (&actions);
            ::posix_spawn_file_actions_adddup2 (&actions, input[0], 0);
            ::posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
            pid_t child = 0;

            if (::posix_spawn (&child, argv[0], &actions, nullptr, argv, environ) != 0)
                ::_exit (1);

            ::close (output[1]);

            for (;;)
                ::pause();
        }

        ASSERT_GT (parent, 0);
        ::close (output[1]);

        // Reads the program's output to its end, or to its window.
        juce::String said;
        const auto readFor = [&] (const juce::String& what)
        {
            for (;;)
            {
                pollfd ready { output[0], POLLIN, 0 };

                if (::poll (&ready, 1, eventTimeout) <= 0)
                {
                    ADD_FAILURE() << "the program said nothing more, and did not end";
                    return false;
                }

                char chunk[256];
                const auto n = ::read (output[0], chunk, sizeof (chunk));

                if (n > 0)
                {
                    said << juce::String (chunk, (size_t) n);

                    if (what.isNotEmpty() && said.contains (what))
                        return true;
                }
                else if (n < 0 && errno == EINTR)
                {
                    continue;
                }
                else
                {
                    return false; // its end
                }
            }
        };

        if (ownParent)
        {
            ASSERT_TRUE (readFor ("window ")) << said;
            const auto program = childrenOf (parent);
            ASSERT_EQ (program.size(), 1u);

            ::kill (parent, SIGKILL);
            ::waitpid (parent, nullptr, 0);

            // Its output ends: the program ended (the parent's copy went with it).
            EXPECT_FALSE (readFor ({}));
            EXPECT_TRUE (runMessageLoopUntil ([&] { return gone (program[0]); }, eventTimeout));
        }
        else
        {
            EXPECT_FALSE (readFor ("window "));
            EXPECT_FALSE (said.contains ("window")) << said;
            ::kill (parent, SIGKILL);
            ::waitpid (parent, nullptr, 0);
        }

        ::close (output[0]);
    }
}

// A descriptor this process left open to its children is not kept by the
// program; and one program's input is never held by another, so ending the
// first while a second runs ends it.
TEST (ManualViewProgram, KeepsNoDescriptorItInherited)
{
    REQUIRE_THE_WEB_VIEW();
    ScopedFreshHome home;

    int leaked[2] = { -1, -1 };
    ASSERT_EQ (::pipe (leaked), 0); // not closed on exec: a careless part of a host

    ManualViewProcess first, second;
    ASSERT_TRUE (first.start (builtManualViewProgram(), "about:blank").wasOk());
    ASSERT_TRUE (second.start (builtManualViewProgram(), "about:blank").wasOk());
    ASSERT_TRUE (readUntil (first, ManualViewProcess::Event::Kind::window));
    ASSERT_TRUE (readUntil (second, ManualViewProcess::Event::Kind::window));

    const auto firstPid = first.getPid();
    const auto secondPid = second.getPid();
    const auto pipes = pipesOf (firstPid);
    EXPECT_FALSE (pipes.contains (pipeName (leaked[0])));
    EXPECT_FALSE (pipes.contains (pipeName (leaked[1])));

    first.end();
    EXPECT_TRUE (goneWithinTheTimeout (firstPid));
    EXPECT_TRUE (processRuns (secondPid));

    second.end();
    EXPECT_TRUE (goneWithinTheTimeout (secondPid));
    ::close (leaked[0]);
    ::close (leaked[1]);
}

// Its window taken out of the viewer (as closing does), the program ends
// even while its input stays open; the viewer says the view ended.
TEST (ManualViewProgram, EndsWhenItsWindowIsTakenOut)
{
    REQUIRE_THE_WEB_VIEW();
    RealViewer rig;
    rig.viewer.open();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.embedded() && rig.viewer.isLoaded(); }, eventTimeout));

    const auto pid = rig.browser()->getProgramPid();
    auto* embedding = dynamic_cast<juce::XEmbedComponent*> (rig.browser()->getEmbeddedView());
    ASSERT_NE (embedding, nullptr);
    embedding->removeClient();

    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! rig.viewer.isLoaded(); }, eventTimeout));
    EXPECT_EQ (rig.viewer.getStatusText(), header + "  -  could not load: the manual view ended");
    EXPECT_TRUE (goneWithinTheTimeout (pid));
}

//==============================================================================
namespace
{
/** The editor on screen with the real program behind its manual viewer. */
struct EditorWithManual
{
    EditorWithManual()
    {
        harness.open (980, 750);
        harness.showOnDesktop();
        viewer().viewProgram = builtManualViewProgram();
        // No tick of the watchdog changes the status or retries while a slow
        // machine starts the program.
        viewer().tickWatchdogByHand();

        // The manual's copy is written once, at the first opening after an
        // install; here before anything is timed.
        Manual::Source manual;
        manual.htmlFileName = "Kelmora-Frenn-User-Manual.html";

        if (const auto embedded = Kelmora::findEmbeddedFile ("Kelmora-Frenn-User-Manual.html"); embedded.data != nullptr)
        {
            manual.htmlData = embedded.data;
            manual.htmlSize = (juce::uint64) embedded.size;
        }

        Manual::locateHtml (manual);
    }

    ~EditorWithManual() { allCollected(); }

    ManualViewer& viewer() { return harness.editor->getOverlays()->getManualViewer(); }
    ManualViewer::Browser* browser() { return dynamic_cast<ManualViewer::Browser*> (viewer().getWebView()); }
    int programPid() { return browser() != nullptr ? browser()->getProgramPid() : 0; }

    /** Waits until the program has been started (it is started on a thread of
        its own, the viewer never waiting for that). */
    bool programStarts() { return runMessageLoopUntil ([this] { return programPid() > 0; }, eventTimeout); }

    /** Opens the manual as HELP does; how long that held the message thread. */
    Hold open()
    {
        auto hold = timed ([this] { harness.editor->getOverlays()->openManual(); });
        hold.call = "open";
        return hold;
    }

    /** CLOSE, as a click on it runs it; how long that held the message thread. */
    Hold close()
    {
        auto hold = timed ([this] { viewer().getCloseButton().onClick(); });
        hold.call = "CLOSE";
        return hold;
    }

    EditorHarness harness { Kelmora::EditorScaling::compact };
};

void report (const char* what, const Hold& longestCall, double longestGap)
{
    std::cout << "[ FIGURES  ] " << what << ": longest call of the viewer (" << longestCall.call << ") "
              << juce::String (longestCall.wall, 1) << " ms (" << juce::String (longestCall.own, 1)
              << " ms its own), longest gap between two turns of the message loop "
              << juce::String (longestGap, 1) << " ms\n";
}
} // namespace

// The program stopped as it starts (a loaded machine, a debugger): the viewer
// shows "loading...", the message thread goes on, CLOSE returns at once, and
// the stopped program is killed and collected later. It is stopped before it
// does anything: what the viewer starts stops itself first, then runs the
// program (a stop sent from here could come after it had shown the page).
TEST (ManualWebView, OpeningWithItsProgramStoppedLeavesTheEditorResponsive)
{
    REQUIRE_THE_WEB_VIEW();
    EditorWithManual rig;
    TemporaryFolder folder;
    const auto stopsAsItStarts = folder.getChildFile ("KelmoraManualView");
    ASSERT_TRUE (stopsAsItStarts.replaceWithText ("#!/bin/sh\nkill -STOP $$\nexec '" + builtManualViewProgram().getFullPathName() + "' \"$@\"\n",
                                                  false, false, "\n"));
    ASSERT_TRUE (stopsAsItStarts.setExecutePermission (true));
    rig.viewer().viewProgram = stopsAsItStarts;
    HoldProbe probe;

    const auto opening = rig.open();
    ASSERT_TRUE (rig.programStarts());
    const auto pid = rig.programPid();
    ASSERT_TRUE (runMessageLoopUntil ([pid] { return processState (pid) == 'T'; }, eventTimeout)) << "the program did not stop";

    EXPECT_LT (opening.own, callBoundMilliseconds);
    EXPECT_TRUE (rig.viewer().isVisible());
    EXPECT_TRUE (aPostedMessageComesBack());
    EXPECT_EQ (rig.viewer().getStatusText(), header + "  -  loading...");

    const auto closing = rig.close();
    EXPECT_LT (closing.own, callBoundMilliseconds);
    EXPECT_FALSE (rig.viewer().isVisible());
    EXPECT_TRUE (aPostedMessageComesBack());

    EXPECT_TRUE (goneWithinTheTimeout (pid)) << "the stopped program was not ended";
    auto longest = opening;
    report ("opened with the program stopped", longest |= closing, probe.longestGap());
}

// The page shown, the program stopped, CLOSE: the viewer goes at once and the
// message thread keeps turning through the three seconds the program stays
// stopped; the program is ended and collected without anyone waiting.
TEST (ManualWebView, ClosingWithItsProgramStoppedForThreeSecondsReturnsAtOnce)
{
    REQUIRE_THE_WEB_VIEW();
    EditorWithManual rig;
    rig.open();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.browser() != nullptr && rig.browser()->hasEmbeddedView() && rig.viewer().isLoaded(); },
                                      eventTimeout));

    const auto pid = rig.programPid();
    ::kill (pid, SIGSTOP);
    HoldProbe probe;

    const auto closing = rig.close();
    EXPECT_LT (closing.own, callBoundMilliseconds);
    EXPECT_FALSE (rig.viewer().isVisible());
    EXPECT_EQ (rig.viewer().getWebView(), nullptr);

    // Three seconds of a stopped program: messages keep coming back all along.
    int roundTrips = 0;
    const auto stoppedUntil = now() + 3000.0;

    while (now() < stoppedUntil)
    {
        ASSERT_TRUE (aPostedMessageComesBack());
        ++roundTrips;
    }

    EXPECT_GT (roundTrips, 1);
    ::kill (pid, SIGCONT);
    EXPECT_TRUE (goneWithinTheTimeout (pid));
    report ("closed with the program stopped for 3 s", closing, probe.longestGap());
}

// Twenty openings and closings, the program running normally (closed as its
// window arrives, or once the page has loaded) or stopped as it starts: no
// call of the viewer's holds the message thread, and once every program is
// collected this process has the descriptors it had before.
TEST (ManualWebView, TwentyOpeningsLeaveTheDescriptorsAsTheyWere)
{
    REQUIRE_THE_WEB_VIEW();

    for (const bool stopped : { false, true })
    {
        SCOPED_TRACE (stopped ? "program stopped" : "program running");
        EditorWithManual rig;
        ASSERT_TRUE (allCollected());
        const auto descriptors = openDescriptorCount();
        std::vector<int> pids;
        Hold longest;
        HoldProbe probe;

        for (int cycle = 0; cycle < 20; ++cycle)
        {
            SCOPED_TRACE (cycle);
            auto opening = rig.open();
            opening.call << " " << (cycle + 1);
            longest |= opening;
            ASSERT_TRUE (rig.programStarts());
            const auto pid = rig.programPid();
            pids.push_back (pid);

            if (stopped)
            {
                ::kill (pid, SIGSTOP);
                ASSERT_TRUE (aPostedMessageComesBack());
            }
            else
            {
                ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.browser()->hasEmbeddedView() && (cycle % 2 == 0 || rig.viewer().isLoaded()); },
                                                  eventTimeout)) << rig.viewer().getStatusText();
            }

            auto closing = rig.close();
            closing.call << " " << (cycle + 1);
            longest |= closing;
            ASSERT_FALSE (rig.viewer().isVisible());
        }

        EXPECT_LT (longest.own, callBoundMilliseconds);
        EXPECT_TRUE (allCollected());

        for (const auto pid : pids)
            EXPECT_TRUE (gone (pid)) << pid;

        EXPECT_EQ (openDescriptorCount(), descriptors);
        report (stopped ? "20 cycles, program stopped" : "20 cycles, program running", longest, probe.longestGap());
    }
}

// The editor closed with the manual open, as hosts close it (the editor
// goes, then its window; or the window first, taking the page's window with
// it): the program ends afterwards.
TEST (ManualWebView, ClosingTheEditorWithTheManualOpenLetsTheProgramGo)
{
    REQUIRE_THE_WEB_VIEW();

    for (const bool windowFirst : { false, true })
    {
        SCOPED_TRACE (windowFirst ? "window first" : "editor first");
        EditorWithManual rig;
        rig.open();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.browser() != nullptr && rig.browser()->hasEmbeddedView(); }, eventTimeout));
        const auto pid = rig.programPid();

        const auto closing = timed ([&]
        {
            if (windowFirst)
                rig.harness.window.reset();

            rig.harness.editor.reset();
            rig.harness.window.reset();
        });

        // The whole editor goes here, not only the viewer: its time is reported.
        std::cout << "[ FIGURES  ] the editor closed with the manual open (" << (windowFirst ? "window first" : "editor first")
                  << ") in " << juce::String (closing.wall, 1) << " ms\n";
        EXPECT_TRUE (goneWithinTheTimeout (pid));
    }
}
