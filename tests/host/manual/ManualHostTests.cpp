// The user manual as it ships: the built VST3 in this host and the built
// Standalone, each driven with real pointer clicks and keys on the test
// display. Both ways in (a right-click on Help, and Settings > HELP): the
// process lives on, the screen shows the manual, CLOSE brings back what was
// there; CLOSE while the page still loads returns at once; the manual view
// program stopped (as it starts, or for three seconds as CLOSE comes) holds
// nothing up; after CLOSE the editor's keys and text fields work again; the
// process showing the manual has neither GTK nor WebKit loaded; and the
// manual view program (and the web engine's processes it started) end with
// the host, however the host ends. The manual view program is part of the
// product: a way in that hands the manual to the desktop's opener instead
// (which a stand-in first on the PATH records) fails, as the program then
// did not start, and so does a run without the display these tests click.

#include "host/HostFixture.h"
#include "host/HostTestSample.h"
#include "host/manual/HostX11Driver.h"
#include "host/manual/ManualHostSupport.h"
#include "support/ManualClickPoints.h"
#include "support/ManualViewProgram.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace KelmoraTest::ManualHost;

constexpr const char* childRoleVariable = "KELMORA_MANUAL_HOST_CHILD";

//==============================================================================
// Ends the whole test process with a message when a step does not return: a
// host that hangs must fail the test, not stall the run.
class HangGuard
{
public:
    HangGuard (std::string whatArg, int seconds) : what (std::move (whatArg))
    {
        watcher = std::thread ([this, seconds]
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (! done.wait_for (lock, std::chrono::seconds (seconds), [this] { return finished; }))
            {
                std::fprintf (stderr, "HANG: %s did not return within %d s\n", what.c_str(), seconds);
                std::fflush (stderr);
                std::_Exit (3);
            }
        });
    }

    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        watcher.join();
    }

private:
    std::string what;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watcher;
};

//==============================================================================
// Processes, as /proc shows them.
juce::String procText (int pid, const char* entry)
{
    return KelmoraTest::readProcFile ("/proc/" + juce::String (pid) + "/" + entry);
}

bool running (int pid)
{
    return KelmoraTest::processRuns (pid);
}

int parentOf (int pid)
{
    const auto fields = juce::StringArray::fromTokens (procText (pid, "stat").fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    return fields.size() > 1 ? fields[1].getIntValue() : 0;
}

std::vector<int> allProcesses()
{
    std::vector<int> pids;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        if (const int pid = entry.getFile().getFileName().getIntValue(); pid > 0)
            pids.push_back (pid);

    return pids;
}

/** Every running process below pid. */
std::vector<int> descendantsOf (int pid)
{
    std::vector<int> found;
    std::set<int> parents { pid };
    bool grew = true;

    while (grew)
    {
        grew = false;

        for (const int p : allProcesses())
            if (parents.count (p) == 0 && parents.count (parentOf (p)) != 0 && running (p))
            {
                parents.insert (p);
                found.push_back (p);
                grew = true;
            }
    }

    return found;
}

/** The manual view program among the children of pid, or 0. */
int viewProgramOf (int pid)
{
    for (const int p : allProcesses())
        if (parentOf (p) == pid && running (p) && procText (p, "cmdline").contains ("KelmoraManualView"))
            return p;

    return 0;
}

/** How many of the web engine's own processes run below pid. */
int webEngineProcessesBelow (int pid)
{
    int count = 0;

    for (const int p : descendantsOf (pid))
        count += procText (p, "comm").startsWith ("WebKit") ? 1 : 0;

    return count;
}

/** Whether a process has GTK or WebKit loaded. */
bool mapsTheToolkits (int pid)
{
    const auto maps = procText (pid, "maps");
    return maps.contains ("libgtk-3") || maps.contains ("libgdk-3") || maps.contains ("libwebkit2gtk")
           || maps.contains ("libjavascriptcoregtk");
}

/** Waits (with the wait step) until the condition holds, at most the given time. */
bool waitUntil (const std::function<bool()>& condition, const std::function<void (int)>& waitStep, int milliseconds = 30000)
{
    for (int waited = 0; waited < milliseconds && ! condition(); waited += 50)
        waitStep (50);

    return condition();
}

/** Which of the processes still run after the given time, looked at every
    50 ms; `wait` passes each 50 ms (a sleep, or a turn of the host's loop). */
std::vector<int> stillRunningAfter (const std::vector<int>& pids, int milliseconds,
                                    const std::function<void (int)>& wait = [] (int ms) { juce::Thread::sleep (ms); })
{
    std::vector<int> left;

    for (int waited = 0; waited <= milliseconds; waited += 50)
    {
        left.clear();

        for (const int p : pids)
            if (running (p))
                left.push_back (p);

        if (left.empty())
            break;

        wait (50);
    }

    return left;
}

/** The same while the host's message loop runs: a plug-in hosted in this
    process is driven by its host's loop, as in a real host, which never stops
    turning while its user waits. */
std::vector<int> stillRunningWhilePumping (const std::vector<int>& pids, int milliseconds)
{
    return stillRunningAfter (pids, milliseconds, pump);
}

juce::String describe (const std::vector<int>& pids)
{
    juce::StringArray lines;

    for (const int p : pids)
        lines.add (juce::String (p) + " [" + juce::String::charToString ((juce::juce_wchar) KelmoraTest::processState (p)) + "] "
                   + procText (p, "cmdline").substring (0, 120));

    return lines.joinIntoString ("; ");
}

/** The threads of a process: name, state and the call each waits in. */
juce::String threadsOf (int pid)
{
    juce::StringArray lines;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (pid) + "/task"), false, "*", juce::File::findDirectories))
    {
        const auto task = "task/" + entry.getFile().getFileName();
        lines.add (procText (pid, (task + "/comm").toRawUTF8()).trim() + " "
                   + procText (pid, (task + "/stat").toRawUTF8()).fromLastOccurrenceOf (")", false, false).trim().substring (0, 1) + " "
                   + procText (pid, (task + "/syscall").toRawUTF8()).upToFirstOccurrenceOf (" ", false, false));
    }

    return lines.joinIntoString (", ");
}

/** What happened after a way in was clicked: the manual view program started
    (the web view runs), or the opener was handed the manual (no web view here). */
enum class Outcome
{
    webView,
    opener,
    nothing
};

/** Shots of the screen, one every 100 ms, until two in a row agree below
    the banner (whose woven logo moves) and something is drawn (not a blank
    or black area): what was opened has finished drawing. The last shot. */
HostX11::Shot settledShot (const std::function<HostX11::Shot()>& shoot, const std::function<void (int)>& waitStep)
{
    auto previous = shoot();

    for (int waited = 0; waited < 30000; waited += 100)
    {
        waitStep (100);
        auto shot = shoot();

        if (isDrawn (shot) && changedShare (previous, shot) < 0.005)
            return shot;

        previous = std::move (shot);
    }

    return previous;
}

//==============================================================================
/** The built plug-in in a window of this host at (100, 100), its editor at
    980 x 750 in COMPACT. */
struct HostedEditor
{
    HostedEditor()
    {
        plugin = HostedKelmora::create();

        if (plugin == nullptr)
            return;

        editor.reset (plugin->createEditorIfNeeded());

        if (editor == nullptr)
            return;

        window = hostWindowAround (*editor);

        if (ready())
            settledShot ([this] { return shot(); }, pump);
    }

    ~HostedEditor()
    {
        HangGuard guard ("closing the hosted editor", 20);

        if (editor != nullptr)
            EXPECT_TRUE (letTheViewGo (*editor)) << "the calls posted before the window closed did not run";

        if (window != nullptr)
            window->clearContentComponent();

        editor.reset();
        window.reset();
        plugin.reset();
    }

    bool ready() const { return editor != nullptr && editor->getWidth() == Points::editorWidth; }

    juce::Point<int> origin() const { return editor->getScreenPosition(); }

    void click (Points::Point p, int button = 1)
    {
        const auto o = origin();
        HostX11::click (o.x + p.x, o.y + p.y, button);
    }

    HostX11::Shot shot() const
    {
        const auto o = origin();
        return HostX11::grab (o.x, o.y, Points::editorWidth, Points::editorHeight);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

/** Asks for the manual (a click), then waits until the manual view program
    or the opener shows up. One click: a click the editor did not answer is a
    fault (the screen is kept for a look), not something to try again. */
Outcome askForTheManual (const std::function<void()>& ask, const ManualHome& home, int hostPid, const std::function<void (int)>& waitStep,
                         const std::function<HostX11::Shot()>& shoot)
{
    ask();

    for (int waited = 0; waited < 30000; waited += 50)
    {
        if (viewProgramOf (hostPid) != 0)
            return Outcome::webView;

        if (! home.openerCalls().isEmpty())
            return Outcome::opener;

        waitStep (50);
    }

    keep (shoot(), "no-answer-" + juce::String (hostPid));
    return Outcome::nothing;
}

/** Waits until the screen shows the manual over what it showed before; the
    last shot. */
HostX11::Shot waitForThePage (const std::function<HostX11::Shot()>& shoot, const std::function<void (int)>& waitStep,
                              const HostX11::Shot& before, PageLook& look)
{
    HostX11::Shot shot;

    for (int waited = 0; waited < 30000; waited += 100)
    {
        waitStep (100);
        shot = shoot();

        if (showsTheManual (shot, look) && changedShare (before, shot) > 0.15)
            break;
    }

    return shot;
}

/** Acts, then waits until the screen differs clearly from what it showed
    before (a panel opened) and has finished drawing; the last shot. */
HostX11::Shot waitForAChange (const std::function<HostX11::Shot()>& shoot, const std::function<void()>& act,
                              const std::function<void (int)>& waitStep)
{
    const auto reference = shoot();
    act();
    auto shot = reference;

    for (int waited = 0; waited < 10000 && changedShare (reference, shot) < 0.2; waited += 100)
    {
        waitStep (100);
        shot = shoot();
    }

    return settledShot (shoot, waitStep);
}

/** Waits until the viewer covers what was shown, whether or not its page has
    loaded. */
void waitForTheViewer (const std::function<HostX11::Shot()>& shoot, const HostX11::Shot& shownBefore, const std::function<void (int)>& waitStep)
{
    for (int waited = 0; waited < 15000 && changedShare (shownBefore, shoot()) < 0.15; waited += 20)
        waitStep (20);
}

/** Waits until the screen shows again what it showed before the viewer
    opened; the share of pixels that still differ. */
double waitForWhatWasThere (const std::function<HostX11::Shot()>& shoot, const HostX11::Shot& before, const std::function<void (int)>& waitStep)
{
    double share = 1.0;

    for (int waited = 0; waited < 15000 && share >= 0.02; waited += 50)
    {
        waitStep (50);
        share = changedShare (before, shoot());
    }

    return share;
}

#define REQUIRE_A_DISPLAY()                                                                                   \
    ASSERT_TRUE (HostX11::available()) << "No X display (24-bit, 1200 x 900 or more) with the XTest extension: the manual cannot be clicked open."

/** Why a way in did not show the manual in its web view. */
std::string noWebView (Outcome outcome, const ManualHome& home)
{
    if (outcome == Outcome::opener)
        return "the manual went to the desktop's opener (" + home.openerCalls().joinIntoString (", ").toStdString()
               + "): the manual view program did not start";

    return "neither the manual view program nor the opener was started";
}

bool isChildRole (const char* role)
{
    const auto* value = std::getenv (childRoleVariable);
    return value != nullptr && juce::String (value) == role;
}

//==============================================================================
/** One process showing the editor (this host with the plug-in, or the
    Standalone), as the shared steps below drive it. */
struct Shown
{
    int pid;                                          ///< the process that shows the editor
    std::function<void (Points::Point, int)> click;   ///< at a point of the editor, with a button
    std::function<HostX11::Shot()> shot;              ///< the editor's area of the screen
    std::function<void (int)> wait;                   ///< lets that much time pass (its message loop turning, if it is ours)
    std::function<bool()> alive;
};

/** Opens the manual with a right-click on Help and waits for its page; the
    program, or 0 when the manual went to the opener (no web view here). */
int openTheManual (const Shown& shown, const ManualHome& home, const HostX11::Shot& before, const juce::String& shotName)
{
    if (const auto outcome = askForTheManual ([&] { shown.click (Points::help, 3); }, home, shown.pid, shown.wait, shown.shot);
        outcome != Outcome::webView)
    {
        ADD_FAILURE() << noWebView (outcome, home);
        return 0;
    }

    const auto program = viewProgramOf (shown.pid);
    PageLook look;
    const auto open = waitForThePage (shown.shot, shown.wait, before, look);
    keep (open, shotName);
    EXPECT_TRUE (showsTheManual (open, look) && changedShare (before, open) > 0.15)
        << "paper " << look.paper << ", bright " << look.bright << ", white " << look.white << ", changed " << changedShare (before, open);
    return program;
}

/** The page clicked (it takes the keys: a key scrolls it), CLOSE, then the
    top bar's SAVE and a name typed with the keyboard, then Return: the
    preset is saved under that name, so the keys reached the editor's text
    field after the page had them. */
void keysReachTheEditorAfterClose (const Shown& shown, const ManualHome& home, const char* shotPrefix)
{
    const auto editorOnly = settledShot (shown.shot, shown.wait);
    const auto program = openTheManual (shown, home, editorOnly, juce::String (shotPrefix) + "-keys-open");
    ASSERT_NE (program, 0) << noWebView (Outcome::opener, home);

    // The click asks for the keys: the page has them once the viewer has
    // passed its request on and the display's keyboard focus is on the
    // page's window (the program's). One End then scrolls it.
    shown.click (Points::inPage, 1);
    EXPECT_TRUE (waitUntil ([&] { return HostX11::focusIsOnWindowOf (program); }, shown.wait, 30000))
        << "the click did not give the page the keyboard focus";
    const auto clicked = settledShot (shown.shot, shown.wait);
    HostX11::pressKey ("End");
    EXPECT_TRUE (waitUntil ([&] { return changedShare (clicked, shown.shot()) > 0.05; }, shown.wait, 30000)) << "the page did not take the keys";
    keep (shown.shot(), juce::String (shotPrefix) + "-keys-page-scrolled");

    shown.click (Points::viewerClose, 1);
    EXPECT_LT (waitForWhatWasThere (shown.shot, editorOnly, shown.wait), 0.02) << "CLOSE did not bring back the editor";
    EXPECT_TRUE (stillRunningAfter ({ program }, 10000, shown.wait).empty()) << "the manual view program did not end";

    const auto dialog = waitForAChange (shown.shot, [&] { shown.click (Points::save, 1); }, shown.wait);
    keep (dialog, juce::String (shotPrefix) + "-keys-save-dialog");
    HostX11::type ("keysafterclose");
    HostX11::pressKey ("Return");

    EXPECT_TRUE (waitUntil ([&] { return home.savedPreset ("keysafterclose").existsAsFile(); }, shown.wait, 15000))
        << "the typed name did not reach the preset's name field";
    keep (shown.shot(), juce::String (shotPrefix) + "-keys-saved");
    EXPECT_TRUE (shown.alive());
}

/** The manual view program stopped as it starts: the viewer comes up all the
    same and CLOSE brings the editor back at once; then, the page shown, the
    program stopped for three seconds as CLOSE comes: the editor is back at
    once. Each stopped program is ended without anyone waiting for it, and
    the manual opens again afterwards. */
void aStoppedProgramHoldsNothingUp (const Shown& shown, const ManualHome& home, const char* shotPrefix)
{
    const auto editorOnly = settledShot (shown.shot, shown.wait);

    // Stopped as it starts.
    const auto outcome = askForTheManual ([&] { shown.click (Points::help, 3); }, home, shown.pid, shown.wait, shown.shot);
    ASSERT_EQ (outcome, Outcome::webView) << noWebView (outcome, home);

    const auto starting = viewProgramOf (shown.pid);
    ASSERT_NE (starting, 0);
    ::kill (starting, SIGSTOP);

    waitForTheViewer (shown.shot, editorOnly, shown.wait);
    keep (shown.shot(), juce::String (shotPrefix) + "-stopped-as-it-starts");
    EXPECT_GT (changedShare (editorOnly, shown.shot()), 0.15) << "the viewer did not come up";

    shown.click (Points::viewerClose, 1);
    EXPECT_LT (waitForWhatWasThere (shown.shot, editorOnly, shown.wait), 0.02) << "CLOSE did not bring back the editor";
    EXPECT_TRUE (stillRunningAfter ({ starting }, 15000, shown.wait).empty()) << "the stopped program was not ended: " << describe ({ starting });
    ASSERT_TRUE (shown.alive());

    // Stopped for three seconds as CLOSE comes.
    const auto showing = openTheManual (shown, home, editorOnly, juce::String (shotPrefix) + "-stopped-page");
    ASSERT_NE (showing, 0);
    ::kill (showing, SIGSTOP);
    const auto stoppedAt = juce::Time::getMillisecondCounterHiRes();

    shown.click (Points::viewerClose, 1);
    EXPECT_LT (waitForWhatWasThere (shown.shot, editorOnly, shown.wait), 0.02) << "CLOSE did not bring back the editor";
    keep (shown.shot(), juce::String (shotPrefix) + "-stopped-closed");

    while (juce::Time::getMillisecondCounterHiRes() - stoppedAt < 3000.0)
        shown.wait (50);

    ::kill (showing, SIGCONT);
    EXPECT_TRUE (stillRunningAfter ({ showing }, 15000, shown.wait).empty()) << "the stopped program was not ended: " << describe ({ showing });
    ASSERT_TRUE (shown.alive());

    // And the manual still opens.
    const auto again = openTheManual (shown, home, editorOnly, juce::String (shotPrefix) + "-stopped-again");
    EXPECT_NE (again, 0);
    shown.click (Points::viewerClose, 1);
    EXPECT_LT (waitForWhatWasThere (shown.shot, editorOnly, shown.wait), 0.02);
    EXPECT_TRUE (stillRunningAfter ({ again }, 15000, shown.wait).empty());
}
} // namespace

//==============================================================================
// Both ways in, in the hosted plug-in: the manual is shown, CLOSE brings back
// the editor or the settings panel. This host never loads GTK or WebKit.
TEST (HostManual, BothWaysInShowTheManualAndCloseReturns)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    HostedEditor hosted;
    ASSERT_TRUE (hosted.ready());

    struct Way
    {
        const char* name;
        bool throughSettings;
    };

    for (const Way way : { Way { "Help right-click", false }, Way { "Settings HELP", true } })
    {
        SCOPED_TRACE (way.name);

        const auto before = way.throughSettings ? waitForAChange ([&] { return hosted.shot(); }, [&] { hosted.click (Points::settings); }, pump)
                                                : settledShot ([&] { return hosted.shot(); }, pump);
        keep (before, juce::String ("vst3-before-") + (way.throughSettings ? "settings" : "help"));

        const auto outcome = askForTheManual ([&]
        {
            if (way.throughSettings)
                hosted.click (Points::settingsHelp);
            else
                hosted.click (Points::help, 3);
        }, home, (int) ::getpid(), pump, [&] { return hosted.shot(); });

        if (outcome != Outcome::webView)
            keep (hosted.shot(), "vst3-nothing");

        ASSERT_EQ (outcome, Outcome::webView) << noWebView (outcome, home);

        PageLook look;
        const auto open = waitForThePage ([&] { return hosted.shot(); }, pump, before, look);
        keep (open, juce::String ("vst3-open-") + (way.throughSettings ? "settings" : "help"));
        EXPECT_TRUE (showsTheManual (open, look) && changedShare (before, open) > 0.15)
            << "paper " << look.paper << ", bright " << look.bright << ", white " << look.white << ", changed " << changedShare (before, open);
        EXPECT_FALSE (mapsTheToolkits ((int) ::getpid())) << "the host has GTK or WebKit loaded";

        const auto program = viewProgramOf ((int) ::getpid());
        {
            HangGuard guard ("CLOSE in the hosted plug-in", 20);
            hosted.click (Points::viewerClose);
            EXPECT_LT (waitForWhatWasThere ([&] { return hosted.shot(); }, before, pump), 0.02) << "CLOSE did not bring back what was there";
        }

        keep (hosted.shot(), juce::String ("vst3-closed-") + (way.throughSettings ? "settings" : "help"));
        EXPECT_TRUE (stillRunningWhilePumping ({ program }, 10000).empty()) << "the manual view program did not end";

        if (way.throughSettings)
        {
            hosted.click (Points::settingsClose);
            settledShot ([&] { return hosted.shot(); }, pump);
        }
    }
}

// CLOSE while the page is still loading, 150 ms after the viewer came up,
// three times: the editor is back at once and every program ends.
TEST (HostManual, CloseWhileThePageLoadsReturnsAtOnce)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    HostedEditor hosted;
    ASSERT_TRUE (hosted.ready());
    const auto editorOnly = settledShot ([&] { return hosted.shot(); }, pump);

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        const auto outcome = askForTheManual ([&] { hosted.click (Points::help, 3); }, home, (int) ::getpid(), pump, [&] { return hosted.shot(); });
        ASSERT_EQ (outcome, Outcome::webView) << noWebView (outcome, home);

        const auto program = viewProgramOf ((int) ::getpid());
        waitForTheViewer ([&] { return hosted.shot(); }, editorOnly, pump);
        pump (150);
        {
            HangGuard guard ("CLOSE during the page load", 20);
            hosted.click (Points::viewerClose);
            EXPECT_LT (waitForWhatWasThere ([&] { return hosted.shot(); }, editorOnly, pump), 0.02) << "the viewer was still there after CLOSE";
        }

        EXPECT_NE (program, 0);
        EXPECT_TRUE (stillRunningWhilePumping ({ program }, 10000).empty()) << "the manual view program did not end";
    }
}

// The editor closed with the manual open and its page still loading: the
// editor goes, and the program ends.
TEST (HostManual, TheEditorClosesWithTheManualOpen)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    auto hosted = std::make_unique<HostedEditor>();
    ASSERT_TRUE (hosted->ready());

    const auto editorOnly = settledShot ([&] { return hosted->shot(); }, pump);
    const auto outcome = askForTheManual ([&] { hosted->click (Points::help, 3); }, home, (int) ::getpid(), pump, [&] { return hosted->shot(); });
    ASSERT_EQ (outcome, Outcome::webView) << noWebView (outcome, home);

    const auto program = viewProgramOf ((int) ::getpid());
    waitForTheViewer ([&] { return hosted->shot(); }, editorOnly, pump);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    hosted.reset();
    std::cout << "[ FIGURES  ] the hosted editor closed with the manual open in "
              << juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) << " ms\n";

    EXPECT_TRUE (stillRunningWhilePumping ({ program }, 10000).empty()) << "the manual view program did not end";
}

// After CLOSE, the hosted editor's keys and text fields work again.
TEST (HostManual, KeysReachTheEditorAfterClose)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    HostedEditor hosted;
    ASSERT_TRUE (hosted.ready());
    keysReachTheEditorAfterClose ({ (int) ::getpid(), [&] (Points::Point p, int b) { hosted.click (p, b); },
                                    [&] { return hosted.shot(); }, pump, [] { return true; } },
                                  home, "vst3");
}

TEST (HostManual, AStoppedProgramHoldsNothingUp)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    HostedEditor hosted;
    ASSERT_TRUE (hosted.ready());
    aStoppedProgramHoldsNothingUp ({ (int) ::getpid(), [&] (Points::Point p, int b) { hosted.click (p, b); },
                                     [&] { return hosted.shot(); }, pump, [] { return true; } },
                                   home, "vst3");
}

//==============================================================================
// The part of the next test that runs as a host of its own: opens the manual
// and waits to be ended from outside.
TEST (HostManualChild, OpensTheManualAndWaits)
{
    if (! isChildRole ("plugin"))
        GTEST_SKIP() << "Runs only as the host that the parent test ends.";

    HostedEditor hosted;
    ASSERT_TRUE (hosted.ready());

    // Its own home and opener come from the parent's environment. The
    // parent ends this process once the program runs; the loop turns until
    // then, as a host's does.
    hosted.click (Points::help, 3);
    waitUntil ([] { return viewProgramOf ((int) ::getpid()) != 0; }, pump, 30000);
    waitUntil ([] { return false; }, pump, 60000);
}

// The program, and the web engine's processes it started, end with the host
// whether it is killed or asked to end (neither closes the editor).
TEST (HostManual, TheProgramEndsWithTheHost)
{
    REQUIRE_A_DISPLAY();

    for (const int signal : { SIGKILL, SIGTERM })
    {
        SCOPED_TRACE (signal);
        ManualHome home;

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        const std::string filter = "--gtest_filter=HostManualChild.OpensTheManualAndWaits";
        const char* argv[] = { self.c_str(), filter.c_str(), nullptr };
        ::setenv (childRoleVariable, "plugin", 1);
        const auto host = ::fork();

        if (host == 0)
        {
            ::execv (argv[0], const_cast<char**> (argv));
            ::_exit (127);
        }

        ::unsetenv (childRoleVariable);
        ASSERT_GT (host, 0);

        // However this case ends, the host it started does not outlive it.
        struct EndsWithTheCase
        {
            pid_t pid;
            ~EndsWithTheCase()
            {
                if (pid > 0 && ::kill (pid, SIGKILL) == 0)
                    ::waitpid (pid, nullptr, 0);
            }
        } hostGuard { host };

        const auto sleepStep = [] (int ms) { juce::Thread::sleep (ms); };
        int program = 0;
        waitUntil ([&] { program = viewProgramOf (host); return program != 0 || ! home.openerCalls().isEmpty(); }, sleepStep);

        ASSERT_NE (program, 0) << noWebView (home.openerCalls().isEmpty() ? Outcome::nothing : Outcome::opener, home);

        // Once the web engine's own processes are there too.
        EXPECT_TRUE (waitUntil ([&] { return webEngineProcessesBelow (program) >= 2; }, sleepStep)) << describe (descendantsOf (host));
        EXPECT_FALSE (mapsTheToolkits (host)) << "the host has GTK or WebKit loaded";
        auto family = descendantsOf (host);
        ::kill (host, signal);
        ::waitpid (host, nullptr, 0);
        hostGuard.pid = 0;

        const auto left = stillRunningAfter (family, 10000);
        EXPECT_TRUE (left.empty()) << describe (left);

        for (const int p : left)
            ::kill (p, SIGKILL);
    }
}

//==============================================================================
// The built Standalone, started as a user would, driven the same ways.
namespace
{
void sleepStep (int ms) { juce::Thread::sleep (ms); }

struct Standalone
{
    explicit Standalone (const ManualHome&)
    {
        const std::string path = KELMORA_STANDALONE;
        const char* argv[] = { path.c_str(), nullptr };
        pid = ::fork();

        if (pid == 0)
        {
            ::execv (argv[0], const_cast<char**> (argv));
            ::_exit (127);
        }

        // The window, once it has settled. The editor sits in its content
        // area, under the framework's title bar, with an even border around.
        int x = 0, y = 0, w = 0, h = 0;
        const auto findIt = [&] { return HostX11::findWindow (Points::editorWidth, Points::editorHeight, x, y, w, h); };

        if (! waitUntil (findIt, sleepStep))
            return;

        settledShot ([&] { return HostX11::grab (x, y, w, h); }, sleepStep);
        found = findIt();
        const int border = (w - Points::editorWidth) / 2;
        origin = { x + border, y + h - border - Points::editorHeight };
    }

    ~Standalone() { end (SIGKILL); }

    void end (int signal)
    {
        if (pid > 0)
        {
            ::kill (pid, signal);
            ::waitpid (pid, nullptr, 0);
            pid = 0;
        }
    }

    void click (Points::Point p, int button = 1) const { HostX11::click (origin.x + p.x, origin.y + p.y, button); }
    HostX11::Shot shot() const { return HostX11::grab (origin.x, origin.y, Points::editorWidth, Points::editorHeight); }
    bool alive() const { return pid > 0 && running (pid); }

    Shown shown() const
    {
        return { pid, [this] (Points::Point p, int b) { click (p, b); }, [this] { return shot(); }, sleepStep, [this] { return alive(); } };
    }

    pid_t pid = 0;
    bool found = false;
    juce::Point<int> origin;
};
} // namespace

TEST (StandaloneManual, BothWaysInShowTheManualAndCloseReturns)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    Standalone app (home);
    ASSERT_TRUE (app.found) << "the Standalone's window did not appear";

    for (const bool throughSettings : { false, true })
    {
        SCOPED_TRACE (throughSettings ? "Settings HELP" : "Help right-click");

        const auto before = throughSettings ? waitForAChange ([&] { return app.shot(); }, [&] { app.click (Points::settings); }, sleepStep)
                                            : settledShot ([&] { return app.shot(); }, sleepStep);
        keep (before, juce::String ("standalone-before-") + (throughSettings ? "settings" : "help"));
        const auto outcome = askForTheManual ([&] { app.click (throughSettings ? Points::settingsHelp : Points::help, throughSettings ? 1 : 3); },
                                              home, app.pid, sleepStep, [&] { return app.shot(); });
        ASSERT_EQ (outcome, Outcome::webView) << noWebView (outcome, home);
        const auto program = viewProgramOf (app.pid);

        PageLook look;
        const auto open = waitForThePage ([&] { return app.shot(); }, sleepStep, before, look);
        keep (open, juce::String ("standalone-open-") + (throughSettings ? "settings" : "help"));
        EXPECT_TRUE (showsTheManual (open, look) && changedShare (before, open) > 0.15)
            << "paper " << look.paper << ", bright " << look.bright << ", white " << look.white << ", changed " << changedShare (before, open);
        EXPECT_FALSE (mapsTheToolkits (app.pid)) << "the Standalone has GTK or WebKit loaded";
        ASSERT_TRUE (app.alive());

        app.click (Points::viewerClose);
        EXPECT_LT (waitForWhatWasThere ([&] { return app.shot(); }, before, sleepStep), 0.02) << "CLOSE did not bring back what was there";
        keep (app.shot(), juce::String ("standalone-closed-") + (throughSettings ? "settings" : "help"));
        EXPECT_TRUE (stillRunningAfter ({ program }, 10000).empty()) << "the manual view program did not end";
        ASSERT_TRUE (app.alive());

        if (throughSettings)
        {
            app.click (Points::settingsClose);
            settledShot ([&] { return app.shot(); }, sleepStep);
        }
    }
}

// HELP, the Standalone held still for a moment 50 ms later (as a busy host
// would be), then CLOSE; and CLOSE 150 ms after HELP: the viewer goes at once
// each time and the Standalone keeps answering.
TEST (StandaloneManual, CloseWhileThePageLoads)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    Standalone app (home);
    ASSERT_TRUE (app.found) << "the Standalone's window did not appear";
    const auto editorOnly = settledShot ([&] { return app.shot(); }, sleepStep);

    for (const bool heldStill : { true, false })
    {
        SCOPED_TRACE (heldStill ? "held still" : "150 ms");
        // Timed from the viewer's coming on screen, its page still loading.
        const auto outcome = askForTheManual ([&] { app.click (Points::help, 3); }, home, app.pid, sleepStep, [&] { return app.shot(); });
        ASSERT_EQ (outcome, Outcome::webView) << noWebView (outcome, home);

        const auto program = viewProgramOf (app.pid);
        waitForTheViewer ([&] { return app.shot(); }, editorOnly, sleepStep);

        if (heldStill)
        {
            juce::Thread::sleep (50);
            ::kill (app.pid, SIGSTOP);
            juce::Thread::sleep (400);
            ::kill (app.pid, SIGCONT);
        }
        else
        {
            juce::Thread::sleep (150);
        }

        app.click (Points::viewerClose);

        // The editor is back, whatever the page was doing.
        EXPECT_LT (waitForWhatWasThere ([&] { return app.shot(); }, editorOnly, sleepStep), 0.02) << "the viewer was still there after CLOSE";
        EXPECT_TRUE (stillRunningAfter ({ program }, 10000).empty()) << "the manual view program did not end: " << describe ({ program })
                                                                    << "; the Standalone's threads: " << threadsOf (app.pid);
        ASSERT_TRUE (app.alive());
    }

    // And it still answers: the manual opens again.
    EXPECT_EQ (askForTheManual ([&] { app.click (Points::help, 3); }, home, app.pid, sleepStep, [&] { return app.shot(); }), Outcome::webView);
}

TEST (StandaloneManual, KeysReachTheEditorAfterClose)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    Standalone app (home);
    ASSERT_TRUE (app.found) << "the Standalone's window did not appear";
    keysReachTheEditorAfterClose (app.shown(), home, "standalone");
}

TEST (StandaloneManual, AStoppedProgramHoldsNothingUp)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    Standalone app (home);
    ASSERT_TRUE (app.found) << "the Standalone's window did not appear";
    aStoppedProgramHoldsNothingUp (app.shown(), home, "standalone");
}

TEST (StandaloneManual, TheProgramEndsWithTheStandalone)
{
    REQUIRE_A_DISPLAY();

    for (const int signal : { SIGTERM, SIGKILL })
    {
        SCOPED_TRACE (signal);
        ManualHome home;
        Standalone app (home);
        ASSERT_TRUE (app.found) << "the Standalone's window did not appear";

        const auto outcome = askForTheManual ([&] { app.click (Points::help, 3); }, home, app.pid, sleepStep, [&] { return app.shot(); });
        ASSERT_EQ (outcome, Outcome::webView) << noWebView (outcome, home);
        const auto program = viewProgramOf (app.pid);
        EXPECT_TRUE (waitUntil ([&] { return webEngineProcessesBelow (program) >= 2; }, sleepStep)) << describe (descendantsOf (app.pid));

        auto family = descendantsOf (app.pid);
        app.end (signal);
        const auto left = stillRunningAfter (family, 10000);
        EXPECT_TRUE (left.empty()) << describe (left);

        for (const int p : left)
            ::kill (p, SIGKILL);
    }
}

//==============================================================================
// OPEN IN BROWSER in the built Standalone's manual viewer: the desktop's
// opener is the Standalone's own child, spawned, not a fork of it, with the
// manual's path as its one argument and nothing of the Standalone open but
// standard input, output and error; once it has ended the Standalone collects
// it, leaving no zombie.
TEST (StandaloneManual, TheOpenerIsTheStandalonesOwnCleanChildAndIsCollected)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;

    // A stand-in that also writes down its ids and what it has open (the
    // listing's own folder aside), before it says it ran.
    const auto record = home.bin.getChildFile ("record").getFullPathName();
    ASSERT_TRUE (home.bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nr='" + record + "'\n"
                                                                     "echo \"$$ $PPID\" > \"$r.ids\"\n"
                                                                     "ls -l /proc/self/fd > \"$r.fds\"\n"
                                                                     "printf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/calls.txt\"\n",
                                                                     false, false, "\n"));
    ASSERT_TRUE (home.bin.getChildFile ("xdg-open").setExecutePermission (true));
    Standalone app (home);
    ASSERT_TRUE (app.found) << "the Standalone's window did not appear";
    const auto editorOnly = settledShot ([&] { return app.shot(); }, sleepStep);

    // One click, not asked again: a second right-click would land in the
    // page once the viewer is up, and the web engine's context menu it opens
    // takes the pointer, so the click on OPEN IN BROWSER would only close it.
    app.click (Points::help, 3);
    ASSERT_TRUE (waitUntil ([&] { return viewProgramOf (app.pid) != 0 || ! home.openerCalls().isEmpty(); }, sleepStep, 60000))
        << "the manual was not opened";
    ASSERT_TRUE (home.openerCalls().isEmpty()) << "the manual went to the desktop's opener: its view program did not start";

    // OPEN IN BROWSER: left of CLOSE in the viewer's header.
    constexpr Points::Point openInBrowser { Points::editorWidth - 10 - 82 - 8 - 75, 6 + 14 };
    ASSERT_TRUE (waitUntil ([&] { return changedShare (editorOnly, app.shot()) > 0.15; }, sleepStep, 60000))
        << "the viewer did not come on screen";
    app.click (openInBrowser);
    ASSERT_TRUE (waitUntil ([&] { return ! home.openerCalls().isEmpty(); }, sleepStep)) << "OPEN IN BROWSER started nothing";

    EXPECT_EQ (home.openerCalls(), juce::StringArray (home.manualCopy().getFullPathName()));

    const auto ids = juce::StringArray::fromTokens (juce::File (record + ".ids").loadFileAsString().trim(), " ", "");
    ASSERT_EQ (ids.size(), 2);
    const int opener = ids[0].getIntValue();
    EXPECT_EQ (ids[1].getIntValue(), app.pid) << "the opener's parent is not the Standalone";

    juce::StringArray lines;
    lines.addLines (juce::File (record + ".fds").loadFileAsString());
    EXPECT_TRUE (lines.joinIntoString ("\n").contains (" 1 -> ")) << "no listing of its descriptors";

    for (const auto& line : lines)
        if (line.contains (" -> ") && ! line.fromFirstOccurrenceOf (" -> ", false, false).matchesWildcard ("/proc/*/fd", false))
            EXPECT_LE (line.upToFirstOccurrenceOf (" -> ", false, false).fromLastOccurrenceOf (" ", false, false).getIntValue(), 2)
                << line;

    EXPECT_TRUE (waitUntil ([&] { return KelmoraTest::processState (opener) == 0; }, sleepStep)) << "the opener was left a zombie: state "
                                                                                   << KelmoraTest::processState (opener);
    EXPECT_TRUE (app.alive());
}

//==============================================================================
// LOAD SAMPLE with the desktop's dialog, in the hosted plug-in and in the
// Standalone: a stand-in "zenity" first on the PATH answers as zenity 4 does,
// with the chosen path's bytes. A name the framework would misread (an
// overlong zero, which overran its copy and took the host down) is refused
// and the instrument goes on; a name with a trailing space loads that very
// file, not the one without it.
namespace
{
struct DesktopDialogStandIn
{
    explicit DesktopDialogStandIn (const ManualHome& home) : bin (home.bin)
    {
        const auto zenity = bin.getChildFile ("zenity");
        zenity.replaceWithText ("#!/bin/sh\nhere=$(dirname \"$0\")\necho $$ > \"$here/zenity.pid\"\nexec cat \"$here/zenity-answer\"\n",
                                false, false, "\n");
        zenity.setExecutePermission (true);
    }

    /** Clicks where the dialog opens, with the answer it gives; waits until
        the instrument has read the answer and collected the program. */
    bool chooseThrough (const std::function<void()>& click, const std::string& path, const std::function<void (int)>& waitStep) const
    {
        const auto answer = path + "\n";
        bin.getChildFile ("zenity-answer").replaceWithData (answer.data(), answer.size());
        const auto pidFile = bin.getChildFile ("zenity.pid");
        pidFile.deleteFile();
        click();

        int pid = 0;

        if (! waitUntil ([&] { return (pid = pidFile.loadFileAsString().trim().getIntValue()) > 0; }, waitStep))
            return false;

        // Collected once the answer has been read and handed on (a program
        // that ended stays until its parent collects it).
        return waitUntil ([pid] { return ::kill (pid, 0) != 0 && errno == ESRCH; }, waitStep);
    }

    const juce::File bin;
};

struct DialogFolder
{
    DialogFolder()
    {
        folder.createDirectory();

        for (const char* name : { "take.wav", "take.wav " })
            writeTestSine (folder.getChildFile (name));

        // Made by bytes: the name never becomes a String.
        overlong = folder.getFullPathName().toStdString() + "/a\xc0\x80" + std::string (200, 'b') + ".wav";
        folder.getChildFile ("take.wav").copyFileTo (folder.getChildFile ("plain copy"));
        ::rename (folder.getChildFile ("plain copy").getFullPathName().toRawUTF8(), overlong.c_str());
    }

    ~DialogFolder()
    {
        ::unlink (overlong.c_str());
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::createTempFile ("dialog-names");
    std::string overlong;
};

juce::String loadedSamplePath (juce::AudioPluginInstance& plugin)
{
    return stateTree (plugin).getChildWithName ("ASSETS").getChildWithName ("SAMPLE").getProperty ("absolutePath").toString();
}
} // namespace

TEST (HostFileDialog, TheDesktopsAnswerIsJudgedAsBytesAndLoadsTheVeryFile)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    const DesktopDialogStandIn dialog (home);
    const DialogFolder names;
    HostedEditor hosted;
    ASSERT_TRUE (hosted.ready());
    const auto click = [&] { hosted.click (Points::loadSample); };

    ASSERT_TRUE (dialog.chooseThrough (click, names.overlong, pump)) << "the dialog's answer was not taken";
    EXPECT_EQ (loadedSamplePath (*hosted.plugin), juce::String());

    const auto spaced = names.folder.getChildFile ("take.wav ");
    ASSERT_TRUE (dialog.chooseThrough (click, spaced.getFullPathName().toStdString(), pump)) << "the dialog's answer was not taken";
    EXPECT_TRUE (waitUntil ([&] { return loadedSamplePath (*hosted.plugin) == spaced.getFullPathName(); }, pump))
        << loadedSamplePath (*hosted.plugin);
    keep (hosted.shot(), "vst3-dialog-loaded");
}

TEST (StandaloneFileDialog, TheDesktopsAnswerIsJudgedAsBytesAndLoadsTheVeryFile)
{
    REQUIRE_A_DISPLAY();
    ManualHome home;
    const DesktopDialogStandIn dialog (home);
    const DialogFolder names;
    Standalone app (home);
    ASSERT_TRUE (app.found) << "the Standalone's window did not appear";
    const auto click = [&] { app.click (Points::loadSample); };

    ASSERT_TRUE (dialog.chooseThrough (click, names.overlong, sleepStep)) << "the dialog's answer was not taken";
    EXPECT_TRUE (app.alive());

    // The shown name, in the top bar, changes once the very file has loaded.
    const auto before = settledShot ([&] { return app.shot(); }, sleepStep);
    ASSERT_TRUE (dialog.chooseThrough (click, names.folder.getChildFile ("take.wav ").getFullPathName().toStdString(), sleepStep));
    EXPECT_TRUE (waitUntil ([&] { return changedShare (before, app.shot()) > 0.01; }, sleepStep)) << "nothing loaded";
    keep (app.shot(), "standalone-dialog-loaded");
    EXPECT_TRUE (app.alive());
}
