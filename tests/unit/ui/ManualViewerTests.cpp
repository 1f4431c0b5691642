// The user manual: where it is found or written, its address, the viewer's
// states with a stand-in web view (loading, loaded, the watchdog and its one
// retry, errors), where links go, the default browser when no web view can be
// made, and the viewer over the editor in real pixels. The real web view and
// its program: ManualWebViewTests.cpp.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/FakeOpener.h"
#include "support/ManualClickPoints.h"
#include "support/TextFit.h"
#include "ui/settings/ManualViewer.h"

using namespace KelmoraTest;
using Kelmora::ManualViewer;
namespace Manual = Kelmora::Manual;

namespace
{
// The location tests swap "Words" for "Older" to get a text of the same size, so any new wording
// must keep "Words" in it.
const juce::String manualText { "<html><body><h1>Manual</h1><p>Words.</p></body></html>" };

/** A source of the bytes, under a file name no other test uses. */
struct EmbeddedManual
{
    // The size counts the UTF-8 bytes without the closing null, so the file written from them
    // reads back as exactly the text. The source holds a bare pointer into the bytes, so this
    // object must outlive every use of the source, and a copy of it would still point at the first
    // one's memory.
    explicit EmbeddedManual (const juce::String& fileName, const juce::String& text = manualText)
        : bytes (text.toRawUTF8(), text.getNumBytesAsUTF8())
    {
        source.htmlFileName = fileName;
        source.htmlData = bytes.getData();
        source.htmlSize = bytes.getSize();
    }

    // Owns the memory that the source's data pointer refers to.
    juce::MemoryBlock bytes;
    Manual::Source source;
};

/** Stands in for the web view: remembers the address and hands out what it reports with. */
struct TestViews
{
    ManualViewer::WebViewFactory factory()
    {
        // The factory captures this object, so it has to be alive whenever the viewer makes a
        // view.
        return [this] (const juce::String& address, ManualViewer::WebViewEvents events)
        {
            ++made;
            addresses.add (address);
            // Each new view's handler replaces the one before, so after a retry or a reopening a
            // test's report speaks for the newest view.
            report = std::move (events.onLoad);
            cannotStart = std::move (events.onCannotStart);
            // A plain component is enough: the viewer can place it and give it a size, and no web
            // engine has to start.
            return std::make_unique<juce::Component>();
        };
    }

    // Counts retried and reopened views as well as first ones, which is how the tests tell a kept
    // view from a new one.
    int made = 0;
    juce::StringArray addresses;
    // An empty text reports a loaded page; any other text is the reason it failed.
    ManualViewer::LoadHandler report;
    std::function<void()> cannotStart;
};

/** A viewer with stand-in web views, in a window. */
struct ViewerRig
{
    explicit ViewerRig (const juce::String& fileName) : manual (fileName), viewer ("Kelmora", manual.source)
    {
        // Both hooks are replaced before anything opens, so the result does not depend on whether
        // this machine has a web engine.
        viewer.canCreateWebView = [] { return true; };
        viewer.makeWebView = views.factory();
        // The watchdog's ticks are the test's own (timerCallback).
        viewer.tickWatchdogByHand();
        // Added without being shown: the viewer must stay hidden until open() is called.
        parent.addChildComponent (viewer);
        // The window comes before the viewer's bounds, which are taken from the parent. The layout
        // test counts on the 900 by 600 given here.
        window = std::make_unique<ScopedDesktopWindow> (parent, juce::Rectangle<int> { 0, 0, 900, 600 });
        viewer.setBounds (parent.getLocalBounds());
    }

    // The body runs before any member is destroyed, so the home is still the temporary one when
    // the copy's path is worked out.
    ~ViewerRig() { Manual::extractedCopy (manual.source.htmlFileName).deleteFile(); }

    // Declared first, so it is set up before the viewer exists and goes last, after everything
    // that may use a path in it.
    ScopedFreshHome home;
    EmbeddedManual manual;
    ManualViewer viewer;
    TestViews views;
    juce::Component parent;
    // Declared last, so the window goes before the parent and the viewer it shows.
    std::unique_ptr<ScopedDesktopWindow> window;
};

// The bare header is the status both when idle and when loaded; every other state adds "  -  " and
// its own words.
const juce::String header = "KELMORA USER MANUAL";
} // namespace

//==============================================================================
TEST (ManualLocation, TheCopyIsWrittenWhenMissingOrDifferent)
{
    ScopedFreshHome home;
    EmbeddedManual manual ("Kelmora-Test-Manual-Copy.html");
    const auto copy = Manual::extractedCopy (manual.source.htmlFileName);

    // Asking for the copy's path only names it: the next check finds that no file has been made.
    EXPECT_EQ (copy, home.getHome().getChildFile (".config/Pallowen Audio/Kelmora/Manual/Kelmora-Test-Manual-Copy.html"));
    ASSERT_FALSE (copy.exists());

    // Absent: written.
    EXPECT_EQ (Manual::locateHtml (manual.source), copy);
    EXPECT_EQ (copy.loadFileAsString(), manualText);

    // The same size with other bytes (an older build's manual): rewritten.
    auto older = manualText.replace ("Words", "Older");
    // Guards the test's own premise. "Words" and "Older" both have five letters, so only a
    // comparison of the bytes can tell the two files apart.
    ASSERT_EQ (older.getNumBytesAsUTF8(), manualText.getNumBytesAsUTF8());
    ASSERT_TRUE (copy.replaceWithText (older));
    EXPECT_EQ (Manual::locateHtml (manual.source), copy);
    EXPECT_EQ (copy.loadFileAsString(), manualText);

    // The same bytes: kept as it is (not even touched).
    const auto stamp = juce::Time (2001, 1, 1, 0, 0);
    // Months count from 0 here, so the stamp is 1 February 2001. Any rewrite would set the time to
    // now, so finding the old stamp again proves that nothing was written.
    ASSERT_TRUE (copy.setLastModificationTime (stamp));
    EXPECT_EQ (Manual::locateHtml (manual.source), copy);
    EXPECT_EQ (copy.getLastModificationTime(), stamp);

    // Another size: rewritten; no scratch file is left beside it.
    ASSERT_TRUE (copy.replaceWithText ("short"));
    EXPECT_EQ (Manual::locateHtml (manual.source), copy);
    EXPECT_EQ (copy.loadFileAsString(), manualText);
    EXPECT_EQ (copy.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);

    // No embedded manual and none shipped: nothing.
    Manual::Source none;
    // Only the name is set; with no data in the source there is nothing to write out, and the
    // result is an empty File.
    none.htmlFileName = "Kelmora-Test-Manual-None.html";
    EXPECT_EQ (Manual::locateHtml (none), juce::File());
    EXPECT_FALSE (Manual::extractedCopy (none.htmlFileName).exists());
}

TEST (ManualLocation, AShippedCopyIsUsedAndNothingIsWritten)
{
    ScopedFreshHome home;
    // The Resources folder lies beside the test program, outside the fresh home, so runs share it.
    // The random number keeps this file from clashing with a real one or with another run's.
    const auto name = juce::String ("Kelmora-Test-Manual-Shipped-") + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".html";
    const auto resources = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("Resources");
    // Remembered for the end: the folder is deleted with its contents only if this test made it.
    const bool hadFolder = resources.isDirectory();
    ASSERT_TRUE (resources.createDirectory());
    const auto shipped = resources.getChildFile (name);
    ASSERT_TRUE (shipped.replaceWithText ("shipped"));

    // The source has embedded bytes too, and they differ from the text "shipped". Getting the
    // shipped file back shows that it wins without its contents being compared.
    EmbeddedManual manual (name);
    EXPECT_EQ (Manual::findBundledHtml (name), shipped.getFullPathName());
    EXPECT_EQ (Manual::locateHtml (manual.source), shipped);
    // Looks at the folder and not just the file: with a shipped copy, not even the folder for the
    // copy may be made.
    EXPECT_FALSE (Manual::extractedCopy (name).getParentDirectory().exists());

    shipped.deleteFile();

    if (! hadFolder)
        resources.deleteRecursively();
}

TEST (ManualLocation, FileAddressesAreEscaped)
{
    struct Case
    {
        const char* path;
        const char* address;
    };

    // The third path spells its accented letters as UTF-8 bytes, and each byte gets an escape of
    // its own: the two bytes c3 bc become %c3%bc. The # must become %23, or a browser would take
    // the rest of the name for a place within the page.
    const Case cases[] = {
        { "/tmp/manual.html", "file:///tmp/manual.html" },
        { "/tmp/My Manuals/Kelmora manual.html", "file:///tmp/My%20Manuals/Kelmora%20manual.html" },
        { "/tmp/M\xc3\xbcller/\xc3\xa9t\xc3\xa9 #1.html", "file:///tmp/M%c3%bcller/%c3%a9t%c3%a9%20%231.html" },
    };

    for (const auto& c : cases)
    {
        const auto address = Manual::fileUrl (juce::File (juce::String::fromUTF8 (c.path)));
        // Compared in lower case because the hex digits of an escape mean the same in either case.
        EXPECT_EQ (address.toLowerCase(), juce::String (c.address).toLowerCase()) << c.path;
        EXPECT_EQ (juce::URL::removeEscapeChars (address.fromFirstOccurrenceOf ("file://", false, false)), juce::String::fromUTF8 (c.path));
    }
}

//==============================================================================
TEST (ManualViewerStates, LoadingThenLoaded)
{
    ViewerRig rig ("Kelmora-Test-Manual-Load.html");
    auto& viewer = rig.viewer;
    EXPECT_FALSE (viewer.isVisible());
    EXPECT_EQ (viewer.getStatusText(), header);

    viewer.open();
    EXPECT_TRUE (viewer.isVisible());
    ASSERT_NE (viewer.getWebView(), nullptr);
    EXPECT_EQ (viewer.getStatusText(), header + "  -  loading...");
    // The view gets the address of the written copy, so open() has extracted the manual before it
    // makes the view.
    EXPECT_EQ (rig.views.addresses, juce::StringArray (Manual::fileUrl (Manual::extractedCopy ("Kelmora-Test-Manual-Load.html"))));

    // Stands for the page having loaded: an empty text means no error.
    rig.views.report ({});
    EXPECT_TRUE (viewer.isLoaded());
    EXPECT_EQ (viewer.getStatusText(), header);

    // The watchdog has stopped: later ticks change nothing.
    viewer.timerCallback();
    // Two ticks, because the second is the one that would make a new view if the watchdog were
    // still at work.
    viewer.timerCallback();
    EXPECT_EQ (rig.views.made, 1);
    EXPECT_EQ (viewer.getStatusText(), header);

    // Opening again keeps the one web view and only brings the viewer forward.
    auto* view = viewer.getWebView();
    viewer.open();
    EXPECT_EQ (viewer.getWebView(), view);
    EXPECT_EQ (rig.views.made, 1);

    // Closing destroys it; the next open starts a new one.
    viewer.close();
    EXPECT_FALSE (viewer.isVisible());
    EXPECT_EQ (viewer.getWebView(), nullptr);
    EXPECT_EQ (viewer.getStatusText(), header);
    viewer.open();
    // The second view starts from the loading state; nothing is left over from the page that had
    // loaded before.
    EXPECT_EQ (rig.views.made, 2);
    EXPECT_EQ (viewer.getStatusText(), header + "  -  loading...");
}

TEST (ManualViewerStates, TheWatchdogRetriesOnce)
{
    ViewerRig rig ("Kelmora-Test-Manual-Watchdog.html");
    auto& viewer = rig.viewer;
    viewer.open();

    // Every tick is the test's: the viewer's own timer is off.
    EXPECT_FALSE (viewer.isWatchdogTimerRunning());

    const juce::String still = header + "  -  still loading - OPEN IN BROWSER shows it now";
    // The first tick only changes the words, the second drops the slow view and makes another, and
    // from the third on the viewer just waits.
    const juce::String expected[] = { still, header + "  -  trying again...", still, still, still };
    // The views made by the end of each tick: the count goes from 1 to 2 at the second tick and
    // must stay there, however long the page takes.
    const int views[] = { 1, 2, 2, 2, 2 };

    for (int tick = 0; tick < 5; ++tick)
    {
        SCOPED_TRACE (tick);
        viewer.timerCallback();
        EXPECT_EQ (viewer.getStatusText(), expected[tick]);
        EXPECT_EQ (rig.views.made, views[tick]);
    }

    // The retried view loads at last.
    rig.views.report ({});
    EXPECT_EQ (viewer.getStatusText(), header);
}

TEST (ManualViewerStates, AnErrorStaysShownUntilTheRetrysOutcome)
{
    ViewerRig rig ("Kelmora-Test-Manual-Error.html");
    auto& viewer = rig.viewer;
    viewer.open();

    // The text is shown word for word after "could not load: ".
    rig.views.report ("file not found");
    EXPECT_EQ (viewer.getStatusText(), header + "  -  could not load: file not found");
    EXPECT_FALSE (viewer.isLoaded());

    // The next tick does not turn the failure into "still loading".
    viewer.timerCallback();
    EXPECT_EQ (viewer.getStatusText(), header + "  -  could not load: file not found");

    // The single retry still runs, and what it reports replaces the error.
    viewer.timerCallback();
    // An error neither uses up the retry nor brings it forward: it comes at the second tick, as it
    // does for a page that is only slow.
    EXPECT_EQ (rig.views.made, 2);
    EXPECT_EQ (viewer.getStatusText(), header + "  -  trying again...");

    // This goes to the second view's handler. The three ticks after it must neither hide the new
    // error nor make a third view.
    rig.views.report ("still missing");
    viewer.timerCallback();
    viewer.timerCallback();
    viewer.timerCallback();
    EXPECT_EQ (viewer.getStatusText(), header + "  -  could not load: still missing");
    EXPECT_EQ (rig.views.made, 2);

    // A success clears the error even after the retry is spent, so the viewer still listens to a
    // view that has already reported a failure.
    rig.views.report ({});
    EXPECT_EQ (viewer.getStatusText(), header);
}

// Why a page failed stays on show after a long path: the header shortens
// the path (its folders first, then the start of its file's name) and never
// the end of the line; a path that fits is shown whole, and the header fits
// the line again as the viewer is resized.
TEST (ManualViewerStates, ALongPathIsShortenedAndWhyStaysShown)
{
    ViewerRig rig ("Kelmora-Test-Manual-LongPath.html");
    auto& viewer = rig.viewer;
    // The label holds what is shown, which may be shortened, while getStatusText() gives the whole
    // line. The test compares the two.
    auto& label = viewer.getStatusLabel();
    viewer.open();

    const juce::String why = ": No such file or directory";
    const juce::String folders = "/home/someone-with-a-long-name/.config/Pallowen Audio/Kelmora/Manual";
    // Six times 26 characters and "Copy.html" make a name of 165, too long for the header at 900
    // even with all its folders cut away.
    const juce::String longName = juce::String::repeatedString ("Kelmora-Frenn-User-Manual-", 6) + "Copy.html";
    // The single ellipsis character, not three dots; its presence marks a shortened line.
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    struct Case
    {
        const char* name;
        juce::String path;
        int width;           ///< the viewer's
        bool shortened;
        juce::String kept;   ///< what of the path is still shown
    };

    // The same long path is tried at three widths. At 1100 the folders give way and the whole file
    // name must remain; at 900 only the end of the name is asked for; at 1800 nothing may be cut.
    const Case cases[] = {
        { "a short path", "/tmp/Manual.html", 900, false, "/tmp/Manual.html" },
        { "a long path", folders + "/Kelmora-Frenn-User-Manual.html", 1100, true, "/Kelmora-Frenn-User-Manual.html" },
        { "a long path, narrower", folders + "/Kelmora-Frenn-User-Manual.html", 900, true, "User-Manual.html" },
        { "a long path, wide enough", folders + "/Kelmora-Frenn-User-Manual.html", 1800, false, "/Kelmora-Frenn-User-Manual.html" },
        { "a long file name", "/tmp/" + longName, 900, true, "Manual-Copy.html" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        viewer.setBounds (0, 0, c.width, 600);
        // One view reports again and again here. Each report replaces the last, so no case sees
        // the words of the one before.
        rig.views.report ("Error opening file " + c.path + why);

        const auto line = header + "  -  could not load: Error opening file " + c.path + why;
        // The full line is kept whatever the width, which lets the header fit it anew after a
        // resize.
        EXPECT_EQ (viewer.getStatusText(), line);
        const auto shown = label.getText();
        // The kept part has to stand right before the reason, so the cut may only fall ahead of it
        // and the reason stays whole.
        EXPECT_TRUE (shown.endsWith (c.kept + why)) << shown;
        // This check and the next go both ways: a shortened line has the ellipsis and differs from
        // the full one, and a line that fits has no ellipsis and equals it.
        EXPECT_EQ (shown.contains (ellipsis), c.shortened) << shown;
        EXPECT_EQ (shown == line, ! c.shortened) << shown;
        EXPECT_TRUE (shown.startsWith (header + "  -  could not load: Error opening file ")) << shown;
        expectTextShownWhole (label);
    }

    // A line without a path is left as it is.
    viewer.setBounds (0, 0, 900, 600);
    rig.views.report ("the manual view ended");
    EXPECT_EQ (label.getText(), header + "  -  could not load: the manual view ended");
}

TEST (ManualViewerStates, WithoutAWebViewTheBrowserShowsIt)
{
    // In place before anything opens, so that the address is recorded and no real browser starts.
    FakeOpener opener;
    ViewerRig rig ("Kelmora-Test-Manual-NoView.html");
    // Replaces the yes the rig has set. With a no, the factory is not asked at all, so the count
    // of views stays 0.
    rig.viewer.canCreateWebView = [] { return false; };

    rig.viewer.open();
    EXPECT_FALSE (rig.viewer.isVisible());
    EXPECT_EQ (rig.views.made, 0);
    EXPECT_EQ (opener.opened(), Manual::extractedCopy ("Kelmora-Test-Manual-NoView.html").getFullPathName());

    // A web engine that fails after the probe: the browser too, nothing shown.
    FakeOpener second;
    rig.viewer.canCreateWebView = [] { return true; };
    // A null view means that the engine could not start, although the probe said it could.
    rig.viewer.makeWebView = [] (const juce::String&, ManualViewer::WebViewEvents) { return std::unique_ptr<juce::Component>(); };
    rig.viewer.open();
    EXPECT_FALSE (rig.viewer.isVisible());
    // Both halves open the same file, so the second opener is what proves that this call reached
    // the browser too. The browser is given the file's plain path, not its file address.
    EXPECT_EQ (second.opened(), Manual::extractedCopy ("Kelmora-Test-Manual-NoView.html").getFullPathName());
}

TEST (ManualViewerStates, WithoutAManualTheHomePageOpens)
{
    FakeOpener opener;
    ScopedFreshHome home;
    Manual::Source none;
    none.htmlFileName = "Kelmora-Test-Manual-Nowhere.html";
    ManualViewer viewer ("Kelmora", none);
    // A web view could be made, so it is the missing manual alone that sends the user to the home
    // page.
    viewer.canCreateWebView = [] { return true; };

    viewer.open();
    EXPECT_FALSE (viewer.isVisible());
    EXPECT_EQ (opener.opened(), "https://www.pallowen.com");
}

// The manual's folder cannot take the copy: the home page opens, and the
// status bar says why (HELP, and OPEN IN BROWSER the same way).
TEST (ManualViewerStates, WithoutAWritableFolderTheStatusBarSaysWhy)
{
    struct Case
    {
        const char* name;
        bool fileInTheWay; // else the folder is there but read-only
        const char* reason;
    };

    const Case cases[] = {
        { "a file where the folder goes", true, " cannot be created" },
        { "a read-only folder", false, " is read-only" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Only this case is left out for the superuser. A file where the folder should go stops
        // anyone, so the other case still runs.
        if (! c.fileInTheWay && ::geteuid() == 0)
        {
            std::cout << "[ NOTE     ] " << c.name << ": skipped, the superuser writes into read-only folders\n";
            continue;
        }

        // Each case has its own opener and home, so neither an opened address nor a blocked folder
        // carries over to the next.
        FakeOpener opener;
        ScopedFreshHome home;
        EmbeddedManual manual ("Kelmora-Test-Manual-ReadOnly.html");
        const auto folder = Manual::extractedCopy (manual.source.htmlFileName).getParentDirectory();
        // The levels above are made first, so the only thing that can fail is the manual's own
        // folder, the one the message has to name.
        ASSERT_TRUE (folder.getParentDirectory().createDirectory());

        // The two ways to fail have different reasons: a plain file under the folder's name keeps
        // the folder from being made, while a real folder without write permission exists but
        // refuses the copy.
        if (c.fileInTheWay)
            ASSERT_TRUE (folder.replaceWithText ("not a folder"));
        else
            ASSERT_TRUE (folder.createDirectory() && folder.setReadOnly (true));

        ManualViewer viewer ("Kelmora", manual.source);
        viewer.canCreateWebView = [] { return true; };
        juce::StringArray statusBar;
        // Messages are collected, not just the last one kept, so that a message sent twice would
        // show in the count.
        viewer.showOnStatusBar = [&] (const juce::String& text) { statusBar.add (text); };

        viewer.open();
        EXPECT_FALSE (viewer.isVisible());
        EXPECT_EQ (opener.opened(), "https://www.pallowen.com");
        ASSERT_EQ (statusBar.size(), 1);
        EXPECT_EQ (statusBar[0], "User manual unavailable: the folder " + folder.getFullPathName() + c.reason
                                     + "; opened https://www.pallowen.com instead.");

        // triggerClick() only posts the click; the button acts once the message loop has run, so
        // the checks must wait for that.
        viewer.getOpenInBrowserButton().triggerClick();
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        // The same failure is told again on each try, even though its text has not changed.
        EXPECT_EQ (statusBar.size(), 2);
        EXPECT_EQ (statusBar[1], statusBar[0]);

        // Entries cannot be removed from a folder without write permission, so it is given back
        // before the fresh home goes.
        folder.setReadOnly (false);
    }
}

TEST (ManualViewerStates, OpenInBrowserAndTheHeaderLayout)
{
    FakeOpener opener;
    ViewerRig rig ("Kelmora-Test-Manual-Layout.html");
    auto& viewer = rig.viewer;
    viewer.open();

    // The header is laid out from the right: a margin of 10, CLOSE with 82, a gap of 8, then OPEN
    // IN BROWSER with 150. At a width of 900 CLOSE starts at 808 and the other button at 650; the
    // label takes the 640 from 10 up to there.
    EXPECT_EQ (viewer.getCloseButton().getBounds(), juce::Rectangle<int> (900 - 10 - 82, 6, 82, 28));
    EXPECT_EQ (viewer.getOpenInBrowserButton().getBounds(), juce::Rectangle<int> (900 - 10 - 82 - 8 - 150, 6, 150, 28));
    EXPECT_EQ (viewer.getStatusLabel().getBounds(), juce::Rectangle<int> (10, 6, 900 - 20 - 82 - 8 - 150, 28));
    // The page starts at 41, below the header, and takes all the height that is left: 600 - 41 =
    // 559.
    EXPECT_EQ (viewer.getWebView()->getBounds(), juce::Rectangle<int> (0, 41, 900, 559));
    EXPECT_EQ (viewer.getOpenInBrowserButton().getTooltip(), "Open the manual in your default web browser.");

    viewer.getOpenInBrowserButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (opener.opened(), Manual::extractedCopy ("Kelmora-Test-Manual-Layout.html").getFullPathName());
    // Sending the manual to the browser leaves the viewer open.
    EXPECT_TRUE (viewer.isVisible());

    // Too narrow for anything: every header part has no width.
    viewer.setBounds (0, 0, 19, 30);
    // A width of 19 is less than the two margins of 10, so nothing is left to share out. The
    // widths must stop at 0 and not turn negative.
    EXPECT_EQ (viewer.getCloseButton().getWidth(), 0);
    EXPECT_EQ (viewer.getOpenInBrowserButton().getWidth(), 0);
    EXPECT_EQ (viewer.getStatusLabel().getWidth(), 0);
    // The viewer is only 30 high, so the page's top at 31 is already past its bottom edge, and its
    // height is held at 0.
    EXPECT_EQ (viewer.getWebView()->getBounds(), juce::Rectangle<int> (0, 31, 19, 0));

    // A posted click needs no mouse position, so it works on a button that has no width.
    viewer.getCloseButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_FALSE (viewer.isVisible());
    EXPECT_EQ (viewer.getWebView(), nullptr);
}

//==============================================================================
TEST (ManualViewerInEditor, CoversTheWindowInRealPixelsAboveTheSettings)
{
    EditorHarness harness (Kelmora::EditorScaling::compact);
    auto& editor = harness.open (1960, 1500);
    harness.showOnDesktop();
    // The rest depends on this scale: 1960 by 1500 is exactly twice 980 by 750, so real pixels and
    // the editor's scaled units give different numbers below.
    ASSERT_FLOAT_EQ (editor.getScaling().scale, 2.0f);

    auto& overlays = *editor.getOverlays();
    auto& viewer = overlays.getManualViewer();
    TestViews views;
    viewer.canCreateWebView = [] { return true; };
    viewer.makeWebView = views.factory();

    overlays.showSettings ("MIDI");
    EXPECT_FALSE (overlays.anyLayerOpen() && viewer.isVisible());

    // HELP in the panel opens the viewer over the panel.
    harness.mouse.clickCentre (overlays.getSettingsPanel().getHelpButton());
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    ASSERT_TRUE (viewer.isVisible());
    EXPECT_TRUE (overlays.anyLayerOpen());
    EXPECT_EQ (views.made, 1);
    // Unlike in the rig, the watchdog has not been switched to ticks by hand here, so this sees
    // the real timer start.
    EXPECT_TRUE (viewer.isWatchdogTimerRunning()) << "the page's watchdog does not run";

    // The viewer is measured in real pixels and has no transform of its own, while the settings
    // panel further down still has its size before scaling, 980 by 750, for the same window.
    EXPECT_EQ (viewer.getBounds(), juce::Rectangle<int> (0, 0, 1960, 1500));
    EXPECT_TRUE (viewer.getTransform().isIdentity());
    // The same 82 by 28 as in a window 900 wide: the header does not grow with the editor's scale.
    // 92 is the button's width and its margin of 10.
    EXPECT_EQ (viewer.getCloseButton().getBounds(), juce::Rectangle<int> (1960 - 92, 6, 82, 28));
    EXPECT_EQ (viewer.getOpenInBrowserButton().getBounds(), juce::Rectangle<int> (1960 - 92 - 8 - 150, 6, 150, 28));
    EXPECT_EQ (viewer.getWebView()->getBounds(), juce::Rectangle<int> (0, 41, 1960, 1459));
    EXPECT_EQ (overlays.getSettingsPanel().getBounds(), juce::Rectangle<int> (0, 0, 980, 750));

    // Children with a higher index are drawn in front, so the order from back to front is the
    // settings panel, the viewer, the learn controller.
    const auto index = [&] (juce::Component* c) { return editor.getIndexOfChildComponent (c); };
    EXPECT_GT (index (&viewer), index (&overlays.getSettingsPanel()));
    EXPECT_GT (index (overlays.getLearnController()), index (&viewer));

    // A resize keeps it over the whole window.
    editor.setSize (1470, 1125);
    // 1470 by 1125 is one and a half times 980 by 750, so the window keeps its proportions while
    // its scale changes.
    EXPECT_EQ (viewer.getBounds(), juce::Rectangle<int> (0, 0, 1470, 1125));
    EXPECT_GT (index (&viewer), index (&overlays.getSettingsPanel()));

    // CLOSE, then the Help button's right-click: the same viewer again.
    harness.mouse.clickCentre (viewer.getCloseButton());
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_FALSE (viewer.isVisible());
    // Closing the viewer leaves the settings panel open beneath it, so the panel has to go too
    // before no layer is open.
    overlays.getSettingsPanel().close();
    EXPECT_FALSE (overlays.anyLayerOpen());

    auto* help = findButton (editor, "Help");
    ASSERT_NE (help, nullptr);
    harness.mouse.clickCentre (*help, SyntheticMouse::right);
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_TRUE (viewer.isVisible());
    // CLOSE destroyed the first page, so this opening had to make a second.
    EXPECT_EQ (views.made, 2);
}

//==============================================================================
TEST (ManualBrowser, WebAndMailAddressesLeaveTheView)
{
    struct Case
    {
        const char* address;
        bool outside;
    };

    // The scheme decides, in upper or lower case: http, https and mailto go outside. The rest
    // stay, ftp among them, so it is not simply everything but files that leaves, and a link to a
    // place within the manual keeps its page in the view.
    const Case cases[] = {
        { "http://example.org/", true },
        { "HTTPS://www.pallowen.com/kelmora", true },
        { "mailto:help@pallowen.com", true },
        { "file:///tmp/Kelmora-Frenn-User-Manual.html", false },
        { "file:///tmp/Kelmora-Frenn-User-Manual.html#engines", false },
        { "about:blank", false },
        { "javascript:alert(1)", false },
        { "ftp://example.org/", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ManualViewer::Browser::opensOutside (c.address), c.outside) << c.address;
}

// In the editor, the reason reaches the status line through the processor.
TEST (ManualViewerInEditor, TheStatusLineSaysWhyTheManualCouldNotBeShown)
{
    FakeOpener opener;
    EditorHarness harness (Kelmora::EditorScaling::compact);
    auto& editor = harness.open (980, 750);
    harness.showOnDesktop();

    // The editor's viewer has its own source, so this has to be the manual's real file name and
    // not one made up for the test.
    const auto folder = Manual::extractedCopy ("Kelmora-Frenn-User-Manual.html").getParentDirectory();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    // Done after the editor has opened but before the click: the copy is looked for only when the
    // viewer opens, so the block is still in time.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    auto& viewer = editor.getOverlays()->getManualViewer();
    // With a yes here, the home page can only come from the copy that failed and not from a
    // missing web view.
    viewer.canCreateWebView = [] { return true; };
    auto* help = findButton (editor, "Help");
    ASSERT_NE (help, nullptr);
    harness.mouse.clickCentre (*help, SyntheticMouse::right);
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    EXPECT_FALSE (viewer.isVisible());
    EXPECT_EQ (opener.opened(), "https://www.pallowen.com");
    EXPECT_EQ (harness.processor->getDocument().getStatusText(),
               "User manual unavailable: the folder " + folder.getFullPathName() + " cannot be created; opened https://www.pallowen.com instead.");
    // Takes the plain file away again, so that the folder can be made there later.
    folder.deleteFile();
}

// The points the shipped-build tests click (tests/host) are on their buttons.
TEST (ManualViewerInEditor, TheShippedBuildTestsClickOnTheButtons)
{
    namespace Points = KelmoraTest::ManualClickPoints;
    EditorHarness harness (Kelmora::EditorScaling::compact);
    // The points hold for this one size. At a scale of 1 the editor's coordinates are also the
    // window's pixels, so the points can be checked here without converting them.
    auto& editor = harness.open (Points::editorWidth, Points::editorHeight);
    harness.showOnDesktop();
    ASSERT_EQ (editor.getWidth(), Points::editorWidth);
    ASSERT_EQ (editor.getHeight(), Points::editorHeight);
    ASSERT_FLOAT_EQ (editor.getScaling().scale, 1.0f);

    auto& overlays = *editor.getOverlays();
    auto& viewer = overlays.getManualViewer();
    TestViews views;
    viewer.canCreateWebView = [] { return true; };
    viewer.makeWebView = views.factory();

    // Gives the innermost component at the point, or null where the point is outside the editor.
    const auto at = [&] (Points::Point p) { return editor.getComponentAt (p.x, p.y); };
    const auto within = [&] (juce::Component* hit, juce::Component& button)
    {
        // A button may have children of its own that catch the point, so a hit on one of them
        // counts as a hit on the button.
        return hit != nullptr && (hit == &button || button.isParentOf (hit));
    };

    auto* help = findButton (editor, "Help");
    ASSERT_NE (help, nullptr);
    // The editor's own buttons are checked while no layer is open; the settings or the viewer
    // would cover them and take the hit.
    EXPECT_TRUE (within (at (Points::help), *help)) << help->getScreenBounds().toString();

    auto* save = findButton (editor, "SAVE");
    ASSERT_NE (save, nullptr);
    EXPECT_TRUE (within (at (Points::save), *save)) << save->getScreenBounds().toString();

    auto* loadSample = findButton (editor, "LOAD SAMPLE");
    ASSERT_NE (loadSample, nullptr);
    EXPECT_TRUE (within (at (Points::loadSample), *loadSample)) << loadSample->getScreenBounds().toString();

    auto* cog = findButton (editor, "Settings");
    ASSERT_NE (cog, nullptr);
    EXPECT_TRUE (within (at (Points::settings), *cog)) << cog->getScreenBounds().toString();

    // From here the order is that of the layers: the panel's two buttons can be hit only once it
    // is open, and only until the viewer covers it.
    harness.mouse.clickCentre (*cog);
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    ASSERT_TRUE (overlays.getSettingsPanel().isVisible());
    auto& settingsHelp = overlays.getSettingsPanel().getHelpButton();
    EXPECT_TRUE (within (at (Points::settingsHelp), settingsHelp)) << settingsHelp.getScreenBounds().toString();
    auto& settingsClose = overlays.getSettingsPanel().getCloseButton();
    EXPECT_TRUE (within (at (Points::settingsClose), settingsClose)) << settingsClose.getScreenBounds().toString();

    harness.mouse.clickCentre (settingsHelp);
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    ASSERT_TRUE (viewer.isVisible());
    EXPECT_TRUE (within (at (Points::viewerClose), viewer.getCloseButton())) << viewer.getCloseButton().getScreenBounds().toString();
    // The viewer fills the editor from its top left corner at a scale of 1, so a position within
    // the viewer is also one within the editor.
    EXPECT_EQ (viewer.getWebView()->getY(), Points::pageTop);
    EXPECT_TRUE (viewer.getWebView()->getBoundsInParent().contains (Points::inPage.x, Points::inPage.y));
}
