#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "host/HostX11.h"

// As the host test's main: the test thread is the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
   #if JUCE_LINUX || JUCE_BSD
    nameWindowManagerAtoms();
    ignoreXErrors();
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
