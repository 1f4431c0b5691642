#pragma once

// A file manager's drag on the test display: a program of its own connection
// that drags a text/uri-list onto a window and drops it there, speaking XDND
// version 3 as file managers do. libX11 is loaded as the framework loads it.
// Include this header after every other: it brings Xlib, whose names are
// macros.

#include "support/TestMessageLoop.h"

#include <juce_events/juce_events.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace KelmoraTest
{
/** Drags text/uri-list data onto a window and drops it there, as a file
    manager does: it owns XdndSelection on a window of its own connection,
    sends XdndEnter (version 3, the one type text/uri-list), then an
    XdndPosition for each point the pointer passes over, each once the
    target's XdndStatus has answered the one before and the target has asked
    for the list, sends XdndDrop after the last one's status, answers every
    request for the selection with the list's bytes and waits for
    XdndFinished. It runs the framework's message
    loop while it waits (the target is this process's own window), and only
    while the event it waits for has not come. */
class XdndDragSource
{
public:
    XdndDragSource()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

        if (x11 != nullptr && load (openDisplay, "XOpenDisplay") && load (closeDisplay, "XCloseDisplay")
            && load (defaultRootWindow, "XDefaultRootWindow") && load (createSimpleWindow, "XCreateSimpleWindow")
            && load (destroyWindow, "XDestroyWindow") && load (internAtom, "XInternAtom")
            && load (setSelectionOwner, "XSetSelectionOwner") && load (getSelectionOwner, "XGetSelectionOwner")
            && load (sendEvent, "XSendEvent") && load (changeProperty, "XChangeProperty")
            && load (getWindowProperty, "XGetWindowProperty") && load (freeData, "XFree")
            && load (translateCoordinates, "XTranslateCoordinates") && load (pending, "XPending")
            && load (nextEvent, "XNextEvent") && load (flush, "XFlush") && load (sync, "XSync"))
            display = openDisplay (nullptr);

        if (display == nullptr)
            return;

        root = defaultRootWindow (display);
        source = createSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);

        for (auto [atom, name] : { std::pair { &xdndSelection, "XdndSelection" }, { &xdndAware, "XdndAware" },
                                   { &xdndEnter, "XdndEnter" }, { &xdndPosition, "XdndPosition" },
                                   { &xdndStatus, "XdndStatus" }, { &xdndDrop, "XdndDrop" },
                                   { &xdndFinished, "XdndFinished" }, { &xdndActionCopy, "XdndActionCopy" },
                                   { &uriList, "text/uri-list" } })
            *atom = internAtom (display, name, False);

        sync (display, False);
    }

    ~XdndDragSource()
    {
        if (display != nullptr)
        {
            destroyWindow (display, source);
            sync (display, False);
            closeDisplay (display);
        }

        if (x11 != nullptr)
            ::dlclose (x11);
    }

    bool connected() const noexcept { return display != nullptr; }

    /** The XDND version the window says it speaks (its XdndAware property);
        0 when it takes no drops. */
    long versionOf (::Window target)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* value = nullptr;
        long version = 0;

        if (getWindowProperty (display, target, xdndAware, 0, 1, False, XA_ATOM, &type, &format, &count, &left, &value) == Success
            && type == XA_ATOM && format == 32 && count == 1)
            version = (long) *reinterpret_cast<unsigned long*> (value);

        if (value != nullptr)
            freeData (value);

        return version;
    }

    /** What a drag came to. */
    struct Outcome
    {
        bool statusCame = false;      ///< the target answered the position
        bool accepted = false;        ///< ... and took the drop
        bool finished = false;        ///< XdndFinished came after the drop
        int selectionRequests = 0;    ///< the requests for the list it answered
    };

    /** Drags the list (the bytes of a text/uri-list, lines ending in CR LF)
        onto the target window along the path (points in the window's own
        pixels: where the pointer enters it, and on to where it lets go) and
        drops it over the last point. Returns once XdndFinished has come, or
        with what came when the target stopped answering for a minute (only
        a broken build). */
    Outcome drop (::Window target, const std::vector<juce::Point<int>>& path, const std::string& list)
    {
        Outcome outcome;
        data = list;

        setSelectionOwner (display, xdndSelection, source, CurrentTime);
        if (path.empty() || getSelectionOwner (display, xdndSelection) != source)
            return outcome;

        send (target, xdndEnter, { (long) source, 3L << 24, (long) uriList, None, None });

        for (const auto point : path)
        {
            int rootX = 0, rootY = 0;
            ::Window child = None;
            translateCoordinates (display, target, root, point.x, point.y, &rootX, &rootY, &child);

            // On once the target has answered the position and has the list
            // (it asks for it as the drag enters): it then reads each later
            // position with the list in hand, as over the point let go.
            outcome.statusCame = false;
            send (target, xdndPosition, { (long) source, 0, ((long) rootX << 16) | (long) rootY, CurrentTime, (long) xdndActionCopy });
            waitFor (outcome, [&] { return outcome.statusCame && outcome.selectionRequests > 0; });

            if (! outcome.statusCame || outcome.selectionRequests == 0)
                return outcome;
        }

        send (target, xdndDrop, { (long) source, 0, CurrentTime, 0, 0 });
        waitFor (outcome, [&] { return outcome.finished; });
        return outcome;
    }

private:
    struct Message
    {
        long l0, l1, l2, l3, l4;
    };

    void send (::Window target, Atom type, Message m)
    {
        XEvent event {};
        auto& message = event.xclient;
        message.type = ClientMessage;
        message.display = display;
        message.window = target;
        message.message_type = type;
        message.format = 32;
        message.data.l[0] = m.l0;
        message.data.l[1] = m.l1;
        message.data.l[2] = m.l2;
        message.data.l[3] = m.l3;
        message.data.l[4] = m.l4;
        sendEvent (display, target, False, NoEventMask, &event);
        flush (display);
    }

    /** Serves this connection's events, and runs the framework's message
        loop between them, until the condition holds. */
    template <typename Condition>
    void waitFor (Outcome& outcome, Condition&& condition)
    {
        runMessageLoopUntil ([&]
        {
            while (! condition() && pending (display) > 0)
            {
                XEvent event {};
                nextEvent (display, &event);
                serve (event, outcome);
            }

            return condition();
        }, 60000);
    }

    void serve (const XEvent& event, Outcome& outcome)
    {
        if (event.type == SelectionRequest)
        {
            const auto& request = event.xselectionrequest;
            XEvent reply {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;

            if (request.selection == xdndSelection && request.target == uriList && request.property != None)
            {
                changeProperty (display, request.requestor, request.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*> (data.data()), (int) data.size());
                reply.xselection.property = request.property;
                ++outcome.selectionRequests;
            }

            sendEvent (display, request.requestor, False, NoEventMask, &reply);
            flush (display);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == xdndStatus)
        {
            outcome.statusCame = true;
            outcome.accepted = (event.xclient.data.l[1] & 1) != 0;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == xdndFinished)
        {
            outcome.finished = true;
        }
    }

    template <typename Function>
    bool load (Function& f, const char* name)
    {
        f = reinterpret_cast<Function> (::dlsym (x11, name));
        return f != nullptr;
    }

    void* x11 = nullptr;
    ::Display* display = nullptr;
    ::Window root = None, source = None;
    Atom xdndSelection = None, xdndAware = None, xdndEnter = None, xdndPosition = None, xdndStatus = None,
         xdndDrop = None, xdndFinished = None, xdndActionCopy = None, uriList = None;
    std::string data;

    decltype (&::XOpenDisplay) openDisplay = nullptr;
    decltype (&::XCloseDisplay) closeDisplay = nullptr;
    decltype (&::XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype (&::XCreateSimpleWindow) createSimpleWindow = nullptr;
    decltype (&::XDestroyWindow) destroyWindow = nullptr;
    decltype (&::XInternAtom) internAtom = nullptr;
    decltype (&::XSetSelectionOwner) setSelectionOwner = nullptr;
    decltype (&::XGetSelectionOwner) getSelectionOwner = nullptr;
    decltype (&::XSendEvent) sendEvent = nullptr;
    decltype (&::XChangeProperty) changeProperty = nullptr;
    decltype (&::XGetWindowProperty) getWindowProperty = nullptr;
    decltype (&::XFree) freeData = nullptr;
    decltype (&::XTranslateCoordinates) translateCoordinates = nullptr;
    decltype (&::XPending) pending = nullptr;
    decltype (&::XNextEvent) nextEvent = nullptr;
    decltype (&::XFlush) flush = nullptr;
    decltype (&::XSync) sync = nullptr;

    JUCE_DECLARE_NON_COPYABLE (XdndDragSource)
};
} // namespace KelmoraTest
