#pragma once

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
    double wrap (double position, const Region& region) noexcept;

    /** Reads one channel at a fractional position with Catmull-Rom
        interpolation. A looping region crossfades its tail into its head when
        playing forward (direction >= 0) and its head into its tail backward.
        Outside a one-shot region the result is 0. */
    float read (const float* samples, double position, const Region& region, double direction) noexcept;

    /** The same read on two channels at once (left and right may be the same
        pointer). Gives exactly what two calls of `read` give. */
    void readStereo (const float* left, const float* right, double position, const Region& region,
                     double direction, float& outLeft, float& outRight) noexcept;
}
