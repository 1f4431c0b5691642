#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "dsp/TranswaveEngine.h"

#include <cmath>
#include <random>

// The Transwave engine at 48 kHz in 64-frame blocks with eight held voices,
// for each morph. Each block's time is reported as mean, p99 and maximum in
// microseconds; rt_factor is the mean block time over the block period (the
// share of one core). The block period is 1333 us.
using namespace KelmoraBench;

namespace
{
constexpr int benchBlock = 64;
constexpr int numVoices = 8;

// Ten seconds of a stereo sound with many partials and some noise, so every
// frame differs from its neighbours and every spectrum is full.
std::shared_ptr<const Kelmora::SampleData> makeTranswaveBenchSample()
{
    auto data = std::make_shared<Kelmora::SampleData>();
    const int length = (int) (10.0 * benchRate);
    data->buffer.setSize (2, length);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = (double) i / benchRate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += 0.25 / h * std::sin (2.0 * 3.14159265358979 * (110.0 + 37.0 * c) * h * t * (1.0 + 0.1 * t));
            data->buffer.setSample (c, i, (float) v + noise (random));
        }
    data->numChannels = 2;
    data->lengthInSamples = length;
    data->sampleRate = benchRate;
    data->bitsPerSample = 32;
    return data;
}

const std::shared_ptr<const Kelmora::SampleData>& benchSample()
{
    static const auto sample = makeTranswaveBenchSample();
    return sample;
}

struct Setup
{
    Kelmora::TranswaveMorph morph;
    int firstNote;     // eight notes from here, a semitone apart
    float scan;
    int staggerBlocks; // blocks between the note-ons (0: a chord)
};

void runTranswave (benchmark::State& state, const Setup& setup)
{
    juce::ScopedNoDenormals noDenormals;
    Kelmora::TranswaveEngine engine;
    engine.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
    engine.setSample (benchSample());

    Kelmora::LayerParameterSnapshot snapshot;
    snapshot.engineMode = Kelmora::PlaybackMode::transwave;
    snapshot.transwaveMorph = setup.morph;
    snapshot.transwavePosition = 0.3f;
    snapshot.transwaveCycle = 512.0f;
    snapshot.transwaveScan = setup.scan;
    snapshot.attack = 0.01f;

    juce::AudioBuffer<float> buffer (2, benchBlock);
    // Notes on, then two seconds so every voice is past its attack and the
    // tables have been rebuilt many times.
    for (int v = 0; v < numVoices; ++v)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, setup.firstNote + v, (juce::uint8) 100), 0);
        buffer.clear();
        engine.process (buffer, midi, snapshot);
        for (int i = 0; i < setup.staggerBlocks; ++i)
        {
            buffer.clear();
            engine.process (buffer, {}, snapshot);
        }
    }
    const juce::MidiBuffer noMidi;
    for (int i = 0; i < (int) (2.0 * benchRate) / benchBlock; ++i)
    {
        buffer.clear();
        engine.process (buffer, noMidi, snapshot);
    }

    timeEngineBlocks (state, engine, buffer, snapshot);
    state.counters["output_peak"] = buffer.getMagnitude (0, benchBlock);
}

Kelmora::LayerParameterSnapshot spectralSnapshot()
{
    Kelmora::LayerParameterSnapshot snapshot;
    snapshot.engineMode = Kelmora::PlaybackMode::transwave;
    snapshot.transwaveMorph = Kelmora::TranswaveMorph::spectral;
    snapshot.transwavePosition = 0.3f;
    snapshot.transwaveCycle = 512.0f;
    snapshot.transwaveScan = 0.5f;
    snapshot.attack = 0.01f;
    snapshot.release = 0.005f;
    return snapshot;
}

// From a cold start: the engine is built and prepared, and its very first
// block is timed; no warm-up. `beforeBlock` plays the scene.
template <typename BeforeBlock>
void runColdTranswave (benchmark::State& state, BeforeBlock&& beforeBlock)
{
    juce::ScopedNoDenormals noDenormals;
    Kelmora::TranswaveEngine engine;
    engine.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
    engine.setSample (benchSample());
    juce::AudioBuffer<float> buffer (2, benchBlock);
    timeEngineBlocks (state, engine, buffer, spectralSnapshot(), beforeBlock);
    state.counters["period_pct_p99"] = 100.0 * state.counters["p99_us"].value / (1.0e6 * benchBlock / benchRate);
}
} // namespace

// Step and Linear: every voice reads its frames directly; the scan moves so
// Linear crossfades in every cycle.
static void BM_TranswaveStepEightVoices (benchmark::State& state) { runTranswave (state, { Kelmora::TranswaveMorph::step, 57, 0.5f, 0 }); }
static void BM_TranswaveLinearEightVoices (benchmark::State& state) { runTranswave (state, { Kelmora::TranswaveMorph::linear, 57, 0.5f, 0 }); }

// Spectral: the scan changes every voice's blend, so each voice rebuilds its
// table as often as it may (once per 512 samples, at a cycle boundary).
static void BM_TranswaveSpectralEightVoices (benchmark::State& state) { runTranswave (state, { Kelmora::TranswaveMorph::spectral, 57, 0.5f, 0 }); }

// Spectral at its hardest: high notes (a cycle shorter than a block, so all
// voices reach a boundary in every block), a fast scan (both frames new at
// most rebuilds) and notes started apart (no two voices share a frame).
static void BM_TranswaveSpectralEightVoicesStress (benchmark::State& state) { runTranswave (state, { Kelmora::TranswaveMorph::spectral, 84, 4.0f, 3 }); }

BENCHMARK (BM_TranswaveStepEightVoices);
BENCHMARK (BM_TranswaveLinearEightVoices);
BENCHMARK (BM_TranswaveSpectralEightVoices);
BENCHMARK (BM_TranswaveSpectralEightVoicesStress);

// Chords in the Spectral morph from a cold start: every 32 blocks (43 ms) a
// chord of eight new notes starts, so every voice needs its first table at
// once; it is released after 24 blocks. One block in four of the scene
// follows a chord's start, so p99 shows the blocks that build first tables.
static void BM_TranswaveSpectralColdChords (benchmark::State& state)
{
    runColdTranswave (state, [] (Kelmora::LayerParameterSnapshot&, juce::MidiBuffer& midi, int index)
    {
        const int chord = index / 32;
        const int root = 45 + (chord % 5) * 5;
        if (index % 32 == 0)
            for (int interval : { 0, 4, 7, 11, 14, 17, 21, 24 })
                midi.addEvent (juce::MidiMessage::noteOn (1, root + interval, (juce::uint8) 100), 0);
        if (index % 32 == 24)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    });
}

// Eight held notes, switched from the Linear to the Spectral morph and back
// every 16 blocks: at every switch to Spectral each voice needs its first
// table again. The notes start three blocks apart and scan fast, so no two
// voices share a frame and every first table analyses two frames of its own.
static void BM_TranswaveSpectralSwitchWithHeldNotes (benchmark::State& state)
{
    runColdTranswave (state, [] (Kelmora::LayerParameterSnapshot& snapshot, juce::MidiBuffer& midi, int index)
    {
        if (index < 3 * numVoices && index % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 52 + index, (juce::uint8) 100), 0);
        snapshot.transwaveScan = 4.0f;
        snapshot.transwaveMorph = (index / 16) % 2 == 0 ? Kelmora::TranswaveMorph::linear : Kelmora::TranswaveMorph::spectral;
    });
}

BENCHMARK (BM_TranswaveSpectralColdChords);
BENCHMARK (BM_TranswaveSpectralSwitchWithHeldNotes);
