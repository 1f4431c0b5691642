/*
 * Plays a layer engine in chunks of 64 samples and compares its output with levels and pitches
 * worked out by hand. Most cases use a sample holding one constant value per channel, so the
 * output is that value times the gains in force and a ramp, a jump or a lost note shows directly;
 * sines stand in where pitch is measured. Each render takes a callback for the notes of a chunk
 * and, where settings change, one that edits the parameter snapshot, both given the chunk index. A
 * change made in chunk n is therefore expected to begin at sample n * 64. Renders on one rig
 * continue from each other, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include "dsp/KelmLayerEngine.h"
#include "support/EngineRigs.h"
#include "support/TestMessageLoop.h"

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
// Factor on a single note's sample value before pan, part of the expected levels here. A sample of
// 0.1 at centre pan is expected at 0.1 * 0.72 * 0.7071 = 0.0509 on each side.
constexpr float voiceLevel = 0.72f;
const float centre = std::sqrt (0.5f); // cos (pi / 4): each side's share at centre pan

// A layer engine playing through its Direct engine. The constructor lets the
// router's 25 ms fade to the Direct engine finish before anything is played.
struct LayerRig : LayerEngineRig
{
    // The last argument is 30 ms in samples, 1440 at 48 kHz, which leaves 5 ms to spare after the
    // router's fade. The tests turn chunk indices into sample positions with a literal 64, so
    // another default chunk size would shift the places they look at.
    LayerRig (double outputRate, std::shared_ptr<const SampleData> sample, const LayerParameterSnapshot& start = directSnapshot(),
              int chunkSize = 64)
        : LayerEngineRig (outputRate, std::move (sample), start, chunkSize, (int) (0.03 * outputRate))
    {
    }
};

// One value per channel: { 0.1f } makes a mono sample, { 0.1f, 0.04f } a stereo one. The 96000
// frames last two seconds at 48 kHz, and the region test repeats that length to turn playhead
// positions into frames.
std::shared_ptr<const SampleData> constantSample (std::initializer_list<float> values, float normalisationGain = 1.0f)
{
    return makeSampleData (makeConstantAudio (96000, values), 48000.0, normalisationGain);
}

// Four seconds of a 441 Hz tone, the pitch the tuning tests take as zero semitones. An octave up
// uses the frames twice as fast, and that still outlasts the 0.4 s render.
std::shared_ptr<const SampleData> sineSample (double rate)
{
    return makeSampleData (makeSineAudio ((int) (4.0 * rate), rate, 441.0, 0.5f), rate);
}
} // namespace

//==============================================================================
TEST (LayerEngine, CentrePanGivesEachSideCosQuarterPiOfTheVoice)
{
    LayerRig rig (48000.0, constantSample ({ 0.1f }));
    const auto out = rig.render (4800, LayerRig::atFirstChunk (noteOn (60)));
    // Index 0 is included, so the note has to be at its full level on its very first sample, with
    // no fade-in.
    for (size_t i : { (size_t) 0, (size_t) 2400, out.size() - 1 })
    {
        EXPECT_NEAR (out.left[i], 0.1f * voiceLevel * centre, 1e-6f);
        EXPECT_NEAR (out.right[i], 0.1f * voiceLevel * centre, 1e-6f);
    }
}

// A stereo sample (left 0.1, right 0.04): mid 0.07 and side 0.03 before the
// voice level. Pan and width at their ends.
TEST (LayerEngine, PanAndWidthLawsAtTheirEnds)
{
    // With the voice level in, l is 0.072 and r 0.0288, which gives mid 0.0504 and side 0.0216.
    constexpr float l = 0.1f * voiceLevel, r = 0.04f * voiceLevel;
    constexpr float mid = 0.5f * (l + r), side = 0.5f * (l - r);
    struct Case { const char* name; float pan, width, expectedLeft, expectedRight; };
    // At a hard pan the kept side has gain 1, not the centre share, and the other side is 0. "mono
    // hard left" expects mid rather than l, which fixes the order: width first, then pan. Double
    // width gives 0.7071 * (0.0504 + 0.0432) = 0.0662 on the left and 0.7071 * (0.0504 - 0.0432) =
    // 0.0051 on the right.
    const Case cases[] = {
        { "centre", 0.0f, 1.0f, centre * l, centre * r },
        { "hard left", -1.0f, 1.0f, l, 0.0f },
        { "hard right", 1.0f, 1.0f, 0.0f, r },
        { "mono", 0.0f, 0.0f, centre * mid, centre * mid },
        { "mono hard left", -1.0f, 0.0f, mid, 0.0f },
        { "double width", 0.0f, 2.0f, centre * (mid + 2.0f * side), centre * (mid - 2.0f * side) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The values go into the starting snapshot, so the 30 ms run in the rig's constructor is
        // longer than a 25 ms ramp and the note meets settled gains.
        auto start = directSnapshot();
        start.outputPan = c.pan;
        start.outputWidth = c.width;
        LayerRig rig (48000.0, constantSample ({ 0.1f, 0.04f }), start);
        const auto out = rig.render (2400, LayerRig::atFirstChunk (noteOn (60)));
        EXPECT_NEAR (out.left.back(), c.expectedLeft, 1e-6f);
        EXPECT_NEAR (out.right.back(), c.expectedRight, 1e-6f);
        // A tolerance would hide a small leftover of the side signal, so centred mono must match
        // exactly on both sides.
        if (c.width == 0.0f && c.pan == 0.0f)
            EXPECT_EQ (out.left.back(), out.right.back());
    }
}

// Gain, pan and width changes ramp over 25 ms: the level moves from the old
// value to the new one in that time without a step.
TEST (LayerEngine, GainPanAndWidthChangesRampOver25ms)
{
    constexpr double rate = 48000.0;
    const auto ramp = (size_t) std::floor (0.025 * rate);
    struct Case { const char* name; std::function<void (LayerParameterSnapshot&)> change; };
    const Case cases[] = {
        { "gain -20 dB", [] (LayerParameterSnapshot& s) { s.outputGain = -20.0f; } },
        { "gain +12 dB", [] (LayerParameterSnapshot& s) { s.outputGain = 12.0f; } },
        { "gain below its range", [] (LayerParameterSnapshot& s) { s.outputGain = -100.0f; } },
        { "pan left", [] (LayerParameterSnapshot& s) { s.outputPan = -1.0f; } },
        { "mono", [] (LayerParameterSnapshot& s) { s.outputWidth = 0.0f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LayerRig rig (rate, constantSample ({ 0.1f, 0.04f }));
        // The snapshot is edited in chunk 20 alone; the test relies on the edit staying in force
        // for the later chunks.
        const auto out = rig.render (9600, LayerRig::atFirstChunk (noteOn (60)), [&] (LayerParameterSnapshot& s, int index)
        {
            if (index == 20)
                c.change (s);
        });

        // Sample 1280 is the first that can carry the change. x[1279] is thus the last old value,
        // and the new one is due by sample 2480.
        const size_t at = 20 * 64;
        for (const auto* channel : { &out.left, &out.right })
        {
            const auto& x = *channel;
            const float before = x[at - 1], after = x.back();
            EXPECT_NEAR (x[at + ramp], after, 1e-6f) << "reached after 25 ms";
            EXPECT_GT (std::abs (x[at + ramp / 2] - after), std::abs (after - before) * 0.1f) << "not before";
            // Twice the slope of a straight ramp leaves room for curved ones, such as pan. A jump
            // in one sample would be 600 times this limit.
            EXPECT_LE (largestStep (x, at - 1, x.size()), 2.0f * std::abs (after - before) / (float) ramp) << "no step";
            // -60 dB is a factor of 0.001. Had -100 dB been taken literally, the factor would be
            // 0.00001 and the level would miss this by far more than the tolerance.
            if (std::string (c.name) == "gain below its range")
                EXPECT_NEAR (after, before * 0.001f, 1e-8f) << "the layer gain is held at the bottom of its range, -60 dB";
        }
    }
}

// The sample carries a normalisation gain of 4, which counts only while the normalise switch is
// on. Both edges of the switch have to ramp like the other gains.
TEST (LayerEngine, NormaliseGainRampsInAndOut)
{
    constexpr double rate = 48000.0;
    const auto ramp = (size_t) std::floor (0.025 * rate);
    const float plain = 0.05f * voiceLevel * centre;
    LayerRig rig (rate, constantSample ({ 0.05f }, 4.0f));
    const auto out = rig.render (12800, LayerRig::atFirstChunk (noteOn (60)), [] (LayerParameterSnapshot& s, int index)
    {
        // Worked out afresh for each chunk: on from chunk 20 to chunk 99, off before and after.
        s.normalise = index >= 20 && index < 100;
    });

    const size_t on = 20 * 64, off = 100 * 64;
    EXPECT_NEAR (out.left[on - 1], plain, 1e-6f);
    // Sample `on` is already the first step of the ramp, so this is step 600 of 1200: 1 + 3 * 0.5
    // = 2.5.
    EXPECT_NEAR (out.left[on + ramp / 2 - 1], 2.5f * plain, 1e-5f) << "half way up";
    EXPECT_NEAR (out.left[on + ramp], 4.0f * plain, 1e-6f) << "+12 dB after 25 ms";
    EXPECT_NEAR (out.left[off - 1], 4.0f * plain, 1e-6f);
    EXPECT_NEAR (out.left[off + ramp], plain, 1e-6f) << "back to unity after 25 ms";
    // The gain moves by 3 in 1200 equal steps, with 1 % of slack. The whole render can be searched
    // because the note starts at full level and adds no step of its own.
    EXPECT_LE (largestStep (out.left, 0, out.size()), 1.01f * 3.0f * plain / (float) ramp);
}

//==============================================================================
// Coarse tuning glides over 80 ms and fine tuning over 40 ms: the pitch just
// after the change is still near the old one, half-way through it is about
// half-way in semitones, and after the glide it is the new one.
TEST (LayerEngine, TuningGlidesOverItsSmoothingTime)
{
    constexpr double rate = 48000.0;
    struct Case { const char* name; float semitones; double glideSeconds; std::function<void (LayerParameterSnapshot&)> change; };
    const Case cases[] = {
        { "coarse +12", 12.0f, 0.08, [] (LayerParameterSnapshot& s) { s.coarseTune = 12.0f; } },
        { "coarse -7", -7.0f, 0.08, [] (LayerParameterSnapshot& s) { s.coarseTune = -7.0f; } },
        { "fine +100", 1.0f, 0.04, [] (LayerParameterSnapshot& s) { s.fineTune = 100.0f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LayerRig rig (rate, sineSample (48000.0));
        constexpr int changeChunk = 40;
        const auto out = rig.render ((int) (0.4 * rate), LayerRig::atFirstChunk (noteOn (60)), [&] (LayerParameterSnapshot& s, int index)
        {
            if (index == changeChunk)
                c.change (s);
        });

        const auto at = (size_t) changeChunk * 64;
        const auto glide = (size_t) (c.glideSeconds * rate);
        const auto window = (size_t) (0.01 * rate);
        // Mean pitch over 10 ms, about four periods of the tone, in semitones from 441 Hz: 882 Hz
        // reads as 12.
        auto semitonesIn = [&] (size_t begin)
        {
            return 12.0 * std::log2 (estimateFrequency (out.left, begin, begin + window, rate) / 441.0);
        };

        // This window ends exactly where the change begins, so it holds the old pitch alone.
        EXPECT_NEAR (semitonesIn (at - window), 0.0, 0.01) << "before";
        // The window covers the first 10 ms of the glide. On a straight glide its mean would be
        // about 6 % of the way for coarse and 12 % for fine tuning, while an immediate change
        // would read 100 %.
        EXPECT_LT (std::abs (semitonesIn (at)), std::abs (c.semitones) * 0.25) << "just after the change";
        // Moved back by half a window so that its middle falls on the middle of the glide.
        EXPECT_NEAR (semitonesIn (at + glide / 2 - window / 2), c.semitones * 0.5, std::abs (c.semitones) * 0.12) << "half-way";
        EXPECT_NEAR (semitonesIn (at + glide + 64), c.semitones, 0.01) << "after the glide";
    }
}

// A glide from 0 would still be running here: the rig's 30 ms and the 20 ms rendered make 50 ms of
// the 80 ms it takes. The octave must therefore be in place from the first sample.
TEST (LayerEngine, FirstChunkAfterPrepareTakesTheTuningWithoutGlide)
{
    constexpr double rate = 48000.0;
    auto start = directSnapshot();
    start.coarseTune = 12.0f;
    LayerRig rig (rate, sineSample (48000.0), start);
    const auto out = rig.render ((int) (0.02 * rate), LayerRig::atFirstChunk (noteOn (60)));
    EXPECT_NEAR (estimateFrequency (out.left, 0, out.size(), rate), 882.0, 0.5);
}

//==============================================================================
TEST (LayerEngine, WithoutASampleAnyNotesGiveExactSilence)
{
    // `bypass` sets just the engine the rig starts with. The render then swaps engines every 30
    // chunks, 40 ms at this rate, so each 25 ms fade can finish and both directions are covered.
    for (const bool bypass : { true, false })
    {
        SCOPED_TRACE (bypass ? "Direct engine" : "mode engine");
        auto start = directSnapshot();
        start.bypassEngine = bypass;
        LayerRig rig (48000.0, nullptr, start);
        const auto out = rig.render (9600, [] (int index)
        {
            juce::MidiBuffer midi;
            // Twelve notes per chunk at samples 0 to 55, keys 24 to 119 and velocities 1 to 111,
            // with no note-offs, so that notes pile up.
            for (int n = 0; n < 12; ++n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 24 + (index * 5 + n * 7) % 96, (juce::uint8) (1 + n * 10)), n * 5);
            // Placed mid-chunk, with notes both before and after it.
            if (index % 7 == 6)
                midi.addEvent (juce::MidiMessage::allSoundOff (1), 30);
            return midi;
        }, [] (LayerParameterSnapshot& s, int index) { s.bypassEngine = (index / 30) % 2 == 0; });
        EXPECT_TRUE (allZero (out.left, 0, out.size()));
        EXPECT_TRUE (allZero (out.right, 0, out.size()));
        EXPECT_EQ (rig.layer.getCurrentSample(), nullptr);
        // -1 stands for no playhead.
        EXPECT_FLOAT_EQ (rig.layer.getSamplePlayheadPosition(), -1.0f);
    }
}

// A submitted sample replaces the old one at the start of the next chunk and
// stops every sounding note there; an empty one leaves no sample at all.
TEST (LayerEngine, NewSampleStopsSoundingNotesAtTheNextChunk)
{
    for (const bool empty : { false, true })
    {
        SCOPED_TRACE (empty ? "empty sample" : "new sample");
        LayerRig rig (48000.0, constantSample ({ 0.5f }));
        const auto replacement = empty ? nullptr : constantSample ({ 0.25f });
        const auto out = rig.render (2560, [&] (int index)
        {
            if (index == 0)
                return notesOn ({ 60, 64, 67 });
            // Submitted from the note callback of chunk 10, so the swap is due at sample 640.
            if (index == 10)
                rig.layer.submitSample (replacement);
            if (index == 20)
                return noteOn (72);
            return juce::MidiBuffer();
        });
        // Pitch does not alter a constant, so the three notes simply add up on the last sample
        // before the swap.
        EXPECT_NEAR (out.left[639], 3.0f * 0.5f * voiceLevel * centre, 1e-5f);
        EXPECT_TRUE (allZero (out.left, 640, 1280) && allZero (out.right, 640, 1280)) << "the old notes stop at once";
        EXPECT_EQ (rig.layer.getCurrentSample(), replacement);
        if (empty)
            EXPECT_TRUE (allZero (out.left, 1280, out.size())) << "no sample: later notes are silent";
        else
            EXPECT_NEAR (out.left.back(), 0.25f * voiceLevel * centre, 1e-6f) << "later notes play the new sample";
    }
}

TEST (LayerEngine, TwoSubmitsBetweenChunksCommitOnlyTheSecondAndTheFirstIsReleased)
{
    LayerRig rig (48000.0, constantSample ({ 0.5f }));
    std::weak_ptr<const SampleData> first;
    {
        // The pointer is moved into the layer and the scope closed, leaving the test with a weak
        // reference that cannot keep the sample alive.
        auto a = constantSample ({ 0.1f });
        first = a;
        rig.layer.submitSample (std::move (a));
    }
    const auto second = constantSample ({ 0.2f });
    rig.layer.submitSample (second);

    const auto out = rig.render (640, LayerRig::atFirstChunk (noteOn (60)));
    EXPECT_EQ (rig.layer.getCurrentSample(), second);
    EXPECT_NEAR (out.left.back(), 0.2f * voiceLevel * centre, 1e-6f);

    // Has to be checked before the message loop runs, since the release happens there. By now the
    // first sample has been passed over in favour of the second and still exists.
    EXPECT_FALSE (first.expired()) << "the audio thread never frees a sample";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return first.expired(); }, 60000)) << "the release timer frees it";
    EXPECT_EQ (rig.layer.getCurrentSample(), second);
}

// After ten seconds of silence the layer stops running its effects; the next
// note still sounds in the chunk it arrives in.
TEST (LayerEngine, NoteAfterTheSilenceGateSoundsInItsOwnChunk)
{
    // A low rate keeps eleven seconds down to 88000 samples.
    constexpr double rate = 8000.0;
    LayerRig rig (rate, constantSample ({ 0.1f }));
    const auto out = rig.render ((int) (11.0 * rate), [&] (int index)
    {
        return index == (int) (10.5 * rate) / 64 ? noteOn (60) : juce::MidiBuffer();
    });
    // Rounded down to a chunk start: 84000 / 64 gives chunk 1312, sample 83968, about half a
    // second past the ten.
    const auto noteAt = (size_t) ((int) (10.5 * rate) / 64 * 64);
    EXPECT_TRUE (allZero (out.left, 0, noteAt));
    // The first sample is already at full level, so waking up may neither delay the note nor fade
    // it in.
    EXPECT_NEAR (out.left[noteAt], 0.1f * voiceLevel * centre, 1e-6f);
}

// The loop region follows the start and end markers through a one-pole glide
// with a 30 ms time constant, except on the first chunk after prepare, which
// takes them as they are. A new note starts at the glided start, which the
// playhead shows.
TEST (LayerEngine, RegionStartGlidesWithA30msTimeConstant)
{
    constexpr double rate = 48000.0;
    constexpr int length = 96000;
    auto start = directSnapshot();
    start.sampleStart = 0.5f;
    LayerRig rig (rate, constantSample ({ 0.1f }), start);

    // Key 60 reads one frame per sample, so the playhead stands 64 frames past the start: (47999.5
    // + 64) / 95999.
    rig.render (64, LayerRig::atFirstChunk (noteOn (60)));
    EXPECT_NEAR (rig.layer.getSamplePlayheadPosition(), (0.5f * (length - 1) + 64.0f) / (length - 1), 1e-4f)
        << "no glide from the first chunk on";
    rig.render (64, LayerRig::atFirstChunk (noteOff (60)));

    // Move the start to 0 and strike a note one time constant later.
    const int chunksTo30ms = (int) std::lround (0.03 * rate / 64);
    rig.render (chunksTo30ms * 64, LayerRig::MidiAt {}, [] (LayerParameterSnapshot& s, int) { s.sampleStart = 0.0f; });
    // Key 62 reads 2^(2/12) = 1.122 frames per sample. The next line takes those 71.8 frames off
    // the playhead to recover where the note began.
    rig.render (64, LayerRig::atFirstChunk (noteOn (62)));
    const float startAtNote = rig.layer.getSamplePlayheadPosition() - 64.0f * std::pow (2.0f, 2.0f / 12.0f) / (length - 1);
    // 0.5 / e is 0.184; the tolerance allows for the glide time being rounded to whole chunks.
    EXPECT_NEAR (startAtNote, 0.5f * std::exp (-1.0f), 0.02f) << "about 1/e of the way left after 30 ms";

    // Ten more time constants shrink what is left of the glide to well under the tolerance below.
    rig.render ((int) (0.3 * rate), LayerRig::atFirstChunk (noteOff (62)));
    rig.render (64, LayerRig::atFirstChunk (noteOn (60)));
    EXPECT_NEAR (rig.layer.getSamplePlayheadPosition(), 64.0f / (length - 1), 1e-4f) << "settled at the new start";
}
