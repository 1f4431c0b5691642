#pragma once

// Audio files that lie about themselves, built in memory: a rate no recording
// has, a data chunk or a 64-bit size claiming far more than the file holds, a
// compressed stream whose header claims a billion frames. Each is a few
// kilobytes at most; what they claim is what a loader must not trust.

#include "support/TestAudioFiles.h"

#include <cstdint>

namespace KelmoraTest::Crafted
{

/** A decaying noise burst in 16-bit mono frames, little-endian. */
inline void appendDecayingNoise (juce::MemoryOutputStream& out, size_t numFrames)
{
    juce::Random random (7);
    for (size_t i = 0; i < numFrames; ++i)
    {
        const auto envelope = std::exp (-6.0 * (double) i / (double) juce::jmax ((size_t) 1, numFrames));
        out.writeShort ((short) juce::roundToInt (12000.0 * envelope * (random.nextDouble() * 2.0 - 1.0)));
    }
}

/** A mono 16-bit PCM WAV of about totalBytes at the given sample rate, its
    header true to its content. */
inline juce::MemoryBlock wavAtRate (int sampleRate, size_t totalBytes)
{
    const auto frames = (totalBytes - 44) / 2;
    juce::MemoryOutputStream out;
    out << makeWavHeader (1, sampleRate, 16, (std::uint32_t) (frames * 2));
    appendDecayingNoise (out, frames);
    return out.getMemoryBlock();
}

/** A mono 16-bit 48 kHz WAV of totalBytes whose data chunk claims dataBytes. */
inline juce::MemoryBlock wavClaiming (std::uint32_t dataBytes, size_t totalBytes)
{
    juce::MemoryOutputStream out;
    out << makeWavHeader (1, 48000, 16, dataBytes);
    appendDecayingNoise (out, (totalBytes - 44) / 2);
    return out.getMemoryBlock();
}

/** A mono 16-bit 48 kHz RF64 of totalBytes whose "ds64" chunk claims
    dataBytes of frames. */
inline juce::MemoryBlock rf64Claiming (std::uint64_t dataBytes, size_t totalBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);
    out.writeInt64 ((juce::int64) (dataBytes + 72));  // the whole file
    out.writeInt64 ((juce::int64) dataBytes);         // the data chunk
    out.writeInt64 ((juce::int64) (dataBytes / 2));   // frames
    out.writeInt (0);                                 // no table
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (-1);
    const auto header = out.getDataSize();
    appendDecayingNoise (out, totalBytes > header ? (totalBytes - header) / 2 : 0);
    return out.getMemoryBlock();
}

/** Sets the total-frame count of a FLAC's stream info (the low 36 bits of the
    eight bytes at offset 18). False when the bytes are not a FLAC. */
inline bool claimFlacLength (juce::MemoryBlock& flac, std::uint64_t claimed)
{
    auto* b = static_cast<juce::uint8*> (flac.getData());
    if (flac.getSize() < 26 || juce::String::fromUTF8 ((const char*) b, 4) != "fLaC")
        return false;
    b[21] = (juce::uint8) ((b[21] & 0xf0) | ((claimed >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (juce::uint8) ((claimed >> (8 * (3 - i))) & 0xff);
    return true;
}

/** A real 16-bit mono 48 kHz FLAC of numFrames of noise (about two bytes a
    frame), written through a scratch file, whose stream info claims
    claimedFrames. Empty when the writer fails. */
inline juce::MemoryBlock flacClaiming (std::uint64_t claimedFrames, int numFrames)
{
    juce::AudioBuffer<float> noise (1, numFrames);
    juce::Random random (11);
    for (int i = 0; i < numFrames; ++i)
        noise.setSample (0, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f));

    TemporaryFolder folder;
    const auto file = folder.getChildFile ("scratch.flac");
    juce::MemoryBlock bytes;
    if (writeAudioFile (file, noise, 48000.0, 16).failed() || ! file.loadFileAsData (bytes)
        || ! claimFlacLength (bytes, claimedFrames))
        return {};
    return bytes;
}

} // namespace KelmoraTest::Crafted
