#pragma once

// The sample loader run to its end from a test, and what a load costs the
// process in memory.

#include "core/SampleLoadService.h"
#include "support/TestMessageLoop.h"

#include <sys/resource.h>

#include <functional>
#include <memory>

namespace KelmoraTest
{

/** What a load's completion handed back, and how often it was called. */
struct LoadOutcome
{
    int calls = 0;
    std::shared_ptr<const Kelmora::SampleData> sample;
    juce::String error;
};

/** A completion handed to the service and what became of it: how often it
    was called and with what, and whether the service still holds it (in a
    request, waiting or under way, or in a delivery on the message queue).
    Once the service has let go of it, it can never be called again. */
struct WatchedCompletion
{
    Kelmora::SampleLoadService::Completion make()
    {
        return [record = record] (std::shared_ptr<const Kelmora::SampleData> sample, juce::String error)
        {
            ++record->calls;
            record->sample = std::move (sample);
            record->error = std::move (error);
        };
    }

    const LoadOutcome& outcome() const { return *record; }
    int calls() const { return record->calls; }
    bool released() const { return record.use_count() == 1; }

    std::shared_ptr<LoadOutcome> record = std::make_shared<LoadOutcome>();
};

/** Runs the message loop until the service has let go of the completion: every
    call it could make has been made. */
inline bool runMessageLoopUntilReleased (const WatchedCompletion& completion)
{
    return runMessageLoopUntil ([&] { return completion.released(); }, 60000);
}

/** Waits on this thread without running the message loop, so that nothing the
    loader posts is delivered meanwhile, until the condition holds. False when
    it still does not after maxMilliseconds. */
template <typename Condition>
bool waitWithoutTheMessageLoop (Condition&& condition, int maxMilliseconds = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMilliseconds;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);

    return condition();
}

/** Loads through the service and runs the message loop until the completion
    arrives and the service has let go of it, so the count of calls is final. */
inline LoadOutcome loadAndWait (Kelmora::SampleLoadService& service, const juce::File& file)
{
    WatchedCompletion completion;
    service.loadAsync (file, completion.make());
    runMessageLoopUntilReleased (completion);
    return completion.outcome();
}

/** The same through a service of its own. */
inline LoadOutcome loadAndWait (const juce::File& file)
{
    Kelmora::SampleLoadService service;
    return loadAndWait (service, file);
}

/** How far the process's peak resident size grew while body ran, in kB. */
inline long peakResidentGrowthKb (const std::function<void()>& body)
{
    rusage before {};
    ::getrusage (RUSAGE_SELF, &before);
    body();
    rusage after {};
    ::getrusage (RUSAGE_SELF, &after);
    return after.ru_maxrss - before.ru_maxrss;
}

} // namespace KelmoraTest
