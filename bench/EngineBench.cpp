#include <benchmark/benchmark.h>

#include "bench/BenchStats.h"
#include "core/PluginProcessor.h"
#include "dsp/DirectSampleEngine.h"

#include <cmath>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int numVoices = 8;

// Ten seconds of a stereo chord-like signal at 48 kHz, so every voice reads
// real data through the cubic interpolation and the loop crossfade.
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

juce::MidiBuffer eightNotes()
{
    juce::MidiBuffer midi;
    for (int v = 0; v < numVoices; ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 57 + v, (juce::uint8) 100), 0);
    return midi;
}

void setPlain (KelmoraAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace

// The Direct engine alone with eight held voices at different pitches (so
// every read interpolates), looping over the whole sample with a 5 ms
// crossfade. Reports the cost of one voice for one output frame.
static void BM_DirectEngineEightVoices (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int blockSize = (int) state.range (0);
    Kelmora::DirectSampleEngine engine;
    engine.prepare (benchRate, blockSize, 2);
    engine.setSample (makeBenchSample());

    Kelmora::LayerParameterSnapshot snapshot;
    snapshot.bypassEngine = true;
    juce::AudioBuffer<float> buffer (2, blockSize);
    engine.process (buffer, eightNotes(), snapshot);
    const juce::MidiBuffer noMidi;

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        buffer.clear();
        timer.time ([&] { engine.process (buffer, noMidi, snapshot); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * blockSize / benchRate);
    state.counters["ns_per_voice_frame"] = state.counters["mean_us"].value * 1000.0 / (blockSize * numVoices);
    state.counters["voices_active"] = engine.getPlayheadPosition() >= 0.0f ? numVoices : 0;
}
BENCHMARK (BM_DirectEngineEightVoices)->Arg (64)->Arg (512);

// The whole audio callback at 48 kHz with eight Direct voices held: snapshot,
// layer engine, router, output gain, declick and limiter. One chunk per host
// block.
static void BM_ProcessBlockEightDirectVoices (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, benchRate, blockSize);
    processor.prepareToPlay (benchRate, blockSize);
    setPlain (processor, "layer1.sample.bypassEngine", 1.0f);
    processor.getLayerEngine().submitSample (makeBenchSample());

    juce::AudioBuffer<float> buffer (2, blockSize);
    auto notes = eightNotes();
    processor.processBlock (buffer, notes);
    juce::MidiBuffer midi;
    for (int i = 0; i < (int) (0.2 * benchRate) / blockSize + 1; ++i) // past the engine fade and the attack
        processor.processBlock (buffer, midi);

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        timer.time ([&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * blockSize / benchRate);
    state.counters["output_peak"] = buffer.getMagnitude (0, blockSize);
    processor.releaseResources();
}
BENCHMARK (BM_ProcessBlockEightDirectVoices)->Arg (64)->Arg (512);
