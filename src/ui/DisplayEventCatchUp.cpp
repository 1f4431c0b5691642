// The framework's X11 types and symbols are declared only where asked for,
// before its graphical headers are first read in this file.
#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
 #include <juce_gui_basics/juce_gui_basics.h>
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include "ui/DisplayEventCatchUp.h"

namespace Kelmora
{
DisplayEventCatchUp::DisplayEventCatchUp()
{
   #if JUCE_LINUX || JUCE_BSD
    tick.start (checksPerSecond, [] { handleQueuedEvents(); });
   #endif
}

bool DisplayEventCatchUp::handleQueuedEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;
    int connection = -1;

    {
        // What the library holds already, in its own queue or its
        // connection's: read without waiting, never blocking.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x11->xEventsQueued (display, QueuedAfterReading);
        connection = x11->xConnectionNumber (display);
    }

    if (queued <= 0)
        return false;

    // The framework's own reader of the connection, as the run loop calls it
    // when the descriptor is readable: it handles every event queued.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
   #else
    return false;
   #endif
}
} // namespace Kelmora
