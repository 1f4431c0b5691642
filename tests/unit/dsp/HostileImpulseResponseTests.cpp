// Impulse-response files that lie about themselves, restored with a host
// state as a damaged disk or an attacker would hand them over: the restore
// returns at once, the instance stays small, the reverb stays silent and the
// status line says why.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "support/ContentTestFolders.h"
#include "support/CraftedAudioFiles.h"
#include "support/ProcessorDocuments.h"
#include "support/ProcessorSound.h"
#include "support/SampleLoading.h"

#include <cmath>
#include <iostream>

namespace
{
using namespace KelmoraTest;
namespace ParamIDs = Kelmora::ParamIDs;

struct LyingShape
{
    const char* name;
    const char* fileName;
    juce::MemoryBlock (*bytes)();
    const char* why; // what the status line must say
};

const LyingShape lyingShapes[] {
    { "Wav40kAt1Hz", "one hertz.wav", [] { return Crafted::wavAtRate (1, 40000); }, "sample rate" },
    { "Wav120kAt1Hz", "one hertz long.wav", [] { return Crafted::wavAtRate (1, 120000); }, "sample rate" },
    { "Wav300BytesClaiming4GB", "claims 4 GB.wav", [] { return Crafted::wavClaiming (0xffffffffu, 300); }, "longer than" },
    { "Rf64Of280BytesClaiming1TB", "claims 1 TB.wav", [] { return Crafted::rf64Claiming ((std::uint64_t) 1 << 40, 280); }, "longer than" },
    { "Flac33kClaimingABillionFrames", "claims a billion.flac", [] { return Crafted::flacClaiming (1000000000ull, 16000); }, "longer than" },
};

class LyingImpulseResponse : public ::testing::TestWithParam<LyingShape> {};

// A note through the Direct engine into a fully wet convolution reverb.
void renderNote (KelmoraAudioProcessor& p, int numBlocks, bool& allFinite)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                allFinite = allFinite && std::isfinite (buffer.getSample (c, i));
    }
}
} // namespace

TEST_P (LyingImpulseResponse, RestoreIsBoundedAndTheReverbStaysSilent)
{
    const auto& shape = GetParam();
    ScopedContentFolders content;
    TemporaryFolder folder;

    const auto sample = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (writeAudioFile (sample, makeSine (1, 24000, 48000.0, 441.0, 0.5f), 48000.0, 16).wasOk());
    const auto response = folder.getChildFile (shape.fileName);
    const auto bytes = shape.bytes();
    ASSERT_GT (bytes.getSize(), 0u);
    ASSERT_TRUE (response.replaceWithData (bytes.getData(), bytes.getSize()));

    double restoreMs = 0.0;
    bool finite = true;
    juce::String status;
    juce::ValueTree saved;
    bool hasResponse = true;
    int responseSize = -1;
    juce::File loadedResponse;

    // The whole life of an instance, so that whatever its threads do with the
    // request before it goes counts too.
    const auto grownKb = peakResidentGrowthKb ([&]
    {
        KelmoraAudioProcessor p;
        p.prepareToPlay (48000.0, 512);
        useDirectEngine (p);
        setPlainParameter (p, ParamIDs::layer1::reverb::enabled, 1.0f);
        setPlainParameter (p, ParamIDs::layer1::reverb::engine, plainValueOf (Kelmora::ReverbEngine::convolution));
        setPlainParameter (p, ParamIDs::layer1::reverb::mix, 1.0f);

        auto tree = treeOf (stateOf (p));
        tree.removeChild (tree.getChildWithName ("ASSETS"), nullptr);
        tree.appendChild (Kelmora::PresetFile::makeAssets (referenceTo (sample), referenceTo (response, Kelmora::AssetKind::impulseResponse)),
                          nullptr);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        restoreTree (p, tree);
        restoreMs = juce::Time::getMillisecondCounterHiRes() - start;
        // Before the sample's load completes and the line turns to the sample.
        status = p.getDocument().getStatusText();

        ASSERT_TRUE (waitForSample (p));
        // Two seconds of sound; then the convolution's loader finishes
        // whatever the blocks asked of it, and one more block takes in
        // whatever it built.
        renderNote (p, 190, finite);
        ASSERT_TRUE (p.getLayerEngine().getReverb().getLoader().waitUntilDone (60000));
        renderNote (p, 1, finite);

        saved = treeOf (stateOf (p)).getChildWithName ("ASSETS").getChildWithName ("IMPULSE_RESPONSE");
        hasResponse = p.getLayerEngine().hasImpulseResponse();
        responseSize = p.getLayerEngine().getCurrentImpulseResponseSize();
        loadedResponse = p.getDocument().impulseResponse().getLoadedFile();
    });

    std::cout << "[ measured ] " << shape.name << ": restore " << juce::String (restoreMs, 1) << " ms, peak resident growth "
              << grownKb / 1024 << " MB" << std::endl;
    EXPECT_LT (restoreMs, 1000.0);
    EXPECT_LT (grownKb, 200 * 1024) << "peak resident growth in kB";
    EXPECT_TRUE (finite);
    EXPECT_FALSE (hasResponse);
    EXPECT_EQ (responseSize, 0);

    // Reported as unreadable, with the reason; the document keeps the reference
    // for the next save, as for a stored sample that no longer decodes.
    EXPECT_TRUE (status.startsWith ("Impulse response could not be read: " + response.getFileName())) << status;
    EXPECT_TRUE (status.contains (shape.why)) << status;
    EXPECT_EQ (loadedResponse, juce::File());
    EXPECT_EQ (saved["absolutePath"].toString(), response.getFullPathName());
}

INSTANTIATE_TEST_SUITE_P (Shapes, LyingImpulseResponse, ::testing::ValuesIn (lyingShapes),
                          [] (const ::testing::TestParamInfo<LyingShape>& testInfo) { return std::string (testInfo.param.name); });
