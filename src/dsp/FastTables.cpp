/*
 * Computes the sine table in double precision once and hands out that single read-only copy.
 */
#include "dsp/FastTables.h"

#include <cmath>

namespace Kelmora::FastTables
{
namespace
{
    std::array<float, sineTableSize> buildSineTable() noexcept
    {
        std::array<float, sineTableSize> table {};
        constexpr double twoPi = 6.283185307179586476925286766559;
        for (int i = 0; i < sineTableSize; ++i)
            table[(size_t) i] = (float) std::sin (twoPi * (double) i / 4096.0);
        return table;
    }
}

const std::array<float, sineTableSize>& sineTable() noexcept
{
    // The language builds a local static once, even when several threads arrive together.
    static const std::array<float, sineTableSize> table = buildSineTable();
    return table;
}
}
