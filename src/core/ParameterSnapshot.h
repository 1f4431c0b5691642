#pragma once

#include "core/ParameterChoices.h"
#include "core/ParameterCounts.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace juce
{
class AudioProcessorValueTreeState;
}

// The per-chunk, plain copy of every parameter that the audio engine reads.
// Values are in each parameter's plain units; choices are their enums
// (core/ParameterChoices.h), toggles are flags, and the loop shift is already
// applied to the region start and end.
//
// Which parameter fills which field, and every field's default, are rows of the
// parameter table (core/ParameterTable.h, included at the end of this header).
// A default-constructed record holds the parameters' defaults; a member of a
// family (an LFO, a wandering source, a slot, a sequencer) constructed on its
// own holds the first member's defaults.
namespace Kelmora
{
// Constructs a record whose fields the parameter table fills in; only the
// table's own default walk uses it.
struct UnsetFields
{
    explicit UnsetFields() = default;
};

inline constexpr UnsetFields unsetFields {};

template <typename Record, std::size_t count>
constexpr std::array<Record, count> unsetArray() noexcept
{
    return [] <std::size_t... index> (std::index_sequence<index...>)
    {
        return std::array<Record, count> { ((void) index, Record (unsetFields))... };
    }(std::make_index_sequence<count>());
}

struct FilterParameters
{
    bool enabled;
    FilterType type;
    float cutoff;              // Hz
    float resonance;
    float drive;               // dB

    constexpr FilterParameters() noexcept;
    constexpr explicit FilterParameters (UnsetFields) noexcept {}

    friend bool operator== (const FilterParameters&, const FilterParameters&) = default;
};

struct DelayParameters
{
    bool enabled;
    bool sync;                 // timing mode is Sync
    float time;                // ms
    DelayDivision division;
    Feel modifier;
    float feedback;
    bool pingPong;
    float mix;

    constexpr DelayParameters() noexcept;
    constexpr explicit DelayParameters (UnsetFields) noexcept {}

    friend bool operator== (const DelayParameters&, const DelayParameters&) = default;
};

struct ReverbParameters
{
    bool enabled;
    ReverbEngine engine;
    ReverbModel model;
    float size;
    float damping;
    float width;
    float mix;
    bool trim;
    bool normalise;
    float level;               // dB
    bool cpuSaver;

    constexpr ReverbParameters() noexcept;
    constexpr explicit ReverbParameters (UnsetFields) noexcept {}

    friend bool operator== (const ReverbParameters&, const ReverbParameters&) = default;
};

struct LfoParameters
{
    LfoShape shape;
    bool sync;                 // timing mode is Sync
    float rate;                // Hz
    LongDivision division;
    Feel modifier;
    float phase;
    bool unipolar;
    bool retrigger;
    bool playSync;
    float fade;                // s
    float randomSmoothness;

    constexpr LfoParameters() noexcept;   // LFO 1's defaults
    constexpr explicit LfoParameters (UnsetFields) noexcept {}

    friend bool operator== (const LfoParameters&, const LfoParameters&) = default;
};

struct WanderParameters
{
    bool sync;                 // timing mode is Sync
    float rate;                // Hz
    LongDivision division;
    Feel modifier;
    float smoothness;
    float range;
    bool unipolar;
    bool retrigger;

    constexpr WanderParameters() noexcept;   // Wander's defaults
    constexpr explicit WanderParameters (UnsetFields) noexcept {}

    friend bool operator== (const WanderParameters&, const WanderParameters&) = default;
};

struct MatrixSlotParameters
{
    bool enabled;
    int source;                // modulation source number 0..13
    int destination;           // ModulationDestination value 0..40
    float amount;              // -1..1

    constexpr MatrixSlotParameters() noexcept;
    constexpr explicit MatrixSlotParameters (UnsetFields) noexcept {}

    friend bool operator== (const MatrixSlotParameters&, const MatrixSlotParameters&) = default;
};

struct StepSequencerParameters
{
    StepRate division;
    Feel modifier;
    float smooth;
    bool bipolar;
    bool sync;                 // transport sync
    int length;                // active steps, 2..16
    std::array<int, ParamIDs::sequencerStepCount> steps;   // levels 0..7
    bool autoRandom;

    constexpr StepSequencerParameters() noexcept;   // sequencer 1's defaults
    constexpr explicit StepSequencerParameters (UnsetFields) noexcept {}

    friend bool operator== (const StepSequencerParameters&, const StepSequencerParameters&) = default;
};

struct ModulationParameters
{
    std::array<LfoParameters, ParamIDs::lfoCount> lfos;                       // LFO 1 to LFO 4
    std::array<WanderParameters, ParamIDs::wanderCount> wanders;              // Wander, Ramble, Meander, Deviate
    std::array<MatrixSlotParameters, ParamIDs::modSlotCount> slots;           // slots 1 to 24
    std::array<StepSequencerParameters, ParamIDs::sequencerCount> sequencers; // sequencers 1 and 2

    constexpr ModulationParameters() noexcept;
    constexpr explicit ModulationParameters (UnsetFields) noexcept
        : lfos (unsetArray<LfoParameters, ParamIDs::lfoCount>()),
          wanders (unsetArray<WanderParameters, ParamIDs::wanderCount>()),
          slots (unsetArray<MatrixSlotParameters, ParamIDs::modSlotCount>()),
          sequencers (unsetArray<StepSequencerParameters, ParamIDs::sequencerCount>())
    {
    }

    friend bool operator== (const ModulationParameters&, const ModulationParameters&) = default;
};

struct LayerParameterSnapshot
{
    PlaybackMode engineMode;
    float sampleStart;         // 0..1 of the sample, loop shift applied
    float sampleEnd;           // 0..1 of the sample, loop shift applied
    bool loop;
    bool reverse;
    bool normalise;
    bool playbackLoop;
    float reloop;              // 0..1
    bool bypassEngine;
    float coarseTune;          // semitones
    float fineTune;            // cents
    float attack;              // s
    float release;             // s
    float grainPosition;
    float grainSize;           // ms
    float grainDensity;        // grains per second
    float grainScanRate;
    float grainPositionJitter;
    float grainPitchJitter;    // semitones
    float grainReverseProbability;
    float grainStereoSpread;
    float grainSpacing;        // ms
    bool grainSpacingMode;
    float spectralStretch;
    FftWindow spectralWindowSize;
    float spectralSmear;
    float spectralPhaseRandomness;
    float spectralScanRate;
    bool spectralFreeze;
    float transwavePosition;
    float transwaveCycle;      // samples
    float transwaveScan;
    float transwaveSeam;
    TranswaveMorph transwaveMorph;
    FilterParameters filter;
    DelayParameters delay;
    ReverbParameters reverb;
    ModulationParameters modulation;
    float outputGain;          // dB
    float outputPan;           // -1..1
    float outputWidth;         // 0..2

    constexpr LayerParameterSnapshot() noexcept;
    constexpr explicit LayerParameterSnapshot (UnsetFields) noexcept
        : filter (unsetFields), delay (unsetFields), reverb (unsetFields), modulation (unsetFields)
    {
    }

    friend bool operator== (const LayerParameterSnapshot&, const LayerParameterSnapshot&) = default;
};

struct ParameterSnapshot
{
    LayerParameterSnapshot layer;
    float masterOutputGain;    // dB

    constexpr ParameterSnapshot() noexcept;
    constexpr explicit ParameterSnapshot (UnsetFields) noexcept : layer (unsetFields) {}

    // Reads every parameter once, looking each one up by identifier. Builds a
    // Reader and reads through it; on the audio thread prefer holding a Reader
    // (core/ParameterSnapshotReader.h).
    static ParameterSnapshot read (const juce::AudioProcessorValueTreeState& parameters);

    friend bool operator== (const ParameterSnapshot&, const ParameterSnapshot&) = default;

    class Reader;
};

static_assert (std::is_trivially_copyable_v<FilterParameters>);
static_assert (std::is_trivially_copyable_v<DelayParameters>);
static_assert (std::is_trivially_copyable_v<ReverbParameters>);
static_assert (std::is_trivially_copyable_v<LfoParameters>);
static_assert (std::is_trivially_copyable_v<WanderParameters>);
static_assert (std::is_trivially_copyable_v<MatrixSlotParameters>);
static_assert (std::is_trivially_copyable_v<StepSequencerParameters>);
static_assert (std::is_trivially_copyable_v<ModulationParameters>);
static_assert (std::is_trivially_copyable_v<LayerParameterSnapshot>);
static_assert (std::is_trivially_copyable_v<ParameterSnapshot>);
} // namespace Kelmora

// The table that fills these records and defines their default constructors.
#include "core/ParameterTable.h"
