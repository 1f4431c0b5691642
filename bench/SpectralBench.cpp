#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "core/ParamIDs.h"
#include "dsp/SpectralHopRenderer.h"
#include "dsp/SpectralStretchEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace ParamIDs = Kelmora::ParamIDs;

// The Spectral engine: what its renderer thread costs per second of output,
// what the audio thread pays per chunk, and whether a long steady render at a
// high rate with the largest frames keeps up in real time.
using namespace KelmoraBench;

namespace
{
using Clock = std::chrono::steady_clock;

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// CPU time of every thread of the process except the calling one. The engine
// benchmarks run no other thread than the renderer, so this is its time.
double otherThreadsCpuSeconds()
{
    return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
}

void waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 2000)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    while (! condition() && Clock::now() < end)
        std::this_thread::sleep_for (std::chrono::microseconds (50));
}

// The default Spectral sound (smear 0.25), slowed down 4 times; with
// `heavy`, full smear and full phase randomness (a random phase per bin).
Kelmora::LayerParameterSnapshot spectralSnapshot (int windowIndex, bool heavy)
{
    Kelmora::LayerParameterSnapshot s;
    s.engineMode = Kelmora::PlaybackMode::spectral;
    s.spectralWindowSize = Kelmora::choiceAt<Kelmora::FftWindow> (windowIndex);
    s.spectralStretch = 4.0f;
    if (heavy)
    {
        s.spectralSmear = 1.0f;
        s.spectralPhaseRandomness = 1.0f;
    }
    return s;
}

juce::MidiBuffer noteOn()
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    return midi;
}

// Prepares the engine for calls of the buffer's length at `rate` with the
// two-tone sample, and starts a note.
void startTwoToneNote (Kelmora::SpectralStretchEngine& engine, juce::AudioBuffer<float>& buffer, double rate,
                       const Kelmora::LayerParameterSnapshot& snapshot)
{
    engine.prepare ({ rate, (juce::uint32) buffer.getNumSamples(), 2 });
    engine.setSample (makeTwoToneSample (rate));
    engine.process (buffer, noteOn(), snapshot);
}

bool quickRun()
{
    return std::getenv ("KELMORA_BENCH_QUICK") != nullptr;
}

// The two tones far down (about -400 dB), where the frames' arithmetic runs
// through denormal numbers unless they are flushed to zero.
std::shared_ptr<const Kelmora::SampleData> makeQuietTwoToneSample (double rate)
{
    auto quiet = std::make_shared<Kelmora::SampleData> (*makeTwoToneSample (rate));
    quiet->buffer.applyGain (1.0e-20f);
    return quiet;
}
} // namespace

// The renderer's CPU time per second of output at 48 kHz for the 2048, 4096
// and 8192-point windows (range 0: window index; range 1: heavy settings;
// range 2: the quiet sample, which costs the same when denormals are flushed).
// One iteration renders one second of output as fast as the renderer allows;
// the reported time is the renderer's CPU time for it, so it reads directly as
// the share of one core the renderer takes.
static void BM_SpectralRendererCpuPerSecondOfOutput (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 512;
    const auto snapshot = spectralSnapshot ((int) state.range (0), state.range (1) != 0);

    Kelmora::SpectralStretchEngine engine;
    engine.prepare ({ rate, (juce::uint32) chunk, 2 });
    engine.setSample (state.range (2) != 0 ? makeQuietTwoToneSample (rate) : makeTwoToneSample (rate));
    juce::AudioBuffer<float> buffer (2, chunk);
    engine.process (buffer, noteOn(), snapshot);
    waitUntil ([&] { return engine.getBufferFill() >= 1.0f; });
    const juce::MidiBuffer none;

    int underruns = 0;
    double total = 0.0;
    for (auto _ : state)
    {
        const double before = otherThreadsCpuSeconds();
        for (int done = 0; done < (int) rate; done += chunk)
        {
            engine.process (buffer, none, snapshot);
            underruns += engine.consumeUnderrunFlag() ? 1 : 0;
            waitUntil ([&] { return engine.getBufferFill() >= 1.0f; });
        }
        const double spent = otherThreadsCpuSeconds() - before;
        total += spent;
        state.SetIterationTime (spent);
    }
    state.counters["renderer_core_share_pct"] = 100.0 * total / (double) state.iterations();
    state.counters["underruns"] = underruns;
    state.counters["audio_thread_hops"] = (double) engine.getHopsRenderedOnAudioThread();
}
BENCHMARK (BM_SpectralRendererCpuPerSecondOfOutput)
    ->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 }, { 0 } })
    ->Args ({ 1, 0, 1 })
    ->ArgNames ({ "window", "heavy", "quiet" })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (10);

// The hop renderer alone on this thread, without the renderer thread's waits
// and wake-ups: the CPU time per hop, and what rendering 48 kHz of output
// costs as a share of one core (range 0: window index; range 1: heavy).
static void BM_SpectralHopRender (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int windowIndex = (int) state.range (0);
    const auto snapshot = spectralSnapshot (windowIndex, state.range (1) != 0);
    Kelmora::SpectralSettings settings;
    settings.stretch = snapshot.spectralStretch;
    settings.smear = snapshot.spectralSmear;
    settings.phaseRandomness = snapshot.spectralPhaseRandomness;
    settings.windowSize = Kelmora::choiceAt<Kelmora::FftWindow> (windowIndex);

    const auto sample = makeTwoToneSample (rate);
    auto states = std::make_unique<Kelmora::SpectralRenderState[]> (2);
    Kelmora::SpectralHopRenderer renderer;
    const int order = Kelmora::SpectralSizes::orderForWindow (settings.windowSize);
    Kelmora::SpectralHopRenderer::start (states[0], 0, order, sample.get(), settings, 1, nullptr);

    size_t from = 0;
    const double before = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state)
    {
        renderer.render (states[from], states[1 - from], settings, rate);
        from = 1 - from;
        benchmark::DoNotOptimize (states[from].hop[0].data());
    }
    const double perHop = (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - before) / (double) state.iterations();
    const int hop = Kelmora::SpectralSizes::hopForOrder (order);
    state.counters["hop_cpu_us"] = 1.0e6 * perHop;
    state.counters["core_share_pct_at_48k"] = 100.0 * perHop * rate / hop;
}
BENCHMARK (BM_SpectralHopRender)
    ->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })
    ->ArgNames ({ "window", "heavy" })
    ->Unit (benchmark::kMicrosecond);

// The audio thread's side: one chunk copied from a filled ring with the
// envelope and declick, at 48 kHz. The ring is topped up between timed calls.
static void BM_SpectralAudioThreadChunk (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int chunk = (int) state.range (0);
    const auto snapshot = spectralSnapshot (1, false);

    Kelmora::SpectralStretchEngine engine;
    juce::AudioBuffer<float> buffer (2, chunk);
    startTwoToneNote (engine, buffer, rate, snapshot);
    const juce::MidiBuffer none;

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        state.PauseTiming();
        if (engine.getBufferFill() < 0.5f)
            waitUntil ([&] { return engine.getBufferFill() >= 1.0f; });
        state.ResumeTiming();

        timer.time ([&] { engine.process (buffer, none, snapshot); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * chunk / rate);
    state.counters["output_peak"] = buffer.getMagnitude (0, chunk);
}
BENCHMARK (BM_SpectralAudioThreadChunk)->Arg (64)->Arg (256)->Arg (512);

// The audio thread rendering hops itself: 64-sample chunks at 48 kHz called
// back to back, far faster than the renderer thread can keep up with, so the
// audio thread renders what it has not got to. Reports the chunk times of
// every chunk and, apart, of the chunks that rendered a hop (p99 and max),
// and the audio thread's share of one core were a host to call it like this
// in real time (mean chunk time against the 1.33 ms a chunk lasts).
static void BM_SpectralAudioThreadRendersHops (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 64;
    const auto snapshot = spectralSnapshot ((int) state.range (0), false);

    Kelmora::SpectralStretchEngine engine;
    juce::AudioBuffer<float> buffer (2, chunk);
    startTwoToneNote (engine, buffer, rate, snapshot);
    const juce::MidiBuffer none;

    std::vector<double> all, rendering;
    all.reserve (1 << 20);
    rendering.reserve (1 << 16);
    const auto hopsBefore = engine.getHopsRenderedOnAudioThread();
    for (auto _ : state)
    {
        const auto hops = engine.getHopsRenderedOnAudioThread();
        const auto start = Clock::now();
        engine.process (buffer, none, snapshot);
        const double micros = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
        all.push_back (micros);
        if (engine.getHopsRenderedOnAudioThread() != hops)
            rendering.push_back (micros);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    auto percentile = [] (std::vector<double>& times, double share)
    {
        if (times.empty())
            return 0.0;
        std::sort (times.begin(), times.end());
        return times[std::min (times.size() - 1, (size_t) ((double) times.size() * share))];
    };
    double sum = 0.0;
    for (const double t : all)
        sum += t;
    const double period = 1.0e6 * chunk / rate;
    state.counters["p99_us"] = percentile (all, 0.99);
    state.counters["hop_chunk_p99_us"] = percentile (rendering, 0.99);
    state.counters["hop_chunk_max_us"] = rendering.empty() ? 0.0 : rendering.back();
    state.counters["hop_chunk_p99_pct_of_period"] = 100.0 * percentile (rendering, 0.99) / period;
    state.counters["core_share_pct"] = all.empty() ? 0.0 : 100.0 * sum / (double) all.size() / period;
    state.counters["hops_on_audio_thread"] = (double) (engine.getHopsRenderedOnAudioThread() - hopsBefore);
    state.counters["underruns"] = engine.consumeUnderrunFlag() ? 1 : 0;
}
BENCHMARK (BM_SpectralAudioThreadRendersHops)->ArgName ("window")->Arg (0)->Arg (1)->Arg (2)->Iterations (200000);

// The whole audio callback at 48 kHz in Spectral mode with one held note:
// snapshot, layer engine, router, output gain, declick and limiter.
static void BM_ProcessBlockSpectral (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const int blockSize = (int) state.range (0);
    KelmoraAudioProcessor processor;
    prepareProcessor (processor, rate, blockSize);
    setPlain (processor, ParamIDs::layer1::engine::mode, 1.0f);
    setPlain (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
    processor.getLayerEngine().submitSample (makeTwoToneSample (rate));

    juce::AudioBuffer<float> buffer (2, blockSize);
    auto notes = noteOn();
    processor.processBlock (buffer, notes);
    juce::MidiBuffer midi;
    auto& layer = processor.getLayerEngine();
    for (int i = 0; i < (int) (0.2 * rate) / blockSize + 1; ++i) // past the engine fade and the attack
    {
        processor.processBlock (buffer, midi);
        waitUntil ([&] { return layer.getSpectralBufferFill() >= 1.0f; });
    }

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        state.PauseTiming();
        if (layer.getSpectralBufferFill() < 0.5f)
            waitUntil ([&] { return layer.getSpectralBufferFill() >= 1.0f; });
        state.ResumeTiming();

        timer.time ([&] { processor.processBlock (buffer, midi); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * blockSize / rate);
    state.counters["output_peak"] = buffer.getMagnitude (0, blockSize);
    processor.releaseResources();
}
BENCHMARK (BM_ProcessBlockSpectral)->Arg (64)->Arg (512);

// A steady render paced by the clock as an audio device would call it, in
// 512-sample callbacks: counts the callbacks that found the ring short, and
// gives the renderer's share of one core, its waits and wake-ups included.
static void steadyRender (benchmark::State& state, double rate, int windowIndex, bool heavy, double seconds)
{
    constexpr int chunk = 512;
    const auto snapshot = spectralSnapshot (windowIndex, heavy);

    Kelmora::SpectralStretchEngine engine;
    engine.prepare ({ rate, (juce::uint32) chunk, 2 });
    engine.setSample (makeTwoToneSample (48000.0));
    juce::AudioBuffer<float> buffer (2, chunk);
    const juce::MidiBuffer none;

    int underruns = 0, late = 0;
    double rendererCpu = 0.0;
    for (auto _ : state)
    {
        engine.process (buffer, noteOn(), snapshot);
        engine.consumeUnderrunFlag(); // the note-on's own empty ring is not counted anyway
        const double cpuBefore = otherThreadsCpuSeconds();
        const auto start = Clock::now();
        const auto callbacks = (int) (seconds * rate / chunk);
        for (int i = 1; i <= callbacks; ++i)
        {
            const auto deadline = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (i * chunk / rate));
            if (Clock::now() > deadline)
                ++late;
            std::this_thread::sleep_until (deadline);
            engine.process (buffer, none, snapshot);
            underruns += engine.consumeUnderrunFlag() ? 1 : 0;
        }
        rendererCpu = otherThreadsCpuSeconds() - cpuBefore;
        state.SetIterationTime (seconds);
    }
    state.counters["seconds"] = seconds;
    state.counters["underruns"] = underruns;
    state.counters["late_callbacks"] = late;
    state.counters["renderer_core_share_pct"] = 100.0 * rendererCpu / seconds;
    state.counters["audio_thread_hops"] = (double) engine.getHopsRenderedOnAudioThread();
}

// 96 kHz, the 8192-point window, heavy settings, for 60 seconds (2 with
// KELMORA_BENCH_QUICK set): whether the largest frames keep up.
static void BM_SpectralSteadyRender96kWindow8192 (benchmark::State& state)
{
    steadyRender (state, 96000.0, 2, true, quickRun() ? 2.0 : 60.0);
}
BENCHMARK (BM_SpectralSteadyRender96kWindow8192)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

// The default sound at 48 kHz in real time for 10 seconds (2 with
// KELMORA_BENCH_QUICK set) at each window size (range 0: window index).
static void BM_SpectralRealTimeRendererShare (benchmark::State& state)
{
    steadyRender (state, 48000.0, (int) state.range (0), false, quickRun() ? 2.0 : 10.0);
}
BENCHMARK (BM_SpectralRealTimeRendererShare)->ArgName ("window")->Arg (0)->Arg (1)->Arg (2)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

// Destroying an instance while its renderer works on the largest frames (96 kHz,
// the 8192-point window, heavy settings): the longest of 20 destructions, each
// at a different point of a hop. The renderer asks after every hop whether to
// stop, so this is about one hop's rendering at most.
static void BM_SpectralDestroyWhileRendering (benchmark::State& state)
{
    const auto snapshot = spectralSnapshot (2, true);
    double slowest = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < 20; ++i)
        {
            auto engine = std::make_unique<Kelmora::SpectralStretchEngine>();
            juce::AudioBuffer<float> buffer (2, 1024);
            startTwoToneNote (*engine, buffer, 96000.0, snapshot);
            std::this_thread::sleep_for (std::chrono::microseconds (100 * i));

            const auto before = Clock::now();
            engine.reset();
            const double took = std::chrono::duration<double> (Clock::now() - before).count();
            slowest = std::max (slowest, took);
        }
        state.SetIterationTime (slowest);
    }
    state.counters["slowest_destruction_ms"] = 1000.0 * slowest;
}
BENCHMARK (BM_SpectralDestroyWhileRendering)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);
