/*
 * Opens the file through the shared audio-file checks, sums the squares of its samples block by
 * block and turns that energy into a level-matching gain. A failure at the opening or in a later
 * block returns early with the problem text, while readable is still false and the gain still 1.
 */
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
    const auto limits = AudioFileLimits::forImpulseResponses();
    auto checked = openCheckedAudioFile (formats, file, limits);
    if (! checked.ok())
    {
        m.problem = checked.describeProblem (limits);
        return m;
    }

    m.stereo = checked.channelsRead == 2;
    m.sampleRate = checked.sampleRate;
    m.seconds = checked.seconds();
    const int channels = checked.channelsRead;

    // Only the frames the file holds, whatever its header claims.
    const int blockSize = (int) std::min<juce::int64> (32768, checked.frames);
    juce::AudioBuffer<float> block (2, blockSize);
    double energy = 0.0;
    for (juce::int64 start = 0; start < checked.frames; start += blockSize)
    {
        // The last block may be shorter: 70000 frames are read as 32768, 32768 and 4464.
        const int n = (int) std::min<juce::int64> (blockSize, checked.frames - start);
        block.clear (0, n);
        if (! checked.reader->read (&block, 0, n, start, true, true))
        {
            checked.problem = CheckedAudioFile::Problem::decodeFailed;
            m.problem = checked.describeProblem (limits);
            return m;
        }
        // A mono file leaves the buffer's second channel out of the sum, matching the division by
        // channels below.
        for (int c = 0; c < channels; ++c)
        {
            const float* data = block.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                if (std::isfinite (data[i])) // the convolution takes others as silence
                    energy += (double) data[i] * (double) data[i];
        }
    }
    m.readable = true;

    // Energy per channel, not per sample: a longer tail of the same energy
    // gets the same gain.
    const double level = std::sqrt (std::max (energy / channels, 0.0));
    // Near-silence keeps a gain of 1 instead of dividing by almost nothing. A stereo energy of 8
    // gives a level of 2 and a gain of 0.5; a level of 0.01 asks for 100 and gets 8.
    if (level > 1.0e-12)
        m.matchGain = juce::jlimit (0.001f, 8.0f, (float) (1.0 / level));
    return m;
}
} // namespace Kelmora
