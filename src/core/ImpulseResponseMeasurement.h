#pragma once

#include <juce_core/juce_core.h>

namespace Kelmora
{
// What the reverb needs to know of an impulse-response file before it loads
// it in the background.
struct ImpulseResponseMeasurement
{
    bool readable = false;     // a reader opened it and it holds audio
    bool stereo = true;        // two or more channels (and the unreadable case)
    double seconds = 0.0;      // length at the file's own rate
    double sampleRate = 0.0;   // the file's own rate; 0 when unreadable
    float matchGain = 1.0f;    // brings the response to unit energy per channel
};

// Reads the whole file once. The match gain is 1 / sqrt (energy / channels)
// over the first one or two channels, limited to 0.001..8; silence and an
// unreadable file give 1. A file without a reader, without samples or
// without a sample rate is not readable.
ImpulseResponseMeasurement measureImpulseResponse (const juce::File& file);
} // namespace Kelmora
