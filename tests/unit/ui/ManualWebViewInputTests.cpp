// The manual's real web view with the display's pointer and keyboard. Links
// clicked in the page leave for the default browser, those that open in the
// view and those that ask for a new window. The page takes the keyboard
// focus when it is clicked (its window asks the embedding for it); when the
// view then ends without a click elsewhere first (its watchdog's retry, the
// viewer closed by code), the focus comes back to the editor's window instead
// of being lost with the page's window, so keys reach the editor and its text
// fields at once.
//
// The pointer and the keyboard focus are shared by every process on the
// display: these tests run alone (see tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/FakeOpener.h"
#include "support/ManualViewProgram.h"
#include "ui/settings/ManualViewProcess.h"
#include "ui/settings/ManualViewer.h"

#include <dlfcn.h>

using namespace KelmoraTest;
using Kelmora::ManualViewer;

namespace
{
constexpr int eventTimeout = 60000;

/** The display, on a connection of its own: the window with the keyboard
    focus (0 for none, or when it cannot be asked), and clicks. */
struct Display
{
    using OpenDisplay = void* (*) (const char*);
    using GetInputFocus = int (*) (void*, unsigned long*, int*);
    using Motion = int (*) (void*, int, int, int, unsigned long);
    using Button = int (*) (void*, unsigned int, int, unsigned long);
    using Sync = int (*) (void*, int);

    static Display& get()
    {
        static Display display;
        return display;
    }

    unsigned long focusedWindow() const
    {
        unsigned long window = 0;
        int revert = 0;

        if (connection != nullptr && getInputFocus != nullptr)
            getInputFocus (connection, &window, &revert);

        return window;
    }

    /** A left click at a point of the screen; false without XTest. */
    bool click (int x, int y) const
    {
        if (connection == nullptr || motion == nullptr || button == nullptr || sync == nullptr)
            return false;

        motion (connection, -1, x, y, 0);
        sync (connection, 0);
        button (connection, 1, 1, 30);
        button (connection, 1, 0, 60);
        sync (connection, 0);
        return true;
    }

private:
    Display()
    {
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        auto* xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

        if (x11 == nullptr)
            return;

        if (auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay")))
            connection = open (nullptr);

        getInputFocus = reinterpret_cast<GetInputFocus> (::dlsym (x11, "XGetInputFocus"));
        sync = reinterpret_cast<Sync> (::dlsym (x11, "XSync"));

        if (xtst != nullptr)
        {
            motion = reinterpret_cast<Motion> (::dlsym (xtst, "XTestFakeMotionEvent"));
            button = reinterpret_cast<Button> (::dlsym (xtst, "XTestFakeButtonEvent"));
        }
    }

    void* connection = nullptr;
    GetInputFocus getInputFocus = nullptr;
    Motion motion = nullptr;
    Button button = nullptr;
    Sync sync = nullptr;
};

unsigned long focusedWindow() { return Display::get().focusedWindow(); }
} // namespace

TEST (ManualWebViewInput, TheWindowGetsTheKeysBackWhenTheViewEndsWithThePageFocused)
{
    ASSERT_TRUE (ManualViewer::webViewCanBeCreated (builtManualViewProgram()))
        << "the manual view program " << builtManualViewProgram().getFullPathName() << " is missing, or there is no X11 display";

    EditorHarness harness (Kelmora::EditorScaling::compact);
    auto& editor = harness.open (980, 750);
    harness.showOnDesktop();
    auto& viewer = editor.getOverlays()->getManualViewer();
    viewer.viewProgram = builtManualViewProgram();

    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->grabFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return peer->isFocused(); }, eventTimeout));

    editor.getOverlays()->openManual();
    auto browser = [&] { return dynamic_cast<ManualViewer::Browser*> (viewer.getWebView()); };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return browser() != nullptr && browser()->hasEmbeddedView() && viewer.isLoaded(); },
                                      eventTimeout));

    // The page takes the keys, as a click in it gives them.
    const auto page = browser()->getEmbeddedWindowId();
    browser()->getEmbeddedView()->grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return focusedWindow() == page; }, eventTimeout)) << focusedWindow();

    // The view ends with nothing else clicked first.
    viewer.close();

    EXPECT_TRUE (runMessageLoopUntil ([&] { return peer->isFocused(); }, eventTimeout))
        << "the keyboard focus was lost with the page's window (" << focusedWindow() << ")";
    EXPECT_NE (focusedWindow(), page);
    ASSERT_TRUE (runMessageLoopUntil ([] { return Kelmora::ManualViewProcess::numEnding() == 0; }, eventTimeout));
}

// A page of two links, each a band across it: one to the maker's site, which
// would open in the view, and one to a mail address that asks for a new
// window. Clicked with the pointer, both go to the default browser, and the
// manual stays shown.
TEST (ManualWebViewInput, LinksClickedInThePageGoOut)
{
    ASSERT_TRUE (ManualViewer::webViewCanBeCreated (builtManualViewProgram()))
        << "the manual view program " << builtManualViewProgram().getFullPathName() << " is missing, or there is no X11 display";

    const juce::String page =
        "<html><body style=\"margin:0;background:#070a14\">"
        "<a href=\"https://www.pallowen.com/kelmora\" style=\"display:block;height:200px;background:#203050\">site</a>"
        "<a href=\"mailto:help@pallowen.com\" target=\"_blank\" style=\"display:block;height:200px;background:#502030\">mail</a>"
        "</body></html>";
    const juce::MemoryBlock bytes (page.toRawUTF8(), page.getNumBytesAsUTF8());
    Kelmora::Manual::Source source;
    source.htmlFileName = "Kelmora-Test-Manual-Links.html";
    source.htmlData = bytes.getData();
    source.htmlSize = bytes.getSize();

    FakeOpener opener;
    ScopedFreshHome home;
    ManualViewer viewer ("Kelmora", source);
    viewer.viewProgram = builtManualViewProgram();
    juce::Component parent;
    parent.addChildComponent (viewer);
    ScopedDesktopWindow window (parent, { 0, 0, 800, 600 });
    viewer.setBounds (parent.getLocalBounds());

    viewer.open();
    auto browser = [&] { return dynamic_cast<ManualViewer::Browser*> (viewer.getWebView()); };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return browser() != nullptr && browser()->hasEmbeddedView() && viewer.isLoaded(); },
                                      eventTimeout));

    const auto pageOnScreen = browser()->getScreenBounds();
    const auto clickAndWait = [&] (int y, int calls)
    {
        if (! Display::get().click (pageOnScreen.getX() + 100, pageOnScreen.getY() + y))
            return false;

        return runMessageLoopUntil ([&] { return opener.calls().size() >= calls; }, eventTimeout);
    };

    ASSERT_TRUE (clickAndWait (100, 1)) << "the link to the site did not go out";
    ASSERT_TRUE (clickAndWait (300, 2)) << "the link that asks for a new window did not go out";
    EXPECT_EQ (opener.calls(), juce::StringArray ({ "https://www.pallowen.com/kelmora", "mailto:help@pallowen.com" }));
    EXPECT_TRUE (viewer.isLoaded());
    EXPECT_EQ (viewer.getStatusText(), "KELMORA USER MANUAL");

    viewer.close();
    EXPECT_TRUE (runMessageLoopUntil ([] { return Kelmora::ManualViewProcess::numEnding() == 0; }, eventTimeout));
}
