#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>

namespace Kelmora
{
/** An impulse response as read from its file: the channels read, as floats,
    and the file's own rate. */
struct DecodedImpulseResponse
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads impulse-response files for the convolution, on whatever thread loads
    them (never the audio thread). Each file is checked as every audio file is,
    with the impulse-response limits (AudioFileLimits::forImpulseResponses:
    file size, rate, channels, at most a minute by its header's claim), and
    every buffer is sized from the frames the file really holds, never from
    what its header claims. */
struct ImpulseResponseReader
{
    /** Reads the first numChannels (1 or 2, at most the file's) channels of
        the file's first maximumLength frames (0: all of them) into result.
        A refused or unreadable file leaves result empty and gives the reason
        the measurement gives ("longer than 60 seconds", ...). shouldStop,
        when given, is polled between the blocks read. */
    static juce::Result read (const juce::File& file, int numChannels, juce::int64 maximumLength,
                              DecodedImpulseResponse& result, const std::function<bool()>& shouldStop = {});
};
} // namespace Kelmora
