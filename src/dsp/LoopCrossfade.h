#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Kelmora::LoopCrossfade
{
    /** A stretch of the source that an engine plays, with the crossfade that
        joins its tail to its head when it repeats. Positions are in source
        samples. */
    struct Region
    {
        int64_t start = 0;            // first source sample of the region
        int64_t end = 1;              // one past the last source sample, at least start + 1
        int64_t crossfadeLength = 0;  // source samples of the loop crossfade; 0 = none
        double period = 1.0;          // how far a looping position jumps back
        bool loop = false;            // the region repeats
        float curve = 0.0f;           // 0 = straight crossfade .. 1 = equal power
    };

    /** Completes a region from its bounds: the loop crossfade length, the
        period and the crossfade curve. `reloop` (0..1) stretches the crossfade
        from 5 ms of source time to half the region. `end` is raised to at
        least start + 1. */
    Region makeRegion (int64_t start, int64_t end, bool loop, float reloop, double sourceSampleRate) noexcept;

    /** Moves a position into a looping region by whole periods. A forward
        position that passes the end lands crossfadeLength after the start. */
    inline double wrap (double p, const Region& r) noexcept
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

    // The read is inline so that the engines' per-sample loops can keep it in
    // registers; these helpers are its parts.
    namespace detail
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

        // The 4-point Catmull-Rom cubic through a, b, c, e at f (0..1) between b and c.
        // Also instantiated on SIMD lanes of float, which compute exactly what
        // the plain float version computes lane by lane.
        template <typename Value>
        inline Value cubic (Value a, Value b, Value c, Value e, Value f) noexcept
        {
            return b + f * (0.5f * (c - a) + f * (a - 2.5f * b + 2.0f * c - 0.5f * e + f * (1.5f * (b - c) + 0.5f * (e - a))));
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

            return cubic (x[std::max (i - 1, lo)], b, x[std::min (i + 1, hi)], x[std::min (i + 2, hi)], f);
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

    /** Reads one channel at a fractional position with Catmull-Rom
        interpolation. A looping region crossfades its tail into its head when
        playing forward (direction >= 0) and its head into its tail backward.
        Outside a one-shot region the result is 0. */
    inline float read (const float* samples, double position, const Region& region, double direction) noexcept
    {
        const detail::ReadPlan plan = detail::planRead (position, region, direction);
        if (plan.silent)
            return 0.0f;
        const float first = detail::plainRead (samples, plan.first, region);
        if (plan.secondGain == 0.0f && plan.firstGain == 1.0f)
            return first;
        return plan.firstGain * first + plan.secondGain * detail::plainRead (samples, plan.second, region);
    }

    /** The same read on two channels at once (left and right may be the same
        pointer). Gives exactly what two calls of `read` give. */
    inline void readStereo (const float* left, const float* right, double position, const Region& region,
                            double direction, float& outLeft, float& outRight) noexcept
    {
        const detail::ReadPlan plan = detail::planRead (position, region, direction);
        if (plan.silent)
        {
            outLeft = outRight = 0.0f;
            return;
        }

        const float firstLeft = detail::plainRead (left, plan.first, region);
        const float firstRight = left == right ? firstLeft : detail::plainRead (right, plan.first, region);
        if (plan.secondGain == 0.0f && plan.firstGain == 1.0f)
        {
            outLeft = firstLeft;
            outRight = firstRight;
            return;
        }

        const float secondLeft = detail::plainRead (left, plan.second, region);
        const float secondRight = left == right ? secondLeft : detail::plainRead (right, plan.second, region);
        outLeft = plan.firstGain * firstLeft + plan.secondGain * secondLeft;
        outRight = plan.firstGain * firstRight + plan.secondGain * secondRight;
    }
}
