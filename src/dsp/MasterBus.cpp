/*
 * Processes a mix in place and measures it, chunk by chunk. Gain ramp, declick and meter keep
 * their state between calls, so a ramp or fade can outlast a chunk. prepare turns their times into
 * per-sample values and must run again when the sample rate changes. The declick remembers the
 * last sample it wrote, so chunks have to pass through it even when no fade starts.
 */
#include "dsp/MasterBus.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
void MasterBus::prepare (const juce::dsp::ProcessSpec& spec)
{
    const double sampleRate = spec.sampleRate;
    outputGain.reset (sampleRate, 0.025);

    limiter.prepare (spec);

    declickLength = std::max (16, (int) std::nearbyint (0.002 * sampleRate)); // rounds half to even
    declickRemaining = 0;
    declickOffset[0] = declickOffset[1] = 0.0f;
    lastOutputSample[0] = lastOutputSample[1] = 0.0f;
    haveLastOutput = false;

    const double r = std::max (sampleRate, 1.0);
    // One-pole low-pass factor, about 0.0207 at 48000 Hz.
    meterLowpassCoefficient = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 160.0 / r));
    // A peak falls to about 37 % in 0.18 s, whatever the sample rate.
    meterDecay = (float) std::exp (-1.0 / (0.18 * r));
    meterLowpassState = bassPeak = treblePeak = 0.0f;
}

void MasterBus::setOutputGainNow (float outputGainDb)
{
    outputGain.setCurrentAndTargetValue (gainFromDecibels (outputGainDb));
}

void MasterBus::reset()
{
    limiter.reset();
    // Clearing the flag is enough: the stored samples are ignored until declick has written new
    // ones.
    haveLastOutput = false;
    declickRemaining = 0;
}

void MasterBus::applyOutputGain (juce::AudioBuffer<float>& buffer, float outputGainDb) noexcept
{
    outputGain.setTargetValue (gainFromDecibels (outputGainDb));

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    if (! outputGain.isSmoothing())
    {
        const float gain = outputGain.getCurrentValue();
        if (gain != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c], gain, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // One step per sample, shared by the channels; stepping inside the channel loop would
        // shorten the ramp and unbalance the channels.
        const float gain = outputGain.getNextValue();
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= gain;
    }
}

void MasterBus::declick (juce::AudioBuffer<float>& buffer, bool startFade) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    if (startFade && numSamples > 0 && haveLastOutput)
    {
        declickSpan = declickRemaining = declickLength;
        // With a last output of 0.5 and a new first sample of -0.1 the offset is 0.6; its weight
        // starts at 1, so the output resumes at 0.5.
        declickOffset[0] = lastOutputSample[0] - left[0];
        if (right != nullptr)
            declickOffset[1] = lastOutputSample[1] - right[0];
    }

    for (int i = 0; i < numSamples && declickRemaining > 0; ++i)
    {
        const float x = (float) declickRemaining / (float) std::max (declickSpan, 1);
        const float w = x * x * (3.0f - 2.0f * x);
        left[i] += declickOffset[0] * w;
        if (right != nullptr)
            right[i] += declickOffset[1] * w;
        --declickRemaining;
    }

    if (numSamples > 0)
    {
        // Stored after the offset is added, so a jump during a running fade still joins on
        // smoothly.
        lastOutputSample[0] = left[numSamples - 1];
        if (right != nullptr)
            lastOutputSample[1] = right[numSamples - 1];
        haveLastOutput = true;
    }
}

bool MasterBus::followLevels (const juce::AudioBuffer<float>& buffer, Levels& levels) noexcept
{
    if (buffer.getNumChannels() == 0)
        return false;

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        bassPeak *= meterDecay;
        treblePeak *= meterDecay;
        const float mid = (left[i] + right[i]) * 0.5f;
        // The treble band is what the low-pass leaves of the mid signal.
        meterLowpassState += (mid - meterLowpassState) * meterLowpassCoefficient;
        bassPeak = std::max (bassPeak, std::abs (meterLowpassState));
        treblePeak = std::max (treblePeak, std::abs (mid - meterLowpassState));
    }

    // std::max keeps the old peak when compared with a NaN, so the peaks can look finite while the
    // filter state is not; the state is therefore tested too.
    if (! std::isfinite (bassPeak) || ! std::isfinite (treblePeak) || ! std::isfinite (meterLowpassState))
        bassPeak = treblePeak = meterLowpassState = 0.0f;

    levels = { bassPeak, treblePeak };
    return true;
}
} // namespace Kelmora
