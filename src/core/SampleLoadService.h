#pragma once

#include "core/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Kelmora
{

/** Opens a reader for an audio file by its extension, as every file of ours is
    opened: only regular files (never a device or a pipe named by a stored
    path), and ".wave" as WAV. Null when the file cannot be read. */
std::unique_ptr<juce::AudioFormatReader> createAudioFileReader (juce::AudioFormatManager& formats, const juce::File& file);

/** What an audio file may be for the instrument to read it: the one set of
    checks that samples and impulse responses share. */
struct AudioFileLimits
{
    double minSampleRate = 1000.0;
    double maxSampleRate = 768000.0;
    int maxChannels = 2;
    /** Frames per channel the header may claim. */
    std::int64_t maxFrames = 2147483647;
    /** The decoded buffer (the channels read, as floats) the claim may need:
        2 GiB, about 93 minutes of stereo at 48 kHz. */
    std::int64_t maxDecodedBytes = std::int64_t (1) << 31;
    /** The longest sound, by the header's claim; 0 for no limit. */
    double maxSeconds = 0.0;
    /** The largest file; 0 for no limit. */
    std::int64_t maxFileBytes = 0;

    /** A sample: mono or stereo, up to the decoded-size cap. */
    static AudioFileLimits forSamples() noexcept { return {}; }
    /** An impulse response: its first one or two of up to 16 channels, at most
        a minute long (its buffers and convolution grow with its length at the
        session's rate), in a file of at most 512 MiB (the file is hashed
        whole on the thread that loads it). */
    static AudioFileLimits forImpulseResponses() noexcept
    {
        AudioFileLimits limits;
        limits.maxChannels = 16;
        limits.maxSeconds = 60.0;
        limits.maxFileBytes = std::int64_t (512) << 20;
        return limits;
    }
};

/** An audio file opened and checked against its limits before anything is
    allocated for it, or why it was refused. */
struct CheckedAudioFile
{
    enum class Problem { none, missing, tooLarge, unsupported, sampleRate, channels, empty, tooLong, decodeFailed, stopped };

    std::unique_ptr<juce::AudioFormatReader> reader;
    Problem problem = Problem::unsupported;
    /** The frames the file really holds: at most what its header claims. */
    juce::int64 frames = 0;
    juce::int64 claimedFrames = 0;
    /** The channels a read gives: the file's first one or two. */
    int channelsRead = 0;
    double sampleRate = 0.0;

    bool ok() const noexcept { return problem == Problem::none && reader != nullptr; }
    double seconds() const noexcept { return sampleRate > 0.0 ? (double) frames / sampleRate : 0.0; }
    /** Why it was refused, for a status line: "sample rate of 1 Hz, outside
        1 to 768 kHz", "longer than 60 seconds", ... Empty when it was not. */
    juce::String describeProblem (const AudioFileLimits& limits) const;
};

/** Opens the file and checks, in order: a regular file within the size limit
    with a reader (8 to 64 bits per sample), the sample rate, a claim of at least one frame and no
    more than the limits allow (frames, decoded bytes, seconds), the channel
    count. Then it counts the frames the file really holds, from its size
    (WAV, AIFF) or by decoding its frames (FLAC), so that a header claiming
    more than the file holds costs what the file holds. shouldStop, when given,
    is polled while counting. */
CheckedAudioFile openCheckedAudioFile (juce::AudioFormatManager& formats, const juce::File& file,
                                       const AudioFileLimits& limits, const std::function<bool()>& shouldStop = {});

/** Reads the first numFrames frames (at most checked.frames) of the first
    numChannels channels (at most checked.channelsRead) into buffer, sized
    here, in blocks of SampleLoadService::readBlockSize; NaN and infinity
    become silence. Returns the problem: none, decodeFailed or stopped
    (shouldStop polled between blocks). */
CheckedAudioFile::Problem readCheckedFrames (CheckedAudioFile& checked, int numChannels, juce::int64 numFrames,
                                             juce::AudioBuffer<float>& buffer, const std::function<bool()>& shouldStop = {});

/** Decodes one audio file at a time into an immutable SampleData on its own
    thread and hands the result back on the message thread. A newer load or a
    cancel silences every older request: its completion is never called.

    loadAsync and cancel are called from one thread at a time: the message
    thread, or a host's thread restoring a state while the processor holds
    its document lock. */
class SampleLoadService
{
public:
    /** Called at most once per request, on the message thread, only while the
        service is alive and the request is still the newest. Success: a sample
        and empty text. Failure: nullptr and a message for the user. Must not be
        empty. Its captures may be destroyed on the loader thread. */
    using Completion = std::function<void (std::shared_ptr<const SampleData>, juce::String)>;

    /** What the service shares with its jobs; jobs hold it only weakly. */
    struct LifetimeState
    {
        std::atomic<bool> alive { true };
        std::atomic<std::int64_t> generation { 0 };
    };

    /** The decoder reads this many frames between checks for a newer request. */
    static constexpr int readBlockSize = 524288;

    SampleLoadService();
    ~SampleLoadService();

    /** What one decode gives: a sample, or a message for the user, or neither
        when it was stopped on the way. */
    struct DecodeResult
    {
        std::shared_ptr<const SampleData> sample;
        juce::String error;
        bool stopped = false;
    };

    /** Decodes a file on the calling thread exactly as the loader's thread
        does; shouldStop, when given, is polled between blocks. */
    static DecodeResult decodeFile (juce::AudioFormatManager& formats, const juce::File& file,
                                    const std::function<bool()>& shouldStop = {});

    void loadAsync (const juce::File& file, Completion onComplete);
    void cancel();

    /** How many requests the loader thread has taken up, and how many it is
        done with: its outcome posted to the message thread or dropped, and
        the request destroyed. Any thread; lets a caller know that a decode is
        under way, or that the thread has finished with a request. */
    std::uint64_t getRequestsTaken() const noexcept;
    std::uint64_t getRequestsFinished() const noexcept;

    /** Gain that brings the non-silent part of the buffer to -18 dB RMS without
        lifting its peak above -1 dBFS, clamped to -40..+24 dB. */
    static float computeNormalisationGain (const juce::AudioBuffer<float>& buffer);

private:
    class Job;
    class LoaderThread;

    juce::AudioFormatManager formatManager;
    std::shared_ptr<LifetimeState> lifetime;
    std::unique_ptr<LoaderThread> loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLoadService)
};

} // namespace Kelmora
