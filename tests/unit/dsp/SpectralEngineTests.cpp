// What the Spectral engine plays: its level, pitch and stretch, the stereo
// image, one note at a time, freeze, the read speed, one-shot regions and
// ramps instead of clicks. The ring and its renderer thread are tested in
// SpectralRendererTests.cpp.

#include "SpectralEngineTestRig.h"

using namespace Kelmora;
using namespace KelmoraTest;
using namespace SpectralEngineTest;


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

        for (const auto window : { FftWindow::samples2048, FftWindow::samples4096, FftWindow::samples8192 })
            for (const float stretch : { 1.0f, 2.0f, 4.0f, 200.0f })
            {
                SCOPED_TRACE (testing::Message() << partials.front() << " Hz and " << partials.size() - 1
                                                 << " more, window " << (2048 << indexOf (window)) << ", stretch " << stretch);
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
    rig.snapshot.spectralWindowSize = FftWindow::samples8192;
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
