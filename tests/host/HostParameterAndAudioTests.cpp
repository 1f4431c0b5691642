/*
 * Compares what the built plug-in gives a host with fixed expectations: parameter names, ids and
 * order against a table in the test data, latency at three sample rates, and exact zeros in the
 * output while no sample is loaded. Each test makes its own instance, and the latency and audio
 * tests prepare it before they ask anything of it.
 */
#include "host/HostFixture.h"

namespace
{
struct ParameterRow
{
    juce::String identifier, name;
};

// The parameter table the instrument publishes, transcribed independently of the code.
std::vector<ParameterRow> expectedParameters()
{
    juce::StringArray lines;
    juce::File (KELMORA_TEST_DATA_DIR).getChildFile ("parameters.tsv").readLines (lines);
    lines.removeEmptyStrings();
    std::vector<ParameterRow> rows;
    // A missing or empty table gives no rows, which the size check in the parameter test turns
    // into a failure.
    if (lines.isEmpty())
        return rows;
    const auto header = juce::StringArray::fromTokens (lines[0], "\t", {});
    const int idColumn = header.indexOf ("identifier");
    const int nameColumn = header.indexOf ("name");
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], "\t", {});
        rows.push_back ({ cells[idColumn], cells[nameColumn].unquoted() });
    }
    return rows;
}

// The VST3 parameter id JUCE's client derives from a string identifier.
juce::String vst3IdFor (const juce::String& identifier)
{
    auto hash = (juce::uint32) identifier.hashCode();
    // VST3 keeps ids with the top bit set for the host, so the bit is cleared: a hash of
    // 0x80000005 becomes 5.
    hash &= ~(((juce::uint32) 1) << 31);
    return juce::String (hash);
}
} // namespace

TEST (HostParameters, TheTableInCreationOrderThenBypass)
{
    const auto expected = expectedParameters();
    ASSERT_EQ (expected.size(), 281u);

    auto plugin = HostedKelmora::create();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    // The 281 of the table plus the bypass at index 281; more may follow, as JUCE's client adds
    // parameters for MIDI controllers.
    ASSERT_GE (params.size(), 282);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getName (1024), expected[i].name) << "position " << i + 1;
        EXPECT_EQ (hosted->getParameterID(), vst3IdFor (expected[i].identifier)) << expected[i].identifier;
    }
    EXPECT_EQ (params[281]->getName (1024), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), params[281]);
}

TEST (HostLatencyAndTail, LatencyIsTheLimiterLookahead)
{
    // Each latency is 1.5 ms in whole samples: 48000 x 0.0015 is 72, and 44100 gives 66.15, so 66.
    const std::pair<double, int> cases[] = { { 44100.0, 66 }, { 48000.0, 72 }, { 96000.0, 144 } };
    for (auto [rate, latency] : cases)
    {
        auto plugin = HostedKelmora::create (rate, 256);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 256);
        // The instrument learns its rate on activation and announces the new
        // latency through a component restart, which reaches the host on its
        // message thread: until it has arrived (a minute at most).
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (plugin->getLatencySamples() != latency && juce::Time::getMillisecondCounter() < end)
            pump (10);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << rate;
        EXPECT_NEAR (plugin->getTailLengthSeconds(), 30.0, 1.0e-9) << rate;
        plugin->releaseResources();
    }
}

TEST (HostAudio, SilenceWithoutASampleUnderNotesAndControllers)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto plugin = HostedKelmora::create (rate, block);
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    for (int i = 0; i < 400; ++i)
    {
        // The remainders keep every event valid: channels 1 to 16, notes 30 to 89, controllers 0
        // to 119 (below the channel mode messages) and offsets inside the block. Block 300 starts
        // note 30 on channel 13 at sample 44.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 30 + i % 60, (juce::uint8) 100), i % block);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, i % 120, i % 128), (i * 3) % block);
        midi.addEvent (juce::MidiMessage::pitchWheel (2, (i * 97) % 16384), (i * 5) % block);
        // Names the note of three blocks later: block 7 releases note 40 on channel 11, which
        // block 10 starts, so releases without a held note occur too.
        if (i % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1 + (i + 3) % 16, 30 + (i + 3) % 60), block - 1);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < block; ++s)
                ASSERT_EQ (buffer.getSample (c, s), 0.0f) << "block " << i << " channel " << c << " sample " << s;
    }
    plugin->releaseResources();
}
