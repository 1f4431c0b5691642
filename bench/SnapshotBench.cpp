#include <benchmark/benchmark.h>

#include "core/ParameterSnapshotReader.h"
#include "core/PluginProcessor.h"

// The per-chunk parameter snapshot as the audio thread builds it: through a
// reader whose values were resolved once.
static void BM_SnapshotReadResolved (benchmark::State& state)
{
    KelmoraAudioProcessor processor;
    const Kelmora::ParameterSnapshot::Reader reader (processor.getParameterState());

    for (auto _ : state)
    {
        auto snapshot = reader.read();
        benchmark::DoNotOptimize (snapshot);
    }
}
BENCHMARK (BM_SnapshotReadResolved);

// For comparison: the same snapshot with every parameter looked up by its
// identifier on each read.
static void BM_SnapshotReadByIdentifier (benchmark::State& state)
{
    KelmoraAudioProcessor processor;

    for (auto _ : state)
    {
        auto snapshot = Kelmora::ParameterSnapshot::read (processor.getParameterState());
        benchmark::DoNotOptimize (snapshot);
    }
}
BENCHMARK (BM_SnapshotReadByIdentifier);

// Building the reader itself (once per processor, on the message thread).
static void BM_SnapshotReaderConstruction (benchmark::State& state)
{
    KelmoraAudioProcessor processor;

    for (auto _ : state)
    {
        Kelmora::ParameterSnapshot::Reader reader (processor.getParameterState());
        benchmark::DoNotOptimize (reader);
    }
}
BENCHMARK (BM_SnapshotReaderConstruction);
