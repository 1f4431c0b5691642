#include <gtest/gtest.h>

#include "core/PluginProcessor.h"
#include "support/AudioThreadTrap.h"
#include "support/ProcessorHarness.h"

// Runs the audio callback over many host blocks of changing size, with a busy
// MIDI stream, a moving transport, the preview note and disco mode, and
// counts every heap allocation and mutex lock made on the audio thread.
TEST (AudioThreadSafety, ProcessBlockNeitherAllocatesNorLocksAfterWarmUp)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 1500;
    const int blockSizes[] = { 256, 64, 1, 255, 700, 0, 128, 1024 };

    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, sampleRate, preparedBlock);
    processor.prepareToPlay (sampleRate, preparedBlock);

    KelmoraTest::ManualPlayHead playHead;
    processor.setPlayHead (&playHead);

    std::vector<juce::MidiBuffer> midiBlocks;
    for (int i = 0; i < numBlocks; ++i)
        midiBlocks.push_back (KelmoraTest::makeBusyMidi (i, blockSizes[i % 8]));
    juce::AudioBuffer<float> buffer (2, 1024);
    auto* outputGain = processor.parameters.getParameter ("global.outputGain");

    KelmoraTest::TrapCounts total;
    juce::int64 position = 0;
    for (int i = 0; i < numBlocks; ++i)
    {
        const int n = blockSizes[i % 8];
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        playHead.info.setIsPlaying ((i / 200) % 2 == 0);
        playHead.info.setTimeInSamples (i % 300 == 150 ? position + 48000 : position);
        playHead.info.setPpqPosition ((double) position / sampleRate * 2.0);
        playHead.info.setBpm (100.0 + i % 40);
        position += n;

        if (i % 100 == 10)
            processor.previewNoteRequested = ! processor.previewNoteRequested;
        if (i % 250 == 20)
            processor.discoMode = ! processor.discoMode;
        if (i % 60 == 30)
            outputGain->setValueNotifyingHost ((float) ((i / 60) % 10) / 10.0f);

        if (i < 100) // warm-up
        {
            processor.processBlock (block, midiBlocks[(size_t) i]);
            continue;
        }

        KelmoraTest::ScopedAudioThreadTrap trap;
        processor.processBlock (block, midiBlocks[(size_t) i]);
        const auto counts = trap.counts();
        total.allocations += counts.allocations;
        total.locks += counts.locks;
    }

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    processor.setPlayHead (nullptr);
    processor.releaseResources();
}

// The trap itself must see what it is meant to catch, or the test above proves nothing.
TEST (AudioThreadSafety, TrapCountsAllocationsAndLocks)
{
    std::mutex mutex;
    juce::CriticalSection section;
    KelmoraTest::TrapCounts afterNew, afterMutex, afterSection;
    {
        KelmoraTest::ScopedAudioThreadTrap trap;
        auto* p = new int (3);
        asm volatile ("" : : "r"(p) : "memory"); // keep the allocation from being elided
        delete p;
        afterNew = trap.counts();
        { std::lock_guard<std::mutex> lock (mutex); }
        afterMutex = trap.counts();
        { const juce::ScopedLock sl (section); }
        afterSection = trap.counts();
    }
    EXPECT_EQ (afterNew.allocations, 1u);
    EXPECT_EQ (afterNew.locks, 0u);
    EXPECT_EQ (afterMutex.locks, 1u);
    EXPECT_EQ (afterSection.locks, 2u);
}
