#pragma once

// The generator's one source of chance: SplitMix64, seeded by an integer that
// each piece of content names, so every run draws the same numbers.
//
// Draw at most once per expression: the order in which C++ evaluates the
// operands of + or the arguments of a call is left to the compiler, and two
// compilers would then draw the numbers for different purposes.

#include "Maths.h"

#include <cstdint>

namespace FactoryContent
{
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

    std::uint64_t nextBits()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    /** Uniform in [0, 1). */
    double unit() { return (double) (nextBits() >> 11) * (1.0 / 9007199254740992.0); }

    /** Uniform in [low, high). */
    double between (double low, double high) { return low + (high - low) * unit(); }

    /** Uniform in [-1, 1). */
    double bipolar() { return 2.0 * unit() - 1.0; }

    /** Uniform integer in [0, count). */
    int below (int count) { return (int) (unit() * (double) count); }

    bool chance (double probability) { return unit() < probability; }

    /** Standard normal (Box and Muller, with the generator's own log and cosine). */
    double gaussian()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        double u = unit();
        while (u <= 1.0e-300)
            u = unit();
        const double v = unit();
        const double radius = std::sqrt (-2.0 * logarithm (u));
        spare = radius * sine (twoPi * v);
        hasSpare = true;
        return radius * cosine (twoPi * v);
    }

private:
    std::uint64_t state;
    double spare = 0.0;
    bool hasSpare = false;
};
} // namespace FactoryContent
