#pragma once

// Helpers that write small audio files and temporary folders for tests.
// Shared by every test area: keep them general and free of test assertions.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace KelmoraTest
{

/** The container an audio file is written in. */
enum class AudioFileType
{
    wav,
    aiff,
    flac
};

/** The type that matches a file's extension: .wav/.wave, .aif/.aiff, .flac. */
AudioFileType audioFileTypeForExtension (const juce::File& file);

/** Writes the buffer with JUCE's own writer for the given type.
    bitsPerSample: WAV 8/16/24/32 (32 is IEEE float), AIFF 8/16/24/32, FLAC 16/24.
    Creates the parent folder. Returns an error text on failure. */
juce::Result writeAudioFile (const juce::File& file,
                             const juce::AudioBuffer<float>& audio,
                             double sampleRate,
                             int bitsPerSample,
                             AudioFileType type);

/** As above, with the type taken from the file's extension. */
juce::Result writeAudioFile (const juce::File& file,
                             const juce::AudioBuffer<float>& audio,
                             double sampleRate = 44100.0,
                             int bitsPerSample = 16);

/** A sine of the given amplitude in every channel. */
juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate,
                                   double frequencyHz, float amplitude);

/** The bytes of a canonical 44-byte WAV header. formatTag 1 is PCM, 3 is IEEE
    float. dataBytes is what the header claims, whatever follows it. */
juce::MemoryBlock makeWavHeader (int numChannels, int sampleRate, int bitsPerSample,
                                 std::uint32_t dataBytes, int formatTag = 1);

/** Writes a 32-bit float WAV byte by byte from interleaved samples, so values
    that a writer might clean up (NaN, infinity) reach the file unchanged. */
bool writeRawFloatWav (const juce::File& file, int numChannels, int sampleRate,
                       const std::vector<float>& interleaved);

/** Reads a file back through JUCE's basic formats; nullptr when it cannot. */
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

/** A fresh, uniquely named folder under the system's temporary folder,
    deleted with everything in it when this goes away. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getChildFile (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};

/** Points HOME (and with it the user's documents and settings folders) at a
    fresh empty folder for its lifetime, then restores the previous HOME.
    JUCE reads HOME on every special-location call, so everything that derives
    per-user folders sees the new home at once. */
class ScopedFreshHome
{
public:
    ScopedFreshHome();
    ~ScopedFreshHome();

    const juce::File& getHome() const noexcept { return home.getFolder(); }
    /** The user's documents folder as JUCE derives it under this home. */
    juce::File getDocuments() const;

private:
    TemporaryFolder home;
    juce::String previousHome;
    bool hadHome = false;
    JUCE_DECLARE_NON_COPYABLE (ScopedFreshHome)
};

} // namespace KelmoraTest
