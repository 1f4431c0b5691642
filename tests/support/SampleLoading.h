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

/** Loads through the service and runs the message loop until the completion arrives. */
inline LoadOutcome loadAndWait (Kelmora::SampleLoadService& service, const juce::File& file)
{
    auto outcome = std::make_shared<LoadOutcome>();
    service.loadAsync (file, [outcome] (std::shared_ptr<const Kelmora::SampleData> sample, juce::String error)
    {
        ++outcome->calls;
        outcome->sample = std::move (sample);
        outcome->error = std::move (error);
    });

    runMessageLoopUntil ([&] { return outcome->calls > 0; });
    return *outcome;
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
