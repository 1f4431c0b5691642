/*
 * Mixes a stereo signal with delayed copies of itself, held in two circular lines that share one
 * write index. For each sample, one fractional read position is worked out from the gliding delay,
 * both lines are read there, and the input plus feedback is then written back through a tanh.
 * Clearing the lines costs no memory writes: a count of samples written since the last clear
 * decides which slots still count, and older ones read as silence. The lines are allocated in
 * `prepare`; until then `process` leaves the buffer as it is.
 */
#include "dsp/StereoDelayProcessor.h"

#include "dsp/EffectSafety.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
namespace
{
    // tanh bounds every value written to (-1, 1); a non-finite one is stored as 0.
    inline float saturate (float x) noexcept
    {
        const float y = std::tanh (x);
        // A NaN stored here would circulate through the feedback for good. Infinite input never
        // gets this far, as tanh turns it into 1 or -1.
        return std::isfinite (y) ? y : 0.0f;
    }
}

void StereoDelayProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = std::max (spec.sampleRate, 1.0);

    // Eight seconds plus four slots: 384004 at 48 kHz, which caps the delay at 384002 samples.
    const auto length = (size_t) std::llround (8.0 * sampleRate) + 4;
    delayLeft.assign (length, 0.0f);
    delayRight.assign (length, 0.0f);
    writeIndex = 0;
    freshSamples = 0;
    linesCleared = false;

    smoothedDelay.reset ((int) std::floor (0.06 * sampleRate));
    smoothedFeedback.reset ((int) std::floor (0.025 * sampleRate));
    smoothedMix.reset ((int) std::floor (0.025 * sampleRate));
    smoothedDelay.setCurrentAndTargetValue (0.4 * sampleRate);
    smoothedFeedback.setCurrentAndTargetValue (0.3f);
    // The mix starts at zero, so the first echoes fade in over 25 ms.
    smoothedMix.setCurrentAndTargetValue (0.0f);
}

void StereoDelayProcessor::reset()
{
    forgetLines();
    writeIndex = 0;
}

void StereoDelayProcessor::forgetLines() noexcept
{
    freshSamples = 0;
}

// Finds the two neighbouring slots and the weight between them. With length 10, write index 2 and
// delay 3.25, the position -1.25 wraps to 8.75: slots 8 and 9, weight 0.75.
StereoDelayProcessor::Tap StereoDelayProcessor::tapAt (double delay, int length) const noexcept
{
    double p = (double) writeIndex - delay;
    while (p < 0.0)
        p += length;
    // Adding the length to a tiny negative position can round to exactly the length, which is one
    // slot too far.
    while (p >= length)
        p -= length;

    Tap tap;
    tap.i = (int) p;
    if (tap.i >= length)
        tap.i = length - 1;
    tap.j = tap.i + 1 < length ? tap.i + 1 : 0;
    tap.frac = (float) (p - (double) tap.i);

    // Once a whole line has been written since the last clear, no slot is stale and the checks can
    // be skipped.
    if (freshSamples < length)
    {
        // Distance behind the write position: 1 is the newest sample written,
        // 0 the slot about to be overwritten.
        int distanceA = writeIndex - tap.i;
        if (distanceA <= 0)
            distanceA += length;
        const int distanceB = distanceA - 1;
        tap.keepA = distanceA <= freshSamples;
        tap.keepB = ! (distanceB == 0 || distanceB > freshSamples);
    }
    return tap;
}

float StereoDelayProcessor::read (const std::vector<float>& line, const Tap& tap) noexcept
{
    const float a = tap.keepA ? line[(size_t) tap.i] : 0.0f;
    const float b = tap.keepB ? line[(size_t) tap.j] : 0.0f;
    return a + (b - a) * tap.frac;
}

float StereoDelayProcessor::readInterpolated (const std::vector<float>& line, double delay) const noexcept
{
    const int length = (int) line.size();
    if (length == 0)
        return 0.0f;
    return read (line, tapAt (delay, length));
}

// Synced example: at 48 kHz and 120 bpm, a division of one quarter gives 24000 samples, dotted
// 36000, triplet 16000.
double StereoDelayProcessor::calculateDelaySamples (const DelayParameters& parameters, double bpm) const noexcept
{
    double delay;
    if (! parameters.sync)
    {
        delay = sampleRate * (double) EffectSafety::finiteOr (parameters.time, 420.0f) / 1000.0;
    }
    else
    {
        const double tempo = ! std::isfinite (bpm) ? 120.0 : bpm < 20.0 ? 20.0 : std::min (bpm, 400.0);
        const auto division = std::clamp (parameters.division, DelayDivision::whole, lastChoice<DelayDivision>);
        const double quarters = quarterNoteMultipliers[(size_t) indexOf (division)];
        // Dotted x 3/2, triplet x 2/3, kept as a fraction so whole-sample
        // delays come out exact.
        const bool dotted = parameters.modifier == Feel::dotted, triplet = parameters.modifier == Feel::triplet;
        const double numerator = dotted ? 3.0 : triplet ? 2.0 : 1.0;
        const double denominator = dotted ? 2.0 : triplet ? 3.0 : 1.0;
        delay = sampleRate * 60.0 * quarters * numerator / (tempo * denominator);
    }

    // Written as a negation so that NaN also ends up at 1, the shortest delay.
    if (! (delay >= 1.0))
        return 1.0;
    return delayLeft.empty() ? delay : std::min (delay, (double) delayLeft.size() - 2.0);
}

void StereoDelayProcessor::process (juce::AudioBuffer<float>& buffer, const DelayParameters& parameters, double bpm) noexcept
{
    if (delayLeft.empty())
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;

    const double target = calculateDelaySamples (parameters, bpm);
    if (target != smoothedDelay.getTargetValue())
        smoothedDelay.setTargetValue (target);
    if (parameters.enabled)
    {
        setRampTarget (smoothedFeedback, EffectSafety::finiteOr (parameters.feedback, smoothedFeedback.getTargetValue()));
        setRampTarget (smoothedMix, EffectSafety::finiteOr (parameters.mix, smoothedMix.getTargetValue()));
    }
    else
    {
        setRampTarget (smoothedFeedback, 0.0f);
        setRampTarget (smoothedMix, 0.0f);
    }

    // Bypasses only after the mix has ramped down to zero, so switching off fades the echoes
    // instead of cutting them.
    if (! parameters.enabled && smoothedMix.getCurrentValue() <= 0.0f && ! smoothedMix.isSmoothing())
    {
        // Once per bypass is enough, since nothing is written meanwhile; switching on again starts
        // without old echoes.
        if (! linesCleared)
        {
            forgetLines();
            linesCleared = true;
        }
        // These ramps keep pace with time during bypass; the mix has already settled.
        smoothedDelay.skip (n);
        smoothedFeedback.skip (n);
        return;
    }
    linesCleared = false;

    const int length = (int) delayLeft.size();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const bool pingPong = parameters.pingPong;

    for (int s = 0; s < n; ++s)
    {
        const double d = smoothedDelay.getNextValue();
        const float fb = smoothedFeedback.getNextValue();
        const float m = smoothedMix.getNextValue();

        const Tap tap = tapAt (d, length);
        const float wetLeft = read (delayLeft, tap);
        const float wetRight = read (delayRight, tap);
        const float inLeft = left[s];
        const float inRight = right != nullptr ? right[s] : inLeft;

        if (pingPong)
        {
            // Each line is fed the other's echo: a click in the left input alone returns left,
            // then right, then left.
            delayLeft[(size_t) writeIndex] = saturate (inLeft + fb * wetRight);
            delayRight[(size_t) writeIndex] = saturate (inRight + fb * wetLeft);
        }
        else
        {
            delayLeft[(size_t) writeIndex] = saturate (inLeft + fb * wetLeft);
            delayRight[(size_t) writeIndex] = saturate (inRight + fb * wetRight);
        }

        left[s] = inLeft * (1.0f - m) + wetLeft * m;
        if (right != nullptr)
            right[s] = inRight * (1.0f - m) + wetRight * m;

        if (++writeIndex >= length)
            writeIndex = 0;
        if (freshSamples < length)
            ++freshSamples;
    }
}
} // namespace Kelmora
