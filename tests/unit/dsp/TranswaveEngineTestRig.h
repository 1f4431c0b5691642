#pragma once

// The Transwave engine's test rig: the reference patch with the engine heard,
// the layer and the engine alone, samples of noise and of constant or sine
// frames, and measures of period, correlation and high-frequency energy.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "dsp/KelmLayerEngine.h"
#include "dsp/TranswaveEngine.h"
#include "support/AudioThreadTrap.h"
#include "support/BaselinePatch.h"
#include "support/EngineRigs.h"
#include "support/LoadedSampleScene.h"
#include "support/ProcessorHarness.h"
#include "support/TrappedBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <random>
#include <thread>

namespace TranswaveEngineTest
{
using namespace Kelmora;
using namespace KelmoraTest;

inline constexpr float voiceLevel = 0.5f;  // one Transwave voice at full velocity and envelope
inline const float centre = std::sqrt (0.5f);
inline constexpr auto step = TranswaveMorph::step, linear = TranswaveMorph::linear, spectral = TranswaveMorph::spectral;
inline const char* morphName (TranswaveMorph morph) { return choiceNames<TranswaveMorph>[(size_t) indexOf (morph)]; }

//==============================================================================
// The reference patch with the Transwave engine heard: a layer engine whose
// router has finished its fade to Transwave before anything is played.
inline LayerParameterSnapshot withTranswaveHeard (LayerParameterSnapshot snapshot, TranswaveMorph morph)
{
    snapshot.bypassEngine = false;
    snapshot.engineMode = PlaybackMode::transwave;
    snapshot.transwaveMorph = morph;
    return snapshot;
}

struct TranswaveLayerRig : LayerEngineRig
{
    TranswaveLayerRig (double outputRate, std::shared_ptr<const SampleData> sample, TranswaveMorph morph, int chunkSize = 64)
        : LayerEngineRig (outputRate, std::move (sample), withTranswaveHeard (baselineSnapshot(), morph), chunkSize, (int) (0.03 * outputRate))
    {
    }
};

// The Transwave engine alone, for behaviour the layer would only blur.
struct TranswaveRig : PlaybackEngineRig<TranswaveEngine>
{
    TranswaveRig (double outputRate, std::shared_ptr<const SampleData> sample, TranswaveMorph morph, int chunkSize = 64)
        : PlaybackEngineRig (outputRate, std::move (sample), withTranswaveHeard (directSnapshot(), morph), chunkSize)
    {
    }
};

//==============================================================================
// Samples.

// Noise smoothed by a moving average of `smoothing` samples (1: white).
inline std::shared_ptr<const SampleData> noiseSample (int length, double rate = 44100.0, int channels = 1, int smoothing = 1)
{
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, uniform (random));

    if (smoothing > 1)
    {
        juce::AudioBuffer<float> smooth (channels, length);
        for (int c = 0; c < channels; ++c)
        {
            double sum = 0.0;
            for (int i = 0; i < length; ++i)
            {
                sum += audio.getSample (c, i) - (i >= smoothing ? audio.getSample (c, i - smoothing) : 0.0f);
                smooth.setSample (c, i, (float) (sum / std::sqrt ((double) smoothing)));
            }
        }
        return makeSampleData (std::move (smooth), rate);
    }
    return makeSampleData (std::move (audio), rate);
}

// Frames of `frameLength` samples, frame k holding levels[k] throughout.
inline std::shared_ptr<const SampleData> dcFramesSample (int frameLength, const std::vector<float>& levels, double rate = 44100.0)
{
    juce::AudioBuffer<float> audio (1, frameLength * (int) levels.size());
    for (size_t k = 0; k < levels.size(); ++k)
        juce::FloatVectorOperations::fill (audio.getWritePointer (0, (int) k * frameLength), levels[k], frameLength);
    return makeSampleData (std::move (audio), rate);
}

// Frames of `frameLength` samples, frame k holding one cycle of a sine of
// amplitude amplitudes[k] (negative: the sine upside down).
inline std::shared_ptr<const SampleData> sineFramesSample (int frameLength, const std::vector<float>& amplitudes, int harmonic = 1,
                                                    double rate = 44100.0)
{
    juce::AudioBuffer<float> audio (1, frameLength * (int) amplitudes.size());
    for (size_t k = 0; k < amplitudes.size(); ++k)
        for (int j = 0; j < frameLength; ++j)
            audio.setSample (0, (int) k * frameLength + j,
                             amplitudes[k] * (float) std::sin (2.0 * juce::MathConstants<double>::pi * harmonic * j / frameLength));
    return makeSampleData (std::move (audio), rate);
}

//==============================================================================
// Measurements.

inline double correlation (const std::vector<float>& x, size_t begin, size_t end, int lag)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = begin; i + (size_t) lag < end; ++i, ++count)
        sum += (double) x[i] * (double) x[i + (size_t) lag];
    return count > 0 ? sum / (double) count : 0.0;
}

// The period of a periodic signal in samples, to a small fraction of a sample:
// the strongest autocorrelation lag between the bounds, refined at ever larger
// multiples of the period with a parabola through the peak.
inline double measurePeriod (const std::vector<float>& x, size_t begin, size_t end, int minLag, int maxLag)
{
    int best = minLag;
    double bestValue = -1e300;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (const double c = correlation (x, begin, end, lag); c > bestValue)
            bestValue = c, best = lag;

    double period = best;
    const int longest = (int) (((double) (end - begin) / 2.0 - 10.0) / (best + 1.0));
    for (const int multiple : { 1, 8, 64, longest })
    {
        const auto centreLag = (int) std::lround (period * multiple);
        if (multiple > longest || centreLag + 4 >= (int) (end - begin) / 2)
            break;
        int peakLag = centreLag;
        double peakValue = -1e300;
        for (int lag = centreLag - 3; lag <= centreLag + 3; ++lag)
            if (const double c = correlation (x, begin, end, lag); c > peakValue)
                peakValue = c, peakLag = lag;
        const double before = correlation (x, begin, end, peakLag - 1);
        const double after = correlation (x, begin, end, peakLag + 1);
        const double denominator = before - 2.0 * peakValue + after;
        const double shift = denominator != 0.0 ? 0.5 * (before - after) / denominator : 0.0;
        period = ((double) peakLag + shift) / multiple;
    }
    return period;
}

// Share of the signal's energy (Hann-windowed, 8192 points from `begin`) in
// the bins at or above `fraction` of the sample rate.
inline double energyShareAbove (const std::vector<float>& x, size_t begin, double fraction)
{
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = x[begin + (size_t) i] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    double total = 0.0, above = 0.0;
    const int firstAbove = (int) std::ceil (fraction * size);
    for (int k = 1; k <= size / 2; ++k)
    {
        const double e = (double) data[(size_t) k] * data[(size_t) k];
        total += e;
        if (k >= firstAbove)
            above += e;
    }
    return total > 0.0 ? above / total : 0.0;
}

// Cycle k of a note that starts at sample 0 covers [k P, (k + 1) P).
struct Cycles
{
    double period;
    size_t firstSample (int k) const { return (size_t) std::ceil (k * period); }
    size_t middleSample (int k) const { return (size_t) std::lround ((k + 0.5) * period); }
};
} // namespace TranswaveEngineTest
