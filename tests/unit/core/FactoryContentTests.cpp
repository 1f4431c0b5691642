// The factory samples and impulse responses: made by our own generator,
// the same bytes on every machine, at the names the instrument looks for,
// and sounding as their names promise.

#include <gtest/gtest.h>

#include "core/ContentPaths.h"
#include "core/FactoryContentRegistry.h"
#include "core/ImpulseResponseMeasurement.h"
#include "core/PluginProcessor.h"
#include "core/SampleLoadService.h"
#include "support/ContentTestFolders.h"
#include "support/FactoryContentFiles.h"
#include "support/TestAudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The zeros are what remains when a file cannot be opened, so an ASSERT on the channel count or
// the length stops a test before it reads samples from an empty buffer.
struct Decoded
{
    double sampleRate = 0.0;
    int channels = 0;
    int bits = 0;
    juce::AudioBuffer<float> audio;
};

// Reads the whole file into memory as float. It goes through the plug-in's own reader factory, so
// a file passes here only if the instrument's code can open it too.
Decoded decode (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Decoded d;
    const auto reader = Kelmora::createAudioFileReader (formats, file);

    if (reader == nullptr)
        return d;

    d.sampleRate = reader->sampleRate;
    d.channels = (int) reader->numChannels;
    d.bits = (int) reader->bitsPerSample;
    // The buffer gets its full size first, because the read below fills existing memory and does
    // not grow it.
    d.audio.setSize (d.channels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return d;
}

// The floor of 1.0e-12 turns digital silence into -240 dB instead of minus infinity, so the levels
// can still be compared and subtracted.
double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-12)); }

/** RMS of every channel together over [start, start + length). */
double rms (const juce::AudioBuffer<float>& audio, int start, int length)
{
    // Summed in double: over thousands of small squares a float would lose the quiet ones.
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += (double) audio.getSample (c, i) * audio.getSample (c, i);
    // The mean runs over the samples of all channels, so a signal in only one of two channels
    // reads 3 dB lower than the same signal in both. The caller keeps start + length inside the
    // buffer.
    return std::sqrt (sum / std::max (1, length * audio.getNumChannels()));
}

/** |x[i] - 2 x[i-1] + x[i-2]|: how far a sample leaves the straight line of
    the two before it. A seam shows as an outlier. */
std::vector<float> curvature (const juce::AudioBuffer<float>& audio, int channel)
{
    // Holds two values fewer than the audio has samples, entry 0 belonging to sample 2. A straight
    // ramp 0.1, 0.2, 0.3 gives 0, a jump 0, 0, 1 gives 1.
    std::vector<float> d;
    const auto* x = audio.getReadPointer (channel);
    for (int i = 2; i < audio.getNumSamples(); ++i)
        d.push_back (std::abs (x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return d;
}

// Takes the vector by value because nth_element reorders it. The index is rounded down: 1000
// values at 0.99 give 989.01, so entry 989 in sorted order. At least one value is needed.
float percentile (std::vector<float> values, double share)
{
    const auto at = (size_t) (share * (double) (values.size() - 1));
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) at, values.end());
    return values[at];
}

/** The curvature where the end runs back into the start. */
float seamCurvature (const juce::AudioBuffer<float>& audio, int channel)
{
    // Two triples straddle the seam: the last two samples with the first, and the last one with
    // the first two. The larger result counts. The formula is that of curvature(), so the two can
    // be compared directly.
    const auto* x = audio.getReadPointer (channel);
    const int n = audio.getNumSamples();
    const float around[] { x[n - 2], x[n - 1], x[0], x[1] };
    return std::max (std::abs (around[2] - 2.0f * around[1] + around[0]), std::abs (around[3] - 2.0f * around[2] + around[1]));
}
} // namespace

TEST (FactoryContent, RegeneratedFilesMatchTheRecordedHashesByteForByte)
{
    const KelmoraTest::TemporaryFolder folder;
    juce::ChildProcess generator;
    // The 0 asks for none of the generator's output, so there is no pipe that could fill up and
    // hold it while nobody reads.
    ASSERT_TRUE (generator.start (juce::StringArray { KELMORA_FACTORY_CONTENT_GENERATOR, folder.getFolder().getFullPathName() }, 0));
    // Three minutes at most. These steps are ASSERTs because hashes of a half-written folder would
    // only bury the real failure.
    ASSERT_TRUE (generator.waitForProcessToFinish (180000));
    ASSERT_EQ (generator.getExitCode(), 0u);

    const auto recorded = KelmoraTest::recordedFactoryContentHashes();
    // Pins the list itself: if it came back empty, the hash loops below would compare nothing and
    // pass.
    ASSERT_EQ (recorded.size(), 19);

    // Paths are taken relative to the folder and with forward slashes, so they equal the recorded
    // keys on Windows as well. The checksum list is not content and stays out.
    juce::StringArray made;
    for (const auto& file : folder.getFolder().findChildFiles (juce::File::findFiles, true))
        if (file.getFileName() != "SHA256SUMS")
            made.add (file.getRelativePathFrom (folder.getFolder()).replaceCharacter ('\\', '/'));
    made.sort (false);

    // Both lists are sorted the same way, since a folder scan promises no order. Comparing them
    // whole catches a surplus file as well as a lacking one, which the hash loops alone would not.
    auto expected = recorded.getAllKeys();
    expected.sort (false);
    EXPECT_EQ (made, expected);

    for (const auto& path : expected)
        EXPECT_EQ (KelmoraTest::sha256Of (folder.getChildFile (path)), recorded[path]) << path;

    // The build's own copy is the same.
    for (const auto& path : expected)
        EXPECT_EQ (KelmoraTest::sha256Of (KelmoraTest::generatedFactoryContent().getChildFile (path)), recorded[path]) << path;
}

TEST (FactoryContent, SamplesDecodeWithTheirFormatsAndSoundThroughout)
{
    // The format must match exactly, while minSeconds is only a lower bound: 15 seconds at 48 kHz
    // ask for at least 720000 samples per channel.
    struct Case { const char* name; double rate; int bits; double minSeconds; };
    const Case cases[] {
        { "Evolving harmonic texture.wav", 48000.0, 24, 15.0 },
        { "Metallic resonant recording.wav", 48000.0, 24, 9.0 },
        { "Noisy field recording.wav", 44100.0, 16, 20.0 },
        { "Percussive sequence.wav", 48000.0, 24, 8.0 },
        { "Seamless stereo loop.wav", 44100.0, 24, 8.0 },
        { "Sustained tonal drone.wav", 48000.0, 24, 18.0 },
        { "Very long stress-test file.wav", 44100.0, 16, 120.0 },
        { "Voice or choir-like material.wav", 48000.0, 24, 12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = decode (KelmoraTest::generatedFactoryContent().getChildFile ("Factory Samples").getChildFile (c.name));
        // An ASSERT, as the code below reads channels 0 and 1 without asking again.
        ASSERT_EQ (d.channels, 2);
        EXPECT_EQ (d.sampleRate, c.rate);
        EXPECT_EQ (d.bits, c.bits);
        const int n = d.audio.getNumSamples();
        EXPECT_GE (n, (int) (c.minSeconds * c.rate));

        // Loud enough to work with, never at full scale.
        const double peak = decibels (d.audio.getMagnitude (0, n));
        // As plain amplitude the window runs from about 0.63 to 0.89 of full scale.
        EXPECT_GT (peak, -4.0);
        EXPECT_LT (peak, -1.0);

        // Sound in every second, no offset.
        const int second = (int) c.rate;
        // Steps through whole seconds only; a remainder shorter than a second at the end is not
        // measured.
        for (int start = 0; start + second <= n; start += second)
            EXPECT_GT (decibels (rms (d.audio, start, second)), -45.0) << "second " << start / second;
        // Each channel is averaged by itself, because opposite offsets would cancel in a common
        // mean. The limit of 0.002 is about -54 dB.
        for (int ch = 0; ch < 2; ++ch)
        {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += d.audio.getSample (ch, i);
            EXPECT_LT (std::abs (sum / n), 0.002);
        }
    }
}

TEST (FactoryContent, LoopsRunFromTheirEndIntoTheirStartWithoutASeam)
{
    for (const auto* name : { "Seamless stereo loop.wav", "Percussive sequence.wav", "Very long stress-test file.wav" })
    {
        SCOPED_TRACE (name);
        const auto d = decode (KelmoraTest::generatedFactoryContent().getChildFile ("Factory Samples").getChildFile (name));
        ASSERT_EQ (d.channels, 2);
        // The limit comes from the file's own material: the seam may bend no more than the 99th
        // percentile of its ordinary samples. A fixed number would be too strict for sharp attacks
        // or too lax for smooth sounds.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (seamCurvature (d.audio, ch), percentile (curvature (d.audio, ch), 0.99));
    }

    // A plain sample that starts from silence would jump at the seam.
    const auto drone = decode (KelmoraTest::generatedFactoryContent().getChildFile ("Factory Samples/Sustained tonal drone.wav"));
    EXPECT_EQ (drone.audio.getSample (0, 0), 0.0f);
}

TEST (FactoryContent, HarmonicTextureRepeatsEvery512Samples)
{
    // One cycle per 512 samples at 48 kHz: the Transwave engine's default
    // cycle length cuts it into whole cycles.
    const auto d = decode (KelmoraTest::generatedFactoryContent().getChildFile ("Factory Samples/Evolving harmonic texture.wav"));
    ASSERT_GT (d.audio.getNumSamples(), 48000);

    // Normalised correlation of one second with the same second shifted by lag: near 1 for the
    // same shape, whatever the level, and near 0 for unrelated signals. It starts one second in,
    // so the file's opening does not count.
    auto similarity = [&] (int lag)
    {
        const auto* x = d.audio.getReadPointer (0);
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 48000; i < 96000; ++i)
        {
            xy += (double) x[i] * x[i + lag];
            xx += (double) x[i] * x[i];
            yy += (double) x[i + lag] * x[i + lag];
        }
        return xy / std::sqrt (xx * yy);
    };

    // A period of 512 samples at 48 kHz is 93.75 Hz.
    EXPECT_GT (similarity (512), 0.99);
    // The near miss shows that the similarity belongs to the exact lag and is not there at any
    // shift.
    EXPECT_LT (similarity (500), 0.9);
    // A wave repeating every 256 samples would also pass at 512, so the half cycle has to be ruled
    // out separately.
    EXPECT_LT (similarity (256), 0.9);
}

TEST (FactoryContent, ImpulseResponsesLieAtTheirPublishedNamesAndDecay)
{
    const auto recorded = KelmoraTest::recordedFactoryContentHashes();

    for (const auto& entry : Kelmora::FactoryContentRegistry::impulseResponses())
    {
        SCOPED_TRACE (entry.sourceFileName);
        const auto path = "Impulse Responses/" + entry.sourceFileName;
        // Ties the registry to the recorded list: a name changed in only one of them fails here.
        EXPECT_TRUE (recorded.getAllKeys().contains (path));
        const auto file = KelmoraTest::generatedFactoryContent().getChildFile (path);
        ASSERT_TRUE (file.existsAsFile());

        const auto d = decode (file);
        ASSERT_EQ (d.channels, 2);
        EXPECT_EQ (d.sampleRate, 48000.0);
        EXPECT_EQ (d.bits, 24);
        const int n = d.audio.getNumSamples();
        // 100 ms at 48 kHz. The windows advance by half their length, so a burst cut by one
        // window's edge lies inside the next.
        const int window = 4800;
        ASSERT_GT (n, 2 * window);

        // Loudest near the start, at least 50 dB down by the end.
        double loudest = 0.0;
        // The comparison is strict, so the earliest of equally loud windows is kept.
        int loudestAt = 0;
        for (int start = 0; start + window <= n; start += window / 2)
            if (const auto r = rms (d.audio, start, window); r > loudest)
            {
                loudest = r;
                loudestAt = start;
            }
        EXPECT_LT (loudestAt, n / 3);
        // A difference of two levels, so it is relative: with a loudest window at -20 dB the last
        // 100 ms must lie below -70 dB.
        EXPECT_LT (decibels (rms (d.audio, n - window, window)) - decibels (loudest), -50.0);
        EXPECT_LT (decibels (d.audio.getMagnitude (0, n)), -0.5);

        // The reverb's level matching takes it without clamping.
        const auto measured = Kelmora::measureImpulseResponse (file);
        EXPECT_TRUE (measured.stereo);
        // Both limits are strict, so a gain resting exactly on either one fails as well.
        EXPECT_GT (measured.matchGain, 0.001f);
        EXPECT_LT (measured.matchGain, 8.0f);
    }
}

TEST (FactoryContent, EveryImpulseResponseLoadsByItsIdUnderEitherName)
{
    // Declared first and therefore destroyed last, after the processor that works in these
    // folders.
    KelmoraTest::ScopedContentFolders content;
    const auto root = Kelmora::ContentPaths::root();
    ASSERT_TRUE (KelmoraTest::installFactoryContent (root));
    KelmoraAudioProcessor processor;

    // As installed: under the names the factory presets refer to.
    for (const auto& entry : Kelmora::FactoryContentRegistry::impulseResponses())
    {
        SCOPED_TRACE (entry.id);
        const auto published = root.getChildFile ("Impulse Responses").getChildFile (entry.sourceFileName);
        ASSERT_TRUE (published.existsAsFile());
        ASSERT_TRUE (processor.getDocument().impulseResponse().loadFactory (entry.id)) << processor.getDocument().getStatusText();
        // The id and title alone would not tell which of the two possible names was opened; the
        // loaded file does.
        EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), published);
        EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentContentId(), entry.id);
        EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), entry.title);
    }

    // Installed under the table's own file names instead, they are found there.
    for (const auto& entry : Kelmora::FactoryContentRegistry::impulseResponses())
    {
        SCOPED_TRACE (entry.id);
        const auto renamed = root.getChildFile (entry.relativePath);
        // Moved, not copied: the published name is gone afterwards, so the load can succeed only
        // through the table's relative path. For the same id the file must now differ while id and
        // title stay as they were.
        ASSERT_TRUE (root.getChildFile ("Impulse Responses").getChildFile (entry.sourceFileName).moveFileTo (renamed));
        ASSERT_TRUE (processor.getDocument().impulseResponse().loadFactory (entry.id)) << processor.getDocument().getStatusText();
        EXPECT_EQ (processor.getDocument().impulseResponse().getLoadedFile(), renamed);
        EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentContentId(), entry.id);
        EXPECT_EQ (processor.getDocument().impulseResponse().getCurrentName(), entry.title);
    }
}
