// The controller map through the built plug-in. A VST3 host hands MIDI
// controllers and pitch bend to the plug-in as parameter changes on the
// parameters the plug-in names for them (IMidiMapping); JUCE's client turns
// those back into MIDI events for the audio callback, where the map takes
// them. JUCE's VST3 hosting takes exactly that road, so every controller here
// travels the host's controller path.

#include "host/HostFixture.h"
#include "host/HostTestSample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

juce::ValueTree slot (int index, const juce::var& cc, const juce::String& targetId, const juce::var& channel = 0,
                      bool pickup = false, bool enabled = true)
{
    juce::ValueTree s ("MIDI_SLOT");
    s.setProperty ("index", index, nullptr);
    s.setProperty ("cc", cc, nullptr);
    s.setProperty ("channel", channel, nullptr);
    s.setProperty ("invert", false, nullptr);
    s.setProperty ("pickup", pickup, nullptr);
    s.setProperty ("enabled", enabled, nullptr);
    s.setProperty ("targetId", targetId, nullptr);
    return s;
}

// Replaces the instance's state with its own state plus the given map and
// plain parameter values, as a project saved with them would. The restore is
// done when the call returns: a host plays straight after it.
void restoreWith (juce::AudioPluginInstance& plugin, const std::vector<juce::ValueTree>& slots,
                  const std::vector<std::pair<juce::String, double>>& values = {}, const juce::String& samplePath = {})
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto tree = stateTree (plugin);
    ASSERT_TRUE (tree.hasType ("KELMORA_STATE"));

    for (auto child : tree)
        for (const auto& [id, v] : values)
            if (child["id"].toString() == id)
                child.setProperty ("value", v, nullptr);
    if (samplePath.isNotEmpty())
        tree.setProperty ("samplePath", samplePath, nullptr);

    tree.removeChild (tree.getChildWithName ("KELMORA_MIDI_MAPPINGS"), nullptr);
    juce::ValueTree map ("KELMORA_MIDI_MAPPINGS");
    map.setProperty ("scopeAtSave", "INSTANCE", nullptr);
    for (const auto& s : slots)
        map.appendChild (s.createCopy(), nullptr);
    tree.appendChild (map, nullptr);

    juce::MemoryOutputStream ours;
    tree.writeToStream (ours);
    const auto project = withComponentBytes (hostState, ours.getMemoryBlock());
    plugin.setStateInformation (project.getData(), (int) project.getSize());
}

// The plain values the instrument itself holds, read from its state.
std::map<juce::String, double> plainValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, double> values;
    for (const auto& child : stateTree (plugin))
        if (child.hasType ("PARAM"))
            values[child["id"].toString()] = (double) child["value"];
    return values;
}

float play (juce::AudioPluginInstance& plugin, std::initializer_list<juce::MidiMessage> messages, int blocks = 1)
{
    juce::AudioBuffer<float> buffer (2, block);
    float loudest = 0.0f;
    for (int i = 0; i < blocks; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            for (const auto& m : messages)
                midi.addEvent (m, 0);
        buffer.clear();
        plugin.processBlock (buffer, midi);
        if (i >= blocks - 4)
            loudest = std::max (loudest, buffer.getMagnitude (0, block));
    }
    return loudest;
}

std::unique_ptr<juce::AudioPluginInstance> preparedInstance()
{
    auto plugin = HostedKelmora::create (rate, block);
    if (plugin != nullptr)
    {
        plugin->enableAllBuses();
        plugin->prepareToPlay (rate, block);
    }
    return plugin;
}
} // namespace

TEST (HostMidiMapping, ControllerAndPitchBendMoveTheirParametersThroughTheHostsControllerPath)
{
    auto plugin = preparedInstance();
    ASSERT_NE (plugin, nullptr);
    restoreWith (*plugin, { slot (0, 74, "layer1.filter.cutoff"), slot (1, 128, "layer1.pitch.fine", 2) });

    play (*plugin, { juce::MidiMessage::controllerEvent (1, 74, 0) });
    EXPECT_NEAR (plainValues (*plugin)["layer1.filter.cutoff"], 20.0, 1.0e-3);
    play (*plugin, { juce::MidiMessage::controllerEvent (9, 74, 127) });
    EXPECT_NEAR (plainValues (*plugin)["layer1.filter.cutoff"], 20000.0, 1.0);

    play (*plugin, { juce::MidiMessage::pitchWheel (2, 0) });
    EXPECT_NEAR (plainValues (*plugin)["layer1.pitch.fine"], -100.0, 1.0e-3);
    play (*plugin, { juce::MidiMessage::pitchWheel (3, 16383) }); // another channel: nothing
    EXPECT_NEAR (plainValues (*plugin)["layer1.pitch.fine"], -100.0, 1.0e-3);
    play (*plugin, { juce::MidiMessage::pitchWheel (2, 16383) });
    EXPECT_NEAR (plainValues (*plugin)["layer1.pitch.fine"], 100.0, 1.0e-3);

    plugin->releaseResources();
}

TEST (HostMidiMapping, MapRulesHoldForAMapFromTheState)
{
    auto plugin = preparedInstance();
    ASSERT_NE (plugin, nullptr);
    restoreWith (*plugin,
                 {
                     slot (3, 300, "layer1.filter.resonance", 40),   // first child of index 3, clamped: pitch bend on channel 16
                     slot (3, 21, "layer1.delay.mix"),                // shadowed by the first
                     slot (4, 22, "layer7.from.a.newer.build"),       // unknown target
                     slot (5, 23, "layer1.reverb.mix", 0, false, false), // disabled
                     slot (6, 24, "layer1.delay.feedback"),           // one controller,
                     slot (7, 24, "layer1.reverb.size"),              // two slots
                 },
                 { { "layer1.filter.resonance", 5.0 }, { "layer1.delay.mix", 0.5 }, { "layer1.reverb.mix", 0.5 } });

    const auto before = plainValues (*plugin);
    play (*plugin, { juce::MidiMessage::controllerEvent (1, 21, 127), juce::MidiMessage::controllerEvent (1, 22, 127),
                     juce::MidiMessage::controllerEvent (1, 23, 127), juce::MidiMessage::pitchWheel (15, 0) });
    EXPECT_EQ (plainValues (*plugin), before) << "nothing that the map holds moved";

    play (*plugin, { juce::MidiMessage::pitchWheel (16, 0) });
    EXPECT_NEAR (plainValues (*plugin)["layer1.filter.resonance"], 0.2, 1.0e-3);

    play (*plugin, { juce::MidiMessage::controllerEvent (4, 24, 0) });
    auto after = plainValues (*plugin);
    EXPECT_NEAR (after["layer1.delay.feedback"], 0.0, 1.0e-6);
    EXPECT_NEAR (after["layer1.reverb.size"], 0.0, 1.0e-6);
    play (*plugin, { juce::MidiMessage::controllerEvent (4, 24, 127) });
    after = plainValues (*plugin);
    EXPECT_NEAR (after["layer1.delay.feedback"], 0.95, 1.0e-6);
    EXPECT_NEAR (after["layer1.reverb.size"], 1.0, 1.0e-6);

    // The state keeps the map as it was read, unknown target included; the
    // shadowed second child of index 3 is read no more.
    const auto map = stateTree (*plugin).getChildWithName ("KELMORA_MIDI_MAPPINGS");
    ASSERT_EQ (map.getNumChildren(), 5);
    EXPECT_EQ (map.getChild (0)["targetId"].toString(), "layer1.filter.resonance");
    EXPECT_EQ (map.getChild (1)["targetId"].toString(), "layer7.from.a.newer.build");
    EXPECT_EQ (map["scopeAtSave"].toString(), "INSTANCE");
    plugin->releaseResources();
}

TEST (HostMidiMapping, AMappedAllNotesOffStillReachesTheEngine)
{
    struct TempSample
    {
        TempSample()
        {
            folder.createDirectory();
            writeTestSine (file);
        }
        ~TempSample() { folder.deleteRecursively(); }

        juce::File folder = juce::File::createTempFile ("kelmora-host-midi");
        juce::File file = folder.getChildFile ("Sine441.wav");
    } sample;

    auto plugin = preparedInstance();
    ASSERT_NE (plugin, nullptr);
    restoreWith (*plugin, { slot (0, 123, "layer1.grain.stereoSpread") },
                 { { "layer1.sample.bypassEngine", 1.0 }, { "layer1.amp.attack", 0.001 }, { "layer1.amp.release", 0.01 },
                   { "layer1.delay.enabled", 0.0 }, { "layer1.reverb.enabled", 0.0 }, { "layer1.grain.stereoSpread", 0.5 } },
                 sample.file.getFullPathName());
    ASSERT_TRUE (waitUntilANoteSounds (*plugin)); // the sample decodes in the background

    EXPECT_GT (play (*plugin, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110) }, 40), 0.05f);
    EXPECT_GT (play (*plugin, {}, 20), 0.05f) << "the note holds";
    EXPECT_LT (play (*plugin, { juce::MidiMessage::controllerEvent (1, 123, 0) }, 40), 1.0e-4f);
    EXPECT_NEAR (plainValues (*plugin)["layer1.grain.stereoSpread"], 0.0, 1.0e-6);
    plugin->releaseResources();
}
