#include "dsp/ConvolutionLoader.h"

#include "core/ImpulseResponseReader.h"
#include "dsp/PartitionedConvolution.h"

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
            return false;
        auto& command = commands[(size_t) scope.startIndex1];
        command.target = &target;
        command.file = file; // into an emptied slot: only a reference count rises
        command.stereo = stereo;
        command.trim = trim;
        command.maximumLength = maximumLength;
        command.load = load;
    }
    // Once the command is in the queue.
    wake();
    return true;
}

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
        if (commandFifo.getNumReady() == 0)
        {
            // Until a command, a retired engine or the end arrives; a signal
            // raised since the queues were last looked at ends it at once.
            wakeSignal.wait();
            continue;
        }

        Command command;
        {
            const auto scope = commandFifo.read (1);
            command = std::move (commands[(size_t) scope.startIndex1]);
            commands[(size_t) scope.startIndex1].file = juce::File();
        }
        if (command.target != nullptr)
            load (command);
    }
}

void ConvolutionLoader::load (const Command& command)
{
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
