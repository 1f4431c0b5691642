// The eleven factory impulse responses. Rooms, halls and caves are built from
// a direct sound, early reflections and a diffuse tail that decays at its own
// rate in each frequency band; springs from dispersive allpass chains in a
// feedback loop; the plate, the tank and the experimental ones from dense
// noise, resonators and scattered grains.

#include "Content.h"

#include <array>
#include <cstdint>

namespace FactoryContent
{
namespace
{
    constexpr double irRate = 48000.0;

    std::size_t framesOf (double seconds) { return (std::size_t) roundHalfAway (seconds * irRate); }

    //==========================================================================
    /** A diffuse tail: noise split into five bands (below 200 Hz, to 800 Hz,
        to 3 kHz, to 8 kHz, above), each decaying with its own t60, faded in
        over the build-up time after the pre-delay. */
    struct Tail
    {
        double preDelay = 0.01;
        double buildUp = 0.05;
        std::array<double, 5> t60 { 2.0, 2.0, 1.8, 1.4, 0.9 };
        double correlation = 0.15;   // shared part of left and right
        double level = 0.3;
    };

    void addTail (Stereo& out, const Tail& tail, std::uint64_t seed)
    {
        Random random (seed);
        const auto n = out.size();
        const std::array<double, 4> splits { 200.0, 800.0, 3000.0, 8000.0 };
        const double shared = std::sqrt (tail.correlation), own = std::sqrt (1.0 - tail.correlation);

        for (int channel = 0; channel < 2; ++channel)
        {
            std::array<Biquad, 4> lows;
            for (std::size_t b = 0; b < splits.size(); ++b)
                lows[b].set (Biquad::Type::lowPass, splits[b], 0.7071, irRate);

            Random common (seed ^ 0xC0117);
            auto& data = channel == 0 ? out.left : out.right;
            std::array<double, 5> decay {};
            for (std::size_t b = 0; b < 5; ++b)
                decay[b] = expo (-decayRate (tail.t60[b]) / irRate);
            std::array<double, 5> envelope { 1.0, 1.0, 1.0, 1.0, 1.0 };

            const auto start = framesOf (tail.preDelay);
            for (std::size_t i = start; i < n; ++i)
            {
                const double t = (double) (i - start) / irRate;
                double x = own * random.gaussian() + shared * common.gaussian();

                // Complementary split: the bands add up to the noise exactly.
                double sum = 0.0;
                for (std::size_t b = 0; b < 4; ++b)
                {
                    const double low = lows[b].process (x);
                    sum += low * envelope[b];
                    x -= low;
                }
                sum += x * envelope[4];

                for (auto b = 0u; b < 5; ++b)
                    envelope[b] *= decay[b];

                const double build = tail.buildUp > 0.0 ? smoothStep (t / tail.buildUp) : 1.0;
                data[i] += tail.level * build * sum;
            }
        }
    }

    /** Discrete reflections: (time, gain, pan) each, darkened by the walls. */
    struct Reflection { double time, gain, pan; };

    void addReflections (Stereo& out, const std::vector<Reflection>& reflections, double wallHz)
    {
        Stereo raw (out.size(), irRate);
        for (const auto& r : reflections)
        {
            const auto i = framesOf (r.time);
            if (i < raw.size())
                raw.addPanned (i, r.gain, r.pan);
        }

        Biquad left, right;
        left.set (Biquad::Type::lowPass, wallHz, 0.6, irRate);
        right.set (Biquad::Type::lowPass, wallHz, 0.6, irRate);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            out.left[i] += left.process (raw.left[i]);
            out.right[i] += right.process (raw.right[i]);
        }
    }

    /** Scattered reflections: count of them between from and to seconds,
        thinning out with time, each a little darker than the last. */
    std::vector<Reflection> scatter (std::uint64_t seed, int count, double from, double to, double gain, double width)
    {
        Random random (seed);
        std::vector<Reflection> list;
        for (int i = 0; i < count; ++i)
        {
            const double x = random.unit();
            const double time = from + (to - from) * x * x;
            const double size = random.between (0.4, 1.0);
            const double sign = random.chance (0.5) ? 1.0 : -1.0;
            const double pan = random.between (-width, width);
            list.push_back ({ time, gain * size * sign * (from / time), pan });
        }
        return list;
    }

    void addDirect (Stereo& out, double time, double gain, double hz)
    {
        addReflections (out, { { time, gain, 0.0 } }, hz);
    }

    //==========================================================================
    /** A spring: an impulse sent round a loop of a delay and a chain of
        first-order allpass filters, which smear each trip into a falling
        chirp, darkened and weakened a little on every trip. */
    struct Spring
    {
        double transit = 0.035;   // seconds per trip
        int stages = 90;
        double coefficient = -0.55;
        double feedback = 0.8;
        double dampingHz = 4500.0;
    };

    std::vector<double> springResponse (const Spring& spring, std::size_t frames, std::uint64_t seed)
    {
        Random random (seed);
        std::vector<double> out (frames, 0.0);
        std::vector<double> x1 ((std::size_t) spring.stages, 0.0), y1 ((std::size_t) spring.stages, 0.0);
        const auto delayLength = framesOf (spring.transit);
        std::vector<double> delay (delayLength, 0.0);
        std::size_t index = 0;
        OnePole damping;
        damping.setCutoff (spring.dampingHz, irRate);
        Biquad body;
        body.set (Biquad::Type::highPass, 120.0, 0.7, irRate);

        for (std::size_t i = 0; i < frames; ++i)
        {
            // The input: an impulse, and a breath of noise that makes the coil less ideal.
            double v = (i == 0 ? 1.0 : 0.0) + 0.002 * random.gaussian() * expo (-(double) i / (0.05 * irRate));
            v += spring.feedback * delay[index];

            for (std::size_t s = 0; s < (std::size_t) spring.stages; ++s)
            {
                const double y = spring.coefficient * v + x1[s] - spring.coefficient * y1[s];
                x1[s] = v;
                y1[s] = y;
                v = y;
            }

            v = damping.process (v);
            delay[index] = v;
            index = (index + 1) % delayLength;
            out[i] = body.process (v);
        }
        return out;
    }

    /** Resonant modes rung by one strike: (frequency, t60, gain) each. */
    struct Mode { double hz, t60, gain; };

    void addModes (Stereo& out, const std::vector<Mode>& modes, double start, std::uint64_t seed)
    {
        Random random (seed);
        const auto first = framesOf (start);
        for (const auto& m : modes)
        {
            Resonator left, right;
            left.set (m.hz, m.t60, irRate);
            right.set (m.hz * 1.0007, m.t60, irRate);
            const double pan = random.between (-0.6, 0.6);
            const double gl = m.gain * (1.0 - pan) * 0.5, gr = m.gain * (1.0 + pan) * 0.5;
            for (std::size_t i = first; i < out.size(); ++i)
            {
                const double x = i == first ? 1.0 : 0.0;
                out.left[i] += gl * left.process (x);
                out.right[i] += gr * right.process (x);
            }
        }
    }

    /** Fades the last part of the response to silence. */
    void fadeTail (Stereo& out, double seconds)
    {
        const auto n = out.size();
        const auto length = framesOf (seconds);
        for (std::size_t j = 0; j < length && j < n; ++j)
        {
            const double g = smoothStep ((double) j / (double) length);
            out.left[n - 1 - j] *= g;
            out.right[n - 1 - j] *= g;
        }
    }

    Stereo finish (Stereo out)
    {
        fadeTail (out, 0.25);
        out.normalise (0.9);
        return out;
    }

    //==========================================================================
    Stereo capricornCave()
    {
        Stereo out (framesOf (4.4), irRate);
        addDirect (out, 0.0, 1.0, 9000.0);
        // Rock faces: a few strong, late, dark echoes.
        addReflections (out, { { 0.031, 0.55, -0.4 }, { 0.047, 0.42, 0.5 }, { 0.068, 0.36, 0.1 }, { 0.093, 0.30, -0.7 },
                               { 0.121, 0.27, 0.6 }, { 0.158, 0.22, -0.2 }, { 0.197, 0.18, 0.8 }, { 0.243, 0.15, -0.5 } }, 2600.0);
        addReflections (out, scatter (0xCA1, 40, 0.03, 0.35, 0.22, 0.9), 3500.0);
        addTail (out, { 0.028, 0.16, { 3.9, 3.6, 2.7, 1.7, 0.9 }, 0.2, 0.09 }, 0xCA2);
        return finish (out);
    }

    Stereo winterForest()
    {
        Stereo out (framesOf (1.7), irRate);
        addDirect (out, 0.0, 1.0, 14000.0);
        // Trunks and branches scatter sound back from every side; snow swallows the rest.
        addReflections (out, scatter (0xF0E, 90, 0.012, 0.75, 0.35, 1.0), 7000.0);
        addTail (out, { 0.02, 0.12, { 0.9, 1.1, 1.2, 0.9, 0.5 }, 0.05, 0.025 }, 0xF0F);
        return finish (out);
    }

    Stereo stCave()
    {
        Stereo out (framesOf (3.1), irRate);
        addDirect (out, 0.0, 1.0, 10000.0);
        // Two parallel walls: a flutter echo that dies away.
        std::vector<Reflection> flutter;
        for (int i = 1; i <= 40; ++i)
            flutter.push_back ({ 0.006 + 0.019 * i, 0.5 * power (0.86, i), (i % 2 == 0) ? -0.35 : 0.35 });
        addReflections (out, flutter, 4200.0);
        addReflections (out, scatter (0x57C, 30, 0.01, 0.2, 0.25, 0.8), 5000.0);
        addTail (out, { 0.014, 0.07, { 2.6, 2.4, 2.0, 1.3, 0.7 }, 0.25, 0.08 }, 0x57D);
        return finish (out);
    }

    Stereo littleBedroom()
    {
        Stereo out (framesOf (0.7), irRate);
        addDirect (out, 0.0, 1.0, 12000.0);
        addReflections (out, { { 0.0031, 0.62, -0.5 }, { 0.0044, 0.55, 0.6 }, { 0.0062, 0.45, 0.1 }, { 0.0079, 0.40, -0.8 },
                               { 0.0097, 0.34, 0.7 }, { 0.0121, 0.28, -0.3 } }, 6000.0);
        addReflections (out, scatter (0xBED, 40, 0.003, 0.045, 0.3, 0.9), 4500.0);
        addTail (out, { 0.004, 0.012, { 0.5, 0.45, 0.38, 0.28, 0.18 }, 0.15, 0.12 }, 0xBEE);
        return finish (out);
    }

    Stereo liverpoolHall()
    {
        Stereo out (framesOf (3.3), irRate);
        addDirect (out, 0.0, 1.0, 12000.0);
        // Side walls, ceiling, balcony fronts and the back wall.
        addReflections (out, { { 0.017, 0.42, -0.75 }, { 0.021, 0.40, 0.8 }, { 0.029, 0.36, 0.0 }, { 0.034, 0.30, -0.4 },
                               { 0.041, 0.28, 0.55 }, { 0.052, 0.24, -0.9 }, { 0.058, 0.22, 0.9 }, { 0.071, 0.2, 0.2 },
                               { 0.083, 0.17, -0.3 }, { 0.094, 0.15, 0.45 } }, 7000.0);
        addReflections (out, scatter (0x11A, 60, 0.02, 0.15, 0.16, 1.0), 6000.0);
        addTail (out, { 0.018, 0.09, { 2.7, 2.3, 2.0, 1.5, 0.9 }, 0.1, 0.06 }, 0x11B);
        return finish (out);
    }

    Stereo springOf (const Spring& a, const Spring& b, double seconds, std::uint64_t seed)
    {
        Stereo out (framesOf (seconds), irRate);
        const auto left = springResponse (a, out.size(), seed);
        const auto right = springResponse (b, out.size(), seed + 1);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            out.left[i] = 0.8 * left[i] + 0.2 * right[i];
            out.right[i] = 0.2 * left[i] + 0.8 * right[i];
        }
        return finish (out);
    }

    Stereo fostexSpring()
    {
        return springOf ({ 0.031, 140, -0.62, 0.9, 4200.0 }, { 0.037, 160, -0.6, 0.89, 3900.0 }, 2.6, 0xF05);
    }

    Stereo lushSpring()
    {
        // Three springs of different lengths on each side: denser, longer.
        Stereo out (framesOf (4.0), irRate);
        const std::array<Spring, 3> left { { { 0.029, 130, -0.64, 0.92, 5200.0 }, { 0.041, 150, -0.6, 0.92, 4800.0 }, { 0.053, 120, -0.66, 0.91, 4400.0 } } };
        const std::array<Spring, 3> right { { { 0.033, 140, -0.62, 0.92, 5000.0 }, { 0.045, 125, -0.64, 0.92, 4600.0 }, { 0.049, 155, -0.6, 0.91, 4500.0 } } };
        for (std::size_t s = 0; s < 3; ++s)
        {
            const auto l = springResponse (left[s], out.size(), 0x1050 + s);
            const auto r = springResponse (right[s], out.size(), 0x1060 + s);
            for (std::size_t i = 0; i < out.size(); ++i)
            {
                out.left[i] += l[i];
                out.right[i] += r[i];
            }
        }
        return finish (out);
    }

    Stereo wineTank()
    {
        Stereo out (framesOf (3.2), irRate);
        addDirect (out, 0.0, 0.6, 10000.0);
        // A steel tank: ringing walls, a dense bright plate-like body and a spring's chirps.
        Random random (0x717E);
        std::vector<Mode> modes;
        for (int i = 0; i < 28; ++i)
        {
            const double hz = 180.0 * exp2Of (random.between (0.0, 4.2));
            const double t60 = random.between (1.2, 2.8) * power (300.0 / hz, 0.2);
            const double gain = random.between (0.004, 0.012);
            modes.push_back ({ hz, t60, gain });
        }
        addModes (out, modes, 0.002, 0x717F);
        addTail (out, { 0.004, 0.01, { 2.2, 2.6, 2.7, 2.2, 1.4 }, 0.2, 0.12 }, 0x7180);
        const auto chirps = springResponse ({ 0.043, 70, -0.5, 0.7, 5000.0 }, out.size(), 0x7181);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            out.left[i] += 0.35 * chirps[i];
            out.right[i] -= 0.3 * chirps[i];
        }
        return finish (out);
    }

    Stereo carInterior()
    {
        Stereo out (framesOf (0.4), irRate);
        addDirect (out, 0.0, 1.0, 9000.0);
        // Glass close by, soft seats and a boxy low end.
        addReflections (out, scatter (0xCA7, 30, 0.0012, 0.012, 0.55, 0.9), 5000.0);
        addModes (out, { { 71.0, 0.22, 0.05 }, { 104.0, 0.2, 0.04 }, { 149.0, 0.16, 0.035 }, { 187.0, 0.14, 0.03 }, { 233.0, 0.1, 0.02 } }, 0.001, 0xCA8);
        addTail (out, { 0.0015, 0.004, { 0.2, 0.14, 0.11, 0.08, 0.05 }, 0.3, 0.15 }, 0xCA9);
        return finish (out);
    }

    Stereo elementeSnow()
    {
        Stereo out (framesOf (3.6), irRate);
        addDirect (out, 0.0, 0.8, 16000.0);
        // Crystals: bright grains that crackle densely at first and thin out.
        Random random (0x5E0);
        for (double t = 0.002; t < 3.2; t += random.between (0.0, 0.012) * (1.0 + 6.0 * t))
        {
            const double hz = random.between (2500.0, 11000.0);
            const double decay = random.between (0.002, 0.009);
            const double gain = 0.18 * random.between (0.2, 1.0) * expo (-t / 0.9);
            const double pan = random.between (-1.0, 1.0);
            const auto start = framesOf (t);
            const auto length = framesOf (decay * 6.0);
            const double phase0 = random.unit();
            for (std::size_t j = 0; j < length && start + j < out.size(); ++j)
            {
                const double x = (double) j / irRate;
                out.addPanned (start + j, gain * sineTurns (phase0 + hz * x) * expo (-x / decay), pan);
            }
        }
        // A soft, high, airy bed under them.
        Stereo bed (out.size(), irRate);
        addTail (bed, { 0.01, 0.3, { 0.6, 1.2, 2.4, 2.8, 2.2 }, 0.0, 0.03 }, 0x5E1);
        Biquad highLeft, highRight;
        highLeft.set (Biquad::Type::highPass, 1800.0, 0.7, irRate);
        highRight.set (Biquad::Type::highPass, 1800.0, 0.7, irRate);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            out.left[i] += highLeft.process (bed.left[i]);
            out.right[i] += highRight.process (bed.right[i]);
        }
        return finish (out);
    }

    Stereo spectralTail()
    {
        Stereo out (framesOf (6.0), irRate);
        // Noise through narrow resonances on the partials of A1, each blooming
        // and fading at its own pace: a reverb that sings.
        Random random (0x5BEC);
        const auto n = out.size();
        for (int k = 2; k <= 28; ++k)
        {
            const double hz = 55.0 * k * exp2Of (random.between (-8.0, 8.0) / 1200.0);
            const double bloom = random.between (0.15, 1.2);
            const double t60 = random.between (2.5, 5.0) * power (4.0 / k, 0.25);
            const double gain = 0.5 / std::sqrt ((double) k);
            Biquad left, right;
            left.set (Biquad::Type::bandPass, hz, hz / 2.5, irRate);
            right.set (Biquad::Type::bandPass, hz * 1.0011, hz / 2.5, irRate);
            Random noise (0x5BED + (std::uint64_t) k);
            const double decay = expo (-decayRate (t60) / irRate);
            double fall = 1.0;
            for (std::size_t i = 0; i < n; ++i)
            {
                const double t = (double) i / irRate;
                const double envelope = (t < bloom ? smoothStep (t / bloom) : 1.0) * fall;
                fall *= decay;
                out.left[i] += gain * envelope * left.process (1.7 * noise.bipolar());
                out.right[i] += gain * envelope * right.process (1.7 * noise.bipolar());
            }
        }
        addTail (out, { 0.02, 0.6, { 3.0, 2.8, 2.2, 1.4, 0.8 }, 0.1, 0.02 }, 0x5BEE);
        return finish (out);
    }

    ContentFile flac (const char* name, Stereo (*make)(), std::uint64_t ditherSeed)
    {
        return { "Impulse Responses", name, [make, ditherSeed]
        {
            return encodeFlac (quantise (make(), 24, ditherSeed));
        } };
    }
} // namespace

// Each file carries the name the instrument's factory content table
// publishes for it (the name factory presets refer to), in the table's order.
std::vector<ContentFile> impulseResponses()
{
    return {
        flac ("capricorn-ir-sound.flac", capricornCave, 101),
        flac ("impulse-responses-forest-impulse-response-sound.flac", winterForest, 102),
        flac ("impulse-responses-ir-st-cave-sound.flac", stCave, 103),
        flac ("impulse-responses-little-bedroom-my-bedroom-impulse-response-sound.flac", littleBedroom, 104),
        flac ("ir-liverpool-philharmonic-hall-sound.flac", liverpoolHall, 105),
        flac ("fostex-spring-reverb-impulse-response-fostex-impulse-response-sound.flac", fostexSpring, 106),
        flac ("lush-spring-sound.flac", lushSpring, 107),
        flac ("liter-wine-tank-plate-spring-impulse-sound.flac", wineTank, 108),
        flac ("car-impulse-responses-car-interior-impulse-response-sound.flac", carInterior, 109),
        flac ("impulse-responses-elemente-impulse-response-elemente-snow-sound.flac", elementeSnow, 110),
        flac ("impulse-responses-spectral-filters-reverb-tail-sound.flac", spectralTail, 111),
    };
}
} // namespace FactoryContent
