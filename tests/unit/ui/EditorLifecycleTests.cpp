// The editor opened and closed again and again, in every scaling mode and
// with its animations running, while the audio callback runs on a thread of
// its own. Run under AddressSanitizer (see the README) this shows no use
// after free and no leak.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/ProcessorHarness.h"
#include "support/TickWitness.h"

#include <atomic>
#include <thread>

using namespace KelmoraTest;

TEST (EditorLifecycle, OpensAndClosesManyTimesWhileAudioRuns)
{
    EditorHarness h;
    auto& p = *h.processor;
    h.loadSample();

    constexpr int blockSize = 256;
    p.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int i = 0; ! stop.load(); ++i)
        {
            auto midi = makeBusyMidi (i, blockSize);
            p.processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    for (int round = 0; round < 24; ++round)
    {
        p.getTheme().setScalingMode (round % 3);
        auto& editor = h.open (1100 + 40 * (round % 5), 850);

        if (round % 4 == 0)
            h.showOnDesktop();

        if (round % 6 == 1)
            p.getDisco().enabled = ! p.getDisco().enabled.load();

        if (round % 5 == 2)
            editor.jostleMainControls();

        if (round % 7 == 3)
            editor.setBannerCollapsed (true);

        if (round % 8 == 5)
            p.getPreviewNote().setRequested (! p.getPreviewNote().isRequested());

        // The window's ticks (its own at 20 Hz, the knobs' rings at 30 Hz:
        // both due in a 10 Hz witness's slots) come round while blocks play.
        const int blocksBefore = blocks.load();
        // (EXPECT: the audio thread must still be joined.)
        EXPECT_TRUE (TickWitness (10).waitForCalls (1));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return blocks.load() > blocksBefore + 2; }, 60000));
        h.tick (3);
        h.closeEditor();
    }

    stop = true;
    audio.join();
    p.getDisco().enabled = false;
    p.getPreviewNote().setRequested (false);
    p.releaseResources();

    EXPECT_GT (blocks.load(), 50);
    EXPECT_FALSE (KelmTheme::discoActive());
}
