#include <gtest/gtest.h>

#include "dsp/MasterSafetyLimiter.h"

#include <cmath>
#include <random>

using Kelmora::MasterSafetyLimiter;

namespace
{
std::vector<float> runMono (MasterSafetyLimiter& limiter, const std::vector<float>& input, int chunk = 64)
{
    std::vector<float> left (input), right (input);
    for (size_t start = 0; start < input.size(); start += (size_t) chunk)
    {
        const int n = (int) std::min ((size_t) chunk, input.size() - start);
        float* channels[] = { left.data() + start, right.data() + start };
        juce::AudioBuffer<float> buffer (channels, 2, n);
        limiter.process (buffer);
    }
    EXPECT_EQ (left, right);
    return left;
}
} // namespace

TEST (MasterSafetyLimiter, LookaheadIsTheLatency)
{
    const std::pair<double, int> cases[] = { { 44100.0, 66 }, { 48000.0, 72 }, { 96000.0, 144 }, { 22050.0, 33 }, { 100.0, 1 }, { 0.0, 1 } };
    for (auto [rate, expected] : cases)
    {
        MasterSafetyLimiter limiter;
        limiter.prepare ({ rate, 512, 2 });
        EXPECT_EQ (limiter.getLookaheadSamples(), expected) << rate;
    }
}

TEST (MasterSafetyLimiter, QuietSignalPassesDelayedAtUnitGain)
{
    MasterSafetyLimiter limiter;
    limiter.prepare ({ 48000.0, 512, 2 });
    std::vector<float> input (2000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.89f * std::sin ((float) i * 0.05f);
    const auto output = runMono (limiter, input, 100);
    for (size_t i = 72; i < input.size(); ++i)
        ASSERT_EQ (output[i], input[i - 72]) << i;
    for (size_t i = 0; i < 72; ++i)
        ASSERT_EQ (output[i], 0.0f);
    EXPECT_EQ (limiter.getGainReductionDb(), 0.0f);
}

TEST (MasterSafetyLimiter, SinglePeakIsBroughtToThresholdThenRecovers)
{
    MasterSafetyLimiter limiter;
    limiter.prepare ({ 48000.0, 512, 2 });
    std::vector<float> input (48000, 0.0f);
    input[1000] = 1.0f;
    // A constant probe after the peak shows the gain recovering.
    for (size_t i = 1001; i < input.size(); ++i)
        input[i] = 0.5f;
    const auto output = runMono (limiter, input);

    EXPECT_NEAR (output[1000 + 72], MasterSafetyLimiter::threshold, 1.0e-6f);
    // The probe right after the peak leaves while the gain is still held down.
    EXPECT_LT (output[1001 + 72], 0.5f * 0.95f);
    // Recovery towards unity with a 120 ms time constant: after 120 ms about 63 % of the way back.
    const float reducedGain = MasterSafetyLimiter::threshold;
    const float expectedAfterTau = 1.0f - (1.0f - reducedGain) * std::exp (-1.0f);
    const float measured = output[1000 + 72 + 5760] / 0.5f;
    EXPECT_NEAR (measured, expectedAfterTau, 0.01f);
    EXPECT_NEAR (output.back(), 0.5f, 1.0e-3f);
}

TEST (MasterSafetyLimiter, NothingLeavesAboveTheCeiling)
{
    MasterSafetyLimiter limiter;
    limiter.prepare ({ 44100.0, 512, 2 });
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> level (-4.0f, 4.0f);
    std::vector<float> input (44100);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (i / 300) % 2 == 0 ? level (rng) : level (rng) * 0.1f; // bursts of deep and shallow peaks
    const auto output = runMono (limiter, input, 37);
    float largest = 0.0f;
    for (float v : output)
        largest = std::max (largest, std::abs (v));
    EXPECT_LE (largest, MasterSafetyLimiter::ceiling);
    EXPECT_GT (limiter.getGainReductionDb(), 0.0f);
}

TEST (MasterSafetyLimiter, NonFiniteInputComesOutAsSilenceAndLeavesTheGainAlone)
{
    MasterSafetyLimiter limiter;
    limiter.prepare ({ 48000.0, 512, 2 });
    std::vector<float> input (400, 0.25f);
    input[10] = std::numeric_limits<float>::infinity();
    input[11] = -std::numeric_limits<float>::infinity();
    input[12] = std::numeric_limits<float>::quiet_NaN();
    const auto output = runMono (limiter, input);
    EXPECT_EQ (output[10 + 72], 0.0f);
    EXPECT_EQ (output[11 + 72], 0.0f);
    EXPECT_EQ (output[12 + 72], 0.0f);
    EXPECT_EQ (output[13 + 72], 0.25f);
    EXPECT_EQ (limiter.getGainReductionDb(), 0.0f);
}

TEST (MasterSafetyLimiter, SoftCeilingIsContinuousAndMonotonic)
{
    MasterSafetyLimiter limiter;
    float previous = 0.0f;
    for (int i = 0; i <= 20000; ++i)
    {
        const float x = (float) i / 10000.0f;
        const float y = limiter.applySoftCeiling (x);
        ASSERT_GE (y, previous) << x;
        ASSERT_LE (y - previous, 1.34e-4f) << "slope never above 4/3: no jump at " << x;
        ASSERT_EQ (limiter.applySoftCeiling (-x), -y);
        previous = y;
    }
    EXPECT_EQ (limiter.applySoftCeiling (0.5f), 0.5f);
    EXPECT_EQ (limiter.applySoftCeiling (3.0f), MasterSafetyLimiter::ceiling);
}

TEST (MasterSafetyLimiter, ResetForgetsTheDelayLine)
{
    MasterSafetyLimiter limiter;
    limiter.prepare ({ 48000.0, 512, 2 });
    runMono (limiter, std::vector<float> (50, 2.0f));
    limiter.reset();
    EXPECT_EQ (limiter.getGainReductionDb(), 0.0f);
    const auto output = runMono (limiter, std::vector<float> (200, 0.0f));
    for (float v : output)
        ASSERT_EQ (v, 0.0f);
}

TEST (MasterSafetyLimiter, AttackLowersTheGainInAStraightLineOverTheLookahead)
{
    // A steady tone below the threshold, then one peak. The gain must start
    // falling as the peak enters the look-ahead and fall in equal steps, so
    // that it reaches threshold / peak exactly when the peak leaves: a gain
    // that drops in one step clicks on the tone ahead of the peak.
    constexpr double rate = 48000.0;
    constexpr int lookahead = 72;
    constexpr int peakAt = 4800;
    constexpr float toneLevel = 0.5f;
    constexpr float peak = 1.6f;
    const float reducedGain = MasterSafetyLimiter::threshold / peak;

    std::vector<float> input (6000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = toneLevel * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / (float) rate);
    input[peakAt] = peak;

    MasterSafetyLimiter limiter;
    limiter.prepare ({ rate, 512, 2 });
    ASSERT_EQ (limiter.getLookaheadSamples(), lookahead);

    // Chunks that end half-way through the fall and where the gain reaches
    // its floor, so the published reduction can be read at both points.
    std::vector<float> output (input);
    const int halfWay = peakAt + lookahead / 2 - 1;
    const int floorReached = peakAt + lookahead;
    std::vector<float> reported;
    int start = 0;
    for (const int end : { halfWay + 1, floorReached + 1, (int) input.size() })
    {
        float* channels[] = { output.data() + start, output.data() + start };
        juce::AudioBuffer<float> buffer (channels, 1, end - start);
        limiter.process (buffer);
        reported.push_back (limiter.getGainReductionDb());
        start = end;
    }

    // Before the peak enters the look-ahead: the tone, delayed, untouched.
    for (int i = lookahead; i < peakAt; ++i)
        ASSERT_EQ (output[(size_t) i], input[(size_t) (i - lookahead)]) << i;

    // Over the look-ahead the applied gain (output over the delayed tone)
    // falls on a straight line from 1 to threshold / peak.
    int measured = 0;
    for (int k = 0; k < lookahead; ++k)
    {
        const int i = peakAt + k;
        const float delayed = input[(size_t) (i - lookahead)];
        if (std::abs (delayed) < 0.05f)
            continue; // too close to a zero crossing to read the gain
        const float gain = output[(size_t) i] / delayed;
        const float line = 1.0f + (reducedGain - 1.0f) * (float) (k + 1) / (float) lookahead;
        EXPECT_NEAR (gain, line, 2.0e-5f) << "sample " << k << " of the fall";
        ++measured;
    }
    EXPECT_GT (measured, lookahead / 2);

    // The peak leaves exactly at the threshold.
    EXPECT_NEAR (output[(size_t) floorReached], MasterSafetyLimiter::threshold, 1.0e-6f);

    // The published reduction is the gain in dB at the end of each chunk.
    const float gainHalfWay = 1.0f + (reducedGain - 1.0f) * 0.5f;
    EXPECT_NEAR (reported[0], -20.0f * std::log10 (gainHalfWay), 1.0e-3f);
    EXPECT_NEAR (reported[1], 20.0f * std::log10 (peak / MasterSafetyLimiter::threshold), 1.0e-3f);
    EXPECT_NEAR (reported[1], 5.027f, 1.0e-3f);
    EXPECT_LT (reported[2], reported[1]);   // released since
}

TEST (MasterSafetyLimiter, SettledSilenceTakesTheShortWayWithTheSameResult)
{
    // Bursts over the threshold between long silences, through two limiters:
    // one hears the silences as +0.0 (which it passes by the short way once
    // settled), the other as -0.0 (which always takes the sample-by-sample
    // way). Every output sample, and so every state after each silence, is
    // the same.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> loud (-3.0f, 3.0f);
    std::vector<float> positive, negative;
    for (int burst = 0; burst < 4; ++burst)
    {
        for (int i = 0; i < 300 + 97 * burst; ++i)
        {
            const float x = loud (random);
            positive.push_back (x);
            negative.push_back (x);
        }
        positive.insert (positive.end(), (size_t) (48000 + 13 * burst), 0.0f);
        negative.insert (negative.end(), (size_t) (48000 + 13 * burst), -0.0f);
    }

    for (const int chunk : { 64, 512 })
    {
        MasterSafetyLimiter shortWay, longWay;
        shortWay.prepare ({ 48000.0, (juce::uint32) chunk, 2 });
        longWay.prepare ({ 48000.0, (juce::uint32) chunk, 2 });
        const auto a = runMono (shortWay, positive, chunk);
        const auto b = runMono (longWay, negative, chunk);
        ASSERT_EQ (a.size(), b.size());
        int differing = 0;
        for (size_t i = 0; i < a.size(); ++i)
            differing += a[i] == b[i] ? 0 : 1;   // +0.0 and -0.0 compare equal
        EXPECT_EQ (differing, 0) << "chunk " << chunk;
        EXPECT_EQ (shortWay.getGainReductionDb(), longWay.getGainReductionDb());
    }
}
