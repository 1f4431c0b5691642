/*
 * Checks that reading an impulse response gives the channels, length and sample rate asked of the
 * file, and that reading and measuring refuse the same files in the same words. Each test writes
 * its files into a temporary folder, reads them into a fresh DecodedImpulseResponse and compares
 * the result with exact numbers. For refusals it runs both the reader and measureImpulseResponse
 * on one file, so a reason changed in only one of them fails here.
 */
#include <gtest/gtest.h>

#include "core/ImpulseResponseMeasurement.h"
#include "core/ImpulseResponseReader.h"
#include "support/CraftedAudioFiles.h"
#include "support/TestAudioFiles.h"

using namespace Kelmora;
using namespace KelmoraTest;

// The first one or two channels of the frames asked for, at the file's rate;
// a three-channel file gives its first two.
TEST (ImpulseResponseReader, ReadsTheChannelsAndFramesAskedFor)
{
    TemporaryFolder folder;
    juce::AudioBuffer<float> audio (3, 1000);
    // Each channel has its own level, 0.25, 0.5 and 0.75, so swapped channels show. Even frames
    // are positive and odd ones negative, so the last of 400 or 1000 frames, index 399 or 999, is
    // negative.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1000; ++i)
            audio.setSample (c, i, 0.25f * (float) (c + 1) * (i % 2 == 0 ? 1.0f : -1.0f));
    const auto file = folder.getChildFile ("three.wav");
    ASSERT_TRUE (writeAudioFile (file, audio, 44100.0, 32).wasOk());

    struct Case { int channels; juce::int64 maximumLength; int expectedChannels; int expectedFrames; };
    // A maximum of 0 sets no limit, and one past the end, 5000 for 1000 frames, gives the 1000
    // without padding.
    for (const auto& c : { Case { 2, 0, 2, 1000 }, Case { 1, 0, 1, 1000 }, Case { 2, 400, 2, 400 }, Case { 2, 5000, 2, 1000 } })
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, at most " << c.maximumLength);
        DecodedImpulseResponse decoded;
        ASSERT_TRUE (ImpulseResponseReader::read (file, c.channels, c.maximumLength, decoded).wasOk());
        EXPECT_EQ (decoded.sampleRate, 44100.0);
        ASSERT_EQ (decoded.samples.getNumChannels(), c.expectedChannels);
        ASSERT_EQ (decoded.samples.getNumSamples(), c.expectedFrames);
        for (int ch = 0; ch < c.expectedChannels; ++ch)
        {
            EXPECT_EQ (decoded.samples.getSample (ch, 0), 0.25f * (float) (ch + 1));
            EXPECT_EQ (decoded.samples.getSample (ch, c.expectedFrames - 1), -0.25f * (float) (ch + 1));
        }
    }
}

// Files that are refused give the reason the status line shows, and nothing
// decoded; a claim longer than the file holds reads what it holds.
TEST (ImpulseResponseReader, RefusesWhatTheMeasurementRefusesWithItsReason)
{
    TemporaryFolder folder;
    const auto write = [&] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };
    const auto text = folder.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("no audio here"));

    // The whole list is built before the first pass, so the crafted files are on disk by then.
    // gone.wav is never written, and the last entry is the folder itself.
    for (const auto& file : { write ("one hertz.wav", Crafted::wavAtRate (1, 120000)),
                              write ("claims 4 GB.wav", Crafted::wavClaiming (0xffffffffu, 300)),
                              write ("claims 1 TB.wav", Crafted::rf64Claiming ((std::uint64_t) 1 << 40, 280)),
                              write ("claims a billion.flac", Crafted::flacClaiming (1000000000ull, 16000)),
                              text, folder.getChildFile ("gone.wav"), folder.getFolder() })
    {
        SCOPED_TRACE (file.getFileName());
        DecodedImpulseResponse decoded;
        const auto read = ImpulseResponseReader::read (file, 2, 0, decoded);
        const auto measured = measureImpulseResponse (file);
        EXPECT_TRUE (read.failed());
        EXPECT_FALSE (measured.readable);
        EXPECT_EQ (read.getErrorMessage(), measured.problem);
        EXPECT_EQ (decoded.samples.getNumSamples(), 0);
    }

    // Too long a claim is not refused as such: 192000 passes here, where 0xffffffff above does
    // not.
    DecodedImpulseResponse decoded;
    ASSERT_TRUE (ImpulseResponseReader::read (write ("cut short.wav", Crafted::wavClaiming (192000, 1044)), 2, 0, decoded).wasOk());
    EXPECT_EQ (decoded.samples.getNumSamples(), 500);
}
