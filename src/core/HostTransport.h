#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kelmora
{
// The host's transport as the audio callback sees it, chunk by chunk: whether
// it plays, started or stopped in this chunk, and whether its position jumped
// or looped back since the previous chunk (which the master bus declicks).
// Audio thread only, apart from reset() and release() while processing stops.
class HostTransport
{
public:
    struct Chunk
    {
        bool playing = false;
        bool jump = false;      // moved more than max (256, 4 x chunk) samples from where it was expected
        bool wrap = false;      // looped back by more than 0.05 quarter notes, without a jump
        bool started = false;   // plays now and did not in the previous chunk
        bool stopped = false;   // played in the previous chunk and does not now
        juce::Optional<double> bpm;               // a finite tempo above 0, when the host gave one
        juce::Optional<juce::int64> samplePosition;
        juce::Optional<double> ppqPosition;       // only when finite
    };

    // Forgets everything (prepareToPlay); the next position is predicted one
    // block of the prepared size on.
    void reset (int blockSize) noexcept;

    // Forgets the previous chunk (releaseResources).
    void release() noexcept;

    // Reads the play head for a chunk of this length. No play head, or no
    // position from it, counts as a stopped transport without positions.
    Chunk read (juce::AudioPlayHead* playHead, int chunkLength) noexcept;

    // Keeps this chunk's position as the base of the next prediction.
    void remember (const Chunk& chunk, int chunkLength) noexcept;

    // A host block cut into chunks: the play head reports the block's one
    // position for every chunk, so the later chunks predict no advance, and
    // the next block predicts the whole block's length.
    void startLaterChunkOfBlock() noexcept { lastBlockLength = 0; }
    void finishCutBlock (int hostBlockLength) noexcept;

private:
    bool wasPlaying = false;
    bool haveLastPosition = false;
    juce::int64 lastPositionSamples = 0;
    int lastBlockLength = 0;
    bool haveLastPpq = false;
    double lastPpq = 0.0;
};
} // namespace Kelmora
