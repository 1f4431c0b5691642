/*
 * Derives a loop's fade length from its bounds, then from that the period and curve that wrap and
 * planRead use.
 */
#include "dsp/LoopCrossfade.h"

#include <algorithm>
#include <cmath>

namespace Kelmora::LoopCrossfade
{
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
        // At 48000 Hz, 5 ms is 240 samples; a 400-sample region lowers that to 100, and reloop 0.5
        // then gives a fade of 150.
        shortest = std::min ({ shortest, length / 4, half });
        const double r = std::clamp ((double) reloop, 0.0, 1.0);
        const int64_t c = std::llround ((double) (half - shortest) * r + (double) shortest);
        region.crossfadeLength = c <= 0 ? 1 : std::min (c, half);
    }

    // wrap divides by the period, so it must stay above 0.
    region.period = std::max (1.0, (double) (length - region.crossfadeLength));
    // 0 up to 10 ms of fade, 0.5 at 55 ms, 1 from 100 ms.
    region.curve = rate > 0.0
        ? (float) std::clamp (((double) region.crossfadeLength / rate - 0.01) / 0.09, 0.0, 1.0)
        : 0.0f;
    return region;
}
}
