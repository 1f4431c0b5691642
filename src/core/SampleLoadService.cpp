#include "core/SampleLoadService.h"

#include "core/FileChecks.h"

#include <juce_events/juce_events.h>

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace Kelmora
{

namespace
{
    const char* const missingFileText   = "The selected sample file does not exist.";
    const char* const unsupportedText   = "Unsupported or unreadable audio format. Try WAV, AIFF or FLAC.";
    const char* const lengthText        = "The sample is empty or too long for the v0.1 in-memory loader.";
    const char* const channelsText      = "Kelmora v0.1 supports mono and stereo source files.";
    const char* const decodeFailedText  = "JUCE could not decode the complete audio file.";


    bool isPlainFrameFormat (const juce::AudioFormatReader& reader)
    {
        const auto& format = reader.getFormatName();
        return format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
    }

    /** How a WAV (RIFF, RF64, BW64) or AIFF file is laid out, walked chunk
        by chunk as the framework's readers walk it. */
    struct ContainerLayout
    {
        bool riff = false, aiff = false;
        /** Where the first frame starts; -1 when no audio chunk was found. */
        juce::int64 frameDataStart = -1;
        /** Where the ids of the chunks the audio does not need sit. */
        std::vector<juce::int64> metadataIds;
    };

    ContainerLayout readContainerLayout (const juce::File& file)
    {
        ContainerLayout layout;
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return layout;

        char form[4] = {}, kind[4] = {};
        if (in.read (form, 4) != 4)
            return layout;
        in.readInt();
        if (in.read (kind, 4) != 4)
            return layout;

        const auto is = [] (const char* bytes, const char* text) { return std::memcmp (bytes, text, 4) == 0; };
        layout.riff = (is (form, "RIFF") || is (form, "RF64") || is (form, "BW64")) && is (kind, "WAVE");
        layout.aiff = is (form, "FORM") && (is (kind, "AIFF") || is (kind, "AIFC"));

        if (! layout.riff && ! layout.aiff)
            return layout;

        const auto fileSize = in.getTotalLength();
        juce::int64 rf64DataLength = 0;

        for (int chunk = 0; chunk < 65536 && in.getPosition() + 8 <= fileSize; ++chunk)
        {
            const auto idPosition = in.getPosition();
            char id[4] = {};
            in.read (id, 4);
            auto length = (juce::int64) (juce::uint32) (layout.riff ? in.readInt() : in.readIntBigEndian());
            const auto body = in.getPosition();

            // RF64 keeps the 64-bit sizes in "ds64"; its data chunk ends there.
            if (layout.riff && is (id, "ds64") && length >= 16)
            {
                in.readInt64();
                rf64DataLength = in.readInt64();
                in.setPosition (body);
            }
            else if (layout.riff && is (id, "data") && ! is (form, "RIFF") && rf64DataLength > 0)
            {
                length = rf64DataLength;
            }

            if (layout.riff ? is (id, "data") : is (id, "SSND"))
            {
                if (layout.frameDataStart < 0)
                    layout.frameDataStart = layout.riff ? body : body + 8 + (juce::int64) (juce::uint32) in.readIntBigEndian();
            }
            else if (! (layout.riff ? (is (id, "fmt ") || is (id, "ds64")) : is (id, "COMM")))
            {
                layout.metadataIds.push_back (idPosition);
            }

            if (! in.setPosition (body + length + (length & 1)))
                break;
        }

        return layout;
    }

    /** A WAV or AIFF file as the framework's reader sees it: every chunk the
        audio does not need is renamed "JUNK", which the readers skip. They
        would otherwise parse cue points, loops, markers, comments and
        embedded XML by the counts and sizes the file states, allocating what
        a chunk claims, walking entries one by one into a map that grows
        quadratically, and running the framework's XML parser (which loops on
        malformed text): a few dozen bytes could cost gigabytes or minutes.
        The instrument uses none of that metadata. */
    class MetadataMaskingStream final : public juce::InputStream
    {
    public:
        MetadataMaskingStream (const juce::File& file, std::vector<juce::int64> idsToMask)
            : inner (file), ids (std::move (idsToMask)) {}

        bool openedOk() const { return inner.openedOk(); }

        juce::int64 getTotalLength() override       { return inner.getTotalLength(); }
        bool isExhausted() override                  { return inner.isExhausted(); }
        juce::int64 getPosition() override           { return inner.getPosition(); }
        bool setPosition (juce::int64 position) override { return inner.setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto start = inner.getPosition();
            const auto got = inner.read (destination, maxBytes);

            for (const auto id : ids)
            {
                const auto from = juce::jmax (id, start), to = juce::jmin (id + 4, start + (juce::int64) got);
                for (auto p = from; p < to; ++p)
                    static_cast<char*> (destination)[p - start] = "JUNK"[p - id];
            }

            return got;
        }

    private:
        juce::FileInputStream inner;
        std::vector<juce::int64> ids;
    };

    /** The frames actually in a WAV or AIFF file: at most what the header
        claims, and no more than the bytes after the first frame hold. */
    juce::int64 plainFramesPresent (const juce::AudioFormatReader& reader, const juce::File& file, juce::int64 fileSize)
    {
        const auto bytesPerSample = juce::jmax (1, (int) reader.bitsPerSample / 8);
        const auto bytesPerFrame = (juce::int64) bytesPerSample * (juce::int64) juce::jmax (1, (int) reader.numChannels);
        const auto start = juce::jmax ((juce::int64) 0, readContainerLayout (file).frameDataStart);
        return juce::jmin (reader.lengthInSamples, juce::jmax ((juce::int64) 0, fileSize - start) / bytesPerFrame);
    }

    /** The frames a FLAC file's audio frames really hold, counted by decoding
        them, up to limit (a header may claim far more than the file holds:
        reading past the end gives silence, not an error). shouldStop is
        polled once per audio frame. -1 when the file cannot be decoded. */
    juce::int64 flacFramesPresent (const juce::File& file, juce::int64 limit, const std::function<bool()>& shouldStop)
    {
        struct Count
        {
            juce::int64 frames = 0, limit = 0;
            const std::function<bool()>* shouldStop = nullptr;
        } count { 0, limit, &shouldStop };

        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return -1;

        FLAC__stream_decoder_set_md5_checking (decoder, false);

        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* user)
        {
            auto& c = *static_cast<Count*> (user);
            c.frames += (juce::int64) frame->header.blocksize;
            return c.frames >= c.limit || (*c.shouldStop)() ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT
                                                           : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto metadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*) {};
        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

        auto* handle = std::fopen (file.getFullPathName().toRawUTF8(), "rb");
        juce::int64 result = -1;

        // The decoder owns the handle from here and closes it when it finishes.
        if (handle != nullptr
            && FLAC__stream_decoder_init_FILE (decoder, handle, write, metadata, error, &count) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            FLAC__stream_decoder_process_until_end_of_stream (decoder);
            FLAC__stream_decoder_finish (decoder);
            result = juce::jmin (count.frames, limit);
        }
        else if (handle != nullptr)
        {
            std::fclose (handle);
        }

        FLAC__stream_decoder_delete (decoder);
        return result;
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

    /** Decodes the whole file. Returns false when superseded returned true
        on the way (nothing must be delivered then). */
    bool decodeSampleFile (juce::AudioFormatManager& formats, const juce::File& file,
                           const std::function<bool()>& superseded,
                           std::shared_ptr<const SampleData>& result, juce::String& error)
    {
        if (! FileChecks::isRegularFile (file))
        {
            error = missingFileText;
            return true;
        }

        const auto fileSize = file.getSize();
        auto reader = createAudioFileReader (formats, file);

        if (reader == nullptr)
        {
            error = unsupportedText;
            return true;
        }

        // A header naming fewer than 8 or more than 64 bits per sample gives
        // the framework's readers a frame size of zero (they divide by it).
        if (reader->bitsPerSample < 8 || reader->bitsPerSample > 64)
        {
            error = unsupportedText;
            return true;
        }

        auto length = reader->lengthInSamples;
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

        // The cap holds against the header's claim, whatever the file holds.
        if (length > SampleLoadService::maxDecodedBytes / ((juce::int64) numChannels * (juce::int64) sizeof (float)))
        {
            error = lengthText;
            return true;
        }

        // Only the frames the file really holds are allocated and read: a
        // file cut short keeps what it has, and a tiny file whose header
        // claims a long sound costs what its content costs.
        auto present = length;

        if (isPlainFrameFormat (*reader))
            present = plainFramesPresent (*reader, file, fileSize);
        else if (reader->getFormatName().startsWithIgnoreCase ("FLAC"))
            present = flacFramesPresent (file, length, superseded);

        if (superseded())
            return false;

        if (present < 1)
        {
            error = present < 0 ? decodeFailedText : lengthText;
            return true;
        }

        const auto claimed = length;
        length = present;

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
        data->headerLengthInSamples = claimed;
        data->numChannels = numChannels;
        data->bitsPerSample = (int) reader->bitsPerSample;
        data->normalisationGain = SampleLoadService::computeNormalisationGain (data->buffer);
        data->name = file.getFileNameWithoutExtension();
        data->path = file.getFullPathName();
        reader.reset();

        if (superseded())
            return false;

        data->sha256 = FileChecks::sha256Hex (file, superseded);

        if (superseded())
            return false;

        result = std::move (data);
        return true;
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
            auto outcome = SampleLoadService::decodeFile (*formatManager, file, [this] { return superseded(); });

            if (outcome.stopped)
                return; // superseded: say nothing

            deliver (std::move (outcome.sample), std::move (outcome.error));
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

    // WAV and AIFF by their content (".wave", another spelling of ".wav" that
    // the WAV format does not list, included), read without their metadata.
    if (const auto layout = readContainerLayout (file); layout.riff || layout.aiff)
    {
        auto* format = formats.findFormatForFileExtension (layout.riff ? "wav" : "aiff");
        auto stream = std::make_unique<MetadataMaskingStream> (file, layout.metadataIds);

        if (format == nullptr || ! stream->openedOk())
            return {};

        return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (stream.release(), true));
    }

    if (file.hasFileExtension ("wave"))
        return {};

    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

SampleLoadService::DecodeResult SampleLoadService::decodeFile (juce::AudioFormatManager& formats, const juce::File& file,
                                                               const std::function<bool()>& shouldStop)
{
    DecodeResult outcome;

    try
    {
        outcome.stopped = ! decodeSampleFile (formats, file, shouldStop ? shouldStop : [] { return false; },
                                              outcome.sample, outcome.error);
    }
    catch (const std::bad_alloc&)
    {
        outcome.sample.reset();
        outcome.error = lengthText;
    }
    catch (...)
    {
        outcome.sample.reset();
        outcome.error = decodeFailedText;
    }

    return outcome;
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
