#include "core/ParameterLayout.h"

#include "core/ModulationIds.h"
#include "core/ParamIDs.h"

#include <cmath>
#include <limits>
#include <span>

namespace Kelmora::ParameterLayout
{
namespace
{
//==============================================================================
// The three parameter factories.

std::unique_ptr<juce::RangedAudioParameter> floatParam (const char* id, const juce::String& name,
                                                        juce::NormalisableRange<float> range, float defaultValue,
                                                        const juce::String& unit)
{
    auto attributes = juce::AudioParameterFloatAttributes();

    if (unit.isNotEmpty())
        attributes = attributes.withLabel (unit.trim());

    // Continuous ranges (and the finer-than-0.001 position) show their value by
    // magnitude; stepped ranges keep the framework's text, whose decimals
    // follow the step.
    if (range.interval < 0.001f)
        attributes = attributes.withStringFromValueFunction (&magnitudeText);

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue, attributes);
}

std::unique_ptr<juce::RangedAudioParameter> choiceParam (const char* id, const juce::String& name,
                                                         juce::StringArray choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex);
}

std::unique_ptr<juce::RangedAudioParameter> boolParam (const char* id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

//==============================================================================
// The parameter table.
//
// A row describes one parameter, or one field of a family (LFOs, wandering
// sources, matrix slots, sequencers). A group is a run of rows created for a
// range of family members, member by member; a group without member prefixes
// is a run of single parameters, whose captions are their full names.

enum class Kind
{
    floating,
    choice,
    toggle
};

using Names = std::span<const char* const>;

// One identifier, or a family table indexed by member.
struct Ids
{
    const char* single = nullptr;
    Names table {};

    const char* at (int member) const { return single != nullptr ? single : table[(size_t) member]; }
};

// Default per family member; rows of single parameters and of uniform
// families repeat one value. Indexed by member modulo 4.
using Defaults = std::array<float, 4>;

constexpr Defaults all (float value) { return { value, value, value, value }; }

constexpr float linear = std::numeric_limits<float>::quiet_NaN();

struct Row
{
    Kind kind = Kind::floating;
    Ids ids;
    const char* caption = "";
    float start = 0.0f, end = 1.0f, step = 0.0f, skewCentre = linear;
    Defaults defaults {};
    const char* unit = "";
    Names choices {};
};

constexpr Row fl (Ids ids, const char* caption, float start, float end, float step, float skewCentre,
                  Defaults defaults, const char* unit = "")
{
    return { Kind::floating, ids, caption, start, end, step, skewCentre, defaults, unit, {} };
}

constexpr Row ch (Ids ids, const char* caption, Names choices, Defaults defaults)
{
    return { Kind::choice, ids, caption, 0.0f, 0.0f, 0.0f, linear, defaults, "", choices };
}

constexpr Row tg (Ids ids, const char* caption, Defaults defaults)
{
    return { Kind::toggle, ids, caption, 0.0f, 1.0f, 0.0f, linear, defaults, "", {} };
}

constexpr Ids id (const char* identifier) { return { identifier, {} }; }
constexpr Ids fam (Names table) { return { nullptr, table }; }

constexpr float off = 0.0f, on = 1.0f;

namespace P = Kelmora::ParamIDs;

const Row layerRows[] {
    fl (id ("global.outputGain"), "Master Output", -60.0f, 6.0f, 0.01f, linear, all (-3.0f), " dB"),
    ch (id ("layer1.engine.mode"), "Playback Mode", playbackModeNames, all (0)),
    fl (id ("layer1.sample.start"), "Sample Start", 0.0f, 0.99f, 0.0f, linear, all (0.0f)),
    fl (id ("layer1.sample.end"), "Sample End", 0.01f, 1.0f, 0.0f, linear, all (1.0f)),
    tg (id ("layer1.sample.loop"), "Loop", all (on)),
    tg (id ("layer1.sample.reverse"), "Reverse", all (off)),
    tg (id ("layer1.sample.normalise"), "Normalise Sample", all (off)),
    tg (id ("layer1.sample.bypassEngine"), "Bypass Playback Engine", all (off)),
    fl (id ("layer1.pitch.coarse"), "Coarse Tune", -36.0f, 36.0f, 1.0f, linear, all (0.0f), " st"),
    fl (id ("layer1.pitch.fine"), "Fine Tune", -100.0f, 100.0f, 0.1f, linear, all (0.0f), " ct"),
    fl (id ("layer1.amp.attack"), "Attack", 0.001f, 20.0f, 0.0f, 0.2f, all (0.08f), " s"),
    fl (id ("layer1.amp.release"), "Release", 0.01f, 30.0f, 0.0f, 1.0f, all (1.2f), " s"),
    fl (id ("layer1.grain.position"), "Position", 0.0f, 1.0f, 0.0001f, linear, all (0.0f)),
    fl (id ("layer1.grain.size"), "Grain Size", 8.0f, 2000.0f, 0.0f, 120.0f, all (180.0f), " ms"),
    fl (id ("layer1.grain.density"), "Density", 0.5f, 100.0f, 0.0f, 12.0f, all (14.0f), " grains/s"),
    fl (id ("layer1.grain.scanRate"), "Scan Rate", -4.0f, 4.0f, 0.001f, linear, all (1.0f), " x"),
    fl (id ("layer1.grain.positionJitter"), "Position Jitter", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    fl (id ("layer1.grain.pitchJitter"), "Pitch Jitter", 0.0f, 24.0f, 0.01f, linear, all (0.0f), " st"),
    fl (id ("layer1.grain.reverseProbability"), "Reverse Chance", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    fl (id ("layer1.grain.stereoSpread"), "Stereo Spread", 0.0f, 1.0f, 0.001f, linear, all (0.65f)),
    fl (id ("layer1.spectral.stretch"), "Stretch", 1.0f, 200.0f, 0.0f, 12.0f, all (1.0f), " x"),
    ch (id ("layer1.spectral.windowSize"), "FFT Window", fftWindowNames, all (1)),
    fl (id ("layer1.spectral.smear"), "Spectral Smear", 0.0f, 1.0f, 0.001f, linear, all (0.25f)),
    fl (id ("layer1.spectral.phaseRandomness"), "Phase Randomness", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    fl (id ("layer1.spectral.scanRate"), "Spectral Scan", -4.0f, 4.0f, 0.001f, linear, all (1.0f), " x"),
    tg (id ("layer1.spectral.freeze"), "Freeze", all (off)),
    tg (id ("layer1.filter.enabled"), "Filter Enabled", all (on)),
    ch (id ("layer1.filter.type"), "Filter Type", filterTypeNames, all (0)),
    fl (id ("layer1.filter.cutoff"), "Cutoff", 20.0f, 20000.0f, 0.0f, 1200.0f, all (20000.0f), " Hz"),
    fl (id ("layer1.filter.resonance"), "Resonance", 0.2f, 10.0f, 0.001f, linear, all (0.7f)),
    fl (id ("layer1.filter.drive"), "Drive", 0.0f, 24.0f, 0.01f, linear, all (0.0f), " dB"),
    tg (id ("layer1.delay.enabled"), "Delay Enabled", all (on)),
    ch (id ("layer1.delay.mode"), "Delay Mode", timingModeNames, all (0)),
    fl (id ("layer1.delay.time"), "Delay Time", 5.0f, 3000.0f, 0.0f, 380.0f, all (420.0f), " ms"),
    ch (id ("layer1.delay.division"), "Delay Division", delayDivisionNames, all (3)),
    ch (id ("layer1.delay.modifier"), "Delay Modifier", feelNames, all (0)),
    fl (id ("layer1.delay.feedback"), "Delay Feedback", 0.0f, 0.95f, 0.001f, linear, all (0.35f)),
    tg (id ("layer1.delay.pingPong"), "Ping Pong", all (on)),
    fl (id ("layer1.delay.mix"), "Delay Mix", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    tg (id ("layer1.reverb.enabled"), "Reverb Enabled", all (on)),
    ch (id ("layer1.reverb.engine"), "Reverb Engine", reverbEngineNames, all (0)),
    ch (id ("layer1.reverb.model"), "Reverb Model", reverbModelNames, all (1)),
    fl (id ("layer1.reverb.size"), "Reverb Size", 0.0f, 1.0f, 0.001f, linear, all (0.72f)),
    fl (id ("layer1.reverb.damping"), "Reverb Damping", 0.0f, 1.0f, 0.001f, linear, all (0.45f)),
    fl (id ("layer1.reverb.width"), "Reverb Width", 0.0f, 1.0f, 0.001f, linear, all (1.0f)),
    fl (id ("layer1.reverb.mix"), "Reverb Mix", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    tg (id ("layer1.reverb.trim"), "Trim Impulse Response", all (on)),
    tg (id ("layer1.reverb.normalise"), "Match Impulse Response Level", all (on)),
    fl (id ("layer1.reverb.level"), "Impulse Response Level", -24.0f, 12.0f, 0.01f, linear, all (0.0f), " dB"),
};

const Row lfoRows[] {
    ch (fam (P::lfoShape), "Shape", lfoShapeNames, { 0, 0, 0, 5 }),
    ch (fam (P::lfoMode), "Timing", timingModeNames, { 0, 0, 1, 1 }),
    fl (fam (P::lfoRate), "Rate", 0.01f, 20.0f, 0.0f, 1.0f, all (0.2f), " Hz"),
    ch (fam (P::lfoDivision), "Division", longDivisionNames, { 3, 3, 2, 3 }),
    ch (fam (P::lfoModifier), "Feel", feelNames, all (0)),
    fl (fam (P::lfoPhase), "Phase", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    tg (fam (P::lfoUnipolar), "Unipolar", all (off)),
    tg (fam (P::lfoRetrigger), "Note Retrigger", all (off)),
    fl (fam (P::lfoFade), "Fade In", 0.0f, 10.0f, 0.0f, 0.5f, all (0.0f), " s"),
};

// Wander (member 0) comes in two runs; Ramble, Meander and Deviate (members
// 1 to 3) have all their fields together.
const Row wanderRows[] {
    fl (fam (P::wanderRateAll), "Rate", 0.01f, 5.0f, 0.0f, 0.25f, all (0.12f), " Hz"),
    fl (fam (P::wanderSmoothnessAll), "Smoothness", 0.0f, 1.0f, 0.001f, linear, all (0.82f)),
    fl (fam (P::wanderRangeAll), "Range", 0.0f, 1.0f, 0.001f, linear, all (0.7f)),
    tg (fam (P::wanderUnipolarAll), "Unipolar", all (off)),
    tg (fam (P::wanderRetriggerAll), "Note Retrigger", all (off)),
};

const Row wanderTimingRows[] {
    ch (fam (P::wanderMode), "Timing", timingModeNames, all (0)),
    ch (fam (P::wanderDivision), "Division", longDivisionNames, all (7)),
    ch (fam (P::wanderModifier), "Feel", feelNames, all (0)),
};

const Row otherWanderRows[] {
    ch (fam (P::wanderMode), "Timing", timingModeNames, all (0)),
    fl (fam (P::wanderRateAll), "Rate", 0.01f, 5.0f, 0.0f, 0.25f, { 0, 0.085f, 0.055f, 0.032f }, " Hz"),
    ch (fam (P::wanderDivision), "Division", longDivisionNames, { 0, 8, 9, 10 }),
    ch (fam (P::wanderModifier), "Feel", feelNames, all (0)),
    fl (fam (P::wanderSmoothnessAll), "Smoothness", 0.0f, 1.0f, 0.001f, linear, { 0, 0.72f, 0.9f, 0.62f }),
    fl (fam (P::wanderRangeAll), "Range", 0.0f, 1.0f, 0.001f, linear, { 0, 0.62f, 0.78f, 0.55f }),
    tg (fam (P::wanderUnipolarAll), "Unipolar", all (off)),
    tg (fam (P::wanderRetriggerAll), "Note Retrigger", all (off)),
};

const Row slotRows[] {
    tg (fam (P::modSlotEnabled), "Enabled", all (off)),
    ch (fam (P::modSlotSource), "Source", modulationSourceNames, all (0)),
    ch (fam (P::modSlotDestination), "Destination", modulationDestinationNames, all (0)),
    fl (fam (P::modSlotAmount), "Amount", -1.0f, 1.0f, 0.001f, linear, all (0.0f)),
};

const Row layerOutputRows[] {
    fl (id ("layer1.output.gain"), "Layer Gain", -60.0f, 12.0f, 0.01f, linear, all (0.0f), " dB"),
    fl (id ("layer1.output.pan"), "Layer Pan", -1.0f, 1.0f, 0.001f, linear, all (0.0f)),
    fl (id ("layer1.output.width"), "Layer Width", 0.0f, 2.0f, 0.001f, linear, all (1.0f)),
};

const Row lfoSmoothRows[] {
    fl (fam (P::lfoRandomSmoothness), "Smooth Random", 0.0f, 1.0f, 0.001f, linear, all (0.4f)),
};

const Row layerLateRows[] {
    tg (id ("layer1.sample.playbackLoop"), "Loop Playback", all (on)),
    fl (id ("layer1.grain.spacing"), "Grain Spacing", 0.0f, 1000.0f, 0.1f, linear, all (0.0f), " ms"),
    tg (id ("layer1.grain.spacingMode"), "Show Grain Spacing", all (off)),
    tg (id ("layer1.reverb.cpuSaver"), "Convolution CPU Saver", all (off)),
};

const Row lfoPlaySyncRows[] {
    tg (fam (P::lfoPlaySync), "Play Sync", all (off)),
};

const Row loopRows[] {
    fl (id ("layer1.sample.reloop"), "Reloop", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    fl (id ("layer1.sample.loopShift"), "Loop Shift", -1.0f, 1.0f, 0.0f, linear, all (0.0f)),
};

const Row transwaveRows[] {
    fl (id ("layer1.transwave.position"), "Transwave Position", 0.0f, 1.0f, 0.0f, linear, all (0.0f)),
    fl (id ("layer1.transwave.cycle"), "Transwave Cycle", 16.0f, 8192.0f, 1.0f, 512.0f, all (512.0f), " smp"),
    fl (id ("layer1.transwave.scan"), "Transwave Scan", -4.0f, 4.0f, 0.001f, linear, all (0.0f), " x"),
    fl (id ("layer1.transwave.seam"), "Transwave Seam", 0.0f, 0.5f, 0.001f, linear, all (0.15f)),
};

// The sequencer step identifiers regrouped step by step, so that each step is
// one family row over the two sequencers.
constexpr auto seqStepsByStep = []
{
    std::array<std::array<const char*, P::sequencerCount>, P::sequencerStepCount> byStep {};
    for (size_t seq = 0; seq < P::sequencerCount; ++seq)
        for (size_t step = 0; step < P::sequencerStepCount; ++step)
            byStep[step][seq] = P::seqSteps[seq][step];
    return byStep;
}();

// Default step levels repeat every four steps: sequencer 1 has 7, 2, 4, 2 and
// sequencer 2 has 1, 7, 1, 4.
const Row sequencerRows[] {
    ch (fam (P::seqDivision), "Step Rate", stepRateNames, all (2)),
    ch (fam (P::seqModifier), "Feel", feelNames, all (0)),
    fl (fam (P::seqSmooth), "Smooth", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    tg (fam (P::seqBipolar), "Bipolar", all (on)),
    tg (fam (P::seqSync), "Transport Sync", all (on)),
    ch (fam (P::seqLength), "Length", stepCountNames, all (14)),
    fl (fam (seqStepsByStep[0]), "Step 1", 0.0f, 7.0f, 1.0f, linear, { 7, 1 }),
    fl (fam (seqStepsByStep[1]), "Step 2", 0.0f, 7.0f, 1.0f, linear, { 2, 7 }),
    fl (fam (seqStepsByStep[2]), "Step 3", 0.0f, 7.0f, 1.0f, linear, { 4, 1 }),
    fl (fam (seqStepsByStep[3]), "Step 4", 0.0f, 7.0f, 1.0f, linear, { 2, 4 }),
    fl (fam (seqStepsByStep[4]), "Step 5", 0.0f, 7.0f, 1.0f, linear, { 7, 1 }),
    fl (fam (seqStepsByStep[5]), "Step 6", 0.0f, 7.0f, 1.0f, linear, { 2, 7 }),
    fl (fam (seqStepsByStep[6]), "Step 7", 0.0f, 7.0f, 1.0f, linear, { 4, 1 }),
    fl (fam (seqStepsByStep[7]), "Step 8", 0.0f, 7.0f, 1.0f, linear, { 2, 4 }),
    fl (fam (seqStepsByStep[8]), "Step 9", 0.0f, 7.0f, 1.0f, linear, { 7, 1 }),
    fl (fam (seqStepsByStep[9]), "Step 10", 0.0f, 7.0f, 1.0f, linear, { 2, 7 }),
    fl (fam (seqStepsByStep[10]), "Step 11", 0.0f, 7.0f, 1.0f, linear, { 4, 1 }),
    fl (fam (seqStepsByStep[11]), "Step 12", 0.0f, 7.0f, 1.0f, linear, { 2, 4 }),
    fl (fam (seqStepsByStep[12]), "Step 13", 0.0f, 7.0f, 1.0f, linear, { 7, 1 }),
    fl (fam (seqStepsByStep[13]), "Step 14", 0.0f, 7.0f, 1.0f, linear, { 2, 7 }),
    fl (fam (seqStepsByStep[14]), "Step 15", 0.0f, 7.0f, 1.0f, linear, { 4, 1 }),
    fl (fam (seqStepsByStep[15]), "Step 16", 0.0f, 7.0f, 1.0f, linear, { 2, 4 }),
};

const Row transwaveMorphRows[] {
    ch (id ("layer1.transwave.morph"), "Transwave Morph", transwaveMorphNames, all (1)),
};

const Row sequencerAutoRows[] {
    tg (fam (P::seqAuto), "Auto Random", all (off)),
};

// Member prefixes of the families: a member's parameter is named by its
// prefix, a blank and the field's caption.
constexpr const char* lfoPrefixes[] { "LFO 1", "LFO 2", "LFO 3", "LFO 4" };
constexpr const char* wanderPrefixes[] { "Wander", "Ramble", "Meander", "Deviate" };
constexpr const char* slotPrefixes[] {
    "Mod Slot 1", "Mod Slot 2", "Mod Slot 3", "Mod Slot 4", "Mod Slot 5", "Mod Slot 6",
    "Mod Slot 7", "Mod Slot 8", "Mod Slot 9", "Mod Slot 10", "Mod Slot 11", "Mod Slot 12",
    "Mod Slot 13", "Mod Slot 14", "Mod Slot 15", "Mod Slot 16", "Mod Slot 17", "Mod Slot 18",
    "Mod Slot 19", "Mod Slot 20", "Mod Slot 21", "Mod Slot 22", "Mod Slot 23", "Mod Slot 24",
};
constexpr const char* sequencerPrefixes[] { "Step Seq 1", "Step Seq 2" };

static_assert (std::size (lfoPrefixes) == P::lfoCount);
static_assert (std::size (wanderPrefixes) == P::wanderCount);
static_assert (std::size (slotPrefixes) == P::modSlotCount);
static_assert (std::size (sequencerPrefixes) == P::sequencerCount);

struct Group
{
    std::span<const Row> rows;
    Names prefixes {};   // empty: single parameters
    int firstMember = 0;
    int endMember = 1;
};

// The creation order: the host sees the parameters in this order.
const Group creationOrder[] {
    { layerRows },                                  //   1- 49
    { lfoRows, lfoPrefixes, 0, 4 },                 //  50- 85
    { wanderRows, wanderPrefixes, 0, 1 },           //  86- 90
    { slotRows, slotPrefixes, 0, 16 },              //  91-154
    { layerOutputRows },                            // 155-157
    { lfoSmoothRows, lfoPrefixes, 0, 4 },           // 158-161
    { wanderTimingRows, wanderPrefixes, 0, 1 },     // 162-164
    { otherWanderRows, wanderPrefixes, 1, 4 },      // 165-188
    { layerLateRows },                              // 189-192
    { lfoPlaySyncRows, lfoPrefixes, 0, 4 },         // 193-196
    { loopRows },                                   // 197-198
    { slotRows, slotPrefixes, 16, 24 },             // 199-230
    { transwaveRows },                              // 231-234
    { sequencerRows, sequencerPrefixes, 0, 2 },     // 235-278
    { transwaveMorphRows },                         // 279
    { sequencerAutoRows, sequencerPrefixes, 0, 2 }, // 280-281
};

juce::StringArray toStringArray (Names names)
{
    juce::StringArray result;
    for (auto* name : names)
        result.add (name);
    return result;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Row& row, int member, const juce::String& name)
{
    const auto* identifier = row.ids.at (member);
    const auto defaultValue = row.defaults[(size_t) member % row.defaults.size()];

    switch (row.kind)
    {
        case Kind::choice:
            return choiceParam (identifier, name, toStringArray (row.choices), (int) defaultValue);

        case Kind::toggle:
            return boolParam (identifier, name, defaultValue >= 0.5f);

        case Kind::floating:
            break;
    }

    juce::NormalisableRange<float> range (row.start, row.end, row.step);

    // The skew that puts the centre at mid-travel, in single precision.
    if (! std::isnan (row.skewCentre))
        range.skew = std::log (0.5f) / std::log ((row.skewCentre - row.start) / (row.end - row.start));

    return floatParam (identifier, name, range, defaultValue, row.unit);
}
} // namespace

//==============================================================================
juce::String magnitudeText (float value, int /*maximumLength*/)
{
    const auto magnitude = std::abs (value);
    const int decimals = magnitude < 100.0f ? 3 : (magnitude < 1000.0f ? 2 : 1);
    return juce::String ((double) value, decimals);
}

juce::AudioProcessorValueTreeState::ParameterLayout create()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (ParamIDs::parameterCount);

    for (const auto& group : creationOrder)
    {
        for (int member = group.firstMember; member < group.endMember; ++member)
        {
            for (const auto& row : group.rows)
            {
                const auto name = group.prefixes.empty()
                                      ? juce::String (row.caption)
                                      : juce::String (group.prefixes[(size_t) member]) + " " + row.caption;
                parameters.push_back (makeParameter (row, member, name));
            }
        }
    }

    jassert (parameters.size() == ParamIDs::parameterCount);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& parameter : parameters)
        layout.add (std::move (parameter));
    return layout;
}
} // namespace Kelmora::ParameterLayout
