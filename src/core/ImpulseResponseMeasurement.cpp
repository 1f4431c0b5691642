#include "core/ImpulseResponseMeasurement.h"

#include "core/SampleLoadService.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace Kelmora
{
ImpulseResponseMeasurement measureImpulseResponse (const juce::File& file)
{
    ImpulseResponseMeasurement m;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = createAudioFileReader (formats, file);
    if (reader == nullptr)
        return m;

    m.readable = reader->lengthInSamples > 0 && reader->sampleRate > 0.0 && reader->numChannels > 0;
    m.stereo = reader->numChannels >= 2;
    m.sampleRate = reader->sampleRate > 0.0 ? reader->sampleRate : 0.0;
    m.seconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
    const int channels = m.stereo ? 2 : 1;

    constexpr int blockSize = 32768;
    juce::AudioBuffer<float> block (2, blockSize);
    double energy = 0.0;
    for (juce::int64 start = 0; start < reader->lengthInSamples; start += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, reader->lengthInSamples - start);
        block.clear();
        if (! reader->read (&block, 0, n, start, true, true))
            break;
        for (int c = 0; c < channels; ++c)
        {
            const float* data = block.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                energy += (double) data[i] * (double) data[i];
        }
    }

    // Energy per channel, not per sample: a longer tail of the same energy
    // gets the same gain.
    const double level = std::sqrt (std::max (energy / channels, 0.0));
    if (level > 1.0e-12)
        m.matchGain = juce::jlimit (0.001f, 8.0f, (float) (1.0 / level));
    return m;
}
} // namespace Kelmora
