#pragma once

// A small feedback delay network: the room that several factory samples are
// "recorded" in.

#include "Dsp.h"

#include <array>

namespace FactoryContent
{
struct SpaceSettings
{
    double t60 = 1.2;              // seconds, at low and middle frequencies
    double dampingHz = 5000.0;     // the tail darkens above this
    double size = 1.0;             // scales the delay lengths
    double wet = 0.2;              // added on top of the dry signal
    double preDelay = 0.01;        // seconds
};

/** Adds the room to the audio. With loop set, the room is run over the audio
    twice and the second pass is kept, so the tail of the end sounds into the
    start and the loop joins without a seam. */
inline void addSpace (Stereo& audio, const SpaceSettings& settings, bool loop = false)
{
    constexpr int lines = 8;
    static constexpr std::array<double, lines> baseMs { 29.7, 37.1, 41.1, 43.7, 53.3, 59.9, 67.1, 73.9 };

    const double rate = audio.sampleRate;
    std::array<std::vector<double>, lines> delay;
    std::array<std::size_t, lines> length {}, index {};
    std::array<double, lines> gain {};
    std::array<OnePole, lines> damping;

    for (int i = 0; i < lines; ++i)
    {
        length[(std::size_t) i] = (std::size_t) roundHalfAway (baseMs[(std::size_t) i] * 0.001 * settings.size * rate);
        delay[(std::size_t) i].assign (length[(std::size_t) i], 0.0);
        gain[(std::size_t) i] = expo (-decayRate (settings.t60) * (double) length[(std::size_t) i] / rate);
        damping[(std::size_t) i].setCutoff (settings.dampingHz, rate);
    }

    const auto preDelay = (std::size_t) roundHalfAway (settings.preDelay * rate) + 1;
    std::vector<double> preLeft (preDelay, 0.0), preRight (preDelay, 0.0);
    std::size_t preIndex = 0;

    const auto n = audio.size();
    std::vector<double> wetLeft (n, 0.0), wetRight (n, 0.0);
    const int passes = loop ? 2 : 1;

    for (int pass = 0; pass < passes; ++pass)
    {
        for (std::size_t s = 0; s < n; ++s)
        {
            const double inLeft = preLeft[preIndex], inRight = preRight[preIndex];
            preLeft[preIndex] = audio.left[s];
            preRight[preIndex] = audio.right[s];
            if (++preIndex == preDelay)
                preIndex = 0;

            std::array<double, lines> out {};
            for (int i = 0; i < lines; ++i)
                out[(std::size_t) i] = delay[(std::size_t) i][index[(std::size_t) i]];

            // 8-point Hadamard mix, scaled to stay lossless.
            std::array<double, lines> mixed = out;
            for (int width = 1; width < lines; width *= 2)
                for (int i = 0; i < lines; i += 2 * width)
                    for (int j = i; j < i + width; ++j)
                    {
                        const double a = mixed[(std::size_t) j], b = mixed[(std::size_t) (j + width)];
                        mixed[(std::size_t) j] = a + b;
                        mixed[(std::size_t) (j + width)] = a - b;
                    }

            for (int i = 0; i < lines; ++i)
            {
                const double input = (i % 2 == 0 ? inLeft : inRight) * 0.5;
                const double fed = damping[(std::size_t) i].process (mixed[(std::size_t) i] * 0.35355339059327376 * gain[(std::size_t) i]);
                delay[(std::size_t) i][index[(std::size_t) i]] = fed + input;
                if (++index[(std::size_t) i] == length[(std::size_t) i])
                    index[(std::size_t) i] = 0;
            }

            wetLeft[s] = out[0] - out[2] + out[4] - out[6];
            wetRight[s] = out[1] - out[3] + out[5] - out[7];
        }
    }

    for (std::size_t s = 0; s < n; ++s)
    {
        audio.left[s] += settings.wet * wetLeft[s];
        audio.right[s] += settings.wet * wetRight[s];
    }
}
} // namespace FactoryContent
