// The keyboard focus around the manual's real web view. The page takes the
// display's keyboard focus when it is clicked (its window asks the embedding
// for it); when the view then ends without a click elsewhere first (its
// watchdog's retry, the viewer closed by code), the focus comes back to the editor's
// window instead of being lost with the page's window, so keys reach the
// editor and its text fields at once.
//
// The display's focus is shared by every process on it: these tests run
// alone (see tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/ManualViewProgram.h"
#include "ui/settings/ManualViewProcess.h"
#include "ui/settings/ManualViewer.h"

#include <dlfcn.h>

using namespace KelmoraTest;
using Kelmora::ManualViewer;

namespace
{
constexpr int eventTimeout = 60000;

/** The window that has the display's keyboard focus, asked on a connection
    of its own; 0 for none (or when it cannot be asked), 1 for "the pointer's". */
unsigned long focusedWindow()
{
    using OpenDisplay = void* (*) (const char*);
    using GetInputFocus = int (*) (void*, unsigned long*, int*);
    static void* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    static void* display = x11 != nullptr ? reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay")) (nullptr) : nullptr;
    static auto getInputFocus = x11 != nullptr ? reinterpret_cast<GetInputFocus> (::dlsym (x11, "XGetInputFocus")) : nullptr;

    if (display == nullptr || getInputFocus == nullptr)
        return 0;

    unsigned long window = 0;
    int revert = 0;
    getInputFocus (display, &window, &revert);
    return window;
}
} // namespace

TEST (ManualWebViewFocus, TheWindowGetsTheKeysBackWhenTheViewEndsWithThePageFocused)
{
    if (! ManualViewer::webViewCanBeCreated (builtManualViewProgram()))
        GTEST_SKIP() << "No web view here: the manual opens in the browser.";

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
