#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "core/ParamIDs.h"
#include "dsp/DirectSampleEngine.h"

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraBench;

namespace
{
constexpr int numVoices = 8;
} // namespace

// The Direct engine alone with eight held voices at different pitches (so
// every read interpolates), looping over the whole sample with a 5 ms
// crossfade. Reports the cost of one voice for one output frame.
static void BM_DirectEngineEightVoices (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int blockSize = (int) state.range (0);
    Kelmora::DirectSampleEngine engine;
    engine.prepare ({ benchRate, (juce::uint32) blockSize, 2 });
    engine.setSample (makeTwoToneSample());

    Kelmora::LayerParameterSnapshot snapshot;
    snapshot.bypassEngine = true;
    juce::AudioBuffer<float> buffer (2, blockSize);
    engine.process (buffer, eightNotes(), snapshot);
    timeEngineBlocks (state, engine, buffer, snapshot);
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
    prepareProcessor (processor, benchRate, blockSize);
    setPlain (processor, ParamIDs::layer1::sample::bypassEngine, 1.0f);
    processor.getLayerEngine().submitSample (makeTwoToneSample());
    timeProcessBlockWithEightVoices (state, processor, blockSize, 0.2); // past the engine fade and the attack
}
BENCHMARK (BM_ProcessBlockEightDirectVoices)->Arg (64)->Arg (512);
