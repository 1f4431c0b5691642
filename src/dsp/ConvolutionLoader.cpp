#include "dsp/ConvolutionLoader.h"

#include "core/ImpulseResponseReader.h"
#include "dsp/PartitionedConvolution.h"

#include <algorithm>

namespace Kelmora
{
ConvolutionLoader::ConvolutionLoader() : juce::Thread ("Kelmora convolution loader")
{
    startThread();
}

ConvolutionLoader::~ConvolutionLoader()
{
    shutdown();
}

void ConvolutionLoader::shutdown()
{
    if (! stopped.exchange (true))
    {
        signalThreadShouldExit();
        wake();
        waitForThreadToExit (-1);
    }
    deleteRetired();
    for (auto& command : commands)
        command = {};
}

bool ConvolutionLoader::post (PartitionedConvolution& target, const juce::File& file, bool stereo, bool trim,
                              size_t maximumLength, std::uint64_t load) noexcept
{
    {
        const auto scope = commandFifo.write (1);
        if (scope.blockSize1 < 1)
        {
            refusedCount.fetch_add (1);
            return false;
        }
        auto& command = commands[(size_t) scope.startIndex1];
        command.target = &target;
        command.file = file; // into an emptied slot: only a reference count rises
        command.stereo = stereo;
        command.trim = trim;
        command.maximumLength = maximumLength;
        command.load = load;
    }
    postedCount.fetch_add (1);
    // Once the command is in the queue.
    wake();
    return true;
}

#if KELMORA_TEST_HOOKS
void ConvolutionLoader::setHeld (bool shouldHold) noexcept
{
    held.store (shouldHold);
    wake();
}

bool ConvolutionLoader::waitUntilDone (int timeoutMilliseconds) const
{
    const auto target = postedCount.load();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, timeoutMilliseconds);
    while (handledCount.load() < target)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (held.load() || now >= end)
            return false;
        // The loader signals after each command it has handled; a signal
        // given since the count was read ends the wait at once.
        commandHandled.wait ((int) (end - now));
    }
    return true;
}
#endif

void ConvolutionLoader::retire (ConvolutionDetail::RetiredLink* engine) noexcept
{
    if (engine == nullptr)
        return;

    waiting.fetch_add (1, std::memory_order_relaxed);
    // Pushed on the front. The loader only ever takes the whole list, so a
    // node is never taken out from under a push (no ABA).
    auto* head = retired.load (std::memory_order_relaxed);
    do
        engine->nextRetired = head;
    while (! retired.compare_exchange_weak (head, engine, std::memory_order_release, std::memory_order_relaxed));
    wake();
}

void ConvolutionLoader::deleteRetired()
{
    for (auto* engine = retired.exchange (nullptr, std::memory_order_acquire); engine != nullptr;)
    {
        auto* next = engine->nextRetired;
        ConvolutionDetail::deleteEngine (engine);
        waiting.fetch_sub (1, std::memory_order_relaxed);
        engine = next;
    }
}

void ConvolutionLoader::run()
{
    while (! threadShouldExit())
    {
        deleteRetired();
        const int ready = commandFifo.getNumReady();
       #if KELMORA_TEST_HOOKS
        const bool idle = ready == 0 || held.load();
       #else
        const bool idle = ready == 0;
       #endif
        if (idle)
        {
            // Until a command, a retired engine, a release or the end
            // arrives; a signal raised since the queues were last looked at
            // ends it at once.
            wakeSignal.wait();
            continue;
        }

        // The oldest command, and whether a later one in the queue is for the
        // same convolution: then this one is stale and is skipped unread.
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        commandFifo.prepareToRead (ready, start1, size1, start2, size2);
        const auto* target = commands[(size_t) start1].target;
        bool superseded = false;
        for (int i = 1; i < size1 && ! superseded; ++i)
            superseded = commands[(size_t) (start1 + i)].target == target;
        for (int i = 0; i < size2 && ! superseded; ++i)
            superseded = commands[(size_t) (start2 + i)].target == target;

        Command command = std::move (commands[(size_t) start1]);
        commands[(size_t) start1].file = juce::File();
        commandFifo.finishedRead (1);

        if (command.target != nullptr)
        {
            if (superseded)
                command.target->finishLoad (command.load);
            else
                load (command);
        }
       #if KELMORA_TEST_HOOKS
        handledCount.fetch_add (1);
        commandHandled.signal();
       #endif
    }
}

void ConvolutionLoader::load (const Command& command)
{
    readCount.fetch_add (1);
    // The reading stops between blocks when the loader is told to end.
    DecodedImpulseResponse decoded;
    const auto read = ImpulseResponseReader::read (command.file, command.stereo ? 2 : 1, (juce::int64) command.maximumLength,
                                                   decoded, [this] { return threadShouldExit(); });
    if (read.wasOk())
        command.target->setImpulseResponse (std::move (decoded.samples), decoded.sampleRate, command.trim, command.load);
    // After the hand-over: whoever sees the load finished also sees its engine.
    command.target->finishLoad (command.load);
}
} // namespace Kelmora
