// The pointer and the window's state as the easter-egg overlay's tick reads
// them: what the framework says, asked of the display only after the display
// told of a change.

#include "support/EditorTestSupport.h"
#include "ui/ScreenReader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace KelmoraTest;

namespace
{
/** What another program on the display does: moves the pointer as a device
    would (the input test extension) and sets a window's state property as a
    window manager does; through Xlib, loaded as the framework loads it. */
class OtherProgram
{
public:
    OtherProgram()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

        if (x11 == nullptr || xtst == nullptr)
            return;

        openDisplay = (void* (*) (const char*)) dlsym (x11, "XOpenDisplay");
        closeDisplay = (int (*) (void*)) dlsym (x11, "XCloseDisplay");
        sync = (int (*) (void*, int)) dlsym (x11, "XSync");
        internAtom = (unsigned long (*) (void*, const char*, int)) dlsym (x11, "XInternAtom");
        changeProperty = (int (*) (void*, unsigned long, unsigned long, unsigned long, int, int, const unsigned char*, int)) dlsym (x11, "XChangeProperty");
        fakeMotion = (int (*) (void*, int, int, int, unsigned long)) dlsym (xtst, "XTestFakeMotionEvent");
        rootWindow = (unsigned long (*) (void*)) dlsym (x11, "XDefaultRootWindow");
        grab = (int (*) (void*, unsigned long, int, unsigned int, int, int, unsigned long, unsigned long, unsigned long)) dlsym (x11, "XGrabPointer");
        ungrab = (int (*) (void*, unsigned long)) dlsym (x11, "XUngrabPointer");

        if (openDisplay != nullptr && closeDisplay != nullptr && sync != nullptr && internAtom != nullptr
            && changeProperty != nullptr && fakeMotion != nullptr && rootWindow != nullptr && grab != nullptr
            && ungrab != nullptr)
            display = openDisplay (nullptr);
    }

    ~OtherProgram()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (xtst != nullptr)
            dlclose (xtst);

        if (x11 != nullptr)
            dlclose (x11);
    }

    bool ready() const { return display != nullptr; }

    void movePointerTo (int x, int y)
    {
        fakeMotion (display, -1, x, y, 0);
        sync (display, 0);
    }

    /** Holds the pointer grabbed, as a program does for a drag. */
    bool grabPointer()
    {
        constexpr unsigned int pointerMotionMask = 1u << 6;
        constexpr int grabModeAsync = 1, grabSuccess = 0;
        const bool grabbed = grab (display, rootWindow (display), 0, pointerMotionMask, grabModeAsync, grabModeAsync, 0, 0, 0) == grabSuccess;
        sync (display, 0);
        return grabbed;
    }

    void ungrabPointer()
    {
        ungrab (display, 0);
        sync (display, 0);
    }

    /** WM_STATE as a window manager sets it: 1 normal, 3 iconic (minimised). */
    void setWindowState (const juce::Component& window, long state)
    {
        const auto atom = internAtom (display, "WM_STATE", 0);
        const long data[2] = { state, 0 };
        changeProperty (display, (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle(), atom, atom, 32, 0 /* replace */,
                        reinterpret_cast<const unsigned char*> (data), 2);
        sync (display, 0);
    }

private:
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    int (*sync) (void*, int) = nullptr;
    unsigned long (*internAtom) (void*, const char*, int) = nullptr;
    int (*changeProperty) (void*, unsigned long, unsigned long, unsigned long, int, int, const unsigned char*, int) = nullptr;
    int (*fakeMotion) (void*, int, int, int, unsigned long) = nullptr;
    unsigned long (*rootWindow) (void*) = nullptr;
    int (*grab) (void*, unsigned long, int, unsigned int, int, int, unsigned long, unsigned long, unsigned long) = nullptr;
    int (*ungrab) (void*, unsigned long) = nullptr;
};
} // namespace

TEST (ScreenReader, AsksTheDisplayOnlyOnceThePointerMovedOrTheWindowsStateChanged)
{
    OtherProgram other;
    ASSERT_TRUE (other.ready()) << "the display, Xlib or the input test extension cannot be reached";

    juce::Component window;
    ScopedDesktopWindow onTheDisplay (window, { 100, 100, 300, 200 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    ASSERT_NE (window.getPeer(), nullptr);

    Kelmora::ScreenReader reader;
    const auto framework = [&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); };

    other.movePointerTo (40, 30);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return framework() == juce::Point<float> (40.0f, 30.0f); }));

    // The first reading asks; what it reads is what the framework says.
    auto reading = reader.read (window);
    EXPECT_EQ (reader.requestsSoFar(), 1);
    EXPECT_EQ (reading.mouse, framework());
    EXPECT_TRUE (reading.windowShowing);
    EXPECT_EQ (reading.windowShowing, window.isShowing());

    // Nothing moved, nothing changed: the next readings ask nothing.
    for (int i = 0; i < 5; ++i)
    {
        reading = reader.read (window);
        EXPECT_EQ (reader.requestsSoFar(), 1) << i;
        EXPECT_EQ (reading.mouse, juce::Point<float> (40.0f, 30.0f)) << i;
        EXPECT_TRUE (reading.windowShowing) << i;
    }

    // The pointer moves (another program, a device). Once the display has
    // moved it (the framework's own round trip sees it there), the display has
    // also told the reader, so the next reading asks and sees it too.
    other.movePointerTo (250, 180);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return framework() == juce::Point<float> (250.0f, 180.0f); }));
    EXPECT_EQ (reader.read (window).mouse, juce::Point<float> (250.0f, 180.0f));
    const int afterTheMove = reader.requestsSoFar();
    EXPECT_GT (afterTheMove, 1);
    reader.read (window);
    EXPECT_EQ (reader.requestsSoFar(), afterTheMove) << "asked again with nothing moved";

    // The window is minimised and restored (its state property, as a window
    // manager sets it): each reading after the change says what isShowing() says.
    other.setWindowState (window, 3);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! reader.read (window).windowShowing; }));
    EXPECT_FALSE (window.isShowing());

    other.setWindowState (window, 1);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return reader.read (window).windowShowing; }));
    EXPECT_TRUE (window.isShowing());

    // Another program holds the pointer grabbed (a drag) and it moves: the
    // reader is still told. The display tells in order, so once the reader
    // has heard of the state change that follows the move, it has heard of
    // the move, and read where the pointer is.
    ASSERT_TRUE (other.grabPointer());
    other.movePointerTo (60, 70);
    other.setWindowState (window, 3);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! reader.read (window).windowShowing; }));
    EXPECT_EQ (reader.read (window).mouse, juce::Point<float> (60.0f, 70.0f)) << "not told of a move during a grab";
    other.ungrabPointer();
    other.setWindowState (window, 1);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return reader.read (window).windowShowing; }));

    // Off the desktop, the window does not show, and no state is asked for.
    window.removeFromDesktop();
    EXPECT_FALSE (reader.read (window).windowShowing);
    EXPECT_FALSE (window.isShowing());
}
