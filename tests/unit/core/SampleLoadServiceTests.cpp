#include <gtest/gtest.h>

#include "core/SampleLoadService.h"
#include "support/CraftedAudioFiles.h"
#include "support/LogCapture.h"
#include "support/SampleLoading.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

#include <juce_cryptography/juce_cryptography.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
    const juce::String missingText     = "The selected sample file does not exist.";
    const juce::String unsupportedText = "Unsupported or unreadable audio format. Try WAV, AIFF or FLAC.";
    const juce::String lengthText      = "The sample is empty or too long for the v0.1 in-memory loader.";
    const juce::String channelsText    = "Kelmora v0.1 supports mono and stereo source files.";

    juce::String fileSha256 (const juce::File& file)
    {
        return juce::SHA256 (file).toHexString();
    }

    /** A 16-bit mono WAV of silence long enough that decoding it takes many blocks. */
    juce::File writeLongWav (const TemporaryFolder& folder)
    {
        constexpr std::uint32_t frames = 40u * (std::uint32_t) SampleLoadService::readBlockSize;
        auto bytes = makeWavHeader (1, 44100, 16, frames * 2u);
        bytes.ensureSize (bytes.getSize() + frames * 2u, true);
        const auto file = folder.getChildFile ("long.wav");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
}

//==============================================================================
struct DecodeCase
{
    const char* fileName;
    int numChannels;
    double sampleRate;
    int bitsPerSample;
    float tolerance; // quantisation step of the format
};

class SampleDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P (SampleDecodeTable, DecodesFormatLengthRateChannelsBitsAndHash)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto file = folder.getChildFile (c.fileName);
    const int length = 12345;
    auto audio = makeSine (c.numChannels, length, c.sampleRate, 440.0, 0.5f);

    if (c.numChannels == 2) // make the channels differ so a swapped or copied channel shows
        audio.applyGain (1, 0, length, -1.0f);

    // ".wave" is written with the WAV writer
    ASSERT_TRUE (writeAudioFile (file, audio, c.sampleRate, c.bitsPerSample,
                                 file.hasFileExtension ("wave") ? AudioFileType::wav
                                                                : audioFileTypeForExtension (file)).wasOk());

    const auto outcome = loadAndWait (file);
    ASSERT_EQ (outcome.calls, 1);
    ASSERT_NE (outcome.sample, nullptr) << outcome.error;
    EXPECT_TRUE (outcome.error.isEmpty());

    const auto& s = *outcome.sample;
    EXPECT_EQ (s.lengthInSamples, length);
    EXPECT_EQ (s.buffer.getNumSamples(), length);
    EXPECT_EQ (s.numChannels, c.numChannels);
    EXPECT_EQ (s.buffer.getNumChannels(), c.numChannels);
    EXPECT_DOUBLE_EQ (s.sampleRate, c.sampleRate);
    EXPECT_EQ (s.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ (s.sha256, fileSha256 (file));
    EXPECT_EQ (s.sha256.length(), 64);
    EXPECT_EQ (s.name, file.getFileNameWithoutExtension());
    EXPECT_EQ (s.path, file.getFullPathName());

    float worst = 0.0f;
    for (int ch = 0; ch < c.numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (s.buffer.getSample (ch, i) - audio.getSample (ch, i)));
    EXPECT_LE (worst, c.tolerance);

    // A 0.5 sine: RMS 0.3536 sets the gain, the peak limit (1.78) does not.
    EXPECT_NEAR (s.normalisationGain, 0.12589253f / (0.5f / std::sqrt (2.0f)), 2.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Sample, SampleDecodeTable, ::testing::Values (
    DecodeCase { "mono16.wav",     1, 44100.0, 16, 1.0f / 16000.0f },
    DecodeCase { "stereo24.wav",   2, 48000.0, 24, 1.0f / 4000000.0f },
    DecodeCase { "stereo32f.wav",  2, 96000.0, 32, 0.0f },
    DecodeCase { "mono8.wav",      1, 22050.0, 8,  1.0f / 60.0f },
    DecodeCase { "stereo.wave",    2, 44100.0, 16, 1.0f / 16000.0f },
    DecodeCase { "mono16.aiff",    1, 44100.0, 16, 1.0f / 16000.0f },
    DecodeCase { "stereo24.aif",   2, 48000.0, 24, 1.0f / 4000000.0f },
    DecodeCase { "mono16.flac",    1, 44100.0, 16, 1.0f / 16000.0f },
    DecodeCase { "stereo24.flac",  2, 88200.0, 24, 1.0f / 4000000.0f }),
    [] (const auto& testInfo) { return juce::String (testInfo.param.fileName).replaceCharacter ('.', '_').toStdString(); });

//==============================================================================
struct GainCase
{
    const char* name;
    std::function<juce::AudioBuffer<float>()> make;
    float expected;
    float tolerance;
};

class SampleNormalisationGain : public ::testing::TestWithParam<GainCase> {};

TEST_P (SampleNormalisationGain, MatchesLevelRule)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("gain.wav");
    ASSERT_TRUE (writeAudioFile (file, c.make(), 48000.0, 32).wasOk());

    const auto outcome = loadAndWait (file);
    ASSERT_NE (outcome.sample, nullptr) << outcome.error;
    EXPECT_NEAR (outcome.sample->normalisationGain, c.expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P (Sample, SampleNormalisationGain, ::testing::Values (
    // all zero: nothing to measure, unity gain
    GainCase { "Silence", [] { juce::AudioBuffer<float> b (1, 4800); b.clear(); return b; }, 1.0f, 0.0f },
    // full-scale sine: RMS 0.707 gives min(0.178, 0.891)
    GainCase { "FullScaleSine", [] { return makeSine (2, 48000, 48000.0, 100.0, 1.0f); }, 0.17804f, 5.0e-4f },
    // peak 0.001: would need +45 dB, held at the +24 dB ceiling
    GainCase { "QuietSineHitsCeiling", [] { return makeSine (1, 48000, 48000.0, 100.0, 0.001f); }, 15.848932f, 0.0f },
    // a sine of 0.5 and a ten-times-longer tail at 0.08 % of its peak: the tail is ignored
    GainCase { "NearSilentTailIgnored", []
        {
            auto b = makeSine (1, 480000 + 48000, 48000.0, 100.0, 0.5f);
            for (int i = 48000; i < b.getNumSamples(); ++i) b.setSample (0, i, 0.0004f);
            return b;
        }, 0.12589253f / (0.5f / std::sqrt (2.0f)), 2.0e-3f },
    // one full-scale spike over a quiet bed: the peak limit of -1 dBFS decides
    GainCase { "PeakLimited", []
        {
            juce::AudioBuffer<float> b (1, 48000);
            for (int i = 0; i < b.getNumSamples(); ++i) b.setSample (0, i, (i % 2 == 0) ? 0.01f : -0.01f);
            b.setSample (0, 100, 1.0f);
            return b;
        }, 0.89125097f, 1.0e-5f },
    // constant level far above full scale: held at the -40 dB floor
    GainCase { "FloorAtMinus40dB", []
        {
            juce::AudioBuffer<float> b (1, 4800);
            for (int i = 0; i < b.getNumSamples(); ++i) b.setSample (0, i, 200.0f);
            return b;
        }, 0.01f, 0.0f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (SampleLoadService, NonFiniteFloatSamplesBecomeSilence)
{
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("poison.wav");
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE (writeRawFloatWav (file, 2, 44100, { 0.5f, -0.5f, nan, 0.25f, inf, -inf, -0.125f, nan }));

    const auto outcome = loadAndWait (file);
    ASSERT_NE (outcome.sample, nullptr) << outcome.error;
    const auto& b = outcome.sample->buffer;
    ASSERT_EQ (b.getNumSamples(), 4);

    const float left[]  = { 0.5f, 0.0f, 0.0f, -0.125f };
    const float right[] = { -0.5f, 0.25f, 0.0f, 0.0f };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (b.getSample (0, i), left[i]) << i;
        EXPECT_EQ (b.getSample (1, i), right[i]) << i;
    }
    EXPECT_TRUE (std::isfinite (outcome.sample->normalisationGain));
}

TEST (SampleLoadService, RefusesBadFilesWithTheirMessages)
{
    TemporaryFolder folder;

    const auto threeChannels = folder.getChildFile ("three.wav");
    ASSERT_TRUE (writeAudioFile (threeChannels, makeSine (3, 1000, 44100.0, 440.0, 0.5f)).wasOk());

    const auto noFrames = folder.getChildFile ("empty.wav");
    const auto header = makeWavHeader (2, 44100, 16, 0);
    ASSERT_TRUE (noFrames.replaceWithData (header.getData(), header.getSize()));

    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("These are not the samples you are looking for.\n"));

    const auto directory = folder.getChildFile ("folder.wav");
    ASSERT_TRUE (directory.createDirectory());

    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    const auto device = folder.getChildFile ("zero.wav");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, false));

    const struct { juce::File file; juce::String message; } cases[] = {
        { threeChannels,                      channelsText },
        { noFrames,                           lengthText },
        { text,                               unsupportedText },
        { folder.getChildFile ("gone.wav"),   missingText },
        { directory,                          missingText },
        { pipe,                               missingText },  // would block forever if opened
        { device,                             missingText },  // would never end if read
    };

    SampleLoadService service;
    for (const auto& c : cases)
    {
        const auto outcome = loadAndWait (service, c.file);
        EXPECT_EQ (outcome.calls, 1) << c.file.getFileName();
        EXPECT_EQ (outcome.sample, nullptr) << c.file.getFileName();
        EXPECT_EQ (outcome.error, c.message) << c.file.getFileName();
    }
}

TEST (SampleLoadService, HeadersClaimingMoreThanTheFileHoldsAreRefusedWithoutAllocating)
{
    TemporaryFolder folder;

    // 44 bytes claiming about 4 GB of stereo 16-bit frames (an 8.6 GB float buffer)
    const auto huge = folder.getChildFile ("huge.wav");
    const auto hugeHeader = makeWavHeader (2, 44100, 16, 0xfffffff0u);
    ASSERT_TRUE (huge.replaceWithData (hugeHeader.getData(), hugeHeader.getSize()));

    // 44 bytes claiming 400 MB: its float buffer would be under the cap
    const auto plausible = folder.getChildFile ("plausible.wav");
    const auto plausibleHeader = makeWavHeader (1, 44100, 16, 400u << 20);
    ASSERT_TRUE (plausible.replaceWithData (plausibleHeader.getData(), plausibleHeader.getSize()));

    // A real FLAC whose stream info is patched to claim a billion stereo frames.
    const auto flac = folder.getChildFile ("crafted.flac");
    ASSERT_TRUE (writeAudioFile (flac, makeSine (2, 4096, 44100.0, 440.0, 0.5f)).wasOk());
    juce::MemoryBlock flacBytes;
    ASSERT_TRUE (flac.loadFileAsData (flacBytes));
    const std::uint64_t claimed = 1000000000ull;
    ASSERT_TRUE (Crafted::claimFlacLength (flacBytes, claimed));
    ASSERT_TRUE (flac.replaceWithData (flacBytes.getData(), flacBytes.getSize()));
    ASSERT_EQ (openReader (flac)->lengthInSamples, (juce::int64) claimed);

    const auto grown = peakResidentGrowthKb ([&]
    {
        SampleLoadService service;
        for (const auto& file : { huge, plausible, flac })
        {
            const auto outcome = loadAndWait (service, file);
            EXPECT_EQ (outcome.calls, 1) << file.getFileName();
            EXPECT_EQ (outcome.sample, nullptr) << file.getFileName();
            EXPECT_EQ (outcome.error, lengthText) << file.getFileName();
        }
    });
    EXPECT_LT (grown, 64 * 1024) << "peak resident size grew by kB";
}

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define KELMORA_SANITIZER_BUILD 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define KELMORA_SANITIZER_BUILD 1
 #endif
#endif

TEST (SampleLoadService, FailedAllocationIsReportedNotThrown)
{
   #if KELMORA_SANITIZER_BUILD
    GTEST_SKIP() << "A sanitizer reserves terabytes of address space for its shadow memory, so the address-space "
                    "limit this test sets would stop the sanitizer itself, not the loader's allocation.";
   #endif
    // A header that is plausible for its file and under the cap, decoded while
    // the address space is too small for its buffer: the loader thread must
    // report the length text instead of ending the process.
    TemporaryFolder folder;
    const auto file = folder.getChildFile ("big.wav");
    constexpr std::uint32_t frames = 64u << 20; // 64 Mi mono frames: a 256 MB float buffer
    auto bytes = makeWavHeader (1, 44100, 8, frames);
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (out.setPosition ((juce::int64) bytes.getSize() + frames - 1));
        out.writeByte (0);
    }
    ASSERT_EQ (file.getSize(), (juce::int64) bytes.getSize() + frames);

    rlimit previous {};
    ASSERT_EQ (::getrlimit (RLIMIT_AS, &previous), 0);
    juce::StringArray status;
    juce::File ("/proc/self/status").readLines (status);
    juce::int64 usedKb = 0;
    for (const auto& line : status)
        if (line.startsWith ("VmSize:"))
            usedKb = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    ASSERT_GT (usedKb, 0);

    LoadOutcome outcome;
    {
        SampleLoadService service; // its thread exists before the limit is set
        rlimit limited = previous;
        limited.rlim_cur = (rlim_t) (usedKb * 1024 + ((juce::int64) 128 << 20));
        ASSERT_EQ (::setrlimit (RLIMIT_AS, &limited), 0);
        outcome = loadAndWait (service, file);
        ::setrlimit (RLIMIT_AS, &previous);
    }

    EXPECT_EQ (outcome.calls, 1);
    EXPECT_EQ (outcome.sample, nullptr);
    EXPECT_EQ (outcome.error, lengthText);
}

//==============================================================================
TEST (SampleLoadService, NewerLoadSupersedesOlderOne)
{
    TemporaryFolder folder;
    const auto longFile = writeLongWav (folder);
    const auto shortFile = folder.getChildFile ("short.wav");
    ASSERT_TRUE (writeAudioFile (shortFile, makeSine (1, 100, 44100.0, 440.0, 0.5f)).wasOk());

    // The newer request comes while the older one waits for the loader, or
    // once the loader has taken it up and is decoding it.
    for (const bool olderUnderWay : { false, true })
    {
        SCOPED_TRACE (olderUnderWay ? "older one under way" : "older one waiting or under way");
        SampleLoadService service;
        WatchedCompletion first, second;

        service.loadAsync (longFile, first.make());
        if (olderUnderWay)
            ASSERT_TRUE (waitWithoutTheMessageLoop ([&] { return service.getRequestsTaken() == 1; }));
        service.loadAsync (shortFile, second.make());

        ASSERT_TRUE (runMessageLoopUntilReleased (second));
        ASSERT_TRUE (runMessageLoopUntilReleased (first));
        EXPECT_EQ (first.calls(), 0);
        EXPECT_EQ (second.calls(), 1);
        ASSERT_NE (second.outcome().sample, nullptr);
        EXPECT_EQ (second.outcome().sample->lengthInSamples, 100);
    }

    // A request whose result is already waiting on the message queue is
    // dropped as well when a newer one arrives before it is delivered.
    SampleLoadService service;
    WatchedCompletion stale, fresh;
    service.loadAsync (shortFile, stale.make());
    ASSERT_TRUE (waitWithoutTheMessageLoop ([&] { return service.getRequestsFinished() == 1; }));
    ASSERT_FALSE (stale.released()) << "the loader is done with it, so its delivery holds it on the queue";
    service.loadAsync (shortFile, fresh.make());
    ASSERT_TRUE (runMessageLoopUntilReleased (fresh));
    ASSERT_TRUE (runMessageLoopUntilReleased (stale));
    EXPECT_EQ (fresh.calls(), 1);
    EXPECT_EQ (stale.calls(), 0);
}

TEST (SampleLoadService, CancelSilencesTheRequestAndTheNextLoadRuns)
{
    TemporaryFolder folder;
    const auto longFile = writeLongWav (folder);
    const auto shortFile = folder.getChildFile ("short.aiff");
    ASSERT_TRUE (writeAudioFile (shortFile, makeSine (2, 100, 44100.0, 440.0, 0.5f)).wasOk());

    // The cancel comes while the request waits for the loader, or once the
    // loader has taken it up and is decoding it.
    for (const bool underWay : { false, true })
    {
        SCOPED_TRACE (underWay ? "under way" : "waiting or under way");
        SampleLoadService service;
        WatchedCompletion cancelled;
        service.loadAsync (longFile, cancelled.make());
        if (underWay)
            ASSERT_TRUE (waitWithoutTheMessageLoop ([&] { return service.getRequestsTaken() == 1; }));
        service.cancel();

        // Nothing newer is asked for until the service has let go of it: only
        // the cancel can have silenced it.
        ASSERT_TRUE (runMessageLoopUntilReleased (cancelled));
        EXPECT_EQ (cancelled.calls(), 0);

        const auto next = loadAndWait (service, shortFile);
        EXPECT_EQ (next.calls, 1);
        ASSERT_NE (next.sample, nullptr);
        EXPECT_EQ (next.sample->numChannels, 2);
    }
}

TEST (SampleLoadService, DestroyingDuringALongDecodeDeliversNothing)
{
    TemporaryFolder folder;
    const auto longFile = writeLongWav (folder);

    WatchedCompletion completion;
    {
        SampleLoadService service;
        service.loadAsync (longFile, completion.make());
        ASSERT_TRUE (waitWithoutTheMessageLoop ([&] { return service.getRequestsTaken() == 1; })); // the decode is under way
    }

    // A delivery posted before the end is on the queue: it comes round here.
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (completion.calls(), 0);
    // the job and any posted delivery have let go of the completion
    EXPECT_TRUE (completion.released());
}

TEST (SampleLoadService, DestroyingWaitsForTheLoaderThreadToFinishWhatItHolds)
{
    // The loader thread lets go of a request's completion on its way out,
    // however long that takes: the service's end waits for it, rather than
    // stopping the thread by force (which leaves its locks and memory behind,
    // and ends the process when the thread is inside a destructor).
    struct SlowToRelease
    {
        explicit SlowToRelease (std::atomic<bool>& flag) : released (flag) {}
        ~SlowToRelease()
        {
            juce::Thread::sleep (700);
            released = true;
        }

        std::atomic<bool>& released;
    };

    TemporaryFolder folder;
    const auto longFile = writeLongWav (folder);
    LogCapture log;

    // The service ends while the request may still wait for the loader, and
    // once the loader has taken it up.
    for (const bool underWay : { false, true })
    {
        SCOPED_TRACE (underWay ? "under way" : "waiting or under way");
        std::atomic<bool> released { false };
        {
            SampleLoadService service;
            service.loadAsync (longFile, [slow = std::make_shared<SlowToRelease> (released)] (auto, auto) {});
            if (underWay)
                ASSERT_TRUE (waitWithoutTheMessageLoop ([&] { return service.getRequestsTaken() == 1; }));
        }

        EXPECT_TRUE (released.load());
    }

    // A thread stopped by force is reported as it is stopped, inside the end.
    EXPECT_FALSE (log.sawThreadKilled()) << log.text();
}
