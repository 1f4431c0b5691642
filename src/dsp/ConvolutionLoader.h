#pragma once

#include "core/TestHooks.h"
#include "dsp/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Kelmora
{
class PartitionedConvolution;

namespace ConvolutionDetail
{
    class Engine;

    /** What an engine carries to wait for the loader once the audio thread
        is done with it: the link of the loader's list, so handing one over
        needs no room anywhere else and never fails. */
    struct RetiredLink
    {
        RetiredLink* nextRetired = nullptr;
    };
}

/** The background thread that loads impulse responses for several
    PartitionedConvolution instances: it reads and decodes each file through
    ImpulseResponseReader and hands the decoded buffer to its convolution,
    which trims, resamples and partitions it there. It also deletes the
    engines the audio thread has finished with, so the audio thread never
    frees one.

    Commands cross through a fixed-size wait-free queue. Retired engines
    cross through a list linked through the engines themselves: the audio
    thread pushes one with a compare-and-swap (no lock, no allocation, no
    limit), the loader takes the whole list at once, so however long the
    loader is held up, every engine handed over is deleted later and none is
    dropped. The thread sleeps until there is work: whoever fills a queue
    (the audio thread) raises a wake signal, a semaphore post that neither
    blocks nor locks. A file that cannot be read is dropped there: the
    convolution keeps the response it has.

    Only the newest load of a convolution matters: a command that has a later
    one for the same convolution behind it in the queue is skipped unread, so
    a burst of requests costs one load, not a backlog of stale ones. */
class ConvolutionLoader : private juce::Thread
{
public:
    ConvolutionLoader();
    ~ConvolutionLoader() override;

    /** Stops the thread and deletes what it was handed. Called before the
        instances that use it go away; idempotent. */
    void shutdown();

    /** Audio thread: asks for the file's first channel (or first two, when
        stereo) to be read, cut to maximumLength of the file's own samples
        (0: all) and handed to target, trimmed of silence when trim is set.
        `load` numbers the load for the target (0: not numbered); numbers
        posted to one target rise, and the target reports the newest one it
        has finished with, whether or not the file could be read, or skipped
        it for a later one. False when the queue is full (the loader is held
        up): nothing was posted, and the caller asks again later. */
    bool post (PartitionedConvolution& target, const juce::File& file, bool stereo, bool trim, size_t maximumLength,
               std::uint64_t load = 0) noexcept;

    /** How many engines were handed over and wait to be deleted. */
    int retiredWaiting() const noexcept { return waiting.load(); }

   #if KELMORA_TEST_HOOKS
    //==============================================================================
    // Builds made for tests only: hold the loader up as a slow disk would,
    // and wait for it.

    /** While held, the loader takes no command (the one under way ends); it
        still deletes retired engines. */
    void setHeld (bool shouldHold) noexcept;

    /** Waits until every command posted before the call has been handled
        (read, refused or skipped). False when it still has not after the
        timeout, at once when the loader is held with commands waiting. */
    bool waitUntilDone (int timeoutMilliseconds) const;
   #endif

    /** How many commands were posted and accepted so far. */
    std::uint64_t commandsPosted() const noexcept { return postedCount.load(); }
    /** How many posts were refused because the queue was full. */
    std::uint64_t postsRefused() const noexcept { return refusedCount.load(); }
    /** How many commands led to a file being read (not skipped as superseded). */
    std::uint64_t filesRead() const noexcept { return readCount.load(); }

private:
    friend class PartitionedConvolution;

    struct Command
    {
        PartitionedConvolution* target = nullptr;
        juce::File file;
        bool stereo = true;
        bool trim = true;
        size_t maximumLength = 0; // in the file's own samples; 0 = all
        std::uint64_t load = 0;
    };

    // Audio thread: hands an engine over for deletion; never fails.
    void retire (ConvolutionDetail::RetiredLink* engine) noexcept;

    void run() override;
    void load (const Command& command);
    void deleteRetired();
    void wake() noexcept { wakeSignal.signal(); }

    static constexpr int commandCapacity = 32;
    juce::AbstractFifo commandFifo { commandCapacity };
    std::array<Command, commandCapacity> commands;
    // The engines handed over and not yet deleted, newest first.
    std::atomic<ConvolutionDetail::RetiredLink*> retired { nullptr };
    std::atomic<int> waiting { 0 };
    std::atomic<bool> stopped { false };
    std::atomic<std::uint64_t> postedCount { 0 };  // written by the poster only
    std::atomic<std::uint64_t> refusedCount { 0 }; // written by the poster only
    std::atomic<std::uint64_t> readCount { 0 };    // written by the loader only
    WakeSignal wakeSignal;
   #if KELMORA_TEST_HOOKS
    std::atomic<bool> held { false };
    std::atomic<std::uint64_t> handledCount { 0 }; // written by the loader only
    juce::WaitableEvent commandHandled;
   #endif

    JUCE_DECLARE_NON_COPYABLE (ConvolutionLoader)
};
} // namespace Kelmora
