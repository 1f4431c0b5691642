// The manual page's window, embedded in the viewer: let go as it arrives
// while another program on the display moves it (its moves read before or
// after the close), nothing the framework did for the embedding runs after
// the embedding was deleted, and the page's window is not shown again; and
// the embedding and the page's window keep the viewer's size when the viewer
// is resized or the page's window is resized from elsewhere.
//
// Another program on the display is a connection of this test's own. The
// framework reads the display's events where the test says (as a host's run
// loop does when the display's descriptor is readable), so the order of
// those events and the posted messages is the test's, not the machine's.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/FreedBlockGuard.h"
#include "support/ManualViewProgram.h"
#include "ui/settings/ManualViewProcess.h"
#include "ui/settings/ManualViewer.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cstddef>
#include <sys/socket.h>
#include <sys/un.h>

// Last: it brings Xlib, whose names are macros.
#include "support/OtherDisplayClient.h"

using namespace KelmoraTest;
using Kelmora::ManualViewer;
namespace Manual = Kelmora::Manual;

namespace
{
constexpr int eventTimeout = 60000;

/** The framework's own connection to the display, among the descriptors its
    run loop watches: the one whose other end has a name (the display's
    socket), where the message queue's is an unnamed pair. -1 when none is. */
int frameworkDisplayConnection()
{
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        sockaddr_un peer {};
        socklen_t length = sizeof (peer);

        if (::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) == 0
            && (peer.sun_family != AF_UNIX || length > (socklen_t) (offsetof (sockaddr_un, sun_path) + 1)))
            return fd;
    }

    return -1;
}

/** The framework reads and handles every event of the display's that has
    come to its connection, as the run loop does when that descriptor is
    readable; nothing else runs meanwhile (no posted message, no timer). */
void frameworkReadsTheDisplay (int connection)
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

/** A round trip on the framework's connection (it asks where the pointer
    is): everything the display sent it before its answer, the events of
    every request another program had done by then among it, waits in the
    framework's queue afterwards. */
void frameworkHasEverythingTheDisplaySent()
{
    juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
}

struct EmbeddedManual
{
    explicit EmbeddedManual (const juce::String& fileName)
    {
        const juce::String page = "<html><body style=\"background:#070a14;color:#d0d8e0\"><h1>Kelmora</h1></body></html>";
        bytes.append (page.toRawUTF8(), page.getNumBytesAsUTF8());
        source.htmlFileName = fileName;
        source.htmlData = bytes.getData();
        source.htmlSize = bytes.getSize();
    }

    juce::MemoryBlock bytes;
    Manual::Source source;
};

/** A viewer in a window of its own, 800 x 600. */
struct ViewerOnScreen
{
    explicit ViewerOnScreen (const juce::String& fileName) : manual (fileName), viewer ("Kelmora", manual.source)
    {
        parent.addChildComponent (viewer);
        window = std::make_unique<ScopedDesktopWindow> (parent, juce::Rectangle<int> { 0, 0, 800, 600 });
        viewer.setBounds (parent.getLocalBounds());
    }

    ~ViewerOnScreen()
    {
        viewer.close();
        window.reset();
        runMessageLoopUntil ([] { return Kelmora::ManualViewProcess::numEnding() == 0; }, eventTimeout);
    }

    ManualViewer::Browser* browser() const { return dynamic_cast<ManualViewer::Browser*> (viewer.getWebView()); }

    ScopedFreshHome home;
    EmbeddedManual manual;
    ManualViewer viewer;
    juce::Component parent;
    std::unique_ptr<ScopedDesktopWindow> window;
};
} // namespace

//==============================================================================
// Eight times in each order: the manual opened, its page's window arrives,
// another program moves and resizes that window, and the manual is closed,
// all in one turn of the message loop; the framework reads the display's
// events of that turn (the window's arrival and its move among them) either
// after the close, before anything posted runs, or while the embedding still
// lives (so it has handled its page window's changes when it is deleted). At
// the end every message posted meanwhile runs: none may touch an embedding
// that was deleted, and no page's window is shown again once the manual was
// closed. Every block freed meanwhile is kept and spoilt (FreedBlockGuard.h),
// so a posted call on a deleted embedding ends the test every time, in any
// build.
TEST (ManualEmbedding, LetGoAsItsPageArrivesNothingCallsItAfterwards)
{
    OtherProgram other;
    ASSERT_TRUE (other.connected()) << "no X11 display";
    ViewerOnScreen rig ("Kelmora-Test-Manual-Embedding.html");
    const auto connection = frameworkDisplayConnection();
    ASSERT_GE (connection, 0) << "the framework has no connection to the display";

    // Views whose page windows the test makes: no program behind them.
    rig.viewer.canCreateWebView = [] { return true; };
    rig.viewer.makeWebView = [] (const juce::String&, ManualViewer::WebViewEvents events)
    {
        return std::make_unique<ManualViewer::Browser> (std::move (events));
    };

    for (const bool readWhileItLives : { false, true })
    {
        SCOPED_TRACE (readWhileItLives ? "its page's events read while it lives" : "its page's events read after the close");
        juce::Array<::Window> pages;
        ScopedFreedBlockGuard guard;

        for (int turn = 0; turn < 8; ++turn)
        {
            SCOPED_TRACE (turn);
            const auto page = other.makeWindow (320, 240);
            pages.add (page);

            rig.viewer.open();
            auto* browser = rig.browser();
            ASSERT_NE (browser, nullptr);
            browser->windowArrived (page);
            ASSERT_TRUE (browser->hasEmbeddedView());

            other.moveAndResize (page, 10 + turn, 20 + turn, 300 + turn, 200 + turn);

            if (readWhileItLives)
            {
                frameworkHasEverythingTheDisplaySent();
                frameworkReadsTheDisplay (connection);
            }

            rig.viewer.close();
            ASSERT_EQ (rig.viewer.getWebView(), nullptr);

            frameworkReadsTheDisplay (connection);
        }

        EXPECT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        EXPECT_GT (guard.numKept(), 0u);

        for (const auto page : pages)
            EXPECT_FALSE (other.shown (page)) << "a page's window came back on screen after the manual was closed";
    }
}

// The embedding and the page's window keep the view's bounds: as the viewer
// is resized, and when the page's window is resized from elsewhere (another
// program), both come back to the view's size and stay there.
TEST (ManualEmbedding, TheEmbeddingKeepsTheViewersBounds)
{
    OtherProgram other;
    ASSERT_TRUE (other.connected()) << "no X11 display";
    ASSERT_TRUE (ManualViewer::webViewCanBeCreated (builtManualViewProgram()))
        << "the manual view program " << builtManualViewProgram().getFullPathName() << " is missing";

    ViewerOnScreen rig ("Kelmora-Test-Manual-Bounds.html");
    rig.viewer.viewProgram = builtManualViewProgram();
    rig.viewer.open();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.browser() != nullptr && rig.browser()->hasEmbeddedView() && rig.viewer.isLoaded(); },
                                      eventTimeout)) << rig.viewer.getStatusText();

    auto& browser = *rig.browser();
    auto& embedding = *browser.getEmbeddedView();
    const auto page = (::Window) browser.getEmbeddedWindowId();

    // How often the embedding's bounds change: a few times for each resize,
    // not on and on.
    struct Counter : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component&, bool, bool) override { ++changes; }
        int changes = 0;
    } counter;
    embedding.addComponentListener (&counter);

    const auto keepsTheViewsSize = [&]
    {
        return embedding.getBounds() == browser.getLocalBounds() && other.sizeOf (page) == browser.getLocalBounds().withZeroOrigin();
    };

    EXPECT_TRUE (runMessageLoopUntil (keepsTheViewsSize, eventTimeout))
        << embedding.getBounds().toString() << ", page " << other.sizeOf (page).toString();

    struct Step
    {
        const char* name;
        juce::Rectangle<int> viewer;  ///< the viewer's new bounds, or empty for none
        juce::Rectangle<int> outside; ///< the page's window resized to that by another program, or empty
    };

    const Step steps[] = {
        { "the viewer made smaller", { 0, 0, 640, 480 }, {} },
        { "the page resized by another program", {}, { 0, 0, 300, 200 } },
        { "the viewer made larger", { 0, 0, 760, 580 }, {} },
        { "the page made larger by another program", {}, { 0, 0, 900, 700 } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto changesBefore = counter.changes;

        if (! step.viewer.isEmpty())
        {
            rig.viewer.setBounds (step.viewer);
            EXPECT_EQ (browser.getBounds(), juce::Rectangle<int> (0, 41, step.viewer.getWidth(), step.viewer.getHeight() - 41));
        }
        else
        {
            // Done on the display when this returns: until the viewer has put
            // it back, the page's window has the other program's size.
            other.moveAndResize (page, 0, 0, step.outside.getWidth(), step.outside.getHeight());
            EXPECT_EQ (other.sizeOf (page), step.outside);
        }

        EXPECT_TRUE (runMessageLoopUntil (keepsTheViewsSize, eventTimeout))
            << embedding.getBounds().toString() << ", page " << other.sizeOf (page).toString() << ", view " << browser.getLocalBounds().toString();

        // Settled: what the display and the program still had to say has
        // been read, and nothing moved again.
        EXPECT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        EXPECT_TRUE (keepsTheViewsSize());
        EXPECT_LE (counter.changes - changesBefore, 4);
    }

    embedding.removeComponentListener (&counter);
}
