#include <benchmark/benchmark.h>

#include "bench/BenchStats.h"
#include "core/PluginProcessor.h"
#include "tests/support/EasterEggProbe.h"
#include "tests/support/EditorTestSupport.h"
#include "tests/support/RepaintRecorder.h"
#include "ui/EditorScaling.h"
#include "ui/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// The easter-egg overlay at its busiest, in the RELAXED window at 1280 x 940
// on the screen: twelve dancing moths, 90 eggs, 24 grubs, every knob label
// bitten and 20 holes in the waveform. Arg 0 times one 25 ms tick (moths,
// eggs, grubs, the repaint areas); arg 1 one paint of the overlay over the
// areas that tick asked to repaint, as the window would redraw them. Each
// call is timed on its own: mean and p99 in microseconds; "dirty_px" is the
// area the tick asks to repaint, against "window_px" for the whole window.
namespace
{
    void settle (double seconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

static void BM_EasterEggHeavyScene (benchmark::State& state)
{
    const bool paint = state.range (0) != 0;
    KelmoraAudioProcessor processor;
    processor.getTheme().setScalingMode (Kelmora::EditorScaling::relaxed);
    processor.getDisco().enabled = true;

    std::unique_ptr<KelmoraAudioProcessorEditor> editor (dynamic_cast<KelmoraAudioProcessorEditor*> (processor.createEditor()));
    settle (0.05);
    editor->setBounds (0, 0, 1280, 940);
    editor->addToDesktop (0);
    editor->setVisible (true);
    settle (0.1);

    auto& overlay = *editor->getEasterEggOverlay();
    double now = 1000.0;
    overlay.setClock ([&] { return now; });
    overlay.setRandomSeed (5);
    overlay.setMousePosition ([] { return juce::Point<float> (5000.0f, 5000.0f); });   // away from the window
    now += 0.025;
    overlay.timerCallback();

    Kelmora::EasterEggOverlayProbe probe { overlay };
    juce::Component* landing = nullptr;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<Kelmora::SampleWaveformPanel*> (child) != nullptr)
            landing = child;

    probe.buildHeavyScene (*landing);

    auto* recorder = new KelmoraTest::RepaintRecorder();
    editor->setCachedComponentImage (recorder);   // the window owns it; it only listens
    const auto askedFor = [&]
    {
        juce::RectangleList<int> areas;
        for (const auto& r : recorder->areas)
            areas.add (r.getIntersection (editor->getLocalBounds()));
        return areas;
    };

    juce::Image image (juce::Image::ARGB, 1280, 940, true);
    BlockTimer timer (4096);
    double dirty = 0.0;
    int ticks = 0;

    for (auto _ : state)
    {
        recorder->areas.clear();

        if (paint)
        {
            state.PauseTiming();
            now += 0.025;
            overlay.timerCallback();
            const auto areas = askedFor();
            state.ResumeTiming();

            timer.time ([&]
            {
                juce::Graphics g (image);
                g.reduceClipRegion (areas);
                overlay.paintEntireComponent (g, false);
            });
        }
        else
        {
            now += 0.025;
            timer.time ([&] { overlay.timerCallback(); });
        }

        // The window paints what the tick asked for (so its list of areas
        // does not grow from tick to tick), and the scene keeps its size:
        // moths that left, eggs that hatched come back.
        state.PauseTiming();
        if (auto* peer = editor->getPeer())
            peer->performAnyPendingRepaintsNow();
        benchmark::DoNotOptimize (editor->isShowing());   // a round trip: the display has drawn it

        double area = 0.0;
        for (const auto& r : askedFor())
            area += (double) r.getWidth() * r.getHeight();
        dirty += area;
        ++ticks;

        if (probe.moths().size() < 12 || probe.grubs().size() < 24 || probe.eggs().size() < 90)
        {
            probe.moths().clear();
            probe.eggs().clear();
            probe.grubs().clear();
            probe.buildHeavyScene (*landing);
        }
        state.ResumeTiming();
    }

    timer.report (state, 0.0);
    state.counters["dirty_px"] = ticks > 0 ? dirty / ticks : 0.0;
    state.counters["window_px"] = 1280.0 * 940.0;
    state.counters["moths"] = (double) probe.moths().size();
    state.counters["labels"] = (double) probe.labelDamage().size();
    state.counters["holes"] = (double) probe.holes().size();

    processor.getDisco().enabled = false;
    editor->setCachedComponentImage (nullptr);
    editor->removeFromDesktop();
    editor.reset();
}
// Arg 0: the tick; 1: the paint.
BENCHMARK (BM_EasterEggHeavyScene)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// The overlay after long stillness, as a user who walked away from the window
// comes back to it: the RELAXED editor at 1280 x 940 inside a window on the
// display (as the Standalone and a plug-in's wrapper hold it, so the window
// paints the overlay's areas from the editor's picture of what lies beneath)
// with a sample loaded, the ENGINE tab, moths after the default three minutes. The
// overlay's clock is the benchmark's: the scene runs for the minutes of the
// argument at the pace the overlay asks for (the window painting what the
// ticks ask for now and then), then on for one more minute, timed. Each timed
// step is one tick and the window's paint of every area that tick asked to
// repaint, drawn into an image as the window's own painting does: what a
// tick costs the message thread, in the thread's CPU time. "core_percent" is
// the timed CPU time over the minute it covers (forty ticks a second while
// anything lives); mean and p99 per tick in microseconds; "holes" and
// "labels" the damage by then; "dirty_px" the area a tick asks to repaint.
static void BM_EasterEggLongStillness (benchmark::State& state)
{
    const bool quick = std::getenv ("KELMORA_BENCH_QUICK") != nullptr;
    const double stillMinutes = quick ? 4.0 : (double) state.range (0);
    const double timedSeconds = quick ? 5.0 : 60.0;

    KelmoraTest::EditorHarness harness (Kelmora::EditorScaling::relaxed);
    auto& editor = harness.open (1280, 940);
    harness.loadSample();
    juce::Component window;
    window.addAndMakeVisible (editor);
    editor.setTopLeftPosition (0, 0);
    KelmoraTest::ScopedDesktopWindow onTheDisplay (window, editor.getBounds().withPosition ({ -16000, -16000 }));
    KelmoraTest::runMessageLoopUntilQueuedMessagesRan();

    auto& overlay = *editor.getEasterEggOverlay();
    double now = 1000.0;
    overlay.setClock ([&] { return now; });
    overlay.setRandomSeed (7);
    overlay.setMousePosition ([] { return juce::Point<float> (5000.0f, 5000.0f); });   // away from the window

    auto* recorder = new KelmoraTest::RepaintRecorder();
    window.setCachedComponentImage (recorder);   // the window owns it; on the desktop it only listens

    const auto tick = [&]
    {
        now += overlay.tickInterval() / 1000.0;
        overlay.timerCallback();
    };

    // The window paints what the ticks asked for about once a simulated second.
    const double end = now + 60.0 * stillMinutes;
    for (int i = 0; now < end; ++i)
    {
        tick();
        if (i % 40 == 0)
        {
            recorder->areas.clear();
            KelmoraTest::runMessageLoopFor (1);
        }
    }

    Kelmora::EasterEggOverlayProbe probe { overlay };
    juce::Image image (juce::Image::ARGB, 1280, 940, true);
    BasicBlockTimer<ThreadCpuClock> timer (4096);
    double dirty = 0.0;
    int ticks = 0;
    const double timedStart = now;

    for (auto _ : state)
    {
        while (now < timedStart + timedSeconds)
        {
            recorder->areas.clear();
            juce::RectangleList<int> areas;
            timer.time ([&]
            {
                tick();
                for (const auto& r : recorder->areas)
                    areas.add (r.getIntersection (window.getLocalBounds()));
                if (areas.isEmpty())
                    return;
                juce::Graphics g (image);
                g.reduceClipRegion (areas);
                window.paintEntireComponent (g, true);
            });
            ++ticks;
            for (const auto& r : areas)
                dirty += (double) r.getWidth() * r.getHeight();

            // The window's own paint of the same areas, untimed.
            KelmoraTest::runMessageLoopFor (0);
        }
    }

    timer.report (state, 0.0);
    state.counters["core_percent"] = timer.totalMicroseconds() / (now - timedStart) * 1.0e-4;
    state.counters["ticks_per_s"] = ticks / (now - timedStart);
    state.counters["dirty_px"] = ticks > 0 ? dirty / ticks : 0.0;
    state.counters["holes"] = (double) probe.holes().size();
    state.counters["labels"] = (double) probe.labelDamage().size();
    state.counters["moths"] = (double) probe.moths().size();

    window.setCachedComponentImage (nullptr);
    window.removeChildComponent (&editor);
}
// Arg: minutes of stillness before the timed minute.
BENCHMARK (BM_EasterEggLongStillness)->Arg (4)->Arg (30)->Arg (60)->Arg (90)->Iterations (1)->Unit (benchmark::kMillisecond);
