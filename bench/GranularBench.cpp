#include <benchmark/benchmark.h>

#include "bench/BenchStats.h"
#include "core/PluginProcessor.h"
#include "dsp/GranularEngine.h"
#include "tests/support/GranularReference.h"

#include <cmath>

// The Granular engine at its worst case: eight held voices, each with all 24
// grain slots sounding (one-second grains launched 100 times a second), on a
// stereo sample at 48 kHz. Every grain reads through the cubic interpolation,
// with position and pitch jitter, some reversed grains and stereo spread.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int numVoices = 8;

std::shared_ptr<const Kelmora::SampleData> makeBenchSample()
{
    auto data = std::make_shared<Kelmora::SampleData>();
    const int length = (int) (10.0 * benchRate);
    data->buffer.setSize (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            data->buffer.setSample (c, i, 0.3f * (float) std::sin (2.0 * 3.14159265358979 * (220.0 + 110.0 * c) * i / benchRate));
    data->numChannels = 2;
    data->lengthInSamples = length;
    data->sampleRate = benchRate;
    data->bitsPerSample = 32;
    return data;
}

Kelmora::LayerParameterSnapshot worstCaseSnapshot()
{
    Kelmora::LayerParameterSnapshot s;
    s.bypassEngine = false;
    s.engineMode = 0;
    s.grainDensity = 100.0f;
    s.grainSize = 1000.0f;
    s.grainPositionJitter = 0.2f;
    s.grainPitchJitter = 0.1f;
    s.grainReverseProbability = 0.25f;
    s.grainStereoSpread = 0.65f;
    s.attack = 0.001f;
    return s;
}

juce::MidiBuffer eightNotes()
{
    juce::MidiBuffer midi;
    for (int v = 0; v < numVoices; ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 57 + v, (juce::uint8) 100), 0);
    return midi;
}

// Renders one second, so every voice has filled its 24 slots before timing.
template <typename Engine>
void warmUp (Engine& engine, juce::AudioBuffer<float>& buffer, const Kelmora::LayerParameterSnapshot& snapshot)
{
    engine.process (buffer, eightNotes(), snapshot);
    const juce::MidiBuffer none;
    for (int done = 0; done < (int) benchRate; done += buffer.getNumSamples())
    {
        buffer.clear();
        engine.process (buffer, none, snapshot);
    }
}

template <typename Engine>
void runEngineBench (benchmark::State& state, Engine& engine)
{
    juce::ScopedNoDenormals noDenormals;
    const int blockSize = (int) state.range (0);
    const auto snapshot = worstCaseSnapshot();
    juce::AudioBuffer<float> buffer (2, blockSize);
    warmUp (engine, buffer, snapshot);
    const juce::MidiBuffer noMidi;

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        buffer.clear();
        timer.time ([&] { engine.process (buffer, noMidi, snapshot); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * blockSize / benchRate);
    state.counters["core_pct"] = 100.0 * state.counters["rt_factor"].value;
    state.counters["ns_per_grain_frame"] = state.counters["mean_us"].value * 1000.0 / (blockSize * numVoices * 24);
    state.counters["output_peak"] = buffer.getMagnitude (0, blockSize);
}
} // namespace

// The engine as the instrument runs it.
static void BM_GranularEngineEightVoicesFullGrains (benchmark::State& state)
{
    Kelmora::GranularEngine engine;
    engine.prepare (benchRate, (int) state.range (0), 2);
    engine.setSample (makeBenchSample());
    engine.seedRandomness (7);
    runEngineBench (state, engine);
}
BENCHMARK (BM_GranularEngineEightVoicesFullGrains)->Arg (64)->Arg (512);

// The plain sample-by-sample form of the same engine (every grain of every
// voice visited per output sample, the full crossfaded read for every grain
// sample), for comparison.
static void BM_GranularPlainPerSampleReference (benchmark::State& state)
{
    KelmoraTest::GranularReference engine;
    engine.prepare (benchRate);
    engine.setSample (makeBenchSample());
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
    processor.setPlayConfigDetails (0, 2, benchRate, blockSize);
    processor.prepareToPlay (benchRate, blockSize);
    auto setPlain = [&] (const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    const auto s = worstCaseSnapshot();
    setPlain ("layer1.sample.bypassEngine", 0.0f);
    setPlain ("layer1.engine.mode", 0.0f);
    setPlain ("layer1.grain.density", s.grainDensity);
    setPlain ("layer1.grain.size", s.grainSize);
    setPlain ("layer1.grain.positionJitter", s.grainPositionJitter);
    setPlain ("layer1.grain.pitchJitter", s.grainPitchJitter);
    setPlain ("layer1.grain.reverseProbability", s.grainReverseProbability);
    processor.getLayerEngine().submitSample (makeBenchSample());

    juce::AudioBuffer<float> buffer (2, blockSize);
    auto notes = eightNotes();
    processor.processBlock (buffer, notes);
    juce::MidiBuffer midi;
    for (int i = 0; i < (int) benchRate / blockSize + 1; ++i) // every slot sounding
        processor.processBlock (buffer, midi);

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        timer.time ([&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * blockSize / benchRate);
    state.counters["core_pct"] = 100.0 * state.counters["rt_factor"].value;
    state.counters["output_peak"] = buffer.getMagnitude (0, blockSize);
    processor.releaseResources();
}
BENCHMARK (BM_ProcessBlockEightGranularVoices)->Arg (64)->Arg (512);
