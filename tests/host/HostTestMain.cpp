#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "host/HostX11.h"
#include "support/ProcessHome.h"

// The test thread is the message thread: the processor and its services are
// built, used and destroyed here exactly as a host's message thread would.
int main (int argc, char** argv)
{
    const KelmoraTest::ScopedProcessHome home;
    ::testing::InitGoogleTest (&argc, argv);
   #if JUCE_LINUX || JUCE_BSD
    nameWindowManagerAtoms();
    ignoreXErrors();
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
