// A project that names its sample as builds which loaded names outside
// UTF-8 stored it (the shown text, its bytes escaped beside it), reopened in
// a new instance of the built VST3: the instance takes it without harm,
// opens no file by it (its unit tests show the reason it gives), keeps the
// reference as it came for the next save, and plays the next project.

#include "host/HostFixture.h"
#include "host/HostTestSample.h"
#include "support/RawFileNames.h"
#include "support/SignalMeasures.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

struct TempFolder
{
    ~TempFolder() { folder.deleteRecursively(); }
    const juce::File folder = juce::File::createTempFile ("kelmora-host-names");
};

juce::ValueTree storedSample (juce::AudioPluginInstance& plugin)
{
    return stateTree (plugin).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
}

/** A project with the instance's own state and the given sample reference. */
juce::MemoryBlock projectWith (juce::AudioPluginInstance& plugin, const juce::ValueTree& reference)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto tree = stateTree (plugin);
    auto assets = tree.getChildWithName ("ASSETS");
    assets.removeAllChildren (nullptr);
    assets.appendChild (reference.createCopy(), nullptr);
    juce::MemoryOutputStream ours;
    tree.writeToStream (ours);
    return withComponentBytes (hostState, ours.getMemoryBlock());
}

juce::ValueTree sampleReference (const juce::String& path, const juce::String& name)
{
    juce::ValueTree reference ("SAMPLE");
    reference.setProperty ("kind", "sample", nullptr);
    reference.setProperty ("absolutePath", path, nullptr);
    reference.setProperty ("fileName", name, nullptr);
    return reference;
}
} // namespace

TEST (HostState, AProjectNamingASampleByEscapedBytesOpensNoFileAndKeepsItsReference)
{
    const TempFolder temp;
    const auto& folder = temp.folder;
    ASSERT_TRUE (folder.createDirectory().wasOk());
    KelmoraTest::ScopedRawRemoval removal;

    // The files the escaped bytes name, and a UTF-8 file named as each one's
    // shown text beside it.
    struct Named
    {
        std::string bytes;
        const char* shown;
        const char* escaped;
    };

    for (const auto& n : { Named { "caf\xe9.wav", "caf\xc3\xa9.wav", "caf%E9.wav" },
                           Named { "a.\xaf" "b.wav", "a.\xc2\xaf" "b.wav", "a.%AFb.wav" } })
    {
        SCOPED_TRACE (n.escaped);
        removal.add (KelmoraTest::fileNamedInBytes (folder, n.bytes, writeTestSine));
        const auto twin = folder.getChildFile (juce::String::fromUTF8 (n.shown));
        writeTestSine (twin);

        auto reference = sampleReference (twin.getFullPathName(), juce::String::fromUTF8 (n.shown));
        reference.setProperty ("absolutePathBytes", folder.getFullPathName() + "/" + n.escaped, nullptr);
        reference.setProperty ("fileNameBytes", n.escaped, nullptr);

        auto plugin = HostedKelmora::create (rate, block);
        ASSERT_NE (plugin, nullptr);
        plugin->enableAllBuses();
        plugin->prepareToPlay (rate, block);

        const auto project = projectWith (*plugin, reference);
        plugin->setStateInformation (project.getData(), (int) project.getSize());

        // Saved again, the reference is as it came.
        const auto stored = storedSample (*plugin);
        EXPECT_EQ (stored["absolutePath"].toString(), twin.getFullPathName());
        EXPECT_EQ (stored["absolutePathBytes"].toString(), folder.getFullPathName() + "/" + n.escaped);
        EXPECT_EQ (stored["fileNameBytes"].toString(), juce::String (n.escaped));

        // The next project, naming the UTF-8 file plainly, plays it: the
        // instance is whole.
        const auto plain = projectWith (*plugin, sampleReference (twin.getFullPathName(), twin.getFileName()));
        plugin->setStateInformation (plain.getData(), (int) plain.getSize());
        auto params = plugin->getParameters();
        const auto bypass = std::find_if (params.begin(), params.end(), [] (auto* p) { return p->getName (64) == "Bypass Playback Engine"; });
        ASSERT_NE (bypass, params.end());
        (*bypass)->setValueNotifyingHost (1.0f);
        ASSERT_TRUE (waitUntilANoteSounds (*plugin));

        juce::AudioBuffer<float> buffer (2, block);
        std::vector<float> out;
        for (int i = 0; i < 120; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        EXPECT_NEAR (KelmoraTest::estimateFrequency (out, 4800, out.size(), rate), 441.0, 2.0);
        EXPECT_FALSE (storedSample (*plugin).hasProperty ("absolutePathBytes"));
        plugin->releaseResources();
    }
}
