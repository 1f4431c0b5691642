#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "dsp/KelmLayerEngine.h"
#include "dsp/ModulationEngine.h"
#include "support/AudioThreadTrap.h"
#include "support/BaselinePatch.h"
#include "support/ParameterTestProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/ProcessorSound.h"
#include "support/TrappedBlocks.h"

#include <cmath>
#include <limits>
#include <set>
#include <thread>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
using Source = ModulationSource;
using Destination = ModulationDestination;

constexpr double rate44 = 44100.0;
constexpr float voiceLevel = 0.72f;
constexpr float heldMid = baselineDcValue * voiceLevel; // the voice before the pan law: 0.072

void route (LayerParameterSnapshot& s, int slot, Source source, Destination destination, float amount)
{
    auto& m = s.modulation.slots[(size_t) slot];
    m.enabled = true;
    m.source = (int) source;
    m.destination = (int) destination;
    m.amount = amount;
}

/** The parameters' own defaults as the snapshot reads them. */
LayerParameterSnapshot defaultParameterSnapshot()
{
    ParameterTestProcessor parameters;
    return ParameterSnapshot::read (parameters.parameters).layer;
}

/** The pan a listener hears from a mono source: the angle of the (left, right)
    pair mapped back onto -1..1. NaN while the layer is silent. */
std::vector<float> heardPan (const Recording& out)
{
    std::vector<float> pan (out.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float l = out.left[i], r = out.right[i];
        pan[i] = std::abs (l) + std::abs (r) > 1e-6f
                     ? (float) (std::atan2 ((double) r, (double) l) * 4.0 / juce::MathConstants<double>::pi - 1.0)
                     : std::numeric_limits<float>::quiet_NaN();
    }
    return pan;
}

// The layer engine playing the reference patch (Direct engine, constant 0.1
// sample) with a modulation set-up on top. Every chunk's read-backs can be
// watched through `afterChunk`.
struct ModulationRig
{
    explicit ModulationRig (LayerParameterSnapshot start = baselineSnapshot(), int chunkSize = 441, double outputRate = rate44)
        : rate (outputRate), chunk (chunkSize), snapshot (start)
    {
        layer.prepare ({ rate, (juce::uint32) chunk, 2 });
        layer.submitSample (makeSampleData (makeBaselineDcAudio(), rate));
    }

    using MidiAt = std::function<juce::MidiBuffer (int)>;
    using Change = std::function<void (LayerParameterSnapshot&, int)>;
    using Watch = std::function<void (const KelmLayerEngine&, int)>;

    /** Renders `total` samples. The transport starts with the first chunk. */
    Recording render (int total, const MidiAt& midiAt = {}, const Change& change = {}, const Watch& afterChunk = {})
    {
        return renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int index)
        {
            if (change)
                change (snapshot, index);
            layer.process (buffer, midi, snapshot, bpm, index == 0);
            if (afterChunk)
                afterChunk (layer, index);
        }, midiAt);
    }

    static MidiAt atFirstChunk (juce::MidiBuffer midi)
    {
        return [midi] (int index) { return index == 0 ? midi : juce::MidiBuffer(); };
    }

    double rate;
    int chunk;
    double bpm = 120.0;
    LayerParameterSnapshot snapshot;
    KelmLayerEngine layer;
};

juce::MidiBuffer noteWithModWheel (int wheel, int velocity = 127)
{
    auto midi = noteOn (60, velocity);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, wheel), 0);
    return midi;
}

// Drives the modulation engine alone, chunk by chunk, recording one source.
std::vector<float> runSource (ModulationEngine& engine, const LayerParameterSnapshot& s, Source source, int chunks,
                              int chunkSize, const std::function<juce::MidiBuffer (int)>& midiAt = {}, double bpm = 120.0)
{
    std::vector<float> values;
    for (int i = 0; i < chunks; ++i)
    {
        const auto midi = midiAt ? midiAt (i) : juce::MidiBuffer();
        engine.process (s, midi, bpm, chunkSize, false);
        values.push_back (engine.getSourceValue ((int) source));
    }
    return values;
}
} // namespace

//==============================================================================
// A tempo-synced LFO on the layer's pan: the stereo image repeats once per
// note value, sample for sample, and not at half of it.
TEST (Modulation, SyncedLfoOnPanRepeatsOncePerNoteValue)
{
    struct Case { const char* name; Feel modifier; int chunk; double period; bool chunkAligned; };
    const Case cases[] = {
        { "1/4", Feel::straight, 441, 22050.0, true },
        { "dotted 1/4", Feel::dotted, 441, 33075.0, true },
        { "1/4, 512-sample chunks", Feel::straight, 512, 22050.0, false },
        { "dotted 1/4, 512-sample chunks", Feel::dotted, 512, 33075.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = baselineSnapshot();
        auto& lfo = s.modulation.lfos[0];
        lfo.sync = true;
        lfo.division = LongDivision::quarter;
        lfo.modifier = c.modifier;
        route (s, 0, Source::lfo1, Destination::layerPan, 0.25f);

        ModulationRig rig (s, c.chunk);
        const auto period = (size_t) c.period;
        const size_t begin = 22050;
        const auto out = rig.render ((int) (begin + 8 * period), ModulationRig::atFirstChunk (noteOn (60)));
        const auto pan = heardPan (out);

        const double measured = rig.rate / estimateFrequency (pan, begin, pan.size(), rig.rate);
        EXPECT_NEAR (measured, c.period, c.period * 0.002);

        float swing = 0.0f, repeatError = 0.0f, halfPeriodDifference = 0.0f;
        for (size_t i = begin; i < begin + period; ++i)
        {
            swing = std::max (swing, std::abs (pan[i]));
            repeatError = std::max (repeatError, std::abs (pan[i + period] - pan[i]));
            halfPeriodDifference = std::max (halfPeriodDifference, std::abs (pan[i + period / 2] - pan[i]));
        }
        EXPECT_NEAR (swing, 0.5f, 0.02f) << "amount 0.25 swings the pan by half its range each way";
        EXPECT_GT (halfPeriodDifference, 0.9f);
        if (c.chunkAligned)
        {
            EXPECT_LT (repeatError, 1e-4f);
        }
    }
}

// Velocity 64 on the layer gain at amount -1 lowers the gain's position by
// 64/127: the held level is the velocity-scaled voice at that gain. A release
// puts Velocity back to 0 within the chunk of the note-off.
TEST (Modulation, VelocityOnLayerGainAndItsRelease)
{
    auto s = baselineSnapshot();
    route (s, 0, Source::velocity, Destination::layerGain, -1.0f);
    ModulationRig rig (s, 64);

    // Gain -60..12 dB: 0 dB sits at 60/72; the route moves it down by 64/127.
    const float expectedDb = (60.0f / 72.0f - 64.0f / 127.0f) * 72.0f - 60.0f; // -36.28 dB
    const float expectedLevel = baselineLayerLevel * (64.0f / 127.0f) * std::pow (10.0f, expectedDb / 20.0f);

    const int releaseChunk = (int) (0.3 * rig.rate) / rig.chunk;
    float velocityAfterRelease = -1.0f, gainPositionAfterRelease = -1.0f;
    const auto out = rig.render ((int) (0.4 * rig.rate),
                                 [&] (int index) { return index == 0 ? noteOn (60, 64) : (index == releaseChunk ? noteOff (60) : juce::MidiBuffer()); },
                                 {},
                                 [&] (const KelmLayerEngine& layer, int index)
                                 {
                                     if (index == releaseChunk)
                                     {
                                         velocityAfterRelease = layer.getModulationSourceValue ((int) Source::velocity);
                                         gainPositionAfterRelease = layer.getModulationDestinationValue ((int) Destination::layerGain);
                                     }
                                 });

    const size_t releaseAt = (size_t) (releaseChunk * rig.chunk);
    EXPECT_NEAR (out.left[releaseAt - 1], expectedLevel, expectedLevel * 1e-3f);
    EXPECT_NEAR (out.right[releaseAt - 1], expectedLevel, expectedLevel * 1e-3f);

    EXPECT_EQ (velocityAfterRelease, 0.0f);
    EXPECT_NEAR (gainPositionAfterRelease, 60.0f / 72.0f, 1e-6f);
    // The gain climbs back towards 0 dB while the 10 ms release fades the voice.
    EXPECT_GT (peak (out.left, releaseAt, releaseAt + 441), 3.0f * expectedLevel);
}

// The mod wheel at full on Layer Pan with amount 0.5 pans hard right; two
// slots of 0.25 add up to the same.
TEST (Modulation, ModWheelPansHardRightThroughOneOrTwoSlots)
{
    struct Case { const char* name; std::vector<float> amounts; };
    const Case cases[] = { { "one slot of 0.5", { 0.5f } }, { "two slots of 0.25", { 0.25f, 0.25f } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = baselineSnapshot();
        for (size_t i = 0; i < c.amounts.size(); ++i)
            route (s, (int) i * 5, Source::modWheel, Destination::layerPan, c.amounts[i]);
        ModulationRig rig (s, 64);
        const auto out = rig.render ((int) (0.2 * rig.rate), ModulationRig::atFirstChunk (noteWithModWheel (127)));

        EXPECT_LT (std::abs (out.left.back()), 1e-7f);
        EXPECT_NEAR (out.right.back(), heldMid, 1e-6f);
        EXPECT_EQ (rig.layer.getModulationSourceValue ((int) Source::modWheel), 1.0f);
        EXPECT_EQ (rig.layer.getModulationDestinationValue ((int) Destination::layerPan), 1.0f);
        EXPECT_TRUE (rig.layer.isModulationDestinationActive ((int) Destination::layerPan));
        EXPECT_FALSE (rig.layer.isModulationDestinationActive ((int) Destination::layerWidth));
    }
}

// Step sequencer 1 with its painted default pattern (levels 7, 2, 4, 2, ...,
// bipolar) on Layer Pan at amount 0.5: each step is heard at its pan, steps
// change every 5,512.5 samples (1/16 at 120 BPM, 44.1 kHz) at the first chunk
// that reaches the boundary, and a shorter length repeats sooner.
TEST (Modulation, StepSequencerPlaysItsPatternOnPanInTime)
{
    const auto painted = defaultParameterSnapshot().modulation.sequencers[0];
    ASSERT_EQ (painted.length, 16);
    ASSERT_EQ (painted.division, StepRate::sixteenth);

    for (int length : { 16, 3 })
    {
        SCOPED_TRACE (testing::Message() << "length " << length);
        auto s = baselineSnapshot();
        s.modulation.sequencers[0] = painted;
        s.modulation.sequencers[0].length = length;
        route (s, 0, Source::stepSeq1, Destination::layerPan, 0.5f);

        constexpr int chunk = 64;
        constexpr double stepSamples = 5512.5;
        constexpr int numSteps = 20;
        ModulationRig rig (s, chunk);
        const auto out = rig.render ((int) (numSteps * stepSamples) + chunk, ModulationRig::atFirstChunk (noteOn (60)));
        const auto pan = heardPan (out);

        size_t onset = 0;
        for (int k = 1; k < numSteps; ++k)
        {
            // The plateau of step k - 1, then where the pan starts to leave it.
            const size_t searchFrom = onset + 2000;
            const float plateau = pan[searchFrom];
            size_t next = searchFrom;
            while (next < pan.size() && std::abs (pan[next] - plateau) < 1e-4f)
                ++next;
            ASSERT_LT (next, pan.size());

            const int level = painted.steps[(size_t) ((k - 1) % length)];
            const double theta = (2.0 * level / 7.0 - 1.0 + 1.0) * juce::MathConstants<double>::pi / 4.0;
            EXPECT_NEAR (out.left[next - 1], heldMid * std::cos (theta), 1e-5) << "step " << k - 1;
            EXPECT_NEAR (out.right[next - 1], heldMid * std::sin (theta), 1e-5) << "step " << k - 1;

            const double boundary = k * stepSamples;
            EXPECT_LE ((double) next, boundary) << "step " << k;
            EXPECT_GT ((double) next + chunk, boundary) << "step " << k;
            EXPECT_EQ (next % chunk, 0u) << "steps change at chunk starts";
            onset = next;
        }
    }
}

// With AUTO on, the first pass plays the painted steps and every later pass a
// fresh random pattern; the sound follows the levels the engine publishes.
TEST (Modulation, StepSequencerAutoPatternChangesAfterTheFirstPass)
{
    auto s = baselineSnapshot();
    s.modulation.sequencers[0] = defaultParameterSnapshot().modulation.sequencers[0];
    auto& seq = s.modulation.sequencers[0];
    seq.length = 4;
    seq.autoRandom = true;
    route (s, 0, Source::stepSeq1, Destination::layerPan, 0.5f);

    constexpr int chunk = 64;
    constexpr int passes = 5;
    ModulationRig rig (s, chunk);

    // Per chunk: the step playing and the level published for it.
    std::vector<int> steps, levels;
    const auto out = rig.render ((int) (passes * 4 * 5512.5), ModulationRig::atFirstChunk (noteOn (60)), {},
                                 [&] (const KelmLayerEngine& layer, int)
                                 {
                                     const auto& engine = layer.getModulationEngine();
                                     steps.push_back (engine.getSequencerStep (0));
                                     levels.push_back (engine.getSequencerLevel (0, steps.back()));
                                 });

    // The level of each step of each pass, and what it sounds like at the step's end.
    std::vector<std::array<int, 4>> patterns;
    std::array<int, 4> current {};
    for (size_t c = 0; c + 1 < steps.size(); ++c)
    {
        if (steps[c + 1] == steps[c])
            continue;
        current[(size_t) steps[c]] = levels[c];
        const size_t end = (c + 1) * chunk - 1;
        const double theta = (2.0 * levels[c] / 7.0) * juce::MathConstants<double>::pi / 4.0;
        EXPECT_NEAR (out.left[end], heldMid * std::cos (theta), 1e-5) << "chunk " << c;
        EXPECT_NEAR (out.right[end], heldMid * std::sin (theta), 1e-5) << "chunk " << c;
        if (steps[c] == 3)
            patterns.push_back (current);
    }

    ASSERT_GE (patterns.size(), (size_t) passes - 1);
    const std::array<int, 4> paintedFirst { seq.steps[0], seq.steps[1], seq.steps[2], seq.steps[3] };
    EXPECT_EQ (patterns[0], paintedFirst) << "the first pass keeps the painted steps";
    std::set<std::array<int, 4>> later (patterns.begin() + 1, patterns.end());
    EXPECT_EQ (later.count (paintedFirst), 0u) << "later passes play new patterns";
    EXPECT_GE (later.size(), 2u);
}

// LFO 2 (unipolar, 0.5 Hz) slows LFO 1 (2 Hz, on the pan) through LFO 1's
// rate. When LFO 1 also drives LFO 2's rate, the two form a loop: neither
// can then fall below its own rate. A route from an LFO to its own rate
// changes nothing.
TEST (Modulation, LfoRateLoopsCannotSlowTheirLfos)
{
    struct Case { const char* name; bool twoToOne, oneToTwo, oneToItself; bool slowed; };
    const Case cases[] = {
        { "LFO 2 slows LFO 1", true, false, false, true },
        { "LFO 1 and LFO 2 slow each other", true, true, false, false },
        { "LFO 1 slows itself", false, false, true, false },
    };

    const juce::NormalisableRange<float> rateRange (0.01f, 20.0f, 0.0f, 0.23064294f); // the rate parameter's range
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = baselineSnapshot();
        s.modulation.lfos[0].rate = 2.0f;
        s.modulation.lfos[1].rate = 0.5f;
        s.modulation.lfos[1].unipolar = true;
        route (s, 0, Source::lfo1, Destination::layerPan, 0.25f);
        if (c.twoToOne)
            route (s, 1, Source::lfo2, Destination::lfo1Rate, -1.0f);
        if (c.oneToTwo)
            route (s, 2, Source::lfo1, Destination::lfo2Rate, -1.0f);
        if (c.oneToItself)
            route (s, 3, Source::lfo1, Destination::lfo1Rate, -1.0f);

        float lowestRate1 = 1.0f, lowestRate2 = 1.0f;
        bool rate1Active = false;
        ModulationRig rig (s, 256);
        const auto out = rig.render ((int) (4.0 * rig.rate), ModulationRig::atFirstChunk (noteOn (60)), {},
                                     [&] (const KelmLayerEngine& layer, int)
                                     {
                                         lowestRate1 = std::min (lowestRate1, layer.getModulationDestinationValue ((int) Destination::lfo1Rate));
                                         lowestRate2 = std::min (lowestRate2, layer.getModulationDestinationValue ((int) Destination::lfo2Rate));
                                         rate1Active = rate1Active || layer.isModulationDestinationActive ((int) Destination::lfo1Rate);
                                     });
        const auto pan = heardPan (out);
        const double heardHz = estimateFrequency (pan, (size_t) (0.2 * rig.rate), pan.size(), rig.rate);

        if (c.slowed)
        {
            EXPECT_LT (heardHz, 1.0);
            EXPECT_LT (lowestRate1, rateRange.convertTo0to1 (2.0f) - 0.1f);
        }
        else
        {
            EXPECT_NEAR (heardHz, 2.0, 0.02);
            EXPECT_GE (lowestRate1, rateRange.convertTo0to1 (2.0f) - 1e-6f);
        }
        EXPECT_GE (lowestRate2, rateRange.convertTo0to1 (0.5f) - 1e-6f);
        EXPECT_EQ (rate1Active, c.twoToOne) << "a route to an LFO's own rate does not count";
    }
}

// A route to either delay time destination drives whichever control the
// delay's timing mode uses; in Sync mode the division moves in whole steps.
TEST (Modulation, DelayTimeRoutesFollowTheDelayMode)
{
    const juce::NormalisableRange<float> timeRange (5.0f, 3000.0f, 0.0f, 0.33360094f);
    struct Case { const char* name; bool sync; Destination routed, moved, idle; float position; };
    const Case cases[] = {
        { "Free, route to Free Time", false, Destination::delayFreeTime, Destination::delayFreeTime,
          Destination::delaySyncedDivisions, timeRange.convertTo0to1 (420.0f) + 0.25f },
        { "Free, route to Synced Divisions", false, Destination::delaySyncedDivisions, Destination::delayFreeTime,
          Destination::delaySyncedDivisions, timeRange.convertTo0to1 (420.0f) + 0.25f },
        // 1/8 (index 3 of 0..6) moved by a quarter of the range lands on 4.5: halves go to the even index.
        { "Sync, route to Free Time", true, Destination::delayFreeTime, Destination::delaySyncedDivisions,
          Destination::delayFreeTime, 4.0f / 6.0f },
        { "Sync, route to Synced Divisions", true, Destination::delaySyncedDivisions, Destination::delaySyncedDivisions,
          Destination::delayFreeTime, 4.0f / 6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = baselineSnapshot();
        s.delay.sync = c.sync;
        s.delay.time = 420.0f;
        s.delay.division = DelayDivision::eighth;
        route (s, 0, Source::modWheel, c.routed, 0.25f);
        ModulationRig rig (s, 64);
        rig.render (64 * 4, ModulationRig::atFirstChunk (noteWithModWheel (127)));

        EXPECT_TRUE (rig.layer.isModulationDestinationActive ((int) c.moved));
        EXPECT_FALSE (rig.layer.isModulationDestinationActive ((int) c.idle));
        EXPECT_NEAR (rig.layer.getModulationDestinationValue ((int) c.moved), c.position, 1e-5f);
    }
}

// The loop destinations move the region in shares of the sample; the waveform
// markers read the movement through the region offsets.
TEST (Modulation, LoopDestinationsMoveTheRegion)
{
    struct Case { const char* name; Destination destination; float amount, start, end, startOffset, endOffset; };
    const Case cases[] = {
        { "start to the very end drags the end along", Destination::loopStart, 1.0f, 0.0f, 1.0f, 0.999999f, 0.0f },
        { "end pulled in by half", Destination::loopEnd, -0.5f, 0.0f, 1.0f, 0.0f, -0.5f },
        { "shift stops where the end touches 1", Destination::loopShift, 1.0f, 0.2f, 0.6f, 0.4f, 0.4f },
        { "shift down stops at 0", Destination::loopShift, -1.0f, 0.2f, 0.6f, -0.2f, -0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = baselineSnapshot();
        s.sampleStart = c.start;
        s.sampleEnd = c.end;
        route (s, 0, Source::modWheel, c.destination, c.amount);
        ModulationRig rig (s, 64);
        rig.render (64 * 2, ModulationRig::atFirstChunk (noteWithModWheel (127)));

        const auto offsets = rig.layer.getRegionModulationOffsets();
        EXPECT_NEAR (offsets.start, c.startOffset, 1e-6f);
        EXPECT_NEAR (offsets.end, c.endOffset, 1e-6f);
        EXPECT_FALSE (rig.layer.isModulationDestinationActive ((int) c.destination)) << "shown through the offsets only";
    }
}

// A route to "Reverse %" is ignored while grain spacing is shown, and one to
// "Grain Spacing" while it is not; a slot that is off does nothing.
TEST (Modulation, RoutesThatDoNotApplyStayInactive)
{
    struct Case { const char* name; bool spacingShown; Destination destination; bool enabled; bool active; };
    const Case cases[] = {
        { "Reverse % without spacing", false, Destination::reversePercent, true, true },
        { "Reverse % with spacing", true, Destination::reversePercent, true, false },
        { "Grain Spacing with spacing", true, Destination::grainSpacing, true, true },
        { "Grain Spacing without spacing", false, Destination::grainSpacing, true, false },
        { "slot off", false, Destination::layerWidth, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = baselineSnapshot();
        s.grainSpacingMode = c.spacingShown;
        route (s, 0, Source::modWheel, c.destination, 0.5f);
        s.modulation.slots[0].enabled = c.enabled;
        ModulationEngine engine;
        engine.prepare ({ rate44, 512, 2 });
        auto moved = engine.process (s, noteWithModWheel (127), 120.0, 64, false);
        moved.modulation.lfos = s.modulation.lfos; // these carry the rates the LFOs ran at

        EXPECT_EQ (engine.isDestinationActive ((int) c.destination), c.active);
        EXPECT_EQ (moved != s, c.active) << "the snapshot moved";
    }
}

// With no route the engine hands back every destination exactly as the
// parameters hold it, apart from values outside a destination's range, which
// come back clamped into it. The LFO rates read as the rates the LFOs ran at.
TEST (Modulation, UnroutedParametersPassUnchanged)
{
    auto s = defaultParameterSnapshot();
    ModulationEngine engine;
    engine.prepare ({ 48000.0, 512, 2 });
    for (int i = 0; i < 10; ++i)
    {
        auto moved = engine.process (s, noteWithModWheel (90), 120.0, 256, i == 0);
        EXPECT_EQ (moved.modulation.lfos[2].rate, 2.0f) << "LFO 3 runs synced at 1/4 and 120 BPM";
        EXPECT_EQ (moved.modulation.lfos[3].rate, 4.0f) << "LFO 4 runs synced at 1/8 and 120 BPM";
        moved.modulation.lfos = s.modulation.lfos;
        EXPECT_EQ (moved, s);
    }

    s.filter.cutoff = 30000.0f;
    s.outputPan = -3.0f;
    const auto clamped = engine.process (s, {}, 120.0, 256, false);
    EXPECT_EQ (clamped.filter.cutoff, 20000.0f);
    EXPECT_EQ (clamped.outputPan, -1.0f);
}

//==============================================================================
// The sources on their own, watched through their published values.

// Sample & Hold keeps its value for a whole cycle and changes exactly where
// the LFO's cycle wraps, whatever the phase offset.
TEST (ModulationSources, SampleAndHoldChangesOncePerCycleAtTheWrap)
{
    for (float phase : { 0.0f, 0.3f, 0.75f })
    {
        SCOPED_TRACE (testing::Message() << "phase " << phase);
        auto s = baselineSnapshot();
        s.modulation.lfos[0].shape = LfoShape::sampleAndHold;
        s.modulation.lfos[0].rate = 1.0f;
        s.modulation.lfos[0].phase = phase;
        ModulationEngine engine;
        engine.prepare ({ 48000.0, 512, 2 });
        const auto values = runSource (engine, s, Source::lfo1, 600, 375); // 1/128 s chunks: 128 per cycle

        for (size_t i = 1; i < values.size(); ++i)
        {
            if (i % 128 == 127)
                EXPECT_NE (values[i], values[i - 1]) << "chunk " << i;
            else
                EXPECT_EQ (values[i], values[i - 1]) << "chunk " << i;
        }
    }
}

// A retriggered LFO with a fade-in reaches full depth after the fade time;
// without one it is at full depth at once. The tempo falls back to 120 BPM
// when the host gives none.
TEST (ModulationSources, FadeInAndTempoFallback)
{
    struct Case { float fade; double bpm; };
    for (const auto& c : { Case { 2.0f, 120.0 }, Case { 0.0f, 0.0 }, Case { 2.0f, -5.0 }, Case { 0.0f, std::nan ("") } })
    {
        SCOPED_TRACE (testing::Message() << "fade " << c.fade << " bpm " << c.bpm);
        auto s = baselineSnapshot();
        auto& lfo = s.modulation.lfos[0];
        lfo.shape = LfoShape::square; // the depth is the magnitude
        lfo.sync = true;
        lfo.division = LongDivision::quarter; // 2 Hz at 120 BPM
        lfo.retrigger = true;
        lfo.fade = c.fade;
        ModulationEngine engine;
        engine.prepare ({ 48000.0, 512, 2 });
        // Chunks of 1/128 s; the note in chunk 10 restarts the LFO.
        const auto values = runSource (engine, s, Source::lfo1, 300, 375, [] (int i) { return i == 10 ? noteOn (60) : juce::MidiBuffer(); }, c.bpm);

        const float depthAfterOneSecond = std::abs (values[10 + 127]);
        const float depthAfterTwoSeconds = std::abs (values[10 + 255]);
        if (c.fade > 0.0f)
        {
            EXPECT_EQ (depthAfterOneSecond, 0.5f);
            EXPECT_EQ (depthAfterTwoSeconds, 1.0f);
        }
        else
        {
            EXPECT_EQ (std::abs (values[10]), 1.0f);
        }
        // 2 Hz: the square flips every 32 chunks, counted from the restart.
        for (int i = 11; i < 300; ++i)
            EXPECT_EQ (values[(size_t) i] * values[(size_t) i - 1] < 0.0f, (i - 9) % 32 == 0) << "chunk " << i;
    }
}

// A wandering source at 0.5 Hz with smoothness 0 settles on a new target
// within a few hundredths of its period and draws the next one 2 s later.
TEST (ModulationSources, WanderDrawsATargetEveryPeriodAndSettlesQuickly)
{
    auto s = baselineSnapshot();
    auto& wander = s.modulation.wanders[0];
    wander.rate = 0.5f;
    wander.smoothness = 0.0f;
    wander.range = 1.0f;
    ModulationEngine engine;
    engine.prepare ({ rate44, 512, 2 });
    const auto values = runSource (engine, s, Source::wander, 1000, 441); // 200 chunks per period

    // Targets arrive with the chunks that reach 0 s, 2 s, 4 s, ... (chunk 200k - 1).
    float previous = 0.0f;
    for (int draw = 0; draw < 4; ++draw)
    {
        const size_t first = draw == 0 ? 0 : (size_t) (200 * draw - 1);
        const size_t next = (size_t) (200 * (draw + 1) - 1);
        const float settled = values[next - 1];
        EXPECT_LT (std::abs (values[first + 10] - settled), 0.01f * std::abs (settled - previous))
            << "draw " << draw << " within 1% after 0.1 s";
        EXPECT_NEAR (values[next - 20], settled, 1e-6f) << "draw " << draw << " holds";
        EXPECT_GT (std::abs (values[next] - settled), 1e-4f) << "draw " << draw + 1 << " arrives after 2 s";
        previous = settled;
    }
}

// A wandering source whose period is shorter than a chunk draws once per
// chunk; the time it falls behind is not carried over, so after a long run
// at such a rate a slow setting takes over at once instead of drawing chunk
// after chunk to catch up. Between draws the source glides by the same
// ratio every chunk, so a draw shows as a break in that ratio.
TEST (ModulationSources, WanderThatFellBehindTakesASlowRateAtOnce)
{
    auto s = baselineSnapshot();
    auto& wander = s.modulation.wanders[0];
    wander.sync = true;
    wander.division = LongDivision::sixtyFourth;  // 80 Hz at 300 BPM, 600 samples at 48 kHz
    wander.smoothness = 0.0f;
    wander.range = 1.0f;
    ModulationEngine engine;
    engine.prepare ({ 48000.0, 512, 2 });
    runSource (engine, s, Source::wander, 3000, 1024, {}, 300.0); // about a minute

    wander.sync = false;
    wander.rate = 0.5f;
    const auto values = runSource (engine, s, Source::wander, 14, 1024);

    const double glide = std::exp (-1024.0 / 48000.0 / 0.02); // smoothness 0 at 0.5 Hz: 20 ms
    int draws = 0;
    for (size_t i = 2; i < values.size(); ++i)
    {
        const double d1 = values[i - 1] - values[i - 2], d2 = values[i] - values[i - 1];
        if (std::abs (d1) > 1e-4 && std::abs (d2 / d1 - glide) > 0.01)
            ++draws;
    }
    EXPECT_EQ (draws, 0) << "no new targets in the 0.6 s after the switch";
}

// A sequencer of 5 steps at 1/16 and 120 BPM advances every 0.125 s and wraps
// after five steps; shortening it below the playing step folds the step back.
TEST (ModulationSources, SequencerLengthWrapsAndFolds)
{
    auto s = baselineSnapshot();
    auto& seq = s.modulation.sequencers[0];
    seq.length = 5;
    seq.division = StepRate::sixteenth;
    ModulationEngine engine;
    engine.prepare ({ 48000.0, 512, 2 });

    std::vector<int> steps;
    for (int i = 0; i < 60; ++i) // 6000 samples per step: 0.125 s at 48 kHz
    {
        engine.process (s, {}, 120.0, 1000, false);
        steps.push_back (engine.getSequencerStep (0));
    }
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ (steps[i], (int) ((i + 1) / 6) % 5) << "chunk " << i;

    seq.length = 16;
    for (int i = 0; i < 7 * 6; ++i)
        engine.process (s, {}, 120.0, 1000, false);
    ASSERT_EQ (engine.getSequencerStep (0), 7);
    seq.length = 5;
    engine.process (s, {}, 120.0, 1, false);
    EXPECT_EQ (engine.getSequencerStep (0), 2);
}

// Releasing the last key drops Velocity at once while Amp Envelope falls over
// the release time. A note-on and note-off inside one chunk leave nothing
// held but still retrigger the LFO.
TEST (ModulationSources, ReleaseAndShortNotes)
{
    auto s = baselineSnapshot();
    s.attack = 0.1f;
    s.release = 1.0f;
    s.modulation.lfos[0].shape = LfoShape::sawUp;
    s.modulation.lfos[0].rate = 1.0f;
    s.modulation.lfos[0].retrigger = true;
    ModulationEngine engine;
    engine.prepare ({ rate44, 512, 2 });

    auto run = [&] (const juce::MidiBuffer& midi, int chunks)
    {
        for (int i = 0; i < chunks; ++i)
            engine.process (s, i == 0 ? midi : juce::MidiBuffer(), 120.0, 441, false);
    };
    run (noteOn (60, 100), 20);
    EXPECT_NEAR (engine.getSourceValue ((int) Source::velocity), 100.0f / 127.0f, 1e-6f);
    EXPECT_EQ (engine.getSourceValue ((int) Source::ampEnvelope), 1.0f) << "after 0.2 s of a 0.1 s attack";

    run (noteOff (60), 1);
    EXPECT_EQ (engine.getSourceValue ((int) Source::velocity), 0.0f);
    EXPECT_NEAR (engine.getSourceValue ((int) Source::ampEnvelope), 0.99f, 1e-5f);
    run ({}, 49);
    const float envelope = engine.getSourceValue ((int) Source::ampEnvelope);
    EXPECT_NEAR (envelope, 0.5f, 1e-4f);

    EXPECT_GT (engine.getSourceValue ((int) Source::lfo1), 0.3f) << "the saw is well into its cycle";
    auto blip = noteOn (64, 90);
    blip.addEvent (juce::MidiMessage::noteOff (1, 64), 10);
    run (blip, 1);
    EXPECT_EQ (engine.getSourceValue ((int) Source::velocity), 0.0f);
    EXPECT_NEAR (engine.getSourceValue ((int) Source::lfo1), -1.0f + 2.0f * 0.01f, 1e-5f) << "restarted at phase 0";
    EXPECT_LT (engine.getSourceValue ((int) Source::ampEnvelope), envelope) << "nothing held: the envelope keeps falling";
}

//==============================================================================
// Through the whole processor: the matrix moves the sound, the host keeps
// reading its own parameter values, and the read-backs reach the getters.
TEST (ModulationProcessor, SoundIsModulatedWhileTheHostReadsItsOwnValues)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, rate, block);
    processor.prepareToPlay (rate, block);
    useBaselinePatch (processor);
    setPlainParameter (processor, ParamIDs::modSlotEnabled[2], 1.0f);
    setPlainParameter (processor, ParamIDs::modSlotSource[2], (float) Source::modWheel);
    setPlainParameter (processor, ParamIDs::modSlotDestination[2], (float) Destination::layerPan);
    setPlainParameter (processor, ParamIDs::modSlotAmount[2], 0.5f);
    processor.getLayerEngine().submitSample (makeSampleData (makeBaselineDcAudio(), rate));

    std::vector<float> before;
    for (auto* parameter : processor.getParameters())
        before.push_back (parameter->getValue());

    juce::AudioBuffer<float> buffer (2, block);
    for (int i = 0; i < (int) (0.3 * rate) / block; ++i)
    {
        auto midi = i == 0 ? noteWithModWheel (127) : juce::MidiBuffer();
        processor.processBlock (buffer, midi);
    }

    const float masterGain = std::pow (10.0f, -3.0f / 20.0f);
    EXPECT_LT (std::abs (buffer.getSample (0, block - 1)), 1e-6f);
    EXPECT_NEAR (buffer.getSample (1, block - 1), heldMid * masterGain, 1e-4f);

    std::vector<float> after;
    for (auto* parameter : processor.getParameters())
        after.push_back (parameter->getValue());
    EXPECT_EQ (after, before);
    EXPECT_EQ (processor.getParameterState().getRawParameterValue (ParamIDs::layer1::output::pan)->load(), 0.0f);

    auto& layer = processor.getLayerEngine();
    EXPECT_EQ (layer.getModulationSourceValue ((int) Source::modWheel), 1.0f);
    EXPECT_EQ (layer.getModulationDestinationValue ((int) Destination::layerPan), 1.0f);
    EXPECT_TRUE (layer.isModulationDestinationActive ((int) Destination::layerPan));
    EXPECT_EQ (layer.getModulationSourceValue (14), 0.0f);
    EXPECT_FALSE (layer.isModulationDestinationActive (41));
    // The painted default pattern of sequencer 2 (1, 7, 1, 4, ...), read back as the engine plays it.
    const auto& engine = layer.getModulationEngine();
    EXPECT_EQ (engine.getSequencerLevel (1, 0), 1);
    EXPECT_EQ (engine.getSequencerLevel (1, 1), 7);
    EXPECT_EQ (engine.getSequencerLevel (1, 99), 4) << "steps clamp to 15";
    EXPECT_GE (engine.getSequencerStep (1), 0);
    EXPECT_LT (engine.getSequencerStep (1), 16);

    processor.releaseResources();
}

// Every slot routed and every source running, through the whole audio
// callback: no allocation and no lock on the audio thread.
TEST (AudioThreadSafety, FullModulationMatrixNeitherAllocatesNorLocks)
{
    constexpr double rate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 1200;
    const int blockSizes[] = { 256, 64, 1, 255, 700, 0, 128, 1024 };

    KelmoraAudioProcessor processor;
    prepareStereoOutput (processor, rate, preparedBlock);
    ManualPlayHead playHead;
    processor.setPlayHead (&playHead);
    useBaselinePatch (processor);
    processor.getLayerEngine().submitSample (makeSampleData (makeBaselineDcAudio(), rate));

    for (int k = 1; k <= 4; ++k)
    {
        const auto i = (size_t) k - 1;
        setPlainParameter (processor, ParamIDs::lfoShape[i], (float) (k + 2)); // saw down, square, Sample & Hold, Smooth Random
        setPlainParameter (processor, ParamIDs::lfoRetrigger[i], 1.0f);
        setPlainParameter (processor, ParamIDs::lfoFade[i], k % 2 == 0 ? 1.5f : 0.0f);
        setPlainParameter (processor, ParamIDs::lfoPlaySync[i], k == 4 ? 1.0f : 0.0f);
        setPlainParameter (processor, ParamIDs::lfoUnipolar[i], k == 2 ? 1.0f : 0.0f);
    }
    for (size_t w = 0; w < ParamIDs::wanderCount; ++w)
    {
        setPlainParameter (processor, ParamIDs::wanderRetriggerAll[w], 1.0f);
        setPlainParameter (processor, ParamIDs::wanderRateAll[w], 5.0f);
    }
    setPlainParameter (processor, ParamIDs::wanderMode[1], plainValueOf (TimingMode::sync));
    setPlainParameter (processor, ParamIDs::seqAuto[0], 1.0f);
    setPlainParameter (processor, ParamIDs::seqAuto[1], 1.0f);
    setPlainParameter (processor, ParamIDs::seqDivision[0], plainValueOf (StepRate::sixtyFourth));
    setPlainParameter (processor, ParamIDs::seqSmooth[1], 0.5f);

    // Every source 1..13 and every destination, including the LFO rates (one
    // closing a loop), the delay alias, grain spacing and the loop region.
    const int destinations[] = { 13, 26, 28, 29, 32, 34, 35, 36, 37, 23, 24, 25, 1, 2, 9, 39, 7, 33, 16, 18, 22, 27, 30, 40 };
    for (int slot = 0; slot < 24; ++slot)
    {
        const auto k = (size_t) slot;
        setPlainParameter (processor, ParamIDs::modSlotEnabled[k], 1.0f);
        setPlainParameter (processor, ParamIDs::modSlotSource[k], (float) (slot % 13 + 1));
        setPlainParameter (processor, ParamIDs::modSlotDestination[k], (float) destinations[slot]);
        setPlainParameter (processor, ParamIDs::modSlotAmount[k], slot % 3 == 0 ? -0.6f : 0.4f);
    }

    std::vector<juce::MidiBuffer> midiBlocks;
    for (int i = 0; i < numBlocks; ++i)
        midiBlocks.push_back (makeBusyMidi (i, blockSizes[i % 8]));

    std::set<int> stepsSeen;
    juce::int64 position = 0;
    const auto run = runTrappedBlocks (processor, numBlocks, 100, blockSizes, [&] (int i, int n, juce::MidiBuffer& midi)
    {
        midi.swapWith (midiBlocks[(size_t) i]);
        playHead.info.setIsPlaying ((i / 150) % 2 == 0); // stops and starts: play sync and sequencer restarts
        playHead.info.setTimeInSamples (position);
        playHead.info.setBpm (90.0 + i % 60);
        position += n;
        if (i % 200 == 100)
            setPlainParameter (processor, ParamIDs::layer1::delay::mode, (float) ((i / 200) % 2));
        if (i % 300 == 150)
            setPlainParameter (processor, ParamIDs::layer1::grain::spacingMode, (float) ((i / 300) % 2));
    }, [&] (int, const juce::AudioBuffer<float>&)
    {
        stepsSeen.insert (processor.getLayerEngine().getModulationEngine().getSequencerStep (0));
    });
    const auto& total = run.total;
    const float loudest = run.loudest;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_GT (loudest, 0.0f);
    EXPECT_GT (stepsSeen.size(), 8u) << "the sequencers ran";
    processor.setPlayHead (nullptr);
    processor.releaseResources();
}

// The editor polls the read-backs on its own thread while the audio thread
// writes them: every value it sees lies in its range.
TEST (ModulationThreads, ReadBacksArePolledWhileTheAudioThreadWrites)
{
    auto s = baselineSnapshot();
    s.modulation.sequencers[0] = defaultParameterSnapshot().modulation.sequencers[0];
    s.modulation.sequencers[0].autoRandom = true;
    s.modulation.sequencers[0].division = StepRate::sixtyFourth;
    s.modulation.lfos[1].shape = LfoShape::sampleAndHold;
    s.modulation.lfos[2].shape = LfoShape::smoothRandom;
    for (int slot = 0; slot < 24; ++slot)
        route (s, slot, (Source) (slot % 13 + 1), (Destination) (slot + 1 + (slot >= 6 ? 10 : 0)), slot % 2 == 0 ? 0.7f : -0.7f);

    ModulationRig rig (s, 128, 48000.0);
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        rig.render ((int) (4.0 * rig.rate), [] (int index) { return index % 50 == 0 ? noteWithModWheel (index % 128) : juce::MidiBuffer(); });
        done = true;
    });

    int outOfRange = 0, polls = 0;
    while (! done)
    {
        const auto& layer = rig.layer;
        const auto& engine = layer.getModulationEngine();
        for (int source = 0; source < 14; ++source)
            outOfRange += std::abs (layer.getModulationSourceValue (source)) > 1.0f ? 1 : 0;
        for (int destination = 0; destination < 41; ++destination)
        {
            const float v = layer.getModulationDestinationValue (destination);
            outOfRange += (v < 0.0f || v > 1.0f) ? 1 : 0;
            (void) layer.isModulationDestinationActive (destination);
        }
        for (int q = 0; q < 2; ++q)
        {
            const int step = engine.getSequencerStep (q);
            outOfRange += (step < 0 || step > 15) ? 1 : 0;
            for (int i = 0; i < 16; ++i)
            {
                const int level = engine.getSequencerLevel (q, i);
                outOfRange += (level < 0 || level > 7) ? 1 : 0;
            }
        }
        const auto offsets = layer.getRegionModulationOffsets();
        outOfRange += (std::abs (offsets.start) > 1.0f || std::abs (offsets.end) > 1.0f) ? 1 : 0;
        ++polls;
    }
    audio.join();

    EXPECT_EQ (outOfRange, 0);
    EXPECT_GT (polls, 0);
}
