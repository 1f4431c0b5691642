#pragma once

// Writers for the two file types of the factory content, byte by byte: PCM
// WAV, and FLAC with fixed predictors and Rice-coded residuals. Neither uses
// a codec library, so the bytes depend on nothing but the samples.

#include "Dsp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FactoryContent
{
/** Audio already turned into integers, interleaved, in its final form. */
struct PcmAudio
{
    int channels = 2;
    int sampleRate = 48000;
    int bitsPerSample = 24;
    std::vector<std::int32_t> samples;   // interleaved

    std::size_t frames() const { return samples.size() / (std::size_t) channels; }
};

/** Rounds to integers of the given depth. Depths below 24 bits get
    triangular dither from the seeded generator. Values beyond full scale
    are clipped. */
PcmAudio quantise (const Stereo& audio, int bitsPerSample, std::uint64_t ditherSeed, bool mono = false);

std::vector<std::uint8_t> encodeWav (const PcmAudio& audio);
std::vector<std::uint8_t> encodeFlac (const PcmAudio& audio);

/** MD5 of bytes (for the FLAC stream information). */
std::vector<std::uint8_t> md5 (const std::vector<std::uint8_t>& bytes);

/** Writes the bytes to a file, creating nothing else. Returns false on failure. */
bool writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes);
} // namespace FactoryContent
