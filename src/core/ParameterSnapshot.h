#pragma once

#include "core/ParamIDs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <type_traits>

// The per-chunk, plain copy of every parameter that the audio engine reads.
// Values are in each parameter's plain units; choices are indices, toggles are
// flags, and the loop shift is already applied to the region start and end.
namespace Kelmora
{
struct FilterParameters
{
    bool enabled = true;
    int type = 0;              // 0 LP 12, 1 LP 24, 2 BP 12, 3 HP 12, 4 HP 24, 5 BP 24, 6 Notch 12, 7 Notch 24, 8 Comb +, 9 Comb -
    float cutoff = 20000.0f;   // Hz
    float resonance = 0.7f;
    float drive = 0.0f;        // dB
};

struct DelayParameters
{
    bool enabled = true;
    bool sync = false;         // timing mode is Sync
    float time = 420.0f;       // ms
    int division = 3;          // 0 1/1 .. 6 1/64
    int modifier = 0;          // 0 Straight, 1 Dotted, 2 Triplet
    float feedback = 0.35f;
    bool pingPong = true;
    float mix = 0.0f;
};

struct ReverbParameters
{
    bool enabled = true;
    int engine = 0;            // 0 Algorithmic, 1 Convolution
    int model = 1;             // 0 Room, 1 Hall, 2 Plate, 3 Cavern, 4 Void
    float size = 0.72f;
    float damping = 0.45f;
    float width = 1.0f;
    float mix = 0.0f;
    bool trim = true;
    bool normalise = true;
    float level = 0.0f;        // dB
    bool cpuSaver = false;
};

struct LfoParameters
{
    int shape = 0;             // 0 Sine .. 6 Smooth Random
    bool sync = false;         // timing mode is Sync
    float rate = 0.2f;         // Hz
    int division = 3;          // 0 1/1 .. 12 64 bars
    int modifier = 0;
    float phase = 0.0f;
    bool unipolar = false;
    bool retrigger = false;
    bool playSync = false;
    float fade = 0.0f;         // s
    float randomSmoothness = 0.4f;
};

struct WanderParameters
{
    bool sync = false;         // timing mode is Sync
    float rate = 0.12f;        // Hz
    int division = 7;          // 0 1/1 .. 12 64 bars
    int modifier = 0;
    float smoothness = 0.82f;
    float range = 0.7f;
    bool unipolar = false;
    bool retrigger = false;
};

struct MatrixSlotParameters
{
    bool enabled = false;
    int source = 0;            // modulation source number 0..13
    int destination = 0;       // ModulationDestination value 0..40
    float amount = 0.0f;       // -1..1
};

struct StepSequencerParameters
{
    int division = 2;          // 0 1/64, 1 1/32, 2 1/16, 3 1/8, 4 1/4, 5 1/2
    int modifier = 0;
    float smooth = 0.0f;
    bool bipolar = true;
    bool sync = true;          // transport sync
    int length = 16;           // active steps, 2..16
    std::array<int, ParamIDs::sequencerStepCount> steps {};   // levels 0..7
    bool autoRandom = false;
};

struct ModulationParameters
{
    std::array<LfoParameters, ParamIDs::lfoCount> lfos {};                       // LFO 1 to LFO 4
    std::array<WanderParameters, ParamIDs::wanderCount> wanders {};              // Wander, Ramble, Meander, Deviate
    std::array<MatrixSlotParameters, ParamIDs::modSlotCount> slots {};           // slots 1 to 24
    std::array<StepSequencerParameters, ParamIDs::sequencerCount> sequencers {}; // sequencers 1 and 2
};

struct LayerParameterSnapshot
{
    int engineMode = 0;        // 0 Granular, 1 Spectral, 2 Transwave
    float sampleStart = 0.0f;  // 0..1 of the sample, loop shift applied
    float sampleEnd = 1.0f;    // 0..1 of the sample, loop shift applied
    bool loop = true;
    bool reverse = false;
    bool normalise = false;
    bool playbackLoop = true;
    float reloop = 0.0f;       // 0..1
    bool bypassEngine = false;
    float coarseTune = 0.0f;   // semitones
    float fineTune = 0.0f;     // cents
    float attack = 0.08f;      // s
    float release = 1.2f;      // s
    float grainPosition = 0.0f;
    float grainSize = 180.0f;  // ms
    float grainDensity = 14.0f; // grains per second
    float grainScanRate = 1.0f;
    float grainPositionJitter = 0.0f;
    float grainPitchJitter = 0.0f; // semitones
    float grainReverseProbability = 0.0f;
    float grainStereoSpread = 0.65f;
    float grainSpacing = 0.0f; // ms
    bool grainSpacingMode = false;
    float spectralStretch = 1.0f;
    int spectralWindowSize = 1; // 0 2048, 1 4096, 2 8192
    float spectralSmear = 0.25f;
    float spectralPhaseRandomness = 0.0f;
    float spectralScanRate = 1.0f;
    bool spectralFreeze = false;
    float transwavePosition = 0.0f;
    float transwaveCycle = 512.0f; // samples
    float transwaveScan = 0.0f;
    float transwaveSeam = 0.15f;
    int transwaveMorph = 1;    // 0 Step, 1 Linear, 2 Spectral
    FilterParameters filter {};
    DelayParameters delay {};
    ReverbParameters reverb {};
    ModulationParameters modulation {};
    float outputGain = 0.0f;   // dB
    float outputPan = 0.0f;    // -1..1
    float outputWidth = 1.0f;  // 0..2
};

struct ParameterSnapshot
{
    LayerParameterSnapshot layer {};
    float masterOutputGain = -3.0f; // dB

    // Reads every parameter once, looking each one up by identifier. Builds a
    // Reader and reads through it; on the audio thread prefer holding a Reader.
    static ParameterSnapshot read (const juce::AudioProcessorValueTreeState& parameters);

    class Reader;
};

// Resolves the value of every parameter the snapshot needs once, when built
// (message thread), and then reads a complete snapshot from those values as
// often as wanted. read() takes no lock and allocates nothing, so it is meant
// for the audio thread. The parameter state must outlive the reader.
class ParameterSnapshot::Reader
{
public:
    explicit Reader (const juce::AudioProcessorValueTreeState& parameters);

    ParameterSnapshot read() const noexcept;

    // Number of values the reader loads per snapshot (every parameter once).
    static constexpr std::size_t valueCount = ParamIDs::parameterCount;

private:
    std::array<const std::atomic<float>*, valueCount> values {};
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
