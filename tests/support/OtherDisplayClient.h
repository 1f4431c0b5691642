#pragma once

// Another program on the test display: a connection of its own that makes
// plain windows, moves and resizes any window, and reads a window's state;
// each request has been done on the display when the call returns. libX11 is
// loaded as the framework loads it. Include this header after every other:
// it brings Xlib, whose names are macros.

#include <juce_graphics/juce_graphics.h>

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace KelmoraTest
{
/** A connection of its own to the test display, as another program on the
    desktop has: it makes plain windows, moves and resizes any window, and
    reads a window's state; each request has been done on the display when
    the call returns. libX11 is loaded as the framework loads it. */
class OtherProgram
{
public:
    OtherProgram()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

        if (x11 != nullptr && load (openDisplay, "XOpenDisplay") && load (closeDisplay, "XCloseDisplay")
            && load (defaultRootWindow, "XDefaultRootWindow") && load (createSimpleWindow, "XCreateSimpleWindow")
            && load (destroyWindow, "XDestroyWindow") && load (moveResizeWindow, "XMoveResizeWindow")
            && load (getWindowAttributes, "XGetWindowAttributes") && load (sync, "XSync"))
            display = openDisplay (nullptr);
    }

    ~OtherProgram()
    {
        if (display != nullptr)
        {
            for (const auto w : made)
                destroyWindow (display, w);

            sync (display, False);
            closeDisplay (display);
        }

        if (x11 != nullptr)
            ::dlclose (x11);
    }

    bool connected() const noexcept { return display != nullptr; }

    /** A plain window, not shown, destroyed with this connection. */
    ::Window makeWindow (int width, int height)
    {
        const auto w = createSimpleWindow (display, defaultRootWindow (display), 0, 0, (unsigned int) width, (unsigned int) height, 0, 0, 0);
        sync (display, False);
        made.add (w);
        return w;
    }

    void moveAndResize (::Window w, int x, int y, int width, int height)
    {
        moveResizeWindow (display, w, x, y, (unsigned int) width, (unsigned int) height);
        sync (display, False);
    }

    /** The window's size on the display; empty when it is not there. */
    juce::Rectangle<int> sizeOf (::Window w)
    {
        XWindowAttributes attributes {};
        return getWindowAttributes (display, w, &attributes) != 0 ? juce::Rectangle<int> (attributes.width, attributes.height)
                                                                    : juce::Rectangle<int>();
    }

    /** Whether the window is shown on the display (mapped, all its parents too). */
    bool shown (::Window w)
    {
        XWindowAttributes attributes {};
        return getWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

private:
    template <typename Function>
    bool load (Function& f, const char* name)
    {
        f = reinterpret_cast<Function> (::dlsym (x11, name));
        return f != nullptr;
    }

    void* x11 = nullptr;
    ::Display* display = nullptr;
    juce::Array<::Window> made;

    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XCloseDisplay) closeDisplay = nullptr;
    decltype (&::XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype (&::XCreateSimpleWindow) createSimpleWindow = nullptr;
    decltype (&::XDestroyWindow) destroyWindow = nullptr;
    decltype (&::XMoveResizeWindow) moveResizeWindow = nullptr;
    decltype (&::XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype (&::XSync) sync = nullptr;

    JUCE_DECLARE_NON_COPYABLE (OtherProgram)
};
} // namespace KelmoraTest
