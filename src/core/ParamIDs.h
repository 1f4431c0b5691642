#pragma once

#include <array>
#include <cstddef>

// The constant identifier tables of every host parameter. Code that works on a
// family of parameters indexes these tables; identifiers are written out in
// full here and never put together from fragments at run time.
namespace Kelmora::ParamIDs
{
inline constexpr std::size_t parameterCount = 281;
inline constexpr std::size_t lfoCount = 4;
inline constexpr std::size_t wanderCount = 4;   // 0 Wander, 1 Ramble, 2 Meander, 3 Deviate
inline constexpr std::size_t modSlotCount = 24;
inline constexpr std::size_t sequencerCount = 2;
inline constexpr std::size_t sequencerStepCount = 16;

// Every identifier, in the walk order used by state capture and merging, init
// and the whole-instrument randomiser. It is the creation order, except that
// the three layer outputs follow directly after layer1.reverb.level.
inline constexpr std::array<const char*, parameterCount> allParameterIDs {
    "global.outputGain", "layer1.engine.mode", "layer1.sample.start", "layer1.sample.end",
    "layer1.sample.loop", "layer1.sample.reverse", "layer1.sample.normalise", "layer1.sample.bypassEngine",
    "layer1.pitch.coarse", "layer1.pitch.fine", "layer1.amp.attack", "layer1.amp.release",
    "layer1.grain.position", "layer1.grain.size", "layer1.grain.density", "layer1.grain.scanRate",
    "layer1.grain.positionJitter", "layer1.grain.pitchJitter", "layer1.grain.reverseProbability", "layer1.grain.stereoSpread",
    "layer1.spectral.stretch", "layer1.spectral.windowSize", "layer1.spectral.smear", "layer1.spectral.phaseRandomness",
    "layer1.spectral.scanRate", "layer1.spectral.freeze", "layer1.filter.enabled", "layer1.filter.type",
    "layer1.filter.cutoff", "layer1.filter.resonance", "layer1.filter.drive", "layer1.delay.enabled",
    "layer1.delay.mode", "layer1.delay.time", "layer1.delay.division", "layer1.delay.modifier",
    "layer1.delay.feedback", "layer1.delay.pingPong", "layer1.delay.mix", "layer1.reverb.enabled",
    "layer1.reverb.engine", "layer1.reverb.model", "layer1.reverb.size", "layer1.reverb.damping",
    "layer1.reverb.width", "layer1.reverb.mix", "layer1.reverb.trim", "layer1.reverb.normalise",
    "layer1.reverb.level", "layer1.output.gain", "layer1.output.pan", "layer1.output.width",
    "mod.lfo1.shape", "mod.lfo1.mode", "mod.lfo1.rate", "mod.lfo1.division",
    "mod.lfo1.modifier", "mod.lfo1.phase", "mod.lfo1.unipolar", "mod.lfo1.retrigger",
    "mod.lfo1.fade", "mod.lfo2.shape", "mod.lfo2.mode", "mod.lfo2.rate",
    "mod.lfo2.division", "mod.lfo2.modifier", "mod.lfo2.phase", "mod.lfo2.unipolar",
    "mod.lfo2.retrigger", "mod.lfo2.fade", "mod.lfo3.shape", "mod.lfo3.mode",
    "mod.lfo3.rate", "mod.lfo3.division", "mod.lfo3.modifier", "mod.lfo3.phase",
    "mod.lfo3.unipolar", "mod.lfo3.retrigger", "mod.lfo3.fade", "mod.lfo4.shape",
    "mod.lfo4.mode", "mod.lfo4.rate", "mod.lfo4.division", "mod.lfo4.modifier",
    "mod.lfo4.phase", "mod.lfo4.unipolar", "mod.lfo4.retrigger", "mod.lfo4.fade",
    "mod.wander.rate", "mod.wander.smoothness", "mod.wander.range", "mod.wander.unipolar",
    "mod.wander.retrigger", "mod.slot1.enabled", "mod.slot1.source", "mod.slot1.destination",
    "mod.slot1.amount", "mod.slot2.enabled", "mod.slot2.source", "mod.slot2.destination",
    "mod.slot2.amount", "mod.slot3.enabled", "mod.slot3.source", "mod.slot3.destination",
    "mod.slot3.amount", "mod.slot4.enabled", "mod.slot4.source", "mod.slot4.destination",
    "mod.slot4.amount", "mod.slot5.enabled", "mod.slot5.source", "mod.slot5.destination",
    "mod.slot5.amount", "mod.slot6.enabled", "mod.slot6.source", "mod.slot6.destination",
    "mod.slot6.amount", "mod.slot7.enabled", "mod.slot7.source", "mod.slot7.destination",
    "mod.slot7.amount", "mod.slot8.enabled", "mod.slot8.source", "mod.slot8.destination",
    "mod.slot8.amount", "mod.slot9.enabled", "mod.slot9.source", "mod.slot9.destination",
    "mod.slot9.amount", "mod.slot10.enabled", "mod.slot10.source", "mod.slot10.destination",
    "mod.slot10.amount", "mod.slot11.enabled", "mod.slot11.source", "mod.slot11.destination",
    "mod.slot11.amount", "mod.slot12.enabled", "mod.slot12.source", "mod.slot12.destination",
    "mod.slot12.amount", "mod.slot13.enabled", "mod.slot13.source", "mod.slot13.destination",
    "mod.slot13.amount", "mod.slot14.enabled", "mod.slot14.source", "mod.slot14.destination",
    "mod.slot14.amount", "mod.slot15.enabled", "mod.slot15.source", "mod.slot15.destination",
    "mod.slot15.amount", "mod.slot16.enabled", "mod.slot16.source", "mod.slot16.destination",
    "mod.slot16.amount", "mod.lfo1.randomSmoothness", "mod.lfo2.randomSmoothness", "mod.lfo3.randomSmoothness",
    "mod.lfo4.randomSmoothness", "mod.wander.mode", "mod.wander.division", "mod.wander.modifier",
    "mod.ramble.mode", "mod.ramble.rate", "mod.ramble.division", "mod.ramble.modifier",
    "mod.ramble.smoothness", "mod.ramble.range", "mod.ramble.unipolar", "mod.ramble.retrigger",
    "mod.meander.mode", "mod.meander.rate", "mod.meander.division", "mod.meander.modifier",
    "mod.meander.smoothness", "mod.meander.range", "mod.meander.unipolar", "mod.meander.retrigger",
    "mod.deviate.mode", "mod.deviate.rate", "mod.deviate.division", "mod.deviate.modifier",
    "mod.deviate.smoothness", "mod.deviate.range", "mod.deviate.unipolar", "mod.deviate.retrigger",
    "layer1.sample.playbackLoop", "layer1.grain.spacing", "layer1.grain.spacingMode", "layer1.reverb.cpuSaver",
    "mod.lfo1.playSync", "mod.lfo2.playSync", "mod.lfo3.playSync", "mod.lfo4.playSync",
    "layer1.sample.reloop", "layer1.sample.loopShift", "mod.slot17.enabled", "mod.slot17.source",
    "mod.slot17.destination", "mod.slot17.amount", "mod.slot18.enabled", "mod.slot18.source",
    "mod.slot18.destination", "mod.slot18.amount", "mod.slot19.enabled", "mod.slot19.source",
    "mod.slot19.destination", "mod.slot19.amount", "mod.slot20.enabled", "mod.slot20.source",
    "mod.slot20.destination", "mod.slot20.amount", "mod.slot21.enabled", "mod.slot21.source",
    "mod.slot21.destination", "mod.slot21.amount", "mod.slot22.enabled", "mod.slot22.source",
    "mod.slot22.destination", "mod.slot22.amount", "mod.slot23.enabled", "mod.slot23.source",
    "mod.slot23.destination", "mod.slot23.amount", "mod.slot24.enabled", "mod.slot24.source",
    "mod.slot24.destination", "mod.slot24.amount", "layer1.transwave.position", "layer1.transwave.cycle",
    "layer1.transwave.scan", "layer1.transwave.seam", "mod.seq1.division", "mod.seq1.modifier",
    "mod.seq1.smooth", "mod.seq1.bipolar", "mod.seq1.sync", "mod.seq1.length",
    "mod.seq1.step01", "mod.seq1.step02", "mod.seq1.step03", "mod.seq1.step04",
    "mod.seq1.step05", "mod.seq1.step06", "mod.seq1.step07", "mod.seq1.step08",
    "mod.seq1.step09", "mod.seq1.step10", "mod.seq1.step11", "mod.seq1.step12",
    "mod.seq1.step13", "mod.seq1.step14", "mod.seq1.step15", "mod.seq1.step16",
    "mod.seq2.division", "mod.seq2.modifier", "mod.seq2.smooth", "mod.seq2.bipolar",
    "mod.seq2.sync", "mod.seq2.length", "mod.seq2.step01", "mod.seq2.step02",
    "mod.seq2.step03", "mod.seq2.step04", "mod.seq2.step05", "mod.seq2.step06",
    "mod.seq2.step07", "mod.seq2.step08", "mod.seq2.step09", "mod.seq2.step10",
    "mod.seq2.step11", "mod.seq2.step12", "mod.seq2.step13", "mod.seq2.step14",
    "mod.seq2.step15", "mod.seq2.step16", "layer1.transwave.morph", "mod.seq1.auto",
    "mod.seq2.auto",};

// LFO fields, indexed by LFO number - 1.
inline constexpr std::array<const char*, 4> lfoShape {
    "mod.lfo1.shape", "mod.lfo2.shape", "mod.lfo3.shape", "mod.lfo4.shape",
};

inline constexpr std::array<const char*, 4> lfoMode {
    "mod.lfo1.mode", "mod.lfo2.mode", "mod.lfo3.mode", "mod.lfo4.mode",
};

inline constexpr std::array<const char*, 4> lfoRate {
    "mod.lfo1.rate", "mod.lfo2.rate", "mod.lfo3.rate", "mod.lfo4.rate",
};

inline constexpr std::array<const char*, 4> lfoDivision {
    "mod.lfo1.division", "mod.lfo2.division", "mod.lfo3.division", "mod.lfo4.division",
};

inline constexpr std::array<const char*, 4> lfoModifier {
    "mod.lfo1.modifier", "mod.lfo2.modifier", "mod.lfo3.modifier", "mod.lfo4.modifier",
};

inline constexpr std::array<const char*, 4> lfoPhase {
    "mod.lfo1.phase", "mod.lfo2.phase", "mod.lfo3.phase", "mod.lfo4.phase",
};

inline constexpr std::array<const char*, 4> lfoUnipolar {
    "mod.lfo1.unipolar", "mod.lfo2.unipolar", "mod.lfo3.unipolar", "mod.lfo4.unipolar",
};

inline constexpr std::array<const char*, 4> lfoRetrigger {
    "mod.lfo1.retrigger", "mod.lfo2.retrigger", "mod.lfo3.retrigger", "mod.lfo4.retrigger",
};

inline constexpr std::array<const char*, 4> lfoPlaySync {
    "mod.lfo1.playSync", "mod.lfo2.playSync", "mod.lfo3.playSync", "mod.lfo4.playSync",
};

inline constexpr std::array<const char*, 4> lfoFade {
    "mod.lfo1.fade", "mod.lfo2.fade", "mod.lfo3.fade", "mod.lfo4.fade",
};

inline constexpr std::array<const char*, 4> lfoRandomSmoothness {
    "mod.lfo1.randomSmoothness", "mod.lfo2.randomSmoothness", "mod.lfo3.randomSmoothness", "mod.lfo4.randomSmoothness",
};

// Wandering-source fields, indexed 0 Wander, 1 Ramble, 2 Meander, 3 Deviate.
inline constexpr std::array<const char*, 4> wanderMode {
    "mod.wander.mode", "mod.ramble.mode", "mod.meander.mode", "mod.deviate.mode",
};

inline constexpr std::array<const char*, 4> wanderRateAll {
    "mod.wander.rate", "mod.ramble.rate", "mod.meander.rate", "mod.deviate.rate",
};

inline constexpr std::array<const char*, 4> wanderDivision {
    "mod.wander.division", "mod.ramble.division", "mod.meander.division", "mod.deviate.division",
};

inline constexpr std::array<const char*, 4> wanderModifier {
    "mod.wander.modifier", "mod.ramble.modifier", "mod.meander.modifier", "mod.deviate.modifier",
};

inline constexpr std::array<const char*, 4> wanderSmoothnessAll {
    "mod.wander.smoothness", "mod.ramble.smoothness", "mod.meander.smoothness", "mod.deviate.smoothness",
};

inline constexpr std::array<const char*, 4> wanderRangeAll {
    "mod.wander.range", "mod.ramble.range", "mod.meander.range", "mod.deviate.range",
};

inline constexpr std::array<const char*, 4> wanderUnipolarAll {
    "mod.wander.unipolar", "mod.ramble.unipolar", "mod.meander.unipolar", "mod.deviate.unipolar",
};

inline constexpr std::array<const char*, 4> wanderRetriggerAll {
    "mod.wander.retrigger", "mod.ramble.retrigger", "mod.meander.retrigger", "mod.deviate.retrigger",
};

// Matrix-slot fields, indexed by slot number - 1.
inline constexpr std::array<const char*, 24> modSlotEnabled {
    "mod.slot1.enabled", "mod.slot2.enabled", "mod.slot3.enabled", "mod.slot4.enabled",
    "mod.slot5.enabled", "mod.slot6.enabled", "mod.slot7.enabled", "mod.slot8.enabled",
    "mod.slot9.enabled", "mod.slot10.enabled", "mod.slot11.enabled", "mod.slot12.enabled",
    "mod.slot13.enabled", "mod.slot14.enabled", "mod.slot15.enabled", "mod.slot16.enabled",
    "mod.slot17.enabled", "mod.slot18.enabled", "mod.slot19.enabled", "mod.slot20.enabled",
    "mod.slot21.enabled", "mod.slot22.enabled", "mod.slot23.enabled", "mod.slot24.enabled",
};

inline constexpr std::array<const char*, 24> modSlotSource {
    "mod.slot1.source", "mod.slot2.source", "mod.slot3.source", "mod.slot4.source",
    "mod.slot5.source", "mod.slot6.source", "mod.slot7.source", "mod.slot8.source",
    "mod.slot9.source", "mod.slot10.source", "mod.slot11.source", "mod.slot12.source",
    "mod.slot13.source", "mod.slot14.source", "mod.slot15.source", "mod.slot16.source",
    "mod.slot17.source", "mod.slot18.source", "mod.slot19.source", "mod.slot20.source",
    "mod.slot21.source", "mod.slot22.source", "mod.slot23.source", "mod.slot24.source",
};

inline constexpr std::array<const char*, 24> modSlotDestination {
    "mod.slot1.destination", "mod.slot2.destination", "mod.slot3.destination", "mod.slot4.destination",
    "mod.slot5.destination", "mod.slot6.destination", "mod.slot7.destination", "mod.slot8.destination",
    "mod.slot9.destination", "mod.slot10.destination", "mod.slot11.destination", "mod.slot12.destination",
    "mod.slot13.destination", "mod.slot14.destination", "mod.slot15.destination", "mod.slot16.destination",
    "mod.slot17.destination", "mod.slot18.destination", "mod.slot19.destination", "mod.slot20.destination",
    "mod.slot21.destination", "mod.slot22.destination", "mod.slot23.destination", "mod.slot24.destination",
};

inline constexpr std::array<const char*, 24> modSlotAmount {
    "mod.slot1.amount", "mod.slot2.amount", "mod.slot3.amount", "mod.slot4.amount",
    "mod.slot5.amount", "mod.slot6.amount", "mod.slot7.amount", "mod.slot8.amount",
    "mod.slot9.amount", "mod.slot10.amount", "mod.slot11.amount", "mod.slot12.amount",
    "mod.slot13.amount", "mod.slot14.amount", "mod.slot15.amount", "mod.slot16.amount",
    "mod.slot17.amount", "mod.slot18.amount", "mod.slot19.amount", "mod.slot20.amount",
    "mod.slot21.amount", "mod.slot22.amount", "mod.slot23.amount", "mod.slot24.amount",
};

// Step-sequencer fields, indexed by sequencer number - 1.
inline constexpr std::array<const char*, 2> seqDivision {
    "mod.seq1.division", "mod.seq2.division",
};

inline constexpr std::array<const char*, 2> seqModifier {
    "mod.seq1.modifier", "mod.seq2.modifier",
};

inline constexpr std::array<const char*, 2> seqSmooth {
    "mod.seq1.smooth", "mod.seq2.smooth",
};

inline constexpr std::array<const char*, 2> seqBipolar {
    "mod.seq1.bipolar", "mod.seq2.bipolar",
};

inline constexpr std::array<const char*, 2> seqSync {
    "mod.seq1.sync", "mod.seq2.sync",
};

inline constexpr std::array<const char*, 2> seqLength {
    "mod.seq1.length", "mod.seq2.length",
};

inline constexpr std::array<const char*, 2> seqAuto {
    "mod.seq1.auto", "mod.seq2.auto",
};

// Sequencer steps, indexed [sequencer - 1][step - 1].
inline constexpr std::array<std::array<const char*, 16>, 2> seqSteps { {
    { {
        "mod.seq1.step01", "mod.seq1.step02", "mod.seq1.step03", "mod.seq1.step04",
        "mod.seq1.step05", "mod.seq1.step06", "mod.seq1.step07", "mod.seq1.step08",
        "mod.seq1.step09", "mod.seq1.step10", "mod.seq1.step11", "mod.seq1.step12",
        "mod.seq1.step13", "mod.seq1.step14", "mod.seq1.step15", "mod.seq1.step16",
    } },
    { {
        "mod.seq2.step01", "mod.seq2.step02", "mod.seq2.step03", "mod.seq2.step04",
        "mod.seq2.step05", "mod.seq2.step06", "mod.seq2.step07", "mod.seq2.step08",
        "mod.seq2.step09", "mod.seq2.step10", "mod.seq2.step11", "mod.seq2.step12",
        "mod.seq2.step13", "mod.seq2.step14", "mod.seq2.step15", "mod.seq2.step16",
    } },
} };

// The transwave and step-sequencer identifiers, in this fixed order.
inline constexpr std::array<const char*, 51> uplift {
    "layer1.transwave.position", "layer1.transwave.cycle", "layer1.transwave.scan", "layer1.transwave.seam",
    "layer1.transwave.morph", "mod.seq1.division", "mod.seq1.modifier", "mod.seq1.smooth",
    "mod.seq1.bipolar", "mod.seq1.sync", "mod.seq1.length", "mod.seq1.step01",
    "mod.seq1.step02", "mod.seq1.step03", "mod.seq1.step04", "mod.seq1.step05",
    "mod.seq1.step06", "mod.seq1.step07", "mod.seq1.step08", "mod.seq1.step09",
    "mod.seq1.step10", "mod.seq1.step11", "mod.seq1.step12", "mod.seq1.step13",
    "mod.seq1.step14", "mod.seq1.step15", "mod.seq1.step16", "mod.seq1.auto",
    "mod.seq2.division", "mod.seq2.modifier", "mod.seq2.smooth", "mod.seq2.bipolar",
    "mod.seq2.sync", "mod.seq2.length", "mod.seq2.step01", "mod.seq2.step02",
    "mod.seq2.step03", "mod.seq2.step04", "mod.seq2.step05", "mod.seq2.step06",
    "mod.seq2.step07", "mod.seq2.step08", "mod.seq2.step09", "mod.seq2.step10",
    "mod.seq2.step11", "mod.seq2.step12", "mod.seq2.step13", "mod.seq2.step14",
    "mod.seq2.step15", "mod.seq2.step16", "mod.seq2.auto",
};
} // namespace Kelmora::ParamIDs
