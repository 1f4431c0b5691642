#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "core/ParamIDs.h"
#include "dsp/GranularEngine.h"
#include "support/GranularReference.h"

#include <cmath>

namespace ParamIDs = Kelmora::ParamIDs;

// The Granular engine at its worst case: eight held voices, each with all 24
// grain slots sounding (one-second grains launched 100 times a second), on a
// stereo sample at 48 kHz. Every grain reads through the cubic interpolation,
// with position and pitch jitter, some reversed grains and stereo spread.
using namespace KelmoraBench;

namespace
{
constexpr int numVoices = 8;

Kelmora::LayerParameterSnapshot worstCaseSnapshot()
{
    Kelmora::LayerParameterSnapshot s;
    s.bypassEngine = false;
    s.engineMode = Kelmora::PlaybackMode::granular;
    s.grainDensity = 100.0f;
    s.grainSize = 1000.0f;
    s.grainPositionJitter = 0.2f;
    s.grainPitchJitter = 0.1f;
    s.grainReverseProbability = 0.25f;
    s.grainStereoSpread = 0.65f;
    s.attack = 0.001f;
    return s;
}

// Grain Size under a 0.7 Hz sine LFO between 300 ms and 1 s, moved once per
// block as the modulation engine moves it: nearly every grain launched gets
// a length of its own, and the 24 slots of every voice stay full.
void moveGrainSize (Kelmora::LayerParameterSnapshot& snapshot, int blockIndex, int blockSize)
{
    const double seconds = (double) blockIndex * blockSize / benchRate;
    snapshot.grainSize = (float) (650.0 + 350.0 * std::sin (2.0 * 3.14159265358979 * 0.7 * seconds));
}

// Renders one second, so every voice has filled its 24 slots before timing.
template <typename Engine>
void warmUp (Engine& engine, juce::AudioBuffer<float>& buffer, Kelmora::LayerParameterSnapshot snapshot, bool sizeUnderLfo)
{
    engine.process (buffer, eightNotes(), snapshot);
    const juce::MidiBuffer none;
    const int blockSize = buffer.getNumSamples();
    for (int done = 0, index = 0; done < (int) benchRate; done += blockSize)
    {
        if (sizeUnderLfo)
            moveGrainSize (snapshot, index++, blockSize);
        buffer.clear();
        engine.process (buffer, none, snapshot);
    }
}

template <typename Engine>
void runEngineBench (benchmark::State& state, Engine& engine, bool sizeUnderLfo = false)
{
    juce::ScopedNoDenormals noDenormals;
    const int blockSize = (int) state.range (0);
    const auto snapshot = worstCaseSnapshot();
    juce::AudioBuffer<float> buffer (2, blockSize);
    warmUp (engine, buffer, snapshot, sizeUnderLfo);
    const int firstTimedBlock = (int) benchRate / blockSize + 1;
    timeEngineBlocks (state, engine, buffer, snapshot, [&] (Kelmora::LayerParameterSnapshot& s, juce::MidiBuffer&, int index)
    {
        if (sizeUnderLfo)
            moveGrainSize (s, firstTimedBlock + index, blockSize);
    });
    state.counters["core_pct"] = 100.0 * state.counters["rt_factor"].value;
    state.counters["ns_per_grain_frame"] = state.counters["mean_us"].value * 1000.0 / (blockSize * numVoices * 24);
    state.counters["output_peak"] = buffer.getMagnitude (0, blockSize);
}
} // namespace

// The engine as the instrument runs it.
static void BM_GranularEngineEightVoicesFullGrains (benchmark::State& state)
{
    Kelmora::GranularEngine engine;
    engine.prepare ({ benchRate, (juce::uint32) state.range (0), 2 });
    engine.setSample (makeTwoToneSample());
    engine.seedRandomness (7);
    runEngineBench (state, engine);
}
BENCHMARK (BM_GranularEngineEightVoicesFullGrains)->Arg (64)->Arg (512);

// The same with Grain Size under an LFO.
static void BM_GranularEngineEightVoicesFullGrainsSizeUnderLfo (benchmark::State& state)
{
    Kelmora::GranularEngine engine;
    engine.prepare ({ benchRate, (juce::uint32) state.range (0), 2 });
    engine.setSample (makeTwoToneSample());
    engine.seedRandomness (7);
    runEngineBench (state, engine, true);
}
BENCHMARK (BM_GranularEngineEightVoicesFullGrainsSizeUnderLfo)->Arg (64)->Arg (512);

// The plain sample-by-sample form of the same engine (every grain of every
// voice visited per output sample, the full crossfaded read for every grain
// sample), for comparison.
static void BM_GranularPlainPerSampleReference (benchmark::State& state)
{
    KelmoraTest::GranularReference engine;
    engine.prepare (benchRate);
    engine.setSample (makeTwoToneSample());
    engine.seed (7);
    runEngineBench (state, engine);
}
BENCHMARK (BM_GranularPlainPerSampleReference)->Arg (64)->Arg (512);

// The whole audio callback at 48 kHz with the same eight Granular voices:
// snapshot, layer engine, router (+9 dB), effects, output gain and limiter.
static void BM_ProcessBlockEightGranularVoices (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    KelmoraAudioProcessor processor;
    prepareProcessor (processor, benchRate, blockSize);
    const auto s = worstCaseSnapshot();
    setPlain (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
    setPlain (processor, ParamIDs::layer1::engine::mode, 0.0f);
    setPlain (processor, ParamIDs::layer1::grain::density, s.grainDensity);
    setPlain (processor, ParamIDs::layer1::grain::size, s.grainSize);
    setPlain (processor, ParamIDs::layer1::grain::positionJitter, s.grainPositionJitter);
    setPlain (processor, ParamIDs::layer1::grain::pitchJitter, s.grainPitchJitter);
    setPlain (processor, ParamIDs::layer1::grain::reverseProbability, s.grainReverseProbability);
    processor.getLayerEngine().submitSample (makeTwoToneSample());
    timeProcessBlockWithEightVoices (state, processor, blockSize, 1.0); // every slot sounding
    state.counters["core_pct"] = 100.0 * state.counters["rt_factor"].value;
}
BENCHMARK (BM_ProcessBlockEightGranularVoices)->Arg (64)->Arg (512);
