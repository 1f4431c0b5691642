#pragma once

// The constant identifier tables of every host parameter. Code that works on a
// family of parameters indexes these tables. Each table is read off the rows
// of the parameter table at compile time, so an identifier is written out in
// full once, in its row, and never put together from fragments.

#include "core/ParameterTable.h"

#include <array>
#include <cstddef>

namespace Kelmora::ParamIDs
{
// Every identifier, in the walk order used by state capture and merging, init
// and the whole-instrument randomiser. It is the creation order, except that
// the three layer outputs follow directly after layer1.reverb.level.
inline constexpr std::array<const char*, parameterCount> allParameterIDs = ParameterTable::walkOrderIds();

// LFO fields, indexed by LFO number - 1.
inline constexpr std::array<const char*, lfoCount> lfoShape = ParameterTable::familyIds<&LfoParameters::shape, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoMode = ParameterTable::familyIds<&LfoParameters::sync, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoRate = ParameterTable::familyIds<&LfoParameters::rate, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoDivision = ParameterTable::familyIds<&LfoParameters::division, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoModifier = ParameterTable::familyIds<&LfoParameters::modifier, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoPhase = ParameterTable::familyIds<&LfoParameters::phase, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoUnipolar = ParameterTable::familyIds<&LfoParameters::unipolar, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoRetrigger = ParameterTable::familyIds<&LfoParameters::retrigger, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoPlaySync = ParameterTable::familyIds<&LfoParameters::playSync, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoFade = ParameterTable::familyIds<&LfoParameters::fade, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoRandomSmoothness = ParameterTable::familyIds<&LfoParameters::randomSmoothness, lfoCount>();

// Wandering-source fields, indexed 0 Wander, 1 Ramble, 2 Meander, 3 Deviate.
inline constexpr std::array<const char*, wanderCount> wanderMode = ParameterTable::familyIds<&WanderParameters::sync, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderRateAll = ParameterTable::familyIds<&WanderParameters::rate, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderDivision = ParameterTable::familyIds<&WanderParameters::division, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderModifier = ParameterTable::familyIds<&WanderParameters::modifier, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderSmoothnessAll = ParameterTable::familyIds<&WanderParameters::smoothness, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderRangeAll = ParameterTable::familyIds<&WanderParameters::range, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderUnipolarAll = ParameterTable::familyIds<&WanderParameters::unipolar, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderRetriggerAll = ParameterTable::familyIds<&WanderParameters::retrigger, wanderCount>();

// Matrix-slot fields, indexed by slot number - 1.
inline constexpr std::array<const char*, modSlotCount> modSlotEnabled = ParameterTable::familyIds<&MatrixSlotParameters::enabled, modSlotCount>();
inline constexpr std::array<const char*, modSlotCount> modSlotSource = ParameterTable::familyIds<&MatrixSlotParameters::source, modSlotCount>();
inline constexpr std::array<const char*, modSlotCount> modSlotDestination = ParameterTable::familyIds<&MatrixSlotParameters::destination, modSlotCount>();
inline constexpr std::array<const char*, modSlotCount> modSlotAmount = ParameterTable::familyIds<&MatrixSlotParameters::amount, modSlotCount>();

// Step-sequencer fields, indexed by sequencer number - 1.
inline constexpr std::array<const char*, sequencerCount> seqDivision = ParameterTable::familyIds<&StepSequencerParameters::division, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqModifier = ParameterTable::familyIds<&StepSequencerParameters::modifier, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqSmooth = ParameterTable::familyIds<&StepSequencerParameters::smooth, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqBipolar = ParameterTable::familyIds<&StepSequencerParameters::bipolar, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqSync = ParameterTable::familyIds<&StepSequencerParameters::sync, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqLength = ParameterTable::familyIds<&StepSequencerParameters::length, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqAuto = ParameterTable::familyIds<&StepSequencerParameters::autoRandom, sequencerCount>();

// Sequencer steps, indexed [sequencer - 1][step - 1].
inline constexpr std::array<std::array<const char*, sequencerStepCount>, sequencerCount> seqSteps = ParameterTable::sequencerStepIds();

// The transwave and step-sequencer identifiers, in this fixed order.
inline constexpr std::array<const char*, 51> uplift = ParameterTable::upliftIds();
} // namespace Kelmora::ParamIDs
