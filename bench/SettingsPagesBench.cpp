#include <benchmark/benchmark.h>

#include "core/EmbeddedFiles.h"
#include "ui/KelmTheme.h"
#include "ui/settings/LogoGrid.h"
#include "ui/settings/UiSettingsPage.h"
#include "ui/settings/WeaverAnimation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

// The settings pages' costs: the woven logo's work per 30 Hz tick, the logo
// grid's one-time build, the process's CPU while the ABOUT page weaves for
// real in a window, and the UI page's rebuild after one theme broadcast.
namespace
{
bool quickRun()
{
    return std::getenv ("KELMORA_BENCH_QUICK") != nullptr;
}

// The weave area of the ABOUT page in the RELAXED window (its story box less
// the text), at the display's scale 1.
const juce::Rectangle<int> weaveArea { 40, 420, 1100, 317 };
} // namespace

// One tick of the weave: advanceTo for the next 1/30 s, through a whole run
// (warp, the 5016 stitches, the end), the cloth restarted untimed when a run
// is over. The "p99_ms" counter is the 99th percentile of the ticks.
static void BM_WeaveTick (benchmark::State& state)
{
    Kelmora::WeaverAnimation weaver;
    weaver.setBounds (0, 0, 1180, 760);
    weaver.setWeaveArea (weaveArea);
    weaver.restart();

    std::vector<double> ticks;
    double seconds = 0.0;

    for (auto _ : state)
    {
        seconds += 1.0 / 30.0;

        if (seconds > 25.0)
        {
            state.PauseTiming();
            weaver.restart();
            seconds = 1.0 / 30.0;
            state.ResumeTiming();
        }

        const auto start = juce::Time::getHighResolutionTicks();
        weaver.advanceTo (seconds);
        ticks.push_back (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
    }

    std::sort (ticks.begin(), ticks.end());

    if (! ticks.empty())
        state.counters["p99_ms"] = 1000.0 * ticks[(size_t) ((double) (ticks.size() - 1) * 0.99)];
}
BENCHMARK (BM_WeaveTick)->Unit (benchmark::kMicrosecond);

// The logo grid's build from the banner picture: the decode of the PNG and
// the sampling of its 5016 cells (done once per process).
static void BM_LogoGridBuild (benchmark::State& state)
{
    const auto file = Kelmora::findEmbeddedFile ("KelmoraBanner.png");

    for (auto _ : state)
    {
        const auto banner = juce::ImageFileFormat::loadFrom (file.data, (size_t) file.size);
        Kelmora::LogoGrid grid (banner);
        benchmark::DoNotOptimize (grid.brightCells.data());
    }
}
BENCHMARK (BM_LogoGridBuild)->Unit (benchmark::kMillisecond);

// The ABOUT page's weave as a user sees it: the animation in a window on the
// display, its own timer and repaints, for the whole 29.4 s run (2 s with
// KELMORA_BENCH_QUICK set). "core_percent" is the process's CPU time over the
// wall time (the X server's share of drawing is not in it).
static void BM_WeaveRunProcessCpu (benchmark::State& state)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty()
        || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("no display");
        return;
    }

    const double runSeconds = quickRun() ? 2.0 : 29.6;
    double cpuSeconds = 0.0, wallSeconds = 0.0;

    for (auto _ : state)
    {
        Kelmora::WeaverAnimation weaver;
        weaver.setOpaque (false);
        weaver.setBounds (0, 0, 1180, 760);
        weaver.addToDesktop (0);
        weaver.setVisible (true);
        weaver.setWeaveArea (weaveArea);

        // The first 2 Hz tick after showing starts the run.
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = std::clock();
        const auto end = wallStart + runSeconds * 1000.0 + 600.0;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        cpuSeconds += (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
        wallSeconds += (juce::Time::getMillisecondCounterHiRes() - wallStart) * 0.001;
        weaver.removeFromDesktop();
    }

    state.counters["core_percent"] = wallSeconds > 0.0 ? 100.0 * cpuSeconds / wallSeconds : 0.0;
}
BENCHMARK (BM_WeaveRunProcessCpu)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

// One theme broadcast reaching the UI page in the RELAXED window (the page at
// 1212 x 804): its refresh of every text, value and tooltip, and (arg 1) the
// page's repaint drawn into an image. A slider drag or the disco tint sends
// at most 40 of these a second (the theme holds colour changes back 25 ms).
static void BM_UiPageRefresh (benchmark::State& state)
{
    const bool paint = state.range (0) != 0;
    juce::SharedResourcePointer<KelmTheme::Manager> manager;
    Kelmora::UiSettingsPage page;
    page.setBounds (0, 0, 1212, 804);
    juce::Image image (juce::Image::ARGB, 1212, 804, true);
    int tick = 0;

    for (auto _ : state)
    {
        manager->settings.hues[0] = (float) (180 + (tick++ % 60));
        page.uiSettingsChanged (true);

        if (paint)
        {
            juce::Graphics g (image);
            page.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (600, 400));
        }
    }
}
// Arg 0: the refresh alone; 1: the refresh and the page's repaint.
BENCHMARK (BM_UiPageRefresh)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
