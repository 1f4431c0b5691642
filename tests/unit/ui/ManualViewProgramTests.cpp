// The manual's web view program, as the build placed it, on what goes wrong:
// a page that cannot be loaded (missing, or unreadable) is reported as
// failed and never as loaded, and the view shows why in light text on its
// dark ground; through the viewer the status line says why and the watchdog
// retries once. Until a page draws, the program's window shows the viewer's
// dark ground. An address too long for a line of the protocol is never
// reported, so never opened, and a line too long is never taken by the
// viewer. The program starts on X11 whatever GDK_BACKEND says.
//
// Every wait is for an event: a line from the program, its output's end, a
// status the viewer shows, the failed page on the screen, the program's
// window drawn, a process gone.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/FakeOpener.h"
#include "support/ManualViewProgram.h"
#include "ui/settings/ManualViewProcess.h"
#include "ui/settings/ManualViewProtocol.h"
#include "ui/settings/ManualViewer.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <unistd.h>

using namespace KelmoraTest;
using Kelmora::ManualViewer;
using Kelmora::ManualViewProcess;
using Kind = Kelmora::ManualViewProcess::Event::Kind;

namespace
{
constexpr int eventTimeout = 60000;
const juce::String header = "KELMORA USER MANUAL";
const juce::String plainPage = "<html><body style=\"background:#070a14;color:#d0d8e0\"><h1>Kelmora</h1><p>Words.</p></body></html>";

/** The web view is part of the product: where the build made its program and
    there is a display, it must run; a build without it fails here. */
#define REQUIRE_THE_WEB_VIEW()                                                                                      \
    ASSERT_TRUE (ManualViewer::webViewCanBeCreated (builtManualViewProgram()))                                      \
        << "the manual view program " << builtManualViewProgram().getFullPathName() << " is missing, or there is no X11 display"

/** One run of the program on an address, with all it said so far. */
struct ProgramRun
{
    explicit ProgramRun (const juce::String& address, const juce::File& programFile = builtManualViewProgram())
    {
        started = program.start (programFile, address).wasOk();
    }

    ~ProgramRun()
    {
        program.end();
        runMessageLoopUntil ([] { return ManualViewProcess::numEnding() == 0; }, eventTimeout);
    }

    /** Reads until something of the kind has been said (true) or the output ended. */
    bool readUntil (Kind kind)
    {
        return runMessageLoopUntil ([&] { take(); return count (kind) > 0 || program.hasEnded(); }, eventTimeout) && count (kind) > 0;
    }

    /** Reads to the end of its output. */
    bool readToTheEnd()
    {
        return runMessageLoopUntil ([&] { take(); return program.hasEnded(); }, eventTimeout);
    }

    void take()
    {
        for (auto& e : program.read())
            said.push_back (std::move (e));
    }

    int count (Kind kind) const
    {
        return (int) std::count_if (said.begin(), said.end(), [kind] (const auto& e) { return e.kind == kind; });
    }

    juce::StringArray texts (Kind kind) const
    {
        juce::StringArray list;

        for (const auto& e : said)
            if (e.kind == kind)
                list.add (e.text);

        return list;
    }

    unsigned long window() const
    {
        for (const auto& e : said)
            if (e.kind == Kind::window)
                return e.windowId;

        return 0;
    }

    ManualViewProcess program;
    bool started = false;
    std::vector<ManualViewProcess::Event> said;
};

//==============================================================================
/** What the screen shows in a window, read on a connection of our own. */
class Screen
{
public:
    struct Look
    {
        int light = 0; ///< pixels with every channel at 0xc0 or more, as near-white text has
        int dark = 0;  ///< pixels with every channel under 0x30, as the viewer's ground has
        int all = 0;   ///< 0 when the window could not be read (not on screen yet)

        /** Light text on a dark ground: some light pixels, mostly dark ones
            (a blank white sheet is no text). */
        bool lightTextOnDark() const noexcept { return light >= 40 && dark * 2 >= all && all > 0; }
    };

    static Screen& get()
    {
        static Screen screen;
        return screen;
    }

    Look look (unsigned long window, int width, int height) const
    {
        Look look;

        if (read (window, width, height, [&look] (juce::uint32 pixel)
            {
                const int r = (int) ((pixel >> 16) & 0xff), g = (int) ((pixel >> 8) & 0xff), b = (int) (pixel & 0xff);
                look.light += (r >= 0xc0 && g >= 0xc0 && b >= 0xc0) ? 1 : 0;
                look.dark += (r < 0x30 && g < 0x30 && b < 0x30) ? 1 : 0;
            }))
            look.all = width * height;

        return look;
    }

    /** The one colour (0xRRGGBB) the whole window shows, or -1 when it shows
        more than one or could not be read. */
    juce::int64 onlyColour (unsigned long window, int width, int height) const
    {
        juce::int64 only = -1;
        bool mixed = false;
        read (window, width, height, [&] (juce::uint32 rgb)
        {
            mixed = mixed || (only >= 0 && only != (juce::int64) rgb);
            only = rgb;
        });
        return mixed ? -1 : only;
    }

private:
    using ErrorHandler = int (*) (void*, void*);

    /** Hands each pixel of the window (0xRRGGBB) to the function; false when it could not be read. */
    template <typename Function>
    bool read (unsigned long window, int width, int height, Function&& each) const
    {
        if (connection == nullptr || width <= 0 || height <= 0)
            return false;

        // A window not on screen yet is an error of the request, not of ours.
        const auto previous = setErrorHandler ([] (void*, void*) { return 0; });
        void* image = getImage (connection, window, 0, 0, (unsigned int) width, (unsigned int) height, ~0ul, 2 /* ZPixmap */);
        sync (connection, 0);
        setErrorHandler (previous);

        if (image == nullptr)
            return false;

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                each ((juce::uint32) (getPixel (image, x, y) & 0xffffff));

        destroyImage (image);
        return true;
    }

    Screen()
    {
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

        if (x11 == nullptr)
            return;

        const auto symbol = [x11] (const char* name) { return ::dlsym (x11, name); };
        getImage = reinterpret_cast<decltype (getImage)> (symbol ("XGetImage"));
        getPixel = reinterpret_cast<decltype (getPixel)> (symbol ("XGetPixel"));
        destroyImage = reinterpret_cast<decltype (destroyImage)> (symbol ("XDestroyImage"));
        sync = reinterpret_cast<decltype (sync)> (symbol ("XSync"));
        setErrorHandler = reinterpret_cast<decltype (setErrorHandler)> (symbol ("XSetErrorHandler"));

        if (auto open = reinterpret_cast<void* (*) (const char*)> (symbol ("XOpenDisplay"));
            open != nullptr && getImage != nullptr && getPixel != nullptr && destroyImage != nullptr && sync != nullptr
            && setErrorHandler != nullptr)
            connection = open (nullptr);
    }

    void* connection = nullptr;
    void* (*getImage) (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    unsigned long (*getPixel) (void*, int, int) = nullptr;
    int (*destroyImage) (void*) = nullptr;
    int (*sync) (void*, int) = nullptr;
    ErrorHandler (*setErrorHandler) (ErrorHandler) = nullptr;
};

/** Runs the message loop (doing what else is asked on each turn) until the
    window shows light text on a dark ground; false if it never does. */
bool showsLightText (unsigned long window, std::function<juce::Rectangle<int>()> size, std::function<void()> onEachTurn = {})
{
    Screen::Look look;
    bool shown = false;

    runMessageLoopUntil ([&]
    {
        if (onEachTurn != nullptr)
            onEachTurn();

        if (! shown)
        {
            const auto area = size();
            look = Screen::get().look (window, area.getWidth(), area.getHeight());
            shown = look.lightTextOnDark();
        }

        return shown;
    }, eventTimeout);

    EXPECT_TRUE (shown) << "no light text on a dark ground: " << look.light << " light and " << look.dark << " dark of "
                        << look.all << " pixels";
    return shown;
}

/** Where the test windows go: off the corner where other tests put theirs. */
const juce::Rectangle<int> viewerArea { 1100, 460, 800, 600 };

//==============================================================================
/** A page that cannot be loaded, and what the system says about it. */
struct BrokenPage
{
    const char* name;
    juce::File file;
    juce::String why; ///< the system's words for the error
};

/** A copy of the manual that is missing, and one that cannot be read. The
    second is a file of mode 000; where the tests run as root (who reads it
    all the same) it is a link to a file that no one may read, root
    included: /proc/sys/vm/drop_caches, which is write-only. Either way the
    file is checked to be unreadable here before it is used. */
std::vector<BrokenPage> brokenPages (const juce::File& folder)
{
    std::vector<BrokenPage> pages;
    pages.push_back ({ "missing", folder.getChildFile ("Missing Manual.html"), std::strerror (ENOENT) });

    const auto unreadable = folder.getChildFile ("Unreadable Manual.html");
    unreadable.replaceWithText (plainPage);
    ::chmod (unreadable.getFullPathName().toRawUTF8(), 0);

    if (const int fd = ::open (unreadable.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC); fd >= 0)
    {
        ::close (fd);
        unreadable.deleteFile();
        ::symlink ("/proc/sys/vm/drop_caches", unreadable.getFullPathName().toRawUTF8());
    }

    const int fd = ::open (unreadable.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    const int error = errno;
    EXPECT_LT (fd, 0) << "a file that cannot be read could not be made";
    EXPECT_EQ (error, EACCES);

    if (fd >= 0)
        ::close (fd);

    pages.push_back ({ "unreadable", unreadable, std::strerror (EACCES) });
    return pages;
}
} // namespace

//==============================================================================
// A page that cannot be loaded is reported as failed, with the system's
// reason, and never as loaded: not even the page the view then shows in its
// place. That page reads light on the dark ground. The program's window is
// embedded here so the page is drawn; once its light text is on the screen,
// the page has been shown, and the program is ended: what it said up to its
// end holds no "loaded". The reason is shown as text: a missing page whose
// name is markup that would send the view to a web address (were it read as
// markup) sends it nowhere.
TEST (ManualViewProgram, APageThatFailsIsReportedAsFailedAndShownLegibly)
{
    REQUIRE_THE_WEB_VIEW();
    ScopedFreshHome home;
    TemporaryFolder folder;

    auto pages = brokenPages (folder.getFolder());
    const auto markup = folder.getChildFile ("Missing <svg onload=location.assign(atob('aHR0cHM6Ly93d3cucGFsbG93ZW4uY29tLz9tYXJrdXA='))>.html");
    pages.push_back ({ "named with markup", markup, std::strerror (ENOENT) });

    for (const auto& page : pages)
    {
        SCOPED_TRACE (page.name);
        ProgramRun run (Kelmora::Manual::fileUrl (page.file));
        ASSERT_TRUE (run.started);
        ASSERT_TRUE (run.readUntil (Kind::window));

        // Embedded as the viewer embeds it, but sized by its window: such an
        // embedding posts nothing to itself, so it can go at any time.
        juce::Component parent;
        auto window = std::make_unique<ScopedDesktopWindow> (parent, viewerArea.withSize (400, 300));
        auto embedding = std::make_unique<juce::XEmbedComponent> (run.window(), false, true);
        parent.addAndMakeVisible (*embedding);
        embedding->setBounds (0, 0, 400, 300);

        ASSERT_TRUE (run.readUntil (Kind::failed));
        const auto why = run.texts (Kind::failed)[0];
        EXPECT_TRUE (why.contains (page.why)) << why;
        EXPECT_TRUE (why.contains (page.file.getFileName())) << why;

        showsLightText (run.window(), [&] { return embedding->getLocalBounds(); }, [&] { run.take(); });

        const int pid = run.program.getPid();
        ASSERT_GT (pid, 0);
        ::kill (pid, SIGKILL);
        EXPECT_TRUE (run.readToTheEnd());

        EXPECT_EQ (run.count (Kind::failed), 1) << run.texts (Kind::failed).joinIntoString (" | ");
        EXPECT_EQ (run.count (Kind::loaded), 0) << run.texts (Kind::loaded).joinIntoString (" | ");
        EXPECT_EQ (run.count (Kind::link), 0) << run.texts (Kind::link).joinIntoString (" | ");

        // The embedding goes once its window and program have gone, and
        // every message of their day has run.
        window.reset();
        run.program.end();
        EXPECT_TRUE (runMessageLoopUntil ([] { return ManualViewProcess::numEnding() == 0; }, eventTimeout));
        EXPECT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        embedding.reset();
    }
}

// Until its page draws, the program's window shows the viewer's dark ground
// (0x070b18, as the viewer paints around it), never the toolkit's light
// window colour: how it looks while a loaded machine starts the web engine.
// The web engine is held back for that: the program as it says its window,
// and each of the engine's processes as it appears, until the program has
// drawn its window (one colour all over, not the black of a window nothing
// has drawn in yet). Let go, the page draws over that ground.
TEST (ManualViewProgram, ItsWindowShowsTheViewersGroundUntilThePageDraws)
{
    REQUIRE_THE_WEB_VIEW();
    ScopedFreshHome home;
    TemporaryFolder folder;
    const auto page = folder.getChildFile ("Manual.html");
    ASSERT_TRUE (page.replaceWithText (plainPage));

    ProgramRun run (Kelmora::Manual::fileUrl (page));
    ASSERT_TRUE (run.started);
    ASSERT_TRUE (run.readUntil (Kind::window));
    const int pid = run.program.getPid();
    ASSERT_GT (pid, 0);

    // Held: the engine's processes the program has started so far, and from
    // now on each one it starts, before it can have drawn anything.
    std::set<int> held;
    const auto holdTheEngine = [&]
    {
        for (const auto child : childrenOf (pid))
            if (held.count (child) == 0 && readProcFile ("/proc/" + juce::String (child) + "/comm").startsWith ("WebKit"))
            {
                ::kill (child, SIGSTOP);
                held.insert (child);
            }
    };

    ::kill (pid, SIGSTOP);
    holdTheEngine();
    ::kill (pid, SIGCONT);

    juce::Component parent;
    auto window = std::make_unique<ScopedDesktopWindow> (parent, viewerArea.withSize (400, 300));
    auto embedding = std::make_unique<juce::XEmbedComponent> (run.window(), false, true);
    parent.addAndMakeVisible (*embedding);
    embedding->setBounds (0, 0, 400, 300);

    juce::int64 drawn = -1;
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        holdTheEngine();
        drawn = Screen::get().onlyColour (run.window(), 400, 300);
        return drawn > 0;
    }, eventTimeout)) << "the program did not draw its window";
    EXPECT_EQ (drawn, 0x070b18) << "its window shows 0x" << juce::String::toHexString (drawn) << " before the page draws";
    EXPECT_FALSE (held.empty()) << "no process of the web engine was held back";

    for (const auto child : held)
        ::kill (child, SIGCONT);

    showsLightText (run.window(), [&] { return embedding->getLocalBounds(); });

    window.reset();
    run.program.end();
    EXPECT_TRUE (runMessageLoopUntil ([] { return ManualViewProcess::numEnding() == 0; }, eventTimeout));
    EXPECT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    embedding.reset();
}

// Through the viewer: the status line says "could not load: " and why, the
// watchdog retries once (the retry fails the same way), and the failure
// stays on show; the viewer never takes the page for loaded.
TEST (ManualViewProgram, TheViewerSaysWhyAPageFailedAndRetriesOnce)
{
    REQUIRE_THE_WEB_VIEW();
    ScopedFreshHome home;
    FakeOpener opener; // nothing here goes to the browser; if it did, not to a real one
    TemporaryFolder folder;
    const juce::String bytes = plainPage;
    Kelmora::Manual::Source source;
    source.htmlFileName = "Kelmora-Test-Manual-Failing.html";
    source.htmlData = bytes.toRawUTF8();
    source.htmlSize = bytes.getNumBytesAsUTF8();

    for (const auto& page : brokenPages (folder.getFolder()))
    {
        SCOPED_TRACE (page.name);
        ManualViewer viewer ("Kelmora", source);
        viewer.viewProgram = builtManualViewProgram();
        // The watchdog ticks only when the test says: however long the pages
        // take, no tick of its own timer retries behind the test's back.
        viewer.tickWatchdogByHand();
        juce::Component parent;
        parent.addChildComponent (viewer);
        auto window = std::make_unique<ScopedDesktopWindow> (parent, viewerArea);
        viewer.setBounds (parent.getLocalBounds());

        // The real view and program, on the broken page instead of the manual.
        int made = 0;
        std::vector<juce::String> reports;
        juce::String statusAtTheRetry;
        const auto address = Kelmora::Manual::fileUrl (page.file);

        viewer.makeWebView = [&] (const juce::String&, ManualViewer::WebViewEvents events) -> std::unique_ptr<juce::Component>
        {
            if (++made == 2)
                statusAtTheRetry = viewer.getStatusText();

            events.onLoad = [&reports, onLoad = std::move (events.onLoad)] (const juce::String& result)
            {
                reports.push_back (result);
                onLoad (result);
            };

            auto browser = std::make_unique<ManualViewer::Browser> (std::move (events));

            if (! browser->start (builtManualViewProgram(), address))
                return {};

            return browser;
        };

        const auto reported = [&] (size_t count)
        {
            return runMessageLoopUntil ([&] { return reports.size() >= count; }, eventTimeout);
        };

        /** The page the view shows instead: light on the dark ground. */
        const auto showsWhy = [&]
        {
            auto* browser = dynamic_cast<ManualViewer::Browser*> (viewer.getWebView());
            return browser != nullptr && browser->hasEmbeddedView()
                   && showsLightText (browser->getEmbeddedWindowId(), [browser] { return browser->getEmbeddedView()->getLocalBounds(); });
        };

        viewer.open();
        ASSERT_EQ (made, 1);
        EXPECT_EQ (viewer.getStatusText(), header + "  -  loading...");
        ASSERT_FALSE (viewer.isWatchdogTimerRunning()) << "a tick of the viewer's own timer would race the test's";

        ASSERT_TRUE (reported (1));
        EXPECT_TRUE (reports[0].contains (page.why)) << reports[0];
        EXPECT_EQ (viewer.getStatusText(), header + "  -  could not load: " + reports[0]);
        EXPECT_FALSE (viewer.isLoaded());
        EXPECT_TRUE (showsWhy());

        // The watchdog's ticks: the second retries.
        for (int tick = 0; tick < 2 && made < 2; ++tick)
            viewer.timerCallback();

        ASSERT_EQ (made, 2);
        EXPECT_EQ (statusAtTheRetry, header + "  -  trying again...");
        ASSERT_FALSE (viewer.isWatchdogTimerRunning()) << "the retry started the viewer's own timer";

        ASSERT_TRUE (reported (2));
        EXPECT_TRUE (reports[1].contains (page.why)) << reports[1];
        EXPECT_EQ (viewer.getStatusText(), header + "  -  could not load: " + reports[1]);
        EXPECT_TRUE (showsWhy());

        // Only once: later ticks neither retry nor cover the reason.
        for (int tick = 0; tick < 3; ++tick)
            viewer.timerCallback();

        EXPECT_EQ (made, 2);
        EXPECT_EQ (viewer.getStatusText(), header + "  -  could not load: " + reports[1]);
        EXPECT_FALSE (viewer.isLoaded());

        // Its page shown, the program is ended: the viewer has then taken
        // all it said, and none of that was a page loaded.
        const auto pid = dynamic_cast<ManualViewer::Browser*> (viewer.getWebView())->getProgramPid();
        ASSERT_GT (pid, 0);
        ::kill (pid, SIGKILL);
        ASSERT_TRUE (reported (3));
        EXPECT_EQ (reports[2], "the manual view ended");

        for (const auto& report : reports)
            EXPECT_TRUE (report.isNotEmpty()) << "a page that failed was taken for loaded";

        viewer.close();
        window.reset();
        EXPECT_TRUE (runMessageLoopUntil ([] { return ManualViewProcess::numEnding() == 0; }, eventTimeout));
    }

    EXPECT_TRUE (opener.calls().isEmpty());
}

// A web address longer than a line of the protocol is not reported (cut
// short it would be another address, and the viewer would open that); one
// that just fits is reported whole. The page asks for all of them as it
// loads (frames), so its "loaded" comes after every answer.
TEST (ManualViewProgram, AnAddressTooLongForALineIsNotReported)
{
    REQUIRE_THE_WEB_VIEW();
    ScopedFreshHome home;
    TemporaryFolder folder;

    const juce::String site = "https://www.pallowen.com/";
    const auto longest = (int) Kelmora::ManualViewProtocol::maxLineBytes - (int) std::strlen ("link \n");
    const auto addressOf = [&] (int length) { return site + juce::String::repeatedString ("a", length - site.length()); };

    struct Case
    {
        int length;
        bool reported;
    };

    const Case cases[] = { { 40, true }, { longest, true }, { longest + 1, false }, { 5000, false }, { 20000, false } };

    juce::String frames;

    for (const auto& c : cases)
        frames << "<iframe src=\"" << addressOf (c.length) << "\"></iframe>";

    const auto page = folder.getChildFile ("links.html");
    ASSERT_TRUE (page.replaceWithText ("<html><body style=\"background:#070a14;color:#d0d8e0\"><p>Links</p>" + frames + "</body></html>"));

    ProgramRun run (Kelmora::Manual::fileUrl (page));
    ASSERT_TRUE (run.started);
    ASSERT_TRUE (run.readUntil (Kind::loaded));

    const auto links = run.texts (Kind::link);

    for (const auto& c : cases)
        EXPECT_EQ (links.contains (addressOf (c.length)), c.reported) << c.length << " characters";

    EXPECT_EQ (links.size(), 2) << "an address reported in part";
}

// What the viewer takes of its program's lines: a line that fits whole, and
// none of one that is too long (neither its start nor its rest), however it
// arrives; the line after a dropped one is taken as usual.
TEST (ManualViewProcess, ALineTooLongForTheProtocolIsNeverTaken)
{
    ScopedFreshHome home;
    TemporaryFolder folder;

    const juce::String site = "https://www.pallowen.com/";
    const auto lineOf = [&] (int bytes) // with its newline
    {
        const juce::String start = "link " + site;
        return start + juce::String::repeatedString ("b", bytes - 1 - start.length()) + "\n";
    };

    const auto fits = lineOf (Kelmora::ManualViewProtocol::maxLineBytes);
    const juce::String lines = lineOf (100) + fits + lineOf (Kelmora::ManualViewProtocol::maxLineBytes + 1) + lineOf (5029)
                               + lineOf (70000) + "link " + site + "after\n";
    const auto said = folder.getChildFile ("said.txt");
    ASSERT_TRUE (said.replaceWithText (lines, false, false, nullptr));

    // A stand-in for the program that says those lines and ends.
    const auto program = folder.getChildFile ("FakeManualView");
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\nexec cat '" + said.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (program.setExecutePermission (true));

    ProgramRun run ("about:blank", program);
    ASSERT_TRUE (run.started);
    ASSERT_TRUE (run.readToTheEnd());

    const juce::StringArray expected { lineOf (100).substring (5).trimEnd(), fits.substring (5).trimEnd(), site + "after" };
    EXPECT_EQ (run.texts (Kind::link), expected);
    EXPECT_EQ ((int) run.said.size(), 3);
}

// The program draws into an X11 window the viewer embeds, so it runs on X11
// even where the environment asks the toolkit for another backend (some
// Wayland sessions set GDK_BACKEND=wayland for everything they start).
TEST (ManualViewProgram, StartsOnX11WhateverGdkBackendSays)
{
    REQUIRE_THE_WEB_VIEW();
    ScopedFreshHome home;
    const auto* before = std::getenv ("GDK_BACKEND");
    const juce::String previous = before != nullptr ? before : "";

    for (const auto* backend : { "wayland", "broadway" })
    {
        SCOPED_TRACE (backend);
        ::setenv ("GDK_BACKEND", backend, 1);
        ProgramRun run ("about:blank");
        ASSERT_TRUE (run.started);
        EXPECT_TRUE (run.readUntil (Kind::window)) << "it ended without a window";
    }

    if (before != nullptr)
        ::setenv ("GDK_BACKEND", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("GDK_BACKEND");
}

// The view's second guard: whatever its program says as loaded after a
// failure is not taken for the manual.
TEST (ManualBrowser, ALoadedAfterAFailureIsNotTaken)
{
    ScopedFreshHome home;
    TemporaryFolder folder;

    // A stand-in for the program: a failure, a "loaded", a second failure,
    // then it waits for its input's end as the program does.
    const auto program = folder.getChildFile ("FakeManualView");
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\nprintf 'failed first\\nloaded file:///x\\nfailed second\\n'\nexec cat > /dev/null\n",
                                          false, false, "\n"));
    ASSERT_TRUE (program.setExecutePermission (true));

    std::vector<juce::String> reports;
    ManualViewer::WebViewEvents events;
    events.onLoad = [&] (const juce::String& result) { reports.push_back (result); };

    {
        ManualViewer::Browser browser (std::move (events));
        ASSERT_TRUE (browser.start (program, "file:///x"));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! reports.empty() && reports.back() == "second"; }, eventTimeout));
    }

    EXPECT_EQ (reports, (std::vector<juce::String> { "first", "second" }));
    EXPECT_TRUE (runMessageLoopUntil ([] { return ManualViewProcess::numEnding() == 0; }, eventTimeout));
}
