#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "tests/host/HostX11.h"

int main (int argc, char** argv)
{
   #if JUCE_LINUX || JUCE_BSD
    // Some benchmarks open a window on the test run's shared, bare X server.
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
