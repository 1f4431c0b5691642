#include <benchmark/benchmark.h>

#include "core/PluginProcessor.h"
#include "ui/EditorScaling.h"
#include "ui/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One tick of the editor's 20 Hz timer with disco mode on, in the RELAXED
// window at 1280 x 940 with a sample loaded: the colour step and then the
// repaint of the whole window it asks for, drawn into an image as the
// window's own painting does. Twenty of these run each second, so the share
// of one core is the time of one times 20 (the "core_percent" counter, from
// the thread's CPU time, so other work on the machine does not count).
namespace
{
    void writeTone (const juce::File& file)
    {
        juce::AudioBuffer<float> audio (2, 44100);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.4f * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 44100.0));
        juce::WavAudioFormat wav;
        file.deleteFile();
        if (auto out = std::unique_ptr<juce::AudioFormatWriter> (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0)))
            out->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    void waitFor (const std::function<bool()>& done, double seconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

static void BM_DiscoColourStep (benchmark::State& state)
{
    const bool paint = state.range (0) != 0;
    KelmoraAudioProcessor processor;
    processor.getTheme().setScalingMode (Kelmora::EditorScaling::relaxed);

    const auto sample = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kelmora-bench-disco.wav");
    writeTone (sample);
    processor.getDocument().sample().loadAsync (sample, {});
    waitFor ([&] { return ! processor.getDocument().sample().isLoading(); }, 10.0);

    std::unique_ptr<KelmoraAudioProcessorEditor> editor (dynamic_cast<KelmoraAudioProcessorEditor*> (processor.createEditor()));
    waitFor ([] { return false; }, 0.05);   // the window applies its opening size once the loop runs
    editor->setSize (1280, 940);
    editor->setVisible (true);

    // A moving level, so every step changes every colour.
    processor.getDisco().enabled = true;
    juce::Image image (juce::Image::ARGB, 1280, 940, true);
    int tick = 0;

    for (auto _ : state)
    {
        // Real ticks are 50 ms apart, so the theme's 25 ms hold-back of
        // colour changes never delays one: keep that true here too.
        state.PauseTiming();
        juce::Thread::sleep (26);
        state.ResumeTiming();

        processor.getDisco().bass = 0.2f + 0.1f * (float) (tick % 7);
        processor.getDisco().treble = 0.1f + 0.05f * (float) (tick % 5);
        ++tick;

        editor->timerCallback();
        if (paint)
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (640, 470));
        }
    }

    // 20 ticks a second: the percentage of one core is 2000 x the seconds of one tick.
    state.counters["core_percent"] = benchmark::Counter ((double) state.iterations() / 2000.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    processor.getDisco().enabled = false;
    editor->timerCallback();
    editor.reset();
    sample.deleteFile();
}
// Arg 0: the colour step alone; 1: the step and the repaint.
BENCHMARK (BM_DiscoColourStep)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
