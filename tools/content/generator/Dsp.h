#pragma once

// Small building blocks for the synthesis: filters, envelopes, tables and a
// stereo buffer. Everything runs in double precision on the generator's own
// arithmetic.

#include "Maths.h"
#include "Random.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace FactoryContent
{
/** Two channels of audio in double precision. */
struct Stereo
{
    Stereo() = default;
    Stereo (std::size_t frames, double rate) : left (frames, 0.0), right (frames, 0.0), sampleRate (rate) {}

    std::size_t size() const { return left.size(); }

    /** Adds v to frame i of both sides with an equal-power pan (-1 left .. 1 right). */
    void addPanned (std::size_t i, double v, double pan)
    {
        const double angle = (clampTo (pan, -1.0, 1.0) + 1.0) * (pi / 4.0);
        left[i] += v * cosine (angle);
        right[i] += v * sine (angle);
    }

    /** Adds v at frame i, wrapping around the end: material rendered for a loop. */
    void addWrapped (std::size_t i, double l, double r)
    {
        i %= size();
        left[i] += l;
        right[i] += r;
    }

    double peak() const
    {
        double p = 0.0;
        for (std::size_t i = 0; i < size(); ++i)
            p = std::max ({ p, std::fabs (left[i]), std::fabs (right[i]) });
        return p;
    }

    void scale (double g)
    {
        for (std::size_t i = 0; i < size(); ++i)
        {
            left[i] *= g;
            right[i] *= g;
        }
    }

    /** Scales the whole buffer so that its largest sample is the given peak. */
    void normalise (double targetPeak)
    {
        const double p = peak();
        if (p > 0.0)
            scale (targetPeak / p);
    }

    std::vector<double> left, right;
    double sampleRate = 48000.0;
};

/** One-pole low-pass: y += a (x - y). */
struct OnePole
{
    void setCutoff (double hz, double rate) { a = 1.0 - expo (-twoPi * hz / rate); }
    double process (double x) { return y += a * (x - y); }

    double a = 1.0, y = 0.0;
};

/** Second-order section in direct form I with the cookbook designs. */
struct Biquad
{
    enum class Type { lowPass, highPass, bandPass, peak, lowShelf, highShelf };

    void set (Type type, double hz, double q, double rate, double gainDb = 0.0)
    {
        const double w = twoPi * clampTo (hz, 1.0, rate * 0.49) / rate;
        const double cw = cosine (w), sw = sine (w);
        const double alpha = sw / (2.0 * q);
        const double A = decibelsToGain (gainDb * 0.5);
        double B0 = 1, B1 = 0, B2 = 0, A0 = 1, A1 = 0, A2 = 0;

        switch (type)
        {
            case Type::lowPass:  B0 = (1 - cw) / 2; B1 = 1 - cw; B2 = (1 - cw) / 2; A0 = 1 + alpha; A1 = -2 * cw; A2 = 1 - alpha; break;
            case Type::highPass: B0 = (1 + cw) / 2; B1 = -(1 + cw); B2 = (1 + cw) / 2; A0 = 1 + alpha; A1 = -2 * cw; A2 = 1 - alpha; break;
            case Type::bandPass: B0 = alpha; B1 = 0; B2 = -alpha; A0 = 1 + alpha; A1 = -2 * cw; A2 = 1 - alpha; break;
            case Type::peak:     B0 = 1 + alpha * A; B1 = -2 * cw; B2 = 1 - alpha * A; A0 = 1 + alpha / A; A1 = -2 * cw; A2 = 1 - alpha / A; break;
            case Type::lowShelf:
            {
                const double s = 2 * std::sqrt (A) * alpha;
                B0 = A * ((A + 1) - (A - 1) * cw + s); B1 = 2 * A * ((A - 1) - (A + 1) * cw); B2 = A * ((A + 1) - (A - 1) * cw - s);
                A0 = (A + 1) + (A - 1) * cw + s; A1 = -2 * ((A - 1) + (A + 1) * cw); A2 = (A + 1) + (A - 1) * cw - s;
                break;
            }
            case Type::highShelf:
            {
                const double s = 2 * std::sqrt (A) * alpha;
                B0 = A * ((A + 1) + (A - 1) * cw + s); B1 = -2 * A * ((A - 1) + (A + 1) * cw); B2 = A * ((A + 1) + (A - 1) * cw - s);
                A0 = (A + 1) - (A - 1) * cw + s; A1 = 2 * ((A - 1) - (A + 1) * cw); A2 = (A + 1) - (A - 1) * cw - s;
                break;
            }
        }

        b0 = B0 / A0; b1 = B1 / A0; b2 = B2 / A0; a1 = A1 / A0; a2 = A2 / A0;
    }

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }

    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

/** State-variable filter (trapezoidal), for cutoffs that move. */
struct Svf
{
    void set (double hz, double q, double rate)
    {
        g = tangent (pi * clampTo (hz, 5.0, rate * 0.45) / rate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    /** Processes one sample; the three outputs land in low, band and high. */
    void process (double x)
    {
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }

    double g = 0, k = 1, a1 = 0, a2 = 0, a3 = 0, ic1 = 0, ic2 = 0;
    double low = 0, band = 0, high = 0;
};

/** A two-pole resonator that rings at one frequency with a given decay time. */
struct Resonator
{
    void set (double hz, double t60, double rate)
    {
        const double r = expo (-decayRate (t60) / rate);
        const double w = twoPi * hz / rate;
        c1 = 2.0 * r * cosine (w);
        c2 = -r * r;
        gain = sine (w);   // keeps the peak level about even across frequencies
    }

    double process (double x)
    {
        const double y = gain * x + c1 * y1 + c2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

    double c1 = 0, c2 = 0, gain = 1, y1 = 0, y2 = 0;
};

/** A single cycle of a waveform built from harmonic amplitudes, read with
    cubic interpolation at any phase. */
class WaveTable
{
public:
    static constexpr int length = 4096;

    /** amplitude (k) gives the k-th harmonic's amplitude (k from 1); phases
        are 0 (sines) unless the random generator is given. */
    template <typename Amplitude>
    static WaveTable fromHarmonics (int harmonics, Amplitude amplitude, Random* phases = nullptr)
    {
        WaveTable t;
        std::vector<double> phase ((std::size_t) harmonics + 1, 0.0);
        for (int k = 1; k <= harmonics; ++k)
            phase[(std::size_t) k] = phases != nullptr ? phases->unit() : 0.0;

        std::vector<double> sineOfIndex (length);
        for (int i = 0; i < length; ++i)
            sineOfIndex[(std::size_t) i] = sine (twoPi * (double) i / (double) length);

        for (int k = 1; k <= harmonics; ++k)
        {
            const double a = amplitude (k);
            if (a == 0.0)
                continue;
            const int offset = (int) roundHalfAway (phase[(std::size_t) k] * length);
            for (int i = 0; i < length; ++i)
                t.data[(std::size_t) i] += a * sineOfIndex[(std::size_t) (((long long) k * i + offset) % length)];
        }

        t.data[length] = t.data[0];
        t.data[length + 1] = t.data[1];
        t.data[length + 2] = t.data[2];
        return t;
    }

    /** The value at phase p (turns, any value). */
    double read (double p) const
    {
        const double x = (p - std::floor (p)) * length;
        int i = (int) x;
        if (i >= length)
            i = length - 1;
        const double f = x - i;
        const double ym1 = data[(std::size_t) (i == 0 ? length - 1 : i - 1)];
        const double y0 = data[(std::size_t) i], y1 = data[(std::size_t) i + 1], y2 = data[(std::size_t) i + 2];
        const double c1 = 0.5 * (y1 - ym1);
        const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
        const double c3 = 0.5 * (y2 - ym1) + 1.5 * (y0 - y1);
        return ((c3 * f + c2) * f + c1) * f + y0;
    }

    double peak() const
    {
        double p = 0.0;
        for (int i = 0; i < length; ++i)
            p = std::max (p, std::fabs (data[(std::size_t) i]));
        return p;
    }

    void scale (double g)
    {
        for (auto& v : data)
            v *= g;
    }

private:
    std::vector<double> data = std::vector<double> (length + 3, 0.0);
};

/** The number of harmonics of fundamental hz that stay below the limit. */
inline int harmonicsBelow (double hz, double limitHz) { return std::max (1, (int) (limitHz / hz)); }

/** A value that wanders smoothly: random targets every period, joined by
    smooth steps. Deterministic for a given seed. */
class Drift
{
public:
    Drift (std::uint64_t seed, double periodSeconds, double rate)
        : random (seed), step (1.0 / std::max (1.0, periodSeconds * rate))
    {
        from = random.bipolar();
        to = random.bipolar();
    }

    /** The next value, in -1..1. */
    double next()
    {
        const double v = from + (to - from) * smoothStep (t);
        t += step;
        if (t >= 1.0)
        {
            t -= 1.0;
            from = to;
            to = random.bipolar();
        }
        return v;
    }

private:
    Random random;
    double step;
    double from = 0, to = 0, t = 0;
};

/** Attack-hold-decay envelope value at time t (seconds): a raised-cosine
    attack, then an exponential decay of the given t60. */
inline double strikeEnvelope (double t, double attack, double t60)
{
    if (t < 0.0)
        return 0.0;
    if (t < attack)
        return 0.5 - 0.5 * cosine (pi * t / attack);
    return expo (-decayRate (t60) * (t - attack));
}

/** A smooth fade 0..1 over [start, start + length]. */
inline double fadeIn (double t, double start, double length)
{
    return smoothStep ((t - start) / std::max (length, 1.0e-9));
}
} // namespace FactoryContent
