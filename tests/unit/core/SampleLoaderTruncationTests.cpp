// Files that hold fewer frames than their header claims: a partly copied
// recording loads what is there and says so, and a tiny compressed file with
// a long claim costs what its content costs.

#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "core/SampleLoadService.h"
#include "support/CraftedAudioFiles.h"
#include "support/SampleLoading.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
// Keeps the first bytes of a file, as a copy that stopped early does.
void cutTo (const juce::File& file, juce::int64 size)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_LT (size, (juce::int64) bytes.getSize());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), (size_t) size));
}

// Sets the total-sample count of a FLAC's stream info.
void claimFlacLength (const juce::File& file, std::uint64_t claimed)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_TRUE (Crafted::claimFlacLength (bytes, claimed));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
} // namespace

TEST (SampleLoaderTruncation, RecordingsCutShortLoadTheFramesPresent)
{
    TemporaryFolder folder;
    constexpr int frames = 48000, kept = 12001;
    const auto original = makeSine (2, frames, 48000.0, 441.0, 0.5f);

    struct Case { const char* name; int bits; int bytesPerFrame; };
    const Case cases[] { { "cut.wav", 16, 4 }, { "cut24.wav", 24, 6 }, { "cut.aiff", 16, 4 }, { "cutfloat.wav", 32, 8 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (writeAudioFile (file, original, 48000.0, c.bits).wasOk());
        const auto whole = file.getSize();
        const auto header = whole - (juce::int64) frames * c.bytesPerFrame;
        // Half a frame more than `kept` frames: the broken frame is dropped.
        cutTo (file, header + (juce::int64) kept * c.bytesPerFrame + c.bytesPerFrame / 2);

        const auto outcome = loadAndWait (file);
        ASSERT_NE (outcome.sample, nullptr) << outcome.error;
        EXPECT_EQ (outcome.sample->lengthInSamples, kept);
        EXPECT_EQ (outcome.sample->headerLengthInSamples, frames);
        EXPECT_TRUE (outcome.sample->isShorterThanHeader());
        EXPECT_EQ (outcome.sample->buffer.getNumSamples(), kept);
        const float step = c.bits == 32 ? 1.0e-6f : (c.bits == 24 ? 1.0e-6f : 1.0f / 32768.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kept; i += 97)
                ASSERT_NEAR (outcome.sample->buffer.getSample (ch, i), original.getSample (ch, i), step) << i;
        EXPECT_NEAR (outcome.sample->buffer.getSample (0, kept - 1), original.getSample (0, kept - 1), step);
    }

    // A whole file is not shorter than its header.
    const auto whole = folder.getChildFile ("whole.wav");
    ASSERT_TRUE (writeAudioFile (whole, original, 48000.0, 16).wasOk());
    const auto outcome = loadAndWait (whole);
    ASSERT_NE (outcome.sample, nullptr);
    EXPECT_EQ (outcome.sample->lengthInSamples, frames);
    EXPECT_FALSE (outcome.sample->isShorterThanHeader());
}

TEST (SampleLoaderTruncation, TheStatusSaysTheFileWasShorterThanItsHeader)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("Take 3.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (1, 96000, 48000.0, 441.0, 0.5f), 48000.0, 16).wasOk());
    cutTo (file, file.getSize() - 48000 * 2);

    KelmoraAudioProcessor p;
    p.getDocument().sample().loadAsync (file, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! p.getDocument().sample().isLoading(); }));
    const auto status = p.getDocument().getStatusText();
    EXPECT_TRUE (status.startsWith ("Take 3")) << status;
    EXPECT_TRUE (status.contains ("1.0 s")) << status;
    EXPECT_TRUE (status.contains ("shorter than its header (2.0 s)")) << status;
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), file);
}

TEST (SampleLoaderTruncation, TinyFlacClaimingALongSoundCostsWhatItHolds)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("tiny.flac");
    ASSERT_TRUE (writeAudioFile (file, makeSine (2, 4096, 44100.0, 440.0, 0.5f), 44100.0, 16).wasOk());
    // 2^27 stereo frames: a 1 GiB float buffer, under the loader's cap.
    claimFlacLength (file, 1ull << 27);
    ASSERT_EQ (openReader (file)->lengthInSamples, (juce::int64) 1 << 27);

    LoadOutcome outcome;
    const auto grown = peakResidentGrowthKb ([&] { outcome = loadAndWait (file); });

    ASSERT_NE (outcome.sample, nullptr) << outcome.error;
    EXPECT_EQ (outcome.sample->lengthInSamples, 4096);
    EXPECT_EQ (outcome.sample->headerLengthInSamples, (juce::int64) 1 << 27);
    EXPECT_LT (grown, 64 * 1024) << "peak resident size grew by kB";

    // The real content, as the file's own reader gives it.
    auto reader = openReader (file);
    juce::AudioBuffer<float> expected (2, 4096);
    ASSERT_TRUE (reader->read (&expected, 0, 4096, 0, true, true));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (outcome.sample->buffer.getSample (ch, i), expected.getSample (ch, i));
}

TEST (SampleLoaderTruncation, WholeFlacLoadsExactlyAsItsReaderGivesIt)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("whole.flac");
    const int frames = 3 * SampleLoadService::readBlockSize / 2;
    ASSERT_TRUE (writeAudioFile (file, makeSine (2, frames, 44100.0, 440.0, 0.5f), 44100.0, 24).wasOk());

    const auto outcome = loadAndWait (file);
    ASSERT_NE (outcome.sample, nullptr) << outcome.error;
    EXPECT_EQ (outcome.sample->lengthInSamples, frames);
    EXPECT_FALSE (outcome.sample->isShorterThanHeader());

    auto reader = openReader (file);
    juce::AudioBuffer<float> expected (2, frames);
    ASSERT_TRUE (reader->read (&expected, 0, frames, 0, true, true));
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ (0, std::memcmp (outcome.sample->buffer.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) frames));
}

TEST (SampleLoaderTruncation, MetadataChunksAreNeitherAllocatedNorWalked)
{
    // A real WAV, then a cue chunk whose header claims 2 GB: the framework's
    // reader would allocate that much and walk 89 million cue points. The
    // audio loads; the metadata is never read.
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("cues.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (1, 1000, 44100.0, 440.0, 0.5f), 44100.0, 16).wasOk());
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (file.getSize());
        out.write ("cue ", 4);
        out.writeInt (0x7fff0000);
        out.writeInt (0x05000000);
        out.writeRepeatedByte (0, 48);
    }
    {
        // The RIFF size covers the new chunk, so the reader walks into it.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        const auto size = file.getSize();
        out.setPosition (4);
        out.writeInt ((int) (size - 8));
    }

    LoadOutcome outcome;
    const auto grown = peakResidentGrowthKb ([&] { outcome = loadAndWait (file); });

    ASSERT_NE (outcome.sample, nullptr) << outcome.error;
    EXPECT_EQ (outcome.sample->lengthInSamples, 1000);
    EXPECT_LT (grown, 64 * 1024) << "peak resident size grew by kB";
}
