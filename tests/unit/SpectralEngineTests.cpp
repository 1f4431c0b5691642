#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "dsp/KelmLayerEngine.h"
#include "dsp/SpectralStretchEngine.h"
#include "support/AudioThreadTrap.h"
#include "support/BaselinePatch.h"
#include "support/EngineTestSupport.h"
#include "support/LoadedSampleScene.h"
#include "support/ProcessorHarness.h"
#include "support/ProcessorSound.h"
#include "support/TrappedBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
using Clock = std::chrono::steady_clock;
const float centre = std::sqrt (0.5f); // each side's share at centre pan

/** The reference patch with the Spectral engine heard: no smear, no phase
    randomness, stretch 1, scan 1, the 4096-point window, no freeze. */
LayerParameterSnapshot spectralSnapshot()
{
    auto s = baselineSnapshot();
    s.bypassEngine = false;
    s.engineMode = 1;
    s.spectralSmear = 0.0f;
    s.spectralPhaseRandomness = 0.0f;
    s.spectralStretch = 1.0f;
    s.spectralScanRate = 1.0f;
    s.spectralWindowSize = 1;
    s.spectralFreeze = false;
    return s;
}

/** Polls until the condition holds or the time-out passes. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 2000)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    while (! condition())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    return true;
}

/** Keeps a loop of chunks at the pace of real time, as an audio device would
    call it. A loop that falls behind carries on from where it is. */
class RealTimePacer
{
public:
    explicit RealTimePacer (double sampleRate) : rate (sampleRate) {}

    void afterChunk (int numSamples)
    {
        samples += numSamples;
        const auto deadline = anchor + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (samples / rate));
        const auto now = Clock::now();
        if (now > deadline + std::chrono::milliseconds (20))
        {
            anchor = now;
            samples = 0;
            return;
        }
        std::this_thread::sleep_until (deadline);
    }

private:
    double rate;
    double samples = 0.0;
    Clock::time_point anchor = Clock::now();
};

//==============================================================================
// Measurements on a Hann-windowed stretch of 2^order samples.
std::vector<float> magnitudeSpectrum (const std::vector<float>& x, size_t begin, int order)
{
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = x[begin + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    data.resize ((size_t) size / 2 + 1);
    return data;
}

/** Bin k of a magnitude spectrum placed between bins by a parabola through
    the log magnitudes, in Hz. */
double interpolatedPeak (const std::vector<float>& m, size_t k, double rate, int order)
{
    const double a = std::log (m[k - 1] + 1e-20), b = std::log (m[k] + 1e-20), c = std::log (m[k + 1] + 1e-20);
    return ((double) k + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / (double) (1 << order);
}

/** The strongest spectral peak. */
double peakFrequency (const std::vector<float>& x, size_t begin, int order, double rate)
{
    const auto m = magnitudeSpectrum (x, begin, order);
    size_t k = 1;
    for (size_t i = 1; i + 1 < m.size(); ++i)
        if (m[i] > m[k])
            k = i;
    return interpolatedPeak (m, k, rate, order);
}

/** The largest magnitude within three bins of a frequency. */
float levelNear (const std::vector<float>& spectrum, double frequency, double rate, int order)
{
    const auto bin = (int) std::lround (frequency * (double) (1 << order) / rate);
    float largest = 0.0f;
    for (int i = std::max (bin - 3, 0); i <= std::min (bin + 3, (int) spectrum.size() - 1); ++i)
        largest = std::max (largest, spectrum[(size_t) i]);
    return largest;
}

/** The strongest peak within `span` (a share of the frequency) of a frequency. */
double peakNear (const std::vector<float>& spectrum, double frequency, double span, double rate, int order)
{
    const double binHz = rate / (double) (1 << order);
    const auto lo = (size_t) std::max (2.0, std::floor (frequency * (1.0 - span) / binHz));
    const auto hi = std::min ((size_t) std::ceil (frequency * (1.0 + span) / binHz), spectrum.size() - 2);
    size_t k = lo;
    for (size_t i = lo; i <= hi; ++i)
        if (spectrum[i] > spectrum[k])
            k = i;
    return interpolatedPeak (spectrum, k, rate, order);
}

double spectralCentroid (const std::vector<float>& x, size_t begin, int order, double rate)
{
    const auto m = magnitudeSpectrum (x, begin, order);
    double weighted = 0.0, total = 0.0;
    for (size_t i = 0; i < m.size(); ++i)
    {
        weighted += (double) i * m[i];
        total += m[i];
    }
    return total > 0.0 ? weighted / total * rate / (double) (1 << order) : 0.0;
}

//==============================================================================
/** A layer engine playing through its Spectral engine. After every chunk it
    waits until the renderer has refilled the ring, as it would between two
    real-time callbacks, so the sound tests do not depend on the machine's load. */
struct SpectralLayerRig
{
    SpectralLayerRig (double outputRate, std::shared_ptr<const SampleData> sample, int chunkSize = 256)
        : rate (outputRate), chunk (chunkSize)
    {
        layer.prepare (rate, chunk, 2);
        layer.submitSample (std::move (sample));
    }

    using MidiAt = std::function<juce::MidiBuffer (int)>;
    using Change = std::function<void (LayerParameterSnapshot&, int)>;

    /** `midiAt` and `change` get the chunk's index counted from the rig's first chunk. */
    Recording render (int total, const MidiAt& midiAt = {}, const Change& change = {})
    {
        const int first = chunksDone;
        auto out = renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int index)
        {
            if (change)
                change (snapshot, first + index);
            layer.process (buffer, midi, snapshot, 120.0, false);
            underruns += layer.consumeSpectralUnderrunFlag() ? 1 : 0;
            waitUntil ([this] { return layer.getSpectralBufferFill() >= 1.0f; });
        }, [&] (int index) { return midiAt ? midiAt (first + index) : juce::MidiBuffer(); });
        chunksDone += (total + chunk - 1) / chunk;
        return out;
    }

    int samples (double seconds) const { return (int) std::lround (seconds * rate); }

    double rate;
    int chunk;
    LayerParameterSnapshot snapshot = spectralSnapshot();
    KelmLayerEngine layer;
    int chunksDone = 0;
    int underruns = 0;
};

/** The Spectral engine alone, rendered the same way. */
struct SpectralEngineRig
{
    SpectralEngineRig (double outputRate, std::shared_ptr<const SampleData> sample, int chunkSize = 256)
        : rate (outputRate), chunk (chunkSize)
    {
        engine.prepare (rate, chunk, 2);
        engine.setSample (std::move (sample));
    }

    /** One chunk; `heard` false calls processSilent, as the router does while
        another engine is heard. */
    void chunkOnce (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool heard = true, bool paced = true)
    {
        if (heard)
            engine.process (buffer, midi, snapshot);
        else
            engine.processSilent (midi, snapshot);
        underruns += engine.consumeUnderrunFlag() ? 1 : 0;
        if (paced)
            waitUntil ([this] { return engine.getBufferFill() >= 1.0f; });
    }

    Recording render (int total, const juce::MidiBuffer& firstMidi = {})
    {
        bool first = true;
        return renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer&, int)
        {
            chunkOnce (buffer, first ? firstMidi : juce::MidiBuffer());
            first = false;
        });
    }

    int samples (double seconds) const { return (int) std::lround (seconds * rate); }

    double rate;
    int chunk;
    LayerParameterSnapshot snapshot = spectralSnapshot();
    SpectralStretchEngine engine;
    int underruns = 0;
};

std::shared_ptr<const SampleData> sineSample (double rate, double seconds, double frequency = 441.0)
{
    return makeSampleData (makeSineAudio ((int) (seconds * rate), rate, frequency, 0.5f), rate);
}

/** Left: a slow ramp from 0 to 1 over the sample; right: a constant 1. The
    output's left divided by its right is the source position the sound came
    from, whatever gains were applied to both. */
std::shared_ptr<const SampleData> positionEncodingSample (double rate, double seconds)
{
    const int length = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
    {
        audio.setSample (0, i, (float) i / (float) length);
        audio.setSample (1, i, 1.0f);
    }
    return makeSampleData (std::move (audio), rate);
}

/** The level of a stretch in decibels (RMS). */
double rmsDecibels (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) std::max<size_t> (end - begin, 1) + 1e-30);
}

/** The longest run of exactly silent samples from `begin` on. A chunk that
    ran dry leaves one: a sounding tone never does. */
size_t longestSilentRun (const std::vector<float>& x, size_t begin)
{
    size_t longest = 0, run = 0;
    for (size_t i = begin; i < x.size(); ++i)
    {
        run = x[i] == 0.0f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

#if JUCE_LINUX
int countThreadsNamed (const std::string& name)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream file (entry.path() / "comm");
        std::string comm;
        if (std::getline (file, comm) && comm == name)
            ++count;
    }
    return count;
}
#endif
} // namespace

//==============================================================================
// Four frames overlap at every output sample. Each is windowed twice by the
// square-root Hann window (analysis and resynthesis) and scaled by 0.5, so a
// constant sample comes out at 0.5 x the sum of four Hann windows a quarter
// frame apart (about 2) x its value. Velocity does not change it.
TEST (SpectralEngine, ConstantSampleSettlesAtTheOverlapAddLevelAtAnyVelocity)
{
    const int n = 4096, hop = n / 4;
    double mean = 0.0;
    for (int j = 0; j < hop; ++j)
    {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += 0.5 * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (j + k * hop) / (n - 1)));
        mean += sum / hop;
    }
    const float expected = baselineDcValue * (float) mean * centre;

    for (const int velocity : { 1, 127 })
    {
        SCOPED_TRACE (velocity);
        SpectralLayerRig rig (44100.0, makeSampleData (makeBaselineDcAudio(), 44100.0));
        const auto out = rig.render (rig.samples (0.6), [velocity] (int i) { return i == 0 ? noteOn (60, velocity) : juce::MidiBuffer(); });
        for (size_t i = (size_t) rig.samples (0.3); i < out.size(); ++i)
        {
            ASSERT_NEAR (out.left[i], expected, 0.01f * expected) << i;
            ASSERT_NEAR (out.right[i], expected, 0.01f * expected) << i;
        }
        EXPECT_EQ (rig.underruns, 0);
    }
}

// Into a one-channel buffer the engine writes the left side of the sound, as
// the other engines do: a stereo sample of constant 0.1 left and 0.3 right
// settles in the mono buffer where it settles on the left of a stereo one.
TEST (SpectralEngine, IntoAMonoBufferItWritesTheLeftSide)
{
    constexpr double rate = 44100.0;
    constexpr int chunk = 256;
    const auto sample = makeSampleData (makeConstantAudio ((int) (2 * rate), { 0.1f, 0.3f }), rate);

    SpectralEngineRig stereoRig (rate, sample, chunk);
    const auto stereo = stereoRig.render (stereoRig.samples (0.6), noteOn (60));

    SpectralEngineRig monoRig (rate, sample, chunk);
    std::vector<float> mono;
    juce::AudioBuffer<float> buffer (1, chunk);
    for (size_t done = 0; done < stereo.size(); done += chunk)
    {
        buffer.clear();
        monoRig.chunkOnce (buffer, done == 0 ? noteOn (60) : juce::MidiBuffer());
        mono.insert (mono.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + chunk);
    }

    const auto settled = (size_t) stereoRig.samples (0.3);
    EXPECT_NEAR (stereo.left[settled], 0.1f, 0.01f);
    EXPECT_NEAR (stereo.right[settled], 0.3f, 0.03f);
    for (size_t i = settled; i < stereo.size(); ++i)
        ASSERT_NEAR (mono[i], stereo.left[i], 0.001f) << i;
    EXPECT_EQ (stereoRig.underruns + monoRig.underruns, 0);
}

// At stretch 1 the frames move through the source as a sampler would play it,
// so the pitch follows the note; stretch slows the movement down and keeps
// the pitch. A mono sample comes out the same on both sides.
TEST (SpectralEngine, PitchFollowsTheNoteAndStretchKeepsIt)
{
    constexpr double rate = 44100.0;
    struct Case
    {
        int note;
        float stretch;
        double expectedHz;
    };
    for (const auto& c : { Case { 60, 1.0f, 441.0 }, Case { 72, 1.0f, 882.0 }, Case { 72, 200.0f, 882.0 } })
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << ", stretch " << c.stretch);
        SpectralLayerRig rig (rate, sineSample (rate, 10.0), 512);
        rig.snapshot.spectralStretch = c.stretch;
        const auto out = rig.render (rig.samples (3.0), [c] (int i) { return i == 0 ? noteOn (c.note) : juce::MidiBuffer(); });
        const double measured = peakFrequency (out.left, (size_t) rig.samples (1.0), 16, rate);
        EXPECT_NEAR (measured, c.expectedHz, 0.3);
        // After the router's fade from the Granular engine, whose grains are spread in stereo.
        const auto afterFade = (std::ptrdiff_t) rig.samples (0.1);
        EXPECT_TRUE (std::equal (out.left.begin() + afterFade, out.left.end(), out.right.begin() + afterFade));
        EXPECT_EQ (rig.underruns, 0);
    }
}

// Stretching keeps the pitch of low and high tones and of each partial of a
// chord at every window size, however far it stretches: the frames' phases
// move on at the rate the source moves them, not with the analysed ones.
TEST (SpectralEngine, StretchKeepsThePitchOfTonesAndChordsWithinFiveCents)
{
    constexpr double rate = 44100.0;
    constexpr int order = 15; // 0.74 s of output, 1.3 Hz a bin before interpolation
    const std::vector<std::vector<double>> sources { { 110.0 }, { 441.0 }, { 882.0 }, { 220.0, 330.0 } };

    for (const auto& partials : sources)
    {
        const int length = (int) (12.0 * rate);
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
        {
            double value = 0.0;
            for (const double f : partials)
                value += 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * f * i / rate);
            audio.setSample (0, i, (float) value);
        }
        const auto sample = makeSampleData (std::move (audio), rate);

        for (const int window : { 0, 1, 2 })
            for (const float stretch : { 1.0f, 2.0f, 4.0f, 200.0f })
            {
                SCOPED_TRACE (testing::Message() << partials.front() << " Hz and " << partials.size() - 1
                                                 << " more, window " << (2048 << window) << ", stretch " << stretch);
                SpectralEngineRig rig (rate, sample, 512);
                rig.snapshot.spectralWindowSize = window;
                rig.snapshot.spectralStretch = stretch;
                const auto out = rig.render (rig.samples (0.5) + (1 << order), noteOn (60));
                const auto spectrum = magnitudeSpectrum (out.left, (size_t) rig.samples (0.5), order);
                for (const double f : partials)
                {
                    const double cents = 1200.0 * std::log2 (peakNear (spectrum, f, partials.size() > 1 ? 0.15 : 0.3, rate, order) / f);
                    EXPECT_LT (std::abs (cents), 5.0) << f << " Hz comes out " << cents << " cents off";
                }
            }
    }
}

// The stereo image stays as it was: every bin of each channel keeps its
// analysed phase offset to the sum of the channels, whose phases move on, so
// two partly correlated channels of noise (0.8) come out about as correlated
// as they went in, where phases moved on per channel would drift apart.
TEST (SpectralEngine, StretchingKeepsTheCorrelationOfTheChannels)
{
    constexpr double rate = 48000.0;
    const int length = (int) (8 * rate);
    juce::Random random (11);
    juce::AudioBuffer<float> noise (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float shared = random.nextFloat() - 0.5f;
        noise.setSample (0, i, shared);
        noise.setSample (1, i, 0.8f * shared + 0.6f * (random.nextFloat() - 0.5f));
    }
    auto correlation = [] (const std::vector<float>& l, const std::vector<float>& r, size_t begin, size_t end)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = begin; i < end; ++i)
        {
            xy += (double) l[i] * r[i];
            xx += (double) l[i] * l[i];
            yy += (double) r[i] * r[i];
        }
        return xy / std::sqrt (xx * yy + 1e-30);
    };
    const std::vector<float> sourceLeft (noise.getReadPointer (0), noise.getReadPointer (0) + length);
    const std::vector<float> sourceRight (noise.getReadPointer (1), noise.getReadPointer (1) + length);
    const double expected = correlation (sourceLeft, sourceRight, 0, (size_t) length); // about 0.8

    for (const float stretch : { 1.0f, 4.0f, 50.0f })
    {
        SCOPED_TRACE (stretch);
        SpectralEngineRig rig (rate, makeSampleData (juce::AudioBuffer<float> (noise), rate), 512);
        rig.snapshot.spectralStretch = stretch;
        const auto out = rig.render (rig.samples (1.5), noteOn (60));
        EXPECT_NEAR (correlation (out.left, out.right, (size_t) rig.samples (0.3), out.size()), expected, 0.1);
    }
}

// One note at a time: the newer key takes over, and releasing it returns to
// the key still held, without a restart and without a silent chunk.
TEST (SpectralEngine, SecondKeyTakesOverAndReleasingItReturnsWithoutAGap)
{
    constexpr double rate = 44100.0;
    SpectralLayerRig rig (rate, sineSample (rate, 20.0), 256);
    const int c67On = rig.samples (0.5) / rig.chunk;
    const int c67Off = c67On + rig.samples (1.0) / rig.chunk;
    const auto out = rig.render (rig.samples (2.5), [&] (int i)
    {
        if (i == 0)
            return noteOn (60);
        if (i == c67On)
            return noteOn (67);
        if (i == c67Off)
            return noteOff (67);
        return juce::MidiBuffer();
    });

    const double fifth = 441.0 * std::pow (2.0, 7.0 / 12.0); // 660.7 Hz
    const auto onAt = (size_t) (c67On * rig.chunk);
    const auto offAt = (size_t) (c67Off * rig.chunk);

    const auto held = magnitudeSpectrum (out.left, onAt + (size_t) rig.samples (0.3), 15);
    EXPECT_NEAR (peakFrequency (out.left, onAt + (size_t) rig.samples (0.3), 15, rate), fifth, 0.3);
    EXPECT_LT (levelNear (held, 441.0, rate, 15), 0.01f * levelNear (held, fifth, rate, 15)) << "only the newer key sounds";

    const float steady = 0.5f * centre;
    for (size_t c = offAt; c + (size_t) rig.chunk <= out.size(); c += (size_t) rig.chunk)
        ASSERT_GT (peak (out.left, c, c + (size_t) rig.chunk), 0.25f * steady) << "chunk at " << c;
    EXPECT_NEAR (peakFrequency (out.left, offAt + (size_t) rig.samples (0.2), 15, rate), 441.0, 0.3);
    EXPECT_EQ (rig.underruns, 0);
}

// Freeze holds the read position: on a chirp the spectral centroid stays put
// for as long as the key is held, where without freeze it rises with the chirp.
TEST (SpectralEngine, FreezeHoldsTheSpectrumStill)
{
    constexpr double rate = 44100.0;
    const int length = (int) (10.0 * rate);
    juce::AudioBuffer<float> chirp (1, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        chirp.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (300.0 * t + 570.0 * t * t / 2.0)));
    }
    const auto sample = makeSampleData (std::move (chirp), rate);

    for (const bool freeze : { true, false })
    {
        SCOPED_TRACE (freeze ? "freeze" : "no freeze");
        SpectralLayerRig rig (rate, sample, 256);
        const int freezeAt = rig.samples (0.5) / rig.chunk;
        const auto out = rig.render (rig.samples (3.2), [] (int i) { return i == 0 ? noteOn (60) : juce::MidiBuffer(); },
                                     [freeze, freezeAt] (LayerParameterSnapshot& s, int i) { s.spectralFreeze = freeze && i >= freezeAt; });

        std::vector<double> centroids;
        for (double t = 1.0; t <= 3.0; t += 0.25)
            centroids.push_back (spectralCentroid (out.left, (size_t) rig.samples (t), 12, rate));
        const auto [lowest, highest] = std::minmax_element (centroids.begin(), centroids.end());
        if (freeze)
            EXPECT_LT (*highest / *lowest, 1.02) << *lowest << " .. " << *highest;
        else
            EXPECT_GT (centroids.back() / centroids.front(), 1.5) << centroids.front() << " -> " << centroids.back();
        EXPECT_EQ (rig.underruns, 0);
    }
}

// The read position's speed and direction, read through the playhead: stretch
// divides the speed, a negative scan rate runs backwards and Reverse turns
// the direction round once more.
TEST (SpectralEngine, ScanRateStretchAndReverseSetTheReadSpeed)
{
    constexpr double rate = 48000.0;
    constexpr double seconds = 60.0;
    struct Case
    {
        float stretch, scan;
        bool reverse;
        double speed; // source samples per output sample
    };
    for (const auto& c : { Case { 1.0f, 1.0f, false, 1.0 }, Case { 200.0f, 1.0f, false, 1.0 / 200.0 }, Case { 1.0f, -1.0f, false, -1.0 },
                           Case { 1.0f, -1.0f, true, 1.0 }, Case { 1.0f, 1.0f, true, -1.0 }, Case { 4.0f, 2.0f, false, 0.5 } })
    {
        SCOPED_TRACE (testing::Message() << "stretch " << c.stretch << ", scan " << c.scan << ", reverse " << c.reverse);
        SpectralEngineRig rig (rate, sineSample (rate, seconds), 512);
        rig.snapshot.spectralStretch = c.stretch;
        rig.snapshot.spectralScanRate = c.scan;
        rig.snapshot.reverse = c.reverse;
        rig.snapshot.sampleStart = 0.3f;
        rig.snapshot.sampleEnd = 0.7f;

        // The playhead is the newest hop's, which the renderer keeps ahead
        // of the output by an amount that varies within some 50 ms: 5 s of
        // output keep that within 1 % of the speed.
        rig.render (rig.samples (0.5), noteOn (60));
        const float first = rig.engine.getPlayheadPosition();
        rig.render (rig.samples (5.0));
        const float second = rig.engine.getPlayheadPosition();
        const double measured = (double) (second - first) * (seconds * rate - 1.0) / rig.samples (5.0);
        EXPECT_NEAR (measured, c.speed, std::abs (c.speed) * 0.02);
    }
}

// A one-shot region plays once, for as long as the region lasts at stretch 1,
// and then gives exact silence while the key is still held; no underrun is
// reported.
TEST (SpectralEngine, OneShotRegionPlaysOnceAndStaysSilentWhileHeld)
{
    constexpr double rate = 48000.0;
    for (const bool reverse : { false, true })
    {
        SCOPED_TRACE (reverse ? "reverse" : "forward");
        SpectralEngineRig rig (rate, makeSampleData (makeConstantAudio ((int) rate, { 0.1f }), rate), 256);
        rig.snapshot.playbackLoop = false;
        rig.snapshot.sampleStart = 0.25f;
        rig.snapshot.sampleEnd = 0.5f; // a quarter of a second
        rig.snapshot.reverse = reverse;
        const auto out = rig.render (rig.samples (1.0), noteOn (60));

        // From the first audible sample to the last: the region's quarter second.
        size_t first = out.size(), last = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (first == out.size() && std::abs (out.left[i]) > 1.0e-6f)
                first = i;
            if (std::abs (out.left[i]) > 0.001f)
                last = i;
        }
        EXPECT_NEAR ((double) (last - first), rig.samples (0.25), 0.001 * rate);
        // The last frames' round-off has died away one frame later.
        EXPECT_TRUE (allZero (out.left, last + 4096, out.size())) << "exact silence after the region";
        EXPECT_EQ (rig.underruns, 0);
    }
}

// A new note while one sounds (legato), a new window size and a transport
// stop all empty the ring: the sound that was playing ramps out over 8 ms
// instead of stepping to silence.
TEST (SpectralEngine, RestartsAndTransportStopsRampOutInsteadOfClicking)
{
    constexpr double rate = 48000.0;
    const int declickLength = (int) std::lround (0.008 * rate);
    const float ramp = 0.1f / (float) declickLength;

    SpectralEngineRig rig (rate, makeSampleData (makeConstantAudio ((int) (4 * rate), { 0.1f, 0.1f }), rate), 64);
    rig.snapshot.attack = 0.0f;
    rig.snapshot.release = 0.5f;
    const auto start = rig.render (rig.samples (0.3), noteOn (60));
    ASSERT_NEAR (start.left.back(), 0.1f, 0.001f);

    const auto legato = rig.render (rig.samples (0.3), noteOn (62));
    EXPECT_LT (largestStep (legato.left, 0, legato.size()), 1.5f * ramp);
    EXPECT_LT (peak (legato.left, (size_t) declickLength, (size_t) declickLength + 64), 0.01f) << "the old sound has gone";
    EXPECT_NEAR (legato.left.back(), 0.1f, 0.001f) << "the new note plays at the level the envelope had";

    // A new window size restarts the rendering from the region's start.
    rig.snapshot.spectralWindowSize = 2;
    const auto resized = rig.render (rig.samples (0.4));
    EXPECT_LT (largestStep (resized.left, 0, resized.size()), 1.5f * ramp);
    EXPECT_NEAR (resized.left.back(), 0.1f, 0.001f);

    rig.engine.stopForTransport();
    const auto stopped = rig.render (rig.samples (0.1));
    EXPECT_NEAR (stopped.left[0], 0.1f, 2.0f * ramp) << "no step at the stop";
    EXPECT_LT (largestStep (stopped.left, 0, stopped.size()), 1.5f * ramp);
    EXPECT_TRUE (allZero (stopped.left, (size_t) declickLength, stopped.size())) << "the note was dropped";
    EXPECT_EQ (rig.underruns, 0);
}

//==============================================================================
// The ring under stress, with the interleaving that used to break it: a key
// held while another engine is heard, then the mode switched to Spectral.
// Every round plays a different region of a sample that encodes its own
// position, so whatever is heard must come from this round's region and from
// no further than the time since the switch. Paced at real time.
TEST (SpectralEngine, RingPlaysOnlyNewMaterialOverManyModeSwitchesWithAHeldKey)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 128;
    constexpr double seconds = 20.0;
    const auto length = (int64_t) (seconds * rate);
    SpectralEngineRig rig (rate, positionEncodingSample (rate, seconds), chunk);
    rig.snapshot.attack = 0.002f;
    rig.snapshot.release = 0.02f;

    RealTimePacer pacer (rate);
    juce::AudioBuffer<float> buffer (2, chunk);
    int violations = 0, roundsWithoutSound = 0, decoded = 0;
    juce::String firstViolation;

    for (int round = 0; round < 200; ++round)
    {
        const float start = (float) ((round * 7) % 40) / 50.0f;
        rig.snapshot.sampleStart = start;
        rig.snapshot.sampleEnd = start + 0.15f;
        const auto regionStart = (double) (int64_t) ((float) (length - 1) * start);

        auto chunkOnce = [&] (const juce::MidiBuffer& midi, bool heard)
        {
            buffer.clear();
            rig.chunkOnce (buffer, midi, heard, false);
            pacer.afterChunk (chunk);
        };

        // Another mode is heard: the key goes down there.
        chunkOnce (noteOn (60 + round % 12), false);
        for (int i = 1; i < 4; ++i)
            chunkOnce ({}, false);

        // Switched to Spectral for 50 ms, released, and heard until it fades.
        const double speed = std::pow (2.0, (double) (round % 12) / 12.0); // source samples per output sample
        int64_t sinceSwitch = 0, firstSound = -1;
        for (int i = 0; i < 36; ++i)
        {
            chunkOnce (i == 19 ? noteOff (60 + round % 12) : juce::MidiBuffer(), true);
            for (int s = 0; s < chunk; ++s, ++sinceSwitch)
            {
                const float l = buffer.getSample (0, s), r = buffer.getSample (1, s);
                if (r != 0.0f && firstSound < 0)
                    firstSound = sinceSwitch;
                if (std::abs (r) < 0.05f)
                    continue;
                ++decoded;
                const double position = (double) (l / r) * (double) length;
                if (position < regionStart - 32.0 || position > regionStart + speed * (double) sinceSwitch + 32.0)
                {
                    if (violations++ == 0)
                        firstViolation << "round " << round << ": position " << position << " at " << sinceSwitch
                                       << " samples after the switch, region from " << regionStart;
                }
            }
        }
        if (firstSound < 0 || firstSound > (int64_t) (0.15 * rate))
            ++roundsWithoutSound;

        // Back to the other mode.
        for (int i = 0; i < 4; ++i)
            chunkOnce ({}, false);
    }

    EXPECT_EQ (violations, 0) << firstViolation;
    EXPECT_EQ (roundsWithoutSound, 0) << "new audio within 150 ms of every switch";
    EXPECT_GT (decoded, 200 * 1000);
    EXPECT_EQ (rig.underruns, 0);
}

// The same interleavings as fast as the test can call them, with the renderer
// lagging behind: stale material must never come through, however the two
// threads meet.
TEST (SpectralEngine, RingPlaysOnlyNewMaterialWhenCalledFasterThanRealTime)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 64;
    constexpr double seconds = 20.0;
    const auto length = (int64_t) (seconds * rate);
    SpectralEngineRig rig (rate, positionEncodingSample (rate, seconds), chunk);
    rig.snapshot.attack = 0.0f;
    rig.snapshot.release = 0.0f;

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, chunk);
    int violations = 0, decoded = 0;
    juce::String firstViolation;

    for (int round = 0; round < 3000; ++round)
    {
        const float start = (float) ((round * 7) % 40) / 50.0f;
        rig.snapshot.sampleStart = start;
        rig.snapshot.sampleEnd = start + 0.15f;
        const auto regionStart = (double) (int64_t) ((float) (length - 1) * start);

        buffer.clear();
        rig.chunkOnce (buffer, noteOn (60), false, false);
        int64_t sinceSwitch = 0;
        const int heardChunks = 1 + random.nextInt (40);
        for (int i = 0; i < heardChunks; ++i)
        {
            buffer.clear();
            rig.chunkOnce (buffer, i + 1 == heardChunks ? noteOff (60) : juce::MidiBuffer(), true, false);
            for (int s = 0; s < chunk; ++s, ++sinceSwitch)
            {
                const float l = buffer.getSample (0, s), r = buffer.getSample (1, s);
                if (std::abs (r) < 0.05f)
                    continue;
                ++decoded;
                const double position = (double) (l / r) * (double) length;
                if ((position < regionStart - 32.0 || position > regionStart + (double) sinceSwitch + 32.0) && violations++ == 0)
                    firstViolation << "round " << round << ": position " << position << " at " << sinceSwitch << " samples, region from " << regionStart;
            }
            if (random.nextInt (8) == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (400)));
        }
    }

    EXPECT_EQ (violations, 0) << firstViolation;
    EXPECT_GT (decoded, 0) << "some rounds were heard";
}

//==============================================================================
// Emptying the ring on purpose (a note-on, a restart, the engine heard again,
// a new window size, a transport stop, a new sample) is not a shortage: with
// the renderer keeping up, the underrun flag stays down through all of them.
TEST (SpectralEngine, NotesAndRestartsDoNotRaiseTheUnderrunFlag)
{
    constexpr double rate = 48000.0;
    SpectralEngineRig rig (rate, sineSample (rate, 10.0), 256);
    rig.snapshot.attack = 0.005f;
    rig.snapshot.release = 0.05f;

    juce::AudioBuffer<float> buffer (2, rig.chunk);
    int silentStretches = 0, quietRun = 0;
    for (int i = 0; i < 520; ++i)
    {
        juce::MidiBuffer midi;
        bool heard = true;
        if (i == 0 || i == 200 || i == 421 || i == 461)
            midi = noteOn (60);
        else if (i == 40)
            midi = noteOn (64);
        else if (i == 80)
            midi = noteOff (64);
        else if (i == 120)
            midi = noteOff (60);
        else if (i == 240)
        {
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 0);
        }
        heard = ! (i >= 280 && i < 300);
        rig.snapshot.spectralWindowSize = i >= 380 ? 0 : (i >= 340 ? 2 : 1);
        if (i == 420)
            rig.engine.stopForTransport();
        if (i == 460)
            rig.engine.setSample (sineSample (rate, 5.0, 220.0));

        buffer.clear();
        rig.chunkOnce (buffer, midi, heard);
        ASSERT_EQ (rig.underruns, 0) << "chunk " << i;

        // While a note is held and heard, sound resumes within two chunks.
        const bool expectSound = heard && ((i > 0 && i < 120) || (i > 200 && i < 420) || i > 421);
        quietRun = expectSound && buffer.getMagnitude (0, rig.chunk) == 0.0f ? quietRun + 1 : 0;
        if (quietRun == 3)
            ++silentStretches;
    }
    EXPECT_EQ (silentStretches, 0);
}

// A host may call faster than real time without saying so (some hosts'
// track bounces do). What the renderer thread has not rendered yet, the audio
// thread renders itself, so the sound does not depend on the pace: the same
// notes (a held note, a legato second key, both released) rendered as fast
// as the machine goes and paced at real time have no gap in the held note
// and the same level in every 100 ms. Neither render allocates or locks on
// the audio thread, and neither reports an underrun.
TEST (SpectralEngine, TheSoundDoesNotDependOnTheHostsPace)
{
    constexpr double rate = 48000.0;
    constexpr int preparedBlock = 512;
    const int blockSizes[] = { 512, 256, 100, 512, 37, 512, 300 };
    constexpr int warmUpBlocks = 10;
    constexpr int numBlocks = 470; // about three seconds
    const int secondKeyAt = (int) (1.2 * rate), releaseAt = (int) (2.4 * rate);

    TemporaryFolder folder;
    const auto file = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (2, (int) (10 * rate), rate, 441.0, 0.4f), rate, 24).wasOk());

    struct Render
    {
        Recording out;
        TrappedRun run;
        int underruns = 0;
    };
    auto render = [&] (bool paced)
    {
        KelmoraAudioProcessor processor;
        prepareStereoOutput (processor, rate, preparedBlock);
        Render result;
        if (! loadSampleAndWait (processor, file))
        {
            ADD_FAILURE() << "the sample did not load";
            return result;
        }
        useBaselinePatch (processor);
        setPlainParameter (processor, ParamIDs::layer1::engine::mode, 1.0f);
        setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
        setPlainParameter (processor, ParamIDs::layer1::spectral::windowSize, 2.0f);
        setPlainParameter (processor, ParamIDs::layer1::spectral::phaseRandomness, 0.0f);
        EXPECT_FALSE (processor.isNonRealtime());

        auto& layer = processor.getLayerEngine();
        RealTimePacer pacer (rate);
        int since = -1; // samples since the first note-on
        result.run = runTrappedBlocks (processor, numBlocks, warmUpBlocks, blockSizes, [&] (int i, int n, juce::MidiBuffer& midi)
        {
            if (i == warmUpBlocks)
                since = 0;
            auto at = [&] (int sample) { return since >= 0 && since <= sample && sample < since + n; };
            if (at (0))
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (at (secondKeyAt))
                midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), secondKeyAt - since);
            if (at (releaseAt))
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), releaseAt - since);
                midi.addEvent (juce::MidiMessage::noteOff (1, 67), releaseAt - since);
            }
            if (since >= 0)
                since += n;
        }, [&] (int, const juce::AudioBuffer<float>& block)
        {
            result.underruns += layer.consumeSpectralUnderrunFlag() ? 1 : 0;
            result.out.append (block);
            if (paced)
                pacer.afterChunk (block.getNumSamples());
        });
        return result;
    };

    const auto paced = render (true);
    const auto fast = render (false);
    ASSERT_EQ (paced.out.size(), fast.out.size());
    ASSERT_GT (paced.out.size(), (size_t) releaseAt);

    for (const auto* r : { &paced, &fast })
    {
        SCOPED_TRACE (r == &paced ? "paced" : "as fast as it goes");
        EXPECT_EQ (r->run.total.allocations, 0u);
        EXPECT_EQ (r->run.total.locks, 0u);
        EXPECT_EQ (r->underruns, 0);
        // From the first frame's fade-in to the release, no stretch of exact zeros.
        const auto heldFrom = (size_t) (0.01 * rate), heldTo = (size_t) releaseAt;
        const std::vector<float> heldLeft (r->out.left.begin() + (std::ptrdiff_t) heldFrom, r->out.left.begin() + (std::ptrdiff_t) heldTo);
        const std::vector<float> heldRight (r->out.right.begin() + (std::ptrdiff_t) heldFrom, r->out.right.begin() + (std::ptrdiff_t) heldTo);
        EXPECT_LT (longestSilentRun (heldLeft, 0), (size_t) 8);
        EXPECT_LT (longestSilentRun (heldRight, 0), (size_t) 8);
    }

    const auto window = (size_t) (0.1 * rate);
    int compared = 0;
    for (size_t w = 0; w + window <= paced.out.size(); w += window)
    {
        const double a = rmsDecibels (paced.out.left, w, w + window), b = rmsDecibels (fast.out.left, w, w + window);
        if (a < -60.0 && b < -60.0)
            continue;
        ++compared;
        EXPECT_NEAR (a, b, 0.5) << "the 100 ms from " << (double) w / rate << " s";
    }
    EXPECT_GE (compared, 24);
}

// When the renderer thread has not got there, the audio thread renders the
// hops itself: with buffers made in advance, without an allocation or a lock,
// also across new notes, new window sizes and new samples (stereo and mono),
// with smear and phase randomness.
TEST (AudioThreadSafety, SpectralHopsRenderedOnTheAudioThreadNeitherAllocateNorLock)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 64;
    SpectralStretchEngine engine;
    engine.prepare (rate, chunk, 2);
    engine.setSample (makeSampleData (makeSine (2, (int) (4 * rate), rate, 330.0, 0.4f), rate));
    const auto mono = sineSample (rate, 4.0, 220.0);
    auto snapshot = spectralSnapshot();
    snapshot.spectralSmear = 0.5f;
    snapshot.spectralPhaseRandomness = 0.4f;
    snapshot.spectralStretch = 3.0f;

    juce::AudioBuffer<float> buffer (2, chunk);
    TrapCounts total;
    float loudest = 0.0f;
    int underruns = 0;
    for (int i = 0; i < 4000; ++i)
    {
        juce::MidiBuffer midi;
        if (i % 1000 == 0)
            midi = noteOn (60 + i / 1000);
        snapshot.spectralWindowSize = (i / 700) % 3;
        buffer.clear();
        {
            ScopedAudioThreadTrap trap;
            if (i == 2500)
                engine.setSample (mono);
            engine.process (buffer, midi, snapshot);
            const auto counts = trap.counts();
            total.allocations += counts.allocations;
            total.locks += counts.locks;
        }
        underruns += engine.consumeUnderrunFlag() ? 1 : 0;
        loudest = std::max (loudest, buffer.getMagnitude (0, chunk));
    }

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_EQ (underruns, 0);
    EXPECT_GT (loudest, 0.05f);
    EXPECT_GT (engine.getHopsRenderedOnAudioThread(), 50) << "the audio thread rendered hops while trapped";
}

// The ring keeps at least two of the host's blocks: a host that asks for 8192
// samples at once is served from the ring, where a fill of 100 ms (4410
// samples) would leave every block short.
TEST (SpectralEngine, LargeHostBlocksAreServedFromTheRing)
{
    constexpr double rate = 44100.0;
    for (const int chunk : { 4096, 8192, 16384 })
    {
        SCOPED_TRACE (chunk);
        SpectralEngineRig rig (rate, sineSample (rate, 10.0), chunk);
        const auto out = rig.render (40 * chunk, noteOn (60));
        EXPECT_EQ (rig.underruns, 0);
        // The first block is silent while the ring fills and the note fades in
        // over the first frame; no stretch of the rest is missing.
        for (size_t i = (size_t) chunk + 4096; i < out.size(); i += 64)
            ASSERT_GT (peak (out.left, i, i + 64), 0.05f) << i;
    }
}

//==============================================================================
//==============================================================================
// The fill the editor shows reads full whenever the renderer has nothing to
// do: before the first prepare, with no note, and after the note has ended.
TEST (SpectralEngine, BufferFillReadsFullWhileTheRendererIsNotRunning)
{
    {
        KelmoraAudioProcessor processor;
        EXPECT_EQ (processor.getLayerEngine().getSpectralBufferFill(), 1.0f) << "before prepareToPlay";
        processor.setPlayConfigDetails (0, 2, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        EXPECT_EQ (processor.getLayerEngine().getSpectralBufferFill(), 1.0f) << "prepared, no note";
        processor.releaseResources();
    }

    SpectralStretchEngine engine;
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "before prepare";
    engine.prepare (48000.0, 256, 2);
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "prepared, no note";

    // A held note with nothing to render: the ring stays empty.
    auto snapshot = spectralSnapshot();
    snapshot.release = 0.0f;
    juce::AudioBuffer<float> buffer (2, 256);
    engine.process (buffer, noteOn (60), snapshot);
    juce::Thread::sleep (30);
    engine.process (buffer, {}, snapshot);
    EXPECT_EQ (engine.getBufferFill(), 0.0f) << "a held note without a sample";
    EXPECT_FALSE (engine.consumeUnderrunFlag()) << "nothing to render is no shortage";

    engine.setSample (sineSample (48000.0, 4.0));
    engine.process (buffer, {}, snapshot);
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "a new sample drops the note";
    engine.process (buffer, noteOn (60), snapshot);
    EXPECT_TRUE (waitUntil ([&] { return engine.getBufferFill() >= 1.0f; })) << "the renderer fills the ring to its target";

    engine.process (buffer, noteOff (60), snapshot);
    engine.process (buffer, {}, snapshot);
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "the note has ended";

    engine.process (buffer, noteOn (60), snapshot);
    engine.processSilent ({}, snapshot);
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "another engine is heard";
}

//==============================================================================
#if JUCE_LINUX
// Each instance has one renderer thread, started by its first prepare, and it
// is gone once the instance is destroyed.
TEST (SpectralEngine, OneRendererThreadPerInstanceGoneWithTheInstance)
{
    const std::string name = std::string (SpectralStretchEngine::rendererThreadName).substr (0, 15);
    ASSERT_EQ (name, "Kelmora spectra");
    ASSERT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 0; }));
    {
        KelmoraAudioProcessor first, second;
        EXPECT_EQ (countThreadsNamed (name), 0) << "no renderer before prepare";
        for (auto* processor : { &first, &second })
            for (const double rate : { 48000.0, 44100.0 })
            {
                processor->setPlayConfigDetails (0, 2, rate, 256);
                processor->prepareToPlay (rate, 256);
            }
        EXPECT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 2; })) << countThreadsNamed (name);
        juce::Thread::sleep (20);
        EXPECT_EQ (countThreadsNamed (name), 2) << "preparing again starts no second renderer";
    }
    EXPECT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 0; })) << countThreadsNamed (name);
}
#endif

// Destroying an instance while its renderer is busy with the largest frames
// returns at once: the renderer finishes at most one hop.
TEST (SpectralEngine, DestroyingAnEngineWhileItRendersReturnsPromptly)
{
    double slowest = 0.0;
    for (int i = 0; i < 20; ++i)
    {
        auto engine = std::make_unique<SpectralStretchEngine>();
        engine->prepare (96000.0, 1024, 2);
        engine->setSample (sineSample (48000.0, 4.0));
        auto snapshot = spectralSnapshot();
        snapshot.spectralWindowSize = 2;
        snapshot.spectralPhaseRandomness = 1.0f;
        snapshot.spectralSmear = 1.0f;
        juce::AudioBuffer<float> buffer (2, 1024);
        engine->process (buffer, noteOn (60), snapshot);
        std::this_thread::sleep_for (std::chrono::microseconds (100 * i));

        const auto before = Clock::now();
        engine.reset();
        slowest = std::max (slowest, std::chrono::duration<double, std::milli> (Clock::now() - before).count());
    }
    EXPECT_LT (slowest, 500.0) << "milliseconds";
}

//==============================================================================
// Spectral mode joins the audio-thread safety check: a loaded sample played
// through the Spectral engine with every one of its parameters moving, window
// size changes, freeze, mode and bypass switches, transport stops and a new
// sample committed, without a heap allocation or a lock on the audio thread.
TEST (AudioThreadSafety, SpectralModeNeitherAllocatesNorLocks)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 1200;
    const int blockSizes[] = { 256, 64, 1, 255, 200, 0, 128, 256 };

    LoadedSampleScene scene (sampleRate, preparedBlock, 441.0, "second.flac", 220.0);
    auto& processor = scene.processor;
    auto& playHead = scene.playHead;
    ASSERT_TRUE (scene.loadFirst());
    setPlainParameter (processor, ParamIDs::layer1::engine::mode, 1.0f);
    setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
    setPlainParameter (processor, ParamIDs::layer1::amp::attack, 0.005f);

    juce::int64 position = 0;
    const auto run = runTrappedBlocks (processor, numBlocks, 20, blockSizes, [&] (int i, int n, juce::MidiBuffer& midi)
    {
        if (i % 50 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 55 + (i / 50) % 12, (juce::uint8) 100), 0);
        if (i % 50 == 30)
            midi.addEvent (juce::MidiMessage::noteOff (1, 55 + (i / 50) % 12), 0);
        if (i % 170 == 100)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        playHead.info.setIsPlaying ((i / 300) % 2 == 0 || i % 300 > 5);
        playHead.info.setTimeInSamples (position);
        position += n;

        // Parameter moves between blocks, as a host or the editor would make them.
        if (i % 90 == 45)
            setPlainParameter (processor, ParamIDs::layer1::sample::start, (float) ((i / 90) % 4) * 0.1f);
        if (i % 140 == 70)
            setPlainParameter (processor, ParamIDs::layer1::spectral::windowSize, (float) ((i / 140) % 3));
        if (i % 130 == 65)
            setPlainParameter (processor, ParamIDs::layer1::spectral::freeze, (float) ((i / 130) % 2));
        if (i % 70 == 35)
            setPlainParameter (processor, ParamIDs::layer1::spectral::stretch, 1.0f + (float) ((i / 70) % 4) * 20.0f);
        if (i % 110 == 55)
        {
            setPlainParameter (processor, ParamIDs::layer1::spectral::phaseRandomness, (float) ((i / 110) % 3) * 0.5f);
            setPlainParameter (processor, ParamIDs::layer1::spectral::smear, (float) ((i / 110) % 2));
        }
        if (i % 160 == 80)
            setPlainParameter (processor, ParamIDs::layer1::spectral::scanRate, (i / 160) % 2 == 0 ? -1.0f : 1.0f);
        if (i % 190 == 95)
            setPlainParameter (processor, ParamIDs::layer1::sample::playbackLoop, (float) ((i / 190) % 2));
        if (i == 400 || i == 440)
            setPlainParameter (processor, ParamIDs::layer1::engine::mode, i == 400 ? 0.0f : 1.0f);
        if (i == 500 || i == 540)
            setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, i == 500 ? 1.0f : 0.0f);
        if (i == 690) // the message thread decodes and submits; the audio thread commits in a trapped block
        {
            ASSERT_TRUE (loadSampleAndWait (processor, scene.second));
        }
    }, [&] (int, const juce::AudioBuffer<float>&)
    {
        // Give the renderer the time a real callback period would.
        waitUntil ([&] { return processor.getLayerEngine().getSpectralBufferFill() >= 1.0f; }, 20);
    });
    const auto& total = run.total;
    const float loudest = run.loudest;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_GT (loudest, 0.05f) << "the Spectral engine sounded while trapped";
}
