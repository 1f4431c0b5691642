#pragma once

// What the engine and processor benchmarks share: the bench sample, the held
// notes, parameter writes and the timed run of the whole audio callback.

#include "bench/BenchStats.h"
#include "core/PluginProcessor.h"

#include <cmath>
#include <memory>

namespace KelmoraBench
{
inline constexpr double benchRate = 48000.0;

/** Ten seconds of a stereo two-tone signal at `rate` (220 Hz left, 330 Hz
    right), so every voice reads real data through the interpolation and both
    channels go through their own paths. */
inline std::shared_ptr<const Kelmora::SampleData> makeTwoToneSample (double rate = benchRate)
{
    auto data = std::make_shared<Kelmora::SampleData>();
    const int length = (int) (10.0 * rate);
    data->buffer.setSize (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            data->buffer.setSample (c, i, 0.3f * (float) std::sin (2.0 * 3.14159265358979 * (220.0 + 110.0 * c) * i / rate));
    data->numChannels = 2;
    data->lengthInSamples = length;
    data->sampleRate = rate;
    data->bitsPerSample = 32;
    return data;
}

/** Note-ons at the start of a chunk for eight voices a semitone apart from 57. */
inline juce::MidiBuffer eightNotes()
{
    juce::MidiBuffer midi;
    for (int v = 0; v < 8; ++v)
        midi.addEvent (juce::MidiMessage::noteOn (1, 57 + v, (juce::uint8) 100), 0);
    return midi;
}

/** Writes a parameter in its own units, as the editor would. */
inline void setPlain (KelmoraAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.getParameterState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

/** Stereo output at the rate and block size, as a host would set it up. */
inline void prepareProcessor (KelmoraAudioProcessor& processor, double rate, int blockSize)
{
    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
}

/** Times `engine.process` on `buffer` block after block at `rate`. Before
    each block, untimed, the buffer is cleared and `beforeBlock (snapshot,
    midi, index)` may move parameters and add MIDI, as the modulation engine
    and the host do between chunks. Reports the BlockTimer figures. */
template <typename Engine, typename BeforeBlock>
void timeEngineBlocks (benchmark::State& state, Engine& engine, juce::AudioBuffer<float>& buffer,
                       Kelmora::LayerParameterSnapshot snapshot, BeforeBlock&& beforeBlock, double rate = benchRate)
{
    juce::MidiBuffer midi;
    BlockTimer timer (1 << 20);
    int index = 0;
    for (auto _ : state)
    {
        buffer.clear();
        midi.clear();
        beforeBlock (snapshot, midi, index++);
        timer.time ([&] { engine.process (buffer, midi, snapshot); });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timer.report (state, 1.0e6 * buffer.getNumSamples() / rate);
}

/** The same with the parameters held still and no MIDI. */
template <typename Engine>
void timeEngineBlocks (benchmark::State& state, Engine& engine, juce::AudioBuffer<float>& buffer,
                       const Kelmora::LayerParameterSnapshot& snapshot, double rate = benchRate)
{
    timeEngineBlocks (state, engine, buffer, snapshot, [] (Kelmora::LayerParameterSnapshot&, juce::MidiBuffer&, int) {}, rate);
}

/** Times the prepared processor's whole audio callback, one chunk per host
    block of `blockSize` at benchRate, with eight voices held: the notes, then
    `settleSeconds` of blocks untimed, then the timed blocks. Reports the
    BlockTimer figures and the last block's peak, and releases the processor. */
inline void timeProcessBlockWithEightVoices (benchmark::State& state, KelmoraAudioProcessor& processor, int blockSize,
                                             double settleSeconds)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    auto notes = eightNotes();
    processor.processBlock (buffer, notes);
    juce::MidiBuffer midi;
    for (int i = 0; i < (int) (settleSeconds * benchRate) / blockSize + 1; ++i)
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
} // namespace KelmoraBench
