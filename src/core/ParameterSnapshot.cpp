#include "core/ParameterSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kelmora
{
namespace
{
namespace P = ParamIDs;

// What a parameter the state does not hold reads as: 0, which gives false for
// a flag, index 0, and the lower end of every clamped field.
const std::atomic<float> missingValue { 0.0f };

// Flag: at least 0.5 (a value that is not a number gives false).
bool toFlag (float value) noexcept { return value >= 0.5f; }

// Index: nearest integer, halves to the even neighbour (the default rounding mode).
int toIndex (float value) noexcept
{
    const auto rounded = std::nearbyint ((double) value);

    if (std::isnan (rounded))
        return 0;

    return (int) std::clamp (rounded, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

// Walks every parameter of the snapshot once, in a fixed order, asking the
// source for its plain value; the conversions are applied here. The resolving
// pass and every later read run through this one function, so both always
// visit the same identifiers in the same order.
template <typename Source>
void readParameters (ParameterSnapshot& snapshot, Source& source)
{
    auto plain = [&source] (const char* identifier) { return source (identifier); };
    auto flag = [&source] (const char* identifier) { return toFlag (source (identifier)); };
    auto index = [&source] (const char* identifier) { return toIndex (source (identifier)); };

    auto& layer = snapshot.layer;

    snapshot.masterOutputGain = plain ("global.outputGain");

    layer.engineMode = std::clamp (index ("layer1.engine.mode"), 0, 2);

    // The region: start and end, the end kept above the start, then both moved
    // by the loop shift limited so that the region stays inside 0..1.
    {
        constexpr float minimumLength = 0.000001f;
        auto start = plain ("layer1.sample.start");
        auto end = plain ("layer1.sample.end");

        if (end <= start + minimumLength)
            end = std::min (start + minimumLength, 1.0f);

        auto shift = plain ("layer1.sample.loopShift");

        if (shift < -start)
            shift = -start;
        else
            shift = std::min (shift, std::max (1.0f - end, 0.0f));

        layer.sampleStart = start + shift;
        layer.sampleEnd = end + shift;
    }

    layer.loop = flag ("layer1.sample.loop");
    layer.reverse = flag ("layer1.sample.reverse");
    layer.normalise = flag ("layer1.sample.normalise");
    layer.playbackLoop = flag ("layer1.sample.playbackLoop");
    layer.reloop = std::clamp (plain ("layer1.sample.reloop"), 0.0f, 1.0f);
    layer.bypassEngine = flag ("layer1.sample.bypassEngine");
    layer.coarseTune = plain ("layer1.pitch.coarse");
    layer.fineTune = plain ("layer1.pitch.fine");
    layer.attack = plain ("layer1.amp.attack");
    layer.release = plain ("layer1.amp.release");
    layer.grainPosition = plain ("layer1.grain.position");
    layer.grainSize = plain ("layer1.grain.size");
    layer.grainDensity = plain ("layer1.grain.density");
    layer.grainScanRate = plain ("layer1.grain.scanRate");
    layer.grainPositionJitter = plain ("layer1.grain.positionJitter");
    layer.grainPitchJitter = plain ("layer1.grain.pitchJitter");
    layer.grainReverseProbability = plain ("layer1.grain.reverseProbability");
    layer.grainStereoSpread = plain ("layer1.grain.stereoSpread");
    layer.grainSpacing = plain ("layer1.grain.spacing");
    layer.grainSpacingMode = flag ("layer1.grain.spacingMode");
    layer.spectralStretch = plain ("layer1.spectral.stretch");
    layer.spectralWindowSize = index ("layer1.spectral.windowSize");
    layer.spectralSmear = plain ("layer1.spectral.smear");
    layer.spectralPhaseRandomness = plain ("layer1.spectral.phaseRandomness");
    layer.spectralScanRate = plain ("layer1.spectral.scanRate");
    layer.spectralFreeze = flag ("layer1.spectral.freeze");
    layer.transwavePosition = plain ("layer1.transwave.position");
    layer.transwaveCycle = plain ("layer1.transwave.cycle");
    layer.transwaveScan = plain ("layer1.transwave.scan");
    layer.transwaveSeam = plain ("layer1.transwave.seam");
    layer.transwaveMorph = std::clamp (index ("layer1.transwave.morph"), 0, 2);

    auto& filter = layer.filter;
    filter.enabled = flag ("layer1.filter.enabled");
    filter.type = index ("layer1.filter.type");
    filter.cutoff = plain ("layer1.filter.cutoff");
    filter.resonance = plain ("layer1.filter.resonance");
    filter.drive = plain ("layer1.filter.drive");

    auto& delay = layer.delay;
    delay.enabled = flag ("layer1.delay.enabled");
    delay.sync = flag ("layer1.delay.mode");
    delay.time = plain ("layer1.delay.time");
    delay.division = index ("layer1.delay.division");
    delay.modifier = index ("layer1.delay.modifier");
    delay.feedback = plain ("layer1.delay.feedback");
    delay.pingPong = flag ("layer1.delay.pingPong");
    delay.mix = plain ("layer1.delay.mix");

    auto& reverb = layer.reverb;
    reverb.enabled = flag ("layer1.reverb.enabled");
    reverb.engine = index ("layer1.reverb.engine");
    reverb.model = index ("layer1.reverb.model");
    reverb.size = plain ("layer1.reverb.size");
    reverb.damping = plain ("layer1.reverb.damping");
    reverb.width = plain ("layer1.reverb.width");
    reverb.mix = plain ("layer1.reverb.mix");
    reverb.trim = flag ("layer1.reverb.trim");
    reverb.normalise = flag ("layer1.reverb.normalise");
    reverb.level = plain ("layer1.reverb.level");
    reverb.cpuSaver = flag ("layer1.reverb.cpuSaver");

    auto& modulation = layer.modulation;

    for (size_t n = 0; n < P::lfoCount; ++n)
    {
        auto& lfo = modulation.lfos[n];
        lfo.shape = index (P::lfoShape[n]);
        lfo.sync = flag (P::lfoMode[n]);
        lfo.rate = plain (P::lfoRate[n]);
        lfo.division = index (P::lfoDivision[n]);
        lfo.modifier = index (P::lfoModifier[n]);
        lfo.phase = plain (P::lfoPhase[n]);
        lfo.unipolar = flag (P::lfoUnipolar[n]);
        lfo.retrigger = flag (P::lfoRetrigger[n]);
        lfo.playSync = flag (P::lfoPlaySync[n]);
        lfo.fade = plain (P::lfoFade[n]);
        lfo.randomSmoothness = plain (P::lfoRandomSmoothness[n]);
    }

    for (size_t w = 0; w < P::wanderCount; ++w)
    {
        auto& wander = modulation.wanders[w];
        wander.sync = flag (P::wanderMode[w]);
        wander.rate = plain (P::wanderRateAll[w]);
        wander.division = index (P::wanderDivision[w]);
        wander.modifier = index (P::wanderModifier[w]);
        wander.smoothness = plain (P::wanderSmoothnessAll[w]);
        wander.range = plain (P::wanderRangeAll[w]);
        wander.unipolar = flag (P::wanderUnipolarAll[w]);
        wander.retrigger = flag (P::wanderRetriggerAll[w]);
    }

    for (size_t s = 0; s < P::modSlotCount; ++s)
    {
        auto& slot = modulation.slots[s];
        slot.enabled = flag (P::modSlotEnabled[s]);
        slot.source = index (P::modSlotSource[s]);
        slot.destination = index (P::modSlotDestination[s]);
        slot.amount = plain (P::modSlotAmount[s]);
    }

    for (size_t q = 0; q < P::sequencerCount; ++q)
    {
        auto& sequencer = modulation.sequencers[q];
        sequencer.division = index (P::seqDivision[q]);
        sequencer.modifier = index (P::seqModifier[q]);
        sequencer.smooth = plain (P::seqSmooth[q]);
        sequencer.bipolar = flag (P::seqBipolar[q]);
        sequencer.sync = flag (P::seqSync[q]);
        sequencer.length = std::clamp (index (P::seqLength[q]) + 2, 2, 16);

        for (size_t k = 0; k < P::sequencerStepCount; ++k)
            sequencer.steps[k] = std::clamp (index (P::seqSteps[q][k]), 0, 7);

        sequencer.autoRandom = flag (P::seqAuto[q]);
    }

    layer.outputGain = plain ("layer1.output.gain");
    layer.outputPan = plain ("layer1.output.pan");
    layer.outputWidth = plain ("layer1.output.width");
}
} // namespace

//==============================================================================
ParameterSnapshot::Reader::Reader (const juce::AudioProcessorValueTreeState& parameters)
{
    size_t next = 0;

    auto resolve = [&] (const char* identifier)
    {
        const std::atomic<float>* value = parameters.getRawParameterValue (identifier);
        jassert (value != nullptr);   // every identifier read here belongs to the layout
        jassert (next < values.size());

        if (next < values.size())
            values[next] = value != nullptr ? value : &missingValue;

        ++next;
        return 0.0f;
    };

    ParameterSnapshot unused;
    readParameters (unused, resolve);
    jassert (next == values.size());

    for (auto& value : values)
        if (value == nullptr)
            value = &missingValue;
}

ParameterSnapshot ParameterSnapshot::Reader::read() const noexcept
{
    ParameterSnapshot snapshot;
    size_t next = 0;

    // The walk visits exactly as many values as the constructor resolved; the
    // bound only guards against a walk that outgrew the table.
    auto load = [this, &next] (const char*) noexcept
    {
        return next < values.size() ? values[next++]->load (std::memory_order_relaxed) : 0.0f;
    };

    readParameters (snapshot, load);
    return snapshot;
}

ParameterSnapshot ParameterSnapshot::read (const juce::AudioProcessorValueTreeState& parameters)
{
    return Reader (parameters).read();
}
} // namespace Kelmora
