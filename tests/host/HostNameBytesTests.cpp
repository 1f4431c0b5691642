// A project whose sample has a file name that is not UTF-8 (Latin-1, as old
// archives have them), saved and reopened in a new instance of the built
// VST3: the reopened project plays the same file.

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
} // namespace

TEST (HostState, SampleNamedInLatin1ReopensInANewInstance)
{
    const TempFolder temp;
    const auto& folder = temp.folder;
    const auto sample = KelmoraTest::fileNamedInBytes (folder, "caf\xe9.wav", writeTestSine);
    ASSERT_NE (sample, juce::File());
    const auto shownPath = folder.getFullPathName() + juce::String::fromUTF8 ("/caf\xc3\xa9.wav");
    juce::MemoryBlock project;

    {
        auto a = HostedKelmora::create (rate, block);
        ASSERT_NE (a, nullptr);
        a->enableAllBuses();
        a->prepareToPlay (rate, block);

        // A project that names the sample as the instrument stores such a
        // name: its shown text, and its exact bytes beside it.
        juce::MemoryBlock hostState;
        a->getStateInformation (hostState);
        auto tree = stateTree (*a);
        auto assets = tree.getChildWithName ("ASSETS");
        ASSERT_TRUE (assets.isValid());
        juce::ValueTree reference ("SAMPLE");
        reference.setProperty ("kind", "sample", nullptr);
        reference.setProperty ("absolutePath", shownPath, nullptr);
        reference.setProperty ("fileName", juce::String::fromUTF8 ("caf\xc3\xa9.wav"), nullptr);
        reference.setProperty ("absolutePathBytes", folder.getFullPathName() + "/caf%E9.wav", nullptr);
        reference.setProperty ("fileNameBytes", "caf%E9.wav", nullptr);
        assets.appendChild (reference, nullptr);
        juce::MemoryOutputStream ours;
        tree.writeToStream (ours);
        const auto withSample = withComponentBytes (hostState, ours.getMemoryBlock());
        a->setStateInformation (withSample.getData(), (int) withSample.getSize());

        // Decoded in the background; the state names it with its hash once it is in use.
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (storedSample (*a)["sha256"].toString().length() != 64 && juce::Time::getMillisecondCounter() < end)
            pump (10);
        ASSERT_EQ (storedSample (*a)["sha256"].toString().length(), 64);

        a->getStateInformation (project);
        a->releaseResources();
    }

    // What the project holds: text that shows the name, and its bytes.
    const auto stored = juce::ValueTree::readFromData (componentBytes (project).getData(), componentBytes (project).getSize())
                            .getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
    EXPECT_EQ (stored["absolutePath"].toString(), shownPath);
    EXPECT_EQ (stored["absolutePathBytes"].toString(), folder.getFullPathName() + "/caf%E9.wav");

    auto b = HostedKelmora::create (rate, block);
    ASSERT_NE (b, nullptr);
    b->enableAllBuses();
    b->prepareToPlay (rate, block);
    b->setStateInformation (project.getData(), (int) project.getSize());

    // The sample came back with the project: it sounds at its pitch through the Direct engine.
    auto params = b->getParameters();
    const auto bypass = std::find_if (params.begin(), params.end(), [] (auto* p) { return p->getName (64) == "Bypass Playback Engine"; });
    ASSERT_NE (bypass, params.end());
    (*bypass)->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (waitUntilANoteSounds (*b));
    juce::AudioBuffer<float> buffer (2, block);
    std::vector<float> out;
    for (int i = 0; i < 120; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        buffer.clear();
        b->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    EXPECT_NEAR (KelmoraTest::estimateFrequency (out, 4800, out.size(), rate), 441.0, 2.0);
    EXPECT_EQ (storedSample (*b)["absolutePathBytes"].toString(), folder.getFullPathName() + "/caf%E9.wav");
    b->releaseResources();
}
