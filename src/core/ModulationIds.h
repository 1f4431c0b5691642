#pragma once

#include <array>
#include <cstddef>

// Numbering of the modulation matrix: the sources a slot can take its value
// from and the destinations it can drive. A slot's source and destination
// parameters store these numbers as their choice index.
namespace Kelmora
{
// Matrix source numbers. The four wandering sources are 5, 9, 10 and 11, in the
// order Wander, Ramble, Meander, Deviate.
enum class ModulationSource : int
{
    off = 0,
    lfo1 = 1,
    lfo2 = 2,
    lfo3 = 3,
    lfo4 = 4,
    wander = 5,
    velocity = 6,
    modWheel = 7,
    ampEnvelope = 8,
    ramble = 9,
    meander = 10,
    deviate = 11,
    stepSeq1 = 12,
    stepSeq2 = 13
};

inline constexpr std::size_t modulationSourceCount = (std::size_t) ModulationSource::stepSeq2 + 1;

// Display names in source-number order; also the choice list of every slot's source.
inline constexpr std::array<const char*, modulationSourceCount> modulationSourceNames {
    "Off", "LFO 1", "LFO 2", "LFO 3", "LFO 4", "Wander", "Velocity",
    "Mod Wheel", "Amp Envelope", "Ramble", "Meander", "Deviate", "Step Seq 1", "Step Seq 2",
};

// Source numbers of the LFOs (index LFO number - 1), the wandering sources
// (0 Wander, 1 Ramble, 2 Meander, 3 Deviate) and the step sequencers.
inline constexpr std::array<int, 4> lfoSourceNumbers {
    (int) ModulationSource::lfo1, (int) ModulationSource::lfo2, (int) ModulationSource::lfo3, (int) ModulationSource::lfo4,
};
inline constexpr std::array<int, 4> wanderSourceNumbers {
    (int) ModulationSource::wander, (int) ModulationSource::ramble, (int) ModulationSource::meander, (int) ModulationSource::deviate,
};
inline constexpr std::array<int, 2> sequencerSourceNumbers { (int) ModulationSource::stepSeq1, (int) ModulationSource::stepSeq2 };

enum class ModulationDestination : int
{
    none = 0,
    grainSize = 1,
    density = 2,
    scan = 3,
    position = 4,
    positionJitter = 5,
    pitchJitter = 6,
    reversePercent = 7,
    spread = 8,
    spectralStretch = 9,
    spectralSmear = 10,
    spectralPhaseChaos = 11,
    spectralScan = 12,
    filterCutoff = 13,
    filterResonance = 14,
    filterDrive = 15,
    delayFeedback = 16,
    delayMix = 17,
    reverbSize = 18,
    reverbDamping = 19,
    reverbWidth = 20,
    reverbMix = 21,
    irLevel = 22,
    coarseTune = 23,
    fineTune = 24,
    layerGain = 25,
    layerPan = 26,
    layerWidth = 27,
    lfo1Rate = 28,
    lfo2Rate = 29,
    lfo3Rate = 30,
    lfo4Rate = 31,
    delayFreeTime = 32,
    grainSpacing = 33,
    delaySyncedDivisions = 34,
    loopShift = 35,
    loopStart = 36,
    loopEnd = 37,
    transwavePosition = 38,
    transwaveCycle = 39,
    transwaveScan = 40
};

inline constexpr std::size_t modulationDestinationCount = (std::size_t) ModulationDestination::transwaveScan + 1;

// Display names in value order; also the choice list of every slot's destination.
inline constexpr std::array<const char*, modulationDestinationCount> modulationDestinationNames {
    "None", "Grain Size", "Density", "Scan", "Position", "Position Jitter", "Pitch Jitter",
    "Reverse %", "Spread", "Spectral Stretch", "Spectral Smear", "Spectral Phase Chaos",
    "Spectral Scan", "Filter Cutoff", "Filter Resonance", "Filter Drive", "Delay Feedback",
    "Delay Wet / Dry", "Reverb Size", "Reverb Damping", "Reverb Width", "Reverb Wet / Dry",
    "IR Level", "Coarse Tune", "Fine Tune", "Layer Gain", "Layer Pan", "Layer Width",
    "LFO 1 Rate", "LFO 2 Rate", "LFO 3 Rate", "LFO 4 Rate", "Delay Free Time", "Grain Spacing",
    "Delay Synced Divisions", "Loop Shift", "Loop Start", "Loop End", "Transwave Position",
    "Transwave Cycle", "Transwave Scan",
};
} // namespace Kelmora
