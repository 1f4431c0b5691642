#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "core/ParamIDs.h"
#include "dsp/ReverbProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraBench;

namespace
{
// A 5-second stereo response at 48 kHz: decaying noise, different per side,
// written once per process as a 32-bit float WAV in the temporary folder and
// deleted when the process ends.
struct ResponseFile
{
    ResponseFile()
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("KelmoraEffectsBench", ".wav", false))
    {
        const int length = (int) (5.0 * benchRate);
        juce::AudioBuffer<float> audio (2, length);
        std::mt19937 generator (11);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, 0.5f * uniform (generator) * std::exp (-3.0f * (float) i / (float) length));

        juce::WavAudioFormat wav;
        if (auto stream = file.createOutputStream())
            if (std::unique_ptr<juce::AudioFormatWriter> writer { wav.createWriterFor (stream.get(), benchRate, 2, 32, {}, 0) })
            {
                stream.release();
                writer->writeFromAudioSampleBuffer (audio, 0, length);
            }
    }

    ~ResponseFile() { file.deleteFile(); }

    juce::File file;
};

juce::File fiveSecondResponse()
{
    static const ResponseFile response;
    return response.file;
}

void fillNoise (juce::AudioBuffer<float>& buffer, std::mt19937& generator)
{
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, uniform (generator));
}
} // namespace

// The convolution reverb as the instrument runs it: a 5-second stereo response
// at 48 kHz (the short convolution), mix 0.5, one call per chunk, with a fresh
// noise input in every chunk.
static void BM_ConvolutionReverbFiveSecondStereo (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int blockSize = (int) state.range (0);
    Kelmora::ReverbProcessor reverb;
    reverb.prepare ({ benchRate, (juce::uint32) blockSize, 2 });
    Kelmora::ReverbParameters parameters;
    parameters.engine = Kelmora::ReverbEngine::convolution;
    parameters.mix = 0.5f;
    reverb.requestImpulseResponse (fiveSecondResponse(), true, 5.0, 1.0f, benchRate);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::mt19937 generator (3);
    for (int i = 0; i < 20000 && ! (reverb.isImpulseResponseReady() && reverb.getCurrentImpulseResponseSize() > 0); ++i)
    {
        fillNoise (buffer, generator);
        reverb.process (buffer, parameters);
        juce::Thread::sleep (1);
    }
    for (int i = 0; i < (int) (0.2 * benchRate) / blockSize; ++i) // past the switch's settle and fade-in
        reverb.process (buffer, parameters);

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        state.PauseTiming();
        fillNoise (buffer, generator);
        state.ResumeTiming();
        timer.time ([&] { reverb.process (buffer, parameters); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * blockSize / benchRate);
    state.counters["ir_samples"] = reverb.getCurrentImpulseResponseSize();
}
BENCHMARK (BM_ConvolutionReverbFiveSecondStereo)->Arg (64)->Arg (512);

// The partitioned convolution alone with the same response, by head size
// (second argument), to choose the heads of the reverb's two convolutions.
static void BM_ConvolutionHeadSize (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const int blockSize = (int) state.range (0);
    const int head = (int) state.range (1);
    Kelmora::ConvolutionLoader loader;
    Kelmora::PartitionedConvolution convolution (head, loader);
    convolution.prepare ({ benchRate, (juce::uint32) blockSize, 2 });
    loader.post (convolution, fiveSecondResponse(), true, false, 0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::mt19937 generator (3);
    for (int i = 0; i < 20000 && convolution.getCurrentIRSize() == 0; ++i)
    {
        convolution.process (buffer.getArrayOfWritePointers(), 2, blockSize);
        juce::Thread::sleep (1);
    }
    for (int i = 0; i < (int) (0.2 * benchRate) / blockSize; ++i)
        convolution.process (buffer.getArrayOfWritePointers(), 2, blockSize);

    BlockTimer timer (1 << 20);
    for (auto _ : state)
    {
        state.PauseTiming();
        fillNoise (buffer, generator);
        state.ResumeTiming();
        timer.time ([&] { convolution.process (buffer.getArrayOfWritePointers(), 2, blockSize); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * blockSize / benchRate);
    state.counters["ir_samples"] = convolution.getCurrentIRSize();
    loader.shutdown();
}
BENCHMARK (BM_ConvolutionHeadSize)
    ->Args ({ 64, 256 })->Args ({ 64, 512 })->Args ({ 64, 1024 })->Args ({ 64, 2048 })->Args ({ 64, 4096 });

// The whole audio callback with the default patch and every effect heard:
// eight Direct voices, the filter (LP 12 at 20 kHz), the delay at mix 0.3 and
// the algorithmic reverb at mix 0.3.
static void BM_ProcessBlockEightVoicesWithEffects (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    KelmoraAudioProcessor processor;
    prepareProcessor (processor, benchRate, blockSize);
    setPlain (processor, ParamIDs::layer1::sample::bypassEngine, 1.0f);
    setPlain (processor, ParamIDs::layer1::filter::enabled, 1.0f);
    setPlain (processor, ParamIDs::layer1::delay::mix, 0.3f);
    setPlain (processor, ParamIDs::layer1::reverb::mix, 0.3f);
    processor.getLayerEngine().submitSample (makeTwoToneSample());
    timeProcessBlockWithEightVoices (state, processor, blockSize, 0.2);
}
BENCHMARK (BM_ProcessBlockEightVoicesWithEffects)->Arg (64)->Arg (512);
