#pragma once

#include "core/ParameterSnapshot.h"
#include "dsp/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace Kelmora
{
/** The second stage of the layer's effects: a stereo feedback delay of up to
    8 seconds, free in milliseconds or synced to the host tempo, with tanh on
    everything written into the lines, optional ping-pong (only the
    recirculated signal crosses sides) and a wet/dry mix.

    The delay time glides over 60 ms, feedback and mix over 25 ms. Switched
    off, the wet part fades out over 25 ms and then the lines are forgotten:
    nothing written before is ever read again. Forgetting costs nothing (no
    8-second clear in one block): a count of the samples written since marks
    how far back the lines hold current audio, and reads beyond it are zero.

    Delay times and read positions are kept in double precision, so a glide
    moves smoothly even 8 seconds deep into a 192 kHz line.
    Audio thread only; allocates only in prepare(). */
class StereoDelayProcessor
{
public:
    using DelayRamp = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    /** Length of each division choice ("1/1" .. "1/64") in quarter notes. */
    static constexpr std::array<double, choiceNames<DelayDivision>.size()> quarterNoteMultipliers { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625 };

    StereoDelayProcessor() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    /** Forgets the lines and returns to the start; the smoothers keep their values. */
    void reset();

    /** The value `delay` samples behind the write position, linearly
        interpolated; 0 for any part of the line written before the last
        forgetting. */
    float readInterpolated (const std::vector<float>& line, double delay) const noexcept;

    /** The target delay in samples for these settings and tempo (BPM). */
    double calculateDelaySamples (const DelayParameters& parameters, double bpm) const noexcept;

    /** One chunk, in place. */
    void process (juce::AudioBuffer<float>& buffer, const DelayParameters& parameters, double bpm) noexcept;

    /** Samples per line: round (8 x rate) + 4. */
    int getLineLength() const noexcept { return (int) delayLeft.size(); }

private:
    // Where a read `delay` samples behind the write position falls: the two
    // neighbouring slots, the share between them, and whether each still
    // holds audio written since the lines were last forgotten. The same for
    // both lines, so it is worked out once per sample.
    struct Tap
    {
        int i = 0, j = 0;
        float frac = 0.0f;
        bool keepA = true, keepB = true;
    };

    Tap tapAt (double delay, int length) const noexcept;
    static float read (const std::vector<float>& line, const Tap& tap) noexcept;
    void forgetLines() noexcept;

    std::vector<float> delayLeft, delayRight;
    int writeIndex = 0;
    bool linesCleared = false;
    double sampleRate = 44100.0;
    DelayRamp smoothedDelay { 17640.0 };
    LinearRamp smoothedFeedback { 0.3f };
    LinearRamp smoothedMix { 0.0f };
    // Samples written since the lines were last forgotten, up to the line length.
    int freshSamples = 0;

    JUCE_DECLARE_NON_COPYABLE (StereoDelayProcessor)
};
} // namespace Kelmora
