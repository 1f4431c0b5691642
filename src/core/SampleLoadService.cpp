#include "core/SampleLoadService.h"

#include "core/FileChecks.h"

#include <juce_events/juce_events.h>

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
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

    /** The loader's message for a refused sample. */
    juce::String sampleProblemText (const CheckedAudioFile& checked, const AudioFileLimits& limits)
    {
        using Problem = CheckedAudioFile::Problem;
        switch (checked.problem)
        {
            case Problem::missing:      return missingFileText;
            case Problem::sampleRate:   return "Unsupported " + checked.describeProblem (limits) + ".";
            case Problem::channels:     return channelsText;
            case Problem::empty:
            case Problem::tooLarge:
            case Problem::tooLong:      return lengthText;
            case Problem::decodeFailed: return decodeFailedText;
            case Problem::none:
            case Problem::stopped:
            case Problem::unsupported:  break;
        }
        return unsupportedText;
    }

    /** Decodes the whole file. Returns false when superseded returned true
        on the way (nothing must be delivered then). */
    bool decodeSampleFile (juce::AudioFormatManager& formats, const juce::File& file,
                           const std::function<bool()>& superseded,
                           std::shared_ptr<const SampleData>& result, juce::String& error)
    {
        using Problem = CheckedAudioFile::Problem;
        const auto limits = AudioFileLimits::forSamples();
        auto checked = openCheckedAudioFile (formats, file, limits, superseded);

        if (checked.problem == Problem::stopped || superseded())
            return false;

        if (! checked.ok())
        {
            error = sampleProblemText (checked, limits);
            return true;
        }

        // Only the frames the file really holds are allocated and read: a
        // file cut short keeps what it has, and a tiny file whose header
        // claims a long sound costs what its content costs.
        auto data = std::make_shared<SampleData>();
        checked.problem = readCheckedFrames (checked, checked.channelsRead, checked.frames, data->buffer, superseded);

        if (checked.problem == Problem::stopped || superseded())
            return false;

        if (checked.problem != Problem::none)
        {
            error = sampleProblemText (checked, limits);
            return true;
        }

        data->sampleRate = checked.sampleRate;
        data->lengthInSamples = checked.frames;
        data->headerLengthInSamples = checked.claimedFrames;
        data->numChannels = checked.channelsRead;
        data->bitsPerSample = (int) checked.reader->bitsPerSample;
        data->normalisationGain = SampleLoadService::computeNormalisationGain (data->buffer);
        data->name = file.getFileNameWithoutExtension();
        data->path = file.getFullPathName();
        checked.reader.reset();

        if (superseded())
            return false;

        data->sha256 = FileChecks::sha256Hex (file, superseded);

        if (superseded())
            return false;

        result = std::move (data);
        return true;
    }
} // namespace

/** One request: decodes its file on the loader thread and hands the outcome
    to the message thread, unless a newer request or the service's end came first. */
class SampleLoadService::Job
{
public:
    Job (juce::File fileToLoad,
         juce::AudioFormatManager& formats,
         SampleLoadService::Completion completion,
         std::weak_ptr<SampleLoadService::LifetimeState> lifetimeState,
         std::int64_t generation)
        : file (std::move (fileToLoad)),
          formatManager (&formats),
          onComplete (std::move (completion)),
          lifetime (std::move (lifetimeState)),
          expectedGeneration (generation)
    {
    }

    void runOnLoaderThread()
    {
        // Nothing may leave this thread as an exception: the host would end.
        try
        {
            run();
        }
        catch (...)
        {
        }
    }

private:
    bool superseded()
    {
        if (juce::Thread::currentThreadShouldExit())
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

/** The service's one loader thread. It runs the newest request only (a newer
    one replaces a request still waiting) and is never killed: it ends when
    asked, once the request in hand has noticed that and returned, and every
    step of a decode asks often. */
class SampleLoadService::LoaderThread final : public juce::Thread
{
public:
    LoaderThread() : juce::Thread ("Kelmora sample loader")
    {
        startThread();
    }

    ~LoaderThread() override
    {
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);
    }

    /** Replaces the waiting request (null: none) and wakes the thread. The
        replaced one is destroyed here, on the calling thread. */
    void post (std::unique_ptr<Job> job)
    {
        {
            const std::scoped_lock lock (mutex);
            std::swap (pending, job);
        }

        notify();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<Job> job;

            {
                const std::scoped_lock lock (mutex);
                job = std::move (pending);
            }

            if (job == nullptr)
            {
                wait (-1);
                continue;
            }

            taken.fetch_add (1);
            job->runOnLoaderThread();
            job.reset(); // the completion's captures go here, on this thread
            finished.fetch_add (1);
        }
    }

    std::atomic<std::uint64_t> taken { 0 }, finished { 0 };

private:
    std::mutex mutex;
    std::unique_ptr<Job> pending;
};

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

//==============================================================================
juce::String CheckedAudioFile::describeProblem (const AudioFileLimits& limits) const
{
    const auto kilohertz = [] (double hz)
    {
        const auto khz = hz / 1000.0;
        return khz == std::floor (khz) ? juce::String ((int) khz) : juce::String (khz, 1);
    };

    switch (problem)
    {
        case Problem::none:         return {};
        case Problem::missing:      return "the file does not exist";
        case Problem::tooLarge:     return "a file larger than " + juce::String (limits.maxFileBytes >> 20) + " MB";
        case Problem::unsupported:  return "not a WAV, AIFF or FLAC file that can be decoded";
        case Problem::sampleRate:   return "sample rate of " + juce::String (sampleRate, sampleRate == std::floor (sampleRate) ? 0 : 3) + " Hz, outside "
                                           + kilohertz (limits.minSampleRate) + " to " + kilohertz (limits.maxSampleRate) + " kHz";
        case Problem::channels:     return juce::String (reader != nullptr ? (int) reader->numChannels : 0) + " channels, more than "
                                           + juce::String (limits.maxChannels);
        case Problem::empty:        return "no audio in it";
        case Problem::tooLong:      return limits.maxSeconds > 0.0 && sampleRate > 0.0 && (double) claimedFrames / sampleRate > limits.maxSeconds
                                           ? "longer than " + juce::String (limits.maxSeconds, 0) + " seconds"
                                           : juce::String ("too long to hold in memory");
        case Problem::decodeFailed: return "its audio could not be decoded";
        case Problem::stopped:      return "reading was stopped";
    }
    return {};
}

CheckedAudioFile openCheckedAudioFile (juce::AudioFormatManager& formats, const juce::File& file,
                                       const AudioFileLimits& limits, const std::function<bool()>& shouldStop)
{
    using Problem = CheckedAudioFile::Problem;
    CheckedAudioFile checked;
    const auto stop = shouldStop ? shouldStop : [] { return false; };
    const auto refuse = [&checked] (Problem problem)
    {
        checked.problem = problem;
        return std::move (checked);
    };

    if (! FileChecks::isRegularFile (file))
        return refuse (Problem::missing);

    const auto fileSize = file.getSize();
    if (limits.maxFileBytes > 0 && fileSize > limits.maxFileBytes)
        return refuse (Problem::tooLarge);

    checked.reader = createAudioFileReader (formats, file);
    auto* reader = checked.reader.get();

    // A header naming fewer than 8 or more than 64 bits per sample gives the
    // framework's readers a frame size of zero (they divide by it).
    if (reader == nullptr || reader->bitsPerSample < 8 || reader->bitsPerSample > 64)
        return refuse (Problem::unsupported);

    // A rate far below any recording's makes a resampler size its output from
    // it; far above, it turns lengths into nothing. NaN fails the test too.
    checked.sampleRate = reader->sampleRate;
    if (! (checked.sampleRate >= limits.minSampleRate && checked.sampleRate <= limits.maxSampleRate))
        return refuse (Problem::sampleRate);

    checked.claimedFrames = reader->lengthInSamples;
    const auto numChannels = (int) reader->numChannels;

    if (checked.claimedFrames < 1)
        return refuse (Problem::empty);
    if (checked.claimedFrames > limits.maxFrames)
        return refuse (Problem::tooLong);
    if (numChannels < 1 || numChannels > limits.maxChannels)
        return refuse (Problem::channels);

    checked.channelsRead = juce::jmin (numChannels, 2);

    // The caps hold against the header's claim, whatever the file holds.
    if (checked.claimedFrames > limits.maxDecodedBytes / ((juce::int64) checked.channelsRead * (juce::int64) sizeof (float))
        || (limits.maxSeconds > 0.0 && (double) checked.claimedFrames / checked.sampleRate > limits.maxSeconds))
        return refuse (Problem::tooLong);

    auto present = checked.claimedFrames;

    if (isPlainFrameFormat (*reader))
        present = plainFramesPresent (*reader, file, fileSize);
    else if (reader->getFormatName().startsWithIgnoreCase ("FLAC"))
        present = flacFramesPresent (file, checked.claimedFrames, stop);

    if (stop())
        return refuse (Problem::stopped);

    if (present < 1)
        return refuse (present < 0 ? Problem::decodeFailed : Problem::empty);

    checked.frames = present;
    checked.problem = Problem::none;
    return checked;
}

CheckedAudioFile::Problem readCheckedFrames (CheckedAudioFile& checked, int numChannels, juce::int64 numFrames,
                                             juce::AudioBuffer<float>& buffer, const std::function<bool()>& shouldStop)
{
    using Problem = CheckedAudioFile::Problem;

    if (! checked.ok())
        return checked.problem;

    const auto channels = juce::jlimit (1, checked.channelsRead, numChannels);
    const auto length = juce::jlimit ((juce::int64) 0, checked.frames, numFrames);
    buffer.setSize (channels, (int) length, false, true, false);

    for (juce::int64 offset = 0; offset < length; offset += SampleLoadService::readBlockSize)
    {
        if (shouldStop && shouldStop())
            return Problem::stopped;

        const auto numThisTime = (int) juce::jmin ((juce::int64) SampleLoadService::readBlockSize, length - offset);

        if (! checked.reader->read (&buffer, (int) offset, numThisTime, offset, true, channels == 2))
            return Problem::decodeFailed;

        for (int channel = 0; channel < channels; ++channel)
            replaceNonFiniteSamples (buffer.getWritePointer (channel, (int) offset), numThisTime);
    }

    return Problem::none;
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
    : lifetime (std::make_shared<LifetimeState>())
{
    formatManager.registerBasicFormats();
    loader = std::make_unique<LoaderThread>();
}

SampleLoadService::~SampleLoadService()
{
    lifetime->alive.exchange (false);
    lifetime->generation.fetch_add (1);
    // The decode in progress stops at its next check; the thread is joined.
    loader.reset();
    lifetime.reset();
}

void SampleLoadService::loadAsync (const juce::File& file, Completion onComplete)
{
    const auto expectedGeneration = lifetime->generation.fetch_add (1) + 1;
    loader->post (std::make_unique<Job> (file, formatManager, std::move (onComplete),
                                         std::weak_ptr<LifetimeState> (lifetime), expectedGeneration));
}

void SampleLoadService::cancel()
{
    lifetime->generation.fetch_add (1);
    loader->post (nullptr);
}

std::uint64_t SampleLoadService::getRequestsTaken() const noexcept
{
    return loader->taken.load();
}

std::uint64_t SampleLoadService::getRequestsFinished() const noexcept
{
    return loader->finished.load();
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
