#include "core/FileChecks.h"

#include <juce_cryptography/juce_cryptography.h>

#include <filesystem>
#include <system_error>

namespace Kelmora::FileChecks
{

namespace
{
    /** Forwards reads to another stream and reports end-of-stream once the
        caller asks to stop, so that a long hash can be abandoned between reads. */
    class StoppableInputStream final : public juce::InputStream
    {
    public:
        StoppableInputStream (juce::InputStream& sourceToUse, const std::function<bool()>& stopCheck)
            : source (sourceToUse), shouldStop (stopCheck) {}

        juce::int64 getTotalLength() override          { return source.getTotalLength(); }
        bool isExhausted() override                    { return stopped || source.isExhausted(); }
        juce::int64 getPosition() override             { return source.getPosition(); }
        bool setPosition (juce::int64 pos) override    { return source.setPosition (pos); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            if (! stopped && shouldStop && bytesSinceCheck >= checkInterval)
            {
                bytesSinceCheck = 0;
                stopped = shouldStop();
            }

            if (stopped)
                return 0;

            const auto numRead = source.read (destBuffer, maxBytesToRead);
            bytesSinceCheck += juce::jmax (0, numRead);
            return numRead;
        }

        bool wasStopped() const noexcept { return stopped; }

    private:
        juce::InputStream& source;
        const std::function<bool()>& shouldStop;
        bool stopped = false;
        // The hash pulls 64 bytes at a time; asking about stopping once per
        // megabyte keeps the check off the hot path.
        static constexpr juce::int64 checkInterval = 1 << 20;
        juce::int64 bytesSinceCheck = checkInterval;
    };
}

bool isRegularFile (const juce::File& file)
{
    const auto& path = file.getFullPathName();

    if (path.isEmpty())
        return false;

    std::error_code error;
    const auto fsPath = std::filesystem::path (path.toStdString());
    return std::filesystem::is_regular_file (fsPath, error) && ! error;
}

juce::String sha256Hex (const juce::File& file, const std::function<bool()>& shouldStop)
{
    if (! isRegularFile (file))
        return {};

    const auto size = file.getSize();
    juce::FileInputStream fileInput (file);

    if (! fileInput.openedOk())
        return {};

    juce::BufferedInputStream input (fileInput, 1 << 16);
    StoppableInputStream guarded (input, shouldStop);
    const juce::SHA256 hash (guarded, size);

    if (guarded.wasStopped() || input.getPosition() != size)
        return {};

    return hash.toHexString();
}

} // namespace Kelmora::FileChecks
