// The Transwave engine: level, pitch at any cycle length, the Step and Linear
// scans, short and silent samples, voice stealing, the seam, reverse, stereo,
// the playhead and held notes across silent chunks. The Spectral morph and
// the audio-thread checks are in TranswaveSpectralMorphTests.cpp.

#include "TranswaveEngineTestRig.h"

using namespace Kelmora;
using namespace KelmoraTest;
using namespace TranswaveEngineTest;


//==============================================================================
// Level through the layer: one voice on a constant 0.1 sample gives
// 0.1 x 0.5 (voice) x sqrt 0.5 (centre pan). The Spectral morph zeroes the DC
// bin, so a constant sample gives (near) nothing.
TEST (TranswaveEngine, LevelOfAConstantSampleFollowsMorphAndVelocity)
{
    constexpr double rate = 44100.0;
    const float reference = baselineDcValue * voiceLevel * centre;
    ASSERT_NEAR (reference, 0.0353553f, 1e-7f);

    for (const auto morph : { step, linear, spectral })
        for (const int velocity : { 127, 64, 1 })
        {
            SCOPED_TRACE (testing::Message() << morphName (morph) << ", velocity " << velocity);
            TranswaveLayerRig rig (rate, makeSampleData (makeBaselineDcAudio(), rate), morph);
            const auto out = rig.render ((int) (0.1 * rate), atFirstChunk (noteOn (69, velocity)));
            const float expected = morph == spectral ? 0.0f : reference * (float) velocity / 127.0f;
            for (size_t i : { (size_t) (0.01 * rate), (size_t) (0.05 * rate), out.size() - 1 })
            {
                EXPECT_NEAR (out.left[i], expected, 1e-6f) << i;
                EXPECT_NEAR (out.right[i], expected, 1e-6f) << i;
            }
            EXPECT_LT (peak (out.left, 0, out.size()), (morph == spectral ? 1e-5f : expected * 1.000001f + 1e-7f));
        }
}

//==============================================================================
// Pitch does not depend on the cycle length: note 69 plays 440 Hz, a period
// of 100.227 samples at 44.1 kHz, for short and long frames and every morph;
// note 81 and coarse +12 both play 880 Hz. The noise is smoothed in step with
// the frame (white for 16 samples) so that one cycle holds a waveform that
// Step and Linear can play without aliasing, and the waveform's period can be
// measured.
TEST (TranswaveEngine, PitchIs440HzAtNote69ForAnyCycleLength)
{
    constexpr double rate = 44100.0;
    struct Case { float cycle; int note; float coarse; double period; };
    const Case cases[] = {
        { 16.0f, 69, 0.0f, rate / 440.0 },
        { 512.0f, 69, 0.0f, rate / 440.0 },
        { 8192.0f, 69, 0.0f, rate / 440.0 },
        { 512.0f, 81, 0.0f, rate / 880.0 },
        { 512.0f, 69, 12.0f, rate / 880.0 },
        { 8192.0f, 57, 12.0f, rate / 440.0 },
    };
    ASSERT_NEAR (rate / 440.0, 100.227, 0.001);

    for (const auto morph : { step, linear, spectral })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << morphName (morph) << ", cycle " << c.cycle << ", note " << c.note << ", coarse " << c.coarse);
            TranswaveLayerRig rig (rate, noiseSample (44100, rate, 1, std::max (1, (int) c.cycle / 16)), morph);
            rig.snapshot.transwaveCycle = c.cycle;
            rig.snapshot.coarseTune = c.coarse;
            // Measured after the layer's 80 ms coarse-tuning glide.
            const auto out = rig.render ((int) (1.1 * rate), atFirstChunk (noteOn (c.note)));
            const auto from = (size_t) (0.1 * rate);
            EXPECT_NEAR (measurePeriod (out.left, from, out.size(), 30, 200), c.period, 0.001);
            EXPECT_EQ (out.left, out.right) << "a mono sample gives both sides the same";
        }
}

//==============================================================================
// A sample of constant frames shows the scan frame by frame: scan 1 moves
// through the source at its recorded speed, one 512-sample frame every 5.1
// cycles of note 69. The frame changes only where a cycle begins. With the
// region looping the scan wraps to the first frame; playing once, it holds
// the last frame, and a reversed scan leaves it at once.
TEST (TranswaveEngine, StepScanChangesFrameOnlyAtCycleBoundaries)
{
    constexpr double rate = 44100.0;
    constexpr int frameLength = 512;
    const std::vector<float> levels { 0.05f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f, 0.75f };
    const Cycles cycles { rate / 440.0 };
    const int regionOutputSamples = frameLength * (int) levels.size(); // scan 1 at the sample's own rate

    for (const bool wrap : { true, false })
    {
        SCOPED_TRACE (wrap ? "looping region: the scan wraps" : "playing once: the scan holds");
        TranswaveLayerRig rig (rate, dcFramesSample (frameLength, levels), step);
        rig.snapshot.transwaveSeam = 0.0f;
        rig.snapshot.transwaveScan = 1.0f;
        rig.snapshot.playbackLoop = wrap;
        const int reverseAt = (int) (2.5 * regionOutputSamples) / rig.chunk;
        const auto out = rig.render (3 * regionOutputSamples, atFirstChunk (noteOn (69)),
                                     [&] (LayerParameterSnapshot& s, int index) { if (index >= reverseAt) s.transwaveScan = -1.0f; });

        // Every cycle (after the attack) holds one frame's level throughout,
        // except perhaps its last sample, which interpolates towards the
        // sample after the frame.
        std::vector<int> frameOfCycle;
        for (int k = 1; cycles.firstSample (k + 1) < out.size(); ++k)
        {
            const float level = out.left[cycles.middleSample (k)] / (voiceLevel * centre);
            const auto found = std::find_if (levels.begin(), levels.end(), [&] (float l) { return std::abs (l - level) < 1e-5f; });
            ASSERT_NE (found, levels.end()) << "cycle " << k << " plays one frame, not a mixture: " << level;
            frameOfCycle.push_back ((int) (found - levels.begin()));
            for (size_t i = cycles.firstSample (k) + 1; i + 1 < cycles.firstSample (k + 1); ++i)
                ASSERT_EQ (out.left[i], out.left[cycles.middleSample (k)]) << "no change inside cycle " << k << " at " << i;
        }

        // The frames in the order of the cycles: 0, 1, ... 7, each for about
        // 512 / 100.2 cycles; then 0 again (wrap) or 7 held (once).
        const auto cycleAt = [&] (double outputSample) { return (size_t) (outputSample / cycles.period) - 1; };
        for (int f = 0; f < (int) levels.size(); ++f)
        {
            const auto middleOfFrame = cycleAt ((f + 0.5) * frameLength);
            EXPECT_EQ (frameOfCycle[middleOfFrame], f) << "first pass, frame " << f;
        }
        int changes = 0;
        for (size_t k = 1; k < cycleAt (2.5 * regionOutputSamples); ++k)
            if (frameOfCycle[k] != frameOfCycle[k - 1])
            {
                ++changes;
                EXPECT_EQ (frameOfCycle[k], (frameOfCycle[k - 1] + 1) % (int) levels.size()) << "frames follow one another, cycle " << k;
            }

        const auto secondPass = cycleAt (1.5 * regionOutputSamples + 256);
        if (wrap)
        {
            EXPECT_EQ (changes, 2 * (int) levels.size() - 1 + 4) << "two and a half passes";
            EXPECT_EQ (frameOfCycle[secondPass], 4) << "the second pass after wrapping";
        }
        else
        {
            EXPECT_EQ (changes, (int) levels.size() - 1) << "one pass, then the last frame";
            EXPECT_EQ (frameOfCycle[secondPass], 7) << "held at the last frame";
        }

        // Scan -1 from two and a half passes on: looping, the scan runs back
        // from frame 4 into 3; held at the end, it leaves frame 7 at once.
        const auto reversed = cycleAt (reverseAt * rig.chunk);
        const auto halfAFrameLater = cycleAt (reverseAt * rig.chunk + frameLength / 2 + cycles.period);
        EXPECT_EQ (frameOfCycle[halfAFrameLater], wrap ? 3 : 6) << "from frame " << frameOfCycle[reversed];
    }
}

// The Linear morph crossfades where Step jumps. On the same constant frames,
// Step changes level from one cycle to the next; Linear moves inside each
// cycle, in small steps, from the previous boundary's blend to the new one,
// and carries on across the boundary.
TEST (TranswaveEngine, LinearScanGlidesBetweenFrames)
{
    constexpr double rate = 44100.0;
    const std::vector<float> levels { 0.1f, 0.5f, 0.2f, 0.6f };
    const Cycles cycles { rate / 440.0 };
    for (const auto morph : { step, linear })
    {
        SCOPED_TRACE (morphName (morph));
        TranswaveLayerRig rig (rate, dcFramesSample (512, levels), morph);
        rig.snapshot.transwaveSeam = 0.0f;
        rig.snapshot.transwaveScan = 1.0f;
        const auto out = rig.render (4 * 2048, atFirstChunk (noteOn (69)));
        std::vector<float> x (out.left.size());
        std::transform (out.left.begin(), out.left.end(), x.begin(), [] (float v) { return v / (voiceLevel * centre); });

        // Inside cycles (leaving out the last sample, which interpolates
        // towards the sample after the frame) and across boundaries.
        float inside = 0.0f, across = 0.0f;
        int between = 0;
        for (int k = 1; cycles.firstSample (k + 1) + 2 < x.size(); ++k)
        {
            inside = std::max (inside, largestStep (x, cycles.firstSample (k) + 1, cycles.firstSample (k + 1) - 1));
            const size_t boundary = cycles.firstSample (k + 1);
            across = std::max (across, std::abs (x[boundary + 1] - x[boundary - 2]));
            const float middle = x[cycles.middleSample (k)];
            between += std::none_of (levels.begin(), levels.end(), [&] (float l) { return std::abs (l - middle) < 1e-4f; });
        }
        if (morph == step)
        {
            EXPECT_EQ (inside, 0.0f);
            EXPECT_GT (across, 0.29f) << "Step jumps from frame to frame";
            EXPECT_EQ (between, 0);
        }
        else
        {
            EXPECT_LT (inside, 0.002f);
            EXPECT_LT (across, 0.006f) << "Linear glides";
            EXPECT_GT (between, 60) << "most cycles play a mixture";
        }
    }
}

//==============================================================================
// A sample too short to cut a cycle from (fewer than four samples) gives exact
// zeros for every morph, and the playhead keeps reporting nothing.
TEST (TranswaveEngine, SampleShorterThanOneUsableCycleGivesExactSilence)
{
    constexpr double rate = 44100.0;
    for (const int length : { 1, 2, 3 })
        for (const auto morph : { step, linear, spectral })
        {
            SCOPED_TRACE (testing::Message() << length << " samples, " << morphName (morph));
            TranswaveLayerRig rig (rate, makeSampleData (makeConstantAudio (length, { 0.5f, -0.5f }), rate), morph);
            rig.snapshot.transwaveScan = 2.0f;
            const auto out = rig.render (8192, [] (int index) { return index % 16 == 0 ? notesOn ({ 57 + index / 16 }) : juce::MidiBuffer(); });
            EXPECT_TRUE (allZero (out.left, 0, out.size()));
            EXPECT_TRUE (allZero (out.right, 0, out.size()));
            EXPECT_FLOAT_EQ (rig.layer.getSamplePlayheadPosition(), -1.0f);
        }

    // Four samples are enough.
    TranswaveLayerRig rig (rate, makeSampleData (makeConstantAudio (4, { 0.5f }), rate), linear);
    const auto out = rig.render (1024, atFirstChunk (noteOn (60)));
    EXPECT_NEAR (out.left.back(), 0.5f * voiceLevel * centre, 1e-6f);
}

//==============================================================================
// Eight held notes sound at eight voices' level; a ninth steals the oldest,
// whose last output decays over about 4 ms, so the level never exceeds nine
// voices, never dips below eight, and settles at eight.
TEST (TranswaveEngine, NinthNoteStealsToEightVoicesLevel)
{
    constexpr double rate = 44100.0;
    const float one = baselineDcValue * voiceLevel * centre;
    for (const auto morph : { step, linear })
    {
        SCOPED_TRACE (morphName (morph));
        TranswaveLayerRig rig (rate, makeSampleData (makeBaselineDcAudio(), rate), morph);
        rig.snapshot.attack = 0.0f; // the new note at full level at once: what is above eight voices is the residual
        const auto out = rig.render (9600, [] (int index)
        {
            if (index == 0)
                return notesOn ({ 60, 61, 62, 63, 64, 65, 66, 67 });
            if (index == 40)
                return noteOn (72);
            return juce::MidiBuffer();
        });

        const size_t steal = 40 * 64;
        EXPECT_NEAR (out.left[steal - 1], 8.0f * one, 1e-5f);
        EXPECT_LE (peak (out.left, 0, out.size()), 9.0f * one * (1.0f + 1e-5f));
        for (size_t i = steal; i < out.size(); ++i)
            ASSERT_GE (out.left[i], 8.0f * one - 1e-5f) << "no dip at " << i;
        const float excessAtSteal = out.left[steal] - 8.0f * one;
        const float excessAfter4ms = out.left[steal + (size_t) (0.004 * rate)] - 8.0f * one;
        EXPECT_NEAR (excessAtSteal, one, 1e-5f) << "the stolen voice's last output";
        EXPECT_NEAR (excessAfter4ms / excessAtSteal, std::exp (-1.0f), 0.01f);
        EXPECT_NEAR (out.left.back(), 8.0f * one, 1e-5f) << "eight voices";
    }
}

//==============================================================================
// The seam glides the end of every cycle into the audio just before the
// frame, so on a source that runs on smoothly the cycle ends on the value it
// starts with. A seam above 0.5 acts as 0.5.
TEST (TranswaveEngine, SeamMakesTheCycleEndWhereItStarts)
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> ramp (1, 4096);
    for (int i = 0; i < 4096; ++i)
        ramp.setSample (0, i, (float) i / 4096.0f - 0.5f);
    const auto sample = makeSampleData (ramp, rate);

    std::vector<Recording> outs;
    for (const float seam : { 0.0f, 0.15f, 0.5f, 0.9f })
    {
        SCOPED_TRACE (testing::Message() << "seam " << seam);
        TranswaveRig rig (rate, sample, step);
        rig.snapshot.transwaveSeam = seam;
        rig.snapshot.transwavePosition = 3.0f / 7.0f; // frame 3 of 8: the ramp from -0.125 to 0
        outs.push_back (rig.render (4096, atFirstChunk (noteOn (69))));
        const float largest = largestStep (outs.back().left, 10, outs.back().size()) / voiceLevel;
        if (seam == 0.0f)
            EXPECT_NEAR (largest, 0.125f, 0.002f) << "the plain cycle jumps back at every boundary";
        else
            EXPECT_LT (largest, seam < 0.5f ? 0.016f : 0.006f);
    }
    EXPECT_EQ (outs[3].left, outs[2].left);
}

// Reverse reads every cycle backwards: a rising ramp falls.
TEST (TranswaveEngine, ReverseReadsTheCycleBackwards)
{
    constexpr double rate = 44100.0;
    // Frames that rise for three quarters of their length and fall for one.
    juce::AudioBuffer<float> ramp (1, 2048);
    for (int i = 0; i < 2048; ++i)
    {
        const int j = i % 512;
        ramp.setSample (0, i, j < 384 ? (float) j / 384.0f - 0.5f : 0.5f - (float) (j - 384) / 128.0f);
    }
    for (const auto morph : { step, linear, spectral })
        for (const bool reverse : { false, true })
        {
            SCOPED_TRACE (testing::Message() << morphName (morph) << (reverse ? ", reverse" : ""));
            TranswaveRig rig (rate, makeSampleData (ramp, rate), morph);
            rig.snapshot.transwaveSeam = 0.0f;
            rig.snapshot.reverse = reverse;
            const auto out = rig.render (4096, atFirstChunk (noteOn (57)));
            int rising = 0, falling = 0;
            for (size_t i = 1000; i < out.size(); ++i)
                (out.left[i] > out.left[i - 1] ? rising : falling) += 1;
            if (reverse)
                EXPECT_NEAR ((double) falling / (rising + falling), 0.75, 0.02);
            else
                EXPECT_NEAR ((double) rising / (rising + falling), 0.75, 0.02);
        }
}

// A stereo sample keeps its sides in every morph.
TEST (TranswaveEngine, StereoSampleKeepsItsSides)
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, 2048);
    for (int i = 0; i < 2048; ++i)
    {
        const double x = 2.0 * juce::MathConstants<double>::pi * (i % 512) / 512.0;
        audio.setSample (0, i, 0.4f * (float) std::sin (x));
        audio.setSample (1, i, 0.2f * (float) std::sin (2.0 * x));
    }
    for (const auto morph : { step, linear, spectral })
    {
        SCOPED_TRACE (morphName (morph));
        TranswaveRig rig (rate, makeSampleData (audio, rate), morph);
        rig.snapshot.transwaveSeam = 0.0f;
        const auto out = rig.render (8192, atFirstChunk (noteOn (57)));
        EXPECT_NEAR (peak (out.left, 4096, out.size()), 0.4f * voiceLevel, 0.004f);
        EXPECT_NEAR (peak (out.right, 4096, out.size()), 0.2f * voiceLevel, 0.004f);
        EXPECT_NEAR (measurePeriod (out.left, 1024, out.size(), 50, 400), rate / 220.0, 0.01);
        EXPECT_NEAR (measurePeriod (out.right, 1024, out.size(), 50, 400), rate / 440.0, 0.01) << "the right side's second harmonic";
    }
}

//==============================================================================
// The playhead is the newest voice's scan position as a share of the sample,
// -1 once nothing sounds. It reaches the layer's read-back while Transwave is
// heard.
TEST (TranswaveEngine, PlayheadFollowsTheNewestVoicesScanPosition)
{
    constexpr double rate = 44100.0;
    const auto sample = dcFramesSample (512, std::vector<float> (8, 0.2f));
    TranswaveLayerRig rig (rate, sample, linear);
    rig.snapshot.transwaveSeam = 0.0f;
    EXPECT_FLOAT_EQ (rig.layer.getSamplePlayheadPosition(), -1.0f);

    rig.snapshot.transwavePosition = 3.0f / 7.0f;
    rig.render (1024, atFirstChunk (noteOn (60)));
    EXPECT_NEAR (rig.layer.getSamplePlayheadPosition(), 3.0f * 512.0f / 4095.0f, 1e-6f) << "frame 3 of 8";

    // A newer note taken with the position at frame 6 owns the playhead.
    rig.snapshot.transwavePosition = 6.0f / 7.0f;
    rig.render (1024, atFirstChunk (noteOn (64)));
    EXPECT_NEAR (rig.layer.getSamplePlayheadPosition(), 6.0f * 512.0f / 4095.0f, 1e-6f);

    // Scanning moves it; releasing every note brings back -1.
    rig.snapshot.transwaveScan = 1.0f;
    float last = rig.layer.getSamplePlayheadPosition();
    for (int i = 0; i < 6; ++i)
    {
        rig.render (256);
        const float now = rig.layer.getSamplePlayheadPosition();
        EXPECT_TRUE (now > last || now < 0.1f) << "moves forward, wrapping at the end: " << last << " -> " << now;
        last = now;
    }
    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    rig.render (4096, atFirstChunk (off));
    EXPECT_FLOAT_EQ (rig.layer.getSamplePlayheadPosition(), -1.0f);
}

// The waveform panel polls the scan position from the message thread while
// the audio thread renders: every value it reads is -1 or inside the sample.
TEST (TranswaveEngine, ScanPositionReadFromAnotherThreadWhileRendering)
{
    constexpr double rate = 44100.0;
    TranswaveLayerRig rig (rate, noiseSample (44100), spectral);
    rig.snapshot.transwaveScan = 3.0f;
    std::atomic<bool> done { false };
    std::atomic<int> outside { 0 }, reads { 0 };
    std::thread reader ([&]
    {
        do
        {
            const float position = rig.layer.getSamplePlayheadPosition();
            if (! (position == -1.0f || (position >= 0.0f && position <= 1.0f)))
                ++outside;
            ++reads;
        } while (! done.load());
    });
    // The render is short: let the reader get going first, so it overlaps.
    while (reads.load() == 0)
        std::this_thread::yield();
    rig.render ((int) (0.5 * rate), [] (int index)
    {
        if (index % 50 == 0)
            return notesOn ({ 48 + (index / 50) % 24 });
        if (index % 50 == 40)
        {
            juce::MidiBuffer off;
            off.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            return off;
        }
        return juce::MidiBuffer();
    });
    done = true;
    reader.join();
    EXPECT_EQ (outside.load(), 0);
    EXPECT_GT (reads.load(), 0);
}

// A cycle longer than the region makes the whole region one frame, so
// position and scan change nothing.
TEST (TranswaveEngine, CycleLongerThanTheRegionIgnoresPositionAndScan)
{
    constexpr double rate = 44100.0;
    const auto sample = noiseSample (4000);
    std::vector<Recording> outs;
    for (const float position : { 0.0f, 0.7f })
        for (const float scan : { 0.0f, 3.0f })
        {
            TranswaveRig rig (rate, sample, linear);
            rig.snapshot.transwaveCycle = 8192.0f;
            rig.snapshot.transwavePosition = position;
            rig.snapshot.transwaveScan = scan;
            outs.push_back (rig.render (4096, atFirstChunk (noteOn (60))));
        }
    for (size_t i = 1; i < outs.size(); ++i)
        EXPECT_EQ (outs[i].left, outs[0].left) << i;
    EXPECT_GT (peak (outs[0].left, 0, outs[0].size()), 0.1f);
}

//==============================================================================
// Silence in, silence out: a sample of zeros gives exact zeros in every morph.
// Non-finite parameter values (which modulation should never produce) leave
// the output finite and the voice playing.
TEST (TranswaveEngine, SilentSampleGivesExactZerosAndNonFiniteParametersStayFinite)
{
    constexpr double rate = 44100.0;
    for (const auto morph : { step, linear, spectral })
    {
        SCOPED_TRACE (morphName (morph));
        TranswaveRig silent (rate, makeSampleData (makeConstantAudio (8192, { 0.0f, 0.0f }), rate), morph);
        silent.snapshot.transwaveScan = 1.5f;
        const auto quiet = silent.render (8192, atFirstChunk (notesOn ({ 40, 60, 80, 100 })));
        EXPECT_TRUE (allZero (quiet.left, 0, quiet.size()));
        EXPECT_TRUE (allZero (quiet.right, 0, quiet.size()));

        TranswaveRig rig (rate, noiseSample (8192), morph);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const auto out = rig.render (8192, atFirstChunk (noteOn (60)), [&] (LayerParameterSnapshot& s, int index)
        {
            s.transwavePosition = index % 4 == 1 ? nan : 0.3f;
            s.transwaveCycle = index % 4 == 2 ? inf : 512.0f;
            s.transwaveScan = index % 4 == 3 ? nan : 1.0f;
            s.transwaveSeam = index % 5 == 4 ? nan : 0.1f;
        });
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
        EXPECT_GT (peak (out.left, 4096, out.size()), 0.05f);
    }
}

// A note held while Transwave is not heard sounds, from its attack, once the
// engine is heard again; and the Spectral table is rebuilt then.
TEST (TranswaveEngine, HeldNoteFadesInAgainAfterSilentChunks)
{
    constexpr double rate = 44100.0;
    const auto sample = sineFramesSample (512, { 0.4f, 0.4f });
    for (const auto morph : { linear, spectral })
    {
        SCOPED_TRACE (morphName (morph));
        TranswaveRig rig (rate, sample, morph);
        rig.snapshot.attack = 0.01f;
        rig.snapshot.transwaveSeam = 0.0f;
        rig.render (2048, atFirstChunk (noteOn (69)));
        for (int i = 0; i < 10; ++i)
            rig.engine.processSilent (juce::MidiBuffer(), rig.snapshot);
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), -1.0f);

        const auto out = rig.render (2048);
        EXPECT_LT (std::abs (out.left[0]), 0.4f * voiceLevel / 400.0f) << "starts again from the envelope's start";
        const size_t attack = (size_t) (0.01 * rate);
        EXPECT_NEAR (peak (out.left, attack + 100, out.size()), 0.4f * voiceLevel, 0.004f);
        EXPECT_LT (peak (out.left, 0, attack / 2), 0.55f * 0.4f * voiceLevel);
        EXPECT_GE (rig.playheads.back(), 0.0f);
    }
}
