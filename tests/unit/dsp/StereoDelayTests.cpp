#include <gtest/gtest.h>

#include "dsp/StereoDelayProcessor.h"
#include "support/EffectsTestSupport.h"

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
constexpr float centre = 0.70710677f;
constexpr float voiceLevel = 0.72f;

DelayParameters delayOf (float mix, float feedback, bool pingPong = false)
{
    DelayParameters d;
    d.enabled = true;
    d.mix = mix;
    d.feedback = feedback;
    d.pingPong = pingPong;
    return d;
}

DelayParameters synced (DelayDivision division, Feel modifier)
{
    auto d = delayOf (0.5f, 0.0f);
    d.sync = true;
    d.division = division;
    d.modifier = modifier;
    return d;
}

// The layer playing one click (0.72 in the layer, then silence) through the
// delay; the note starts at the first rendered sample.
Recording clickThroughDelay (double rate, const DelayParameters& delay, double seconds, double bpm = 120.0,
                             bool leftOnly = false)
{
    auto patch = oneShotSnapshot();
    patch.delay = delay;
    EffectsLayerRig rig (rate, makeClickSample (rate, 1.0f, leftOnly), patch);
    rig.bpm = bpm;
    rig.render (0.1); // the delay time's glide from its start value
    return rig.render (seconds, EffectsLayerRig::atFirstChunk (noteOn (60)));
}

// Index of the first non-zero sample after `after`.
size_t nextSound (const std::vector<float>& x, size_t after)
{
    return firstNonZero (x, after + 1, x.size());
}

// Runs a lone delay over a stereo input in chunks of 64.
void runDelay (StereoDelayProcessor& delay, const DelayParameters& parameters, std::vector<float>& left,
               std::vector<float>& right, double bpm = 120.0)
{
    juce::AudioBuffer<float> buffer (2, 64);
    for (size_t done = 0; done < left.size(); done += 64)
    {
        const int n = (int) std::min<size_t> (64, left.size() - done);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, left[done + (size_t) i]);
            buffer.setSample (1, i, right[done + (size_t) i]);
        }
        delay.process (buffer, parameters, bpm);
        for (int i = 0; i < n; ++i)
        {
            left[done + (size_t) i] = buffer.getSample (0, i);
            right[done + (size_t) i] = buffer.getSample (1, i);
        }
    }
}
} // namespace

//==============================================================================
// The echo of a click lands exactly one delay time after it: synced divisions
// at 120 BPM and the free mode's default 420 ms, at 44.1 kHz.
TEST (StereoDelay, EchoLandsOneDelayTimeAfterTheClick)
{
    const double rate = 44100.0;
    struct Case { const char* name; DelayParameters delay; size_t expected; };
    const Case cases[] = {
        { "1/4 at 120 BPM", synced (DelayDivision::quarter, Feel::straight), 22050 },
        { "1/4 dotted", synced (DelayDivision::quarter, Feel::dotted), 33075 },
        { "1/4 triplet", synced (DelayDivision::quarter, Feel::triplet), 14700 },
        { "1/8 triplet", synced (DelayDivision::eighth, Feel::triplet), 7350 },
        { "free 420 ms", delayOf (0.5f, 0.0f), 18522 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = clickThroughDelay (rate, c.delay, 0.9);
        const float click = voiceLevel * centre;
        ASSERT_EQ (firstNonZero (out.left, 0, out.size()), 0u);
        EXPECT_NEAR (out.left[0], 0.5f * click, 1e-6f) << "the dry click at half level";
        const auto echo = nextSound (out.left, 0);
        EXPECT_EQ (echo, c.expected);
        EXPECT_NEAR (out.left[echo], 0.5f * std::tanh (voiceLevel) * centre, 1e-6f) << "the wet click, saturated once";
        EXPECT_EQ (nextSound (out.left, echo), out.size()) << "no feedback, no second echo";
    }
}

// The synced time follows the host tempo, which counts between 20 and 400 BPM
// (120 when it is not a number); the line holds 8 seconds and 2 samples at
// most, which "1/1" dotted at 20 BPM (18 s) reaches.
TEST (StereoDelay, TempoLimitsAndTheEightSecondLine)
{
    const double rate = 44100.0;
    struct Case { const char* name; DelayParameters delay; double bpm; size_t expected; double seconds; };
    const Case cases[] = {
        { "1/1 dotted at 20 BPM", synced (DelayDivision::whole, Feel::dotted), 20.0, 352802, 8.1 },
        { "1/16 at 0 BPM acts as 20", synced (DelayDivision::sixteenth, Feel::straight), 0.0, 33075, 0.9 },
        { "1/4 at 1000 BPM acts as 400", synced (DelayDivision::quarter, Feel::straight), 1000.0, 6615, 0.2 },
        { "1/4 at NaN BPM acts as 120", synced (DelayDivision::quarter, Feel::straight), std::numeric_limits<double>::quiet_NaN(), 22050, 0.6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = clickThroughDelay (rate, c.delay, c.seconds, c.bpm);
        EXPECT_EQ (nextSound (out.left, 0), c.expected);
    }
}

// A delay between whole samples reads the line with linear interpolation:
// "1/64" triplet at 400 BPM is 275.625 samples, so the echo's first sample
// (275) carries 0.375 of the click and the next 0.625.
TEST (StereoDelay, FractionalDelaysInterpolateLinearly)
{
    const double rate = 44100.0;
    const auto out = clickThroughDelay (rate, synced (DelayDivision::sixtyFourth, Feel::triplet), 0.1, 400.0);
    const float wet = 0.5f * std::tanh (voiceLevel) * centre;
    EXPECT_EQ (nextSound (out.left, 0), 275u);
    EXPECT_NEAR (out.left[275], 0.375f * wet, 1e-6f);
    EXPECT_NEAR (out.left[276], 0.625f * wet, 1e-6f);
    EXPECT_EQ (nextSound (out.left, 276), out.size());
}

// Ping-pong: a click on the left echoes left, then right, then left, each
// repeat the previous one fed back through tanh; only the recirculated signal
// crosses. Without ping-pong the repeats stay on the left.
TEST (StereoDelay, PingPongAlternatesSidesWithSaturatedRepeats)
{
    const double rate = 44100.0;
    const float mix = 0.5f, fb = 0.8f;
    const size_t d = 4410; // 100 ms
    const float first = std::tanh (voiceLevel);
    const float second = std::tanh (fb * first);
    const float third = std::tanh (fb * second);

    auto soundsAt = [] (const std::vector<float>& x, size_t end)
    {
        std::vector<size_t> at;
        for (size_t i = 0; i < end; ++i)
            if (x[i] != 0.0f)
                at.push_back (i);
        return at;
    };

    for (bool pingPong : { true, false })
    {
        SCOPED_TRACE (pingPong ? "ping-pong" : "straight");
        auto delay = delayOf (mix, fb, pingPong);
        delay.time = 100.0f;
        const auto out = clickThroughDelay (rate, delay, 0.4, 120.0, true);
        const size_t end = 3 * d + d / 2;

        EXPECT_NEAR (out.left[d], mix * first * centre, 1e-6f);
        if (pingPong)
        {
            EXPECT_NEAR (out.right[2 * d], mix * second * centre, 1e-6f);
            EXPECT_NEAR (out.left[3 * d], mix * third * centre, 1e-6f);
            EXPECT_EQ (soundsAt (out.left, end), (std::vector<size_t> { 0, d, 3 * d }));
            EXPECT_EQ (soundsAt (out.right, end), (std::vector<size_t> { 2 * d }));
        }
        else
        {
            EXPECT_NEAR (out.left[2 * d], mix * second * centre, 1e-6f);
            EXPECT_NEAR (out.left[3 * d], mix * third * centre, 1e-6f);
            EXPECT_EQ (soundsAt (out.left, end), (std::vector<size_t> { 0, d, 2 * d, 3 * d }));
            EXPECT_TRUE (soundsAt (out.right, end).empty());
        }
    }
}

// Mix 0 with the delay on passes the layer bit for bit while the lines fill.
TEST (StereoDelay, MixZeroIsBitExact)
{
    const double rate = 44100.0;
    const auto sample = makeSampleData (makeSineAudio ((int) rate, rate, 441.0, 0.5f), rate);
    EffectsLayerRig baseline (rate, sample);
    auto patch = baselineSnapshot();
    patch.delay = delayOf (0.0f, 0.9f, true);
    patch.delay.time = 50.0f;
    EffectsLayerRig delayed (rate, sample, patch);

    const auto expected = baseline.render (0.5, EffectsLayerRig::atFirstChunk (noteOn (60)));
    const auto out = delayed.render (0.5, EffectsLayerRig::atFirstChunk (noteOn (60)));
    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
}

// Switched off, the wet part fades over 25 ms and the layer then passes
// exactly as without the delay; switched on again, nothing written before
// comes back: the first sound after a new click is that click's own echo.
TEST (StereoDelay, DisablingReturnsTheDrySignalAndForgetsTheLines)
{
    const double rate = 44100.0;
    const int chunk = 64;
    const auto chunkAt = [&] (double seconds) { return (int) (seconds * rate) / chunk; };
    const auto noteAt = [&] (std::initializer_list<double> times)
    {
        std::vector<int> chunks;
        for (double t : times)
            chunks.push_back (chunkAt (t));
        return [chunks] (int index)
        {
            juce::MidiBuffer midi;
            if (std::find (chunks.begin(), chunks.end(), index) != chunks.end())
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
            return midi;
        };
    };
    const auto clicks = noteAt ({ 0.0, 0.3, 1.2 });

    auto patch = oneShotSnapshot();
    EffectsLayerRig dry (rate, makeClickSample (rate), patch);
    patch.delay = delayOf (0.5f, 0.9f);
    patch.delay.time = 500.0f;
    EffectsLayerRig rig (rate, makeClickSample (rate), patch);
    rig.render (0.1);

    const auto reference = dry.render (2.0, clicks);
    const auto out = rig.render (2.0, clicks, [&] (LayerParameterSnapshot& s, int index)
    {
        s.delay.enabled = index < chunkAt (0.2) || index >= chunkAt (1.0);
    });

    const auto from = [&] (double t) { return (size_t) (chunkAt (t) * chunk); };
    const std::vector<float> dryPart (reference.left.begin() + (long) from (0.23), reference.left.begin() + (long) from (1.0));
    const std::vector<float> outPart (out.left.begin() + (long) from (0.23), out.left.begin() + (long) from (1.0));
    EXPECT_EQ (outPart, dryPart) << "disabled: the dry signal alone";

    EXPECT_TRUE (allZero (out.left, from (1.0), from (1.2))) << "re-enabled: the old repeats are gone";
    const size_t click = from (1.2);
    EXPECT_GT (out.left[click], 0.0f);
    EXPECT_EQ (nextSound (out.left, click), click + 22050) << "the first sound after the click is its own echo";
}

// A time change glides over 60 ms, and the read position keeps double
// precision: at 192 kHz and 3 s (576,000 samples, where a float position
// moves in steps of 1/16 sample) a 1 ms change still moves the echo of a
// tone smoothly, without steps or a jump at the end.
TEST (StereoDelay, TimeChangesGlideSmoothlyDeepInTheLine)
{
    const double rate = 192000.0;
    StereoDelayProcessor delay;
    delay.prepare ({ rate, 64, 2 });

    auto parameters = delayOf (1.0f, 0.0f);
    parameters.time = 3000.0f;
    const int total = (int) (3.2 * rate);
    std::vector<float> left ((size_t) total), right ((size_t) total);
    for (int i = 0; i < total; ++i)
        left[(size_t) i] = right[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate);
    const auto input = left;
    runDelay (delay, parameters, left, right);

    // Keep feeding the tone, now with 2999 ms.
    std::vector<float> gliding (input.begin() + (long) (0.5 * rate), input.begin() + (long) (0.7 * rate));
    std::vector<float> glidingRight = gliding;
    parameters.time = 2999.0f;
    runDelay (delay, parameters, gliding, glidingRight);

    // A pure 1 kHz tone of 0.5 has second differences up to 0.5 (2 pi 1000 / 192000)^2;
    // the glide bends its pitch by 1/60 (a small kink where it starts). A read
    // position held in float would move in 1/16-sample steps or stand still
    // and jump at the end, far beyond this.
    const float toneCurve = 0.5f * (float) std::pow (2.0 * juce::MathConstants<double>::pi * 1000.0 / rate, 2.0);
    float largestCurve = 0.0f;
    for (size_t i = 2; i < gliding.size(); ++i)
        largestCurve = std::max (largestCurve, std::abs (gliding[i] - 2.0f * gliding[i - 1] + gliding[i - 2]));
    EXPECT_LT (largestCurve, 1.4f * toneCurve);
    EXPECT_GT (peak (gliding, 0, gliding.size()), 0.99f * std::tanh (0.5f)) << "the tone, saturated as it went in";
}

//==============================================================================
// Properties: silence stays silence; without ping-pong a left-only input never
// reaches the right; a mix change ramps over 25 ms.
TEST (StereoDelay, SilenceStereoAndMixRamp)
{
    const double rate = 48000.0;
    {
        StereoDelayProcessor delay;
        delay.prepare ({ rate, 64, 2 });
        std::vector<float> left (48000, 0.0f), right (48000, 0.0f);
        runDelay (delay, delayOf (0.7f, 0.9f, true), left, right);
        EXPECT_TRUE (allZero (left, 0, left.size()) && allZero (right, 0, right.size()));
    }
    {
        StereoDelayProcessor delay;
        delay.prepare ({ rate, 64, 2 });
        std::vector<float> left (48000, 0.0f), right (48000, 0.0f);
        for (size_t i = 0; i < left.size(); i += 1000)
            left[i] = 0.5f;
        auto parameters = delayOf (0.7f, 0.9f, false);
        parameters.time = 30.0f;
        runDelay (delay, parameters, left, right);
        EXPECT_TRUE (allZero (right, 0, right.size()));
        EXPECT_GT (peak (left, 40000, 48000), 0.3f);
    }
    {
        // DC into empty lines with a 1 s delay: the output is (1 - mix) x DC
        // and falls from 1 to 0 over 25 ms when the mix jumps to 1.
        StereoDelayProcessor delay;
        delay.prepare ({ rate, 64, 2 });
        std::vector<float> left (9600, 0.25f), right (9600, 0.25f);
        auto parameters = delayOf (0.0f, 0.0f);
        parameters.time = 1000.0f;
        runDelay (delay, parameters, left, right);
        std::fill (left.begin(), left.end(), 0.25f);
        std::fill (right.begin(), right.end(), 0.25f);
        parameters.mix = 1.0f;
        runDelay (delay, parameters, left, right);
        int between = 0;
        for (float v : left)
            if (v > 0.0f && v < 0.25f)
                ++between;
        EXPECT_NEAR (between, (int) (0.025 * rate), 1);
        EXPECT_LE (largestStep (left, 0, left.size()), 1.01f * 0.25f / (float) (0.025 * rate));
    }
}
