#pragma once

// What a host process on the test display does before it opens windows.

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>

// The test display (Xvfb) runs no window manager, so the window-manager atoms
// do not exist until a client names them, and JUCE 7.0.5 then sets and reads
// window properties with a null atom (an X error that ends the process).
// Naming them once, on a connection kept open so the server does not reset, lets host
// and plug-in windows open as they do under a window manager.
inline void nameWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;

    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

    if (openDisplay == nullptr || internAtom == nullptr)
        return;

    static void* display = openDisplay (nullptr);
    if (display != nullptr)
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE",
                                  "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_ICON", "_NET_WM_NAME" })
            internAtom (display, name, 0);
}

// Test processes running side by side share one X server, and a request about
// a window of another process that went away in the meantime (the framework
// asks about the window holding the focus, whoever owns it) fails with an X
// error that Xlib's default handler turns into an exit. A host keeps its own
// handler for the plug-ins it loads; this one ignores X errors, as the
// framework's own applications do.
inline void ignoreXErrors()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;

    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
        setErrorHandler ([] (void*, void*) { return 0; });
}
#endif
