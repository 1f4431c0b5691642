// Two instances of the built VST3 in this host, each with its editor open.
// The framework's VST3 host, as this one, hands every plug-in view the same
// run loop, and the plug-in serves its X events, posted messages and timers
// only through the run loops its open editors were given. One editor closes
// (its instance stays): the other editor must still be served through that
// run loop, so a real click on its cog opens the settings panel, and the
// manual opens from the panel's HELP and closes again with CLOSE, its program
// ending.

#include "host/HostFixture.h"
#include "host/manual/HostX11Driver.h"
#include "host/manual/ManualHostSupport.h"
#include "support/ManualClickPoints.h"
#include "support/ManualViewProgram.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace
{
using namespace KelmoraTest::ManualHost;

/** An editor of the instance in a window of this host at (100, 100), at
    980 x 750; closing it (the object's end) leaves the instance as it is. */
struct EditorWindow
{
    explicit EditorWindow (juce::AudioPluginInstance& plugin)
    {
        editor.reset (plugin.createEditorIfNeeded());

        if (editor == nullptr)
            return;

        window = hostWindowAround (*editor);
    }

    ~EditorWindow()
    {
        if (editor != nullptr)
            EXPECT_TRUE (letTheViewGo (*editor)) << "the calls posted before the window closed did not run";

        if (window != nullptr)
            window->clearContentComponent();

        editor.reset();
        window.reset();
    }

    bool ready() const { return editor != nullptr && editor->getWidth() == Points::editorWidth; }

    void click (Points::Point p, int button = 1) const
    {
        const auto o = editor->getScreenPosition();
        HostX11::click (o.x + p.x, o.y + p.y, button);
    }

    HostX11::Shot shot() const
    {
        const auto o = editor->getScreenPosition();
        return HostX11::grab (o.x, o.y, Points::editorWidth, Points::editorHeight);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};

/** Turns this host's message loop (the run loop it gave the plug-in's views)
    until the condition holds; false when it did not within the time. */
bool pumpUntil (const std::function<bool()>& condition, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 50)
    {
        if (condition())
            return true;

        pump (50);
    }

    return condition();
}

/** Turns the loop, a shot every 100 ms, until two shots in a row agree and
    something is drawn (not a blank or black area): the screen has settled.
    The last shot. */
HostX11::Shot settledShot (const EditorWindow& editor)
{
    auto previous = editor.shot();

    for (int waited = 0; waited < 30000; waited += 100)
    {
        pump (100);
        auto shot = editor.shot();

        if (isDrawn (shot) && changedShare (previous, shot) < 0.005)
            return shot;

        previous = std::move (shot);
    }

    return previous;
}

/** The manual view program among this process's children, or 0. */
int viewProgram()
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const int pid = entry.getFile().getFileName().getIntValue();

        if (pid <= 0 || ! KelmoraTest::processRuns (pid))
            continue;

        const auto stat = KelmoraTest::readProcFile ("/proc/" + juce::String (pid) + "/stat").fromLastOccurrenceOf (")", false, false);
        const auto fields = juce::StringArray::fromTokens (stat.trim(), " ", "");

        if (fields.size() > 1 && fields[1].getIntValue() == (int) ::getpid()
            && KelmoraTest::readProcFile ("/proc/" + juce::String (pid) + "/cmdline").contains ("KelmoraManualView"))
            return pid;
    }

    return 0;
}

/** Two instances, each with its editor open in this host, in the same place
    (the second on top); one editor closes, its instance stays. Then the
    other, driven with real clicks: the cog opens the settings panel, HELP
    opens the manual, CLOSE brings the panel back and ends the manual's
    program. */
void closeOneAndUseTheOther (bool closeTheFirst)
{
    const juce::String name (closeTheFirst ? "two-editors-first-closed" : "two-editors-second-closed");

    ManualHome home;
    auto first = HostedKelmora::create();
    ASSERT_TRUE (first != nullptr);
    auto firstEditor = std::make_unique<EditorWindow> (*first);
    ASSERT_TRUE (firstEditor->ready());
    settledShot (*firstEditor);

    // The second instance is made while the first's editor is open, so this
    // thread is the plug-in's message thread as it is built: the framework's
    // parameter state starts its timer before it has its parameters, and the
    // framework's own message thread, which runs while no editor is open,
    // would call that timer as they are added.
    auto second = HostedKelmora::create();
    ASSERT_TRUE (second != nullptr);
    auto secondEditor = std::make_unique<EditorWindow> (*second);
    ASSERT_TRUE (secondEditor->ready());
    settledShot (*secondEditor);

    (closeTheFirst ? firstEditor : secondEditor).reset();
    const auto& open = closeTheFirst ? *secondEditor : *firstEditor;
    const auto editorOnly = settledShot (open);
    keep (editorOnly, name + "-editor");

    // The cog: the settings panel covers the editor.
    open.click (Points::settings);
    HostX11::Shot shot;
    const bool panelOpened = pumpUntil ([&] { shot = open.shot(); return changedShare (editorOnly, shot) > 0.2; }, 10000);
    keep (shot, name + "-cog");
    ASSERT_TRUE (panelOpened) << "a click on the cog of the editor left open did not open the settings panel";
    const auto panel = settledShot (open);

    // HELP: the manual's program starts and its page shows.
    open.click (Points::settingsHelp);
    int program = 0;
    ASSERT_TRUE (pumpUntil ([&] { program = viewProgram(); return program != 0 || ! home.openerCalls().isEmpty(); }, 10000))
        << "HELP started neither the manual's program nor the opener";
    ASSERT_NE (program, 0) << "the manual went to the desktop's opener: its program did not start";
    const bool pageShown = pumpUntil ([&] { shot = open.shot(); return showsTheManual (shot) && changedShare (panel, shot) > 0.15; }, 30000);
    keep (shot, name + "-manual");
    EXPECT_TRUE (pageShown) << "the manual's page did not show";

    // CLOSE: the panel is back and the program ends.
    open.click (Points::viewerClose);
    EXPECT_TRUE (pumpUntil ([&] { shot = open.shot(); return changedShare (panel, shot) < 0.02; }, 15000))
        << "CLOSE did not bring the settings panel back";
    keep (shot, name + "-closed");
    EXPECT_TRUE (pumpUntil ([&] { return ! KelmoraTest::processRuns (program); }, 10000)) << "the manual's program did not end";
}
} // namespace

// Whichever of the two editors closes (the one opened first, under the other,
// or the one on top), the other still answers and its manual opens and closes.
TEST (HostTwoEditors, ClosingOneLeavesTheOtherAnswering)
{
    ASSERT_TRUE (HostX11::available()) << "No X display (24-bit, 1200 x 900 or more) with the XTest extension: the editors cannot be clicked.";

    for (const bool closeTheFirst : { true, false })
    {
        SCOPED_TRACE (closeTheFirst ? "the first editor closed" : "the second editor closed");
        closeOneAndUseTheOther (closeTheFirst);
    }
}
