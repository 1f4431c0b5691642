#include <gtest/gtest.h>

#include "dsp/DirectSampleEngine.h"
#include "dsp/LoopCrossfade.h"
#include "support/EngineRigs.h"

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
constexpr float voiceLevel = 0.72f; // one voice at full velocity and envelope

// A Direct engine prepared at an output rate, rendering in small chunks.
struct DirectRig : PlaybackEngineRig<DirectSampleEngine>
{
    explicit DirectRig (double outputRate, std::shared_ptr<const SampleData> sample = {}, int chunkSize = 64)
        : PlaybackEngineRig (outputRate, std::move (sample), directSnapshot(), chunkSize)
    {
    }
};

std::shared_ptr<const SampleData> sineSample (double rate, double seconds = 2.0, double frequency = 441.0)
{
    return makeSampleData (makeSineAudio ((int) (rate * seconds), rate, frequency, 0.5f), rate);
}

std::shared_ptr<const SampleData> constantSample (int length, std::initializer_list<float> values, double rate = 48000.0)
{
    return makeSampleData (makeConstantAudio (length, values), rate);
}
} // namespace

//==============================================================================
TEST (DirectEngine, PitchFollowsNoteTuningAndRates)
{
    struct Case { double fileRate, outputRate; int note; float coarse, fine; double expectedHz; };
    const Case cases[] = {
        { 44100.0, 44100.0, 60, 0.0f, 0.0f, 441.0 },            // recorded speed
        { 44100.0, 44100.0, 72, 0.0f, 0.0f, 882.0 },            // an octave up doubles the speed
        { 44100.0, 44100.0, 48, 0.0f, 0.0f, 220.5 },
        { 48000.0, 44100.0, 60, 0.0f, 0.0f, 441.0 },            // a 48 kHz file keeps its pitch at 44.1 kHz
        { 44100.0, 96000.0, 60, 0.0f, 0.0f, 441.0 },
        { 44100.0, 44100.0, 60, 7.0f, 0.0f, 441.0 * std::pow (2.0, 7.0 / 12.0) },
        { 44100.0, 44100.0, 60, 0.0f, 50.0f, 441.0 * std::pow (2.0, 0.5 / 12.0) },
        { 44100.0, 48000.0, 67, -12.0f, -100.0f, 441.0 * std::pow (2.0, -6.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "file " << c.fileRate << " Hz, output " << c.outputRate << " Hz, note " << c.note
                                         << ", coarse " << c.coarse << ", fine " << c.fine);
        DirectRig rig (c.outputRate, sineSample (c.fileRate));
        rig.snapshot.coarseTune = c.coarse;
        rig.snapshot.fineTune = c.fine;
        const auto out = rig.render ((int) (0.5 * c.outputRate), DirectRig::atFirstChunk (noteOn (c.note)));

        const double measured = estimateFrequency (out.left, (size_t) (0.01 * c.outputRate), out.size(), c.outputRate);
        EXPECT_NEAR (measured, c.expectedHz, c.expectedHz * 0.001);
        EXPECT_NEAR (estimateFrequency (out.right, 0, out.size(), c.outputRate), measured, measured * 1e-6);
    }
}

//==============================================================================
TEST (DirectEngine, VoiceLevelFollowsVelocityAndVoicesAdd)
{
    struct Case { std::vector<int> notes; int velocity; float expected; };
    const Case cases[] = {
        { { 60 }, 127, 0.1f * voiceLevel },
        { { 60 }, 64, 0.1f * voiceLevel * 64.0f / 127.0f },
        { { 60, 64 }, 127, 2.0f * 0.1f * voiceLevel },
        { { 60, 61, 62, 63, 64, 65, 66, 67 }, 127, 8.0f * 0.1f * voiceLevel },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.notes.size() << " notes at velocity " << c.velocity);
        DirectRig rig (48000.0, constantSample (48000, { 0.1f }));
        const auto out = rig.render (4800, DirectRig::atFirstChunk (notesOn (c.notes, c.velocity)));
        // Attack 0: full level from the first sample on.
        for (size_t i : { (size_t) 0, (size_t) 100, out.size() - 1 })
        {
            EXPECT_NEAR (out.left[i], c.expected, 1e-6f);
            EXPECT_NEAR (out.right[i], c.expected, 1e-6f);
        }
    }
}

TEST (DirectEngine, StereoSampleKeepsItsChannels)
{
    DirectRig rig (48000.0, constantSample (48000, { 0.1f, -0.3f }));
    const auto out = rig.render (256, DirectRig::atFirstChunk (noteOn (60)));
    EXPECT_NEAR (out.left[200], 0.1f * voiceLevel, 1e-6f);
    EXPECT_NEAR (out.right[200], -0.3f * voiceLevel, 1e-6f);
}

TEST (DirectEngine, NinthNoteStealsWithoutJumpAboveNineVoices)
{
    constexpr double rate = 48000.0;
    constexpr float one = 0.1f * voiceLevel;
    DirectRig rig (rate, constantSample (96000, { 0.1f }));
    const auto out = rig.render (9600, [] (int index)
    {
        if (index == 0)
            return notesOn ({ 60, 61, 62, 63, 64, 65, 66, 67 });
        if (index == 10)
            return noteOn (72);
        return juce::MidiBuffer();
    });

    const size_t steal = 10 * 64;
    EXPECT_NEAR (out.left[steal - 1], 8.0f * one, 1e-5f);
    EXPECT_LE (peak (out.left, 0, out.size()), 9.0f * one * (1.0f + 1e-5f)) << "never above nine voices";
    for (size_t i = steal; i < out.size(); ++i)
        ASSERT_GE (out.left[i], 8.0f * one - 1e-5f) << "no dip at " << i;

    // The stolen voice's last output decays with a 4 ms time constant.
    const size_t fourMs = (size_t) (0.004 * rate);
    const float excessAtSteal = out.left[steal] - 8.0f * one;
    const float excessAfter4ms = out.left[steal + fourMs] - 8.0f * one;
    EXPECT_NEAR (excessAtSteal, one, 1e-5f);
    EXPECT_NEAR (excessAfter4ms / excessAtSteal, std::exp (-1.0f), 0.01f);
    EXPECT_NEAR (out.left.back(), 8.0f * one, 1e-5f) << "eight voices still sound";
}

// When some voices are releasing, a ninth note takes the releasing voice with
// the lowest envelope, not the oldest held note. Velocities tell the voices
// apart: what remains after the steal shows which one went.
TEST (DirectEngine, NinthNoteStealsTheQuietestReleasingVoice)
{
    constexpr float one = 0.1f * voiceLevel;
    DirectRig rig (48000.0, constantSample (96000, { 0.1f }));
    rig.snapshot.release = 30.0f; // releases barely move during the test
    const auto out = rig.render (9600, [] (int index)
    {
        juce::MidiBuffer midi;
        if (index == 0)
        {
            for (int note = 60; note < 66; ++note)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 66, (juce::uint8) 40), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0);
        }
        if (index == 1)
            midi.addEvent (juce::MidiMessage::noteOff (1, 66), 0); // released first: lowest envelope
        if (index == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 67), 0);
        if (index == 3)
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127), 0);
        return midi;
    });

    // Six held notes, the new one, and the velocity-100 note still releasing.
    const float remaining = out.left.back() / one;
    EXPECT_GT (remaining, 7.0f + 0.98f * 100.0f / 127.0f);
    EXPECT_LT (remaining, 7.0f + 100.0f / 127.0f + 1e-4f);
}

//==============================================================================
// One-shot playback fades out over the last 5 ms before the region's edge and
// then gives exact zeros, even while the key is held.
TEST (DirectEngine, OneShotFadesAtTheRegionEdgeThenExactZeros)
{
    constexpr double rate = 48000.0;
    constexpr int length = 4800;
    const int fade = (int) (0.005 * rate);
    // A rising ramp tells forward and backward playback apart.
    juce::AudioBuffer<float> ramp (1, length);
    for (int i = 0; i < length; ++i)
        ramp.setSample (0, i, 0.25f + 0.5f * (float) i / (float) length);
    const auto sample = makeSampleData (ramp, rate);

    for (const bool reverse : { false, true })
    {
        SCOPED_TRACE (reverse ? "reverse" : "forward");
        DirectRig rig (rate, sample);
        rig.snapshot.playbackLoop = false;
        rig.snapshot.reverse = reverse;
        const auto out = rig.render (2 * length, DirectRig::atFirstChunk (noteOn (60)));

        auto source = [&] (int i) { return ramp.getSample (0, reverse ? length - 1 - i : i); };
        // Starts at the region's first sample in play direction. (The read at
        // the region's last sample itself is silent, so backward playback is
        // heard from the second output sample on.)
        const int fullUntil = length - 1 - fade;
        for (int i : { 1, 2, length / 2, fullUntil - 2 })
            EXPECT_NEAR (out.left[(size_t) i], source (i) * voiceLevel, 1e-5f) << "full level at " << i;

        // The edge fade: falls steadily to nothing over the last 5 ms.
        for (int i = fullUntil + 1; i < length - 1; ++i)
            ASSERT_LE (out.left[(size_t) i], out.left[(size_t) i - 1] + 1e-7f) << i;
        const float halfWay = out.left[(size_t) (length - 1 - fade / 2)];
        EXPECT_NEAR (halfWay, 0.5f * source (length - 1 - fade / 2) * voiceLevel, 0.01f);
        EXPECT_LT (out.left[(size_t) length - 2], 0.01f);

        EXPECT_TRUE (allZero (out.left, (size_t) length - 1, out.size())) << "exact zeros after the region";
        EXPECT_TRUE (allZero (out.right, (size_t) length - 1, out.size()));
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), -1.0f) << "the voice is free although the key is held";
    }
}

//==============================================================================
// A loop whose tail does not meet its head: the crossfade must join them with
// no step larger than the sine's own steps.
TEST (DirectEngine, LoopCrossfadeJoinsTailToHeadWithoutAStep)
{
    constexpr double rate = 44100.0;
    const auto sample = sineSample (rate, 1.0);
    const float* x = sample->buffer.getReadPointer (0);
    const float endFraction = 0.50172335f; // ends a quarter-cycle into the sine: its tail sits at a crest
    const int endIndex = (int) ((float) sample->lengthInSamples * endFraction);
    const float ownStep = 0.5f * (float) (2.0 * juce::MathConstants<double>::pi * 441.0 / rate);
    ASSERT_GT (std::abs (x[endIndex - 1] - x[0]), 6.0f * ownStep) << "the plain loop would click";

    struct Case { float reloop; bool reverse; };
    const Case cases[] = { { 0.0f, false }, { 0.5f, false }, { 1.0f, false }, { 0.0f, true }, { 1.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "reloop " << c.reloop << (c.reverse ? ", reverse" : ""));
        DirectRig rig (rate, sample);
        rig.snapshot.sampleEnd = endFraction;
        rig.snapshot.reloop = c.reloop;
        rig.snapshot.reverse = c.reverse;
        const auto out = rig.render ((int) (3.0 * rate), DirectRig::atFirstChunk (noteOn (60)));

        const float measuredOwnStep = largestStep (out.left, 100, 8000);
        EXPECT_NEAR (measuredOwnStep, ownStep * voiceLevel, ownStep * voiceLevel * 0.02f);
        EXPECT_LE (largestStep (out.left, 1, out.size()), 1.5f * measuredOwnStep) << "five passes over the seam";
        EXPECT_GT (peak (out.left, out.size() - 4000, out.size()), 0.3f) << "still sounding";
    }
}

// The loop crossfade's law, seen on a sample whose head (0.6) and tail (0.2)
// differ: while the tail plays, the head fades in. Up to 10 ms of crossfade it
// is a straight crossfade with smoothed ends; from 100 ms on it keeps the power.
TEST (DirectEngine, LoopCrossfadeShapeFollowsItsLength)
{
    constexpr double rate = 48000.0;
    constexpr int length = 96000;
    juce::AudioBuffer<float> halves (1, length);
    for (int i = 0; i < length; ++i)
        halves.setSample (0, i, i < length / 2 ? 0.6f : 0.2f);
    const auto sample = makeSampleData (halves, rate);
    const float tail = 0.2f * voiceLevel, head = 0.6f * voiceLevel;

    struct Case { float reloop; int crossfade; };
    for (const auto& c : { Case { 0.0f, 240 }, Case { 1.0f, length / 2 } })
    {
        SCOPED_TRACE (c.reloop);
        DirectRig rig (rate, sample, 512);
        rig.snapshot.reloop = c.reloop;
        const auto out = rig.render (length + 512, DirectRig::atFirstChunk (noteOn (60)));

        const size_t fadeStart = (size_t) (length - c.crossfade);
        auto at = [&] (double share) { return out.left[fadeStart + (size_t) (share * c.crossfade)]; };
        if (c.reloop == 0.0f)
        {
            EXPECT_NEAR (out.left[fadeStart - 1], tail, 1e-6f) << "before the crossfade";
            EXPECT_NEAR (out.left[(size_t) length + 10], head, 1e-6f) << "after the wrap the head plays on";
            EXPECT_NEAR (at (0.5), 0.5f * (tail + head), 1e-3f) << "half-way at the middle";
            EXPECT_NEAR (at (0.25) + at (0.75), tail + head, 2e-3f) << "symmetric";
            EXPECT_LT (at (0.25), tail + 0.2f * (head - tail)) << "eases in";
        }
        else
        {
            // Half the region: the tail zone starts right where the head ends.
            EXPECT_NEAR (at (0.5), std::sqrt (0.5f) * (tail + head), 1e-3f) << "each side at -3 dB in the middle";
            EXPECT_GT (at (0.25), tail + 0.25f * (head - tail));
        }
        if (c.reloop == 0.0f)
        {
            for (size_t i = fadeStart + 1; i < (size_t) length; ++i)
                ASSERT_GE (out.left[i], out.left[i - 1] - 1e-6f) << i;
        }
    }
}

// Shifting the whole region (as Loop Shift does) carries a held note with it:
// the read position keeps its place inside the region.
TEST (DirectEngine, ShiftedRegionCarriesTheVoiceAlong)
{
    constexpr double rate = 48000.0;
    constexpr int length = 96000;
    DirectRig rig (rate, constantSample (length, { 0.3f }));
    rig.snapshot.sampleStart = 0.1f;
    rig.snapshot.sampleEnd = 0.5f;
    rig.render (4096, DirectRig::atFirstChunk (noteOn (60)));
    const float before = rig.engine.getPlayheadPosition();

    rig.snapshot.sampleStart = 0.2f;
    rig.snapshot.sampleEnd = 0.6f;
    const auto out = rig.render (64);
    EXPECT_NEAR (rig.engine.getPlayheadPosition(), before + 0.1f + 64.0f / (length - 1), 2e-5f);
    EXPECT_LT (largestStep (out.left, 0, out.size()), 1e-6f) << "a constant sample stays constant through the switch";
}

//==============================================================================
// Moving the region under a held looping note crossfades to the new region in
// 6 ms; the sample's halves have different levels so the crossfade shows.
TEST (DirectEngine, RegionMoveCrossfadesOverSixMilliseconds)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        juce::AudioBuffer<float> halves (1, 48000);
        for (int i = 0; i < 48000; ++i)
            halves.setSample (0, i, i < 24000 ? 0.2f : 0.6f);
        DirectRig rig (rate, makeSampleData (halves, 48000.0));
        const float low = 0.2f * voiceLevel, high = 0.6f * voiceLevel;
        constexpr int moveChunk = 20;

        const auto out = rig.render (3 * 4096, DirectRig::atFirstChunk (noteOn (60)), [] (LayerParameterSnapshot& s, int index)
        {
            const bool moved = index >= moveChunk;
            s.sampleStart = moved ? 0.55f : 0.0f;
            s.sampleEnd = moved ? 1.0f : 0.45f;
        });

        const size_t move = moveChunk * 64;
        const auto switchLength = (size_t) std::nearbyint (0.006 * rate);
        EXPECT_NEAR (out.left[move - 1], low, 1e-6f);
        EXPECT_NEAR (out.left[move], low, 1e-6f);
        EXPECT_GT (out.left[move + 1], low) << "the switch starts at once";
        EXPECT_LT (out.left[move + switchLength - 1], high);
        EXPECT_NEAR (out.left[move + switchLength / 2], 0.5f * (low + high), 0.01f);
        for (size_t i = move + switchLength; i < out.size(); ++i)
            ASSERT_NEAR (out.left[i], high, 1e-6f) << "new region from " << i;
        for (size_t i = move; i < move + switchLength; ++i)
            ASSERT_GE (out.left[i], out.left[i - 1] - 1e-6f) << i;
        // A smoothstep is at most 1.5 times steeper than a straight line.
        EXPECT_LE (largestStep (out.left, move - 1, move + switchLength + 1), 1.55f * (high - low) / (float) switchLength);
    }
}

//==============================================================================
TEST (DirectEngine, WithoutASampleEveryNoteIsExactSilence)
{
    for (const bool clearedSample : { false, true })
    {
        SCOPED_TRACE (clearedSample ? "sample cleared" : "never loaded");
        DirectRig rig (48000.0);
        if (clearedSample)
        {
            rig.engine.setSample (constantSample (4800, { 0.5f }));
            rig.engine.setSample (nullptr);
        }
        const auto out = rig.render (4800, [] (int index)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1 + index % 16, 20 + index, (juce::uint8) 127), index % 64);
            if (index % 5 == 4)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), 3);
            return midi;
        });
        EXPECT_TRUE (allZero (out.left, 0, out.size()));
        EXPECT_TRUE (allZero (out.right, 0, out.size()));
        EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), -1.0f);
    }
}

TEST (DirectEngine, NewSampleStopsSoundingNotesAtOnce)
{
    DirectRig rig (48000.0, constantSample (48000, { 0.5f }));
    const auto out = rig.render (1024, [&] (int index)
    {
        if (index == 0)
            return notesOn ({ 60, 64, 67 });
        if (index == 8)
            rig.engine.setSample (constantSample (48000, { 0.25f }));
        return juce::MidiBuffer();
    });
    EXPECT_NEAR (out.left[511], 3.0f * 0.5f * voiceLevel, 1e-5f);
    EXPECT_TRUE (allZero (out.left, 512, out.size())) << "the old notes stop and nothing of them remains";
    EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), -1.0f);
}

TEST (DirectEngine, NoteOnAndOffInOneChunkNeverSounds)
{
    DirectRig rig (48000.0, constantSample (48000, { 0.5f }));
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 10); // velocity 0 is a note-off
    const auto out = rig.render (512, DirectRig::atFirstChunk (midi));
    EXPECT_TRUE (allZero (out.left, 0, out.size()));
}

// While the router does not need the Direct engine a held note waits with its
// envelope at 0 and keeps its place; heard again, it fades in from there.
TEST (DirectEngine, HeldNoteFadesInAgainAfterSilentChunks)
{
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> ramp (1, 96000);
    for (int i = 0; i < 96000; ++i)
        ramp.setSample (0, i, (float) i / 96000.0f);
    DirectRig rig (rate, makeSampleData (ramp, rate));
    rig.snapshot.attack = 0.01f;

    rig.render (4800, DirectRig::atFirstChunk (noteOn (60)));
    const float playheadBefore = rig.engine.getPlayheadPosition();
    EXPECT_NEAR (playheadBefore, 4800.0f / 95999.0f, 1e-4f);

    for (int i = 0; i < 20; ++i)
        rig.engine.processSilent ({}, rig.snapshot);
    EXPECT_FLOAT_EQ (rig.engine.getPlayheadPosition(), -1.0f);

    const auto out = rig.render (960);
    EXPECT_LT (out.left[0], 0.01f) << "starts again from envelope 0";
    EXPECT_NEAR (out.left[480], (4800.0f + 480.0f) / 96000.0f * voiceLevel, 1e-3f)
        << "attack complete after 10 ms, reading where the note stopped";
    EXPECT_NEAR (rig.engine.getPlayheadPosition(), (4800.0f + 960.0f) / 95999.0f, 1e-4f);

    // A note released while inaudible is gone when the engine is heard again.
    rig.engine.processSilent (noteOff (60), rig.snapshot);
    EXPECT_TRUE (allZero (rig.render (256).left, 0, 256));
}

//==============================================================================
TEST (LoopCrossfade, RegionCrossfadeLengthAndCurve)
{
    struct Case { int64_t start, end; float reloop; double rate; int64_t crossfade; double period; float curve; };
    const Case cases[] = {
        { 0, 441000, 0.0f, 44100.0, 221, 441000.0 - 221.0, 0.0f },       // 5 ms of source time, straight
        { 0, 44100, 1.0f, 44100.0, 22050, 22050.0, 1.0f },               // half a one-second region, equal power
        { 100, 107, 1.0f, 44100.0, 0, 7.0, 0.0f },                        // under 8 samples: no crossfade
        { 0, 400, 0.0f, 44100.0, 100, 300.0, 0.0f },                     // short region: at most a quarter
        { 10, 5, 0.0f, 44100.0, 0, 1.0, 0.0f },                           // end raised to start + 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.start << ".." << c.end << " reloop " << c.reloop);
        const auto r = LoopCrossfade::makeRegion (c.start, c.end, true, c.reloop, c.rate);
        EXPECT_EQ (r.crossfadeLength, c.crossfade);
        EXPECT_DOUBLE_EQ (r.period, c.period);
        EXPECT_FLOAT_EQ (r.curve, c.curve);
        EXPECT_GE (r.end, r.start + 1);
    }
}

TEST (LoopCrossfade, ForwardWrapLandsAfterTheCrossfade)
{
    const auto r = LoopCrossfade::makeRegion (1000, 2000, true, 0.0f, 44100.0);
    EXPECT_DOUBLE_EQ (LoopCrossfade::wrap (2000.0, r), 1000.0 + (double) r.crossfadeLength);
    EXPECT_DOUBLE_EQ (LoopCrossfade::wrap (1500.25, r), 1500.25);
    EXPECT_DOUBLE_EQ (LoopCrossfade::wrap (999.0, r), 999.0 + r.period);
}

TEST (DirectEngine, ReleaseFallsInAStraightLineOverTheReleaseTime)
{
    // A constant sample makes the output the envelope itself (times the voice
    // level). After the note-off it must fall on a straight line and reach
    // exact silence after the release time, whatever the output rate.
    struct Case { double rate; float releaseSeconds; };
    const Case cases[] { { 48000.0, 0.05f }, { 48000.0, 0.5f }, { 44100.0, 0.2f }, { 96000.0, 1.2f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, release " << c.releaseSeconds << " s");
        DirectRig rig (c.rate, constantSample (4096, { 1.0f }, c.rate));
        rig.snapshot.release = c.releaseSeconds;

        constexpr int releaseChunk = 10;
        const int noteOffAt = releaseChunk * rig.chunk;
        const int releaseSamples = (int) std::lround (c.rate * c.releaseSeconds);
        const auto out = rig.render (noteOffAt + releaseSamples + 4800, [] (int index)
        {
            if (index == 0)
                return noteOn (60);
            return index == releaseChunk ? noteOff (60) : juce::MidiBuffer();
        });

        ASSERT_NEAR (out.left[(size_t) noteOffAt - 1], voiceLevel, 1.0e-6f);

        // Where the sound ends: the release time, within two samples or 0.5 %
        // (the envelope steps in single precision and drifts a little over
        // long releases at high rates).
        auto silentFrom = (size_t) noteOffAt;
        while (silentFrom < out.size() && out.left[silentFrom] != 0.0f)
            ++silentFrom;
        EXPECT_NEAR ((double) silentFrom - noteOffAt, releaseSamples, std::max (2.0, 0.005 * releaseSamples));
        EXPECT_TRUE (allZero (out.left, silentFrom, out.size()));

        // On the way: a quarter, half and three quarters of the release time
        // leave three quarters, half and a quarter of the level.
        for (const double share : { 0.25, 0.5, 0.75 })
        {
            const auto at = (size_t) noteOffAt + (size_t) (share * releaseSamples);
            EXPECT_NEAR (out.left[at] / voiceLevel, 1.0 - share, 2.0e-3) << share << " of the release";
        }
    }
}
