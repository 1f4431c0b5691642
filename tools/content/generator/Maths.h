#pragma once

// Arithmetic that gives the same bits on every machine: only +, -, *, / and
// sqrt (all correctly rounded under IEEE 754) and the functions below, built
// from them. The platform's libm is never called, because its sin, exp and
// log may round differently from one library version to the next.
//
// The generator is compiled with floating-point contraction off, so no
// compiler may fuse a multiply and an add into one rounding.

#include <cmath>
#include <cstdint>

namespace FactoryContent
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 6.28318530717958647692;
constexpr double halfPi = 1.57079632679489661923;
constexpr double ln2 = 0.69314718055994530942;

/** Nearest integer, halves away from zero. */
inline double roundHalfAway (double x) { return x >= 0.0 ? std::floor (x + 0.5) : -std::floor (-x + 0.5); }

inline double clampTo (double x, double low, double high) { return x < low ? low : (x > high ? high : x); }

namespace detail
{
    // Taylor series, enough terms for |r| <= pi/4 to reach double precision.
    inline double sinSeries (double r)
    {
        const double r2 = r * r;
        double p = 1.0 / 6227020800.0;                 // 1/13!
        p = -1.0 / 39916800.0 + r2 * p;                // 1/11!
        p = 1.0 / 362880.0 + r2 * p;                   // 1/9!
        p = -1.0 / 5040.0 + r2 * p;                    // 1/7!
        p = 1.0 / 120.0 + r2 * p;                      // 1/5!
        p = -1.0 / 6.0 + r2 * p;                       // 1/3!
        return r + r * r2 * p;
    }

    inline double cosSeries (double r)
    {
        const double r2 = r * r;
        double p = 1.0 / 87178291200.0;                // 1/14!
        p = -1.0 / 479001600.0 + r2 * p;               // 1/12!
        p = 1.0 / 3628800.0 + r2 * p;                  // 1/10!
        p = -1.0 / 40320.0 + r2 * p;                   // 1/8!
        p = 1.0 / 720.0 + r2 * p;                      // 1/6!
        p = -1.0 / 24.0 + r2 * p;                      // 1/4!
        p = 0.5 - r2 * p;                              // 1/2!
        return 1.0 - r2 * p;
    }

    // pi/2 in two parts (Cody and Waite), so x - k pi/2 stays exact for the
    // phases the generator uses.
    constexpr double halfPiHigh = 1.57079632673412561417;
    constexpr double halfPiLow = 6.07710050650619224932e-11;
}

/** sin (x) for any finite x. */
inline double sine (double x)
{
    const double k = roundHalfAway (x * (2.0 / pi));
    const double r = (x - k * detail::halfPiHigh) - k * detail::halfPiLow;
    const auto quadrant = (std::int64_t) k & 3;

    switch (quadrant)
    {
        case 0:  return detail::sinSeries (r);
        case 1:  return detail::cosSeries (r);
        case 2:  return -detail::sinSeries (r);
        default: return -detail::cosSeries (r);
    }
}

inline double cosine (double x) { return sine (x + halfPi); }

/** sin (2 pi t): the argument is a phase in turns, reduced exactly first. */
inline double sineTurns (double t)
{
    const double f = t - std::floor (t);
    return sine (twoPi * f);
}

inline double tangent (double x) { return sine (x) / cosine (x); }

/** e^x. */
inline double expo (double x)
{
    if (x < -740.0)
        return 0.0;
    if (x > 700.0)
        x = 700.0;

    constexpr double ln2High = 6.93147180369123816490e-01;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    const double k = roundHalfAway (x / ln2);
    const double r = (x - k * ln2High) - k * ln2Low;

    // Taylor series for |r| <= ln 2 / 2.
    double p = 1.0 / 6227020800.0;
    p = 1.0 / 479001600.0 + r * p;
    p = 1.0 / 39916800.0 + r * p;
    p = 1.0 / 3628800.0 + r * p;
    p = 1.0 / 362880.0 + r * p;
    p = 1.0 / 40320.0 + r * p;
    p = 1.0 / 5040.0 + r * p;
    p = 1.0 / 720.0 + r * p;
    p = 1.0 / 120.0 + r * p;
    p = 1.0 / 24.0 + r * p;
    p = 1.0 / 6.0 + r * p;
    p = 0.5 + r * p;
    p = 1.0 + r * p;
    p = 1.0 + r * p;
    return std::ldexp (p, (int) k);
}

/** Natural logarithm of x > 0 (0 and below give a very large negative number). */
inline double logarithm (double x)
{
    if (! (x > 0.0))
        return -1.0e300;

    int e = 0;
    double m = std::frexp (x, &e);   // x = m 2^e, m in [0.5, 1)

    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --e;
    }

    // log m = 2 atanh (s), s = (m - 1) / (m + 1), |s| < 0.172.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 23.0;
    for (int n = 21; n >= 3; n -= 2)
        p = 1.0 / (double) n + s2 * p;
    const double logM = 2.0 * (s + s * s2 * p);
    return logM + (double) e * ln2;
}

inline double power (double base, double exponent) { return expo (exponent * logarithm (base)); }

inline double exp2Of (double x) { return expo (x * ln2); }

inline double tanhOf (double x)
{
    if (x > 20.0)
        return 1.0;
    if (x < -20.0)
        return -1.0;
    const double e = expo (2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

inline double decibelsToGain (double dB) { return expo (dB * 0.11512925464970228420); }   // 10^(dB / 20)

/** Frequency of a MIDI note, A4 = 440 Hz. */
inline double noteHz (double note) { return 440.0 * exp2Of ((note - 69.0) / 12.0); }

/** The frequency that decays by 60 dB in t60 seconds: the per-second factor's logarithm. */
inline double decayRate (double t60) { return 6.907755278982137 / (t60 > 1.0e-6 ? t60 : 1.0e-6); }

inline double smoothStep (double t)
{
    t = clampTo (t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
} // namespace FactoryContent
