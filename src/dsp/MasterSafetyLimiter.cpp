/*
 * Keeps stereo peaks under a fixed ceiling by delaying the audio and lowering the gain before a
 * peak leaves the delay. Each sample enters a ring buffer together with the gain its peak calls
 * for. The running gain ramps down to the lowest gain in the ring or recovers slowly towards it,
 * then scales the delayed sample ahead of the soft ceiling. prepare() sizes the rings and must
 * come before process(), which returns at once while they have no length.
 */
#include "dsp/MasterSafetyLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Kelmora
{
namespace
{
    // Every sample +0.0, bit for bit.
    bool isExactSilence (const float* samples, int numSamples) noexcept
    {
        // OR-ing the raw bits tells -0.0 from +0.0: the two compare equal, but the sign bit makes
        // -0.0 count as sound here.
        uint32_t bits = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            uint32_t b;
            std::memcpy (&b, samples + i, sizeof (b));
            bits |= b;
        }
        return bits == 0;
    }
}

void MasterSafetyLimiter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = std::max (spec.sampleRate, 1.0);
    lookahead = std::max (1, (int) std::lround (sampleRate * 0.0015));
    // One slot more than the delay: after a write the index steps on, and the slot then read is
    // the oldest, lookahead samples back. At 48 kHz lookahead is 72 and the ring holds 73.
    bufferLength = lookahead + 1;
    lookaheadLeft.assign ((size_t) bufferLength, 0.0f);
    lookaheadRight.assign ((size_t) bufferLength, 0.0f);
    gainHistory.assign ((size_t) bufferLength, 1.0f);
    releaseCoefficient = std::exp (-1.0f / (float) (sampleRate * 0.12));
    reset();
}

void MasterSafetyLimiter::reset()
{
    std::fill (lookaheadLeft.begin(), lookaheadLeft.end(), 0.0f);
    std::fill (lookaheadRight.begin(), lookaheadRight.end(), 0.0f);
    std::fill (gainHistory.begin(), gainHistory.end(), 1.0f);
    writeIndex = 0;
    windowMin = 1.0f;
    windowMinAge = lookahead;
    gain = 1.0f;
    attackTarget = 1.0f;
    attackSteps = 0;
    silentRun = bufferLength;
    gainReductionDb.store (0.0f, std::memory_order_relaxed);
}

float MasterSafetyLimiter::applySoftCeiling (float x) const noexcept
{
    const float a = std::abs (x);
    if (a <= threshold)
        return x;
    if (a >= ceiling)
        return std::copysign (ceiling, x);
    const float t = (a - threshold) / kneeWidth;
    // The cubic joins both neighbours without a corner: its slope is 1 at t = 0 and 0 at t = 1,
    // where it reaches the ceiling. At t = 0.5 the bracket is 0.625, so about 0.9205 comes out as
    // about 0.9264.
    return std::copysign (threshold + kneeWidth * (t + t * t - t * t * t), x);
}

// Finds the lowest gain in the ring once the old minimum has been overwritten. windowMinAge counts
// the samples an entry has left: lookahead for the newest, 0 for the one the next write replaces.
void MasterSafetyLimiter::rescanWindow() noexcept
{
    // Newest entry first; the newest of equal values wins.
    windowMin = 1.0f;
    windowMinAge = lookahead;
    int index = writeIndex;
    for (int age = lookahead; age >= 0; --age)
    {
        const float g = gainHistory[(size_t) index];
        if (g < windowMin)
        {
            windowMin = g;
            windowMinAge = age;
        }
        index = (index == 0 ? bufferLength : index) - 1;
    }
}

void MasterSafetyLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0 || numSamples == 0 || bufferLength == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // Settled in silence (the delay line holds only silence, the gain is
    // back at unity): every step would take in +0.0, give out +0.0 and leave
    // the state as it is but for the write position, so only that moves. An
    // idle instance's output costs next to nothing.
    const bool silentInput = isExactSilence (left, numSamples) && (right == nullptr || isExactSilence (right, numSamples));
    if (silentInput && silentRun >= bufferLength && gain == 1.0f && attackSteps == 0 && windowMin == 1.0f)
    {
        writeIndex = (int) ((writeIndex + numSamples) % bufferLength);
        windowMinAge = lookahead;
        gainReductionDb.store (0.0f, std::memory_order_relaxed);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        float l = left[i];
        float r = right != nullptr ? right[i] : l;
        if (! std::isfinite (l)) l = 0.0f;
        if (! std::isfinite (r)) r = 0.0f;
        const float peak = std::max (std::abs (l), std::abs (r));
        const float requested = peak > threshold ? threshold / peak : 1.0f;

        lookaheadLeft[(size_t) writeIndex] = l;
        lookaheadRight[(size_t) writeIndex] = r;
        gainHistory[(size_t) writeIndex] = requested;

        if (windowMin >= requested)
        {
            windowMin = requested;
            windowMinAge = lookahead;
        }
        else if (windowMinAge-- <= 0)
        {
            rescanWindow();
        }

        const float m = windowMin;
        constexpr float hysteresis = 1.0e-7f;
        if (m < gain - hysteresis)
        {
            // A running ramp that already aims low enough is kept. A lower minimum restarts it
            // over the full lookahead, so its last step lands one sample before that peak is read
            // out.
            if (! (attackSteps > 0 && attackTarget <= m + hysteresis))
            {
                attackTarget = m;
                attackSteps = lookahead;
            }
        }
        else if (m > gain + hysteresis)
        {
            attackTarget = m;
            attackSteps = 0;
        }

        if (attackSteps > 0)
        {
            gain += (attackTarget - gain) / (float) attackSteps;
            --attackSteps;
        }
        else if (gain > m)
        {
            gain = m;
        }
        else
        {
            gain = m + (gain - m) * releaseCoefficient;
        }
        gain = std::clamp (gain, 0.0f, 1.0f);

        if (++writeIndex == bufferLength)
            writeIndex = 0;
        left[i] = applySoftCeiling (lookaheadLeft[(size_t) writeIndex] * gain);
        if (right != nullptr)
            right[i] = applySoftCeiling (lookaheadRight[(size_t) writeIndex] * gain);
    }

    // Counted by whole chunks: one non-silent sample sets the run back to 0, even if silence
    // follows it in the same chunk. The cap keeps the counter from growing without end.
    silentRun = silentInput ? std::min (silentRun + numSamples, bufferLength) : 0;

    const float reduction = -20.0f * std::log10 (std::max (gain, 1.0e-9f));
    gainReductionDb.store (reduction >= 100.0f ? 100.0f : std::max (0.0f, reduction), std::memory_order_relaxed);
}
} // namespace Kelmora
