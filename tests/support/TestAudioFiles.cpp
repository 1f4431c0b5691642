/*
 * Writes audio files for tests, reads them back, and gives a test scratch folders and a scratch
 * HOME. Files are made in two ways: through JUCE's format writers, which report failure as a
 * Result, or as a hand-built header followed by raw float bytes that no writer touches. The
 * scratch HOME is a scratch folder that the HOME variable points at, so it relies on that folder
 * existing before the variable is set and outliving its use.
 */
#include "support/TestAudioFiles.h"

#include <cstdlib>
#include <cstring>

namespace KelmoraTest
{

// The extension match ignores case, and any other extension, or none at all, falls through to WAV.
AudioFileType audioFileTypeForExtension (const juce::File& file)
{
    if (file.hasFileExtension ("aif;aiff"))
        return AudioFileType::aiff;

    if (file.hasFileExtension ("flac"))
        return AudioFileType::flac;

    return AudioFileType::wav;
}

juce::Result writeAudioFile (const juce::File& file,
                             const juce::AudioBuffer<float>& audio,
                             double sampleRate,
                             int bitsPerSample,
                             AudioFileType type)
{
    std::unique_ptr<juce::AudioFormat> format;

    switch (type)
    {
        case AudioFileType::wav:  format = std::make_unique<juce::WavAudioFormat>(); break;
        case AudioFileType::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case AudioFileType::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
    }

    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("Cannot create " + file.getParentDirectory().getFullPathName());

    // A JUCE output stream opens an existing file at its end, so without the delete the new audio
    // would land behind the old bytes. The old file is gone even if a later step fails.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return juce::Result::fail ("Cannot open " + file.getFullPathName());

    // The writer takes over the stream only when it is created. On nullptr the unique_ptr still
    // owns the stream and closes it on the early return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(),
                                 bitsPerSample, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("No writer for " + juce::String (bitsPerSample) + "-bit "
                                   + format->getFormatName());

    stream.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return juce::Result::fail ("Writing failed: " + file.getFullPathName());

    writer.reset(); // finalises the header
    return juce::Result::ok();
}

juce::Result writeAudioFile (const juce::File& file,
                             const juce::AudioBuffer<float>& audio,
                             double sampleRate,
                             int bitsPerSample)
{
    return writeAudioFile (file, audio, sampleRate, bitsPerSample, audioFileTypeForExtension (file));
}

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate,
                                   double frequencyHz, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the index in double precision, so no rounding error builds up over
        // a long buffer. At 441 Hz and 44100 Hz, sample 25 is a quarter turn and holds the full
        // amplitude.
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate);

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.setSample (channel, i, value);
    }

    return buffer;
}

juce::MemoryBlock makeWavHeader (int numChannels, int sampleRate, int bitsPerSample,
                                 std::uint32_t dataBytes, int formatTag)
{
    juce::MemoryOutputStream out;
    // Bytes per frame across all channels: 2 channels of 16 bits give 4.
    const auto blockAlign = numChannels * bitsPerSample / 8;

    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte preamble: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36, so 1000 data bytes give 1036.
    out.writeInt ((int) (36u + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    // Size of the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) numChannels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

bool writeRawFloatWav (const juce::File& file, int numChannels, int sampleRate,
                       const std::vector<float>& interleaved)
{
    auto bytes = makeWavHeader (numChannels, sampleRate, 32,
                                (std::uint32_t) (interleaved.size() * sizeof (float)), 3);
    bytes.append (interleaved.data(), interleaved.size() * sizeof (float)); // little-endian host

    file.getParentDirectory().createDirectory();
    // The folder's creation is not checked above; if it failed, this write fails too and returns
    // false.
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

TemporaryFolder::TemporaryFolder()
{
    // Tests run as many processes at once, in several build trees, all under
    // the same temporary folder: a name that is merely unused at the moment of
    // asking could be taken by another process before it is created, so each
    // folder gets a name of its own.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    do
        folder = temp.getChildFile ("kelmora-test-" + juce::Uuid().toString());
    while (folder.exists());

    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    // Passing false keeps the deletion from following symbolic links out of the folder.
    folder.deleteRecursively (false);
}

ScopedFreshHome::ScopedFreshHome()
{
    if (const char* current = std::getenv ("HOME"))
    {
        // Tells an unset HOME from an empty one, so the destructor knows whether to set or unset
        // it.
        hadHome = true;
        previousHome = juce::String::fromUTF8 (current);
    }

    ::setenv ("HOME", home.getFolder().getFullPathName().toRawUTF8(), 1);
}

// This body runs before the home member is destroyed, so HOME has left the folder by the time it
// is deleted. Nested scopes must end in reverse order.
ScopedFreshHome::~ScopedFreshHome()
{
    if (hadHome)
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");
}

juce::File ScopedFreshHome::getDocuments() const
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

} // namespace KelmoraTest
