// The web view's lifetime: its helper process ends with its parent however
// the parent ends, and only the fork made under the guard is touched; closing
// the manual viewer, or destroying it, while the real web view still has a
// message on its way returns at once, and the helper ends afterwards.
//
// (That the web engine's libraries stay loaded cannot be seen here: this
// executable links them. The shipped-build tests in tests/host/manual do.)

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/FakeOpener.h"
#include "ui/settings/ManualViewer.h"
#include "ui/settings/WebViewLifetime.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace KelmoraTest;
using Kelmora::ManualViewer;
namespace Lifetime = Kelmora::WebViewLifetime;

namespace
{
bool gone (int pid)
{
    const auto state = Lifetime::processState (pid);
    return state == 0 || state == 'Z' || state == 'X';
}

bool goneWithin (int pid, int milliseconds)
{
    for (int waited = 0; waited < milliseconds && ! gone (pid); waited += 10)
        juce::Thread::sleep (10);

    return gone (pid);
}

/** Forks a child that waits to be ended, once it runs (as the framework
    waits for its helper's first word before the view is made). */
pid_t forkSleeper()
{
    int ends[2] = {};

    if (::pipe (ends) != 0)
        return -1;

    const auto pid = ::fork();

    if (pid == 0)
    {
        const char ready = 1;
        (void) ! ::write (ends[1], &ready, 1);

        for (;;)
            ::pause();
    }

    char ready = 0;
    (void) ! ::read (ends[0], &ready, 1);
    ::close (ends[0]);
    ::close (ends[1]);
    return pid;
}

void endChild (pid_t pid)
{
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}
} // namespace

TEST (WebViewLifetime, OnlyTheForkUnderTheGuardIsNoted)
{
    // Forked under the guard: noted.
    pid_t made = 0;
    Lifetime::Helper helper;
    auto view = Lifetime::makeGuarded ([&made]
    {
        made = forkSleeper();
        return std::make_unique<juce::Component>();
    }, helper);

    ASSERT_GT (made, 0);
    EXPECT_EQ (helper.pid, made);
    endChild (made);

    // Forked outside it, or by another thread while it is armed: untouched.
    const auto outside = forkSleeper();
    pid_t byOther = 0;
    Lifetime::Helper other;
    Lifetime::makeGuarded ([&byOther]
    {
        std::thread ([&byOther] { byOther = forkSleeper(); }).join();
        return std::make_unique<juce::Component>();
    }, other);

    EXPECT_EQ (other.pid, 0);
    endChild (outside);
    endChild (byOther);
}

// A process that forks its helper under the guard, then ends: the helper ends
// with it, whether the process leaves or is killed.
TEST (WebViewLifetime, TheHelperEndsWithItsParent)
{
    for (const bool killed : { false, true })
    {
        SCOPED_TRACE (killed ? "killed" : "exits");
        int pipeEnds[2] = {};
        ASSERT_EQ (::pipe (pipeEnds), 0);

        const auto parent = ::fork();

        if (parent == 0)
        {
            Lifetime::Helper helper;
            Lifetime::makeGuarded ([] { forkSleeper(); return std::unique_ptr<juce::Component>(); }, helper);
            const int pid = helper.pid;
            (void) ! ::write (pipeEnds[1], &pid, sizeof (pid));

            if (! killed)
                ::_exit (0);

            for (;;)
                ::pause();
        }

        int helper = 0;
        ASSERT_EQ (::read (pipeEnds[0], &helper, sizeof (helper)), (ssize_t) sizeof (helper));
        ::close (pipeEnds[0]);
        ::close (pipeEnds[1]);
        ASSERT_GT (helper, 0);

        if (killed)
            ::kill (parent, SIGKILL);

        ::waitpid (parent, nullptr, 0);
        EXPECT_TRUE (goneWithin (helper, 3000)) << "the helper outlived its parent";

        if (! gone (helper))
            ::kill (helper, SIGKILL);
    }
}

//==============================================================================
namespace
{
struct RealViewer
{
    RealViewer()
        : manual ("<html><body><h1>Kelmora</h1><p>Words.</p></body></html>"),
          bytes (manual.toRawUTF8(), manual.getNumBytesAsUTF8())
    {
        Kelmora::Manual::Source source;
        source.htmlFileName = "Kelmora-Test-Manual-Lifetime.html";
        source.htmlData = bytes.getData();
        source.htmlSize = bytes.getSize();
        viewer = std::make_unique<ManualViewer> ("Kelmora", source);
        parent.addChildComponent (*viewer);
        window = std::make_unique<ScopedDesktopWindow> (parent, juce::Rectangle<int> { 0, 0, 800, 600 });
        viewer->setBounds (parent.getLocalBounds());
    }

    ~RealViewer()
    {
        viewer.reset();
        Kelmora::Manual::extractedCopy ("Kelmora-Test-Manual-Lifetime.html").deleteFile();
    }

    int helperPid() const
    {
        auto* browser = dynamic_cast<ManualViewer::Browser*> (viewer->getWebView());
        return browser != nullptr ? browser->helper.pid : 0;
    }

    FakeOpener opener;
    ScopedFreshHome home;
    juce::String manual;
    juce::MemoryBlock bytes;
    juce::Component parent;
    std::unique_ptr<ManualViewer> viewer;
    std::unique_ptr<ScopedDesktopWindow> window;
};

double millisecondsOf (const std::function<void()>& step)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    step();
    return juce::Time::getMillisecondCounterHiRes() - started;
}
} // namespace

// The page load sends messages that wait for the message thread; here it is
// held for a while, as a busy host holds it, before CLOSE (or, for the
// editor closing, before the viewer is destroyed).
TEST (WebViewLifetime, EndingTheRealViewWithAMessageOnItsWayReturnsAtOnce)
{
    if (! ManualViewer::webViewCanBeCreated())
        GTEST_SKIP() << "No web view on this system (WebKit2GTK or an X11 display missing).";

    struct Case
    {
        const char* name;
        int heldMilliseconds;
        bool destroy; // else CLOSE
    };

    const Case cases[] = {
        { "CLOSE at once", 0, false },
        { "CLOSE, held 300 ms", 300, false },
        { "destroyed, held 300 ms", 300, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RealViewer rig;
        rig.viewer->open();
        ASSERT_NE (rig.viewer->getWebView(), nullptr);
        const int helper = rig.helperPid();
        ASSERT_GT (helper, 0);

        juce::Thread::sleep (c.heldMilliseconds);

        const auto cost = millisecondsOf ([&]
        {
            if (c.destroy)
                rig.viewer.reset();
            else
                rig.viewer->close();
        });

        if (! c.destroy)
        {
            EXPECT_FALSE (rig.viewer->isVisible());
            EXPECT_EQ (rig.viewer->getWebView(), nullptr);
        }

        EXPECT_LT (cost, 1000.0);

        // It ends in the background, a few turns of the loop later, none long.
        double longestTurn = 0;
        EXPECT_TRUE (runMessageLoopUntil ([&]
        {
            longestTurn = juce::jmax (longestTurn, millisecondsOf ([] { runMessageLoopFor (1); }));
            return Lifetime::numRetiring() == 0;
        }, 5000));
        EXPECT_LT (longestTurn, 1000.0);
        EXPECT_TRUE (goneWithin (helper, 3000)) << "the helper did not end";
    }
}
