/*
 * Turns the rows of the parameter table into compile-time string constants, so that other code
 * names a parameter through a checked C++ name instead of a typed-out string. A pointer to a
 * snapshot field goes in as a template argument, and the identifier of the row that fills the
 * field comes out. Lone parameters are plain pointers in nested namespaces, families are arrays
 * with one entry per member, and wider lists serve code that walks many parameters. Nothing here
 * holds a parameter's current value; an identifier is the key a caller uses to look that up in the
 * parameter state.
 */
#pragma once

// The named constants of every host parameter identifier: one per single
// parameter, and one table per field of a family, which code that works on a
// family indexes. Each is read off the rows of the parameter table at compile
// time, so an identifier is written out in full once, in its row, and never
// put together from fragments.

#include "core/ParamIDs.h"
#include "core/ParameterTable.h"

#include <array>
#include <cstddef>

namespace Kelmora::ParamIDs
{
//==============================================================================
// The single parameters by name. An identifier's constant is the identifier
// with its dots read as scopes: layer1.filter.cutoff is
// ParamIDs::layer1::filter::cutoff and global.outputGain is
// ParamIDs::global::outputGain. Each value is read off the row that fills the
// named snapshot field, so the identifier is still written once, in its row,
// and a misspelt name does not compile. Family members (mod.lfoN.*, the
// wandering sources, mod.slotN.*, mod.seqN.*) are the entries of the family
// tables further down: mod.lfo3.rate is lfoRate[2].
//
// Use these wherever code names a parameter: parameter-state look-ups,
// attachments, help texts, tests.
namespace global
{
// constexpr makes the lookup finish at compile time, and inline gives the constant one definition
// shared by the source files that include it. Compare it with other text as a string, since == on
// two const char pointers compares addresses.
inline constexpr const char* outputGain = ParameterTable::singleId<&ParameterSnapshot::masterOutputGain>();
}

namespace layer1::engine
{
// From here on the pointers name LayerParameterSnapshot, while the output gain above names
// ParameterSnapshot. The class in the pointer says which snapshot structure the field is looked
// for in.
inline constexpr const char* mode = ParameterTable::singleId<&LayerParameterSnapshot::engineMode>();
}

namespace layer1::sample
{
// Short names such as end and loop are clear only with their scope in front. A using-directive for
// this namespace could make them clash with others, std::end for one.
inline constexpr const char* start = ParameterTable::singleId<&LayerParameterSnapshot::sampleStart>();
inline constexpr const char* end = ParameterTable::singleId<&LayerParameterSnapshot::sampleEnd>();
inline constexpr const char* loop = ParameterTable::singleId<&LayerParameterSnapshot::loop>();
inline constexpr const char* reverse = ParameterTable::singleId<&LayerParameterSnapshot::reverse>();
inline constexpr const char* normalise = ParameterTable::singleId<&LayerParameterSnapshot::normalise>();
inline constexpr const char* bypassEngine = ParameterTable::singleId<&LayerParameterSnapshot::bypassEngine>();
// A field of its own beside loop, with its own identifier, so an attachment made with one does not
// follow the other.
inline constexpr const char* playbackLoop = ParameterTable::singleId<&LayerParameterSnapshot::playbackLoop>();
inline constexpr const char* reloop = ParameterTable::singleId<&LayerParameterSnapshot::reloop>();
// Loop shift is found through the function assignLoopShift instead of a field, so the function's
// address goes in as an ordinary argument, in parentheses and not in angle brackets. The call is
// still evaluated at compile time, because the constant is constexpr.
inline constexpr const char* loopShift = ParameterTable::singleId (&ParameterTable::assignLoopShift);
}

namespace layer1::pitch
{
// Coarse and fine tuning are separate parameters, and the matrix drives them separately too, as
// destinations 23 and 24. Code that resets or copies the tuning has to handle both.
inline constexpr const char* coarse = ParameterTable::singleId<&LayerParameterSnapshot::coarseTune>();
inline constexpr const char* fine = ParameterTable::singleId<&LayerParameterSnapshot::fineTune>();
}

namespace layer1::amp
{
inline constexpr const char* attack = ParameterTable::singleId<&LayerParameterSnapshot::attack>();
inline constexpr const char* release = ParameterTable::singleId<&LayerParameterSnapshot::release>();
}

namespace layer1::grain
{
// The scope and the field's prefix must agree. Position also exists under transwave, and a wrong
// field of the same snapshot, such as transwavePosition, would still compile here if it has a row,
// and would quietly give another parameter's identifier.
inline constexpr const char* position = ParameterTable::singleId<&LayerParameterSnapshot::grainPosition>();
inline constexpr const char* size = ParameterTable::singleId<&LayerParameterSnapshot::grainSize>();
inline constexpr const char* density = ParameterTable::singleId<&LayerParameterSnapshot::grainDensity>();
inline constexpr const char* scanRate = ParameterTable::singleId<&LayerParameterSnapshot::grainScanRate>();
inline constexpr const char* positionJitter = ParameterTable::singleId<&LayerParameterSnapshot::grainPositionJitter>();
inline constexpr const char* pitchJitter = ParameterTable::singleId<&LayerParameterSnapshot::grainPitchJitter>();
inline constexpr const char* reverseProbability = ParameterTable::singleId<&LayerParameterSnapshot::grainReverseProbability>();
inline constexpr const char* stereoSpread = ParameterTable::singleId<&LayerParameterSnapshot::grainStereoSpread>();
inline constexpr const char* spacing = ParameterTable::singleId<&LayerParameterSnapshot::grainSpacing>();
// The modulation matrix has a destination for grain spacing (33) but none for this mode, so a slot
// can move the spacing and not the choice of mode.
inline constexpr const char* spacingMode = ParameterTable::singleId<&LayerParameterSnapshot::grainSpacingMode>();
}

namespace layer1::spectral
{
inline constexpr const char* stretch = ParameterTable::singleId<&LayerParameterSnapshot::spectralStretch>();
inline constexpr const char* windowSize = ParameterTable::singleId<&LayerParameterSnapshot::spectralWindowSize>();
inline constexpr const char* smear = ParameterTable::singleId<&LayerParameterSnapshot::spectralSmear>();
inline constexpr const char* phaseRandomness = ParameterTable::singleId<&LayerParameterSnapshot::spectralPhaseRandomness>();
// Ends in the same word as the grain scan rate but is a different parameter, so both uses need
// their scope written out: grain::scanRate or spectral::scanRate.
inline constexpr const char* scanRate = ParameterTable::singleId<&LayerParameterSnapshot::spectralScanRate>();
inline constexpr const char* freeze = ParameterTable::singleId<&LayerParameterSnapshot::spectralFreeze>();
}

namespace layer1::filter
{
// The filter, delay and reverb fields sit in structures of their own, so their names carry no
// prefix. The class in the pointer is what tells this enabled from the delay's and the reverb's,
// and copying a line between these scopes means changing the class as well as the field.
inline constexpr const char* enabled = ParameterTable::singleId<&FilterParameters::enabled>();
inline constexpr const char* type = ParameterTable::singleId<&FilterParameters::type>();
// Cutoff, resonance and drive are also matrix destinations, numbers 13 to 15; enabled and type
// have no destination number.
inline constexpr const char* cutoff = ParameterTable::singleId<&FilterParameters::cutoff>();
inline constexpr const char* resonance = ParameterTable::singleId<&FilterParameters::resonance>();
inline constexpr const char* drive = ParameterTable::singleId<&FilterParameters::drive>();
}

namespace layer1::delay
{
inline constexpr const char* enabled = ParameterTable::singleId<&DelayParameters::enabled>();
// The constant says mode where the field says sync. The LFO and wandering-source tables make the
// same change of word, while seqSync keeps the field's own.
inline constexpr const char* mode = ParameterTable::singleId<&DelayParameters::sync>();
inline constexpr const char* time = ParameterTable::singleId<&DelayParameters::time>();
inline constexpr const char* division = ParameterTable::singleId<&DelayParameters::division>();
inline constexpr const char* modifier = ParameterTable::singleId<&DelayParameters::modifier>();
inline constexpr const char* feedback = ParameterTable::singleId<&DelayParameters::feedback>();
inline constexpr const char* pingPong = ParameterTable::singleId<&DelayParameters::pingPong>();
inline constexpr const char* mix = ParameterTable::singleId<&DelayParameters::mix>();
}

namespace layer1::reverb
{
inline constexpr const char* enabled = ParameterTable::singleId<&ReverbParameters::enabled>();
inline constexpr const char* engine = ParameterTable::singleId<&ReverbParameters::engine>();
inline constexpr const char* model = ParameterTable::singleId<&ReverbParameters::model>();
inline constexpr const char* size = ParameterTable::singleId<&ReverbParameters::size>();
inline constexpr const char* damping = ParameterTable::singleId<&ReverbParameters::damping>();
inline constexpr const char* width = ParameterTable::singleId<&ReverbParameters::width>();
// Delay and reverb each have a mix, and the matrix numbers them apart as destinations 17 and 21.
inline constexpr const char* mix = ParameterTable::singleId<&ReverbParameters::mix>();
inline constexpr const char* trim = ParameterTable::singleId<&ReverbParameters::trim>();
inline constexpr const char* normalise = ParameterTable::singleId<&ReverbParameters::normalise>();
// In the walk order the three layer outputs come directly after this identifier, although cpuSaver
// follows it here. Code that depends on an order should take it from allParameterIDs and not from
// these declarations.
inline constexpr const char* level = ParameterTable::singleId<&ReverbParameters::level>();
inline constexpr const char* cpuSaver = ParameterTable::singleId<&ReverbParameters::cpuSaver>();
}

namespace layer1::output
{
// This is the layer's gain, matrix destination 25; the gain of the whole instrument is
// global::outputGain, filled from masterOutputGain. Pan and width follow as destinations 26 and
// 27.
inline constexpr const char* gain = ParameterTable::singleId<&LayerParameterSnapshot::outputGain>();
inline constexpr const char* pan = ParameterTable::singleId<&LayerParameterSnapshot::outputPan>();
inline constexpr const char* width = ParameterTable::singleId<&LayerParameterSnapshot::outputWidth>();
}

namespace layer1::transwave
{
inline constexpr const char* position = ParameterTable::singleId<&LayerParameterSnapshot::transwavePosition>();
inline constexpr const char* cycle = ParameterTable::singleId<&LayerParameterSnapshot::transwaveCycle>();
inline constexpr const char* scan = ParameterTable::singleId<&LayerParameterSnapshot::transwaveScan>();
// Position, cycle and scan above have matrix destinations 38 to 40, whereas seam and morph have
// none and change only through their own parameters.
inline constexpr const char* seam = ParameterTable::singleId<&LayerParameterSnapshot::transwaveSeam>();
inline constexpr const char* morph = ParameterTable::singleId<&LayerParameterSnapshot::transwaveMorph>();
}

//==============================================================================
// Every identifier, in the walk order used by state capture and merging, init
// and the whole-instrument randomiser. It is the creation order, except that
// the three layer outputs follow directly after layer1.reverb.level.
inline constexpr std::array<const char*, parameterCount> allParameterIDs = ParameterTable::walkOrderIds();

// LFO fields, indexed by LFO number - 1.
inline constexpr std::array<const char*, lfoCount> lfoShape = ParameterTable::familyIds<&LfoParameters::shape, lfoCount>();
// The LFO tables run in step: one index picks the same LFO in each of them. The count appears both
// in the array type and in the call, and arrays of different lengths do not convert into each
// other, so a mismatch stops the build.
inline constexpr std::array<const char*, lfoCount> lfoMode = ParameterTable::familyIds<&LfoParameters::sync, lfoCount>();
// LFO 3 is index 2 here and matrix destination 30, which is lfo1Rate (28) plus the same 2. A
// change to the order of the rate destinations would break that arithmetic.
inline constexpr std::array<const char*, lfoCount> lfoRate = ParameterTable::familyIds<&LfoParameters::rate, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoDivision = ParameterTable::familyIds<&LfoParameters::division, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoModifier = ParameterTable::familyIds<&LfoParameters::modifier, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoPhase = ParameterTable::familyIds<&LfoParameters::phase, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoUnipolar = ParameterTable::familyIds<&LfoParameters::unipolar, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoRetrigger = ParameterTable::familyIds<&LfoParameters::retrigger, lfoCount>();
// Not to be confused with the sync field, which lfoMode carries; each LFO has both parameters.
inline constexpr std::array<const char*, lfoCount> lfoPlaySync = ParameterTable::familyIds<&LfoParameters::playSync, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoFade = ParameterTable::familyIds<&LfoParameters::fade, lfoCount>();
inline constexpr std::array<const char*, lfoCount> lfoRandomSmoothness = ParameterTable::familyIds<&LfoParameters::randomSmoothness, lfoCount>();

// Wandering-source fields, indexed 0 Wander, 1 Ramble, 2 Meander, 3 Deviate.
inline constexpr std::array<const char*, wanderCount> wanderMode = ParameterTable::familyIds<&WanderParameters::sync, wanderCount>();
// The index is the wandering source's own, from 0 to 3, and not its matrix source number. Ramble
// is index 1 here but source 9, and wanderSourceNumbers[1] gives the one from the other; using 9
// as the index would read past the end. The All in some of these names changes nothing about the
// indexing.
inline constexpr std::array<const char*, wanderCount> wanderRateAll = ParameterTable::familyIds<&WanderParameters::rate, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderDivision = ParameterTable::familyIds<&WanderParameters::division, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderModifier = ParameterTable::familyIds<&WanderParameters::modifier, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderSmoothnessAll = ParameterTable::familyIds<&WanderParameters::smoothness, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderRangeAll = ParameterTable::familyIds<&WanderParameters::range, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderUnipolarAll = ParameterTable::familyIds<&WanderParameters::unipolar, wanderCount>();
inline constexpr std::array<const char*, wanderCount> wanderRetriggerAll = ParameterTable::familyIds<&WanderParameters::retrigger, wanderCount>();

// Matrix-slot fields, indexed by slot number - 1.
inline constexpr std::array<const char*, modSlotCount> modSlotEnabled = ParameterTable::familyIds<&MatrixSlotParameters::enabled, modSlotCount>();
// The value stored under this identifier is a ModulationSource number used as a choice index: slot
// 1 driven by Wander has 5 under modSlotSource[0], and 0 means Off. Renumbering the sources would
// therefore change what stored slots mean.
inline constexpr std::array<const char*, modSlotCount> modSlotSource = ParameterTable::familyIds<&MatrixSlotParameters::source, modSlotCount>();
// Holds a ModulationDestination number in the same way, with 0 for None and 13 for the filter
// cutoff. Source and destination count separately, so the same number means different things in
// the two tables.
inline constexpr std::array<const char*, modSlotCount> modSlotDestination = ParameterTable::familyIds<&MatrixSlotParameters::destination, modSlotCount>();
inline constexpr std::array<const char*, modSlotCount> modSlotAmount = ParameterTable::familyIds<&MatrixSlotParameters::amount, modSlotCount>();

// Step-sequencer fields, indexed by sequencer number - 1.
inline constexpr std::array<const char*, sequencerCount> seqDivision = ParameterTable::familyIds<&StepSequencerParameters::division, sequencerCount>();
// Index 0 is the sequencer with matrix source number 12 and index 1 the one with 13, as
// sequencerSourceNumbers lists them.
inline constexpr std::array<const char*, sequencerCount> seqModifier = ParameterTable::familyIds<&StepSequencerParameters::modifier, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqSmooth = ParameterTable::familyIds<&StepSequencerParameters::smooth, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqBipolar = ParameterTable::familyIds<&StepSequencerParameters::bipolar, sequencerCount>();
inline constexpr std::array<const char*, sequencerCount> seqSync = ParameterTable::familyIds<&StepSequencerParameters::sync, sequencerCount>();
// A single value per sequencer, unlike seqSteps below, which needs a second index for the step.
inline constexpr std::array<const char*, sequencerCount> seqLength = ParameterTable::familyIds<&StepSequencerParameters::length, sequencerCount>();
// Reads the field autoRandom. A bare auto is a C++ keyword and could not name a constant, so the
// family prefix is needed here.
inline constexpr std::array<const char*, sequencerCount> seqAuto = ParameterTable::familyIds<&StepSequencerParameters::autoRandom, sequencerCount>();

// Sequencer steps, indexed [sequencer - 1][step - 1].
inline constexpr std::array<std::array<const char*, sequencerStepCount>, sequencerCount> seqSteps = ParameterTable::sequencerStepIds();

// The transwave and step-sequencer identifiers, in this fixed order.
inline constexpr std::array<const char*, 51> uplift = ParameterTable::upliftIds();
} // namespace Kelmora::ParamIDs
