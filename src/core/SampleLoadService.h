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

    /** Frames per channel that one sample may hold. */
    static constexpr std::int64_t maxLengthInSamples = 2147483647;
    /** The decoder reads this many frames between checks for a newer request. */
    static constexpr int readBlockSize = 524288;
    /** The largest decoded buffer the loader will allocate (channels x frames x
        4 bytes): 2 GiB, about 93 minutes of stereo at 48 kHz. */
    static constexpr std::int64_t maxDecodedBytes = std::int64_t (1) << 31;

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

    /** Gain that brings the non-silent part of the buffer to -18 dB RMS without
        lifting its peak above -1 dBFS, clamped to -40..+24 dB. */
    static float computeNormalisationGain (const juce::AudioBuffer<float>& buffer);

private:
    juce::AudioFormatManager formatManager;
    juce::ThreadPool pool;
    std::shared_ptr<LifetimeState> lifetime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLoadService)
};

} // namespace Kelmora
