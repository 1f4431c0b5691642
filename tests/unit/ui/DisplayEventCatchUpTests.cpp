// Events of the display that a round trip read ahead into the X11 library's
// queue are no longer on the connection's descriptor, so the run loop does
// not hear of them: the editor's catch-up has the framework handle them.
// Another program on the display (a connection of this test's own) moves a
// window of ours; a round trip of the framework's (asking where the mouse
// is, as its tooltip and mouse-listener timers do) then reads that news
// into the library's queue before the run loop could.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "ui/DisplayEventCatchUp.h"

// Last: it brings Xlib, whose names are macros.
#include "support/OtherDisplayClient.h"

using namespace KelmoraTest;
using Kelmora::DisplayEventCatchUp;

TEST (DisplayEventCatchUp, EventsReadAheadIntoTheLibrarysQueueAreHandled)
{
    OtherProgram other;
    ASSERT_TRUE (other.connected()) << "no X display";

    juce::Component window;
    ScopedDesktopWindow shown (window, { 100, 100, 300, 200 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    DisplayEventCatchUp::handleQueuedEvents();
    ASSERT_EQ (window.getScreenBounds(), juce::Rectangle<int> (100, 100, 300, 200));

    for (const auto& [x, y] : { std::pair { 240, 180 }, std::pair { 60, 300 } })
    {
        SCOPED_TRACE (juce::String (x) + ", " + juce::String (y));

        // Done on the display when this returns: the news of it is on its
        // way to the framework's connection, ahead of any later answer.
        other.moveAndResize ((::Window) window.getWindowHandle(), x, y, 320, 210);
        juce::ignoreUnused (juce::Desktop::getMousePosition());
        EXPECT_NE (window.getScreenBounds(), juce::Rectangle<int> (x, y, 320, 210)) << "handled before the catch-up";

        EXPECT_TRUE (DisplayEventCatchUp::handleQueuedEvents());
        EXPECT_EQ (window.getScreenBounds(), juce::Rectangle<int> (x, y, 320, 210));
        EXPECT_FALSE (DisplayEventCatchUp::handleQueuedEvents()) << "all of it was handled at once";
    }
}
