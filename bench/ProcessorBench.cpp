/*
 * Times processBlock alone at four block sizes, reusing one audio buffer and a MIDI buffer to
 * which no note is added.
 */
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

// The whole audio callback with no sample loaded, one chunk per host block.
static void BM_ProcessBlockPerChunk (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    constexpr double sampleRate = 48000.0;
    KelmoraAudioProcessor processor;
    KelmoraBench::prepareProcessor (processor, sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        timer.time ([&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // The second argument is how long one block lasts in microseconds: 64 samples at 48 kHz give
    // about 1333.
    timer.report (state, 1.0e6 * blockSize / sampleRate);
    processor.releaseResources();
}
BENCHMARK (BM_ProcessBlockPerChunk)->Arg (32)->Arg (64)->Arg (512)->Arg (2048);
