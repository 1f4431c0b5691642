// Sample files: the first byte picks the container (WAV, AIFF or FLAC by the
// file name's extension), the rest is the file, decoded as the loader does.
#include "core/SampleLoadService.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Kept for the process's life (reachable, so never reported as a leak).
    static auto* formats = []
    {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();

    if (size < 1)
        return 0;

    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kelmora-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                    + juce::String (juce::Random::getSystemRandom().nextInt()));
        f.createDirectory();
        return f;
    }();

    static const char* const extensions[] { "wav", "aiff", "flac" };
    const auto file = folder.getChildFile (juce::String ("input.") + extensions[data[0] % 3]);
    file.replaceWithData (data + 1, size - 1);

    const auto result = Kelmora::SampleLoadService::decodeFile (*formats, file);
    if (result.sample != nullptr)
    {
        const auto& s = *result.sample;
        (void) s.buffer.getMagnitude (0, s.buffer.getNumSamples());
    }

    file.deleteFile();
    return 0;
}
