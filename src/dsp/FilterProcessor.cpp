/*
 * Shapes a chunk in place with a tanh drive and then sends it down one of three paths: a feedback
 * comb, a notch, or one or two JUCE state-variable filters. The smoothed cutoff and resonance are
 * read once per chunk, and the comb takes them as its tune and feedback. prepare() has to come
 * first, because it sizes the comb lines and sets the rate behind each corner limit. A path that
 * is not selected keeps its state untouched until it runs again or reset() clears it.
 */
#include "dsp/FilterProcessor.h"

#include "dsp/Decibels.h"
#include "dsp/EffectSafety.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr float lowestCorner = 10.0f;
    constexpr float lowestQ = 0.05f;

    bool usesSecondFilter (FilterType type) noexcept
    {
        return type == FilterType::lp24 || type == FilterType::hp24 || type == FilterType::bp24;
    }
}

void FilterProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A rate of at least 1 keeps the later divisions by it finite.
    sampleRate = std::max (spec.sampleRate, 1.0);

    const juce::dsp::ProcessSpec filterSpec { sampleRate, std::max (spec.maximumBlockSize, (juce::uint32) 1),
                                              std::max (spec.numChannels, (juce::uint32) 1) };
    filterA.prepare (filterSpec);
    filterB.prepare (filterSpec);

    // Room for one period of 20 Hz, the lowest tune processComb() accepts. At 48 kHz that is 2400
    // + 8 = 2408 entries, so the cap of length - 4 there, 2404, still admits the full 2400.
    const auto combLength = (size_t) (sampleRate / 20.0) + 8;
    combLeft.assign (combLength, 0.0f);
    combRight.assign (combLength, 0.0f);
    combWriteIndex = 0;
    combDelay.reset ((int) std::floor (0.03 * sampleRate));
    combDelay.setCurrentAndTargetValue ((float) (sampleRate / 1000.0));

    const int ramp = (int) std::floor (0.025 * sampleRate);
    smoothedCutoff.reset (ramp);
    smoothedResonance.reset (ramp);
    smoothedDrive.reset (ramp);
    smoothedCutoff.setCurrentAndTargetValue (20000.0f);
    smoothedResonance.setCurrentAndTargetValue (0.7f);
    smoothedDrive.setCurrentAndTargetValue (1.0f);

    notchState = {};
    prepared = true;
}

void FilterProcessor::reset()
{
    filterA.reset();
    filterB.reset();
    notchState = {};
    std::fill (combLeft.begin(), combLeft.end(), 0.0f);
    std::fill (combRight.begin(), combRight.end(), 0.0f);
}

// Where the two limits conflict, the upper one wins: at a sample rate of 10 Hz the highest corner
// is 4.9 Hz, so a request for 1 Hz gives 4.9 and not 10.
float FilterProcessor::limitCorner (float frequency) const noexcept
{
    const float highest = std::max (getHighestCorner(), std::numeric_limits<float>::min());
    return frequency < lowestCorner ? std::min (lowestCorner, highest) : std::min (frequency, highest);
}

void FilterProcessor::process (juce::AudioBuffer<float>& buffer, const FilterParameters& parameters) noexcept
{
    if (! parameters.enabled)
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0 || ! prepared)
        return;

    // A non-finite setting (a modulation corner case) keeps the last good target.
    setRampTarget (smoothedCutoff, EffectSafety::finiteOr (parameters.cutoff, smoothedCutoff.getTargetValue()));
    setRampTarget (smoothedResonance, EffectSafety::finiteOr (parameters.resonance, smoothedResonance.getTargetValue()));
    // The glide runs on linear gain, not on dB: a drive of 6 dB has a target of about 2.
    setRampTarget (smoothedDrive, gainFromDecibels (EffectSafety::finiteOr (parameters.drive, 0.0f)));

    const float cutoff = smoothedCutoff.skip (n);
    const float resonance = smoothedResonance.skip (n);
    const float drive = smoothedDrive.skip (n);

    // At unity gain tanh would still bend the signal (0.5 becomes about 0.46), so a drive of 0 dB
    // or less, once the glide has settled, bypasses it.
    if (drive > 1.0001f)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                x[i] = std::tanh (drive * x[i]);
        }

    const auto type = parameters.type;
    if (type == FilterType::combPlus || type == FilterType::combMinus)
    {
        processComb (buffer, cutoff, resonance, type == FilterType::combMinus);
    }
    else if (type == FilterType::notch12 || type == FilterType::notch24)
    {
        processNotch (buffer, cutoff, resonance, type == FilterType::notch24 ? 2 : 1);
    }
    else
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(),
                                            (size_t) std::min (buffer.getNumChannels(), 2), (size_t) n);
        configureFilter (filterA, type, cutoff, resonance);
        filterA.process (juce::dsp::ProcessContextReplacing<float> (block));
        if (usesSecondFilter (type))
        {
            // Setting a type or corner keeps a filter's state, so the second
            // stage needs its settings only in the chunks it runs.
            configureFilter (filterB, type, cutoff, resonance);
            filterB.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
    }

    // The corners are limited, so this only catches non-finite input: the
    // state it left behind is cleared rather than carried into later chunks.
    if (! EffectSafety::isFinite (buffer, n))
    {
        // The whole chunk goes silent, since a recursive filter spreads one bad sample over those
        // that follow.
        reset();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c), n);
    }
}

void FilterProcessor::configureFilter (juce::dsp::StateVariableTPTFilter<float>& filter, FilterType type, float cutoff, float resonance) noexcept
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    const bool lowPass = type <= FilterType::lp24;   // the two low-pass types open the list
    const bool bandPass = type == FilterType::bp12 || type == FilterType::bp24;
    // Types that are neither low-pass nor band-pass fall through to high-pass, so a new type needs
    // its own case here.
    filter.setType (lowPass ? Type::lowpass : bandPass ? Type::bandpass : Type::highpass);
    filter.setCutoffFrequency (limitCorner (cutoff));
    filter.setResonance (std::max (resonance, lowestQ));
}

void FilterProcessor::processNotch (juce::AudioBuffer<float>& buffer, float frequency, float q, int stages) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = std::min (buffer.getNumChannels(), 2);

    const float f = limitCorner (frequency);
    // The tangent places the notch exactly at f despite the bilinear frequency warping. It has a
    // pole at half the sample rate, which the 0.49 limit stays below.
    const float g = std::tan (juce::MathConstants<float>::pi * f / (float) sampleRate);
    // k is the damping: a higher q gives a smaller k and a narrower notch. The floor on q caps k
    // at 20.
    const float k = 1.0f / std::max (q, lowestQ);
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;

    // Stages run in series on the same buffer, and the clamp matches the two entries of
    // notchState.
    for (int stage = 0; stage < std::clamp (stages, 0, 2); ++stage)
    {
        auto& state = notchState[(size_t) stage];
        for (int c = 0; c < channels; ++c)
        {
            float s1 = state[(size_t) c];
            float s2 = state[(size_t) (2 + c)];
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                const float e = x[i] - s2;
                const float band = a1 * s1 + a2 * e;
                const float low = s2 + a2 * s1 + a3 * e;
                // Trapezoidal integrators: the next state is twice the new output minus the old
                // state, so both outputs must be computed before either state changes.
                s1 = 2.0f * band - s1;
                s2 = 2.0f * low - s2;
                // At the notch frequency k * band equals the input and cancels it; far from it
                // band is near 0 and the input passes.
                x[i] = x[i] - k * band;
            }
            state[(size_t) c] = s1;
            state[(size_t) (2 + c)] = s2;
        }
    }
}

void FilterProcessor::processComb (juce::AudioBuffer<float>& buffer, float tune, float feedback, bool negative) noexcept
{
    if (combLeft.empty())
        return;

    const int length = (int) combLeft.size();
    // One period of the tune in samples: 440 Hz at 48 kHz gives about 109.1. Inverted feedback
    // peaks first at half a period, hence about 54.5 for the negative comb.
    float delay = (float) (sampleRate / std::max (tune, 20.0f));
    if (negative)
        delay *= 0.5f;
    // With at least 2 samples of delay, both interpolation points are already written; below 1,
    // the newer one would be the slot about to be overwritten, which holds the oldest sample.
    delay = delay < 2.0f ? 2.0f : std::min (delay, (float) (length - 4));
    setRampTarget (combDelay, delay);

    // Resonance 0.2 to 10 maps to feedback 0.25 to 0.97, for example 5.1 to 0.61. Staying below 1
    // makes the echoes die away.
    const float u = (feedback - 0.2f) / 9.8f;
    float fb = u < 0.0f ? 0.25f : 0.25f + 0.72f * std::min (u, 1.0f);
    if (negative)
        fb = -fb;
    // A feedback comb raises the power of noise-like input by 1 / (1 - fb²); this factor undoes
    // it, about 0.79 at a feedback of 0.61.
    const float compensation = std::sqrt (1.0f - fb * fb);

    const int n = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    float* lineLeft = combLeft.data();
    float* lineRight = combRight.data();

    for (int s = 0; s < n; ++s)
    {
        const float d = combDelay.getNextValue();
        float p = (float) combWriteIndex - d;
        if (p < 0.0f)
            p += (float) length;
        int i = (int) p;
        if (i >= length)
            i -= length;
        const int j = i + 1 < length ? i + 1 : 0;
        const float frac = p - (float) i;

        {
            const float y = lineLeft[i] + (lineLeft[j] - lineLeft[i]) * frac;
            float v = left[s] + fb * y;
            // A non-finite value written to the line would recirculate through the feedback
            // indefinitely.
            if (! std::isfinite (v))
                v = 0.0f;
            // The line stores the value before compensation, so the output scaling does not alter
            // the loop gain.
            lineLeft[combWriteIndex] = v;
            left[s] = v * compensation;
        }
        if (right != nullptr)
        {
            const float y = lineRight[i] + (lineRight[j] - lineRight[i]) * frac;
            float v = right[s] + fb * y;
            if (! std::isfinite (v))
                v = 0.0f;
            lineRight[combWriteIndex] = v;
            right[s] = v * compensation;
        }

        // Both channels share the write index, so it advances only after both have used it.
        if (++combWriteIndex >= length)
            combWriteIndex = 0;
    }
}
} // namespace Kelmora
