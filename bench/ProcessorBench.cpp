#include <benchmark/benchmark.h>
#include "core/PluginProcessor.h"

static void BM_ProcessBlockSilent (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    processor.releaseResources();
}
BENCHMARK (BM_ProcessBlockSilent)->Arg (32)->Arg (64)->Arg (512)->Arg (2048);
