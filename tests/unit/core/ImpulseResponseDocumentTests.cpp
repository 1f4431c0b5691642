// The impulse-response document: the level match measured from the file, and
// the processor's load, factory load, restore and clear with the status line
// and the name the reverb page shows.
#include <gtest/gtest.h>

#include "core/FactoryContentRegistry.h"
#include "core/ImpulseResponseMeasurement.h"
#include "core/PluginProcessor.h"
#include "support/ContentTestFolders.h"
#include "support/ProcessorDocuments.h"
#include "support/TestAudioFiles.h"

#include <unistd.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using Kelmora::measureImpulseResponse;
using KelmoraTest::TemporaryFolder;
using KelmoraTest::writeRawFloatWav;

// Interleaved frames of a file built from a per-channel rule.
std::vector<float> frames (int numChannels, int numFrames, const std::function<float (int channel, int frame)>& value)
{
    std::vector<float> samples;
    samples.reserve ((size_t) (numChannels * numFrames));
    for (int f = 0; f < numFrames; ++f)
        for (int c = 0; c < numChannels; ++c)
            samples.push_back (value (c, f));
    return samples;
}

juce::File writeResponse (const TemporaryFolder& folder, const juce::String& name, int numChannels, int numFrames,
                          const std::function<float (int, int)>& value, int sampleRate = 48000)
{
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (writeRawFloatWav (file, numChannels, sampleRate, frames (numChannels, numFrames, value))) << name;
    return file;
}

// The strings the status line can show for a response that is loading or loaded.
bool showsLoadingOrLoaded (const juce::String& status, const juce::String& rest)
{
    return status == "Loading convolution IR: " + rest || status == "Loaded convolution IR: " + rest;
}

Kelmora::AssetReference impulseReferenceTo (const juce::File& file)
{
    return KelmoraTest::referenceTo (file, Kelmora::AssetKind::impulseResponse);
}
} // namespace

//==============================================================================
TEST (ImpulseResponseMeasurement, MatchGainBringsTheResponseToUnitEnergyPerChannel)
{
    TemporaryFolder folder;

    struct Case
    {
        const char* name;
        int channels;
        int frames;
        std::function<float (int, int)> value;
        float expectedGain;
        bool expectedStereo;
    };

    const Case cases[] {
        // Energy 0.25 in one channel: level 0.5.
        { "mono impulse", 1, 100, [] (int, int f) { return f == 0 ? 0.5f : 0.0f; }, 2.0f, false },
        // The same energy over 100 samples: the sample count does not matter.
        { "same energy spread out", 1, 100, [] (int, int) { return 0.05f; }, 2.0f, false },
        // 0.25 in each of two channels: energy 0.5 over two channels.
        { "stereo impulse", 2, 100, [] (int, int f) { return f == 0 ? 0.5f : 0.0f; }, 2.0f, true },
        // One silent channel still counts: energy 0.25 over two channels.
        { "stereo, right silent", 2, 100, [] (int c, int f) { return c == 0 && f == 0 ? 0.5f : 0.0f; }, std::sqrt (8.0f), true },
        // Only the first two channels are measured.
        { "third channel ignored", 3, 100, [] (int c, int f) { return f == 0 ? (c < 2 ? 0.5f : 10.0f) : 0.0f; }, 2.0f, true },
        // A very quiet response is raised by at most 8 (18 dB).
        { "quiet response capped at 8", 1, 100, [] (int, int f) { return f == 0 ? 0.01f : 0.0f; }, 8.0f, false },
        // A very loud one is lowered by at most 1000.
        { "loud response floored", 1, 200, [] (int, int) { return 100.0f; }, 0.001f, false },
        { "silence gives 1", 2, 4800, [] (int, int) { return 0.0f; }, 1.0f, true },
    };

    for (const auto& c : cases)
    {
        const auto file = writeResponse (folder, juce::String (c.name).replaceCharacter (' ', '_') + ".wav", c.channels, c.frames, c.value);
        const auto m = measureImpulseResponse (file);
        EXPECT_NEAR (m.matchGain, c.expectedGain, 1.0e-5f * c.expectedGain) << c.name;
        EXPECT_EQ (m.stereo, c.expectedStereo) << c.name;
    }
}

TEST (ImpulseResponseMeasurement, LengthInSecondsAndUnreadableFiles)
{
    TemporaryFolder folder;
    const auto halfSecond = writeResponse (folder, "half.wav", 2, 24000, [] (int, int) { return 0.1f; }, 48000);
    EXPECT_DOUBLE_EQ (measureImpulseResponse (halfSecond).seconds, 0.5);

    // A file past the size an impulse response may have is not read at all
    // (here a sparse one, a valid header and 600 MB of nothing).
    const auto huge = folder.getChildFile ("huge.wav");
    const auto header = KelmoraTest::makeWavHeader (1, 48000, 16, 0x7fffffffu);
    ASSERT_TRUE (huge.replaceWithData (header.getData(), header.getSize()));
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) 600 << 20), 0);
    const auto refused = measureImpulseResponse (huge);
    EXPECT_FALSE (refused.readable);
    EXPECT_EQ (refused.problem, "a file larger than 512 MB");

    // Not audio: stereo is assumed, no length, unity gain.
    const auto text = folder.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("not a sound"));
    for (const auto& file : { text, folder.getChildFile ("absent.wav"), folder.getFolder() })
    {
        const auto m = measureImpulseResponse (file);
        EXPECT_TRUE (m.stereo) << file.getFullPathName();
        EXPECT_EQ (m.seconds, 0.0) << file.getFullPathName();
        EXPECT_EQ (m.matchGain, 1.0f) << file.getFullPathName();
    }
}

//==============================================================================
class ImpulseResponseDocument : public ::testing::Test
{
protected:
    KelmoraTest::ScopedContentFolders content;
    TemporaryFolder files;
    KelmoraAudioProcessor processor;
};

TEST_F (ImpulseResponseDocument, LoadShowsTheFileNameAndALongTailNote)
{
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "No IR loaded");

    const auto hall = writeResponse (files, "Big Hall.wav", 2, 4800, [] (int, int f) { return f == 0 ? 0.5f : 0.0f; });
    ASSERT_TRUE (processor.getDocument().impulseResponse().loadFile (hall, {}));
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), hall);
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "Big Hall");
    EXPECT_TRUE (showsLoadingOrLoaded (processor.getDocument().getStatusText(), "Big Hall")) << processor.getDocument().getStatusText();

    // Fifteen seconds and more go to the long-tail engine, and the status says so.
    const auto cave = writeResponse (files, "Cave.wav", 1, 15 * 1000, [] (int, int f) { return f == 0 ? 0.5f : 0.0f; }, 1000);
    ASSERT_TRUE (processor.getDocument().impulseResponse().loadFile (cave, {}));
    EXPECT_TRUE (showsLoadingOrLoaded (processor.getDocument().getStatusText(), "Cave  |  long-tail engine")) << processor.getDocument().getStatusText();
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "Cave");
}

TEST_F (ImpulseResponseDocument, MissingFileChangesNothingButTheStatus)
{
    const auto hall = writeResponse (files, "Hall.wav", 2, 480, [] (int, int f) { return f == 0 ? 0.5f : 0.0f; });
    ASSERT_TRUE (processor.getDocument().impulseResponse().loadFile (hall, {}));

    EXPECT_FALSE (processor.getDocument().impulseResponse().loadFile (files.getChildFile ("Gone.wav"), {}));
    EXPECT_EQ (processor.getDocument().getStatusText(), "Impulse response file not found.");
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), hall);
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "Hall");
}

TEST_F (ImpulseResponseDocument, FactoryResponsesByContentId)
{
    EXPECT_FALSE (processor.getDocument().impulseResponse().loadFactory ("kelmora.factory.ir.nothing"));
    EXPECT_EQ (processor.getDocument().getStatusText(), "Unknown factory impulse response: kelmora.factory.ir.nothing");

    const auto& entry = *Kelmora::FactoryContentRegistry::findById ("kelmora.factory.ir.lush_spring");

    // Not installed: the status names the entry and where it was expected.
    EXPECT_FALSE (processor.getDocument().impulseResponse().loadFactory (entry.id));
    EXPECT_TRUE (processor.getDocument().getStatusText().startsWith ("Factory IR not found: " + entry.title + "  (expected in "))
        << processor.getDocument().getStatusText();
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "No IR loaded");

    // Installed: the page shows the entry's title, not the file name.
    const auto installed = processor.getDocument().getContentLocator().getFactoryImpulseResponsesDirectory().getChildFile ("KM_IR_LushSpring.flac");
    ASSERT_TRUE (KelmoraTest::writeAudioFile (installed, KelmoraTest::makeSine (2, 480, 48000.0, 1000.0, 0.5f), 48000.0, 16).wasOk());

    ASSERT_TRUE (processor.getDocument().impulseResponse().loadFactory (entry.id)) << processor.getDocument().getStatusText();
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), entry.title);
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentContentId(), entry.id);
    EXPECT_TRUE (showsLoadingOrLoaded (processor.getDocument().getStatusText(), "KM_IR_LushSpring")) << processor.getDocument().getStatusText();
}

TEST_F (ImpulseResponseDocument, RestoreOfAMissingResponseKeepsItsReference)
{
    const auto hall = writeResponse (files, "Hall.wav", 2, 480, [] (int, int f) { return f == 0 ? 0.5f : 0.0f; });
    ASSERT_TRUE (processor.getDocument().impulseResponse().loadFile (hall, {}));

    // Named by file: the status names the file; nothing stays loaded.
    auto gone = impulseReferenceTo (files.getChildFile ("Gone.wav"));
    processor.getDocument().impulseResponse().restoreReference (gone);
    EXPECT_EQ (processor.getDocument().getStatusText(), "Impulse response missing: Gone.wav");
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), juce::File());
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "No IR loaded");

    // The reference survives a save, so a later session can find the file.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    const auto saved = tree.getChildWithName ("ASSETS").getChildWithName ("IMPULSE_RESPONSE");
    EXPECT_EQ (Kelmora::AssetReference::fromValueTree (saved), gone);

    // Named only by content id: the status names the id; the page shows the
    // entry's title, since the reference is kept.
    Kelmora::AssetReference byId;
    byId.kind = Kelmora::AssetKind::impulseResponse;
    byId.contentId = "kelmora.factory.ir.lush_spring";
    processor.getDocument().impulseResponse().restoreReference (byId);
    EXPECT_EQ (processor.getDocument().getStatusText(), "Impulse response missing: kelmora.factory.ir.lush_spring");
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentContentId(), byId.contentId);

    // A reference that resolves loads the response.
    processor.getDocument().impulseResponse().restoreReference (impulseReferenceTo (hall));
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), hall);
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "Hall");

    // An empty reference clears quietly: the status is left as it was.
    const auto statusBefore = processor.getDocument().getStatusText();
    processor.getDocument().impulseResponse().restoreReference ({});
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), juce::File());
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "No IR loaded");
    EXPECT_EQ (processor.getDocument().getStatusText(), statusBefore);
}

TEST_F (ImpulseResponseDocument, ClearForgetsFileAndReference)
{
    const auto hall = writeResponse (files, "Hall.wav", 2, 480, [] (int, int f) { return f == 0 ? 0.5f : 0.0f; });
    ASSERT_TRUE (processor.getDocument().impulseResponse().loadFile (hall, {}));

    processor.getDocument().impulseResponse().clear();
    EXPECT_EQ (processor.getDocument().getStatusText(), "Convolution IR cleared.");
    EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), juce::File());
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), "No IR loaded");
    EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentContentId(), juce::String());

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    const auto saved = tree.getChildWithName ("ASSETS").getChildWithName ("IMPULSE_RESPONSE");
    EXPECT_TRUE (Kelmora::AssetReference::fromValueTree (saved).isEmpty());
}
