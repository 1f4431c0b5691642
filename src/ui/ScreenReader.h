#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Kelmora
{
/** Where the main mouse is on the screen and whether a component's window is
    on show, read together, once per call, for a caller that reads them again
    and again (a tick).

    On X11 the framework asks the display server for each with a round trip
    of its own (the pointer's position; the window's state property, at every
    isShowing() of a top-level window), and every round trip wakes the server
    and this process once more. This reader keeps a connection of its own to
    the display and asks it to be told when the pointer moves (the input
    extension's raw motion, sent wherever the pointer is) and when the
    window's state property changes. A reading asks the server only what has
    changed since it last asked, or was last asked a second or more ago (a
    pointer the window system moved itself sends no motion), both requests in
    one round trip; while nothing moves it asks nothing, and the answers are
    the ones it was last given. Elsewhere, without a display to reach, or on
    a system without libxcb (loaded when it runs, not linked), the
    framework's own calls answer.

    Message thread only. */
class ScreenReader
{
public:
    struct Reading
    {
        /** As juce::MouseInputSource::getScreenPosition() gives the main mouse's. */
        juce::Point<float> mouse;
        /** As isShowing() of the component's top-level component says. */
        bool windowShowing = false;
    };

    /** Connects to the display (on X11), or to nothing when there is none. */
    ScreenReader();
    ~ScreenReader();

    Reading read (const juce::Component&);

    /** How many times this reader has asked the display server (round trips). */
    int requestsSoFar() const noexcept { return requests; }

private:
    struct Display;
    std::unique_ptr<Display> display;
    int requests = 0;

    JUCE_DECLARE_NON_COPYABLE (ScreenReader)
};
} // namespace Kelmora
