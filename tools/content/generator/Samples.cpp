// The eight factory samples. Each is synthesised from scratch: oscillators,
// filters, resonators and noise, all driven by seeded random numbers, so the
// files come out the same on every machine.

#include "Content.h"
#include "Space.h"

#include <array>
#include <cstdint>
#include <memory>

namespace FactoryContent
{
namespace
{
    std::size_t framesOf (double seconds, double rate) { return (std::size_t) roundHalfAway (seconds * rate); }

    /** Fades the first and last moments so the file starts and ends at zero. */
    void fadeEnds (Stereo& audio, double inSeconds, double outSeconds)
    {
        const auto n = audio.size();
        const auto in = framesOf (inSeconds, audio.sampleRate);
        const auto out = framesOf (outSeconds, audio.sampleRate);
        for (std::size_t i = 0; i < n; ++i)
        {
            double g = 1.0;
            if (i < in)
                g *= smoothStep ((double) i / (double) in);
            if (n - 1 - i < out)
                g *= smoothStep ((double) (n - 1 - i) / (double) out);
            audio.left[i] *= g;
            audio.right[i] *= g;
        }
    }

    /** Harmonic amplitudes of the basic shapes. */
    WaveTable sawTable (double hz, double limitHz, double tilt = 1.0)
    {
        return WaveTable::fromHarmonics (harmonicsBelow (hz, limitHz), [tilt] (int k) { return 1.0 / power ((double) k, tilt); });
    }

    WaveTable oddTable (double hz, double limitHz)
    {
        return WaveTable::fromHarmonics (harmonicsBelow (hz, limitHz), [] (int k) { return (k % 2) == 1 ? 1.0 / k : 0.0; });
    }

    WaveTable sineTable()
    {
        return WaveTable::fromHarmonics (1, [] (int) { return 1.0; });
    }

    //==========================================================================
    // Sustained tonal drone: D, A, D, A and E stacked over a sub, breathing
    // under a slow filter sweep that returns to where it began.
    Stereo makeDrone()
    {
        const double rate = 48000.0;
        const double seconds = 20.0;
        Stereo out (framesOf (seconds, rate), rate);

        struct Part { double note, level, pan, cents; int shape; };
        const std::array<Part, 11> parts { {
            { 38.0, 1.00, -0.35, -5.0, 0 }, { 38.0, 1.00, 0.35, 4.0, 0 }, { 38.0, 0.70, 0.0, 0.0, 2 },
            { 45.0, 0.55, -0.60, -3.0, 0 }, { 45.0, 0.55, 0.60, 6.0, 0 },
            { 50.0, 0.40, -0.20, 2.0, 1 }, { 50.0, 0.40, 0.25, -7.0, 1 },
            { 57.0, 0.16, 0.50, 3.0, 2 }, { 64.0, 0.09, -0.50, -2.0, 2 }, { 69.0, 0.05, 0.15, 1.0, 2 },
            { 26.0, 0.55, 0.0, 0.0, 3 },
        } };

        Random random (0xD5011E);
        const auto n = out.size();
        std::vector<double> dryLeft (n, 0.0), dryRight (n, 0.0);

        for (std::size_t p = 0; p < parts.size(); ++p)
        {
            const auto& part = parts[p];
            const double hz = noteHz (part.note);
            WaveTable table = part.shape == 0 ? sawTable (hz, 15000.0)
                            : part.shape == 1 ? oddTable (hz, 15000.0)
                            : part.shape == 2 ? sawTable (hz, 9000.0, 2.0)
                                              : sineTable();
            // Pitch and level drift slowly: they are updated every 16 samples.
            constexpr std::size_t control = 16;
            Drift pitch (0x100 + p, 2.7 + 0.3 * (double) p, rate / control);
            Drift level (0x200 + p, 1.9 + 0.4 * (double) p, rate / control);
            double phase = random.unit(), increment = 0.0, gain = 0.0;
            const double angle = (part.pan + 1.0) * (pi / 4.0);
            const double gl = cosine (angle) * part.level, gr = sine (angle) * part.level;

            for (std::size_t i = 0; i < n; ++i)
            {
                if (i % control == 0)
                {
                    increment = hz * exp2Of ((part.cents + 3.0 * pitch.next()) / 1200.0) / rate;
                    gain = decibelsToGain (1.5 * level.next());
                }
                phase += increment;
                phase -= std::floor (phase);
                const double v = table.read (phase) * gain;
                dryLeft[i] += v * gl;
                dryRight[i] += v * gr;
            }
        }

        // One slow sweep over the whole file (350 Hz up to about 2.1 kHz and back).
        Svf filterLeft, filterRight;
        Drift wobble (0x300, 3.1, rate);
        for (std::size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            if (i % 32 == 0)
            {
                const double sweep = 0.5 - 0.5 * cosine (twoPi * t / seconds);
                const double hz = 350.0 * exp2Of (2.6 * sweep + 0.3 * wobble.next());
                filterLeft.set (hz, 1.1, rate);
                filterRight.set (hz * 1.06, 1.1, rate);
            }
            filterLeft.process (dryLeft[i]);
            filterRight.process (dryRight[i]);
            out.left[i] = filterLeft.low;
            out.right[i] = filterRight.low;
        }

        addSpace (out, { 2.6, 4200.0, 1.3, 0.28, 0.02 });
        fadeEnds (out, 0.4, 0.05);
        out.normalise (0.8);
        return out;
    }

    //==========================================================================
    // Voice or choir-like material: eight singers in two octaves of C on an
    // open vowel that moves through "o" and "u" and back to "a".
    struct Formants
    {
        std::array<double, 5> hz, width, dB;
    };

    Formants mix (const Formants& a, const Formants& b, double t)
    {
        Formants f {};
        for (std::size_t i = 0; i < 5; ++i)
        {
            f.hz[i] = a.hz[i] * power (b.hz[i] / a.hz[i], t);
            f.width[i] = a.width[i] + (b.width[i] - a.width[i]) * t;
            f.dB[i] = a.dB[i] + (b.dB[i] - a.dB[i]) * t;
        }
        return f;
    }

    Stereo makeChoir()
    {
        const double rate = 48000.0;
        const double seconds = 14.0;
        Stereo out (framesOf (seconds, rate), rate);
        const auto n = out.size();

        // Vowels of low voices, then of high voices: a, o, u, e.
        const std::array<Formants, 4> low { {
            { { 650, 1080, 2650, 2900, 3250 }, { 80, 90, 120, 130, 140 }, { 0, -6, -7, -8, -22 } },
            { { 400, 800, 2600, 2800, 3000 }, { 40, 80, 100, 120, 120 }, { 0, -10, -12, -12, -26 } },
            { { 350, 600, 2700, 2900, 3300 }, { 40, 60, 100, 120, 120 }, { 0, -20, -17, -14, -26 } },
            { { 400, 1700, 2600, 3200, 3580 }, { 70, 80, 100, 120, 120 }, { 0, -14, -12, -14, -20 } },
        } };
        const std::array<Formants, 4> high { {
            { { 800, 1150, 2800, 3500, 4950 }, { 80, 90, 120, 130, 140 }, { 0, -4, -20, -36, -60 } },
            { { 450, 800, 2830, 3500, 4950 }, { 70, 80, 100, 130, 135 }, { 0, -9, -16, -28, -55 } },
            { { 325, 700, 2530, 3500, 4950 }, { 50, 60, 170, 180, 200 }, { 0, -12, -30, -40, -64 } },
            { { 400, 1600, 2700, 3300, 4950 }, { 60, 80, 120, 150, 200 }, { 0, -24, -30, -35, -60 } },
        } };

        // The vowel over time: (seconds, vowel index).
        struct Key { double time; int vowel; };
        const std::array<Key, 9> path { { { 0.0, 0 }, { 3.0, 0 }, { 5.0, 1 }, { 6.8, 1 }, { 8.4, 2 }, { 9.6, 2 }, { 11.0, 3 }, { 12.0, 0 }, { 14.0, 0 } } };

        auto vowelAt = [&path] (double t, const std::array<Formants, 4>& set)
        {
            for (std::size_t k = 0; k + 1 < path.size(); ++k)
                if (t < path[k + 1].time)
                    return mix (set[(std::size_t) path[k].vowel], set[(std::size_t) path[k + 1].vowel],
                                smoothStep ((t - path[k].time) / (path[k + 1].time - path[k].time)));
            return set[(std::size_t) path.back().vowel];
        };

        struct Singer { double note, cents, pan, onset; bool high; };
        const std::array<Singer, 8> singers { {
            { 48.0, -6.0, -0.55, 0.00, false }, { 48.0, 5.0, -0.20, 0.12, false },
            { 48.0, -2.0, 0.25, 0.25, false }, { 48.0, 8.0, 0.60, 0.05, false },
            { 60.0, 4.0, -0.65, 0.18, true }, { 60.0, -7.0, -0.30, 0.30, true },
            { 60.0, 2.0, 0.30, 0.08, true }, { 60.0, -3.0, 0.65, 0.22, true },
        } };

        for (std::size_t s = 0; s < singers.size(); ++s)
        {
            const auto& singer = singers[s];
            Random random (0xC0100 + s);
            const double hz = noteHz (singer.note);
            const auto source = WaveTable::fromHarmonics (harmonicsBelow (hz * 1.05, 9000.0),
                                                          [] (int k) { return 1.0 / power ((double) k, 1.15); });
            const double vibratoRate = random.between (4.9, 6.1);
            const double vibratoDepth = random.between (18.0, 38.0);
            const double vibratoStart = singer.onset + random.between (0.5, 0.9);
            // Pitch and level move at a control rate of one value per 8 samples.
            constexpr std::size_t control = 8;
            Drift wobble (0xC0200 + s, 1.8, rate / control);
            Drift jitter (0xC0300 + s, 0.07, rate / control);
            Drift shimmer (0xC0400 + s, 0.11, rate / control);
            double increment = 0.0, envelope = 0.0;
            double phase = random.unit(), vibratoPhase = random.unit();
            std::array<Biquad, 5> formant;
            std::array<double, 5> formantGain {};
            OnePole warmth;
            warmth.setCutoff (5200.0, rate);
            const double angle = (singer.pan + 1.0) * (pi / 4.0);
            const double gl = cosine (angle), gr = sine (angle);
            const double level = singer.high ? 0.8 : 1.0;
            const double attack = random.between (0.45, 0.7);

            for (std::size_t i = 0; i < n; ++i)
            {
                const double t = (double) i / rate;

                if (i % 64 == 0)
                {
                    const auto f = vowelAt (t, singer.high ? high : low);
                    for (std::size_t k = 0; k < 5; ++k)
                    {
                        // Each singer's vocal tract is a little different.
                        const double own = 1.0 + 0.03 * (double) ((int) s % 3 - 1);
                        formant[k].set (Biquad::Type::bandPass, f.hz[k] * own, f.hz[k] / f.width[k], rate);
                        formantGain[k] = decibelsToGain (f.dB[k]);
                    }
                }

                if (i % control == 0)
                {
                    const double vibratoAmount = fadeIn (t, vibratoStart, 0.8);
                    vibratoPhase += vibratoRate * (double) control / rate;
                    const double cents = singer.cents + 7.0 * wobble.next() + 4.0 * jitter.next()
                                       + vibratoAmount * vibratoDepth * sineTurns (vibratoPhase);
                    increment = hz * exp2Of (cents / 1200.0) / rate;
                    envelope = fadeIn (t, singer.onset, attack) * decibelsToGain (0.8 * shimmer.next()) * level;
                }
                phase += increment;
                phase -= std::floor (phase);

                const double breath = 0.06 * random.bipolar();
                const double excitation = source.read (phase) + breath;
                double voice = 0.0;
                for (std::size_t k = 0; k < 5; ++k)
                    voice += formantGain[k] * formant[k].process (excitation);
                voice = warmth.process (voice);

                out.left[i] += voice * envelope * gl;
                out.right[i] += voice * envelope * gr;
            }
        }

        addSpace (out, { 2.3, 4500.0, 1.4, 0.32, 0.025 });
        fadeEnds (out, 0.05, 0.8);
        out.normalise (0.8);
        return out;
    }

    //==========================================================================
    // Metallic resonant recording: a singing bowl struck three times, then
    // rubbed until its lowest mode sings.
    Stereo makeMetallic()
    {
        const double rate = 48000.0;
        const double seconds = 10.0;
        Stereo out (framesOf (seconds, rate), rate);
        const auto n = out.size();
        Random random (0x3E7A1);

        struct Mode { double hz, t60, left, right; std::array<double, 3> strike; double bow; Resonator resonator; };
        std::vector<Mode> modes;
        const double base = noteHz (52.0);   // E3
        const std::array<double, 8> ratios { 1.0, 2.71, 5.12, 8.19, 11.94, 16.31, 21.37, 27.02 };
        const std::array<double, 3> strikePositions { 0.21, 0.37, 0.12 };

        auto addMode = [&] (double hz, double strength, double bow)
        {
            Mode m {};
            m.hz = hz;
            m.t60 = std::max (0.25, 7.5 * power (base / hz, 0.55));
            m.left = 0.4 + 0.6 * std::fabs (sine (0.9 * (double) modes.size() + 0.4));
            m.right = 0.4 + 0.6 * std::fabs (sine (1.3 * (double) modes.size() + 1.1));
            for (std::size_t s = 0; s < 3; ++s)
                m.strike[s] = strength * (0.3 + 0.7 * std::fabs (sine (pi * strikePositions[s] * (double) (modes.size() + 1))));
            m.bow = bow;
            m.resonator.set (hz, m.t60, rate);
            modes.push_back (m);
        };

        for (std::size_t r = 0; r < ratios.size(); ++r)
        {
            // Every mode of a round body comes as a slightly split pair, which beats.
            const double hz = base * ratios[r];
            const double split = random.between (0.25, 0.6);
            const double strength = 1.0 / power ((double) r + 1.0, 0.6);
            addMode (hz - split, strength, r == 0 ? 1.0 : 0.12 / (double) (r + 1));
            addMode (hz + split, strength * 0.8, r == 0 ? 0.8 : 0.1 / (double) (r + 1));
        }

        for (int extra = 0; extra < 16; ++extra)
        {
            const double hz = base * 18.0 * exp2Of (random.between (0.0, 2.0));
            const double strength = random.between (0.15, 0.4);
            addMode (hz, strength, 0.0);
        }

        // The strikes: time, strength, mallet length.
        struct Strike { double time, strength, mallet; };
        const std::array<Strike, 3> strikes { { { 0.02, 1.0, 0.00025 }, { 2.85, 0.6, 0.0005 }, { 5.10, 0.4, 0.0009 } } };

        OnePole bowColour;
        bowColour.setCutoff (1200.0, rate);
        Drift bowPressure (0x3E7A2, 0.35, rate);

        for (std::size_t i = 0; i < n; ++i)
        {
            const double t = (double) i / rate;
            std::array<double, 3> strikeInput {};
            for (std::size_t s = 0; s < strikes.size(); ++s)
            {
                const double local = t - strikes[s].time;
                if (local >= 0.0 && local < strikes[s].mallet)
                    strikeInput[s] = strikes[s].strength * sine (pi * local / strikes[s].mallet) * 0.04 / strikes[s].mallet;
            }

            const double bowAmount = fadeIn (t, 6.0, 1.6) * (0.75 + 0.25 * bowPressure.next());
            const double bow = bowAmount * bowColour.process (random.bipolar()) * 8.0;

            double left = 0.0, right = 0.0;
            for (auto& m : modes)
            {
                const double input = m.strike[0] * strikeInput[0] + m.strike[1] * strikeInput[1] + m.strike[2] * strikeInput[2]
                                   + m.bow * bow;
                const double y = m.resonator.process (input);
                left += y * m.left;
                right += y * m.right;
            }
            out.left[i] = left;
            out.right[i] = right;
        }

        addSpace (out, { 1.7, 6000.0, 1.0, 0.16, 0.012 });
        fadeEnds (out, 0.0, 0.3);
        out.normalise (0.8);
        return out;
    }

    //==========================================================================
    // Noisy field recording: wind in the open, a stream to the right, birds to
    // the left, a distant rumble and the odd twig underfoot.
    Stereo makeField()
    {
        const double rate = 44100.0;
        const double seconds = 24.0;
        Stereo out (framesOf (seconds, rate), rate);
        const auto n = out.size();
        Random noise (0xF1E1D);

        // Wind, with gusts.
        {
            Drift gust (0xF1E2, 2.4, rate), gustSlow (0xF1E3, 6.1, rate);
            Svf left, right, howl;
            double brownLeft = 0.0, brownRight = 0.0;
            Biquad rumbleLeft, rumbleRight;
            rumbleLeft.set (Biquad::Type::lowPass, 90.0, 0.7, rate);
            rumbleRight.set (Biquad::Type::lowPass, 90.0, 0.7, rate);

            for (std::size_t i = 0; i < n; ++i)
            {
                const double g = clampTo (0.45 + 0.4 * gust.next() + 0.35 * gustSlow.next(), 0.0, 1.0);
                if (i % 32 == 0)
                {
                    left.set (150.0 * exp2Of (2.8 * g), 0.8, rate);
                    right.set (170.0 * exp2Of (2.7 * g), 0.8, rate);
                    howl.set (560.0 * exp2Of (0.9 * g), 7.0, rate);
                }
                const double shared = noise.bipolar();
                left.process (0.6 * noise.bipolar() + 0.4 * shared);
                right.process (0.6 * noise.bipolar() + 0.4 * shared);
                howl.process (shared);
                const double level = 0.12 + 0.88 * g * g;
                const double whistle = 0.03 * g * g * g;
                out.left[i] += level * (left.low + whistle * howl.band);
                out.right[i] += level * (right.low + 0.8 * whistle * howl.band);

                brownLeft = 0.997 * brownLeft + 0.02 * noise.bipolar();
                brownRight = 0.997 * brownRight + 0.02 * noise.bipolar();
                out.left[i] += 0.1 * rumbleLeft.process (brownLeft);
                out.right[i] += 0.1 * rumbleRight.process (brownRight);
            }
        }

        // The stream: bright hiss that flickers, and bubbles.
        {
            Drift flickerLeft (0xF1E4, 0.03, rate), flickerRight (0xF1E5, 0.025, rate);
            Biquad hissLeft, hissRight, topLeft, topRight;
            hissLeft.set (Biquad::Type::highPass, 1500.0, 0.7, rate);
            hissRight.set (Biquad::Type::highPass, 1300.0, 0.7, rate);
            topLeft.set (Biquad::Type::lowPass, 7000.0, 0.7, rate);
            topRight.set (Biquad::Type::lowPass, 8000.0, 0.7, rate);
            for (std::size_t i = 0; i < n; ++i)
            {
                out.left[i] += 0.02 * (0.6 + 0.4 * flickerLeft.next()) * topLeft.process (hissLeft.process (noise.bipolar()));
                out.right[i] += 0.05 * (0.6 + 0.4 * flickerRight.next()) * topRight.process (hissRight.process (noise.bipolar()));
            }

            Random bubbles (0xF1E6);
            for (double t = 0.0; t < seconds; t += bubbles.between (0.01, 0.1))
            {
                const double f0 = 600.0 * exp2Of (bubbles.between (0.0, 2.2));
                const double decay = bubbles.between (0.015, 0.045);
                const double amplitude = 0.04 * bubbles.between (0.2, 1.0);
                const double pan = bubbles.between (0.2, 0.9);
                const auto start = framesOf (t, rate);
                const auto length = framesOf (decay * 5.0, rate);
                double phase = 0.0;
                for (std::size_t j = 0; j < length && start + j < n; ++j)
                {
                    const double local = (double) j / rate;
                    phase += f0 * (1.0 + 4.0 * local) / rate;
                    out.addPanned (start + j, amplitude * expo (-local / decay) * sineTurns (phase), pan);
                }
            }
        }

        // Birds: calls of a few chirps each.
        {
            Random birds (0xF1E7);
            const std::array<double, 7> callTimes { 1.6, 4.9, 8.3, 11.7, 14.2, 17.9, 21.1 };
            for (const double callTime : callTimes)
            {
                const int chirps = 3 + birds.below (5);
                const double pan = birds.between (-0.85, -0.1);
                const double distance = birds.between (0.35, 1.0);
                const double high = birds.between (3200.0, 6200.0);
                const bool trill = birds.chance (0.4);
                double t = callTime;
                for (int c = 0; c < chirps; ++c)
                {
                    const double length = birds.between (0.04, 0.12);
                    const double from = high * birds.between (0.75, 1.1);
                    const double to = high * birds.between (0.55, 1.25);
                    const auto start = framesOf (t, rate);
                    const auto frames = framesOf (length, rate);
                    double phase = 0.0;
                    for (std::size_t j = 0; j < frames && start + j < n; ++j)
                    {
                        const double x = (double) j / (double) frames;
                        const double hz = from + (to - from) * x + (trill ? 350.0 * sineTurns (32.0 * x * length) : 0.0);
                        phase += hz / rate;
                        const double shape = sine (pi * x);
                        out.addPanned (start + j, 0.07 * distance * shape * shape * sineTurns (phase), pan);
                    }
                    t += length + birds.between (0.03, 0.16);
                }
            }
        }

        // Twigs underfoot.
        {
            Random twigs (0xF1E8);
            Biquad crackLeft, crackRight;
            crackLeft.set (Biquad::Type::bandPass, 2600.0, 2.0, rate);
            crackRight.set (Biquad::Type::bandPass, 2400.0, 2.0, rate);
            std::vector<double> clicks (n, 0.0);
            for (const double at : { 7.4, 18.1 })
                for (int c = 0; c < 5; ++c)
                {
                    const auto i = framesOf (at + twigs.between (0.0, 0.09), rate);
                    if (i < n)
                    {
                        const double size = twigs.between (0.4, 1.0);
                        clicks[i] += twigs.chance (0.5) ? size : -size;
                    }
                }
            for (std::size_t i = 0; i < n; ++i)
            {
                out.left[i] += 0.8 * crackLeft.process (clicks[i]);
                out.right[i] += 0.5 * crackRight.process (clicks[i]);
            }
        }

        // The recorder's own noise, and its low-cut filter.
        Biquad lowCutLeft, lowCutRight;
        lowCutLeft.set (Biquad::Type::highPass, 25.0, 0.7, rate);
        lowCutRight.set (Biquad::Type::highPass, 25.0, 0.7, rate);
        for (std::size_t i = 0; i < n; ++i)
        {
            out.left[i] = lowCutLeft.process (out.left[i] + 0.0008 * noise.bipolar());
            out.right[i] = lowCutRight.process (out.right[i] + 0.0008 * noise.bipolar());
        }

        fadeEnds (out, 0.3, 0.5);
        out.normalise (0.7);
        return out;
    }

    //==========================================================================
    // Percussive sequence: four bars of a drum machine at 120 BPM that loop
    // exactly (tails at the end sound into the start).
    struct DrumHit { double time, velocity; };

    /** Renders voice (seconds since its start) from start for the given
        length, panned, into the audio as a loop: whatever runs past the end
        (or starts before 0) wraps around. */
    void renderWrapped (Stereo& out, double start, double seconds, double pan, const std::function<double (double)>& voice)
    {
        const double rate = out.sampleRate;
        const auto total = (std::int64_t) out.size();
        const auto first = (std::int64_t) roundHalfAway (start * rate);
        const auto frames = framesOf (seconds, rate);
        const double angle = (pan + 1.0) * (pi / 4.0);
        const double gl = cosine (angle), gr = sine (angle);
        for (std::size_t j = 0; j < frames; ++j)
        {
            const double v = voice ((double) j / rate);
            const auto at = (std::size_t) ((((first + (std::int64_t) j) % total) + total) % total);
            out.addWrapped (at, v * gl, v * gr);
        }
    }

    /** Adds one decaying sine partial, made by rotating a phasor (cheap and
        exact to the bit on every machine): gain sin (2 pi hz x + phase)
        decaying by 60 dB in t60 seconds, with a smooth attack and a smooth
        release over its last moments, wrapped around the end of the audio. */
    struct Partial
    {
        double hz = 440.0, t60 = 1.0, gain = 1.0, pan = 0.0, attack = 0.002, release = 0.05, phase = 0.0;
    };

    void addPartial (Stereo& out, double start, double seconds, const Partial& p)
    {
        const double rate = out.sampleRate;
        const auto total = (std::int64_t) out.size();
        const auto first = (std::int64_t) roundHalfAway (start * rate);
        const auto frames = framesOf (seconds, rate);
        const auto attackFrames = framesOf (p.attack, rate);
        const auto releaseFrames = std::min (frames, framesOf (p.release, rate));
        const double angle = (clampTo (p.pan, -1.0, 1.0) + 1.0) * (pi / 4.0);
        const double gl = cosine (angle) * p.gain, gr = sine (angle) * p.gain;
        const double w = twoPi * p.hz / rate;
        const double c = cosine (w), s = sine (w);
        const double decay = expo (-decayRate (p.t60) / rate);
        double re = cosine (twoPi * p.phase), im = sine (twoPi * p.phase), envelope = 1.0;

        for (std::size_t j = 0; j < frames; ++j)
        {
            double v = im * envelope;
            if (j < attackFrames)
                v *= smoothStep ((double) j / (double) attackFrames);
            if (frames - j <= releaseFrames)
                v *= smoothStep ((double) (frames - j) / (double) releaseFrames);
            const auto at = (std::size_t) ((((first + (std::int64_t) j) % total) + total) % total);
            out.left[at] += v * gl;
            out.right[at] += v * gr;

            const double nextRe = re * c - im * s;
            im = re * s + im * c;
            re = nextRe;
            envelope *= decay;
        }
    }

    Stereo makePercussion()
    {
        const double rate = 48000.0;
        const double step = 0.125;   // sixteenth notes at 120 BPM
        const double seconds = 64 * step;
        Stereo out (framesOf (seconds, rate), rate);
        Random human (0x9E2C);

        // Sixteen steps per bar, four bars; "x" a hit, "g" a ghost note.
        struct Track { const char* name; std::array<const char*, 4> bars; };
        const std::array<Track, 9> tracks { {
            { "kick",   { "x.....x...x.....", "x.....x.x.......", "x.....x...x.....", "x.....x...x..x.x" } },
            { "snare",  { "....x.......x...", "....x.......x..g", "....x.......x...", "....x..g....x.g." } },
            { "clap",   { "................", "............x...", "................", "............x..." } },
            { "chat",   { "x.x.x.x.x.x.x...", "x.x.x.x.x.x.x.x.", "x.x.x.x.x.x.x...", "x.x.x.x.x.x....." } },
            { "ohat",   { "..............x.", "................", "..............x.", "................" } },
            { "shaker", { "gxgxgxgxgxgxgxgx", "gxgxgxgxgxgxgxgx", "gxgxgxgxgxgxgxgx", "gxgxgxgxgx......" } },
            { "rim",    { "...x.....x......", "...x.....x....x.", "...x.....x......", "...x............" } },
            { "tomHigh",{ "................", "................", "................", "..........xx...." } },
            { "tomLow", { "................", "................", "................", ".............xx." } },
        } };

        auto kick = [] (double t)
        {
            // The pitch falls from 166 Hz to 46 Hz; the phase is its integral.
            const double phase = 46.0 * t + 120.0 * 0.03 * (1.0 - expo (-t / 0.03));
            const double body = sineTurns (phase) * expo (-t / 0.32) * smoothStep (t / 0.002);
            return tanhOf (1.6 * body) * 0.9;
        };

        for (std::size_t trackIndex = 0; trackIndex < tracks.size(); ++trackIndex)
        {
            const auto& track = tracks[trackIndex];
            const std::string name = track.name;

            for (int bar = 0; bar < 4; ++bar)
                for (int s = 0; s < 16; ++s)
                {
                    const char c = track.bars[(std::size_t) bar][s];
                    if (c == '.')
                        continue;

                    const double swing = (s % 2 == 1) ? 0.012 : 0.0;
                    const double t = (bar * 16 + s) * step + swing + human.between (-0.002, 0.002);
                    double velocity = (c == 'g' ? 0.35 : 1.0) * human.between (0.9, 1.0);
                    if (name == "chat" && s % 4 == 2)
                        velocity *= 0.6;
                    const auto seed = (std::uint64_t) (trackIndex * 1000 + (std::size_t) (bar * 16 + s));

                    if (name == "kick")
                    {
                        renderWrapped (out, t, 0.9, 0.0, [=] (double x) { return velocity * kick (x); });
                    }
                    else if (name == "snare" || name == "clap")
                    {
                        const bool clap = name == "clap";
                        auto random = std::make_shared<Random> (seed);
                        auto band = std::make_shared<Biquad>();
                        band->set (Biquad::Type::bandPass, clap ? 1150.0 : 2600.0, clap ? 1.3 : 0.6, rate);
                        renderWrapped (out, t, 0.45, clap ? 0.1 : 0.0, [=] (double x)
                        {
                            double v = 0.0;
                            if (! clap)
                            {
                                v += 0.45 * sineTurns (185.0 * x) * expo (-x / 0.05);
                                v += 0.25 * sineTurns (332.0 * x) * expo (-x / 0.035);
                                v += 1.3 * band->process (random->bipolar()) * expo (-x / 0.07);
                            }
                            else
                            {
                                double envelope = 0.0;
                                for (const double burst : { 0.0, 0.011, 0.023 })
                                    if (x >= burst)
                                        envelope = std::max (envelope, expo (-(x - burst) / 0.006));
                                envelope = std::max (envelope, 0.5 * expo (-std::max (0.0, x - 0.023) / 0.09) * smoothStep ((x - 0.02) / 0.004));
                                v += 2.2 * band->process (random->bipolar()) * envelope;
                            }
                            return velocity * v * smoothStep (x / 0.0008);
                        });
                    }
                    else if (name == "chat" || name == "ohat")
                    {
                        const bool open = name == "ohat";
                        auto random = std::make_shared<Random> (seed);
                        auto high = std::make_shared<Biquad>();
                        high->set (Biquad::Type::highPass, 7200.0, 0.8, rate);
                        const double decay = open ? 0.19 : 0.028;
                        renderWrapped (out, t, open ? 1.0 : 0.2, open ? 0.4 : 0.35, [=] (double x)
                        {
                            double metal = 0.0;
                            for (const double hz : { 5310.0, 6870.0, 8140.0, 9620.0, 11050.0 })
                                metal += sineTurns (hz * x) > 0.0 ? 1.0 : -1.0;
                            const double v = high->process (random->bipolar() + 0.35 * metal);
                            return velocity * 0.5 * v * expo (-x / decay) * smoothStep (x / 0.0005);
                        });
                    }
                    else if (name == "shaker")
                    {
                        auto random = std::make_shared<Random> (seed);
                        auto band = std::make_shared<Biquad>();
                        band->set (Biquad::Type::bandPass, 6200.0, 1.1, rate);
                        renderWrapped (out, t, 0.15, -0.45, [=] (double x)
                        {
                            const double envelope = smoothStep (x / 0.012) * expo (-std::max (0.0, x - 0.012) / 0.025);
                            return velocity * 0.28 * band->process (random->bipolar()) * envelope;
                        });
                    }
                    else if (name == "rim")
                    {
                        renderWrapped (out, t, 0.2, -0.25, [=] (double x)
                        {
                            const double v = 0.6 * sineTurns (1850.0 * x) * expo (-x / 0.012) + 0.4 * sineTurns (820.0 * x) * expo (-x / 0.02);
                            return velocity * 0.55 * v;
                        });
                    }
                    else
                    {
                        const bool highTom = name == "tomHigh";
                        const double from = highTom ? 190.0 : 128.0;
                        const double to = highTom ? 150.0 : 98.0;
                        renderWrapped (out, t, 0.7, highTom ? -0.3 : 0.3, [=] (double x)
                        {
                            const double phase = to * x + (from - to) * 0.05 * (1.0 - expo (-x / 0.05));
                            return velocity * 0.75 * sineTurns (phase) * expo (-x / 0.2) * smoothStep (x / 0.001);
                        });
                    }
                }
        }

        addSpace (out, { 0.5, 7000.0, 0.5, 0.14, 0.004 }, true);
        out.normalise (0.85);
        return out;
    }

    //==========================================================================
    // Seamless stereo loop: eight seconds of two chords, a plucked arpeggio
    // with echoes and a soft pulse. Every oscillator completes a whole number
    // of cycles in the loop and every note's tail wraps around, so the end
    // runs into the start without a seam.
    Stereo makeLoop()
    {
        const double rate = 44100.0;
        const std::size_t frames = 352800;   // exactly 8 seconds
        const double seconds = (double) frames / rate;
        Stereo out (frames, rate);

        // A sine table of the loop's own length: whole cycles read exactly.
        std::vector<double> loopSine (frames);
        for (std::size_t i = 0; i < frames; ++i)
            loopSine[i] = sine (twoPi * (double) i / (double) frames);
        auto cyclesOf = [&] (double hz) { return (std::int64_t) roundHalfAway (hz * seconds); };

        // Two chords, each centred in its half of the loop.
        const std::array<std::array<double, 5>, 2> chords { { { 45, 52, 55, 59, 60 }, { 41, 48, 52, 57, 59 } } };
        Random random (0x5EA1);

        // Each partial keeps its read index into the table, moved on by its
        // whole number of cycles per loop at every frame.
        struct PadPartial { std::size_t cycles, index; double amplitude, left, right; int chord, harmonic; };
        std::vector<PadPartial> partials;
        for (std::size_t c = 0; c < chords.size(); ++c)
            for (const double note : chords[c])
            {
                const auto fundamental = cyclesOf (noteHz (note));
                for (int copy = 0; copy < 2; ++copy)
                {
                    const double angle = ((copy == 0 ? -0.55 : 0.55) + 1.0) * (pi / 4.0);
                    const std::int64_t detune = copy == 0 ? -1 : 2;   // 1/8 Hz steps: beats that loop too
                    for (int k = 1; k <= 10; ++k)
                        partials.push_back ({ (std::size_t) (fundamental * k + detune * k), (std::size_t) random.below ((int) frames),
                                              0.05 / power ((double) k, 1.5), cosine (angle), sine (angle), (int) c, k });
                }
            }

        std::array<double, 11> brightness {};
        for (std::size_t i = 0; i < frames; ++i)
        {
            const double t = (double) i / rate;
            // Chord 0 sounds around 2 s, chord 1 around 6 s.
            const double centre = cosine (twoPi * (t - 2.0) / seconds);
            const std::array<double, 2> weight { smoothStep ((centre + 0.25) / 0.5), smoothStep ((-centre + 0.25) / 0.5) };
            // Brightness breathes every 4 seconds; the pad ducks on every beat.
            const double bright = 0.5 + 0.22 * sine (twoPi * t / 4.0);
            brightness[1] = 1.0;
            for (std::size_t k = 2; k < brightness.size(); ++k)
                brightness[k] = brightness[k - 1] * bright;
            const double beat = t * 2.0 - std::floor (t * 2.0);
            // A dip that starts and ends at full level: x e^(1 - x) peaks at x = 1 (100 ms).
            const double dipPosition = beat / 0.1;
            const double duck = 1.0 - 0.3 * dipPosition * expo (1.0 - dipPosition);

            double l = 0.0, r = 0.0;
            for (auto& p : partials)
            {
                const double v = p.amplitude * weight[(std::size_t) p.chord] * brightness[(std::size_t) p.harmonic] * loopSine[p.index];
                l += v * p.left;
                r += v * p.right;
                p.index += p.cycles;
                if (p.index >= frames)
                    p.index -= frames;
            }
            out.left[i] += l * duck;
            out.right[i] += r * duck;
        }

        // The arpeggio: sixteenths over the chord tones, with dotted-eighth echoes.
        const std::array<std::array<double, 8>, 2> arps { {
            { 69, 76, 79, 83, 84, 83, 79, 76 }, { 65, 72, 76, 81, 83, 81, 76, 72 } } };
        for (int s = 0; s < 64; ++s)
        {
            const auto& arp = arps[(std::size_t) (s / 32)];
            const double note = arp[(std::size_t) (s % 8)];
            const double hz = noteHz (note);
            const double accent = (s % 4 == 0) ? 1.0 : ((s % 2 == 0) ? 0.75 : 0.55);
            for (int echo = 0; echo < 4; ++echo)
            {
                const double start = s * 0.125 + echo * 0.375;
                const double gain = 0.11 * accent * power (0.42, echo);
                const double pan = ((s + echo) % 2 == 0 ? -0.5 : 0.5);
                const double darker = power (0.55, echo);
                for (int k = 1; k <= 6; ++k)
                    addPartial (out, start, 1.2, { hz * k, 0.9 / std::sqrt ((double) k), gain * power (darker, k - 1) / k, pan, 0.002, 0.05 });
            }
        }

        // A soft pulse on every beat, on the root.
        for (int beat = 0; beat < 16; ++beat)
        {
            const double hz = noteHz (beat < 8 ? 33.0 : 29.0);
            addPartial (out, beat * 0.5, 0.6, { hz, 0.16 * 6.907755, 0.22, 0.0, 0.012, 0.05 });
            addPartial (out, beat * 0.5, 0.6, { 2.0 * hz, 0.16 * 6.907755, 0.066, 0.0, 0.012, 0.05 });
        }

        addSpace (out, { 1.4, 5500.0, 1.1, 0.18, 0.015 }, true);
        out.normalise (0.8);
        return out;
    }

    //==========================================================================
    // Evolving harmonic texture: a fundamental of 93.75 Hz, so that at 48 kHz
    // every 512 samples hold exactly one cycle, and 200 harmonics whose
    // balance keeps moving: three formant peaks wander through the spectrum,
    // odd and even harmonics trade places and a comb sweeps across them.
    Stereo makeTexture()
    {
        const double rate = 48000.0;
        constexpr int period = 512;
        constexpr int harmonics = 200;
        const int cycles = 1500;   // 16 seconds
        Stereo out ((std::size_t) (cycles * period), rate);
        const double f0 = rate / period;
        Random random (0x7E87);

        std::array<double, harmonics + 1> phase {};
        for (auto& p : phase)
            p = random.unit();

        // sin (2 pi i / period) for the exact harmonic reads.
        std::vector<double> table (period);
        for (int i = 0; i < period; ++i)
            table[(std::size_t) i] = sine (twoPi * (double) i / period);

        struct Peak { double centreOctaves, rangeOctaves, rate, offset, height; };
        const std::array<Peak, 3> peaks { { { 9.2, 1.2, 0.043, 0.0, 7.0 }, { 11.0, 1.1, 0.061, 0.3, 5.0 }, { 12.4, 0.9, 0.029, 0.7, 3.5 } } };

        auto amplitudes = [&] (double t, int channel, std::array<double, harmonics + 1>& a)
        {
            const double shift = channel == 0 ? 0.0 : 0.13;
            const double oddEven = sine (twoPi * (0.037 * t + shift));
            const double comb = 2.0 + 1.5 * sine (twoPi * (0.021 * t + 0.2 + shift));
            for (int k = 1; k <= harmonics; ++k)
            {
                const double octave = logarithm (f0 * k) / ln2;
                double shape = 1.0;
                for (const auto& p : peaks)
                {
                    const double centre = p.centreOctaves + p.rangeOctaves * sine (twoPi * (p.rate * t + p.offset + 0.5 * shift));
                    const double d = (octave - centre) / 0.3;
                    shape += p.height * expo (-0.5 * d * d);
                }
                const double parity = (k % 2 == 1) ? 1.0 + 0.55 * oddEven : 1.0 - 0.55 * oddEven;
                const double combShape = 0.55 + 0.45 * cosine (twoPi * (double) k / comb);
                const double fadeTop = k * f0 > 15000.0 ? smoothStep ((18750.0 - k * f0) / 3750.0) : 1.0;
                a[(std::size_t) k] = shape * parity * combShape * fadeTop / power ((double) k, 1.05);
            }
        };

        for (int channel = 0; channel < 2; ++channel)
        {
            auto& data = channel == 0 ? out.left : out.right;
            std::vector<double> previous (period), next (period);
            std::array<double, harmonics + 1> a {};

            auto cycleAt = [&] (int c, std::vector<double>& wave)
            {
                amplitudes ((double) c * period / rate, channel, a);
                std::fill (wave.begin(), wave.end(), 0.0);
                for (int k = 1; k <= harmonics; ++k)
                {
                    const int offset = (int) roundHalfAway (phase[(std::size_t) k] * period);
                    for (int i = 0; i < period; ++i)
                        wave[(std::size_t) i] += a[(std::size_t) k] * table[(std::size_t) ((k * i + offset) % period)];
                }
            };

            cycleAt (0, previous);
            for (int c = 0; c < cycles; ++c)
            {
                cycleAt (c + 1, next);
                for (int i = 0; i < period; ++i)
                {
                    const double x = (double) i / period;
                    data[(std::size_t) (c * period + i)] = previous[(std::size_t) i] + (next[(std::size_t) i] - previous[(std::size_t) i]) * x;
                }
                std::swap (previous, next);
            }
        }

        fadeEnds (out, 0.02, 0.02);
        out.normalise (0.8);
        return out;
    }

    //==========================================================================
    // Very long stress-test file: two and a half minutes in ten sections of
    // fifteen seconds, each with its own chord and its own texture (bells,
    // a pulsing figure or swells of noise) over a pad. It loops: the last
    // section flows into the first.
    Stereo makeLong()
    {
        const double rate = 44100.0;
        const double section = 15.0;
        const int sections = 10;
        const double seconds = section * sections;
        Stereo out (framesOf (seconds, rate), rate);
        const auto total = out.size();

        const std::array<std::array<double, 5>, 10> chords { {
            { 38, 50, 53, 57, 64 }, { 34, 46, 50, 57, 62 }, { 31, 43, 50, 53, 57 }, { 33, 45, 50, 52, 55 },
            { 29, 41, 48, 52, 55 }, { 36, 48, 52, 57, 62 }, { 27, 39, 46, 50, 57 }, { 38, 50, 53, 57, 60 },
            { 31, 43, 46, 53, 58 }, { 33, 45, 49, 52, 55 },
        } };

        for (int s = 0; s < sections; ++s)
        {
            Random random (0x10A6 + (std::uint64_t) s);
            const double start = s * section - 2.0;   // two seconds of overlap on either side
            const double length = section + 4.0;
            const auto first = (std::int64_t) roundHalfAway (start * rate);
            const auto frames = framesOf (length, rate);

            // The pad: each chord tone twice, slightly apart, through a slow filter.
            struct Tone { WaveTable table; double hz, phase, left, right; };
            std::vector<Tone> tones;
            for (const double note : chords[(std::size_t) s])
                for (int copy = 0; copy < 2; ++copy)
                {
                    const double hz = noteHz (note) * exp2Of ((copy == 0 ? -4.0 : 5.0) / 1200.0);
                    const double angle = (random.between (-0.7, 0.7) + 1.0) * (pi / 4.0);
                    tones.push_back ({ sawTable (hz, 12000.0, 1.3), hz, random.unit(), cosine (angle) * 0.07, sine (angle) * 0.07 });
                }

            Svf left, right;
            Drift lfo (0x10B0 + (std::uint64_t) s, 2.5, rate);
            const int texture = s % 3;

            for (std::size_t j = 0; j < frames; ++j)
            {
                const double t = (double) j / rate;
                const double window = smoothStep (t / 4.0) * smoothStep ((length - t) / 4.0);
                if (j % 32 == 0)
                {
                    const double hz = 500.0 * exp2Of (1.8 * smoothStep (t / length) + 0.6 * lfo.next());
                    left.set (hz, 0.9, rate);
                    right.set (hz * 1.1, 0.9, rate);
                }
                double l = 0.0, r = 0.0;
                for (auto& tone : tones)
                {
                    tone.phase += tone.hz / rate;
                    tone.phase -= std::floor (tone.phase);
                    const double v = tone.table.read (tone.phase);
                    l += v * tone.left;
                    r += v * tone.right;
                }
                left.process (l);
                right.process (r);
                const auto at = (std::size_t) (((std::int64_t) total + first + (std::int64_t) j) % (std::int64_t) total);
                out.left[at] += left.low * window;
                out.right[at] += right.low * window;
            }

            // The section's texture.
            if (texture == 0)
            {
                // Bells: inharmonic partials, struck at random over the chord.
                for (double t = random.between (0.5, 1.5); t < length - 4.0; t += random.between (0.6, 1.8))
                {
                    const double hz = noteHz (chords[(std::size_t) s][(std::size_t) (1 + random.below (4))] + 24.0);
                    const double pan = random.between (-0.8, 0.8);
                    const double gain = 0.08 * random.between (0.5, 1.0);
                    const std::array<double, 5> ratios { 1.0, 2.76, 5.40, 8.93, 13.34 };
                    for (std::size_t k = 0; k < ratios.size(); ++k)
                        addPartial (out, start + t, 4.0, { hz * ratios[k], 6.907755 * 1.6 / (1.0 + (double) k), gain / (1.0 + (double) k), pan, 0.002, 0.5 });
                }
            }
            else if (texture == 1)
            {
                // A pulsing figure at 96 BPM on the chord's root and fifth.
                const double stepTime = 60.0 / 96.0 / 2.0;
                int count = 0;
                for (double t = 2.0; t < length - 2.0; t += stepTime, ++count)
                {
                    const double note = chords[(std::size_t) s][(count % 4 == 3) ? 2 : 1] + ((count % 8) < 4 ? 12.0 : 0.0);
                    const double hz = noteHz (note);
                    const double pan = (count % 2 == 0) ? -0.3 : 0.3;
                    for (int k = 1; k <= 8; ++k)
                        addPartial (out, start + t, 0.4, { hz * k, 6.907755 / (6.0 + 3.0 * k), 0.1 / k, pan, 0.003, 0.05 });
                }
            }
            else
            {
                // Swells of noise, tuned to the chord by a resonant filter.
                Random noise (0x10C0 + (std::uint64_t) s);
                Svf bandLeft, bandRight;
                const double hz = noteHz (chords[(std::size_t) s][3] + 12.0);
                bandLeft.set (hz, 6.0, rate);
                bandRight.set (hz * 1.5, 6.0, rate);
                for (std::size_t j = 0; j < frames; ++j)
                {
                    const double t = (double) j / rate;
                    const double swell = 0.5 - 0.5 * cosine (twoPi * t / 6.0);
                    const double window = smoothStep (t / 4.0) * smoothStep ((length - t) / 4.0);
                    bandLeft.process (noise.bipolar());
                    bandRight.process (noise.bipolar());
                    const auto at = (std::size_t) (((std::int64_t) total + first + (std::int64_t) j) % (std::int64_t) total);
                    out.left[at] += 0.12 * swell * window * bandLeft.band;
                    out.right[at] += 0.12 * swell * window * bandRight.band;
                }
            }
        }

        addSpace (out, { 2.8, 4800.0, 1.5, 0.25, 0.03 }, true);
        out.normalise (0.75);
        return out;
    }

    ContentFile wav (const char* name, std::function<Stereo()> make, int bits, std::uint64_t ditherSeed)
    {
        return { "Factory Samples", name, [make, bits, ditherSeed]
        {
            return encodeWav (quantise (make(), bits, ditherSeed));
        } };
    }
} // namespace

std::vector<ContentFile> factorySamples()
{
    return {
        wav ("Evolving harmonic texture.wav", makeTexture, 24, 1),
        wav ("Metallic resonant recording.wav", makeMetallic, 24, 2),
        wav ("Noisy field recording.wav", makeField, 16, 3),
        wav ("Percussive sequence.wav", makePercussion, 24, 4),
        wav ("Seamless stereo loop.wav", makeLoop, 24, 5),
        wav ("Sustained tonal drone.wav", makeDrone, 24, 6),
        wav ("Very long stress-test file.wav", makeLong, 16, 7),
        wav ("Voice or choir-like material.wav", makeChoir, 24, 8),
    };
}
} // namespace FactoryContent
