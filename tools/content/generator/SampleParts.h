#pragma once

// What the factory samples' makers share: the fades at a file's ends and the
// wave tables of the basic shapes. The makers themselves are in Samples.cpp
// (drone, choir, metallic, field) and LoopSamples.cpp (percussion, loop,
// texture, long).

#include "Content.h"
#include "Space.h"

namespace FactoryContent::SampleParts
{
inline std::size_t framesOf (double seconds, double rate) { return (std::size_t) roundHalfAway (seconds * rate); }

/** Fades the first and last moments so the file starts and ends at zero. */
inline void fadeEnds (Stereo& audio, double inSeconds, double outSeconds)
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
inline WaveTable sawTable (double hz, double limitHz, double tilt = 1.0)
{
    return WaveTable::fromHarmonics (harmonicsBelow (hz, limitHz), [tilt] (int k) { return 1.0 / power ((double) k, tilt); });
}

inline WaveTable oddTable (double hz, double limitHz)
{
    return WaveTable::fromHarmonics (harmonicsBelow (hz, limitHz), [] (int k) { return (k % 2) == 1 ? 1.0 / k : 0.0; });
}

inline WaveTable sineTable()
{
    return WaveTable::fromHarmonics (1, [] (int) { return 1.0; });
}

// Each sample's maker, synthesised from its own seeded random numbers.
Stereo makeDrone();
Stereo makeChoir();
Stereo makeMetallic();
Stereo makeField();
Stereo makePercussion();
Stereo makeLoop();
Stereo makeTexture();
Stereo makeLong();
} // namespace FactoryContent::SampleParts
