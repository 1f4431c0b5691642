#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "host/HostX11.h"
#include "support/OwnDisplay.h"


// As the host test's main: the test thread is the message thread, and each
// test process runs on an X server of its own, which the instances, the
// Standalone and the manual's view program it starts all use, and on which
// it clicks. Listing the tests (as the build does) starts none.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    std::optional<KelmoraTest::OwnDisplay> display;
    if (! KelmoraTest::startOwnDisplayForTheRun (display, ::testing::GTEST_FLAG (list_tests)))
        return 1;

   #if JUCE_LINUX || JUCE_BSD
    nameWindowManagerAtoms();
    ignoreXErrors();
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
