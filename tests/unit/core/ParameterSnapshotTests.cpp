/*
 * Checks that a ParameterSnapshot read from the parameter state holds the right values: defaults,
 * the wiring of single parameters, conversion of raw floats, and the rule for the sample region.
 * Tests write to a processor's state, either raw or through the parameter object, then read a
 * snapshot and look at its fields or compare it whole with ==. The reader looks at the state at
 * the moment of read(), so writes have to come first. The last two tests tie the
 * default-constructed records and the parameter table to the same defaults, so a changed default
 * has to be changed in each of those places.
 */
#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/ParameterSnapshotReader.h"
#include "support/ParameterTestProcessor.h"

#include <cstring>
#include <functional>
#include <limits>

namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
using Kelmora::DelayDivision;
using Kelmora::Feel;
using Kelmora::FftWindow;
using Kelmora::FilterType;
using Kelmora::LfoShape;
using Kelmora::LongDivision;
using Kelmora::ParameterSnapshot;
using Kelmora::PlaybackMode;
using Kelmora::ReverbEngine;
using Kelmora::ReverbModel;
using Kelmora::StepRate;
using Kelmora::TimingMode;
using Kelmora::TranswaveMorph;

// Each test gets its own fixture object, so writes made in one test do not reach the next. Within
// one test the state persists: a loop that must not see earlier writes either overwrites them or
// builds a fresh processor.
class ParameterSnapshotTest : public ::testing::Test
{
protected:
    // Writes a plain value straight into the state's value, as the framework
    // holds it; this reaches values between steps (a choice at 1.5) that a
    // host could not set, to check the conversions themselves.
    void setRaw (const char* id, float plainValue)
    {
        // The framework returns a pointer to the atomic plain value, or null for an identifier the
        // state does not have. A fatal assertion here leaves this helper and not the calling test,
        // which carries on with the failure recorded and the value unwritten.
        auto* value = processor.parameters.getRawParameterValue (id);
        ASSERT_NE (value, nullptr) << id;
        value->store (plainValue);
    }

    // Sets a parameter the way a host or an attachment does.
    void setPlain (const char* id, float plainValue)
    {
        // Going through the parameter means the value is first fitted to its range and then
        // normalised, so what ends up in the state can differ slightly from plainValue. Use setRaw
        // where the exact float matters.
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Returns a snapshot by value: a later write does not alter one taken earlier, which is what
    // lets a test keep a baseline.
    ParameterSnapshot read() { return reader.read(); }

    // Has to stay above reader: members are initialised in declaration order, and reader is built
    // from processor.parameters.
    KelmoraTest::ParameterTestProcessor processor;
    ParameterSnapshot::Reader reader { processor.parameters };
};
} // namespace

// No parameter is written first, so these are the defaults as the framework itself sets them.
// Fields compared with EXPECT_NEAR allow for the small error the trip through a parameter's range
// can leave.
TEST_F (ParameterSnapshotTest, DefaultStateReadsEveryRecord)
{
    const auto s = read();
    // Both references point into s, which therefore has to outlive them.
    const auto& l = s.layer;
    const auto& m = l.modulation;

    EXPECT_EQ (s.masterOutputGain, -3.0f);
    EXPECT_EQ (l.engineMode, PlaybackMode::granular);
    EXPECT_EQ (l.sampleStart, 0.0f);
    EXPECT_EQ (l.sampleEnd, 1.0f);
    EXPECT_TRUE (l.loop);
    EXPECT_TRUE (l.playbackLoop);
    EXPECT_FALSE (l.bypassEngine);
    EXPECT_NEAR (l.attack, 0.08f, 1e-6f);
    EXPECT_NEAR (l.grainSize, 180.0f, 1e-3f);
    EXPECT_EQ (l.spectralWindowSize, FftWindow::samples4096);
    EXPECT_EQ (l.transwaveCycle, 512.0f);
    EXPECT_EQ (l.transwaveMorph, TranswaveMorph::linear);
    EXPECT_TRUE (l.filter.enabled);
    EXPECT_NEAR (l.filter.cutoff, 20000.0f, 0.01f);
    EXPECT_FALSE (l.delay.sync);
    EXPECT_EQ (l.delay.division, DelayDivision::eighth);
    EXPECT_TRUE (l.delay.pingPong);
    EXPECT_EQ (l.reverb.model, ReverbModel::hall);
    EXPECT_TRUE (l.reverb.normalise);
    EXPECT_FALSE (l.reverb.cpuSaver);
    EXPECT_EQ (l.outputWidth, 1.0f);

    // Members of a family do not share one set of defaults, so several indices are sampled: LFO 1
    // starts free and LFO 2 synced, and the wander divisions run from 2 bars at index 0 to 16 bars
    // at index 3.
    EXPECT_EQ (m.lfos[3].shape, LfoShape::sampleAndHold);
    EXPECT_FALSE (m.lfos[1].sync);
    EXPECT_TRUE (m.lfos[2].sync);
    EXPECT_EQ (m.lfos[2].division, LongDivision::quarter);
    EXPECT_NEAR (m.lfos[0].randomSmoothness, 0.4f, 1e-6f);
    EXPECT_EQ (m.wanders[0].division, LongDivision::bars2);
    EXPECT_EQ (m.wanders[1].division, LongDivision::bars4);
    EXPECT_EQ (m.wanders[3].division, LongDivision::bars16);
    EXPECT_NEAR (m.wanders[2].smoothness, 0.9f, 1e-6f);
    EXPECT_NEAR (m.wanders[3].rate, 0.032f, 1e-6f);
    EXPECT_FALSE (m.slots[23].enabled);

    // The default patterns repeat every four steps, so four numbers describe all sixteen: step 6
    // of the first sequencer is seq1[6 % 4] = seq1[2] = 4.
    const int seq1[] { 7, 2, 4, 2 };
    const int seq2[] { 1, 7, 1, 4 };
    for (size_t k = 0; k < 16; ++k)
    {
        EXPECT_EQ (m.sequencers[0].steps[k], seq1[k % 4]);
        EXPECT_EQ (m.sequencers[1].steps[k], seq2[k % 4]);
    }
    EXPECT_EQ (m.sequencers[0].length, 16);
    EXPECT_EQ (m.sequencers[1].division, StepRate::sixteenth);
    EXPECT_TRUE (m.sequencers[1].bipolar);
    EXPECT_TRUE (m.sequencers[1].sync);
}

// Catches parameters wired to the wrong field. A row proves something when its value differs from
// the default, as -12 differs from the default gain of -3; otherwise the check would pass without
// the write.
TEST_F (ParameterSnapshotTest, EachParameterReachesItsOwnField)
{
    using Check = std::function<bool (const ParameterSnapshot&)>;
    // The checks are generic lambdas stored as std::function, so rows of one table can look at
    // fields of different types. Their auto& binds to a const snapshot.
    struct Case
    {
        const char* id;
        float value;
        Check check;
    };

    // Values are stored raw and these float fields are expected unchanged, so exact == is right
    // even for numbers such as 0.3f. Some rows do convert: a sequencer length is held as an index,
    // and 3 reads as 5 steps. The playbackLoop row also requires loop to stay on, which tells the
    // two flags apart.
    const Case cases[] {
        { ParamIDs::global::outputGain, -12.0f, [] (auto& s) { return s.masterOutputGain == -12.0f; } },
        { ParamIDs::layer1::engine::mode, plainValueOf (PlaybackMode::transwave), [] (auto& s) { return s.layer.engineMode == PlaybackMode::transwave; } },
        { ParamIDs::layer1::sample::reverse, 1.0f, [] (auto& s) { return s.layer.reverse; } },
        { ParamIDs::layer1::sample::normalise, 1.0f, [] (auto& s) { return s.layer.normalise; } },
        { ParamIDs::layer1::sample::playbackLoop, 0.0f, [] (auto& s) { return ! s.layer.playbackLoop && s.layer.loop; } },
        { ParamIDs::layer1::sample::reloop, 0.25f, [] (auto& s) { return s.layer.reloop == 0.25f; } },
        { ParamIDs::layer1::pitch::coarse, -7.0f, [] (auto& s) { return s.layer.coarseTune == -7.0f; } },
        { ParamIDs::layer1::pitch::fine, 12.5f, [] (auto& s) { return s.layer.fineTune == 12.5f; } },
        { ParamIDs::layer1::amp::release, 3.0f, [] (auto& s) { return s.layer.release == 3.0f; } },
        { ParamIDs::layer1::grain::position, 0.3f, [] (auto& s) { return s.layer.grainPosition == 0.3f; } },
        { ParamIDs::layer1::grain::density, 40.0f, [] (auto& s) { return s.layer.grainDensity == 40.0f; } },
        { ParamIDs::layer1::grain::scanRate, -2.0f, [] (auto& s) { return s.layer.grainScanRate == -2.0f; } },
        { ParamIDs::layer1::grain::positionJitter, 0.4f, [] (auto& s) { return s.layer.grainPositionJitter == 0.4f; } },
        { ParamIDs::layer1::grain::pitchJitter, 5.0f, [] (auto& s) { return s.layer.grainPitchJitter == 5.0f; } },
        { ParamIDs::layer1::grain::reverseProbability, 0.6f, [] (auto& s) { return s.layer.grainReverseProbability == 0.6f; } },
        { ParamIDs::layer1::grain::stereoSpread, 0.1f, [] (auto& s) { return s.layer.grainStereoSpread == 0.1f; } },
        { ParamIDs::layer1::grain::spacing, 250.0f, [] (auto& s) { return s.layer.grainSpacing == 250.0f; } },
        { ParamIDs::layer1::grain::spacingMode, 1.0f, [] (auto& s) { return s.layer.grainSpacingMode; } },
        { ParamIDs::layer1::spectral::stretch, 50.0f, [] (auto& s) { return s.layer.spectralStretch == 50.0f; } },
        { ParamIDs::layer1::spectral::smear, 0.9f, [] (auto& s) { return s.layer.spectralSmear == 0.9f; } },
        { ParamIDs::layer1::spectral::phaseRandomness, 0.5f, [] (auto& s) { return s.layer.spectralPhaseRandomness == 0.5f; } },
        { ParamIDs::layer1::spectral::scanRate, 3.0f, [] (auto& s) { return s.layer.spectralScanRate == 3.0f; } },
        { ParamIDs::layer1::spectral::freeze, 1.0f, [] (auto& s) { return s.layer.spectralFreeze; } },
        { ParamIDs::layer1::transwave::position, 0.7f, [] (auto& s) { return s.layer.transwavePosition == 0.7f; } },
        { ParamIDs::layer1::transwave::scan, -1.5f, [] (auto& s) { return s.layer.transwaveScan == -1.5f; } },
        { ParamIDs::layer1::transwave::seam, 0.4f, [] (auto& s) { return s.layer.transwaveSeam == 0.4f; } },
        { ParamIDs::layer1::filter::type, plainValueOf (FilterType::combMinus), [] (auto& s) { return s.layer.filter.type == FilterType::combMinus; } },
        { ParamIDs::layer1::filter::resonance, 4.0f, [] (auto& s) { return s.layer.filter.resonance == 4.0f; } },
        { ParamIDs::layer1::filter::drive, 6.0f, [] (auto& s) { return s.layer.filter.drive == 6.0f; } },
        { ParamIDs::layer1::delay::enabled, 0.0f, [] (auto& s) { return ! s.layer.delay.enabled; } },
        { ParamIDs::layer1::delay::time, 1000.0f, [] (auto& s) { return s.layer.delay.time == 1000.0f; } },
        { ParamIDs::layer1::delay::modifier, plainValueOf (Feel::triplet), [] (auto& s) { return s.layer.delay.modifier == Feel::triplet; } },
        { ParamIDs::layer1::delay::feedback, 0.9f, [] (auto& s) { return s.layer.delay.feedback == 0.9f; } },
        { ParamIDs::layer1::delay::mix, 0.5f, [] (auto& s) { return s.layer.delay.mix == 0.5f; } },
        { ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::convolution), [] (auto& s) { return s.layer.reverb.engine == ReverbEngine::convolution; } },
        { ParamIDs::layer1::reverb::damping, 0.2f, [] (auto& s) { return s.layer.reverb.damping == 0.2f; } },
        { ParamIDs::layer1::reverb::width, 0.3f, [] (auto& s) { return s.layer.reverb.width == 0.3f; } },
        { ParamIDs::layer1::reverb::mix, 0.6f, [] (auto& s) { return s.layer.reverb.mix == 0.6f; } },
        { ParamIDs::layer1::reverb::trim, 0.0f, [] (auto& s) { return ! s.layer.reverb.trim; } },
        { ParamIDs::layer1::reverb::level, -6.0f, [] (auto& s) { return s.layer.reverb.level == -6.0f; } },
        { ParamIDs::layer1::reverb::cpuSaver, 1.0f, [] (auto& s) { return s.layer.reverb.cpuSaver; } },
        { ParamIDs::layer1::output::gain, -10.0f, [] (auto& s) { return s.layer.outputGain == -10.0f; } },
        { ParamIDs::layer1::output::pan, -0.25f, [] (auto& s) { return s.layer.outputPan == -0.25f; } },
        { ParamIDs::lfoRate[2], 7.0f, [] (auto& s) { return s.layer.modulation.lfos[2].rate == 7.0f; } },
        { ParamIDs::lfoPhase[1], 0.5f, [] (auto& s) { return s.layer.modulation.lfos[1].phase == 0.5f; } },
        { ParamIDs::lfoPlaySync[3], 1.0f, [] (auto& s) { return s.layer.modulation.lfos[3].playSync; } },
        { ParamIDs::lfoFade[0], 2.0f, [] (auto& s) { return s.layer.modulation.lfos[0].fade == 2.0f; } },
        { ParamIDs::lfoRetrigger[0], 1.0f, [] (auto& s) { return s.layer.modulation.lfos[0].retrigger; } },
        { ParamIDs::lfoUnipolar[1], 1.0f, [] (auto& s) { return s.layer.modulation.lfos[1].unipolar; } },
        { ParamIDs::lfoModifier[3], plainValueOf (Feel::dotted), [] (auto& s) { return s.layer.modulation.lfos[3].modifier == Feel::dotted; } },
        { ParamIDs::wanderMode[0], plainValueOf (TimingMode::sync), [] (auto& s) { return s.layer.modulation.wanders[0].sync; } },
        { ParamIDs::wanderRangeAll[2], 0.1f, [] (auto& s) { return s.layer.modulation.wanders[2].range == 0.1f; } },
        { ParamIDs::wanderRateAll[1], 2.0f, [] (auto& s) { return s.layer.modulation.wanders[1].rate == 2.0f; } },
        { ParamIDs::wanderUnipolarAll[3], 1.0f, [] (auto& s) { return s.layer.modulation.wanders[3].unipolar; } },
        { ParamIDs::wanderRetriggerAll[3], 1.0f, [] (auto& s) { return s.layer.modulation.wanders[3].retrigger; } },
        { ParamIDs::wanderModifier[2], plainValueOf (Feel::triplet), [] (auto& s) { return s.layer.modulation.wanders[2].modifier == Feel::triplet; } },
        { ParamIDs::modSlotEnabled[0], 1.0f, [] (auto& s) { return s.layer.modulation.slots[0].enabled; } },
        { ParamIDs::modSlotSource[8], 13.0f, [] (auto& s) { return s.layer.modulation.slots[8].source == 13; } },
        { ParamIDs::modSlotDestination[16], 40.0f, [] (auto& s) { return s.layer.modulation.slots[16].destination == 40; } },
        { ParamIDs::modSlotAmount[23], -0.75f, [] (auto& s) { return s.layer.modulation.slots[23].amount == -0.75f; } },
        { ParamIDs::seqDivision[1], plainValueOf (StepRate::half), [] (auto& s) { return s.layer.modulation.sequencers[1].division == StepRate::half; } },
        { ParamIDs::seqModifier[0], plainValueOf (Feel::dotted), [] (auto& s) { return s.layer.modulation.sequencers[0].modifier == Feel::dotted; } },
        { ParamIDs::seqSmooth[1], 0.5f, [] (auto& s) { return s.layer.modulation.sequencers[1].smooth == 0.5f; } },
        { ParamIDs::seqBipolar[0], 0.0f, [] (auto& s) { return ! s.layer.modulation.sequencers[0].bipolar; } },
        { ParamIDs::seqSync[1], 0.0f, [] (auto& s) { return ! s.layer.modulation.sequencers[1].sync; } },
        { ParamIDs::seqLength[1], 3.0f, [] (auto& s) { return s.layer.modulation.sequencers[1].length == 5; } },
        { ParamIDs::seqSteps[1][15], 0.0f, [] (auto& s) { return s.layer.modulation.sequencers[1].steps[15] == 0; } },
        { ParamIDs::seqAuto[0], 1.0f, [] (auto& s) { return s.layer.modulation.sequencers[0].autoRandom; } },
    };

    for (const auto& c : cases)
    {
        // A new processor for each row leaves everything else at its default, so a check cannot
        // pass thanks to a value stored by an earlier row.
        KelmoraTest::ParameterTestProcessor fresh;
        auto* value = fresh.parameters.getRawParameterValue (c.id);
        ASSERT_NE (value, nullptr) << c.id;
        value->store (c.value);
        // The reader is a temporary bound to this row's processor; the fixture's own reader looks
        // at a different state and would not see the write.
        EXPECT_TRUE (c.check (ParameterSnapshot::Reader (fresh.parameters).read())) << c.id;
    }
}

TEST_F (ParameterSnapshotTest, EveryParameterChangesTheSnapshot)
{
    // A region inside the sample, so that the loop shift has room to move it.
    setPlain (ParamIDs::layer1::sample::start, 0.2f);
    // The default region of 0 to 1 fills the whole sample and leaves a shift no room, so without
    // these two writes loopShift would appear not to reach the snapshot.
    setPlain (ParamIDs::layer1::sample::end, 0.6f);
    // Taken after the region is set, since every later comparison is against this state.
    const auto baseline = read();

    for (const auto* id : Kelmora::ParamIDs::allParameterIDs)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        auto* value = processor.parameters.getRawParameterValue (id);
        // Both forms are kept because both are restored: the normalised one for the parameter
        // object, the plain one for the state's value.
        const auto normalisedBefore = parameter->getValue();
        const auto plainBefore = value->load();
        // Jumps to the far end of the range, so the value moves by at least half of it: 0.2 goes
        // to 1, 0.5 and above go to 0. A flag is simply flipped.
        parameter->setValueNotifyingHost (normalisedBefore < 0.5f ? 1.0f : 0.0f);
        EXPECT_FALSE (read() == baseline) << id << " does not reach the snapshot";
        // Must come before the plain store: the notification writes a plain value converted from
        // the normalised one, and would otherwise replace the exact one.
        parameter->setValueNotifyingHost (normalisedBefore);
        value->store (plainBefore); // exact, whatever the normalised round trip gives
        // Fatal, unlike the check above: if one parameter were not restored, every later
        // comparison in the loop would differ from the baseline and hide which parameter is at
        // fault.
        ASSERT_TRUE (read() == baseline) << id;
    }
}

// Pins down what the reader does with values between steps, outside the range or not a number.
// Flags are on from 0.5 upward, and NaN counts as off. Choices round halves to the even index, so
// 1.5 and 2.5 both give 2, and are then held within the valid indices.
TEST_F (ParameterSnapshotTest, Conversions)
{
    using Check = std::function<bool (const ParameterSnapshot&)>;
    struct Case
    {
        const char* id;
        float raw;
        Check check;
        // Printed on failure in place of the identifier, because several rows share one identifier
        // and differ in the raw value alone.
        const char* what;
    };

    // Free/Sync choices follow the flag threshold and not the rounding of the other choices: 0.5
    // is Sync, while a filter type of 0.5 is index 0. Sequencer length is the index held to 0 to
    // 14, plus 2: 20 becomes 14 and gives 16 steps, -5 becomes 0 and gives 2.
    const Case cases[] {
        { ParamIDs::layer1::sample::loop, 0.5f, [] (auto& s) { return s.layer.loop; }, "flag at 0.5 is on" },
        { ParamIDs::layer1::sample::loop, 0.49f, [] (auto& s) { return ! s.layer.loop; }, "flag below 0.5 is off" },
        { ParamIDs::layer1::filter::enabled, std::numeric_limits<float>::quiet_NaN(), [] (auto& s) { return ! s.layer.filter.enabled; }, "NaN flag is off" },
        { ParamIDs::layer1::filter::type, 0.5f, [] (auto& s) { return s.layer.filter.type == FilterType::lp12; }, "0.5 rounds to 0" },
        { ParamIDs::layer1::filter::type, 1.5f, [] (auto& s) { return s.layer.filter.type == FilterType::bp12; }, "1.5 rounds to 2" },
        { ParamIDs::layer1::filter::type, 2.5f, [] (auto& s) { return s.layer.filter.type == FilterType::bp12; }, "2.5 rounds to 2" },
        { ParamIDs::layer1::filter::type, 2.6f, [] (auto& s) { return s.layer.filter.type == FilterType::hp12; }, "2.6 rounds to 3" },
        { ParamIDs::layer1::reverb::model, 3.5f, [] (auto& s) { return s.layer.reverb.model == ReverbModel::voidModel; }, "3.5 rounds to 4" },
        { ParamIDs::layer1::spectral::windowSize, std::numeric_limits<float>::quiet_NaN(), [] (auto& s) { return s.layer.spectralWindowSize == FftWindow::samples2048; }, "NaN index is 0" },
        { ParamIDs::layer1::engine::mode, 3.0f, [] (auto& s) { return s.layer.engineMode == PlaybackMode::transwave; }, "engine mode clamped above" },
        { ParamIDs::layer1::engine::mode, -1.0f, [] (auto& s) { return s.layer.engineMode == PlaybackMode::granular; }, "engine mode clamped below" },
        { ParamIDs::layer1::transwave::morph, 7.0f, [] (auto& s) { return s.layer.transwaveMorph == TranswaveMorph::spectral; }, "morph clamped above" },
        { ParamIDs::layer1::delay::mode, 0.5f, [] (auto& s) { return s.layer.delay.sync; }, "delay timing 0.5 is Sync" },
        { ParamIDs::lfoMode[0], 0.5f, [] (auto& s) { return s.layer.modulation.lfos[0].sync; }, "LFO timing 0.5 is Sync" },
        { ParamIDs::lfoMode[2], 0.4f, [] (auto& s) { return ! s.layer.modulation.lfos[2].sync; }, "LFO timing 0.4 is Free" },
        { ParamIDs::wanderMode[1], 0.5f, [] (auto& s) { return s.layer.modulation.wanders[1].sync; }, "wander timing 0.5 is Sync" },
        { ParamIDs::seqLength[0], 0.0f, [] (auto& s) { return s.layer.modulation.sequencers[0].length == 2; }, "length index 0 is 2 steps" },
        { ParamIDs::seqLength[0], 14.0f, [] (auto& s) { return s.layer.modulation.sequencers[0].length == 16; }, "length index 14 is 16 steps" },
        { ParamIDs::seqLength[0], 20.0f, [] (auto& s) { return s.layer.modulation.sequencers[0].length == 16; }, "length clamped to 16" },
        { ParamIDs::seqLength[1], -5.0f, [] (auto& s) { return s.layer.modulation.sequencers[1].length == 2; }, "length clamped to 2" },
        { ParamIDs::seqSteps[0][2], 7.6f, [] (auto& s) { return s.layer.modulation.sequencers[0].steps[2] == 7; }, "step 7.6 is 7" },
        { ParamIDs::seqSteps[1][0], -1.0f, [] (auto& s) { return s.layer.modulation.sequencers[1].steps[0] == 0; }, "step -1 is 0" },
        { ParamIDs::seqSteps[1][8], 4.5f, [] (auto& s) { return s.layer.modulation.sequencers[1].steps[8] == 4; }, "step 4.5 is 4" },
        { ParamIDs::layer1::sample::reloop, 1.5f, [] (auto& s) { return s.layer.reloop == 1.0f; }, "reloop 1.5 is 1" },
        { ParamIDs::layer1::sample::reloop, -0.5f, [] (auto& s) { return s.layer.reloop == 0.0f; }, "reloop -0.5 is 0" },
        { ParamIDs::modSlotDestination[2], 39.5f, [] (auto& s) { return s.layer.modulation.slots[2].destination == 40; }, "39.5 rounds to 40" },
    };

    for (const auto& c : cases)
    {
        KelmoraTest::ParameterTestProcessor fresh;
        auto* value = fresh.parameters.getRawParameterValue (c.id);
        ASSERT_NE (value, nullptr) << c.id;
        // Written past the parameter object, which would fit values such as 7 or -1 to its range
        // before the reader met them.
        value->store (c.raw);
        EXPECT_TRUE (c.check (ParameterSnapshot::Reader (fresh.parameters).read())) << c.what;
    }
}

// The region is settled in two steps: the end is raised to at least 0.000001 above the start, then
// both edges move together by as much of the shift as fits between 0 and 1. The width is kept, so
// a shift never shortens the region.
TEST_F (ParameterSnapshotTest, RegionRuleWithLoopShift)
{
    struct Case
    {
        float start, end, shift, expectedStart, expectedEnd;
    };
    // In the third row 0.2 to 0.6 has 0.4 of room above, so a shift of 0.3 applies in full. In the
    // fourth, 0.5 is cut to 0.4 and gives 0.6 to 1. In the seventh, the end of 0.2 lies below the
    // start of 0.95 and becomes 0.950001; the shift is then cut to 0.049999, which gives 0.999999
    // to 1.
    const Case cases[] {
        { 0.5f, 0.3f, 0.0f, 0.5f, 0.500001f },
        { 0.5f, 0.5f, 0.0f, 0.5f, 0.500001f },
        { 0.2f, 0.6f, 0.3f, 0.5f, 0.9f },
        { 0.2f, 0.6f, 0.5f, 0.6f, 1.0f },
        { 0.2f, 0.6f, -0.5f, 0.0f, 0.4f },
        { 0.2f, 0.6f, -0.1f, 0.1f, 0.5f },
        { 0.95f, 0.2f, 0.3f, 0.999999f, 1.0f },
        { 0.0f, 1.0f, 1.0f, 0.0f, 1.0f },
        { 0.0f, 1.0f, -1.0f, 0.0f, 1.0f },
        { 0.0f, 1.0f, 0.37f, 0.0f, 1.0f },
        { 0.99f, 1.0f, -1.0f, 0.0f, 0.01f },
    };

    for (const auto& c : cases)
    {
        // All three values are written for each row, so the shared processor carries nothing over
        // from the row before.
        setRaw (ParamIDs::layer1::sample::start, c.start);
        setRaw (ParamIDs::layer1::sample::end, c.end);
        setRaw (ParamIDs::layer1::sample::loopShift, c.shift);
        const auto s = read();
        SCOPED_TRACE (juce::String (c.start) + " " + juce::String (c.end) + " shift " + juce::String (c.shift));
        // The tolerance is a tenth of the smallest region width, so an end equal to the start
        // would still fail where 0.500001 is expected.
        EXPECT_NEAR (s.layer.sampleStart, c.expectedStart, 1.0e-7f);
        EXPECT_NEAR (s.layer.sampleEnd, c.expectedEnd, 1.0e-7f);
        // These bounds have no tolerance: a start a hair below 0 would pass the comparison above,
        // yet must not occur. The end must also be strictly greater, so the region is never empty.
        EXPECT_GE (s.layer.sampleStart, 0.0f);
        EXPECT_LE (s.layer.sampleEnd, 1.0f);
        EXPECT_GT (s.layer.sampleEnd, s.layer.sampleStart);
    }
}

// There are two ways to read: a Reader built once and used again, and the static read that takes
// the state itself. They must agree on any state, including one changed long after the Reader was
// built.
TEST_F (ParameterSnapshotTest, ResolvedReaderMatchesLookupByIdentifier)
{
    // The fixed seed makes each run draw the same values, so a failing round can be repeated.
    juce::Random random (20261216);

    for (int round = 0; round < 25; ++round)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        // A few values off the grid, as automation ramps and the state can hold.
        for (int i = 0; i < 10; ++i)
        {
            // Draws an index from 0 to 280. The literal has to follow the length of
            // allParameterIDs: a shorter list would be read past its end, and entries after index
            // 280 would not be drawn.
            const auto* id = Kelmora::ParamIDs::allParameterIDs[(size_t) random.nextInt (281)];
            // Gives plain values from -20 up to, but not including, 20: a draw of 0.25 stores -10.
            // Many parameters are thereby pushed out of range, so clamping is compared as well as
            // plain copying.
            processor.parameters.getRawParameterValue (id)->store (random.nextFloat() * 40.0f - 20.0f);
        }

        // Nothing is written between the two reads, so a difference can come only from the way of
        // reading.
        const auto byIdentifier = ParameterSnapshot::read (processor.parameters);
        const auto resolved = reader.read();
        EXPECT_TRUE (resolved == byIdentifier) << "round " << round;
    }
}

// Stands outside the fixture because it needs a processor built from its own layout.
TEST (ParameterSnapshotMissing, ParametersTheStateLacksReadAsTheirLowestValue)
{
    // A state holding only the region start: every other field reads as 0,
    // off, index 0, two steps, and the end becomes the start plus 0.000001.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::layer1::sample::start, 1 }, "Sample Start",
                                                             juce::NormalisableRange<float> (0.0f, 0.99f), 0.4f));
    // The layout owns its parameters and hands them over here, so it must be complete before this
    // line.
    KelmoraTest::ParameterTestProcessor processor (std::move (layout));

    const auto s = ParameterSnapshot::read (processor.parameters);
    // The gain shows that a missing parameter does not fall back to its default, which would be
    // -3.
    EXPECT_EQ (s.masterOutputGain, 0.0f);
    EXPECT_FLOAT_EQ (s.layer.sampleStart, 0.4f);
    // The missing end reads as 0, which lies below the start of 0.4, so the region rule lifts it
    // to just above the start.
    EXPECT_FLOAT_EQ (s.layer.sampleEnd, 0.400001f);
    EXPECT_FALSE (s.layer.loop);
    EXPECT_FALSE (s.layer.filter.enabled);
    EXPECT_EQ (s.layer.filter.cutoff, 0.0f);
    EXPECT_EQ (s.layer.reverb.model, ReverbModel::room);
    EXPECT_EQ (s.layer.reloop, 0.0f);
    // Not 0: the missing length reads as index 0, and the shortest sequence has 2 steps.
    EXPECT_EQ (s.layer.modulation.sequencers[0].length, 2);
    EXPECT_EQ (s.layer.modulation.sequencers[1].steps[5], 0);
    EXPECT_EQ (s.layer.modulation.lfos[3].shape, LfoShape::sine);
}

TEST_F (ParameterSnapshotTest, DefaultConstructedRecordsHoldTheLayoutsDefaults)
{
    // Engines and tests start from default-constructed records: they must be
    // what the instrument reads when every parameter holds its default, down
    // to the sequencer steps. The defaults come from the transcribed table,
    // stored exactly (the framework's own default goes through the range and
    // can differ in the last bit).
    juce::StringArray lines;
    // A file that cannot be read yields an empty string, so the line count below fails instead of
    // the loop passing with nothing stored.
    lines.addLines (juce::File (juce::String (KELMORA_TEST_DATA_DIR) + "/parameters.tsv").loadFileAsString());
    // Removes the empty line a trailing line break leaves, which would otherwise be counted. What
    // remains is one heading line and 281 parameters.
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 282);

    // Starts at 1 to skip the heading line.
    for (int i = 1; i < lines.size(); ++i)
    {
        // Splits at tabs with no quote characters. Empty cells are kept, so a blank column does
        // not shift the ones after it.
        const auto cells = juce::StringArray::fromTokens (lines[i], "\t", "");
        // Guards the fixed columns used next: 1 holds the identifier and 8 the default as a plain
        // value.
        ASSERT_EQ (cells.size(), 11) << lines[i];
        setRaw (cells[1].toRawUTF8(), cells[8].getFloatValue());
    }

    const auto atDefaults = read();
    EXPECT_TRUE (ParameterSnapshot {} == atDefaults);
    // The nested records are already covered by the whole comparison; comparing them one by one
    // shows which of them differs.
    EXPECT_TRUE (Kelmora::LayerParameterSnapshot {} == atDefaults.layer);
    EXPECT_TRUE (Kelmora::FilterParameters {} == atDefaults.layer.filter);
    EXPECT_TRUE (Kelmora::DelayParameters {} == atDefaults.layer.delay);
    EXPECT_TRUE (Kelmora::ReverbParameters {} == atDefaults.layer.reverb);
    EXPECT_TRUE (Kelmora::ModulationParameters {} == atDefaults.layer.modulation);

    // A family member on its own holds the first member's defaults.
    EXPECT_TRUE (Kelmora::LfoParameters {} == atDefaults.layer.modulation.lfos[0]);
    EXPECT_TRUE (Kelmora::WanderParameters {} == atDefaults.layer.modulation.wanders[0]);
    EXPECT_TRUE (Kelmora::MatrixSlotParameters {} == atDefaults.layer.modulation.slots[0]);
    EXPECT_TRUE (Kelmora::StepSequencerParameters {} == atDefaults.layer.modulation.sequencers[0]);
    // Tells the two sequencers' patterns apart: step 1 is 2 in the first and 7 in the second, so a
    // lone record must hold the first one's.
    EXPECT_EQ (Kelmora::StepSequencerParameters {}.steps[1], 2);
    EXPECT_EQ (Kelmora::StepSequencerParameters {}.length, 16);
}

TEST (ParameterTableRows, EveryFieldOfTheSnapshotIsFilledByARow)
{
    // Walks the rows over records whose bytes are first all 0 and then all 1:
    // a field no row fills keeps the pattern, which differs from its default
    // in at least one of the two walks.
    namespace T = Kelmora::ParameterTable;

    // 1 is also a valid value for a bool, so flags can be compared in both walks. A flag that no
    // row fills and whose default is off would pass with 0, but stays on with 1 and fails.
    for (const unsigned char pattern : { 0x00, 0x01 })
    {
        // A raw buffer lets the bytes be set before the record exists; alignas makes it fit to
        // hold one.
        alignas (ParameterSnapshot) unsigned char storage[sizeof (ParameterSnapshot)];
        std::memset (storage, pattern, sizeof (storage));
        // Relies on this constructor leaving the bytes as they are; if it set defaults, an
        // unfilled field would go unnoticed. No destructor is called on the record, so it must
        // remain a type that needs none.
        auto* snapshot = new (storage) ParameterSnapshot (Kelmora::unsetFields);

        T::forEachParameter ([snapshot] (const T::Row& row, std::size_t member, const T::Group&)
        {
            // The same member index picks both the target and the default, so each member of a
            // family receives its own value, such as the differing wander divisions.
            row.field.assign (*snapshot, member, row.defaultValue (member), row.field);
        });

        // The cast prints the pattern as a number; an unsigned char would be printed as a
        // character.
        EXPECT_TRUE (*snapshot == T::defaultSnapshot) << "pattern " << (int) pattern;
    }
}
