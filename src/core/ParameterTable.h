#pragma once

// The instrument's parameter table: for every one of the 281 host parameters
// its identifier, name, kind, range, skew, default, unit and choice list, and
// the snapshot field it fills. The host layout (ParameterLayout::create), the
// identifier tables (core/ParamIDs.h), the snapshot reader, the snapshot's
// defaults and the modulation destinations' view of the parameters
// (core/ParameterModulation.h) are all derived from these rows. The choice
// lists, and the enums that name their entries, are in core/ParameterChoices.h.
//
// Plain constant data, free of the plug-in framework: the framework parameters
// are built from it in ParameterLayout.cpp.

#include "core/ModulationIds.h"
#include "core/ParameterChoices.h"
#include "core/ParameterSnapshot.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <type_traits>

namespace Kelmora::ParameterTable
{
//==============================================================================
// Conversions from a parameter's plain value to a snapshot field.

// Flag: at least 0.5 (a value that is not a number gives false).
constexpr bool toFlag (float value) noexcept { return value >= 0.5f; }

// Index: nearest integer, halves to the even neighbour; not a number gives 0,
// values beyond the int range give its ends.
constexpr int toIndex (float value) noexcept
{
    const auto v = (double) value;

    if (v != v)
        return 0;

    if (v >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    if (v <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    auto whole = (long long) v;   // toward zero
    const auto rest = v - (double) whole;

    if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0))
        ++whole;
    else if (rest < -0.5 || (rest == -0.5 && (whole & 1) != 0))
        --whole;

    return (int) whole;
}

//==============================================================================
// A row's snapshot field: where the value goes, converted by the field's type
// (bool: flag, int: index, float: plain), with an optional offset (indices)
// and limits.
struct Field;

using Assign = void (*) (ParameterSnapshot&, std::size_t member, float value, const Field&) noexcept;

// A float field of the layer's record or of its filter, delay or reverb: where
// the modulation engine moves the value.
using LayerFloat = float& (*) (LayerParameterSnapshot&) noexcept;

struct Field
{
    Assign assign = nullptr;
    float low = -std::numeric_limits<float>::infinity();
    float high = std::numeric_limits<float>::infinity();
    int offset = 0;
    LayerFloat layerFloat = nullptr;   // set for float fields of the layer's records
    std::span<const char* const> choices {};   // the list of the choice the field holds, if it holds one

    // The converted value is limited to low..high.
    constexpr Field within (float lowest, float highest) const noexcept
    {
        auto f = *this;
        f.low = lowest;
        f.high = highest;
        return f;
    }

    // The index is limited to the entries of the choice the field holds.
    constexpr Field withinItsChoices() const noexcept { return within (0.0f, (float) choices.size() - 1.0f); }

    // The index is moved by this much before it is limited.
    constexpr Field plus (int amount) const noexcept
    {
        auto f = *this;
        f.offset = amount;
        return f;
    }

    template <typename T>
    constexpr T convert (float value) const noexcept
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            return toFlag (value);
        }
        else if constexpr (std::is_enum_v<T>)
        {
            return (T) convert<std::underlying_type_t<T>> (value);
        }
        else if constexpr (std::is_same_v<T, int>)
        {
            const auto moved = (long long) toIndex (value) + offset;
            const auto lowest = low < -2.0e9f ? (long long) std::numeric_limits<int>::min() : (long long) low;
            const auto highest = high > 2.0e9f ? (long long) std::numeric_limits<int>::max() : (long long) high;
            return (int) std::clamp (moved, lowest, highest);
        }
        else
        {
            static_assert (std::is_same_v<T, float>);
            return std::clamp (value, low, high);   // not a number passes through
        }
    }
};

// The record of a family member (or the one record of a single parameter).
template <typename Record>
constexpr Record& recordOf (ParameterSnapshot& s, std::size_t member) noexcept
{
    if constexpr (std::is_same_v<Record, ParameterSnapshot>)             return s;
    else if constexpr (std::is_same_v<Record, LayerParameterSnapshot>)   return s.layer;
    else if constexpr (std::is_same_v<Record, FilterParameters>)         return s.layer.filter;
    else if constexpr (std::is_same_v<Record, DelayParameters>)          return s.layer.delay;
    else if constexpr (std::is_same_v<Record, ReverbParameters>)         return s.layer.reverb;
    else if constexpr (std::is_same_v<Record, LfoParameters>)            return s.layer.modulation.lfos[member];
    else if constexpr (std::is_same_v<Record, WanderParameters>)         return s.layer.modulation.wanders[member];
    else if constexpr (std::is_same_v<Record, MatrixSlotParameters>)     return s.layer.modulation.slots[member];
    else if constexpr (std::is_same_v<Record, StepSequencerParameters>)  return s.layer.modulation.sequencers[member];
}

template <typename>
struct MemberOf;

template <typename T, typename R>
struct MemberOf<T R::*>
{
    using Record = R;
    using Type = T;
};

template <auto member>
constexpr void assignField (ParameterSnapshot& s, std::size_t index, float value, const Field& field) noexcept
{
    using Traits = MemberOf<decltype (member)>;
    recordOf<typename Traits::Record> (s, index).*member = field.template convert<typename Traits::Type> (value);
}

template <std::size_t step>
constexpr void assignStep (ParameterSnapshot& s, std::size_t sequencer, float value, const Field& field) noexcept
{
    recordOf<StepSequencerParameters> (s, sequencer).steps[step] = field.template convert<int> (value);
}

// The shortest loop region, in shares of the sample.
inline constexpr float minimumRegionLength = 0.000001f;

// The region: the end kept above the start, then both moved by the loop shift,
// limited so that the region stays inside 0..1. Start and end are filled
// before the shift in the table's order.
constexpr void assignLoopShift (ParameterSnapshot& s, std::size_t, float shift, const Field&) noexcept
{
    constexpr float minimumLength = minimumRegionLength;
    auto& layer = s.layer;
    const auto start = layer.sampleStart;
    auto end = layer.sampleEnd;

    if (end <= start + minimumLength)
        end = std::min (start + minimumLength, 1.0f);

    if (shift < -start)
        shift = -start;
    else
        shift = std::min (shift, std::max (1.0f - end, 0.0f));

    layer.sampleStart = start + shift;
    layer.sampleEnd = end + shift;
}

template <typename Record>
inline constexpr bool isLayerRecord = std::is_same_v<Record, LayerParameterSnapshot> || std::is_same_v<Record, FilterParameters>
                                      || std::is_same_v<Record, DelayParameters> || std::is_same_v<Record, ReverbParameters>;

template <auto member>
constexpr float& layerFloatField (LayerParameterSnapshot& s) noexcept
{
    using Record = typename MemberOf<decltype (member)>::Record;

    if constexpr (std::is_same_v<Record, LayerParameterSnapshot>)   return s.*member;
    else if constexpr (std::is_same_v<Record, FilterParameters>)    return s.filter.*member;
    else if constexpr (std::is_same_v<Record, DelayParameters>)     return s.delay.*member;
    else                                                            return s.reverb.*member;
}

template <auto member>
constexpr Field to() noexcept
{
    using Traits = MemberOf<decltype (member)>;
    Field field { &assignField<member> };

    if constexpr (std::is_same_v<typename Traits::Type, float> && isLayerRecord<typename Traits::Record>)
        field.layerFloat = &layerFloatField<member>;

    if constexpr (ChoiceValue<typename Traits::Type>)
        field.choices = choiceNames<typename Traits::Type>;

    return field;
}

template <std::size_t step>
constexpr Field toStep() noexcept { return Field { &assignStep<step> }.within (0.0f, 7.0f); }

inline constexpr Field toLoopShift { &assignLoopShift };

//==============================================================================
// The rows.
//
// A row describes one parameter, or one field of a family (LFOs, wandering
// sources, matrix slots, sequencers) with one identifier per member. A group
// is a run of rows created for a range of family members, member by member; a
// group without member prefixes is a run of single parameters, whose captions
// are their full names.

enum class Kind
{
    floating,
    choice,
    toggle
};

using Names = std::span<const char* const>;

inline constexpr std::size_t largestFamily = ParamIDs::modSlotCount;

struct Ids
{
    std::array<const char*, largestFamily> names {};
    std::size_t count = 0;

    constexpr const char* operator[] (std::size_t member) const noexcept { return names[member]; }
};

template <typename... Identifiers>
constexpr Ids ids (Identifiers... identifiers) noexcept
{
    static_assert (sizeof... (identifiers) <= largestFamily);
    return { { identifiers... }, sizeof... (identifiers) };
}

// Default per family member; rows of single parameters and of uniform
// families repeat one value. Indexed by member modulo 4.
using Defaults = std::array<float, 4>;

constexpr Defaults all (float value) noexcept { return { value, value, value, value }; }

template <ChoiceValue Choice>
constexpr Defaults all (Choice choice) noexcept { return all (plainValueOf (choice)); }

template <ChoiceValue Choice>
constexpr Defaults each (Choice a, Choice b, Choice c, Choice d) noexcept
{
    return { plainValueOf (a), plainValueOf (b), plainValueOf (c), plainValueOf (d) };
}

inline constexpr float linear = std::numeric_limits<float>::quiet_NaN();

// The natural logarithm, for the skews below: x = m 2^k with m near 1, then
// ln x = k ln 2 + 2 atanh ((m - 1) / (m + 1)) by its series. Accurate to a few
// units in the last place of a double, so rounded to float it is the float
// logarithm. Only for x > 0.
constexpr double naturalLog (double x) noexcept
{
    int k = 0;

    while (x > 1.4142135623730951) { x *= 0.5; ++k; }
    while (x < 0.7071067811865476) { x *= 2.0; --k; }

    const double z = (x - 1.0) / (x + 1.0);
    const double z2 = z * z;
    double power = z, sum = 0.0;

    for (int n = 1; n < 64; n += 2)
    {
        sum += power / n;
        power *= z2;
    }

    return 2.0 * sum + k * 0.69314718055994530942;
}

// The skew factor that puts the centre at mid-travel of start..end, in single
// precision: ln 0.5 / ln ((centre - start) / (end - start)); 1 without a centre.
constexpr float skewFactor (float start, float end, float centre) noexcept
{
    if (centre != centre)
        return 1.0f;

    const float ratio = (centre - start) / (end - start);
    return (float) naturalLog (0.5) / (float) naturalLog ((double) ratio);
}

// How the modulation matrix moves a row's parameter.
enum class Modulation
{
    none,
    inRange,   // in the normalised space of its range, or of its own modulation range
    region     // in shares of the sample, without a range conversion: the loop region
};

struct Row
{
    Kind kind = Kind::floating;
    Ids ids;
    Field field;
    const char* caption = "";
    float start = 0.0f, end = 1.0f, step = 0.0f, skewCentre = linear;
    Defaults defaults {};
    const char* unit = "";
    Names choices {};

    // The matrix destination that moves the parameter (a family's first
    // member; member m is moved by destination + m), and how.
    Modulation modulation = Modulation::none;
    ModulationDestination destination = ModulationDestination::none;
    // The range the destination moves in, where it is not the parameter's own.
    float modulationStart = linear, modulationEnd = linear, modulationSkewCentre = linear;

    constexpr float defaultValue (std::size_t member) const noexcept { return defaults[member % defaults.size()]; }

    // The skew factor of the parameter's range (1 when linear).
    constexpr float skew() const noexcept { return skewFactor (start, end, skewCentre); }

    constexpr ModulationDestination destinationOf (std::size_t member) const noexcept
    {
        return modulation == Modulation::none ? ModulationDestination::none
                                              : (ModulationDestination) ((int) destination + (int) member);
    }

    // The range in which the destination moves the value.
    constexpr bool hasOwnModulationRange() const noexcept { return modulationStart == modulationStart; }
    constexpr float modulatedStart() const noexcept { return hasOwnModulationRange() ? modulationStart : start; }
    constexpr float modulatedEnd() const noexcept { return hasOwnModulationRange() ? modulationEnd : end; }
    constexpr float modulatedSkew() const noexcept
    {
        return hasOwnModulationRange() ? skewFactor (modulationStart, modulationEnd, modulationSkewCentre) : skew();
    }

    // The row moved by a matrix destination, in its range or as the region.
    constexpr Row modulatedBy (ModulationDestination d, Modulation how = Modulation::inRange) const noexcept
    {
        auto row = *this;
        row.modulation = how;
        row.destination = d;
        return row;
    }

    // ... in a range of its own (lowest..highest, skewed to put centre at mid-travel).
    constexpr Row modulatedWithin (float lowest, float highest, float centre) const noexcept
    {
        auto row = *this;
        row.modulationStart = lowest;
        row.modulationEnd = highest;
        row.modulationSkewCentre = centre;
        return row;
    }
};

constexpr Row fl (Ids identifiers, Field field, const char* caption, float start, float end, float step, float skewCentre,
                  Defaults defaults, const char* unit = "") noexcept
{
    return { Kind::floating, identifiers, field, caption, start, end, step, skewCentre, defaults, unit, {} };
}

// Reached only while a row is being evaluated whose field holds a choice enum
// but which lists other texts than that enum's: it is not constexpr, so the
// compiler stops.
inline void choiceListIsNotTheFieldsOwn() noexcept {}

constexpr Row ch (Ids identifiers, Field field, const char* caption, Names choices, Defaults defaults) noexcept
{
    if (field.choices.data() != nullptr && (field.choices.data() != choices.data() || field.choices.size() != choices.size()))
        choiceListIsNotTheFieldsOwn();

    return { Kind::choice, identifiers, field, caption, 0.0f, 0.0f, 0.0f, linear, defaults, "", choices };
}

constexpr Row tg (Ids identifiers, Field field, const char* caption, Defaults defaults) noexcept
{
    return { Kind::toggle, identifiers, field, caption, 0.0f, 1.0f, 0.0f, linear, defaults, "", {} };
}

inline constexpr float off = 0.0f, on = 1.0f;

using Layer = LayerParameterSnapshot;
using Destination = ModulationDestination;
using namespace Kelmora::ParameterLayout;

inline constexpr Row layerRows[] {
    fl (ids ("global.outputGain"), to<&ParameterSnapshot::masterOutputGain>(), "Master Output", -60.0f, 6.0f, 0.01f, linear, all (-3.0f), " dB"),
    ch (ids ("layer1.engine.mode"), to<&Layer::engineMode>().withinItsChoices(), "Playback Mode", playbackModeNames, all (PlaybackMode::granular)),
    fl (ids ("layer1.sample.start"), to<&Layer::sampleStart>(), "Sample Start", 0.0f, 0.99f, 0.0f, linear, all (0.0f)).modulatedBy (Destination::loopStart, Modulation::region),
    fl (ids ("layer1.sample.end"), to<&Layer::sampleEnd>(), "Sample End", 0.01f, 1.0f, 0.0f, linear, all (1.0f)).modulatedBy (Destination::loopEnd, Modulation::region),
    tg (ids ("layer1.sample.loop"), to<&Layer::loop>(), "Loop", all (on)),
    tg (ids ("layer1.sample.reverse"), to<&Layer::reverse>(), "Reverse", all (off)),
    tg (ids ("layer1.sample.normalise"), to<&Layer::normalise>(), "Normalise Sample", all (off)),
    tg (ids ("layer1.sample.bypassEngine"), to<&Layer::bypassEngine>(), "Bypass Playback Engine", all (off)),
    fl (ids ("layer1.pitch.coarse"), to<&Layer::coarseTune>(), "Coarse Tune", -36.0f, 36.0f, 1.0f, linear, all (0.0f), " st").modulatedBy (Destination::coarseTune),
    fl (ids ("layer1.pitch.fine"), to<&Layer::fineTune>(), "Fine Tune", -100.0f, 100.0f, 0.1f, linear, all (0.0f), " ct").modulatedBy (Destination::fineTune),
    fl (ids ("layer1.amp.attack"), to<&Layer::attack>(), "Attack", 0.001f, 20.0f, 0.0f, 0.2f, all (0.08f), " s"),
    fl (ids ("layer1.amp.release"), to<&Layer::release>(), "Release", 0.01f, 30.0f, 0.0f, 1.0f, all (1.2f), " s"),
    fl (ids ("layer1.grain.position"), to<&Layer::grainPosition>(), "Position", 0.0f, 1.0f, 0.0001f, linear, all (0.0f)).modulatedBy (Destination::position),
    fl (ids ("layer1.grain.size"), to<&Layer::grainSize>(), "Grain Size", 8.0f, 2000.0f, 0.0f, 120.0f, all (180.0f), " ms").modulatedBy (Destination::grainSize),
    fl (ids ("layer1.grain.density"), to<&Layer::grainDensity>(), "Density", 0.5f, 100.0f, 0.0f, 12.0f, all (14.0f), " grains/s").modulatedBy (Destination::density),
    fl (ids ("layer1.grain.scanRate"), to<&Layer::grainScanRate>(), "Scan Rate", -4.0f, 4.0f, 0.001f, linear, all (1.0f), " x").modulatedBy (Destination::scan),
    fl (ids ("layer1.grain.positionJitter"), to<&Layer::grainPositionJitter>(), "Position Jitter", 0.0f, 1.0f, 0.001f, linear, all (0.0f)).modulatedBy (Destination::positionJitter),
    fl (ids ("layer1.grain.pitchJitter"), to<&Layer::grainPitchJitter>(), "Pitch Jitter", 0.0f, 24.0f, 0.01f, linear, all (0.0f), " st").modulatedBy (Destination::pitchJitter),
    fl (ids ("layer1.grain.reverseProbability"), to<&Layer::grainReverseProbability>(), "Reverse Chance", 0.0f, 1.0f, 0.001f, linear, all (0.0f)).modulatedBy (Destination::reversePercent),
    fl (ids ("layer1.grain.stereoSpread"), to<&Layer::grainStereoSpread>(), "Stereo Spread", 0.0f, 1.0f, 0.001f, linear, all (0.65f)).modulatedBy (Destination::spread),
    fl (ids ("layer1.spectral.stretch"), to<&Layer::spectralStretch>(), "Stretch", 1.0f, 200.0f, 0.0f, 12.0f, all (1.0f), " x").modulatedBy (Destination::spectralStretch),
    ch (ids ("layer1.spectral.windowSize"), to<&Layer::spectralWindowSize>(), "FFT Window", fftWindowNames, all (FftWindow::samples4096)),
    fl (ids ("layer1.spectral.smear"), to<&Layer::spectralSmear>(), "Spectral Smear", 0.0f, 1.0f, 0.001f, linear, all (0.25f)).modulatedBy (Destination::spectralSmear),
    fl (ids ("layer1.spectral.phaseRandomness"), to<&Layer::spectralPhaseRandomness>(), "Phase Randomness", 0.0f, 1.0f, 0.001f, linear, all (0.0f)).modulatedBy (Destination::spectralPhaseChaos),
    fl (ids ("layer1.spectral.scanRate"), to<&Layer::spectralScanRate>(), "Spectral Scan", -4.0f, 4.0f, 0.001f, linear, all (1.0f), " x").modulatedBy (Destination::spectralScan),
    tg (ids ("layer1.spectral.freeze"), to<&Layer::spectralFreeze>(), "Freeze", all (off)),
    tg (ids ("layer1.filter.enabled"), to<&FilterParameters::enabled>(), "Filter Enabled", all (on)),
    ch (ids ("layer1.filter.type"), to<&FilterParameters::type>(), "Filter Type", filterTypeNames, all (FilterType::lp12)),
    fl (ids ("layer1.filter.cutoff"), to<&FilterParameters::cutoff>(), "Cutoff", 20.0f, 20000.0f, 0.0f, 1200.0f, all (20000.0f), " Hz").modulatedBy (Destination::filterCutoff),
    fl (ids ("layer1.filter.resonance"), to<&FilterParameters::resonance>(), "Resonance", 0.2f, 10.0f, 0.001f, linear, all (0.7f)).modulatedBy (Destination::filterResonance),
    fl (ids ("layer1.filter.drive"), to<&FilterParameters::drive>(), "Drive", 0.0f, 24.0f, 0.01f, linear, all (0.0f), " dB").modulatedBy (Destination::filterDrive),
    tg (ids ("layer1.delay.enabled"), to<&DelayParameters::enabled>(), "Delay Enabled", all (on)),
    ch (ids ("layer1.delay.mode"), to<&DelayParameters::sync>(), "Delay Mode", timingModeNames, all (TimingMode::free)),
    fl (ids ("layer1.delay.time"), to<&DelayParameters::time>(), "Delay Time", 5.0f, 3000.0f, 0.0f, 380.0f, all (420.0f), " ms").modulatedBy (Destination::delayFreeTime),
    ch (ids ("layer1.delay.division"), to<&DelayParameters::division>(), "Delay Division", delayDivisionNames, all (DelayDivision::eighth)).modulatedBy (Destination::delaySyncedDivisions),
    ch (ids ("layer1.delay.modifier"), to<&DelayParameters::modifier>(), "Delay Modifier", feelNames, all (Feel::straight)),
    fl (ids ("layer1.delay.feedback"), to<&DelayParameters::feedback>(), "Delay Feedback", 0.0f, 0.95f, 0.001f, linear, all (0.35f)).modulatedBy (Destination::delayFeedback),
    tg (ids ("layer1.delay.pingPong"), to<&DelayParameters::pingPong>(), "Ping Pong", all (on)),
    fl (ids ("layer1.delay.mix"), to<&DelayParameters::mix>(), "Delay Mix", 0.0f, 1.0f, 0.001f, linear, all (0.0f)).modulatedBy (Destination::delayMix),
    tg (ids ("layer1.reverb.enabled"), to<&ReverbParameters::enabled>(), "Reverb Enabled", all (on)),
    ch (ids ("layer1.reverb.engine"), to<&ReverbParameters::engine>(), "Reverb Engine", reverbEngineNames, all (ReverbEngine::algorithmic)),
    ch (ids ("layer1.reverb.model"), to<&ReverbParameters::model>(), "Reverb Model", reverbModelNames, all (ReverbModel::hall)),
    fl (ids ("layer1.reverb.size"), to<&ReverbParameters::size>(), "Reverb Size", 0.0f, 1.0f, 0.001f, linear, all (0.72f)).modulatedBy (Destination::reverbSize),
    fl (ids ("layer1.reverb.damping"), to<&ReverbParameters::damping>(), "Reverb Damping", 0.0f, 1.0f, 0.001f, linear, all (0.45f)).modulatedBy (Destination::reverbDamping),
    fl (ids ("layer1.reverb.width"), to<&ReverbParameters::width>(), "Reverb Width", 0.0f, 1.0f, 0.001f, linear, all (1.0f)).modulatedBy (Destination::reverbWidth),
    fl (ids ("layer1.reverb.mix"), to<&ReverbParameters::mix>(), "Reverb Mix", 0.0f, 1.0f, 0.001f, linear, all (0.0f)).modulatedBy (Destination::reverbMix),
    tg (ids ("layer1.reverb.trim"), to<&ReverbParameters::trim>(), "Trim Impulse Response", all (on)),
    tg (ids ("layer1.reverb.normalise"), to<&ReverbParameters::normalise>(), "Match Impulse Response Level", all (on)),
    fl (ids ("layer1.reverb.level"), to<&ReverbParameters::level>(), "Impulse Response Level", -24.0f, 12.0f, 0.01f, linear, all (0.0f), " dB").modulatedBy (Destination::irLevel),
};

inline constexpr Row lfoRows[] {
    ch (ids ("mod.lfo1.shape", "mod.lfo2.shape", "mod.lfo3.shape", "mod.lfo4.shape"), to<&LfoParameters::shape>(), "Shape", lfoShapeNames,
        each (LfoShape::sine, LfoShape::sine, LfoShape::sine, LfoShape::sampleAndHold)),
    ch (ids ("mod.lfo1.mode", "mod.lfo2.mode", "mod.lfo3.mode", "mod.lfo4.mode"), to<&LfoParameters::sync>(), "Timing", timingModeNames,
        each (TimingMode::free, TimingMode::free, TimingMode::sync, TimingMode::sync)),
    fl (ids ("mod.lfo1.rate", "mod.lfo2.rate", "mod.lfo3.rate", "mod.lfo4.rate"), to<&LfoParameters::rate>(), "Rate", 0.01f, 20.0f, 0.0f, 1.0f, all (0.2f), " Hz")
        .modulatedBy (Destination::lfo1Rate).modulatedWithin (0.001f, 40.0f, 1.0f),
    ch (ids ("mod.lfo1.division", "mod.lfo2.division", "mod.lfo3.division", "mod.lfo4.division"), to<&LfoParameters::division>(), "Division", longDivisionNames,
        each (LongDivision::eighth, LongDivision::eighth, LongDivision::quarter, LongDivision::eighth)),
    ch (ids ("mod.lfo1.modifier", "mod.lfo2.modifier", "mod.lfo3.modifier", "mod.lfo4.modifier"), to<&LfoParameters::modifier>(), "Feel", feelNames, all (Feel::straight)),
    fl (ids ("mod.lfo1.phase", "mod.lfo2.phase", "mod.lfo3.phase", "mod.lfo4.phase"), to<&LfoParameters::phase>(), "Phase", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    tg (ids ("mod.lfo1.unipolar", "mod.lfo2.unipolar", "mod.lfo3.unipolar", "mod.lfo4.unipolar"), to<&LfoParameters::unipolar>(), "Unipolar", all (off)),
    tg (ids ("mod.lfo1.retrigger", "mod.lfo2.retrigger", "mod.lfo3.retrigger", "mod.lfo4.retrigger"), to<&LfoParameters::retrigger>(), "Note Retrigger", all (off)),
    fl (ids ("mod.lfo1.fade", "mod.lfo2.fade", "mod.lfo3.fade", "mod.lfo4.fade"), to<&LfoParameters::fade>(), "Fade In", 0.0f, 10.0f, 0.0f, 0.5f, all (0.0f), " s"),
};

inline constexpr Row lfoSmoothRows[] {
    fl (ids ("mod.lfo1.randomSmoothness", "mod.lfo2.randomSmoothness", "mod.lfo3.randomSmoothness", "mod.lfo4.randomSmoothness"), to<&LfoParameters::randomSmoothness>(), "Smooth Random", 0.0f, 1.0f, 0.001f, linear, all (0.4f)),
};

inline constexpr Row lfoPlaySyncRows[] {
    tg (ids ("mod.lfo1.playSync", "mod.lfo2.playSync", "mod.lfo3.playSync", "mod.lfo4.playSync"), to<&LfoParameters::playSync>(), "Play Sync", all (off)),
};

// The wandering sources' fields in the order Ramble, Meander and Deviate are
// created; Wander's come in two runs (wanderFirstRun, wanderTimingRun).
inline constexpr Row wanderRows[] {
    ch (ids ("mod.wander.mode", "mod.ramble.mode", "mod.meander.mode", "mod.deviate.mode"), to<&WanderParameters::sync>(), "Timing", timingModeNames, all (TimingMode::free)),
    fl (ids ("mod.wander.rate", "mod.ramble.rate", "mod.meander.rate", "mod.deviate.rate"), to<&WanderParameters::rate>(), "Rate", 0.01f, 5.0f, 0.0f, 0.25f, { 0.12f, 0.085f, 0.055f, 0.032f }, " Hz"),
    ch (ids ("mod.wander.division", "mod.ramble.division", "mod.meander.division", "mod.deviate.division"), to<&WanderParameters::division>(), "Division", longDivisionNames,
        each (LongDivision::bars2, LongDivision::bars4, LongDivision::bars8, LongDivision::bars16)),
    ch (ids ("mod.wander.modifier", "mod.ramble.modifier", "mod.meander.modifier", "mod.deviate.modifier"), to<&WanderParameters::modifier>(), "Feel", feelNames, all (Feel::straight)),
    fl (ids ("mod.wander.smoothness", "mod.ramble.smoothness", "mod.meander.smoothness", "mod.deviate.smoothness"), to<&WanderParameters::smoothness>(), "Smoothness", 0.0f, 1.0f, 0.001f, linear, { 0.82f, 0.72f, 0.9f, 0.62f }),
    fl (ids ("mod.wander.range", "mod.ramble.range", "mod.meander.range", "mod.deviate.range"), to<&WanderParameters::range>(), "Range", 0.0f, 1.0f, 0.001f, linear, { 0.7f, 0.62f, 0.78f, 0.55f }),
    tg (ids ("mod.wander.unipolar", "mod.ramble.unipolar", "mod.meander.unipolar", "mod.deviate.unipolar"), to<&WanderParameters::unipolar>(), "Unipolar", all (off)),
    tg (ids ("mod.wander.retrigger", "mod.ramble.retrigger", "mod.meander.retrigger", "mod.deviate.retrigger"), to<&WanderParameters::retrigger>(), "Note Retrigger", all (off)),
};

inline constexpr Row slotRows[] {
    tg (ids (
          "mod.slot1.enabled", "mod.slot2.enabled", "mod.slot3.enabled", "mod.slot4.enabled",
          "mod.slot5.enabled", "mod.slot6.enabled", "mod.slot7.enabled", "mod.slot8.enabled",
          "mod.slot9.enabled", "mod.slot10.enabled", "mod.slot11.enabled", "mod.slot12.enabled",
          "mod.slot13.enabled", "mod.slot14.enabled", "mod.slot15.enabled", "mod.slot16.enabled",
          "mod.slot17.enabled", "mod.slot18.enabled", "mod.slot19.enabled", "mod.slot20.enabled",
          "mod.slot21.enabled", "mod.slot22.enabled", "mod.slot23.enabled", "mod.slot24.enabled"),
        to<&MatrixSlotParameters::enabled>(), "Enabled", all (off)),
    ch (ids (
          "mod.slot1.source", "mod.slot2.source", "mod.slot3.source", "mod.slot4.source",
          "mod.slot5.source", "mod.slot6.source", "mod.slot7.source", "mod.slot8.source",
          "mod.slot9.source", "mod.slot10.source", "mod.slot11.source", "mod.slot12.source",
          "mod.slot13.source", "mod.slot14.source", "mod.slot15.source", "mod.slot16.source",
          "mod.slot17.source", "mod.slot18.source", "mod.slot19.source", "mod.slot20.source",
          "mod.slot21.source", "mod.slot22.source", "mod.slot23.source", "mod.slot24.source"),
        to<&MatrixSlotParameters::source>(), "Source", modulationSourceNames, all (0)),
    ch (ids (
          "mod.slot1.destination", "mod.slot2.destination", "mod.slot3.destination", "mod.slot4.destination",
          "mod.slot5.destination", "mod.slot6.destination", "mod.slot7.destination", "mod.slot8.destination",
          "mod.slot9.destination", "mod.slot10.destination", "mod.slot11.destination", "mod.slot12.destination",
          "mod.slot13.destination", "mod.slot14.destination", "mod.slot15.destination", "mod.slot16.destination",
          "mod.slot17.destination", "mod.slot18.destination", "mod.slot19.destination", "mod.slot20.destination",
          "mod.slot21.destination", "mod.slot22.destination", "mod.slot23.destination", "mod.slot24.destination"),
        to<&MatrixSlotParameters::destination>(), "Destination", modulationDestinationNames, all (0)),
    fl (ids (
          "mod.slot1.amount", "mod.slot2.amount", "mod.slot3.amount", "mod.slot4.amount",
          "mod.slot5.amount", "mod.slot6.amount", "mod.slot7.amount", "mod.slot8.amount",
          "mod.slot9.amount", "mod.slot10.amount", "mod.slot11.amount", "mod.slot12.amount",
          "mod.slot13.amount", "mod.slot14.amount", "mod.slot15.amount", "mod.slot16.amount",
          "mod.slot17.amount", "mod.slot18.amount", "mod.slot19.amount", "mod.slot20.amount",
          "mod.slot21.amount", "mod.slot22.amount", "mod.slot23.amount", "mod.slot24.amount"),
        to<&MatrixSlotParameters::amount>(), "Amount", -1.0f, 1.0f, 0.001f, linear, all (0.0f)),
};

inline constexpr Row layerOutputRows[] {
    fl (ids ("layer1.output.gain"), to<&Layer::outputGain>(), "Layer Gain", -60.0f, 12.0f, 0.01f, linear, all (0.0f), " dB").modulatedBy (Destination::layerGain),
    fl (ids ("layer1.output.pan"), to<&Layer::outputPan>(), "Layer Pan", -1.0f, 1.0f, 0.001f, linear, all (0.0f)).modulatedBy (Destination::layerPan),
    fl (ids ("layer1.output.width"), to<&Layer::outputWidth>(), "Layer Width", 0.0f, 2.0f, 0.001f, linear, all (1.0f)).modulatedBy (Destination::layerWidth),
};

inline constexpr Row layerLateRows[] {
    tg (ids ("layer1.sample.playbackLoop"), to<&Layer::playbackLoop>(), "Loop Playback", all (on)),
    fl (ids ("layer1.grain.spacing"), to<&Layer::grainSpacing>(), "Grain Spacing", 0.0f, 1000.0f, 0.1f, linear, all (0.0f), " ms").modulatedBy (Destination::grainSpacing),
    tg (ids ("layer1.grain.spacingMode"), to<&Layer::grainSpacingMode>(), "Show Grain Spacing", all (off)),
    tg (ids ("layer1.reverb.cpuSaver"), to<&ReverbParameters::cpuSaver>(), "Convolution CPU Saver", all (off)),
};

// The loop shift has no field of its own: it moves the region.
inline constexpr Row loopRows[] {
    fl (ids ("layer1.sample.reloop"), to<&Layer::reloop>().within (0.0f, 1.0f), "Reloop", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    fl (ids ("layer1.sample.loopShift"), toLoopShift, "Loop Shift", -1.0f, 1.0f, 0.0f, linear, all (0.0f)).modulatedBy (Destination::loopShift, Modulation::region),
};

inline constexpr Row transwaveRows[] {
    fl (ids ("layer1.transwave.position"), to<&Layer::transwavePosition>(), "Transwave Position", 0.0f, 1.0f, 0.0f, linear, all (0.0f)).modulatedBy (Destination::transwavePosition),
    fl (ids ("layer1.transwave.cycle"), to<&Layer::transwaveCycle>(), "Transwave Cycle", 16.0f, 8192.0f, 1.0f, 512.0f, all (512.0f), " smp").modulatedBy (Destination::transwaveCycle),
    fl (ids ("layer1.transwave.scan"), to<&Layer::transwaveScan>(), "Transwave Scan", -4.0f, 4.0f, 0.001f, linear, all (0.0f), " x").modulatedBy (Destination::transwaveScan),
    fl (ids ("layer1.transwave.seam"), to<&Layer::transwaveSeam>(), "Transwave Seam", 0.0f, 0.5f, 0.001f, linear, all (0.15f)),
};

// Each step is one family row over the two sequencers. Default step levels
// repeat every four steps: sequencer 1 has 7, 2, 4, 2 and sequencer 2 has 1, 7, 1, 4.
inline constexpr Row sequencerRows[] {
    ch (ids ("mod.seq1.division", "mod.seq2.division"), to<&StepSequencerParameters::division>(), "Step Rate", stepRateNames, all (StepRate::sixteenth)),
    ch (ids ("mod.seq1.modifier", "mod.seq2.modifier"), to<&StepSequencerParameters::modifier>(), "Feel", feelNames, all (Feel::straight)),
    fl (ids ("mod.seq1.smooth", "mod.seq2.smooth"), to<&StepSequencerParameters::smooth>(), "Smooth", 0.0f, 1.0f, 0.001f, linear, all (0.0f)),
    tg (ids ("mod.seq1.bipolar", "mod.seq2.bipolar"), to<&StepSequencerParameters::bipolar>(), "Bipolar", all (on)),
    tg (ids ("mod.seq1.sync", "mod.seq2.sync"), to<&StepSequencerParameters::sync>(), "Transport Sync", all (on)),
    ch (ids ("mod.seq1.length", "mod.seq2.length"), to<&StepSequencerParameters::length>().plus (fewestSteps).within (fewestSteps, (float) ParamIDs::sequencerStepCount), "Length", stepCountNames,
        all ((float) (ParamIDs::sequencerStepCount - fewestSteps))),
    fl (ids ("mod.seq1.step01", "mod.seq2.step01"), toStep<0>(), "Step 1", 0.0f, 7.0f, 1.0f, linear, { 7, 1 }),
    fl (ids ("mod.seq1.step02", "mod.seq2.step02"), toStep<1>(), "Step 2", 0.0f, 7.0f, 1.0f, linear, { 2, 7 }),
    fl (ids ("mod.seq1.step03", "mod.seq2.step03"), toStep<2>(), "Step 3", 0.0f, 7.0f, 1.0f, linear, { 4, 1 }),
    fl (ids ("mod.seq1.step04", "mod.seq2.step04"), toStep<3>(), "Step 4", 0.0f, 7.0f, 1.0f, linear, { 2, 4 }),
    fl (ids ("mod.seq1.step05", "mod.seq2.step05"), toStep<4>(), "Step 5", 0.0f, 7.0f, 1.0f, linear, { 7, 1 }),
    fl (ids ("mod.seq1.step06", "mod.seq2.step06"), toStep<5>(), "Step 6", 0.0f, 7.0f, 1.0f, linear, { 2, 7 }),
    fl (ids ("mod.seq1.step07", "mod.seq2.step07"), toStep<6>(), "Step 7", 0.0f, 7.0f, 1.0f, linear, { 4, 1 }),
    fl (ids ("mod.seq1.step08", "mod.seq2.step08"), toStep<7>(), "Step 8", 0.0f, 7.0f, 1.0f, linear, { 2, 4 }),
    fl (ids ("mod.seq1.step09", "mod.seq2.step09"), toStep<8>(), "Step 9", 0.0f, 7.0f, 1.0f, linear, { 7, 1 }),
    fl (ids ("mod.seq1.step10", "mod.seq2.step10"), toStep<9>(), "Step 10", 0.0f, 7.0f, 1.0f, linear, { 2, 7 }),
    fl (ids ("mod.seq1.step11", "mod.seq2.step11"), toStep<10>(), "Step 11", 0.0f, 7.0f, 1.0f, linear, { 4, 1 }),
    fl (ids ("mod.seq1.step12", "mod.seq2.step12"), toStep<11>(), "Step 12", 0.0f, 7.0f, 1.0f, linear, { 2, 4 }),
    fl (ids ("mod.seq1.step13", "mod.seq2.step13"), toStep<12>(), "Step 13", 0.0f, 7.0f, 1.0f, linear, { 7, 1 }),
    fl (ids ("mod.seq1.step14", "mod.seq2.step14"), toStep<13>(), "Step 14", 0.0f, 7.0f, 1.0f, linear, { 2, 7 }),
    fl (ids ("mod.seq1.step15", "mod.seq2.step15"), toStep<14>(), "Step 15", 0.0f, 7.0f, 1.0f, linear, { 4, 1 }),
    fl (ids ("mod.seq1.step16", "mod.seq2.step16"), toStep<15>(), "Step 16", 0.0f, 7.0f, 1.0f, linear, { 2, 4 }),
};

inline constexpr Row transwaveMorphRows[] {
    ch (ids ("layer1.transwave.morph"), to<&Layer::transwaveMorph>().withinItsChoices(), "Transwave Morph", transwaveMorphNames, all (TranswaveMorph::linear)),
};

inline constexpr Row sequencerAutoRows[] {
    tg (ids ("mod.seq1.auto", "mod.seq2.auto"), to<&StepSequencerParameters::autoRandom>(), "Auto Random", all (off)),
};

//==============================================================================
// The groups, in creation order.

template <std::size_t count>
constexpr std::array<const Row*, count> pointersTo (const Row (&rows)[count]) noexcept
{
    std::array<const Row*, count> pointers {};
    for (std::size_t i = 0; i < count; ++i)
        pointers[i] = &rows[i];
    return pointers;
}

using RowRun = std::span<const Row* const>;

inline constexpr auto layerRun = pointersTo (layerRows);
inline constexpr auto lfoRun = pointersTo (lfoRows);
inline constexpr auto lfoSmoothRun = pointersTo (lfoSmoothRows);
inline constexpr auto lfoPlaySyncRun = pointersTo (lfoPlaySyncRows);
inline constexpr auto wanderRun = pointersTo (wanderRows);
inline constexpr const Row* wanderFirstRun[] { &wanderRows[1], &wanderRows[4], &wanderRows[5], &wanderRows[6], &wanderRows[7] };
inline constexpr const Row* wanderTimingRun[] { &wanderRows[0], &wanderRows[2], &wanderRows[3] };
inline constexpr auto slotRun = pointersTo (slotRows);
inline constexpr auto layerOutputRun = pointersTo (layerOutputRows);
inline constexpr auto layerLateRun = pointersTo (layerLateRows);
inline constexpr auto loopRun = pointersTo (loopRows);
inline constexpr auto transwaveRun = pointersTo (transwaveRows);
inline constexpr auto sequencerRun = pointersTo (sequencerRows);
inline constexpr auto transwaveMorphRun = pointersTo (transwaveMorphRows);
inline constexpr auto sequencerAutoRun = pointersTo (sequencerAutoRows);

// Member prefixes of the families: a member's parameter is named by its
// prefix, a blank and the field's caption.
inline constexpr const char* lfoPrefixes[] { "LFO 1", "LFO 2", "LFO 3", "LFO 4" };
inline constexpr const char* wanderPrefixes[] { "Wander", "Ramble", "Meander", "Deviate" };
inline constexpr const char* slotPrefixes[] {
    "Mod Slot 1", "Mod Slot 2", "Mod Slot 3", "Mod Slot 4", "Mod Slot 5", "Mod Slot 6",
    "Mod Slot 7", "Mod Slot 8", "Mod Slot 9", "Mod Slot 10", "Mod Slot 11", "Mod Slot 12",
    "Mod Slot 13", "Mod Slot 14", "Mod Slot 15", "Mod Slot 16", "Mod Slot 17", "Mod Slot 18",
    "Mod Slot 19", "Mod Slot 20", "Mod Slot 21", "Mod Slot 22", "Mod Slot 23", "Mod Slot 24",
};
inline constexpr const char* sequencerPrefixes[] { "Step Seq 1", "Step Seq 2" };

static_assert (std::size (lfoPrefixes) == ParamIDs::lfoCount);
static_assert (std::size (wanderPrefixes) == ParamIDs::wanderCount);
static_assert (std::size (slotPrefixes) == ParamIDs::modSlotCount);
static_assert (std::size (sequencerPrefixes) == ParamIDs::sequencerCount);

struct Group
{
    RowRun rows;
    Names prefixes {};   // empty: single parameters
    std::size_t firstMember = 0;
    std::size_t endMember = 1;
};

// The creation order: the host sees the parameters in this order.
inline constexpr Group creationOrder[] {
    { layerRun },                                        //   1- 49
    { lfoRun, lfoPrefixes, 0, 4 },                       //  50- 85
    { wanderFirstRun, wanderPrefixes, 0, 1 },            //  86- 90
    { slotRun, slotPrefixes, 0, 16 },                    //  91-154
    { layerOutputRun },                                  // 155-157
    { lfoSmoothRun, lfoPrefixes, 0, 4 },                 // 158-161
    { wanderTimingRun, wanderPrefixes, 0, 1 },           // 162-164
    { wanderRun, wanderPrefixes, 1, 4 },                 // 165-188
    { layerLateRun },                                    // 189-192
    { lfoPlaySyncRun, lfoPrefixes, 0, 4 },               // 193-196
    { loopRun },                                         // 197-198
    { slotRun, slotPrefixes, 16, 24 },                   // 199-230
    { transwaveRun },                                    // 231-234
    { sequencerRun, sequencerPrefixes, 0, 2 },           // 235-278
    { transwaveMorphRun },                               // 279
    { sequencerAutoRun, sequencerPrefixes, 0, 2 },       // 280-281
};

// Calls visit (row, member, group) for every parameter, in creation order.
template <typename Visit>
constexpr void forEachParameter (Visit&& visit)
{
    for (const auto& group : creationOrder)
        for (auto member = group.firstMember; member < group.endMember; ++member)
            for (const auto* row : group.rows)
                visit (*row, member, group);
}

// Every parameter as a row and a member, in creation order: the order in
// which the snapshot reader resolves and reads them.
struct Place
{
    const Row* row = nullptr;
    std::size_t member = 0;
};

constexpr std::size_t countParameters() noexcept
{
    std::size_t count = 0;
    forEachParameter ([&count] (const Row&, std::size_t, const Group&) { ++count; });
    return count;
}

static_assert (countParameters() == ParamIDs::parameterCount);

inline constexpr std::array<Place, ParamIDs::parameterCount> readingOrder = []
{
    std::array<Place, ParamIDs::parameterCount> places {};
    std::size_t next = 0;
    forEachParameter ([&] (const Row& row, std::size_t member, const Group&) { places[next++] = { &row, member }; });
    return places;
}();

// Every field filled from the rows' defaults, as a fresh parameter state reads.
inline constexpr ParameterSnapshot defaultSnapshot = []
{
    ParameterSnapshot snapshot { unsetFields };

    forEachParameter ([&snapshot] (const Row& row, std::size_t member, const Group&)
    {
        row.field.assign (snapshot, member, row.defaultValue (member), row.field);
    });

    return snapshot;
}();

//==============================================================================
// The identifier tables, derived from the rows.

// The row that fills a field (the compiler rejects a field no row fills).
constexpr const Row* rowFilling (Assign assign) noexcept
{
    const Row* found = nullptr;
    forEachParameter ([&] (const Row& row, std::size_t, const Group&)
    {
        if (row.field.assign == assign)
            found = &row;
    });
    return found;
}

template <std::size_t count>
constexpr std::array<const char*, count> familyIds (Assign assign) noexcept
{
    const auto& row = *rowFilling (assign);
    std::array<const char*, count> identifiers {};

    for (std::size_t member = 0; member < count; ++member)
        identifiers[member] = row.ids[member];

    return identifiers;
}

template <auto member, std::size_t count>
constexpr std::array<const char*, count> familyIds() noexcept
{
    return familyIds<count> (&assignField<member>);
}

// Reached only while a named constant is being evaluated for a field that no
// single parameter's row fills: it is not constexpr, so the compiler stops.
inline void noSingleRowFillsThisField() noexcept {}

// The identifier of the single parameter whose row fills a field.
constexpr const char* singleId (Assign assign) noexcept
{
    const auto* row = rowFilling (assign);

    if (row == nullptr || row->ids.count != 1)
        noSingleRowFillsThisField();

    return row != nullptr ? row->ids[0] : "";
}

template <auto member>
constexpr const char* singleId() noexcept
{
    return singleId (&assignField<member>);
}

using SequencerSteps = std::array<std::array<const char*, ParamIDs::sequencerStepCount>, ParamIDs::sequencerCount>;

constexpr SequencerSteps sequencerStepIds() noexcept
{
    SequencerSteps identifiers {};

    [&identifiers] <std::size_t... step> (std::index_sequence<step...>)
    {
        const auto byStep = std::array { familyIds<ParamIDs::sequencerCount> (&assignStep<step>)... };

        for (std::size_t q = 0; q < ParamIDs::sequencerCount; ++q)
            for (std::size_t k = 0; k < ParamIDs::sequencerStepCount; ++k)
                identifiers[q][k] = byStep[k][q];
    }(std::make_index_sequence<ParamIDs::sequencerStepCount>());

    return identifiers;
}

// The walk order of state capture and merging, init and the randomiser: the
// creation order, except that the three layer outputs follow directly after
// the first group (after layer1.reverb.level).
constexpr std::array<const char*, ParamIDs::parameterCount> walkOrderIds() noexcept
{
    std::array<const char*, ParamIDs::parameterCount> identifiers {};
    std::size_t next = 0;

    auto add = [&] (const Group& group)
    {
        for (auto member = group.firstMember; member < group.endMember; ++member)
            for (const auto* row : group.rows)
                identifiers[next++] = row->ids[member];
    };

    for (const auto& group : creationOrder)
    {
        if (group.rows.data() == layerOutputRun.data())
            continue;

        add (group);

        if (&group == &creationOrder[0])
            add (Group { layerOutputRun });
    }

    return identifiers;
}

// The transwave identifiers, then for sequencer 1 and then 2 its fields, steps
// and auto-random switch.
constexpr std::array<const char*, 51> upliftIds() noexcept
{
    std::array<const char*, 51> identifiers {};
    std::size_t next = 0;

    for (const auto* row : transwaveRun)
        identifiers[next++] = row->ids[0];

    identifiers[next++] = transwaveMorphRows[0].ids[0];

    for (std::size_t q = 0; q < ParamIDs::sequencerCount; ++q)
    {
        for (const auto* row : sequencerRun)
            identifiers[next++] = row->ids[q];

        identifiers[next++] = sequencerAutoRows[0].ids[q];
    }

    return identifiers;
}
} // namespace Kelmora::ParameterTable

//==============================================================================
// The records' defaults are the table's.
namespace Kelmora
{
constexpr FilterParameters::FilterParameters() noexcept : FilterParameters (ParameterTable::defaultSnapshot.layer.filter) {}
constexpr DelayParameters::DelayParameters() noexcept : DelayParameters (ParameterTable::defaultSnapshot.layer.delay) {}
constexpr ReverbParameters::ReverbParameters() noexcept : ReverbParameters (ParameterTable::defaultSnapshot.layer.reverb) {}
constexpr LfoParameters::LfoParameters() noexcept : LfoParameters (ParameterTable::defaultSnapshot.layer.modulation.lfos[0]) {}
constexpr WanderParameters::WanderParameters() noexcept : WanderParameters (ParameterTable::defaultSnapshot.layer.modulation.wanders[0]) {}
constexpr MatrixSlotParameters::MatrixSlotParameters() noexcept : MatrixSlotParameters (ParameterTable::defaultSnapshot.layer.modulation.slots[0]) {}
constexpr StepSequencerParameters::StepSequencerParameters() noexcept
    : StepSequencerParameters (ParameterTable::defaultSnapshot.layer.modulation.sequencers[0]) {}
constexpr ModulationParameters::ModulationParameters() noexcept : ModulationParameters (ParameterTable::defaultSnapshot.layer.modulation) {}
constexpr LayerParameterSnapshot::LayerParameterSnapshot() noexcept : LayerParameterSnapshot (ParameterTable::defaultSnapshot.layer) {}
constexpr ParameterSnapshot::ParameterSnapshot() noexcept : ParameterSnapshot (ParameterTable::defaultSnapshot) {}
} // namespace Kelmora

// The identifier tables built from the rows above.
#include "core/ParamIDs.h"
