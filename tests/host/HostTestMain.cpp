#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "host/HostX11.h"
#include "support/OwnDisplay.h"
#include "support/ProcessHome.h"

#include <cstdio>
#include <optional>

// The test thread is the message thread: the processor and its services are
// built, used and destroyed here exactly as a host's message thread would.
int main (int argc, char** argv)
{
    const KelmoraTest::ScopedProcessHome home;
    ::testing::InitGoogleTest (&argc, argv);

    // Every test here starts an instance of the plug-in, and the plug-in's
    // framework opens its display connection as the first instance starts:
    // each test process runs on an X server of its own. Listing the tests
    // (as the build does) starts none.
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
