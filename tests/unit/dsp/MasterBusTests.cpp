// The master bus on its own: output gain, declick and the disco level follower.
#include <gtest/gtest.h>

#include "dsp/MasterBus.h"
#include "support/SignalMeasures.h"

#include <cmath>
#include <limits>
#include <vector>

using Kelmora::MasterBus;

namespace
{
// Stereo, with a level of its own for each side, so that a mix-up between channels shows.
juce::AudioBuffer<float> constantBuffer (int numSamples, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, numSamples);
    return buffer;
}
} // namespace

// Zeros must stay exactly zero through gain, declick and limiter, also while those are busy.
TEST (MasterBus, SilenceInGivesSilenceOut)
{
    MasterBus bus;
    bus.prepare ({ 48000.0, 512, 2 });
    bus.setOutputGainNow (6.0f);
    for (int chunk = 0; chunk < 20; ++chunk)
    {
        auto buffer = constantBuffer (64, 0.0f, 0.0f);
        // The step from +6 to -20 dB comes at chunk 10. The 640 samples left are fewer than the
        // 1200 of the ramp, so the gain is still moving at the end.
        bus.applyOutputGain (buffer, chunk < 10 ? 6.0f : -20.0f);
        // Asks for a declick once, in the middle of silence, where it must not add a signal.
        bus.declick (buffer, chunk == 5);
        bus.limit (buffer);
        EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f) << chunk;
    }
}

TEST (MasterBus, OutputGainRampsInAStraightLineOver25ms)
{
    constexpr double rate = 48000.0;
    constexpr int rampSamples = 1200;
    MasterBus bus;
    bus.prepare ({ rate, 512, 2 });
    // Sets the starting gain without a ramp; otherwise the straight line measured below would not
    // begin at 1.
    bus.setOutputGainNow (0.0f);

    // Left and right carry different levels: each keeps its own.
    std::vector<float> left, right;
    for (int chunk = 0; chunk < 30; ++chunk)
    {
        auto buffer = constantBuffer (64, 0.5f, 0.25f);
        // The new gain arrives with chunk 2, so sample 127 is the last at unity and sample 128 the
        // first step of the ramp.
        bus.applyOutputGain (buffer, chunk < 2 ? 0.0f : -6.0f);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 64);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 64);
    }

    const float target = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_EQ (left[127], 0.5f);
    // The line is straight in gain, not in decibels. At k = 600 the gain is 1 + (0.501 - 1) * 0.5
    // = 0.751, where a ramp in dB would be at 0.708.
    for (int k = 1; k <= rampSamples; ++k)
    {
        const float expected = 1.0f + (target - 1.0f) * (float) k / (float) rampSamples;
        ASSERT_NEAR (left[(size_t) (127 + k)], 0.5f * expected, 2.0e-5f) << k;
        ASSERT_NEAR (right[(size_t) (127 + k)], 0.25f * expected, 1.0e-5f) << k;
    }
    EXPECT_NEAR (left.back(), 0.5f * target, 1.0e-6f);
}

TEST (MasterBus, GainAtOrBelowMinus100dBIsSilence)
{
    // Minus infinity is included because it must end as a gain of 0 and not as a value that is not
    // a number.
    for (const float dB : { -100.0f, -150.0f, -std::numeric_limits<float>::infinity() })
    {
        MasterBus bus;
        bus.prepare ({ 44100.0, 512, 2 });
        // Start and target are the same, so no ramp is involved and the very first sample has to
        // be exactly 0.
        bus.setOutputGainNow (dB);
        auto buffer = constantBuffer (64, 0.8f, -0.8f);
        bus.applyOutputGain (buffer, dB);
        EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f) << dB;
    }
}

TEST (MasterBus, DiscoLevelsSplitAt160HzAndStartAgainAfterNonFiniteInput)
{
    MasterBus bus;
    bus.prepare ({ 48000.0, 512, 2 });
    bus.setOutputGainNow (0.0f);
    MasterBus::Levels levels;

    // The split is one pole at 160 Hz: a tone at f shows 1 / sqrt (1 + (f/160)^2)
    // of its peak in the bass and (f/160) times that in the treble.
    auto bassShare = [] (double f) { return (float) (1.0 / std::sqrt (1.0 + (f / 160.0) * (f / 160.0))); };
    // At 50 Hz the shares are 0.954 for bass and 0.298 for treble, so a tone of peak 0.5 should
    // read 0.477 and 0.149.
    auto trebleShare = [&] (double f) { return (float) (f / 160.0) * bassShare (f); };
    // A tenth of a second on both channels, five full periods at 50 Hz, which gives the follower
    // time to reach the peak.
    auto tone = [] (double frequency)
    {
        juce::AudioBuffer<float> buffer (2, 4800);
        for (int i = 0; i < 4800; ++i)
        {
            const auto v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 48000.0);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        return buffer;
    };

    ASSERT_TRUE (bus.followLevels (tone (50.0), levels));
    EXPECT_NEAR (levels.bass, 0.5f * bassShare (50.0), 0.02f);
    EXPECT_NEAR (levels.treble, 0.5f * trebleShare (50.0), 0.02f);

    // Prepared again so that the 5 kHz reading does not start from the levels of the 50 Hz tone.
    bus.prepare ({ 48000.0, 512, 2 });
    bus.setOutputGainNow (0.0f);
    ASSERT_TRUE (bus.followLevels (tone (5000.0), levels));
    EXPECT_NEAR (levels.bass, 0.5f * bassShare (5000.0), 0.02f);
    EXPECT_NEAR (levels.treble, 0.5f * trebleShare (5000.0), 0.02f);

    // A value that is not a number or infinite never reaches the published
    // levels: the follower starts again from 0 and then follows as before.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        auto buffer = constantBuffer (64, 0.3f, 0.3f);
        // One bad sample on one channel, with finite samples of 0.3 after it. The levels for this
        // chunk must still be exactly 0.
        buffer.setSample (0, 10, bad);
        ASSERT_TRUE (bus.followLevels (buffer, levels));
        EXPECT_EQ (levels.bass, 0.0f) << bad;
        EXPECT_EQ (levels.treble, 0.0f) << bad;

        // There is no prepare in between: the follower has to recover by itself and reach the same
        // bass level as a fresh one.
        ASSERT_TRUE (bus.followLevels (tone (50.0), levels));
        EXPECT_TRUE (std::isfinite (levels.bass) && std::isfinite (levels.treble));
        EXPECT_NEAR (levels.bass, 0.5f * bassShare (50.0), 0.02f) << bad;
    }

    // A chunk without channels follows nothing.
    juce::AudioBuffer<float> none;
    // The return value tells the caller that `levels` holds nothing new from this chunk.
    EXPECT_FALSE (bus.followLevels (none, levels));
}
