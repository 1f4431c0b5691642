/*
 * Builds a processor without a window and checks its reported name.
 */
#include <gtest/gtest.h>
#include "core/PluginProcessor.h"

TEST (ProcessorSmoke, Constructs)
{
    KelmoraAudioProcessor p;
    EXPECT_EQ (p.getName(), "Kelmora");
}
