#pragma once

#include <juce_core/juce_core.h>

namespace Kelmora
{
// What the reverb needs to know of an impulse-response file before it loads
// it in the background.
struct ImpulseResponseMeasurement
{
    bool readable = false;     // it passed the impulse-response checks and holds audio
    juce::String problem;      // why it is not readable, for the status line
    bool stereo = true;        // two or more channels (and the unreadable case)
    double seconds = 0.0;      // length of the frames present, at the file's own rate
    double sampleRate = 0.0;   // the file's own rate; 0 when unreadable
    float matchGain = 1.0f;    // brings the response to unit energy per channel
};

// Checks the file as every audio file is checked, with the impulse-response
// limits (AudioFileLimits::forImpulseResponses: rate, channels, at most a
// minute by its header's claim), then reads the frames it really holds once,
// a block at a time. The match gain is 1 / sqrt (energy / channels) over the
// first one or two channels, limited to 0.001..8; silence and an unreadable
// file give 1.
ImpulseResponseMeasurement measureImpulseResponse (const juce::File& file);
} // namespace Kelmora
