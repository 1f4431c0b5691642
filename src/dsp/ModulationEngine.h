#pragma once

#include "core/ModulationIds.h"
#include "core/ParameterSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <bitset>
#include <limits>

namespace Kelmora
{
/** The layer's block-rate modulation: four LFOs, the four wandering sources
    (Wander, Ramble, Meander, Deviate), two 16-step sequencers, Velocity, Mod
    Wheel and Amp Envelope, and the 24-slot matrix that applies them.

    `process` runs once per chunk on the audio thread. It evaluates every
    source once for the whole chunk and returns a modulated copy of the
    chunk's parameter snapshot; the parameters themselves are never touched.
    The source values, the sequencers' steps and levels and the matrix's
    per-destination positions are published as single relaxed atomics for the
    editor, which may read them from any thread and may see one chunk's delay. */
class ModulationEngine
{
public:
    /** The seed of the engine's one random generator. Every instance starts
        from the same sequence of Sample & Hold and Smooth Random values,
        wandering targets and automatic step patterns. */
    static constexpr juce::int64 randomSeed = 0x4b656c6d6f7261; // "Kelmora"

    struct LfoRuntime
    {
        double cyclePhase = 0.0;    // 0..1
        float heldValue = 0.0f;     // Sample & Hold
        float fromValue = 0.0f;     // Smooth Random segment start
        float toValue = 0.0f;       // Smooth Random segment end
        float fadeLevel = 1.0f;     // 0..1
        float output = 0.0f;        // last shape output after smoothing
        bool randomValid = false;   // the random values above are usable
    };

    struct SequencerRuntime
    {
        int step = 0;
        double countdown = 0.0;     // output samples to the next step
        float value = 0.0f;         // smoothed output
        bool autoActive = false;
        std::array<int, ParamIDs::sequencerStepCount> autoPattern {};
    };

    explicit ModulationEngine (juce::int64 seed = randomSeed);

    //==============================================================================
    // Audio thread (prepare and reset while no chunk is processed).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** Evaluates every source for a chunk of `numSamples` and returns the
        snapshot with the matrix applied. `bpm` is the host tempo; 120 is used
        when it is not a positive finite number. */
    LayerParameterSnapshot process (const LayerParameterSnapshot& snapshot, const juce::MidiBuffer& midi,
                                    double bpm, int numSamples, bool transportStarted);

    //==============================================================================
    // Read-back, any thread.

    /** The value a source (0..13) had in the last chunk; 0 for other numbers. */
    float getSourceValue (int source) const;
    /** The step a sequencer plays (0..15): above 0 reads sequencer 2, else sequencer 1. */
    int getSequencerStep (int sequencer) const;
    /** The level (0..7) of the pattern a sequencer plays at `step` (clamped to 0..15). */
    int getSequencerLevel (int sequencer, int step) const;
    /** A destination's (0..40) modulated position, 0..1 in its range; 0 for other numbers. */
    float getDestinationValue (int destination) const;
    /** Whether a counted route reached a destination in the last chunk. */
    bool isDestinationActive (int destination) const;

private:
    // The normalised position of the last value converted in a skewed range:
    // most parameters stay put for many chunks, so the power is only taken
    // when a value changes. Audio thread only.
    struct PositionMemo
    {
        float positionOf (float value, float start, float end, float skew) noexcept;

        float lastValue = std::numeric_limits<float>::quiet_NaN();
        float lastPosition = 0.0f;
    };

    void handleTransportStart (const ModulationParameters& parameters);
    void handleMidi (const juce::MidiBuffer& midi, const ModulationParameters& parameters);

    /** One rate offset (normalised, -1..1) per LFO from the routes to the LFO
        rates, using the source values of the previous chunk. Routes that close
        a loop of LFOs modulating each other's rates can only raise a rate. */
    std::array<float, 4> collectLfoRateOffsets (const LayerParameterSnapshot& snapshot) const;

    void updateSources (const LayerParameterSnapshot& snapshot, double bpm, int numSamples,
                        const std::array<float, 4>& lfoRateOffsets);

    static float shapeValue (LfoShape shape, double phase, LfoRuntime& lfo, bool cycleWrapped, juce::Random& random);

    /** The rate in Hz of a note value, straight, dotted or triplet, at a tempo. */
    static double synchronisedRateHz (LongDivision division, Feel modifier, double bpm);

    double lfoRateHz (size_t index, const LfoParameters& lfo, double tempo, float offset);

    /** Sums the 24 slots per destination, returns the moved copy of the
        snapshot with the LFOs' rates of the chunk and publishes the
        destination read-back. */
    LayerParameterSnapshot applyMatrixAtRates (const LayerParameterSnapshot& snapshot,
                                               const std::array<double, ParamIDs::lfoCount>& rates);
    void updateLfos (const ModulationParameters& parameters, double tempo, double blockSeconds,
                     const std::array<float, 4>& lfoRateOffsets);
    void updateWanderingSources (const ModulationParameters& parameters, double tempo, int numSamples, double blockSeconds);
    void updateSequencers (const ModulationParameters& parameters, double bpm, int numSamples, double blockSeconds);
    void updatePerformanceSources (const LayerParameterSnapshot& snapshot, double blockSeconds);
    void restartLfo (int index, const LfoParameters& parameters);
    float routeScale (const ModulationParameters& parameters, int source) const;
    void publishSource (int source, float value) { sourceValues[(size_t) source].store (value, std::memory_order_relaxed); }
    float readSource (int source) const { return sourceValues[(size_t) source].load (std::memory_order_relaxed); }
    void clearReadBacks() noexcept;

    double sampleRate = 44100.0;
    std::array<LfoRuntime, ParamIDs::lfoCount> lfos {};
    juce::Random random;
    std::array<float, ParamIDs::wanderCount> wanderValues {};
    std::array<float, ParamIDs::wanderCount> wanderTargets {};
    std::array<double, ParamIDs::wanderCount> wanderCountdowns {};
    std::array<SequencerRuntime, ParamIDs::sequencerCount> sequencers {};
    std::array<std::atomic<int>, ParamIDs::sequencerCount> publishedSteps {};
    std::array<std::array<std::atomic<int>, ParamIDs::sequencerStepCount>, ParamIDs::sequencerCount> publishedLevels {};
    std::bitset<128> heldNotes;
    float velocity = 0.0f;
    float modWheel = 0.0f;
    float ampEnvelope = 0.0f;
    std::array<std::atomic<float>, modulationSourceCount> sourceValues {};
    std::array<std::atomic<float>, modulationDestinationCount> destinationValues {};
    std::array<std::atomic<bool>, modulationDestinationCount> destinationActive {};

    std::array<double, ParamIDs::lfoCount> lfoRatesHz {};   // the rates the LFOs ran at in the last chunk
    std::array<PositionMemo, modulationDestinationCount> fieldPositions {};
    std::array<PositionMemo, ParamIDs::lfoCount> lfoBasePositions {};
    std::array<PositionMemo, ParamIDs::lfoCount> lfoRatePositions {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationEngine)
};
} // namespace Kelmora
