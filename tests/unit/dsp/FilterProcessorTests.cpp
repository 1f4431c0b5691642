#include <gtest/gtest.h>

#include "dsp/FilterProcessor.h"
#include "support/EffectsTestSupport.h"

#include <complex>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
constexpr float centre = 0.70710677f;

using enum FilterType;

FilterParameters filterOf (FilterType type, float cutoff, float resonance = 0.7f, float drive = 0.0f)
{
    FilterParameters f;
    f.enabled = true;
    f.type = type;
    f.cutoff = cutoff;
    f.resonance = resonance;
    f.drive = drive;
    return f;
}

// Runs a lone filter over `input` (both channels the same) in chunks of 64.
std::vector<float> runFilter (FilterProcessor& filter, const FilterParameters& parameters, const std::vector<float>& input,
                              std::vector<float>* right = nullptr, const std::vector<float>* rightInput = nullptr)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer (2, 64);
    for (size_t done = 0; done < input.size(); done += 64)
    {
        const int n = (int) std::min<size_t> (64, input.size() - done);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, input[done + (size_t) i]);
            buffer.setSample (1, i, rightInput != nullptr ? (*rightInput)[done + (size_t) i] : input[done + (size_t) i]);
        }
        filter.process (buffer, parameters);
        for (int i = 0; i < n; ++i)
        {
            left.push_back (buffer.getSample (0, i));
            if (right != nullptr)
                right->push_back (buffer.getSample (1, i));
        }
    }
    return left;
}

// |H(f)| of a measured impulse response.
double magnitudeAt (const std::vector<float>& h, double frequency, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * (double) n / rate);
    return std::abs (sum);
}

std::vector<float> sine (int numSamples, double rate, double frequency, float amplitude)
{
    std::vector<float> x ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    return x;
}
} // namespace

//==============================================================================
// Switched off, the filter leaves the layer exactly as the reference patch
// plays it, whatever its other settings do meanwhile.
TEST (Filter, DisabledIsBitIdenticalToTheBaseline)
{
    const double rate = 44100.0;
    const auto sample = makeSampleData (makeSineAudio ((int) rate, rate, 441.0, 0.5f), rate);
    EffectsLayerRig baseline (rate, sample);
    EffectsLayerRig wandering (rate, sample);

    const auto expected = baseline.render (0.3, EffectsLayerRig::atFirstChunk (noteOn (60)));
    const auto out = wandering.render (0.3, EffectsLayerRig::atFirstChunk (noteOn (60)), [] (LayerParameterSnapshot& s, int index)
    {
        s.filter.enabled = false;
        s.filter.type = choiceAt<FilterType> (index % (int) choiceNames<FilterType>.size());
        s.filter.cutoff = 30.0f + (float) (index * 97 % 15000);
        s.filter.resonance = 10.0f;
        s.filter.drive = 24.0f;
    });

    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
}

// The drive is tanh of the driven signal with no make-up gain: the reference
// patch's 0.072 in the layer, driven by 24 dB (x 15.848932) through LP 12 at
// 20 kHz (which passes DC), leaves centre pan at 0.70710677 x tanh(1.1411).
TEST (Filter, Lp12At20kHzWith24dBDriveGivesTanhOfTheDrivenLevel)
{
    const double rate = 44100.0;
    auto patch = baselineSnapshot();
    patch.filter = filterOf (lp12, 20000.0f, 0.7f, 24.0f);
    EffectsLayerRig rig (rate, makeSampleData (makeBaselineDcAudio(), rate), patch);

    const auto out = rig.render (0.3, EffectsLayerRig::atFirstChunk (noteOn (60)));
    const float expected = 0.70710677f * std::tanh (15.848932f * 0.072f);
    EXPECT_NEAR (out.left.back(), expected, 2e-6f);
    EXPECT_NEAR (out.right.back(), expected, 2e-6f);
}

// DC through each type: high-pass and band-pass remove it; low-pass and notch
// pass it unchanged.
TEST (Filter, DirectCurrentThroughEveryType)
{
    const double rate = 44100.0;
    struct Case { FilterType type; float dcGain; };
    const Case cases[] = { { lp12, 1.0f }, { lp24, 1.0f }, { bp12, 0.0f }, { hp12, 0.0f },
                           { hp24, 0.0f }, { bp24, 0.0f }, { notch12, 1.0f }, { notch24, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << indexOf (c.type));
        auto patch = baselineSnapshot();
        patch.filter = filterOf (c.type, 1000.0f);
        EffectsLayerRig rig (rate, makeSampleData (makeBaselineDcAudio(), rate), patch);
        const auto out = rig.render (0.5, EffectsLayerRig::atFirstChunk (noteOn (60)));
        EXPECT_NEAR (out.left.back(), c.dcGain * baselineLayerLevel, 1e-5f);
        EXPECT_NEAR (out.right.back(), c.dcGain * baselineLayerLevel, 1e-5f);
    }
}

// The combs, measured from their impulse responses: "Comb +" peaks at every
// multiple of the tune and dips half-way between; "Comb -" (half the delay,
// negative feedback) peaks at odd multiples and dips at even ones. At DC they
// give sqrt((1 + fb) / (1 - fb)) and its inverse; resonance 0.2 is feedback
// 0.25 and 10 is 0.97, and the output is scaled by sqrt(1 - fb^2).
TEST (Filter, CombPeaksAndDirectCurrentGains)
{
    const double rate = 48000.0;
    const float tune = 1000.0f;
    struct Case { FilterType type; float resonance; float feedback; };
    const Case cases[] = { { combPlus, 10.0f, 0.97f }, { combMinus, 10.0f, 0.97f },
                           { combPlus, 0.2f, 0.25f }, { combMinus, 0.2f, 0.25f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << indexOf (c.type) << ", resonance " << c.resonance);
        FilterProcessor filter;
        filter.prepare ({ rate, 64, 2 });
        const auto parameters = filterOf (c.type, tune, c.resonance);
        runFilter (filter, parameters, std::vector<float> (4800, 0.0f)); // the delay's glide happens in silence

        std::vector<float> impulse (48000, 0.0f);
        impulse[0] = 1.0f;
        const auto h = runFilter (filter, parameters, impulse);

        const double fb = c.feedback;
        const double scale = std::sqrt (1.0 - fb * fb);
        const double peak = scale / (1.0 - fb);
        const double dip = scale / (1.0 + fb);
        const bool positive = c.type == combPlus;
        EXPECT_NEAR (magnitudeAt (h, 0.0, rate), positive ? peak : dip, 1e-3 * peak) << "DC";
        for (int k = 1; k <= 4; ++k)
        {
            const bool oddMultiple = k % 2 == 1;
            const double atMultiple = magnitudeAt (h, k * tune, rate);
            const double halfWay = magnitudeAt (h, (k + 0.5) * tune, rate);
            EXPECT_NEAR (atMultiple, positive || oddMultiple ? peak : dip, 1e-3 * peak) << k << " x tune";
            if (positive)
            {
                EXPECT_NEAR (halfWay, dip, 1e-3 * peak) << k + 0.5 << " x tune";
            }
        }
    }
}

// A comb tuned below 20 Hz acts as 20 Hz (its peaks sit at multiples of 20 Hz);
// one tuned so high that its delay would fall below 2 samples uses 2.
TEST (Filter, CombTuningLimits)
{
    const double rate = 48000.0;
    struct Case { float tune; float actsAs; };
    const Case cases[] = { { 5.0f, 20.0f }, { 30000.0f, 24000.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tune);
        std::vector<float> impulse (24000, 0.0f);
        impulse[0] = 1.0f;
        auto measure = [&] (float tune)
        {
            FilterProcessor filter;
            filter.prepare ({ rate, 64, 2 });
            runFilter (filter, filterOf (combPlus, tune, 5.0f), std::vector<float> (4800, 0.0f));
            return runFilter (filter, filterOf (combPlus, tune, 5.0f), impulse);
        };
        EXPECT_EQ (measure (c.tune), measure (c.actsAs));
    }
}

// Corner and notch frequencies stay between 10 Hz and 0.49 of the rate for
// every type: a setting beyond either end sounds exactly like the end itself.
TEST (Filter, CornerFrequenciesStayBetween10HzAnd049OfTheRate)
{
    const double rate = 32000.0;
    const auto input = sine (16000, rate, 3000.0, 0.3f);
    for (FilterType type : { lp12, lp24, bp12, hp12, hp24, bp24, notch12, notch24 })
    {
        SCOPED_TRACE (testing::Message() << "type " << indexOf (type));
        for (auto [requested, limit] : { std::pair { 20000.0f, 0.49f * 32000.0f }, std::pair { 2.0f, 10.0f } })
        {
            FilterProcessor a, b;
            a.prepare ({ rate, 64, 2 });
            b.prepare ({ rate, 64, 2 });
            runFilter (a, filterOf (type, requested), std::vector<float> (1600, 0.0f));
            runFilter (b, filterOf (type, limit), std::vector<float> (1600, 0.0f));
            EXPECT_EQ (runFilter (a, filterOf (type, requested), input), runFilter (b, filterOf (type, limit), input)) << requested;
        }
    }
}

// The default patch (filter on, LP 12 at 20 kHz) in a 32 kHz session, where
// 20 kHz lies above half the rate: the layer stays finite and audible for
// ten seconds. Every other type at that cutoff stays finite for one (the
// high- and band-passes then rightly leave little of a 441 Hz tone).
TEST (Filter, DefaultFilterIn32kHzSessionStaysFiniteAndAudible)
{
    const double rate = 32000.0;
    struct Case { FilterType type; double seconds; bool audible; };
    const Case cases[] = { { lp12, 10.0, true }, { lp24, 1.0, true }, { bp12, 1.0, false }, { hp12, 1.0, false },
                           { hp24, 1.0, false }, { bp24, 1.0, false }, { notch12, 1.0, true }, { notch24, 1.0, true },
                           { combPlus, 1.0, true }, { combMinus, 1.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << indexOf (c.type));
        auto patch = baselineSnapshot();
        patch.filter = FilterParameters {};
        patch.filter.type = c.type;
        EffectsLayerRig rig (rate, makeSampleData (makeSineAudio ((int) rate, rate, 441.0, 0.5f), rate), patch);
        const auto out = rig.render (c.seconds, EffectsLayerRig::atFirstChunk (noteOn (60)));

        bool finite = true;
        for (size_t i = 0; i < out.size(); ++i)
            finite = finite && std::isfinite (out.left[i]) && std::isfinite (out.right[i]);
        EXPECT_TRUE (finite);
        if (c.audible)
        {
            EXPECT_GT (peak (out.left, out.size() - 3200, out.size()), 0.05f) << "audible at the end";
        }
    }
}

// Cutoff, resonance and drive glide over 25 ms: opening a low-pass from
// 100 Hz to 10 kHz over a 3 kHz tone raises its level through the glide
// instead of in one step.
TEST (Filter, CutoffGlidesOver25Milliseconds)
{
    const double rate = 48000.0;
    FilterProcessor filter;
    filter.prepare ({ rate, 64, 2 });
    const auto input = sine (48000, rate, 3000.0, 0.5f);
    const std::vector<float> closedPart (input.begin(), input.begin() + 24000);
    const std::vector<float> openPart (input.begin() + 24000, input.end());
    runFilter (filter, filterOf (lp12, 100.0f), std::vector<float> (4800, 0.0f));
    const auto closed = runFilter (filter, filterOf (lp12, 100.0f), closedPart);
    const auto opening = runFilter (filter, filterOf (lp12, 10000.0f), openPart);

    const float closedLevel = peak (closed, 19200, 24000);
    const float openLevel = peak (opening, 4800, 9600);
    EXPECT_LT (closedLevel, 0.01f);
    EXPECT_NEAR (openLevel, 0.5f, 0.02f);
    const float early = peak (opening, 0, 120);       // first 2.5 ms
    const float middle = peak (opening, 240, 480);    // 5..10 ms
    EXPECT_LT (early, 0.3f * openLevel) << "not opened at once";
    EXPECT_GT (middle, 1.5f * early) << "opening through the glide";
    EXPECT_LT (middle, 0.95f * openLevel) << "not yet open";
}

//==============================================================================
// Properties of every type: silence stays silence; the two channels stay
// apart (a left-only input leaves the right silent); and a chunk of NaN and
// infinity clears the filter's state instead of poisoning it.
TEST (Filter, SilenceStereoAndNonFiniteInputForEveryType)
{
    const double rate = 48000.0;
    const auto tone = sine (9600, rate, 700.0, 0.4f);
    const std::vector<float> silence (9600, 0.0f);
    for (int index = 0; index < (int) choiceNames<FilterType>.size(); ++index)
    {
        const auto type = choiceAt<FilterType> (index);
        SCOPED_TRACE (testing::Message() << "type " << index);
        const auto parameters = filterOf (type, 1200.0f, 2.0f, 6.0f);
        {
            FilterProcessor filter;
            filter.prepare ({ rate, 64, 2 });
            EXPECT_TRUE (allZero (runFilter (filter, parameters, silence), 0, silence.size())) << "silence";
        }
        {
            FilterProcessor filter;
            filter.prepare ({ rate, 64, 2 });
            std::vector<float> right;
            const auto left = runFilter (filter, parameters, tone, &right, &silence);
            EXPECT_GT (peak (left, 4800, 9600), 0.01f);
            EXPECT_TRUE (allZero (right, 0, right.size())) << "left stays left";
        }
        {
            FilterProcessor filter, fresh;
            filter.prepare ({ rate, 64, 2 });
            fresh.prepare ({ rate, 64, 2 });
            auto poisoned = tone;
            poisoned[100] = std::numeric_limits<float>::quiet_NaN();
            poisoned[101] = std::numeric_limits<float>::infinity();
            runFilter (filter, parameters, poisoned);
            runFilter (fresh, parameters, tone);
            const auto after = runFilter (filter, parameters, tone);
            const auto reference = runFilter (fresh, parameters, tone);
            bool finite = true;
            for (float v : after)
                finite = finite && std::isfinite (v);
            EXPECT_TRUE (finite);
            EXPECT_NEAR (peak (after, 4800, 9600), peak (reference, 4800, 9600), 0.02f) << "sounds again";
        }
    }
}
