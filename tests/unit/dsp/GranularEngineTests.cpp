#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "dsp/GranularEngine.h"
#include "dsp/KelmLayerEngine.h"
#include "dsp/MasterSafetyLimiter.h"
#include "support/AudioThreadTrap.h"
#include "support/BaselinePatch.h"
#include "support/EngineRigs.h"
#include "support/GranularReference.h"
#include "support/ProcessorHarness.h"
#include "support/TrappedBlocks.h"

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
const float centre = std::sqrt (0.5f);
constexpr float grainVoiceLevel = 0.32f;

// A Granular engine on its own, prepared at an output rate and rendering in
// small chunks, with repeatable grain randomness.
struct GranularRig
{
    explicit GranularRig (double outputRate, std::shared_ptr<const SampleData> sample, int chunkSize = 64)
        : rate (outputRate), chunk (chunkSize)
    {
        engine.prepare ({ rate, (juce::uint32) chunk, 2 });
        engine.setSample (std::move (sample));
        engine.seedRandomness (1234);
    }

    Recording render (int total, const MidiAt& midiAt = {}, const Change& change = {})
    {
        auto out = renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int index)
        {
            if (change)
                change (snapshot, index + chunksDone);
            engine.process (buffer, midi, snapshot);
        }, [&] (int index) { return midiAt ? midiAt (index + chunksDone) : juce::MidiBuffer(); });
        chunksDone += (total + chunk - 1) / chunk;
        return out;
    }

    double rate;
    int chunk;
    int chunksDone = 0;
    GranularEngine engine;
    LayerParameterSnapshot snapshot = granularBaselineSnapshot();
};

// The layer engine playing the Granular reference patch.
struct GranularLayerRig : LayerEngineRig
{
    explicit GranularLayerRig (double outputRate, std::shared_ptr<const SampleData> sample, int chunkSize = 64)
        : LayerEngineRig (outputRate, std::move (sample), granularBaselineSnapshot(), chunkSize, 0)
    {
    }
};

std::shared_ptr<const SampleData> dcSample (double rate, int length = 441000)
{
    return makeSampleData (makeConstantAudio (length, { baselineDcValue }), rate);
}

// A rising line from 0.25 to 0.75: the value read tells where a grain reads.
juce::AudioBuffer<float> rampAudio (int length)
{
    juce::AudioBuffer<float> audio (1, length);
    for (int i = 0; i < length; ++i)
        audio.setSample (0, i, 0.25f + 0.5f * (float) i / (float) length);
    return audio;
}

// Deterministic noise-like material with distinct channels.
juce::AudioBuffer<float> richAudio (int channels, int length, double rate)
{
    juce::AudioBuffer<float> audio (channels, length);
    juce::Random random (99);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (180.0 + 97.0 * c) * i / rate)
                                       + 0.2f * (random.nextFloat() - 0.5f));
    return audio;
}

// Magnitude of the spectrum of already windowed samples at one frequency (Goertzel).
double spectrumAt (const std::vector<double>& windowed, double rate, double frequency)
{
    const double coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (const double x : windowed)
    {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
}

// The frequency of the strongest peak of the Hann-windowed spectrum of
// x[begin, end) between low and high, to 0.05 Hz.
double dominantFrequency (const std::vector<float>& x, size_t begin, size_t end, double rate, double low, double high)
{
    std::vector<double> windowed;
    const double n = (double) (end - begin);
    for (size_t i = begin; i < end; ++i)
        windowed.push_back ((double) x[i] * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) (i - begin) / n)));

    double best = low, bestMagnitude = -1.0;
    for (double f = low; f <= high; f += 2.0)
        if (const double m = spectrumAt (windowed, rate, f); m > bestMagnitude)
            best = f, bestMagnitude = m;
    const double coarse = best;
    for (double f = coarse - 2.0; f <= coarse + 2.0; f += 0.05)
        if (const double m = spectrumAt (windowed, rate, f); m > bestMagnitude)
            best = f, bestMagnitude = m;
    return best;
}

// The stretches [first, last] of consecutive non-zero samples.
std::vector<std::pair<size_t, size_t>> soundingRuns (const std::vector<float>& x)
{
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (x[i] == 0.0f)
            continue;
        size_t j = i;
        while (j + 1 < x.size() && x[j + 1] != 0.0f)
            ++j;
        runs.emplace_back (i, j);
        i = j;
    }
    return runs;
}

double hann (size_t age, size_t length)
{
    return 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) age / (double) length);
}
} // namespace

//==============================================================================
// The first grain of a note, through the layer engine: it starts on the
// note-on's first sample (whose window value is 0), lasts 100 ms = 4,410
// samples at 44.1 kHz in a Hann shape, peaks at the reference level on both
// sides, and the next grain follows no earlier than 0.9 of the two-second
// launch interval.
TEST (GranularEngine, FirstGrainIsAHannWindowOfTheGrainSizeAtTheReferenceLevel)
{
    constexpr double rate = 44100.0;
    constexpr size_t length = 4410;
    const double interval = rate / 0.5;
    GranularLayerRig rig (rate, dcSample (rate));
    const auto out = rig.render ((int) (1.15 * interval), atFirstChunk (noteOn (60)));

    EXPECT_EQ (out.left, out.right);
    EXPECT_EQ (out.left[0], 0.0f) << "the window starts at 0 on the note-on's first sample";
    EXPECT_GT (out.left[1], 0.0f);
    EXPECT_GT (out.left[length - 1], 0.0f) << "still sounding at its last sample";
    EXPECT_NEAR (peak (out.left, 0, length), granularFirstGrainPeak, 1e-6f);
    EXPECT_NEAR (out.left[length / 2], granularFirstGrainPeak, 1e-6f) << "the peak is in the middle";

    // Hann shape; the 1 ms attack shapes the first 44 samples.
    const double attackSamples = 0.001 * rate;
    for (size_t i = 1; i < length; i += 7)
    {
        const double envelope = std::min (1.0, (double) (i + 1) / attackSamples);
        ASSERT_NEAR (out.left[i], granularFirstGrainPeak * hann (i, length) * envelope, 2e-6) << i;
    }

    const size_t next = firstNonZero (out.left, length, out.size());
    EXPECT_GE ((double) next, 0.9 * interval) << "the next grain is no earlier than 0.9 of the launch interval";
    EXPECT_LE ((double) next, 1.1 * interval + 1.0) << "and no later than 1.1 of it";
}

//==============================================================================
// Pitch follows the note, and the grain length does not: note 72 reads the
// sample twice as fast, and its grains last as long in output time. The
// spectrum is taken over the note's first grain alone (overlapping grains
// that read at another speed than the read head's meet with scattered phases,
// which blurs the peak).
TEST (GranularEngine, PitchFollowsTheNoteWhileGrainsKeepTheirLength)
{
    constexpr double rate = 44100.0;
    const auto sine = makeSampleData (makeSineAudio ((int) (4.0 * rate), rate, 441.0, 0.5f), rate);
    for (const auto& [note, expectedHz] : { std::pair { 60, 441.0 }, std::pair { 72, 882.0 }, std::pair { 55, 441.0 * std::pow (2.0, -5.0 / 12.0) } })
    {
        SCOPED_TRACE (note);
        GranularRig rig (rate, sine);
        const auto out = rig.render ((int) (0.2 * rate), atFirstChunk (noteOn (note)));
        EXPECT_NEAR (dominantFrequency (out.left, 0, 4410, rate, 100.0, 2000.0), expectedHz, 0.2);
    }

    for (const int note : { 48, 60, 72, 84 })
    {
        SCOPED_TRACE (note);
        GranularRig rig (rate, dcSample (rate));
        const auto out = rig.render ((int) (0.5 * rate), atFirstChunk (noteOn (note)));
        const auto runs = soundingRuns (out.left);
        ASSERT_EQ (runs.size(), 1u);
        EXPECT_EQ (runs[0].first, 1u);
        EXPECT_EQ (runs[0].second, 4409u) << "4,410 samples from the note-on at every pitch";
    }
}

//==============================================================================
// With spread 0 every grain sits in the middle, whatever the jitters do: on a
// mono sample both sides are identical at every sample.
TEST (GranularEngine, SpreadZeroKeepsAMonoSampleIdenticalOnBothSides)
{
    constexpr double rate = 48000.0;
    const auto sample = makeSampleData (richAudio (1, 96000, rate), rate);
    struct Case { const char* name; Change change; };
    const Case cases[] = {
        { "position and pitch jitter", [] (LayerParameterSnapshot& s, int) { s.grainPositionJitter = 1.0f; s.grainPitchJitter = 24.0f; } },
        { "reversed grains", [] (LayerParameterSnapshot& s, int) { s.grainReverseProbability = 0.5f; s.reverse = true; } },
        { "spacing mode", [] (LayerParameterSnapshot& s, int) { s.grainSpacingMode = true; s.grainSpacing = 23.0f; s.grainPositionJitter = 0.3f; } },
        { "dense long grains", [] (LayerParameterSnapshot& s, int i) { s.grainDensity = 100.0f; s.grainSize = 400.0f; s.grainPitchJitter = (float) (i % 5); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GranularRig rig (rate, sample);
        rig.snapshot.grainDensity = 40.0f;
        const auto out = rig.render ((int) (1.0 * rate), atFirstChunk (notesOn ({ 48, 55, 60, 67 })), c.change);
        EXPECT_GT (peak (out.left, 0, out.size()), 0.05f);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out.left[i], out.right[i]) << i;
    }
}

// A stereo sample keeps its channels; spread 0 gives each side 0.7071 of it.
TEST (GranularEngine, StereoSampleKeepsItsChannels)
{
    constexpr double rate = 48000.0;
    GranularRig rig (rate, makeSampleData (makeConstantAudio (96000, { 0.1f, -0.3f }), rate));
    const auto out = rig.render (4800, atFirstChunk (noteOn (60)));
    const size_t middle = 2400; // the middle of the first 100 ms grain
    EXPECT_NEAR (out.left[middle], 0.1f * centre * grainVoiceLevel, 1e-6f);
    EXPECT_NEAR (out.right[middle], -0.3f * centre * grainVoiceLevel, 1e-6f);
}

//==============================================================================
// With the region played once, the read head runs off it and the note
// releases by itself: exact zeros within the scan time plus one grain, while
// the key is still held. With scan rate 0 the note keeps sounding.
TEST (GranularEngine, OneShotScanEndsTheNoteWithTheKeyHeld)
{
    constexpr double rate = 44100.0;
    constexpr double regionSeconds = 0.5; // the first 5 % of the ten-second sample
    constexpr double grainSeconds = 0.1;
    struct Case { float scanRate; float position; bool reverse; double scanSeconds; };
    const Case cases[] = {
        { 1.0f, 0.0f, false, regionSeconds },
        { 2.0f, 0.5f, false, 0.5 * regionSeconds / 2.0 },
        { 1.0f, 1.0f, true, regionSeconds },   // Reverse: from the region's end back to its start
        { -0.5f, 0.2f, false, 0.2 * regionSeconds / 0.5 },
        { 0.0f, 0.5f, false, -1.0 },          // never runs off
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "scan " << c.scanRate << ", position " << c.position << (c.reverse ? ", reverse" : ""));
        GranularLayerRig rig (rate, dcSample (rate));
        rig.snapshot.sampleEnd = 0.05f;
        rig.snapshot.playbackLoop = false;
        rig.snapshot.grainDensity = 20.0f;
        rig.snapshot.grainScanRate = c.scanRate;
        rig.snapshot.grainPosition = c.position;
        rig.snapshot.reverse = c.reverse;
        const auto out = rig.render ((int) (1.2 * rate), atFirstChunk (noteOn (60)));

        if (c.scanSeconds < 0.0)
        {
            EXPECT_GT (peak (out.left, (size_t) (1.0 * rate), out.size()), 0.01f) << "still sounding after a second";
            continue;
        }
        const auto silentFrom = (size_t) std::ceil ((c.scanSeconds + grainSeconds) * rate);
        EXPECT_GT (peak (out.left, (size_t) ((c.scanSeconds - 0.1) * rate), (size_t) (c.scanSeconds * rate)), 0.01f)
            << "sounding until the read head reaches the region's edge";
        EXPECT_TRUE (allZero (out.left, silentFrom, out.size())) << "exact zeros from " << silentFrom;
        EXPECT_TRUE (allZero (out.right, silentFrom, out.size()));
        EXPECT_FLOAT_EQ (rig.layer.getSamplePlayheadPosition(), -1.0f) << "the voice is free";
    }
}

//==============================================================================
// A ninth note at the worst case (eight voices with all 24 grain slots
// sounding) steals a voice into the decaying residual: the stolen sound fades
// over about 4 ms instead of stopping, so no step in the sound beyond that
// fade and the normal movement of the voices, and never above the level nine
// voices can reach.
TEST (GranularEngine, NinthNoteAtTheWorstCaseStealsWithoutAClick)
{
    constexpr double rate = 48000.0;
    auto worstCase = [] (GranularRig& rig)
    {
        rig.snapshot.grainDensity = 100.0f;
        rig.snapshot.grainSize = 1000.0f;
        rig.snapshot.release = 2.0f;
    };
    const std::vector<int> eight { 60, 61, 62, 63, 64, 65, 66, 67 };
    const int stealChunk = (int) (1.5 * rate) / 64;
    const auto steal = (size_t) stealChunk * 64;
    const int total = (int) (2.0 * rate);

    GranularRig one (rate, dcSample (rate, 480000));
    worstCase (one);
    const float oneVoice = peak (one.render (total, atFirstChunk (noteOn (60))).left, 0, (size_t) total);

    GranularRig held (rate, dcSample (rate, 480000));
    worstCase (held);
    const auto without = held.render (total, atFirstChunk (notesOn (eight)));

    GranularRig stolen (rate, dcSample (rate, 480000));
    worstCase (stolen);
    const auto with = stolen.render (total, [&] (int index)
    {
        if (index == 0)
            return notesOn (eight);
        return index == stealChunk ? noteOn (72) : juce::MidiBuffer();
    });

    for (size_t i = 0; i < with.size(); ++i)
        ASSERT_TRUE (std::isfinite (with.left[i]) && std::isfinite (with.right[i])) << i;
    ASSERT_EQ (with.left[steal - 1], without.left[steal - 1]) << "the same sound up to the steal";
    EXPECT_LE (peak (with.left, steal, with.size()), 9.0f * oneVoice);

    const float normalMovement = largestStep (without.left, steal - 64, steal + 4800);
    const float fadeStep = oneVoice * (1.0f - std::exp (-1.0f / (0.004f * (float) rate))); // one voice fading over 4 ms
    EXPECT_LE (largestStep (with.left, steal - 64, steal + 4800), normalMovement + 1.1f * fadeStep);
    EXPECT_LT (normalMovement + 1.1f * fadeStep, 0.05f * oneVoice) << "a hard cut of one voice would stand out";
}

// Eight voices at the worst case through the whole processor: loud (+9 dB for
// the Granular engine, many overlapping grains) but finite and held below the
// safety limiter's ceiling.
TEST (GranularEngine, EightVoicesAtTheWorstCaseStayFiniteAndBelowTheCeiling)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, rate, block);
    processor.prepareToPlay (rate, block);
    useGranularBaselinePatch (processor);
    setPlainParameter (processor, ParamIDs::layer1::grain::density, 100.0f);
    setPlainParameter (processor, ParamIDs::layer1::grain::size, 1000.0f);
    setPlainParameter (processor, ParamIDs::layer1::grain::positionJitter, 0.3f);
    setPlainParameter (processor, ParamIDs::layer1::grain::pitchJitter, 0.5f);
    setPlainParameter (processor, ParamIDs::layer1::grain::stereoSpread, 1.0f);
    processor.getLayerEngine().submitSample (makeSampleData (makeConstantAudio (96000, { 0.5f, -0.4f }), rate));

    juce::AudioBuffer<float> buffer (2, block);
    float loudest = 0.0f;
    for (int i = 0; i < (int) (2.0 * rate) / block; ++i)
    {
        auto midi = i == 0 ? notesOn ({ 48, 52, 55, 60, 64, 67, 72, 76 }) : juce::MidiBuffer();
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < block; ++j)
            {
                const float x = buffer.getSample (c, j);
                ASSERT_TRUE (std::isfinite (x));
                loudest = std::max (loudest, std::abs (x));
            }
    }
    EXPECT_LE (loudest, MasterSafetyLimiter::ceiling + 1e-6f);
    EXPECT_GT (loudest, 0.8f * MasterSafetyLimiter::ceiling) << "the limiter had work to do";
    processor.releaseResources();
}

//==============================================================================
// The read head: Position places only new notes; a region moved as a whole
// carries sounding read heads; a looping read head that runs past the end by d
// continues at start + C + d (C the loop crossfade), and one that runs below
// the start by d continues at end - C - d. Observed through the playhead.
TEST (GranularEngine, ReadHeadFollowsPositionShiftAndLoopWrap)
{
    constexpr double rate = 48000.0;
    constexpr int n = 100000;
    const auto sample = makeSampleData (makeConstantAudio (n, { 0.1f }), rate);
    auto playheadAt = [] (double position) { return (float) (position / (double) (n - 1)); };

    {
        SCOPED_TRACE ("position and shift");
        GranularRig rig (rate, sample);
        rig.snapshot.grainScanRate = 0.0f;
        rig.snapshot.sampleStart = 0.2f;
        rig.snapshot.sampleEnd = 0.4f;
        rig.snapshot.grainPosition = 0.25f;
        const double start = (double) (int64_t) ((float) (n - 1) * 0.2f);
        const double end = (double) (int64_t) ((float) n * 0.4f);
        rig.render (640, atFirstChunk (noteOn (60)));
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), playheadAt (start + 0.25 * (end - start)));

        rig.snapshot.grainPosition = 0.75f;
        rig.render (640);
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), playheadAt (start + 0.25 * (end - start))) << "a sounding note stays";
        rig.render (640, [&] (int index) { return index == rig.chunksDone ? noteOn (64) : juce::MidiBuffer(); });
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), playheadAt (start + 0.75 * (end - start))) << "the new note starts there";

        // Both markers moved by the same amount: the read head moves with them.
        rig.snapshot.sampleStart = 0.3f;
        rig.snapshot.sampleEnd = 0.5f;
        const double movedStart = (double) (int64_t) ((float) (n - 1) * 0.3f);
        const double movedEnd = (double) (int64_t) ((float) n * 0.5f);
        ASSERT_LE (std::abs ((movedEnd - movedStart) - (end - start)), 1.0);
        rig.render (640);
        const double moved = start + 0.75 * (end - start) + (movedStart - start);
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), playheadAt (moved));

        // Resized by more than a sample: the read head stays where it is.
        rig.snapshot.sampleEnd = 0.7f;
        rig.render (640);
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), playheadAt (moved));
    }

    for (const bool reverse : { false, true })
    {
        SCOPED_TRACE (reverse ? "wrap below the start" : "wrap past the end");
        GranularRig rig (rate, sample, 50);
        rig.snapshot.sampleStart = 0.1f;
        rig.snapshot.sampleEnd = 0.2f;
        rig.snapshot.reverse = reverse;
        rig.snapshot.grainPosition = reverse ? 1.0f : 0.0f;
        const auto start = (int64_t) ((float) (n - 1) * 0.1f);
        const auto end = (int64_t) ((float) n * 0.2f);
        const auto region = LoopCrossfade::makeRegion (start, end, true, 0.0f, rate);
        ASSERT_EQ (region.crossfadeLength, 240) << "5 ms at 48 kHz";

        // One source sample per output sample: after L + d samples the head
        // has run d samples beyond the region's edge.
        const int d = 150;
        rig.render ((int) (end - start) + d, atFirstChunk (noteOn (60)));
        const double expected = reverse ? (double) (end - region.crossfadeLength - d) : (double) (start + region.crossfadeLength + d);
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), playheadAt (expected));
    }
}

// Direction of each grain: Reverse % flips grains, and Reverse flips them
// back, so with Reverse on and Reverse % at 1 every grain plays forwards.
// In spacing mode Reverse % does nothing. Each single grain on a rising ramp
// shows its direction once the window is divided out.
TEST (GranularEngine, GrainDirectionFollowsReverseChanceAndReverse)
{
    constexpr double rate = 48000.0;
    const auto sample = makeSampleData (rampAudio (480000), rate);
    struct Case { bool reverse; float chance; bool spacing; bool forward; };
    const Case cases[] = {
        { false, 0.0f, false, true }, { false, 1.0f, false, false }, { true, 0.0f, false, false },
        { true, 1.0f, false, true },  { false, 1.0f, true, true },   { true, 1.0f, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "reverse " << c.reverse << ", chance " << c.chance << ", spacing " << c.spacing);
        GranularRig rig (rate, sample);
        rig.snapshot.attack = 0.0f;
        rig.snapshot.reverse = c.reverse;
        rig.snapshot.grainReverseProbability = c.chance;
        rig.snapshot.grainSpacingMode = c.spacing;
        rig.snapshot.grainPosition = 0.5f;
        const auto out = rig.render (4800, atFirstChunk (noteOn (60)));

        const size_t length = 4800;
        const double early = out.left[length / 4] / hann (length / 4, length);
        const double late = out.left[3 * length / 4] / hann (3 * length / 4, length);
        // Half a grain (2,400 source samples) of the ramp lies between them.
        const double expectedRise = 0.5 * 2400.0 / 480000.0 * centre * grainVoiceLevel;
        EXPECT_NEAR (late - early, c.forward ? expectedRise : -expectedRise, 0.02 * expectedRise);
    }
}

// In spacing mode each launch starts one spacing further along the source
// than the one before (the read head standing still); outside it every grain
// starts at the read head.
TEST (GranularEngine, SpacingModeStartsEachGrainOneSpacingFurther)
{
    constexpr double rate = 48000.0;
    constexpr int length = 480000;
    const auto sample = makeSampleData (rampAudio (length), rate);
    for (const bool spacingMode : { false, true })
    {
        SCOPED_TRACE (spacingMode ? "spacing mode" : "no spacing");
        GranularRig rig (rate, sample);
        rig.snapshot.attack = 0.0f;
        rig.snapshot.grainScanRate = 0.0f;
        rig.snapshot.grainPosition = 0.25f;
        rig.snapshot.grainDensity = 10.0f;
        rig.snapshot.grainSize = 20.0f;
        rig.snapshot.grainSpacingMode = spacingMode;
        rig.snapshot.grainSpacing = 10.0f; // 480 source samples
        const auto out = rig.render ((int) (1.0 * rate), atFirstChunk (noteOn (60)));

        // The source position read in the middle of each (separate) grain.
        std::vector<double> starts;
        for (const auto& run : soundingRuns (out.left))
        {
            if (run.second - run.first != 958)
                continue; // a grain cut off by the end of the render
            const size_t middle = run.first - 1 + 480; // a grain is 960 samples, its first one silent
            const double value = out.left[middle] / (centre * grainVoiceLevel);
            starts.push_back ((value - 0.25) / 0.5 * length - 480.0);
        }
        ASSERT_GE (starts.size(), 8u);
        EXPECT_NEAR (starts[0], 0.25 * length, 1.0);
        for (size_t k = 1; k < starts.size(); ++k)
            EXPECT_NEAR (starts[k] - starts[k - 1], spacingMode ? 480.0 : 0.0, 1.0) << k;
    }
}

//==============================================================================
// While the router does not need the engine, held notes keep their read
// heads and fall silent; heard again, they rise from silence at the attack
// rate without a new note-on, from where their read heads stopped.
TEST (GranularEngine, SilentChunksKeepHeldNotesThatResumeFromSilence)
{
    constexpr double rate = 48000.0;
    GranularRig rig (rate, dcSample (rate, 480000));
    rig.snapshot.grainDensity = 50.0f;
    rig.snapshot.attack = 0.2f;
    rig.render ((int) (0.5 * rate), atFirstChunk (noteOn (60)));
    const float before = rig.engine.getPlayheadPosition();
    ASSERT_GT (before, 0.0f);

    for (int i = 0; i < 20; ++i)
        rig.engine.processSilent ({}, rig.snapshot);
    EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), -1.0f);

    const auto out = rig.render ((int) (0.4 * rate));
    EXPECT_EQ (out.left[0], 0.0f) << "a fresh grain, from silence";
    EXPECT_NEAR (rig.engine.getPlayheadPosition(), before + (float) (0.4 * rate / 479999.0), 1e-6f)
        << "the read head went on from where it stopped";
    // The attack: the level grows over the first 200 ms and is full after it.
    const float early = peak (out.left, 0, (size_t) (0.05 * rate));
    const float late = peak (out.left, (size_t) (0.25 * rate), out.size());
    EXPECT_GT (late, 3.0f * early);
    EXPECT_LE (largestStep (out.left, 0, out.size()), 0.01f);
}

// Without a sample notes do nothing; a silent sample gives exact silence.
TEST (GranularEngine, NoSampleOrASilentSampleGivesExactSilence)
{
    constexpr double rate = 48000.0;
    for (const bool withSample : { false, true })
    {
        SCOPED_TRACE (withSample ? "silent sample" : "no sample");
        GranularRig rig (rate, withSample ? makeSampleData (makeConstantAudio (48000, { 0.0f, 0.0f }), rate) : nullptr);
        rig.snapshot.grainDensity = 100.0f;
        rig.snapshot.grainPositionJitter = 1.0f;
        rig.snapshot.grainStereoSpread = 1.0f;
        const auto out = rig.render (9600, [] (int index) { return notesOn ({ 40 + index % 40, 90 - index % 30 }); });
        EXPECT_TRUE (allZero (out.left, 0, out.size()));
        EXPECT_TRUE (allZero (out.right, 0, out.size()));
        if (! withSample)
        {
            EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), -1.0f);
        }
    }
}

//==============================================================================
namespace
{
struct EquivalenceScenario
{
    const char* name;
    int channels;
    double fileRate, outputRate;
    Change change;
    MidiAt midi;
    std::function<bool (int)> silentAt;
    int chunks = 400;
};

juce::MidiBuffer busyNotes (int index)
{
    juce::MidiBuffer midi;
    if (index % 9 == 0)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (index * 7) % 40, (juce::uint8) (30 + index % 97)), 0);
    if (index % 13 == 5)
        midi.addEvent (juce::MidiMessage::noteOff (1, 40 + ((index - 18) * 7) % 40), 0);
    if (index % 150 == 149)
        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    return midi;
}

// Renders a scenario through the engine and the plain per-sample form from
// the same seeds, in chunks of changing sizes, and hands every rendered chunk
// of both to `compare` (engine, plain, chunk index). The playheads must agree
// exactly: the window never moves a grain.
void renderBothForms (const EquivalenceScenario& sc,
                      const std::function<void (const juce::AudioBuffer<float>&, const juce::AudioBuffer<float>&, int)>& compare)
{
    const int chunkSizes[] = { 64, 1, 37, 256, 300, 513, 128, 0, 255 };
    const auto sample = makeSampleData (richAudio (sc.channels, (int) (2.0 * sc.fileRate), sc.fileRate), sc.fileRate);
    GranularEngine engine;
    GranularReference reference;
    engine.prepare ({ sc.outputRate, 513, 2 });
    reference.prepare (sc.outputRate);
    engine.setSample (sample);
    reference.setSample (sample);
    engine.seedRandomness (77);
    reference.seed (77);

    auto snapshot = granularBaselineSnapshot();
    juce::AudioBuffer<float> a (2, 513), b (2, 513);
    for (int i = 0; i < sc.chunks; ++i)
    {
        sc.change (snapshot, i);
        const auto midi = sc.midi (i);
        if (sc.silentAt && sc.silentAt (i))
        {
            engine.processSilent (midi, snapshot);
            reference.processSilent (midi, snapshot);
            continue;
        }
        const int n = chunkSizes[i % 9];
        a.setSize (2, n, false, false, true);
        b.setSize (2, n, false, false, true);
        a.clear();
        b.clear();
        engine.process (a, midi, snapshot);
        reference.process (b, midi, snapshot);
        compare (a, b, i);
        ASSERT_EQ (engine.getPlayheadPosition(), reference.getPlayheadPosition()) << "chunk " << i;
    }
}
} // namespace

// The engine renders grain by grain over stretches of output, four samples at
// a time, with the window of the grain length in use computed once. A plain
// engine that visits every grain of every voice for every output sample, from
// the same seeds, must give the very same samples and playheads, whatever the
// patch does with a grain size that holds still.
TEST (GranularEngine, RendersExactlyWhatThePlainPerSampleFormGives)
{
    using Scenario = EquivalenceScenario;
    const Scenario scenarios[] = {
        { "looping with every kind of jitter, releases and steals", 2, 48000.0, 48000.0,
          [] (LayerParameterSnapshot& s, int i)
          {
              s.grainDensity = 60.0f;
              s.grainSize = 150.0f;
              s.grainPositionJitter = 0.4f;
              s.grainPitchJitter = 7.0f;
              s.grainReverseProbability = 0.4f;
              s.grainStereoSpread = 1.0f;
              s.grainScanRate = 1.5f;
              s.reloop = (float) ((i / 20) % 3) * 0.5f;
              s.attack = 0.01f;
              s.release = 0.05f;
          },
          busyNotes, {} },
        { "one-shot read heads forwards and backwards", 2, 48000.0, 48000.0,
          [] (LayerParameterSnapshot& s, int i)
          {
              s.playbackLoop = false;
              s.sampleStart = 0.1f;
              s.sampleEnd = 0.6f;
              s.grainScanRate = (i / 40) % 2 == 0 ? 3.0f : -2.0f;
              s.reverse = (i / 70) % 2 == 1;
              s.grainPosition = 0.3f;
              s.grainDensity = 40.0f;
              s.grainSize = 80.0f;
              s.grainPositionJitter = 0.5f;
              s.grainPitchJitter = 12.0f;
              s.grainReverseProbability = 0.3f;
          },
          busyNotes, {} },
        { "spacing mode", 1, 44100.0, 48000.0,
          [] (LayerParameterSnapshot& s, int i)
          {
              s.grainSpacingMode = true;
              s.grainSpacing = 37.0f;
              s.reverse = (i / 50) % 2 == 1;
              s.playbackLoop = (i / 80) % 2 == 0;
              s.grainDensity = 30.0f;
              s.grainSize = 120.0f;
              s.grainStereoSpread = 0.7f;
          },
          busyNotes, {} },
        { "region moves, tiny regions and Reloop glides", 2, 48000.0, 44100.0,
          [] (LayerParameterSnapshot& s, int i)
          {
              const float shift = (float) ((i / 15) % 6) * 0.05f;
              s.sampleStart = 0.2f + shift;
              s.sampleEnd = (i / 90) % 3 == 2 ? s.sampleStart + 0.00003f : 0.45f + shift + ((i / 45) % 2 == 1 ? 0.1f : 0.0f);
              s.reloop = (float) ((i / 7) % 5) * 0.25f;
              s.grainScanRate = -1.0f + (float) ((i / 30) % 3);
              s.grainDensity = 70.0f;
              s.grainSize = 60.0f;
              s.grainPositionJitter = 0.2f;
              s.grainReverseProbability = 0.5f;
          },
          busyNotes, {} },
        { "full slots, sparse launches and silent stretches", 1, 44100.0, 48000.0,
          [] (LayerParameterSnapshot& s, int i)
          {
              s.grainSize = 300.0f;
              s.grainDensity = (i / 35) % 2 == 0 ? 100.0f : 0.2f;
              s.grainPitchJitter = 2.0f;
              s.grainStereoSpread = 0.3f;
          },
          busyNotes, [] (int i) { return i % 40 >= 33; } },
        { "the shortest grains", 2, 48000.0, 44100.0,
          [] (LayerParameterSnapshot& s, int)
          {
              s.grainSize = 0.1f;
              s.grainDensity = 100.0f;
              s.grainPositionJitter = 0.3f;
          },
          busyNotes, {} },
        { "the longest grains", 1, 44100.0, 48000.0,
          [] (LayerParameterSnapshot& s, int)
          {
              s.grainSize = 2000.0f;
              s.grainDensity = 20.0f;
              s.grainReverseProbability = 0.5f;
          },
          [] (int index) { return index == 0 ? notesOn ({ 48, 55, 64 }) : juce::MidiBuffer(); }, {}, 500 },
        // About 24 grains wanted at once: launches meet full slots and slots
        // that free on the very sample they are tried.
        { "contended slots", 2, 48000.0, 48000.0,
          [] (LayerParameterSnapshot& s, int)
          {
              s.grainDensity = 100.0f;
              s.grainSize = 240.0f;
              s.grainPositionJitter = 0.1f;
          },
          [] (int index) { return index == 0 ? notesOn ({ 60, 67 }) : juce::MidiBuffer(); }, {}, 2000 },
    };

    for (const auto& sc : scenarios)
    {
        SCOPED_TRACE (sc.name);
        float loudest = 0.0f;
        renderBothForms (sc, [&] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int i)
        {
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < a.getNumSamples(); ++j)
                    ASSERT_EQ (a.getSample (c, j), b.getSample (c, j)) << "chunk " << i << ", channel " << c << ", sample " << j;
            if (a.getNumSamples() > 0)
                loudest = std::max (loudest, a.getMagnitude (0, a.getNumSamples()));
        });
        EXPECT_GT (loudest, 0.05f) << "the scenario made sound";
    }
}

//==============================================================================
// With Grain Size moving, grains of many lengths sound at once. Only the
// newest length has its window computed once from the sine table; a grain of
// any other length computes its window from its age (a polynomial, no table
// lookups), so that a modulated grain size costs no more than a fixed one.
// The two windows differ by at most 4.2e-7 at any age of any length (both
// are within 4.3e-7 of the exact Hann window). The window only scales what a
// grain reads, so the output can differ from the plain form's by at most that
// much of every sounding grain's read: with 8 x 24 grains, reads up to 1.25
// times the source's peak (the cubic's overshoot) and the voice level 0.32,
// a bound far above what the renders below show, which is a difference some
// 120 dB below the signal.
TEST (GranularEngine, WithGrainSizeMovingStaysWithinTheWindowErrorOfThePlainForm)
{
    constexpr double windowError = 4.3e-7;
    const EquivalenceScenario scenarios[] = {
        { "grain size stepping between its extremes, full slots and silent stretches", 1, 44100.0, 48000.0,
          [] (LayerParameterSnapshot& s, int i)
          {
              const float sizes[] = { 8.0f, 2000.0f, 35.5f, 300.0f, 1000.0f };
              s.grainSize = sizes[(i / 7) % 5];
              s.grainDensity = (i / 35) % 2 == 0 ? 100.0f : 0.2f;
              s.grainPitchJitter = 2.0f;
              s.grainStereoSpread = 0.3f;
          },
          busyNotes, [] (int i) { return i % 40 >= 33; } },
        { "grain size under an LFO with every slot sounding", 2, 48000.0, 48000.0,
          [] (LayerParameterSnapshot& s, int i)
          {
              s.grainSize = 650.0f + 350.0f * (float) std::sin (0.02 * i);
              s.grainDensity = 100.0f;
              s.grainPositionJitter = 0.2f;
              s.grainPitchJitter = 0.1f;
              s.grainReverseProbability = 0.25f;
              s.grainStereoSpread = 0.65f;
          },
          [] (int index) { return index == 0 ? notesOn ({ 48, 52, 55, 59, 62, 65, 69, 72 }) : juce::MidiBuffer(); }, {}, 1200 },
    };

    for (const auto& sc : scenarios)
    {
        SCOPED_TRACE (sc.name);
        const auto source = richAudio (sc.channels, (int) (2.0 * sc.fileRate), sc.fileRate);
        float sourcePeak = 0.0f;
        for (int c = 0; c < source.getNumChannels(); ++c)
            sourcePeak = std::max (sourcePeak, source.getMagnitude (c, 0, source.getNumSamples()));
        const double bound = 8 * 24 * 1.25 * sourcePeak * windowError * 0.32;

        double largest = 0.0, errorEnergy = 0.0, signalEnergy = 0.0;
        renderBothForms (sc, [&] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int)
        {
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < a.getNumSamples(); ++j)
                {
                    const double difference = (double) a.getSample (c, j) - (double) b.getSample (c, j);
                    largest = std::max (largest, std::abs (difference));
                    errorEnergy += difference * difference;
                    signalEnergy += (double) b.getSample (c, j) * (double) b.getSample (c, j);
                }
        });

        EXPECT_GT (signalEnergy, 0.0) << "the scenario made sound";
        EXPECT_GT (errorEnergy, 0.0) << "grains of other lengths took the computed window";
        EXPECT_LE (largest, bound);
        const double errorToSignalDb = 10.0 * std::log10 (errorEnergy / signalEnergy);
        EXPECT_LT (errorToSignalDb, -120.0);
        std::cout << "[ measured ] " << sc.name << ": largest difference " << largest << " (bound " << bound
                  << "), difference " << errorToSignalDb << " dB against the signal\n";
    }
}

//==============================================================================
// A grain keeps its Hann shape when Grain Size moves while it sounds: the
// first 100 ms grain's window comes from the sine table until the size moves
// to 50 ms a quarter of the way in, then from its age. Both halves stay within
// the windows' error of the exact Hann window, so the grain neither steps nor
// changes shape where the way of computing it changes.
TEST (GranularEngine, AGrainKeepsItsHannShapeWhenGrainSizeMovesWhileItSounds)
{
    constexpr double rate = 48000.0;
    constexpr size_t length = 4800;
    GranularRig rig (rate, dcSample (rate), 64);
    const int moveAtChunk = (int) (length / 4) / rig.chunk;
    const auto out = rig.render ((int) length + 64, atFirstChunk (noteOn (60)), [moveAtChunk] (LayerParameterSnapshot& s, int index)
    {
        s.grainSize = index < moveAtChunk ? 100.0f : 50.0f;
    });

    // Level of the window's peak: the constant sample, the grain's centre
    // pan and the voice level; the 1 ms attack is over after 48 samples.
    const double level = (double) baselineDcValue * std::cos (juce::MathConstants<double>::pi / 4.0) * grainVoiceLevel;
    for (size_t i = 48; i < length; ++i)
        ASSERT_NEAR (out.left[i] / level, hann (i, length), 6e-7) << "age " << i << " (the size moved at " << moveAtChunk * rig.chunk << ")";
    EXPECT_EQ (out.left[length], 0.0f) << "the grain ends at its own length";
}

//==============================================================================
// The Granular engine at its worst case inside the whole audio callback:
// eight voices with every grain slot busy, note churn and steals, jitters,
// spacing mode, reverse, one-shot read heads, region and Reloop moves, mode
// and bypass fades, and a new sample committed mid-run. No allocation and no
// lock on the audio thread.
TEST (AudioThreadSafety, GranularAtTheWorstCaseNeitherAllocatesNorLocks)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 900;
    const int blockSizes[] = { 256, 64, 1, 255, 700, 0, 128, 1024 };

    KelmoraAudioProcessor processor;
    prepareStereoOutput (processor, sampleRate, preparedBlock);
    useGranularBaselinePatch (processor);
    setPlainParameter (processor, ParamIDs::layer1::grain::density, 100.0f);
    setPlainParameter (processor, ParamIDs::layer1::grain::size, 1000.0f);
    setPlainParameter (processor, ParamIDs::layer1::grain::positionJitter, 0.4f);
    setPlainParameter (processor, ParamIDs::layer1::grain::pitchJitter, 3.0f);
    setPlainParameter (processor, ParamIDs::layer1::grain::reverseProbability, 0.3f);
    setPlainParameter (processor, ParamIDs::layer1::grain::stereoSpread, 0.8f);
    setPlainParameter (processor, ParamIDs::layer1::amp::release, 3.0f);
    processor.getLayerEngine().submitSample (makeSampleData (richAudio (2, 96000, sampleRate), sampleRate));

    const auto run = runTrappedBlocks (processor, numBlocks, 50, blockSizes, [&] (int i, int, juce::MidiBuffer& midi)
    {
        if (i == 0 || i == 500)
            for (int note = 50; note < 58; ++note)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
        if (i % 40 == 20)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 24, (juce::uint8) 90), 0); // a steal
        if (i % 40 == 30)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (i - 10) % 24), 0);

        // Parameter moves between blocks, as a host or the editor would make them.
        if (i % 90 == 45)
            setPlainParameter (processor, ParamIDs::layer1::sample::start, (float) ((i / 90) % 4) * 0.1f);
        if (i % 60 == 15)
            setPlainParameter (processor, ParamIDs::layer1::sample::reloop, (float) ((i / 60) % 3) * 0.5f);
        if (i % 70 == 35)
            setPlainParameter (processor, ParamIDs::layer1::grain::size, (float) (100 + (i / 70) % 5 * 400));
        if (i % 130 == 65)
            setPlainParameter (processor, ParamIDs::layer1::sample::reverse, (float) ((i / 130) % 2));
        if (i % 110 == 55)
            setPlainParameter (processor, ParamIDs::layer1::sample::playbackLoop, (i / 110) % 3 == 2 ? 0.0f : 1.0f);
        if (i % 120 == 60)
            setPlainParameter (processor, ParamIDs::layer1::grain::spacingMode, (float) ((i / 120) % 2));
        if (i == 300 || i == 330)
            setPlainParameter (processor, ParamIDs::layer1::engine::mode,
                               plainValueOf (i == 300 ? PlaybackMode::transwave : PlaybackMode::granular));
        if (i == 400 || i == 430)
            setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, i == 400 ? 1.0f : 0.0f);
        if (i == 600) // the message thread submits; the audio thread commits in a trapped block
            processor.getLayerEngine().submitSample (makeSampleData (richAudio (1, 30000, 44100.0), 44100.0));
    });
    const auto& total = run.total;
    const float loudest = run.loudest;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_GT (loudest, 0.2f) << "the grains sounded while trapped";
    processor.releaseResources();
}
