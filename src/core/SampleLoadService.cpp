#include "core/SampleLoadService.h"

#include "core/FileChecks.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>
#include <new>

namespace Kelmora
{

namespace
{
    const char* const missingFileText   = "The selected sample file does not exist.";
    const char* const unsupportedText   = "Unsupported or unreadable audio format. Try WAV, AIFF or FLAC.";
    const char* const lengthText        = "The sample is empty or too long for the v0.1 in-memory loader.";
    const char* const channelsText      = "Kelmora v0.1 supports mono and stereo source files.";
    const char* const decodeFailedText  = "JUCE could not decode the complete audio file.";


    /** For formats that store plain PCM or float frames, the frames the header
        claims must fit in the file; a header claiming more would make us size a
        buffer the file cannot fill. Compressed formats are bounded by the
        buffer cap alone. */
    bool headerLengthFitsFile (const juce::AudioFormatReader& reader, juce::int64 fileSize)
    {
        const auto& format = reader.getFormatName();

        if (! (format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF")))
            return true;

        const auto bytesPerSample = juce::jmax (1, (int) reader.bitsPerSample / 8);
        const auto bytesPerFrame = (juce::int64) bytesPerSample * (juce::int64) reader.numChannels;
        return reader.lengthInSamples <= fileSize / bytesPerFrame;
    }

    /** NaN and infinity in a float file would poison every filter and delay
        downstream for good; they become silence. Checked on the bit pattern so
        that no compiler setting can fold the test away. */
    void replaceNonFiniteSamples (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, samples + i, sizeof (bits));

            if ((bits & 0x7f800000u) == 0x7f800000u)
                samples[i] = 0.0f;
        }
    }

    class SampleLoadJob final : public juce::ThreadPoolJob
    {
    public:
        SampleLoadJob (juce::File fileToLoad,
                       juce::AudioFormatManager& formats,
                       SampleLoadService::Completion completion,
                       std::weak_ptr<SampleLoadService::LifetimeState> lifetimeState,
                       std::int64_t generation)
            : juce::ThreadPoolJob ("Kelmora sample loader"),
              file (std::move (fileToLoad)),
              formatManager (&formats),
              onComplete (std::move (completion)),
              lifetime (std::move (lifetimeState)),
              expectedGeneration (generation)
        {
        }

        JobStatus runJob() override
        {
            // Nothing may leave this thread as an exception: the host would end.
            try
            {
                run();
            }
            catch (...)
            {
            }

            return jobHasFinished;
        }

    private:
        bool superseded()
        {
            if (shouldExit())
                return true;

            const auto state = lifetime.lock();
            return state == nullptr
                || ! state->alive.load()
                || state->generation.load() != expectedGeneration;
        }

        void run()
        {
            std::shared_ptr<const SampleData> result;
            juce::String error;

            try
            {
                if (! decode (result, error))
                    return; // superseded: say nothing
            }
            catch (const std::bad_alloc&)
            {
                result.reset();
                error = lengthText;
            }
            catch (...)
            {
                result.reset();
                error = decodeFailedText;
            }

            deliver (std::move (result), std::move (error));
        }

        /** Returns false when the request was superseded and nothing must be delivered. */
        bool decode (std::shared_ptr<const SampleData>& result, juce::String& error)
        {
            if (! FileChecks::isRegularFile (file))
            {
                error = missingFileText;
                return true;
            }

            const auto fileSize = file.getSize();
            auto reader = createAudioFileReader (*formatManager, file);

            if (reader == nullptr)
            {
                error = unsupportedText;
                return true;
            }

            const auto length = reader->lengthInSamples;
            const auto numChannels = (int) reader->numChannels;

            if (length < 1 || length > SampleLoadService::maxLengthInSamples)
            {
                error = lengthText;
                return true;
            }

            if (numChannels != 1 && numChannels != 2)
            {
                error = channelsText;
                return true;
            }

            if (! headerLengthFitsFile (*reader, fileSize)
                || length > SampleLoadService::maxDecodedBytes / ((juce::int64) numChannels * (juce::int64) sizeof (float)))
            {
                error = lengthText;
                return true;
            }

            auto data = std::make_shared<SampleData>();
            data->buffer.setSize (numChannels, (int) length, false, true, false);

            for (juce::int64 offset = 0; offset < length; offset += SampleLoadService::readBlockSize)
            {
                if (superseded())
                    return false;

                const auto numThisTime = (int) juce::jmin ((juce::int64) SampleLoadService::readBlockSize, length - offset);

                if (! reader->read (&data->buffer, (int) offset, numThisTime, offset, true, numChannels == 2))
                {
                    error = decodeFailedText;
                    return true;
                }

                for (int channel = 0; channel < numChannels; ++channel)
                    replaceNonFiniteSamples (data->buffer.getWritePointer (channel, (int) offset), numThisTime);
            }

            if (superseded())
                return false;

            data->sampleRate = reader->sampleRate;
            data->lengthInSamples = length;
            data->numChannels = numChannels;
            data->bitsPerSample = (int) reader->bitsPerSample;
            data->normalisationGain = SampleLoadService::computeNormalisationGain (data->buffer);
            data->name = file.getFileNameWithoutExtension();
            data->path = file.getFullPathName();
            reader.reset();

            if (superseded())
                return false;

            data->sha256 = FileChecks::sha256Hex (file, [this] { return superseded(); });

            if (superseded())
                return false;

            result = std::move (data);
            return true;
        }

        void deliver (std::shared_ptr<const SampleData> result, juce::String error)
        {
            if (superseded())
                return;

            juce::MessageManager::callAsync ([weakLifetime = lifetime,
                                              generation = expectedGeneration,
                                              completion = std::move (onComplete),
                                              sample = std::move (result),
                                              text = std::move (error)]() mutable
            {
                const auto state = weakLifetime.lock();

                if (state != nullptr && state->alive.load() && state->generation.load() == generation)
                    completion (std::move (sample), std::move (text));
            });
        }

        juce::File file;
        juce::AudioFormatManager* formatManager;
        SampleLoadService::Completion onComplete;
        std::weak_ptr<SampleLoadService::LifetimeState> lifetime;
        std::int64_t expectedGeneration;
    };
}

std::unique_ptr<juce::AudioFormatReader> createAudioFileReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! FileChecks::isRegularFile (file))
        return {};

    // ".wave" is another spelling of ".wav" that the WAV format does not list.
    if (file.hasFileExtension ("wave"))
    {
        if (auto* wav = formats.findFormatForFileExtension ("wav"))
            if (auto stream = file.createInputStream())
                return std::unique_ptr<juce::AudioFormatReader> (wav->createReaderFor (stream.release(), true));

        return {};
    }

    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

SampleLoadService::SampleLoadService()
    : pool (1),
      lifetime (std::make_shared<LifetimeState>())
{
    formatManager.registerBasicFormats();
}

SampleLoadService::~SampleLoadService()
{
    lifetime->alive.exchange (false);
    lifetime->generation.fetch_add (1);
    pool.removeAllJobs (true, 10000);
    lifetime.reset();
}

void SampleLoadService::loadAsync (const juce::File& file, Completion onComplete)
{
    const auto expectedGeneration = lifetime->generation.fetch_add (1) + 1;
    pool.removeAllJobs (true, 0);
    pool.addJob (new SampleLoadJob (file, formatManager, std::move (onComplete),
                                    std::weak_ptr<LifetimeState> (lifetime), expectedGeneration),
                 true);
}

void SampleLoadService::cancel()
{
    lifetime->generation.fetch_add (1);
    pool.removeAllJobs (true, 0);
}

float SampleLoadService::computeNormalisationGain (const juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    float peak = 0.0f;

    if (! buffer.hasBeenCleared())
        for (int channel = 0; channel < numChannels; ++channel)
            peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, numSamples));

    const float threshold = juce::jmax (0.001f * peak, 1.0e-7f);

    std::int64_t count = 0;
    double energy = 0.0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const float value = std::abs (samples[i]);

            if (value >= threshold)
            {
                ++count;
                energy += (double) value * (double) value;
            }
        }
    }

    if (count == 0)
        return 1.0f;

    const auto rms = (float) std::sqrt (energy / (double) count);

    if (rms <= 1.0e-9f || peak <= 1.0e-9f)
        return 1.0f;

    const auto gain = juce::jmin (0.12589253f / rms, 0.89125097f / peak);
    return juce::jlimit (0.01f, 15.848932f, gain);
}

} // namespace Kelmora
