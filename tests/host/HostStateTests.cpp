// A project saved with a sample and changed settings, reopened in a new
// instance, as a VST3 host does it: the host keeps the opaque state block and
// hands it back to a fresh instance.

#include "host/HostFixture.h"
#include "host/HostTestSample.h"
#include "support/SignalMeasures.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int bypassEngineIndex = 7; // "Bypass Playback Engine": plays through the Direct engine

// Renders a held note and returns the output's left channel after the attack.
std::vector<float> renderNote (juce::AudioPluginInstance& plugin, int note, int blocks)
{
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> out;
    for (int i = 0; i < blocks; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        buffer.clear();
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    // Let the note go so the next render starts clean.
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
    for (int i = 0; i < 40; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, off);
        off.clear();
    }
    return out;
}

// Until the instance's state names its sample with the sample's hash, which
// it learns as it decodes the sample; false after a minute.
bool waitUntilTheStateHashesTheSample (juce::AudioPluginInstance& plugin)
{
    const auto hashed = [&]
    {
        const auto reference = stateTree (plugin).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
        return reference["sha256"].toString().length() == 64;
    };
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (! hashed() && juce::Time::getMillisecondCounter() < end)
        pump (10);
    return hashed();
}

struct TempSample
{
    TempSample()
    {
        folder.createDirectory();
        writeTestSine (file);
    }
    ~TempSample() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("kelmora-host-state");
    juce::File file = folder.getChildFile ("Sine441.wav");
};

} // namespace

TEST (HostState, ProjectWithSampleAndSettingsReopensInANewInstance)
{
    TempSample sample;
    juce::MemoryBlock project;
    std::vector<float> requested, values;

    {
        auto a = HostedKelmora::create (rate, block);
        ASSERT_NE (a, nullptr);
        a->enableAllBuses();
        a->prepareToPlay (rate, block);

        // Point the instance at the sample the way an older project does: by path.
        juce::MemoryBlock hostState;
        a->getStateInformation (hostState);
        auto tree = stateTree (*a);
        ASSERT_TRUE (tree.hasType ("KELMORA_STATE"));
        tree.setProperty ("samplePath", sample.file.getFullPathName(), nullptr);
        juce::MemoryOutputStream ours;
        tree.writeToStream (ours);
        const auto withSample = withComponentBytes (hostState, ours.getMemoryBlock());
        a->setStateInformation (withSample.getData(), (int) withSample.getSize());
        // Decoded in the background; the state names the sample with its hash once it is in use.
        ASSERT_TRUE (waitUntilTheStateHashesTheSample (*a));

        // Change every setting, and run a block. The host reads the values
        // and saves the project at once: what it set is in the state by then.
        juce::Random random (2026);
        auto params = a->getParameters();
        for (int i = 0; i < 281; ++i)
            params[i]->setValueNotifyingHost (randomGridValue (*params[i], random));
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer none;
        a->processBlock (buffer, none);
        for (int i = 0; i < 281; ++i)
            requested.push_back (params[i]->getValue());

        a->getStateInformation (project);

        // What the instance keeps of each value (stepped ranges snap), as the
        // host learns it when the project is reloaded into the same instance.
        a->setStateInformation (project.getData(), (int) project.getSize());
        for (int i = 0; i < 281; ++i)
            values.push_back (params[i]->getValue());
        const auto saved = stateTree (*a);
        const auto reference = saved.getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
        EXPECT_EQ (reference["fileName"].toString(), "Sine441.wav");
        EXPECT_EQ (reference["absolutePath"].toString(), sample.file.getFullPathName());
        EXPECT_EQ (reference["sha256"].toString().length(), 64);
        a->releaseResources();
    }

    auto b = HostedKelmora::create (rate, block);
    ASSERT_NE (b, nullptr);
    b->enableAllBuses();
    b->prepareToPlay (rate, block);
    b->setStateInformation (project.getData(), (int) project.getSize());

    auto params = b->getParameters();
    for (int i = 0; i < 281; ++i)
    {
        EXPECT_NEAR (params[i]->getValue(), values[(size_t) i], 1.0e-6f) << params[i]->getName (64);
        // Snapping to a parameter's steps moves a value by less than one step of the coarsest range.
        EXPECT_NEAR (params[i]->getValue(), requested[(size_t) i], 0.08f) << params[i]->getName (64);
    }

    // The sample came back with the project: with plain settings it sounds at its pitch.
    for (int i = 0; i < 281; ++i)
        params[i]->setValueNotifyingHost (params[i]->getDefaultValue());
    params[bypassEngineIndex]->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (waitUntilANoteSounds (*b));
    const auto out = renderNote (*b, 60, 120);
    EXPECT_GT (KelmoraTest::peak (out, 0, out.size()), 0.05f);
    EXPECT_NEAR (KelmoraTest::estimateFrequency (out, 4800, out.size(), rate), 441.0, 2.0);
    b->releaseResources();
}

TEST (HostState, SampleInAFreshInstancePlaysAtItsPitch)
{
    TempSample sample;
    auto plugin = HostedKelmora::create (rate, block);
    ASSERT_NE (plugin, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (rate, block);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    auto tree = stateTree (*plugin);
    tree.setProperty ("samplePath", sample.file.getFullPathName(), nullptr);
    for (auto child : tree)
        if (child["id"].toString() == "layer1.sample.bypassEngine")
            child.setProperty ("value", 1.0, nullptr);
    juce::MemoryOutputStream ours;
    tree.writeToStream (ours);
    const auto project = withComponentBytes (hostState, ours.getMemoryBlock());
    plugin->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_TRUE (waitUntilANoteSounds (*plugin));

    const auto high = renderNote (*plugin, 72, 120);
    const auto middle = renderNote (*plugin, 60, 120);
    EXPECT_NEAR (KelmoraTest::estimateFrequency (middle, 4800, middle.size(), rate), 441.0, 2.0);
    EXPECT_NEAR (KelmoraTest::estimateFrequency (high, 4800, high.size(), rate), 882.0, 4.0);
    plugin->releaseResources();
}

TEST (HostState, DamagedOrForeignStateLeavesTheInstrumentAsItWas)
{
    auto plugin = HostedKelmora::create (rate, block);
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock untouched;
    plugin->getStateInformation (untouched);

    // A state of its own, which a restore of anything else would change: the
    // setting is in the state as soon as the call returns.
    plugin->getParameters()[28]->setValueNotifyingHost (0.3f);
    juce::MemoryBlock before;
    plugin->getStateInformation (before);
    const auto ours = componentBytes (before);
    ASSERT_FALSE (ours == componentBytes (untouched));

    juce::MemoryOutputStream foreign;
    juce::ValueTree ("OTHER_PLUGIN_STATE", { { "editorWidth", 3000 } }).writeToStream (foreign);
    juce::MemoryBlock noise (2048);
    juce::Random (7).fillBitsRandomly (noise.getData(), noise.getSize());

    const std::vector<std::pair<const char*, juce::MemoryBlock>> damaged {
        { "foreign tree", withComponentBytes (before, foreign.getMemoryBlock()) },
        { "noise", withComponentBytes (before, noise) },
        { "truncated", withComponentBytes (before, juce::MemoryBlock (ours.getData(), ours.getSize() / 2)) },
    };

    // A restore is done before the call returns (the host reads the state
    // straight after it), so the state is read at once.
    for (const auto& [name, data] : damaged)
    {
        plugin->setStateInformation (data.getData(), (int) data.getSize());
        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        EXPECT_TRUE (componentBytes (after) == ours) << name;
    }
}
