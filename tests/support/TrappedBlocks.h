#pragma once

// Drives a processor's audio callback over many host blocks of changing size
// with every block after a warm-up inside a ScopedAudioThreadTrap: the shared
// body of the audio-thread safety tests. Each test says what moves between
// blocks and what it measures.

#include "support/AudioThreadTrap.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace KelmoraTest
{
/** Stereo output at the rate and prepared block size, as a host would set it up. */
inline void prepareStereoOutput (juce::AudioProcessor& processor, double sampleRate, int preparedBlock)
{
    processor.setPlayConfigDetails (0, 2, sampleRate, preparedBlock);
    processor.prepareToPlay (sampleRate, preparedBlock);
}

/** What the trapped blocks of a run showed. */
struct TrappedRun
{
    TrapCounts total; // every count, summed over the trapped blocks
    float loudest = 0.0f; // the largest magnitude of channel 0 in a trapped block
};

/** Runs `numBlocks` stereo blocks through `processor`, their sizes taken from
    `blockSizes` in turn. Before each block, outside the trap,
    `beforeBlock (index, size, midi)` fills the block's MIDI (a new, empty
    buffer) and makes whatever moves the test makes between blocks. Blocks
    from `warmUpBlocks` on are processed inside a trap, and then
    `afterBlock (index, block)` may look at the output. A fatal test failure
    in either callback ends the run. */
template <size_t numSizes, typename BeforeBlock, typename AfterBlock>
TrappedRun runTrappedBlocks (juce::AudioProcessor& processor, int numBlocks, int warmUpBlocks,
                             const int (&blockSizes)[numSizes], BeforeBlock&& beforeBlock, AfterBlock&& afterBlock)
{
    juce::AudioBuffer<float> buffer (2, *std::max_element (std::begin (blockSizes), std::end (blockSizes)));
    TrappedRun run;
    for (int i = 0; i < numBlocks && ! ::testing::Test::HasFatalFailure(); ++i)
    {
        const int n = blockSizes[(size_t) i % numSizes];
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        juce::MidiBuffer midi;
        beforeBlock (i, n, midi);
        if (::testing::Test::HasFatalFailure())
            break;

        if (i < warmUpBlocks)
        {
            processor.processBlock (block, midi);
            continue;
        }

        TrapCounts counts;
        {
            ScopedAudioThreadTrap trap;
            processor.processBlock (block, midi);
            counts = trap.counts();
        }
        run.total.allocations += counts.allocations;
        run.total.locks += counts.locks;
        run.total.excusedLocks += counts.excusedLocks;
        run.total.frees += counts.frees;
        if (n > 0)
            run.loudest = std::max (run.loudest, block.getMagnitude (0, n));

        afterBlock (i, std::as_const (block));
    }
    return run;
}

template <size_t numSizes, typename BeforeBlock>
TrappedRun runTrappedBlocks (juce::AudioProcessor& processor, int numBlocks, int warmUpBlocks,
                             const int (&blockSizes)[numSizes], BeforeBlock&& beforeBlock)
{
    return runTrappedBlocks (processor, numBlocks, warmUpBlocks, blockSizes, std::forward<BeforeBlock> (beforeBlock),
                             [] (int, const juce::AudioBuffer<float>&) {});
}
} // namespace KelmoraTest
