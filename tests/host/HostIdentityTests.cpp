/*
 * Checks what a host learns of the built bundle, first from the description a scan returns, then
 * from an instance made from such a description. HostedKelmora::create() scans again for itself,
 * so neither test depends on the other having run.
 */
#include "host/HostFixture.h"

TEST (HostIdentity, BundleDescribesTheInstrument)
{
    auto found = HostedKelmora::scan();
    ASSERT_EQ (found.size(), 1) << HostedKelmora::bundle().getFullPathName();
    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Kelmora");
    EXPECT_EQ (d.manufacturerName, "Pallowen");
    EXPECT_EQ (d.version, "0.1.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostIdentity, InstanceAnswersLikeTheInstrument)
{
    auto plugin = HostedKelmora::create();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Kelmora");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_FALSE (plugin->isMidiEffect());
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 30.0);
    // One program: the VST3 client lists it (named "Default") in its unit's
    // program list, which this host does not turn into programs.
    EXPECT_LE (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getBusCount (true), 0);
    // Stops here unless there is exactly one output bus, because the next check dereferences bus
    // 0.
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}
