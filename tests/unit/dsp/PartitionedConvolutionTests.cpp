#include <gtest/gtest.h>

#include "dsp/PartitionedConvolution.h"
#include "support/AudioThreadTrap.h"
#include "support/CraftedAudioFiles.h"
#include "support/EngineTestSupport.h"
#include "support/SignalMeasures.h"
#include "support/SampleLoading.h"
#include "support/TestAudioFiles.h"

#include <thread>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
juce::File writeResponse (const TemporaryFolder& folder, const juce::String& name, const std::vector<std::vector<float>>& channels,
                          double rate)
{
    juce::AudioBuffer<float> audio ((int) channels.size(), (int) channels[0].size());
    for (int c = 0; c < audio.getNumChannels(); ++c)
        std::copy (channels[(size_t) c].begin(), channels[(size_t) c].end(), audio.getWritePointer (c));
    const auto file = folder.getChildFile (name);
    const auto written = writeAudioFile (file, audio, rate, 32);
    jassert (written.wasOk());
    juce::ignoreUnused (written);
    return file;
}

// A convolution with its own loader, fed in chunks.
struct Rig
{
    Rig (int headSize, double rate, int block) : convolution (headSize, loader), blockSize (block)
    {
        convolution.prepare ({ rate, (juce::uint32) block, 2 });
    }

    ~Rig() { loader.shutdown(); }

    // As the reverb loads a response: the loader reads the file and hands
    // the decoded buffer to the convolution.
    void load (const juce::File& file, bool stereo, bool trim, size_t maximumLength)
    {
        ASSERT_TRUE (loader.post (convolution, file, stereo, trim, maximumLength, ++loads));
    }

    // Until the loader has finished with the last load (its engine handed
    // over, not yet in use, or the file refused); false when it has not
    // within a minute.
    bool waitUntilLoaded()
    {
        return loader.waitUntilDone (60000) && convolution.getFinishedLoad() >= loads;
    }

    // Once the loader has done all it was asked, one chunk of silence takes
    // in what it built (a response handed over directly is built at once);
    // true when a response of `size` samples is then in use. The history is
    // cleared after.
    bool waitForSize (int size)
    {
        if (! loader.waitUntilDone (60000))
            return false;
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        float* channels[] = { left.data(), right.data() };
        convolution.process (channels, 2, blockSize);
        convolution.reset();
        return convolution.getCurrentIRSize() == size;
    }

    // Convolves both channels in chunks whose sizes cycle through `chunks`.
    void run (std::vector<float>& left, std::vector<float>& right, const std::vector<int>& chunks,
              TrapCounts* counts = nullptr)
    {
        size_t done = 0;
        for (size_t k = 0; done < left.size(); ++k)
        {
            const int n = (int) std::min<size_t> ((size_t) chunks[k % chunks.size()], left.size() - done);
            float* channels[] = { left.data() + done, right.data() + done };
            if (counts != nullptr)
            {
                ScopedAudioThreadTrap trap;
                convolution.process (channels, 2, n);
                const auto c = trap.counts();
                counts->allocations += c.allocations;
                counts->locks += c.locks;
                counts->frees += c.frees;
            }
            else
            {
                convolution.process (channels, 2, n);
            }
            done += (size_t) n;
        }
    }

    ConvolutionLoader loader;
    PartitionedConvolution convolution;
    int blockSize;
    std::uint64_t loads = 0;
};

std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += (double) h[k] * (double) x[n - k];
    return y;
}
} // namespace

// The partitioned convolution equals the plain convolution sum, sample for
// sample from the first one (no latency), for responses shorter than, equal
// to and longer than the head, mono and stereo, with prepared blocks of 64
// and 256 played in chunks of changing size. Nothing is allocated, locked or
// freed while it runs.
TEST (PartitionedConvolution, EqualsTheConvolutionSumAtZeroLatency)
{
    const double rate = 48000.0;
    struct Case { int length; bool stereo; int block; std::vector<int> chunks; };
    const Case cases[] = {
        { 1, false, 64, { 64 } },
        { 100, true, 64, { 64, 1, 17, 46 } },
        { 256, false, 64, { 13, 64, 64 } },
        { 257, true, 256, { 256, 100, 3, 153 } },
        { 3000, true, 64, { 64, 64, 7, 57 } },
        { 3000, false, 256, { 200, 256, 56 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.length << " samples, " << (c.stereo ? "stereo" : "mono") << ", block " << c.block);
        const auto hLeft = uniformNoise (c.length, 0.5f, 1);
        const auto hRight = c.stereo ? uniformNoise (c.length, 0.5f, 2) : hLeft;
        juce::AudioBuffer<float> response (c.stereo ? 2 : 1, c.length);
        std::copy (hLeft.begin(), hLeft.end(), response.getWritePointer (0));
        if (c.stereo)
            std::copy (hRight.begin(), hRight.end(), response.getWritePointer (1));

        // Handed over decoded, as the loader hands over what it read.
        Rig rig (256, rate, c.block);
        rig.convolution.setImpulseResponse (std::move (response), rate, false);
        ASSERT_TRUE (rig.waitForSize (c.length));

        auto left = uniformNoise (6000, 0.5f, 3), right = uniformNoise (6000, 0.5f, 4);
        const auto expectedLeft = directConvolution (left, hLeft);
        const auto expectedRight = directConvolution (right, hRight);
        TrapCounts counts;
        rig.run (left, right, c.chunks, &counts);

        double worst = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
            worst = std::max ({ worst, std::abs (left[i] - expectedLeft[i]), std::abs (right[i] - expectedRight[i]) });
        EXPECT_LT (worst, 3e-7 * std::sqrt ((double) c.length) + 1e-7); // float rounding of the transforms
        EXPECT_EQ (counts.allocations, 0u);
        EXPECT_EQ (counts.locks, 0u);
        EXPECT_EQ (counts.frees, 0u);
    }
}

// Loading cuts the file (in its own samples), trims leading and trailing
// silence below -80 dB, and resamples to the session keeping the level: a
// response of constant taps gives the same gain on a constant input at any
// rate.
TEST (PartitionedConvolution, CutTrimAndResampleOnLoading)
{
    TemporaryFolder folder;
    std::vector<float> padded (1000, 0.0f);
    for (int i = 100; i < 700; ++i)
        padded[(size_t) i] = 0.001f;
    const auto file = writeResponse (folder, "padded.wav", { padded }, 48000.0);

    struct Case { const char* name; double sessionRate; bool trim; size_t maximumLength; int size; float dcGain; };
    const Case cases[] = {
        { "whole", 48000.0, false, 0, 1000, 0.6f },
        { "trimmed", 48000.0, true, 0, 600, 0.6f },
        { "cut to 400", 48000.0, false, 400, 400, 0.3f },
        { "cut, then trimmed", 48000.0, true, 400, 300, 0.3f },
        { "trimmed at 96 kHz", 96000.0, true, 0, 1200, 0.6f },
        { "trimmed at 24 kHz", 24000.0, true, 0, 300, 0.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (256, c.sessionRate, 64);
        rig.load (file, false, c.trim, c.maximumLength);
        ASSERT_TRUE (rig.waitForSize (c.size));
        std::vector<float> left (6000, 1.0f), right (6000, 1.0f);
        rig.run (left, right, { 64 });
        EXPECT_NEAR (left.back(), c.dcGain, 0.01f * c.dcGain);
        EXPECT_NEAR (right.back(), c.dcGain, 0.01f * c.dcGain);
    }
}

// A new response crossfades with the old one over 50 ms; a file that cannot
// be read (or has gone) leaves the response in use; preparing at another rate
// rebuilds the last response at once.
TEST (PartitionedConvolution, ReloadsCrossfadeAndFailuresKeepTheResponse)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    const auto one = writeResponse (folder, "one.wav", { { 1.0f, 0.0f } }, rate);
    const auto half = writeResponse (folder, "half.wav", { { 0.5f, 0.0f, 0.0f } }, rate);
    const auto text = folder.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("no audio here"));

    Rig rig (256, rate, 64);
    rig.load (one, false, false, 0);
    ASSERT_TRUE (rig.waitForSize (2));

    std::vector<float> left (4800, 1.0f), right (4800, 1.0f);
    rig.run (left, right, { 64 });
    EXPECT_FLOAT_EQ (left.back(), 1.0f);

    rig.load (half, false, false, 0);
    ASSERT_TRUE (rig.waitUntilLoaded()); // built meanwhile; taken at the next call
    EXPECT_EQ (rig.convolution.getSettledLoad(), rig.loads - 1) << "handed over, not yet in use";
    std::vector<float> fadeLeft (4800, 1.0f), fadeRight (4800, 1.0f);
    rig.run (fadeLeft, fadeRight, { 64 });
    EXPECT_EQ (rig.convolution.getCurrentIRSize(), 3);
    EXPECT_EQ (rig.convolution.getSettledLoad(), rig.loads);
    EXPECT_NEAR (fadeLeft[0], 1.0f, 1e-3f);
    EXPECT_NEAR (fadeLeft[1200], 0.75f, 1e-3f) << "half-way through 50 ms";
    EXPECT_NEAR (fadeLeft[2400], 0.5f, 1e-6f);
    EXPECT_LE (largestStep (fadeLeft, 0, fadeLeft.size()), 0.5f / 2400.0f * 1.01f);

    for (const auto& bad : { text, folder.getChildFile ("gone.wav") })
    {
        rig.load (bad, false, false, 0);
        ASSERT_TRUE (rig.waitUntilLoaded());
        std::vector<float> l (640, 1.0f), r (640, 1.0f);
        rig.run (l, r, { 64 });
        EXPECT_EQ (rig.convolution.getCurrentIRSize(), 3) << bad.getFileName();
        EXPECT_EQ (rig.convolution.getSettledLoad(), rig.loads) << "refused, so nothing more to wait for";
        EXPECT_NEAR (l.back(), 0.5f, 1e-6f);
    }

    rig.convolution.prepare ({ 2.0 * rate, 64, 2 });
    EXPECT_EQ (rig.convolution.getCurrentIRSize(), 6);
}

// While the loader is held up its queue takes 31 loads and refuses the next,
// leaving no trace of it. Released, the loader reads only the newest load of
// each convolution and skips the older ones unread: each ends on its newest
// response and reports that load, and every older one, finished.
TEST (PartitionedConvolution, SupersededLoadsAreSkippedUnread)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    std::vector<juce::File> files;
    for (int length = 100; length <= 500; length += 100)
        files.push_back (writeResponse (folder, juce::String (length) + ".wav", { std::vector<float> ((size_t) length, 0.25f) }, rate));
    const auto lengthOf = [] (std::uint64_t load) { return 100 * (int) ((load - 1) % 5 + 1); };

    ConvolutionLoader loader;
    PartitionedConvolution first (256, loader), second (256, loader);
    first.prepare ({ rate, 64, 2 });
    second.prepare ({ rate, 64, 2 });

    loader.setHeld (true);
    std::uint64_t load = 0;
    for (int i = 0; i < 31; ++i)
    {
        ++load;
        ASSERT_TRUE (loader.post (load % 2 == 1 ? first : second, files[(size_t) (load - 1) % 5], false, false, 0, load)) << load;
    }
    EXPECT_FALSE (loader.post (first, files[0], false, false, 0, load + 1)) << "the queue is full";
    EXPECT_EQ (loader.commandsPosted(), 31u);
    loader.setHeld (false);
    ASSERT_TRUE (loader.waitUntilDone (60000));

    EXPECT_EQ (loader.filesRead(), 2u) << "the newest load of each convolution";
    std::vector<float> left (64), right (64);
    float* channels[] = { left.data(), right.data() };
    first.process (channels, 2, 64);
    second.process (channels, 2, 64);
    EXPECT_EQ (first.getCurrentIRSize(), lengthOf (31));
    EXPECT_EQ (second.getCurrentIRSize(), lengthOf (30));
    EXPECT_EQ (first.getSettledLoad(), 31u);
    EXPECT_EQ (second.getSettledLoad(), 30u);
    loader.shutdown();
}

// Files that lie about their rate or length, handed to the loader directly:
// its reader checks them as every audio file is checked and the convolution
// builds from the frames they really hold, so each costs what it holds, or is refused and leaves
// the response in use.
TEST (PartitionedConvolution, LyingFilesCostWhatTheyHold)
{
    TemporaryFolder folder;
    const auto write = [&] (const char* name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };
    const auto one = writeResponse (folder, "one.wav", { { 1.0f, 0.0f } }, 48000.0);

    const auto grownKb = peakResidentGrowthKb ([&]
    {
        Rig rig (256, 48000.0, 64);
        rig.load (one, true, false, 0);
        ASSERT_TRUE (rig.waitForSize (2));

        const juce::File refused[] {
            write ("one hertz.wav", Crafted::wavAtRate (1, 120000)),
            write ("claims 4 GB.wav", Crafted::wavClaiming (0xffffffffu, 300)),
            write ("claims 1 TB.wav", Crafted::rf64Claiming ((std::uint64_t) 1 << 40, 280)),
            write ("claims a billion.flac", Crafted::flacClaiming (1000000000ull, 16000)),
        };
        for (const auto& file : refused)
        {
            rig.load (file, true, false, 0);
            ASSERT_TRUE (rig.waitUntilLoaded()) << file.getFileName();
            std::vector<float> left (64), right (64);
            rig.run (left, right, { 64 });
            EXPECT_EQ (rig.convolution.getCurrentIRSize(), 2) << file.getFileName();
        }

        // A claim of two seconds over 500 frames: the frames present.
        rig.load (write ("cut short.wav", Crafted::wavClaiming (192000, 1044)), true, false, 0);
        EXPECT_TRUE (rig.waitForSize (500));
    });
    EXPECT_LT (grownKb, 64 * 1024) << "peak resident growth in kB";
}

// Engines the audio thread is done with wait for the loader, however long it
// is held up and however many there are (here it has stopped deleting for
// good while 200 loads replace one another): none is dropped, and every one
// goes with the loader. Handing them over allocates, locks and frees nothing.
TEST (PartitionedConvolution, EnginesRetiredWhileTheLoaderIsHeldUpAreAllKeptForIt)
{
    auto loader = std::make_unique<ConvolutionLoader>();
    PartitionedConvolution convolution (256, *loader);
    convolution.prepare ({ 48000.0, 64, 2 });
    loader->shutdown();

    juce::AudioBuffer<float> response (1, 4);
    response.clear();
    response.setSample (0, 0, 1.0f);

    constexpr int loads = 200;
    std::vector<float> left (64), right (64);
    float* channels[] = { left.data(), right.data() };
    TrapCounts counts;

    for (int i = 0; i < loads; ++i)
    {
        convolution.setImpulseResponse (response, 48000.0, false);

        // The new engine comes into use, the one before starts to fade
        // out, and the reset hands that one over at once.
        ScopedAudioThreadTrap trap;
        convolution.process (channels, 2, 64);
        convolution.reset();
        const auto c = trap.counts();
        counts.allocations += c.allocations;
        counts.locks += c.locks;
        counts.frees += c.frees;
    }

    EXPECT_EQ (convolution.getCurrentIRSize(), 4);
    EXPECT_EQ (loader->retiredWaiting(), loads - 1) << "every engine replaced waits; none is dropped";
    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.locks, 0u);
    EXPECT_EQ (counts.frees, 0u);

    loader->shutdown();
    EXPECT_EQ (loader->retiredWaiting(), 0);
}

// Two audio threads hand engines over to one loader while it deletes them:
// every one handed over is deleted once, whichever side runs first.
TEST (PartitionedConvolution, EnginesHandedOverFromSeveralThreadsAreEachDeletedOnce)
{
    ConvolutionLoader loader;
    PartitionedConvolution first (256, loader), second (256, loader);
    juce::AudioBuffer<float> response (1, 4);
    response.clear();
    response.setSample (0, 0, 1.0f);

    const auto flood = [&response] (PartitionedConvolution& convolution)
    {
        convolution.prepare ({ 48000.0, 64, 2 });
        std::vector<float> left (64), right (64);
        float* channels[] = { left.data(), right.data() };
        for (int i = 0; i < 300; ++i)
        {
            convolution.setImpulseResponse (response, 48000.0, false);
            convolution.process (channels, 2, 64);
            convolution.reset();
        }
    };

    std::thread a ([&] { flood (first); });
    std::thread b ([&] { flood (second); });
    a.join();
    b.join();

    loader.shutdown();
    EXPECT_EQ (loader.retiredWaiting(), 0);
    EXPECT_EQ (first.getCurrentIRSize(), 4);
    EXPECT_EQ (second.getCurrentIRSize(), 4);
}
