#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace Kelmora
{

/** One decoded sample, filled once by the sample loader and never changed
    afterwards. It is shared across threads only as SampleData::Ptr
    (std::shared_ptr<const SampleData>). */
struct SampleData
{
    using Ptr = std::shared_ptr<const SampleData>;

    /** The whole decoded file: numChannels channels x lengthInSamples samples. */
    juce::AudioBuffer<float> buffer;
    /** The file's sample rate in Hz. */
    double sampleRate = 44100.0;
    /** Frames per channel, 1 to 2,147,483,647 once loaded. */
    std::int64_t lengthInSamples = 0;
    /** 1 or 2 once loaded. */
    int numChannels = 0;
    /** The bit depth the file's reader reports. */
    int bitsPerSample = 0;
    /** Linear gain applied while the sample's Normalise switch is on. */
    float normalisationGain = 1.0f;
    /** The file name without its extension. */
    juce::String name;
    /** The file's full path. */
    juce::String path;
    /** SHA-256 of the file's bytes as lower-case hexadecimal text. */
    juce::String sha256;
    /** Frames per channel the file's header claims; more than lengthInSamples
        when the file ends early (a partly copied file, a recorder that
        stopped before it could finish the header) and only the frames
        present were loaded. */
    std::int64_t headerLengthInSamples = 0;

    bool isShorterThanHeader() const noexcept { return headerLengthInSamples > lengthInSamples; }
};

using SampleDataPtr = std::shared_ptr<const SampleData>;

} // namespace Kelmora
