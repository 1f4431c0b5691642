/*
 * Plays the part of a user who copies audio files into the samples folder and then works with
 * them. One table of file descriptions drives the whole test: it writes the files, lists the
 * folder through the chooser's filter, then decodes and resolves each file in turn. The hash that
 * decoding yields goes into the asset reference, which makes a round trip through a value tree and
 * is then resolved in three ways with less and less to go on.
 */
#include <gtest/gtest.h>

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "core/SampleLoadService.h"
#include "support/ContentTestFolders.h"
#include "support/TestMessageLoop.h"

#include <juce_cryptography/juce_cryptography.h>

#include <set>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
    // The sample chooser's filter.
    const juce::String acceptedSamplePattern = "*.wav;*.wave;*.aif;*.aiff;*.flac";

    // Serves both as the recipe for writing a file and as the expectation after decoding it, so
    // the two cannot drift apart. The length counts samples per channel.
    struct DroppedFile
    {
        const char* name;
        AudioFileType type;
        int numChannels;
        double sampleRate;
        int bitsPerSample;
        int length;
    };

    // The ten lengths all differ, so a decoded result that belongs to another row fails the length
    // check.
    const DroppedFile droppedFiles[] = {
        { "Kick mono.wav",       AudioFileType::wav,  1, 44100.0, 16, 4410 },
        { "Pad stereo.wav",      AudioFileType::wav,  2, 48000.0, 24, 9600 },
        { "Old rig.wave",        AudioFileType::wav,  2, 44100.0, 16, 2205 },
        { "Voice mono.wave",     AudioFileType::wav,  1, 22050.0, 32, 1000 },
        { "Bell mono.aif",       AudioFileType::aiff, 1, 44100.0, 16, 3000 },
        { "Choir stereo.aif",    AudioFileType::aiff, 2, 96000.0, 24, 5000 },
        { "Drone stereo.aiff",   AudioFileType::aiff, 2, 44100.0, 16, 7000 },
        { "Glass mono.aiff",     AudioFileType::aiff, 1, 48000.0, 24, 6000 },
        { "Field mono.flac",     AudioFileType::flac, 1, 44100.0, 16, 8000 },
        { "Strings stereo.flac", AudioFileType::flac, 2, 48000.0, 24, 12000 },
    };

    // Turns the asynchronous load into a blocking call. The callback writes to this function's
    // locals by reference, so the message loop has to run until done is set before the function
    // returns.
    std::shared_ptr<const SampleData> decode (SampleLoadService& loader, const juce::File& file, juce::String& error)
    {
        std::shared_ptr<const SampleData> result;
        bool done = false;
        loader.loadAsync (file, [&] (std::shared_ptr<const SampleData> sample, juce::String text)
        {
            result = std::move (sample);
            error = std::move (text);
            done = true;
        });
        runMessageLoopUntil ([&] { return done; });
        return result;
    }
}

TEST (NewUser, EveryAcceptedKindDroppedIntoTheSamplesFolderIsFoundResolvedAndDecoded)
{
    // Declared before the locator, so the scoped folders are set up first and torn down last.
    ScopedContentFolders folders;
    ContentLocator locator;
    locator.ensureUserDirectoriesExist();

    const auto samples = locator.getUserSamplesDirectory();
    ASSERT_TRUE (samples.isDirectory());
    EXPECT_EQ (samples, folders.documents.getChildFile ("Pallowen Audio/Kelmora/Samples"));

    std::set<juce::String> dropped;
    for (const auto& d : droppedFiles)
    {
        auto audio = makeSine (d.numChannels, d.length, d.sampleRate, 220.0, 0.25f);
        // Halves the second channel, so that swapped or duplicated channels show up in the peak
        // checks below.
        if (d.numChannels == 2)
            audio.applyGain (1, 0, d.length, 0.5f);
        ASSERT_TRUE (writeAudioFile (samples.getChildFile (d.name), audio, d.sampleRate, d.bitsPerSample, d.type).wasOk()) << d.name;
        dropped.insert (d.name);
    }
    // A file the filter has to leave out: it is not added to the dropped set, so listing it would
    // break the comparison.
    writeBytes (samples.getChildFile ("notes.txt"), "not audio");

    // Found: the folder lists exactly the dropped audio files under the chooser's filter.
    std::set<juce::String> listed;
    FileChecks::forEachRegularFile (samples, acceptedSamplePattern, false, [&] (const juce::File& file)
    {
        listed.insert (file.getFileName());
        return true;
    });
    EXPECT_EQ (listed, dropped);

    SampleLoadService loader;

    for (const auto& d : droppedFiles)
    {
        SCOPED_TRACE (d.name);
        const auto file = samples.getChildFile (d.name);

        // Decoded: channels, rate, depth, length, name and hash of the file.
        juce::String error;
        const auto sample = decode (loader, file, error);
        // Must be an ASSERT: it leaves the test on a null sample, which the following lines would
        // dereference, and prints the loader's error text.
        ASSERT_NE (sample, nullptr) << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (sample->numChannels, d.numChannels);
        EXPECT_EQ (sample->buffer.getNumChannels(), d.numChannels);
        EXPECT_DOUBLE_EQ (sample->sampleRate, d.sampleRate);
        EXPECT_EQ (sample->bitsPerSample, d.bitsPerSample);
        EXPECT_EQ (sample->lengthInSamples, d.length);
        EXPECT_EQ (sample->name, file.getFileNameWithoutExtension());
        EXPECT_EQ (sample->sha256, juce::SHA256 (file).toHexString());
        // A sine of amplitude 0.25 peaks slightly lower once sampled and quantised, hence the
        // tolerance. The second channel was scaled by 0.5, so its peak is 0.125.
        EXPECT_NEAR (sample->buffer.getMagnitude (0, 0, d.length), 0.25f, 1.0e-3f);
        if (d.numChannels == 2)
        {
            EXPECT_NEAR (sample->buffer.getMagnitude (1, 0, d.length), 0.125f, 1.0e-3f);
        }

        // Referenced as the load completion records it, stored and read back.
        const auto reference = AssetReference::fromFile (file, AssetKind::sample, locator, {}, sample->sha256);
        EXPECT_EQ (reference.userRelativePath, "Samples/" + juce::String (d.name));
        EXPECT_EQ (reference.factoryRelativePath, reference.userRelativePath);
        EXPECT_EQ (reference.fileSize, file.getSize());
        const auto stored = AssetReference::fromValueTree (reference.toValueTree ("SAMPLE"));
        EXPECT_EQ (stored, reference);

        // Resolved: by its path, on another machine by its relative path, and
        // from a reference that knows only its name, size and hash.
        EXPECT_EQ (locator.resolve (stored), file);

        // Only the absolute path changes. The relative path is still in the copy and has to lead
        // to the local file.
        auto elsewhere = stored;
        elsewhere.absolutePath = "/Volumes/Old Disk/Users/me/Documents/Pallowen Audio/Kelmora/Samples/" + juce::String (d.name);
        EXPECT_EQ (locator.resolve (elsewhere), file);

        AssetReference byName;
        byName.fileName = d.name;
        byName.fileSize = reference.fileSize;
        // The stored hash equals JUCE's lower-case hex text, so upper-casing it checks that letter
        // case does not stop the match.
        byName.sha256 = reference.sha256.toUpperCase();
        EXPECT_EQ (locator.resolve (byName), file);
    }
}
