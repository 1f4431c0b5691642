// The eight factory samples. Each is synthesised from scratch: oscillators,
// filters, resonators and noise, all driven by seeded random numbers, so the
// files come out the same on every machine.
// The loop-shaped ones are in LoopSamples.cpp.

#include "SampleParts.h"

#include <array>
#include <cstdint>
#include <memory>

namespace FactoryContent
{
namespace SampleParts
{
//==============================================================================
// Sustained tonal drone: D, A, D, A and E stacked over a sub, breathing
// under a slow filter sweep that returns to where it began.
Stereo makeDrone()
{
    const double rate = 48000.0;
    const double seconds = 20.0;
    Stereo out (framesOf (seconds, rate), rate);

    // The note is a MIDI number for noteHz, the pan runs from -1 (left) to 1 (right), and cents is
    // a fixed detune. The shape picks the wave table below: 0 saw, 1 odd harmonics, 2 a softer saw
    // with 1/k^2 harmonics, anything else a sine.
    struct Part { double note, level, pan, cents; int shape; };
    const std::array<Part, 11> parts { {
        { 38.0, 1.00, -0.35, -5.0, 0 }, { 38.0, 1.00, 0.35, 4.0, 0 }, { 38.0, 0.70, 0.0, 0.0, 2 },
        { 45.0, 0.55, -0.60, -3.0, 0 }, { 45.0, 0.55, 0.60, 6.0, 0 },
        { 50.0, 0.40, -0.20, 2.0, 1 }, { 50.0, 0.40, 0.25, -7.0, 1 },
        { 57.0, 0.16, 0.50, 3.0, 2 }, { 64.0, 0.09, -0.50, -2.0, 2 }, { 69.0, 0.05, 0.15, 1.0, 2 },
        { 26.0, 0.55, 0.0, 0.0, 3 },
    } };

    // Draws one start phase per part, in table order. Inserting a part shifts the phases of those
    // after it, and their drift seeds too, since these are built from the index.
    Random random (0xD5011E);
    const auto n = out.size();
    // The parts are summed dry first, so that one pair of filters can sweep the whole chord
    // together.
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
        // The drifts are told a rate of 48000 / 16 = 3000 per second because next() is called once
        // per 16 samples. Changing control without this division would change their speed.
        Drift pitch (0x100 + p, 2.7 + 0.3 * (double) p, rate / control);
        Drift level (0x200 + p, 1.9 + 0.4 * (double) p, rate / control);
        double phase = random.unit(), increment = 0.0, gain = 0.0;
        // Equal-power panning: the angle runs from 0 to pi/2, so the squares of the two gains add
        // up to 1. Pan 0 gives pi/4 and about 0.707 on each side.
        const double angle = (part.pan + 1.0) * (pi / 4.0);
        const double gl = cosine (angle) * part.level, gr = sine (angle) * part.level;

        for (std::size_t i = 0; i < n; ++i)
        {
            // True at i = 0 as well, so the increment and gain are set before their first use.
            if (i % control == 0)
            {
                // 1200 cents make an octave. Without drift, the first two parts (73.42 Hz at -5
                // and +4 cents) sound at about 73.20 and 73.59 Hz, and so beat roughly once in 2.6
                // seconds.
                increment = hz * exp2Of ((part.cents + 3.0 * pitch.next()) / 1200.0) / rate;
                gain = decibelsToGain (1.5 * level.next());
            }
            // The phase counts turns, not radians. Taking off the whole part keeps it in [0, 1)
            // for the table and stops it losing precision as the file goes on.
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
            // Goes from 0 to 1 at 10 s and back to 0 at 20 s. It acts on the exponent, so the
            // cutoff moves evenly in octaves: at 5 s the sweep is 0.5 and gives 350 * 2^1.3, about
            // 862 Hz before the wobble.
            const double sweep = 0.5 - 0.5 * cosine (twoPi * t / seconds);
            const double hz = 350.0 * exp2Of (2.6 * sweep + 0.3 * wobble.next());
            filterLeft.set (hz, 1.1, rate);
            // The right cutoff sits 6 percent higher, which makes the two sides differ a little in
            // colour.
            filterRight.set (hz * 1.06, 1.1, rate);
        }
        filterLeft.process (dryLeft[i]);
        filterRight.process (dryRight[i]);
        out.left[i] = filterLeft.low;
        out.right[i] = filterRight.low;
    }

    // The fades come after the space, so that whatever it adds at the ends is faded too. The level
    // is set last, on the finished audio.
    addSpace (out, { 2.6, 4200.0, 1.3, 0.28, 0.02 });
    fadeEnds (out, 0.4, 0.05);
    out.normalise (0.8);
    return out;
}

//==============================================================================
// Voice or choir-like material: eight singers in two octaves of C on an
// open vowel that moves through "o" and "u" and back to "a".
struct Formants
{
    // Five resonances of one vowel: centre and bandwidth in Hz, and level in dB, where the first
    // resonance is the 0 dB reference in the tables below.
    std::array<double, 5> hz, width, dB;
};

// Blends two vowels: t = 0 gives a and t = 1 gives b. The centre frequencies must be above zero,
// as they are divided and go through a logarithm.
Formants mix (const Formants& a, const Formants& b, double t)
{
    Formants f {};
    for (std::size_t i = 0; i < 5; ++i)
    {
        // Frequencies move by ratio, so that a glide is even in pitch. Halfway from 650 to 400 Hz
        // is the square root of 650 * 400, about 510 Hz, not 525.
        f.hz[i] = a.hz[i] * power (b.hz[i] / a.hz[i], t);
        f.width[i] = a.width[i] + (b.width[i] - a.width[i]) * t;
        f.dB[i] = a.dB[i] + (b.dB[i] - a.dB[i]) * t;
    }
    return f;
}

// Each singer is rendered over the whole file and added to the output. A harmonic source plus
// breath feeds five band-pass filters side by side, whose weighted sum is smoothed by a low-pass,
// shaped by the envelope and panned.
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
    // Two neighbouring keys with the same vowel hold it, and different ones glide. The times must
    // rise strictly, because vowelAt divides by the gap between them, and the vowel indexes both
    // the low and the high table.
    const std::array<Key, 9> path { { { 0.0, 0 }, { 3.0, 0 }, { 5.0, 1 }, { 6.8, 1 }, { 8.4, 2 }, { 9.6, 2 }, { 11.0, 3 }, { 12.0, 0 }, { 14.0, 0 } } };

    auto vowelAt = [&path] (double t, const std::array<Formants, 4>& set)
    {
        // Finds the first segment that ends after t. At t = 4.0 that is 3.0 to 5.0, so the
        // fraction is 0.5, smoothStep leaves it at 0.5, and the result lies halfway between "a"
        // and "o".
        for (std::size_t k = 0; k + 1 < path.size(); ++k)
            if (t < path[k + 1].time)
                return mix (set[(std::size_t) path[k].vowel], set[(std::size_t) path[k + 1].vowel],
                            smoothStep ((t - path[k].time) / (path[k + 1].time - path[k].time)));
        // Only reached from the last key's time on; the samples of this file all lie before 14 s.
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
        // Each singer has a generator of their own, so adding one at the end leaves the others
        // unchanged. The order of the draws below is part of the sound.
        Random random (0xC0100 + s);
        // The harmonics are counted for a pitch 5 percent (about 84 cents) higher, which leaves
        // room for detune, drift and vibrato under the 9 kHz limit.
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
        // Separate declarators are initialised from left to right, so these two draws keep a fixed
        // order.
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

            // The filters are retuned 750 times a second, which is enough for slow vowel glides
            // and far cheaper than doing it for every sample. The first pass sets them before they
            // are used.
            if (i % 64 == 0)
            {
                const auto f = vowelAt (t, singer.high ? high : low);
                for (std::size_t k = 0; k < 5; ++k)
                {
                    // Each singer's vocal tract is a little different.
                    const double own = 1.0 + 0.03 * (double) ((int) s % 3 - 1);
                    // The factor is 0.97, 1.00 or 1.03, repeating every three singers. The cast to
                    // int matters: with an unsigned s, 0 - 1 would wrap to a huge number. The
                    // sharpness is centre over width, for example 650 / 80, about 8.1.
                    formant[k].set (Biquad::Type::bandPass, f.hz[k] * own, f.hz[k] / f.width[k], rate);
                    formantGain[k] = decibelsToGain (f.dB[k]);
                }
            }

            if (i % control == 0)
            {
                const double vibratoAmount = fadeIn (t, vibratoStart, 0.8);
                // Moves on by the turns that pass in one control step. It isn't wrapped here,
                // because sineTurns drops the whole turns itself.
                vibratoPhase += vibratoRate * (double) control / rate;
                // Several next() calls may share this expression because each drift is its own
                // object with its own seed, so the order of evaluation doesn't change their
                // values.
                const double cents = singer.cents + 7.0 * wobble.next() + 4.0 * jitter.next()
                                   + vibratoAmount * vibratoDepth * sineTurns (vibratoPhase);
                increment = hz * exp2Of (cents / 1200.0) / rate;
                envelope = fadeIn (t, singer.onset, attack) * decibelsToGain (0.8 * shimmer.next()) * level;
            }
            phase += increment;
            phase -= std::floor (phase);

            // Drawn for every sample, even before the singer's onset, so a changed onset doesn't
            // shift the noise. It goes through the formants with the tone and so takes on the
            // vowel's colour.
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

//==============================================================================
// Metallic resonant recording: a singing bowl struck three times, then
// rubbed until its lowest mode sings.
Stereo makeMetallic()
{
    const double rate = 48000.0;
    const double seconds = 10.0;
    Stereo out (framesOf (seconds, rate), rate);
    const auto n = out.size();
    Random random (0x3E7A1);

    // The strike array says how strongly each of the three strikes excites this mode, and bow does
    // the same for the rubbing. The resonator carries its state from sample to sample, so the
    // audio loop must use the modes by reference.
    struct Mode { double hz, t60, left, right; std::array<double, 3> strike; double bow; Resonator resonator; };
    std::vector<Mode> modes;
    const double base = noteHz (52.0);   // E3
    const std::array<double, 8> ratios { 1.0, 2.71, 5.12, 8.19, 11.94, 16.31, 21.37, 27.02 };
    const std::array<double, 3> strikePositions { 0.21, 0.37, 0.12 };

    // The mode's index is the size of the list before it is added, and it decides the stereo gains
    // and strike gains. The order of the addMode calls therefore shapes the sound.
    auto addMode = [&] (double hz, double strength, double bow)
    {
        Mode m {};
        m.hz = hz;
        // Higher modes die away sooner: at 2.71 times the base the time is 7.5 * 2.71^-0.55, about
        // 4.3 s. The highest mode possible here, near 72 times the base, still gets about 0.7 s,
        // above the floor of 0.25.
        m.t60 = std::max (0.25, 7.5 * power (base / hz, 0.55));
        m.left = 0.4 + 0.6 * std::fabs (sine (0.9 * (double) modes.size() + 0.4));
        m.right = 0.4 + 0.6 * std::fabs (sine (1.3 * (double) modes.size() + 1.1));
        // Where the bowl is hit decides which modes answer. For position 0.21 and the first mode,
        // sin (0.21 pi) is about 0.61, giving 0.73 of the strength. The 0.3 keeps a mode from
        // going silent when the sine is near zero.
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
        // The pair lies two splits apart, so it beats at 0.5 to 1.2 Hz.
        const double split = random.between (0.25, 0.6);
        const double strength = 1.0 / power ((double) r + 1.0, 0.6);
        // Rubbing drives mainly the lowest pair: the next mode up gets 0.12 / 2 = 0.06 against
        // 1.0.
        addMode (hz - split, strength, r == 0 ? 1.0 : 0.12 / (double) (r + 1));
        addMode (hz + split, strength * 0.8, r == 0 ? 0.8 : 0.1 / (double) (r + 1));
    }

    // Sixteen weaker modes between about 2970 and 11870 Hz add a bright shimmer to the strikes.
    // Their bow share is 0, so the rubbing leaves them alone.
    for (int extra = 0; extra < 16; ++extra)
    {
        const double hz = base * 18.0 * exp2Of (random.between (0.0, 2.0));
        const double strength = random.between (0.15, 0.4);
        addMode (hz, strength, 0.0);
    }

    // The strikes: time, strength, mallet length.
    struct Strike { double time, strength, mallet; };
    // The mallet length is the contact time in seconds: 0.00025 s is 12 samples. The row number
    // also selects the strike position and the gain in each mode, so a fourth strike needs those
    // arrays and the sum in the loop extended as well.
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
            // A half-sine push. Dividing by its length keeps its area the same for any length, so
            // a longer contact sounds duller without carrying more impulse. The first strike peaks
            // at 0.04 / 0.00025 = 160, the third at 0.4 * 0.04 / 0.0009, about 18.
            if (local >= 0.0 && local < strikes[s].mallet)
                strikeInput[s] = strikes[s].strength * sine (pi * local / strikes[s].mallet) * 0.04 / strikes[s].mallet;
        }

        const double bowAmount = fadeIn (t, 6.0, 1.6) * (0.75 + 0.25 * bowPressure.next());
        // The rubbing is only filtered noise; the resonators pick their own pitches out of it.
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
    // There is no fade-in, as it would soften the first strike at 0.02 s. With a length of 0,
    // fadeEnds never enters that branch and so never divides by zero.
    fadeEnds (out, 0.0, 0.3);
    out.normalise (0.8);
    return out;
}

//==============================================================================
// Noisy field recording: wind in the open, a stream to the right, birds to
// the left, a distant rumble and the odd twig underfoot.
Stereo makeField()
{
    const double rate = 44100.0;
    const double seconds = 24.0;
    Stereo out (framesOf (seconds, rate), rate);
    const auto n = out.size();
    // Shared by the wind, the stream's hiss and the recorder noise, in that order. An added or
    // removed draw changes all the noise after it, while bubbles, birds and twigs have their own
    // seeds.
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
            // Both drifts add to one gust strength, held in 0 to 1, which drives cutoff, level and
            // whistle together. As it goes from 0 to 1, the left cutoff rises from 150 to about
            // 1045 Hz.
            const double g = clampTo (0.45 + 0.4 * gust.next() + 0.35 * gustSlow.next(), 0.0, 1.0);
            if (i % 32 == 0)
            {
                left.set (150.0 * exp2Of (2.8 * g), 0.8, rate);
                right.set (170.0 * exp2Of (2.7 * g), 0.8, rate);
                howl.set (560.0 * exp2Of (0.9 * g), 7.0, rate);
            }
            // Noise common to both sides keeps the wind from splitting into two unrelated sources.
            // With weights 0.6 and 0.4 the inputs correlate by 0.16 / 0.52, about 0.31.
            const double shared = noise.bipolar();
            left.process (0.6 * noise.bipolar() + 0.4 * shared);
            right.process (0.6 * noise.bipolar() + 0.4 * shared);
            howl.process (shared);
            const double level = 0.12 + 0.88 * g * g;
            // The cube keeps the whistle for strong gusts: at 0.45 it is about 0.003, at full
            // strength 0.03.
            const double whistle = 0.03 * g * g * g;
            out.left[i] += level * (left.low + whistle * howl.band);
            out.right[i] += level * (right.low + 0.8 * whistle * howl.band);

            // Summed noise with a leak. The factor 0.997 bounds the value to 0.02 / 0.003, about
            // 6.7; without it the sum would wander off without limit.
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
        // Each gap is at least 0.01 s, so the loop ends. The average gap of 0.055 s gives some 440
        // bubbles.
        for (double t = 0.0; t < seconds; t += bubbles.between (0.01, 0.1))
        {
            const double f0 = 600.0 * exp2Of (bubbles.between (0.0, 2.2));
            const double decay = bubbles.between (0.015, 0.045);
            const double amplitude = 0.04 * bubbles.between (0.2, 1.0);
            const double pan = bubbles.between (0.2, 0.9);
            const auto start = framesOf (t, rate);
            // After five decay times the bubble is down to e^-5, under 1 percent, so cutting it
            // there is hardly heard.
            const auto length = framesOf (decay * 5.0, rate);
            double phase = 0.0;
            for (std::size_t j = 0; j < length && start + j < n; ++j)
            {
                const double local = (double) j / rate;
                // The pitch rises as the bubble fades: a decay of 0.045 s lasts 0.225 s and ends
                // at 1.9 times f0. Adding up the phase keeps the wave continuous while the
                // frequency changes.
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
            // Gives 3 to 7 chirps. Seven of the longest with the longest gaps take 7 * 0.28 = 1.96
            // s, less than the shortest spacing of 2.5 s between calls, so calls don't overlap.
            const int chirps = 3 + birds.below (5);
            const double pan = birds.between (-0.85, -0.1);
            // Used as a gain, so a larger value is a louder bird.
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
                    // x * length is the time since the chirp began, so the trill runs at 32 Hz
                    // whatever the chirp's length.
                    const double hz = from + (to - from) * x + (trill ? 350.0 * sineTurns (32.0 * x * length) : 0.0);
                    phase += hz / rate;
                    // Squared below, it starts and ends at zero with no slope, so the chirp has no
                    // click.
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
        // The clicks are gathered first and filtered in one pass over the whole file, so that the
        // filters can ring on after each click. Clicks that fall on the same frame add up.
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
    // Applied to the finished sum, it takes out the slowest swings, such as those of the wind's
    // summed noise.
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

} // namespace SampleParts

namespace
{
    // Nothing is synthesised here: the work waits until the entry's make is called, so files that
    // aren't asked for cost no time. The lambda copies its captures because it outlives this call.
    ContentFile wav (const char* name, std::function<Stereo()> make, int bits, std::uint64_t ditherSeed)
    {
        return { "Factory Samples", name, [make, bits, ditherSeed]
        {
            return encodeWav (quantise (make(), bits, ditherSeed));
        } };
    }
} // namespace

using namespace SampleParts;

// The makers keep their state in local variables, where shown here, and the entries are rendered
// side by side. Main.cpp looks for the stress-test file by its exact name to start it first, so
// rename it in both places. Each entry has its own dither seed.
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
