#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "support/OwnDisplay.h"
#include "tests/host/HostX11.h"

#include <cstdio>

int main (int argc, char** argv)
{
    // Some benchmarks open a window: they do it on a bare X server of the
    // run's own, as the tests do, never on whatever display the framework
    // would fall back to.
    const KelmoraTest::OwnDisplay display;
    if (! display.problem.empty())
    {
        std::fprintf (stderr, "No X server of its own for the benchmarks: %s\n", display.problem.c_str());
        return 1;
    }

   #if JUCE_LINUX || JUCE_BSD
    nameWindowManagerAtoms();
    ignoreXErrors();
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
