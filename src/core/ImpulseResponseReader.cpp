/*
 * Decodes a checked impulse-response file into a float buffer, handing over samples and rate
 * together once the whole read has succeeded.
 */
#include "core/ImpulseResponseReader.h"

#include "core/SampleLoadService.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace Kelmora
{
juce::Result ImpulseResponseReader::read (const juce::File& file, int numChannels, juce::int64 maximumLength,
                                          DecodedImpulseResponse& result, const std::function<bool()>& shouldStop)
{
    // Emptied first, so a failing return never leaves the samples of an earlier read behind.
    result = {};
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto limits = AudioFileLimits::forImpulseResponses();
    auto checked = openCheckedAudioFile (formats, file, limits, shouldStop);
    if (! checked.ok())
        return juce::Result::fail (checked.describeProblem (limits));

    // For a file of 96000 frames, a maximum of 48000 reads 48000, while 0, a negative value or
    // 200000 reads all 96000.
    const auto length = maximumLength <= 0 ? checked.frames : std::min (checked.frames, maximumLength);
    juce::AudioBuffer<float> samples;
    checked.problem = readCheckedFrames (checked, numChannels, length, samples, shouldStop);
    if (checked.problem != CheckedAudioFile::Problem::none)
        return juce::Result::fail (checked.describeProblem (limits));

    result.samples = std::move (samples);
    result.sampleRate = checked.sampleRate;
    return juce::Result::ok();
}
} // namespace Kelmora
