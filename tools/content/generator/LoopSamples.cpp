// The factory samples built on a grid of beats or cycles: the percussive
// sequence and the seamless stereo loop, which loop exactly, the evolving
// harmonic texture (one cycle in every 512 samples at 48 kHz) and the very
// long stress-test file, whose last section flows into the first. Seeded
// random numbers make them the same on every machine.

#include "SampleParts.h"

#include <array>
#include <cstdint>
#include <memory>

namespace FactoryContent::SampleParts
{
//==============================================================================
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

//==============================================================================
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

//==============================================================================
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

//==============================================================================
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
} // namespace FactoryContent::SampleParts
