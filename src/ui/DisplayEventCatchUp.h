#pragma once

#include "ui/EditorTick.h"

namespace Kelmora
{
/** Has the framework handle the display's events that wait in the X11
    library's own queue, where nothing announces them.

    The framework reads the display's events when its connection's descriptor
    is readable. A call on the message thread that waits for the display's
    answer reads everything the display sent before that answer into the
    library's queue as it waits: the framework's own (its tooltip and mouse
    listener timers ask the display where the mouse is several times a second,
    its painting checks which pictures arrived), or those of the manual page's
    embedding. Events taken in that way are not on the descriptor any more, so
    they wait until the display sends something else; a window that does not
    change (the manual open over the editor) can go many seconds without
    that, and a button's release waited half a minute, so the click it ended
    never happened. While it exists, this looks for such events on the
    editor's tick and has the framework handle them, as it would have once
    the descriptor was readable. Message thread only. */
class DisplayEventCatchUp
{
public:
    DisplayEventCatchUp();

    /** Handles what waits in the library's queue now; true when there was something. */
    static bool handleQueuedEvents();

    /** How often the queue is looked at. */
    static constexpr int checksPerSecond = 20;

private:
    EditorTick tick;

    JUCE_DECLARE_NON_COPYABLE (DisplayEventCatchUp)
};
} // namespace Kelmora
