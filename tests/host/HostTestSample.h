#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// A one-second 441 Hz sine at half scale, mono 16-bit WAV at 48 kHz: the
// sample the host tests load.
inline void writeTestSine (const juce::File& file)
{
    constexpr double sampleRate = 48000.0;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 16, {}, 0));
    juce::AudioBuffer<float> sine (1, (int) sampleRate);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        sine.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / sampleRate));
    writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples());
}
