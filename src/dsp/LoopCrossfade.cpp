#include "dsp/LoopCrossfade.h"

#include <algorithm>
#include <cmath>

namespace Kelmora::LoopCrossfade
{
namespace
{
    // Where to read and how: up to two interpolated taps mixed with gains.
    struct ReadPlan
    {
        double first = 0.0;
        double second = 0.0;
        float firstGain = 1.0f;
        float secondGain = 0.0f;
        bool silent = false;
    };

    inline double clampPosition (double p, const Region& r) noexcept
    {
        return std::clamp (p, (double) r.start, (double) (r.end - 1));
    }

    inline float plainRead (const float* x, double q, const Region& r) noexcept
    {
        const int64_t lo = r.start;
        const int64_t hi = r.end - 1;
        const int64_t i = std::clamp ((int64_t) q, lo, hi);
        const float f = (float) (q - (double) i);
        const float b = x[i];
        if (f <= 0.0f)
            return b;

        const float a = x[std::max (i - 1, lo)];
        const float c = x[std::min (i + 1, hi)];
        const float e = x[std::min (i + 2, hi)];
        return b + f * (0.5f * (c - a) + f * (a - 2.5f * b + 2.0f * c - 0.5f * e + f * (1.5f * (b - c) + 0.5f * (e - a))));
    }

    inline ReadPlan planRead (double p, const Region& r, double direction) noexcept
    {
        ReadPlan plan;
        const int64_t length = r.end - r.start;

        if (! r.loop)
        {
            if (p < (double) r.start || p >= (double) (r.end - 1))
                plan.silent = true;
            else
                plan.first = p;
            return plan;
        }

        const int64_t fade = r.crossfadeLength;
        if (fade < 1 || fade > length - 1)
        {
            double q = p - (double) r.start;
            q -= std::floor (q / (double) length) * (double) length;
            q += (double) r.start;
            plan.first = clampPosition (q, r);
            return plan;
        }

        const double wrapped = wrap (p, r);
        plan.first = clampPosition (wrapped, r);

        const double fadeLength = (double) fade;
        const double tailStart = (double) (r.end - fade);
        double w0 = 0.0;
        double partner = 0.0;

        if (direction >= 0.0 && wrapped >= tailStart)
        {
            w0 = (wrapped - tailStart) / fadeLength;
            partner = wrapped - tailStart + (double) r.start;
        }
        else if (direction < 0.0 && wrapped < (double) r.start + fadeLength)
        {
            w0 = ((double) r.start + fadeLength - wrapped) / fadeLength;
            partner = wrapped - (double) r.start + tailStart;
        }
        else
        {
            return plan;
        }

        const float s = (float) std::clamp (w0, 0.0, 1.0);
        const float w = s * s * (3.0f - 2.0f * s);
        const float curve = r.curve;
        auto shape = [curve] (float x) { return x + curve * (std::sqrt (x) - x); };

        plan.second = clampPosition (partner, r);
        plan.firstGain = shape (1.0f - w);
        plan.secondGain = shape (w);
        return plan;
    }
}

Region makeRegion (int64_t start, int64_t end, bool loop, float reloop, double sourceSampleRate) noexcept
{
    Region region;
    region.start = start;
    region.end = std::max (end, start + 1);
    region.loop = loop;

    const int64_t length = region.end - region.start;
    const double rate = sourceSampleRate;

    if (length < 8 || rate <= 0.0)
    {
        region.crossfadeLength = 0;
    }
    else
    {
        const int64_t half = std::max<int64_t> (length / 2, 1);
        int64_t shortest = std::max<int64_t> (std::llround (rate * 0.005), 1);
        shortest = std::min ({ shortest, length / 4, half });
        const double r = std::clamp ((double) reloop, 0.0, 1.0);
        const int64_t c = std::llround ((double) (half - shortest) * r + (double) shortest);
        region.crossfadeLength = c <= 0 ? 1 : std::min (c, half);
    }

    region.period = std::max (1.0, (double) (length - region.crossfadeLength));
    region.curve = rate > 0.0
        ? (float) std::clamp (((double) region.crossfadeLength / rate - 0.01) / 0.09, 0.0, 1.0)
        : 0.0f;
    return region;
}

double wrap (double p, const Region& r) noexcept
{
    const double start = (double) r.start;
    const double end = (double) r.end;
    if (p >= start && p < end)
        return p;

    if (p >= end)
        p -= (std::floor ((p - end) / r.period) + 1.0) * r.period;
    if (p < start)
        p += std::ceil ((start - p) / r.period) * r.period;
    return p;
}

float read (const float* samples, double position, const Region& region, double direction) noexcept
{
    const ReadPlan plan = planRead (position, region, direction);
    if (plan.silent)
        return 0.0f;
    const float first = plainRead (samples, plan.first, region);
    if (plan.secondGain == 0.0f && plan.firstGain == 1.0f)
        return first;
    return plan.firstGain * first + plan.secondGain * plainRead (samples, plan.second, region);
}

void readStereo (const float* left, const float* right, double position, const Region& region,
                 double direction, float& outLeft, float& outRight) noexcept
{
    const ReadPlan plan = planRead (position, region, direction);
    if (plan.silent)
    {
        outLeft = outRight = 0.0f;
        return;
    }

    const float firstLeft = plainRead (left, plan.first, region);
    const float firstRight = left == right ? firstLeft : plainRead (right, plan.first, region);
    if (plan.secondGain == 0.0f && plan.firstGain == 1.0f)
    {
        outLeft = firstLeft;
        outRight = firstRight;
        return;
    }

    const float secondLeft = plainRead (left, plan.second, region);
    const float secondRight = left == right ? secondLeft : plainRead (right, plan.second, region);
    outLeft = plan.firstGain * firstLeft + plan.secondGain * secondLeft;
    outRight = plan.firstGain * firstRight + plan.secondGain * secondRight;
}
}
