#include <benchmark/benchmark.h>

#include "bench/BenchStats.h"
#include "dsp/ModulationEngine.h"

namespace
{
constexpr double benchRate = 48000.0;

// Every source running and all 24 slots routed: each LFO shape in use (the
// random ones too), the wandering sources synced and free, both sequencers on
// AUTO, and destinations spread over the skewed ranges, the LFO rates (with a
// loop), the delay, grain spacing and the loop region.
Kelmora::LayerParameterSnapshot busySnapshot()
{
    Kelmora::LayerParameterSnapshot s;
    auto& m = s.modulation;
    for (int k = 0; k < 4; ++k)
    {
        auto& lfo = m.lfos[(size_t) k];
        lfo.shape = Kelmora::choiceAt<Kelmora::LfoShape> (Kelmora::indexOf (Kelmora::LfoShape::sawDown) + k); // saw down .. Smooth Random
        lfo.rate = 0.7f + 1.3f * (float) k;
        lfo.sync = k == 2;
        lfo.fade = k == 1 ? 3.0f : 0.0f;
        lfo.unipolar = k == 3;
        lfo.phase = 0.25f * (float) k;
    }
    for (int k = 0; k < 4; ++k)
    {
        auto& w = m.wanders[(size_t) k];
        w.rate = 0.5f + (float) k;
        w.sync = k % 2 == 1;
        w.smoothness = 0.3f * (float) k;
        w.unipolar = k == 2;
    }
    for (int q = 0; q < 2; ++q)
    {
        auto& seq = m.sequencers[(size_t) q];
        seq.autoRandom = true;
        seq.smooth = q == 0 ? 0.0f : 0.4f;
        seq.division = q == 0 ? Kelmora::StepRate::sixtyFourth : Kelmora::StepRate::eighth;
        for (int i = 0; i < 16; ++i)
            seq.steps[(size_t) i] = (i * 3 + q) % 8;
    }

    const int destinations[] = { 13, 26, 28, 29, 32, 34, 35, 36, 37, 23, 24, 25, 1, 2, 9, 39, 7, 33, 16, 18, 22, 27, 30, 40 };
    for (int slot = 0; slot < 24; ++slot)
    {
        auto& sl = m.slots[(size_t) slot];
        sl.enabled = true;
        sl.source = slot % 13 + 1;
        sl.destination = destinations[slot];
        sl.amount = slot % 3 == 0 ? -0.45f : 0.35f;
    }
    s.sampleStart = 0.1f;
    s.sampleEnd = 0.8f;
    return s;
}
} // namespace

// One chunk of the modulation engine: every source evaluated once, the LFO
// rate loop rule, the 24-slot matrix over all destinations and the read-back.
static void BM_ModulationEngineFullMatrix (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    Kelmora::ModulationEngine engine;
    engine.prepare ({ benchRate, 512, 2 });
    const auto snapshot = busySnapshot();

    juce::MidiBuffer held;
    held.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    held.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 0);
    engine.process (snapshot, held, 120.0, blockSize, true);
    const juce::MidiBuffer noMidi;

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        Kelmora::LayerParameterSnapshot modulated;
        timer.time ([&] { modulated = engine.process (snapshot, noMidi, 120.0, blockSize, false); });
        benchmark::DoNotOptimize (modulated);
    }
    timer.report (state, 1.0e6 * blockSize / benchRate);
    int active = 0;
    for (int d = 0; d < (int) Kelmora::modulationDestinationCount; ++d)
        active += engine.isDestinationActive (d) ? 1 : 0;
    state.counters["destinations_active"] = active;
}
BENCHMARK (BM_ModulationEngineFullMatrix)->Arg (64)->Arg (512);

