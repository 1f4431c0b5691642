#pragma once

// Shared helpers for the sound tests of the playback engines, the layer and
// the processor: in-memory samples, MIDI, chunked rendering and measurements
// of pitch, level and steps. Free of test assertions.

#include "core/ParameterSnapshot.h"
#include "core/SampleData.h"
#include "support/SignalMeasures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace KelmoraTest
{

/** A decoded sample built in memory, as the loader would hand it over. */
inline std::shared_ptr<const Kelmora::SampleData> makeSampleData (juce::AudioBuffer<float> audio, double sampleRate,
                                                                  float normalisationGain = 1.0f)
{
    auto data = std::make_shared<Kelmora::SampleData>();
    data->numChannels = audio.getNumChannels();
    data->lengthInSamples = audio.getNumSamples();
    data->buffer = std::move (audio);
    data->sampleRate = sampleRate;
    data->bitsPerSample = 32;
    data->normalisationGain = normalisationGain;
    data->name = "test";
    return data;
}

/** Every channel holds its own constant value (one value per channel). */
inline juce::AudioBuffer<float> makeConstantAudio (int numSamples, std::initializer_list<float> channelValues)
{
    juce::AudioBuffer<float> audio ((int) channelValues.size(), numSamples);
    int c = 0;
    for (float v : channelValues)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c++), v, numSamples);
    return audio;
}

/** One channel of a sine, starting at phase 0. */
inline juce::AudioBuffer<float> makeSineAudio (int numSamples, double sampleRate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> audio (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
        audio.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
    return audio;
}

/** Uniform white noise in [-amplitude, amplitude), the same for the same seed. */
inline std::vector<float> uniformNoise (int numSamples, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> x ((size_t) numSamples);
    for (auto& v : x)
        v = uniform (generator);
    return x;
}

/** The parameters of a plain sampler: Direct engine in front, instant attack,
    whole sample looping, no filter. */
inline Kelmora::LayerParameterSnapshot directSnapshot()
{
    Kelmora::LayerParameterSnapshot s;
    s.bypassEngine = true;
    s.filter.enabled = false;
    s.attack = 0.0f;
    s.release = 0.0f;
    s.loop = true;
    s.playbackLoop = true;
    s.sampleStart = 0.0f;
    s.sampleEnd = 1.0f;
    return s;
}

inline juce::MidiBuffer noteOn (int note, int velocity = 127, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), 0);
    return midi;
}

inline juce::MidiBuffer noteOff (int note, int channel = 1)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), 0);
    return midi;
}

inline juce::MidiBuffer notesOn (const std::vector<int>& notes, int velocity = 127)
{
    juce::MidiBuffer midi;
    for (int n : notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) velocity), 0);
    return midi;
}

/** A stereo recording of rendered chunks. */
struct Recording
{
    std::vector<float> left, right;

    size_t size() const noexcept { return left.size(); }

    void append (const juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        const float* l = buffer.getReadPointer (0);
        const float* r = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
        left.insert (left.end(), l, l + n);
        right.insert (right.end(), r, r + n);
    }
};

/** Renders `total` samples in chunks of `chunk` through `render`, which gets
    a cleared stereo buffer, the chunk's MIDI and the chunk index. `midiAt`
    gives the MIDI of a chunk (empty when not set). */
inline Recording renderChunks (int total, int chunk,
                               const std::function<void (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int)>& render,
                               const std::function<juce::MidiBuffer (int)>& midiAt = {})
{
    Recording out;
    juce::AudioBuffer<float> buffer (2, chunk);
    int index = 0;
    for (int done = 0; done < total; done += chunk, ++index)
    {
        const int n = std::min (chunk, total - done);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        const auto midi = midiAt ? midiAt (index) : juce::MidiBuffer();
        render (buffer, midi, index);
        out.append (buffer);
    }
    return out;
}

} // namespace KelmoraTest
