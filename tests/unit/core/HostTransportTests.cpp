// The host transport as the audio callback reads it, and the tempo the
// processor keeps from it.
#include <gtest/gtest.h>

#include "core/HostTransport.h"
#include "core/PluginProcessor.h"
#include "support/ProcessorHarness.h"

#include <limits>
#include <vector>

using Kelmora::HostTransport;
using KelmoraTest::ManualPlayHead;

namespace
{
// What one run of chunks reported. The chunk numbers are kept beside the totals because a start in
// the wrong chunk would leave the totals unchanged.
struct Counts
{
    int started = 0;
    int stopped = 0;
    std::vector<int> startedAt;   // chunk numbers
};

// Reads one chunk per entry of `playing` at a steadily advancing position.
Counts runTransport (HostTransport& transport, ManualPlayHead& head, const std::vector<bool>& playing, int chunk = 64)
{
    Counts counts;
    juce::int64 position = 0;
    for (size_t i = 0; i < playing.size(); ++i)
    {
        head.info.setIsPlaying (playing[i]);
        head.info.setTimeInSamples (position);
        // The order within a chunk is fixed: set the play head, read, then remember. A start or
        // stop is a change against the chunk remembered last, so skipping remember would report
        // the same start again.
        const auto t = transport.read (&head, chunk);
        if (t.started)
        {
            ++counts.started;
            counts.startedAt.push_back ((int) i);
        }
        counts.stopped += t.stopped ? 1 : 0;
        transport.remember (t, chunk);
        // The position stands still while the host is stopped. With the pattern of the first test,
        // chunks 2 to 5 play from 0 to 256, and chunk 8 resumes at 256.
        if (playing[i])
            position += chunk;
    }
    return counts;
}
} // namespace

TEST (HostTransport, StartIsReportedInTheFirstPlayingChunkOnly)
{
    ManualPlayHead head;
    HostTransport transport;
    transport.reset (64);

    // The two stopped chunks at the beginning are no stop, since nothing played before them. The
    // one stop falls in chunk 6, and the run ends while still playing.
    const auto counts = runTransport (transport, head, { false, false, true, true, true, true, false, false, true, true });
    EXPECT_EQ (counts.startedAt, (std::vector<int> { 2, 8 }));
    EXPECT_EQ (counts.stopped, 1);
}

TEST (HostTransport, StartInACutHostBlockBelongsToItsFirstChunk)
{
    // The host block of 256 samples is cut into four chunks that all see the
    // block's one position: only the first reports the start, and the later
    // chunks see no jump.
    ManualPlayHead head;
    HostTransport transport;
    transport.reset (64);
    head.info.setIsPlaying (true);

    int started = 0, jumps = 0;
    for (int block = 0; block < 3; ++block)
    {
        // Set once per block, outside the chunk loop, so the four chunks read the same position:
        // 0, then 256, then 512.
        head.info.setTimeInSamples (block * 256);
        for (int c = 0; c < 4; ++c)
        {
            // Called before the read, and not for the first chunk, which has to be compared with
            // the previous block. Without it the later chunks would see a position that has not
            // moved on by 64 samples.
            if (c > 0)
                transport.startLaterChunkOfBlock();
            const auto t = transport.read (&head, 64);
            started += t.started ? 1 : 0;
            jumps += t.jump ? 1 : 0;
            if (block == 0)
            {
                EXPECT_EQ (t.started, c == 0) << "chunk " << c;
            }
            transport.remember (t, 64);
        }
        // Closes the block with its full length, so the next one, 256 samples further on, reads as
        // a continuation and not as a jump.
        transport.finishCutBlock (256);
    }
    EXPECT_EQ (started, 1);
    EXPECT_EQ (jumps, 0);
}

TEST (HostTransport, StopIsReportedOnceHoweverTheHostStops)
{
    // One way for a host to stop, applied to the play head in the middle of a run.
    struct Case { const char* name; std::function<void (ManualPlayHead&)> stop; };
    const Case cases[] {
        { "is-playing flag falls", [] (ManualPlayHead& h) { h.info.setIsPlaying (false); } },
        { "no position any more", [] (ManualPlayHead& h) { h.present = false; } },
    };

    for (const auto& c : cases)
    {
        ManualPlayHead head;
        HostTransport transport;
        transport.reset (64);
        head.info.setIsPlaying (true);

        int stops = 0;
        for (int i = 0; i < 10; ++i)
        {
            // Changed before the read, so chunk 4 is the first to see it. Chunks 5 to 9 stay
            // stopped and must not report it again.
            if (i == 4)
                c.stop (head);
            const auto t = transport.read (&head, 64);
            stops += t.stopped ? 1 : 0;
            if (i == 4)
            {
                EXPECT_TRUE (t.stopped) << c.name;
            }
            transport.remember (t, 64);
        }
        EXPECT_EQ (stops, 1) << c.name;
    }

    // Without a play head the transport never plays, so it never starts or stops.
    HostTransport transport;
    transport.reset (64);
    for (int i = 0; i < 4; ++i)
    {
        const auto t = transport.read (nullptr, 64);
        EXPECT_FALSE (t.playing || t.started || t.stopped);
    }
}

TEST (HostTransport, ReleaseForgetsThatTheHostWasPlaying)
{
    ManualPlayHead head;
    HostTransport transport;
    transport.reset (64);
    head.info.setIsPlaying (true);
    // One playing chunk has to be remembered first, or the missing stop after the release would
    // prove nothing.
    transport.remember (transport.read (&head, 64), 64);

    transport.release();
    head.info.setIsPlaying (false);
    // This read is not remembered, so the next one is still compared with the released state and
    // has to report a start.
    EXPECT_FALSE (transport.read (&head, 64).stopped) << "a stop while released is not reported";
    head.info.setIsPlaying (true);
    EXPECT_TRUE (transport.read (&head, 64).started);
}

TEST (ProcessorTempo, KeepsTheLastValidTempoTheHostReported)
{
    KelmoraAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    // A host without tempo leaves the engine at 120 BPM.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getHostBpm(), 120.0);

    ManualPlayHead head;
    processor.setPlayHead (&head);

    struct Step { const char* name; std::function<void (ManualPlayHead&)> report; double expected; };
    // The steps share one play head and build on each other, so their order matters. "No position"
    // sets 174 but hides it, and the expected 90 shows that a tempo without a position is not
    // taken. The last step has to make the position present again.
    const Step steps[] {
        { "position without tempo", [] (ManualPlayHead&) {}, 120.0 },
        { "tempo 90", [] (ManualPlayHead& h) { h.info.setBpm (90.0); }, 90.0 },
        { "tempo 0", [] (ManualPlayHead& h) { h.info.setBpm (0.0); }, 90.0 },
        { "negative tempo", [] (ManualPlayHead& h) { h.info.setBpm (-140.0); }, 90.0 },
        { "tempo not a number", [] (ManualPlayHead& h) { h.info.setBpm (std::numeric_limits<double>::quiet_NaN()); }, 90.0 },
        { "infinite tempo", [] (ManualPlayHead& h) { h.info.setBpm (std::numeric_limits<double>::infinity()); }, 90.0 },
        { "no position", [] (ManualPlayHead& h) { h.info.setBpm (174.0); h.present = false; }, 90.0 },
        { "tempo 174.5", [] (ManualPlayHead& h) { h.present = true; h.info.setBpm (174.5); }, 174.5 },
    };

    for (const auto& step : steps)
    {
        step.report (head);
        // The tempo is picked up while a block is processed, so each report needs a block before
        // getHostBpm() can show it.
        processor.processBlock (buffer, midi);
        EXPECT_EQ (processor.getHostBpm(), step.expected) << step.name;
    }

    // The play head was declared after the processor and is destroyed before it, so the processor
    // must let go of the pointer first.
    processor.setPlayHead (nullptr);
    processor.releaseResources();
}
