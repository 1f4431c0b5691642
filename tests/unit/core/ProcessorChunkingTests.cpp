/*
 * Feeds the processor host blocks larger than, equal to and smaller than its prepared size and
 * checks how they are cut. A subclass overrides processChunk, so processBlock does its normal
 * cutting but each chunk is recorded instead of turned into sound. Offsets are pointer
 * differences, so a test sets hostBlockStart to the block's channel 0 after the buffer exists and
 * before processBlock runs. Length and offset together then show that the chunks follow each other
 * through the host's own memory.
 */
#include <gtest/gtest.h>

#include "core/PluginProcessor.h"

namespace
{
// Records what each chunk of the audio callback receives.
class ChunkRecorder : public KelmoraAudioProcessor
{
public:
    struct Chunk
    {
        int length = 0;
        std::ptrdiff_t offsetInHostBlock = 0;
        std::vector<std::pair<int, int>> events; // (sample position, note number)
    };

    std::vector<Chunk> chunks;
    const float* hostBlockStart = nullptr;

protected:
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        Chunk c;
        c.length = buffer.getNumSamples();
        // Only channel 0 is compared. The difference has meaning only if the chunk points into the
        // host's memory, so a chunk copied elsewhere would give a wrong offset. A buffer without
        // channels has no pointer to compare and records 0.
        c.offsetInHostBlock = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) - hostBlockStart : 0;
        for (const auto m : midi)
            c.events.emplace_back (m.samplePosition, m.getMessage().getNoteNumber());
        chunks.push_back (c);
        // Writes over the whole chunk, so a chunk reaching past the host block would wipe the
        // guard samples in the overrun test.
        buffer.clear();
    }
};

juce::MidiBuffer notesAt (std::initializer_list<int> positions)
{
    juce::MidiBuffer midi;
    // Notes count up from 40 in the order of the positions, so an event can still be recognised
    // once its position has been changed.
    int note = 40;
    for (int p : positions)
        midi.addEvent (juce::MidiMessage::noteOn (1, note++, (juce::uint8) 100), p);
    return midi;
}
} // namespace

TEST (ProcessorChunking, LargeHostBlockIsCutAndEventsMoveToTheirChunkStart)
{
    ChunkRecorder p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 200);
    p.hostBlockStart = buffer.getReadPointer (0);
    auto midi = notesAt ({ 0, 63, 64, 130, 199 });

    p.processBlock (buffer, midi);

    ASSERT_EQ (p.chunks.size(), 4u);
    // 200 = 3 * 64 + 8. Event positions lose their chunk's start: 130 - 128 = 2 and 199 - 192 = 7.
    const int expectedLengths[] = { 64, 64, 64, 8 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p.chunks[i].length, expectedLengths[i]);
        EXPECT_EQ (p.chunks[i].offsetInHostBlock, (std::ptrdiff_t) (64 * i)) << "chunks refer to the host buffer in place";
    }
    using Events = std::vector<std::pair<int, int>>;
    EXPECT_EQ (p.chunks[0].events, (Events { { 0, 40 }, { 63, 41 } }));
    EXPECT_EQ (p.chunks[1].events, (Events { { 0, 42 } })) << "an event exactly at the cut belongs to the later chunk";
    EXPECT_EQ (p.chunks[2].events, (Events { { 2, 43 } }));
    EXPECT_EQ (p.chunks[3].events, (Events { { 7, 44 } }));
    EXPECT_TRUE (midi.isEmpty()) << "the instrument produces no MIDI";
}

TEST (ProcessorChunking, BlockSizesThatNeedNoCut)
{
    struct Case { int prepared; int hostBlock; bool prepare; std::vector<int> lengths; };
    const Case cases[] = {
        { 64, 64, true, { 64 } },
        { 64, 17, true, { 17 } },
        { 64, 0, true, { 0 } },          // a zero-length block still runs one chunk
        { 0, 300, false, { 300 } },      // before prepareToPlay the whole block is one chunk
    };
    for (const auto& c : cases)
    {
        ChunkRecorder p;
        if (c.prepare)
            p.prepareToPlay (44100.0, c.prepared);
        // At least one sample is allocated, so the channel pointers handed to the block are real
        // even when its length is 0.
        juce::AudioBuffer<float> buffer (2, std::max (1, c.hostBlock));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, c.hostBlock);
        p.hostBlockStart = buffer.getReadPointer (0);
        auto midi = notesAt ({ 0, 5 });
        p.processBlock (block, midi);
        std::vector<int> lengths;
        for (auto& chunk : p.chunks)
            lengths.push_back (chunk.length);
        EXPECT_EQ (lengths, c.lengths) << "prepared " << c.prepared << ", host block " << c.hostBlock;
        if (c.hostBlock == 0)
        {
            using Events = std::vector<std::pair<int, int>>;
            EXPECT_EQ (p.chunks[0].events, (Events { { 0, 40 }, { 0, 41 } })) << "a zero-length chunk keeps its events, at 0";
        }
    }
}

TEST (ProcessorChunking, OversizedBlockIsNeverOverrun)
{
    ChunkRecorder p;
    p.prepareToPlay (48000.0, 32);
    // Guard samples around the host block must stay untouched.
    juce::AudioBuffer<float> storage (2, 1000 + 2);
    storage.clear();
    for (int c = 0; c < 2; ++c)
    {
        storage.setSample (c, 0, 7.0f);
        storage.setSample (c, 1001, 7.0f);
    }
    // Starting one sample in puts the block at storage samples 1 to 1000, between the guards at 0
    // and 1001.
    float* channels[] = { storage.getWritePointer (0, 1), storage.getWritePointer (1, 1) };
    juce::AudioBuffer<float> block (channels, 2, 1000);
    p.hostBlockStart = channels[0];
    juce::MidiBuffer midi;
    p.processBlock (block, midi);

    // The running total is also the offset the next chunk must have, so a gap, an overlap or a
    // swapped order fails.
    int total = 0;
    for (auto& chunk : p.chunks)
    {
        EXPECT_LE (chunk.length, 32);
        EXPECT_EQ (chunk.offsetInHostBlock, total);
        total += chunk.length;
    }
    EXPECT_EQ (total, 1000);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (storage.getSample (c, 0), 7.0f);
        EXPECT_EQ (storage.getSample (c, 1001), 7.0f);
    }
}
