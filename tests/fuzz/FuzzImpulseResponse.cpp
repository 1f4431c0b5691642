// Impulse-response files: the first byte picks the container (WAV, AIFF or
// FLAC by the file name's extension), the rest is the file. It is measured as
// the processor measures it, and, when that accepts it, read and built into a
// convolution as the loader does, at one of two session rates, trimmed or cut
// by the CPU saver as the first byte also says; then a chunk is convolved.
// The measurement must come out finite.
#include "core/ImpulseResponseMeasurement.h"
#include "core/ImpulseResponseReader.h"
#include "dsp/PartitionedConvolution.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kelmora-fuzz-ir-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                    + juce::String (juce::Random::getSystemRandom().nextInt()));
        f.createDirectory();
        return f;
    }();

    static const char* const extensions[] { "wav", "aiff", "flac" };
    const auto file = folder.getChildFile (juce::String ("response.") + extensions[data[0] % 3]);
    file.replaceWithData (data + 1, size - 1);

    // One loader and four convolutions (two heads at two session rates) for
    // the process's life: a thread and its transforms per input would cost
    // more than the input.
    struct Convolutions
    {
        Kelmora::ConvolutionLoader loader;
        Kelmora::PartitionedConvolution shortAtLow { 256, loader }, longAtLow { 2048, loader },
                                        shortAtHigh { 256, loader }, longAtHigh { 2048, loader };
        Convolutions()
        {
            for (auto* c : { &shortAtLow, &longAtLow })
                c->prepare ({ 16000.0, 128, 2 });
            for (auto* c : { &shortAtHigh, &longAtHigh })
                c->prepare ({ 32000.0, 128, 2 });
        }
    };
    static auto* convolutions = new Convolutions(); // reachable for the process's life: never reported as a leak

    const auto measured = Kelmora::measureImpulseResponse (file);
    if (measured.readable)
    {
        if (! std::isfinite (measured.matchGain) || ! std::isfinite (measured.seconds))
            __builtin_trap();

        auto& convolution = data[0] & 4 ? (data[0] & 8 ? convolutions->longAtHigh : convolutions->shortAtHigh)
                                        : (data[0] & 8 ? convolutions->longAtLow : convolutions->shortAtLow);
        Kelmora::DecodedImpulseResponse decoded;
        const auto maximumLength = data[0] & 32 ? std::llround (8.0 * measured.sampleRate) : 0;
        if (Kelmora::ImpulseResponseReader::read (file, measured.stereo ? 2 : 1, maximumLength, decoded).wasOk())
            convolution.setImpulseResponse (std::move (decoded.samples), decoded.sampleRate, (data[0] & 16) != 0);

        float left[128] {}, right[128] {};
        left[0] = right[0] = 1.0f;
        float* channels[] { left, right };
        convolution.process (channels, 2, 128);
        // A response of huge finite samples may give infinity here: the
        // reverb drops such a chunk and the convolution's state behind it.
        convolution.reset(); // also ends the crossfade from the response before
    }

    file.deleteFile();
    return 0;
}
