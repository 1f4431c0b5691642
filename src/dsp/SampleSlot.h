#pragma once

#include "core/SampleData.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Kelmora
{
/** Hands samples from the message thread to the audio thread.

    The message thread keeps every submitted sample in a list, publishes the
    newest and raises a generation counter; at the start of its next chunk the
    audio thread sees the new generation and commits the sample. A one-second
    timer on the message thread frees listed samples that nobody else holds,
    so the audio thread never frees a sample.

    Nothing here locks or allocates on the audio thread: samples cross as raw
    pointers to entries that the message thread owns, and the message thread
    frees an entry only when the audio thread can no longer reach it. */
class SampleSlot
{
public:
    SampleSlot();
    ~SampleSlot();

    /** Message thread, or a host's thread restoring a state: publishes a
        sample (empty = no sample). */
    void submit (std::shared_ptr<const SampleData> sample);

    /** Audio thread: takes the newest submitted sample when a submit happened
        since the last commit. Returns true when it did. Never blocks. */
    bool commitPending() noexcept;

    /** Audio thread: the committed sample without touching its use count
        (null when none). Valid until the next commitPending. */
    const SampleData* currentRaw() const noexcept;

    /** Audio thread: a new reference to the committed sample. */
    std::shared_ptr<const SampleData> current() const noexcept;

    /** Message thread (or the audio thread): the committed sample. */
    std::shared_ptr<const SampleData> getCurrent() const;

    /** Message thread: frees listed samples that nobody else holds. */
    void releaseUnused();

    /** Message thread: how many samples the slot still keeps (for tests). */
    size_t getNumRetained() const
    {
        const std::lock_guard<std::mutex> lock (retainedLock);
        return retained.size();
    }

private:
    struct Entry
    {
        std::shared_ptr<const SampleData> sample;
    };

    void releaseUnusedLocked();

    struct ReleaseTimer final : juce::Timer
    {
        explicit ReleaseTimer (SampleSlot& s) : slot (s) {}
        void timerCallback() override { slot.releaseUnused(); }
        SampleSlot& slot;
    };

    // Published by the message thread; null means "no sample".
    std::atomic<Entry*> pending { nullptr };
    // Committed by the audio thread.
    std::atomic<Entry*> committed { nullptr };
    std::atomic<uint64_t> generation { 0 };
    uint64_t committedGeneration = 0; // audio thread only
    // Raised while the audio thread is between reading `pending` and
    // publishing `committed`: the message thread frees nothing meanwhile.
    std::atomic<bool> committing { false };

    // Never touched by the audio thread; the lock orders a host thread's
    // restore against the message thread's timer.
    mutable std::mutex retainedLock;
    std::vector<std::unique_ptr<Entry>> retained;
    ReleaseTimer releaseTimer { *this };

    JUCE_DECLARE_NON_COPYABLE (SampleSlot)
};
}
