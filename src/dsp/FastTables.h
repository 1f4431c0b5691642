#pragma once

#include <array>

namespace Kelmora::FastTables
{
    /** Entries in the sine table: one full period in 4096 steps plus a copy of
        the period's end, so an interpolating reader may always read k + 1. */
    inline constexpr int sineTableSize = 4097;

    /** sin (2 pi i / 4096) for i = 0..4096, computed in double and stored as
        float. Filled on first use, read-only afterwards. */
    const std::array<float, sineTableSize>& sineTable() noexcept;

    /** sin (2 pi x) from the table with linear interpolation; only the
        fractional part of x matters. Hot loops may fetch the table once and
        use the overload that takes it. */
    inline float sineOfCycle (const float* table, float x) noexcept
    {
        const float wrapped = x - (float) (long long) x;
        const float f = (wrapped < 0.0f ? wrapped + 1.0f : wrapped) * 4096.0f;
        int k = (int) f;
        k = k < 0 ? 0 : (k > 4095 ? 4095 : k);
        const float a = table[k];
        return a + (table[k + 1] - a) * (f - (float) k);
    }

    inline float sineOfCycle (float x) noexcept
    {
        return sineOfCycle (sineTable().data(), x);
    }
}
