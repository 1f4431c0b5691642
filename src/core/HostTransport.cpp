/*
 * Compares each chunk's play-head position with the one kept from the chunk before, to flag
 * starts, stops, jumps and loop wraps. read() has to come before remember(), because it judges
 * against the stored positions and length that remember() then overwrites. The playing flag is
 * updated inside read() itself, so a second read() of the same chunk would no longer report its
 * start or stop.
 */
#include "core/HostTransport.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
void HostTransport::reset (int blockSize) noexcept
{
    wasPlaying = false;
    haveLastPosition = false;
    lastPositionSamples = 0;
    lastBlockLength = blockSize;
    haveLastPpq = false;
    lastPpq = 0.0;
}

void HostTransport::release() noexcept
{
    wasPlaying = false;
    haveLastPosition = false;
    haveLastPpq = false;
}

HostTransport::Chunk HostTransport::read (juce::AudioPlayHead* playHead, int chunkLength) noexcept
{
    Chunk t;
    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
                t.bpm = *bpm;
            t.samplePosition = position->getTimeInSamples();
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
                t.ppqPosition = *ppq;
            t.playing = position->getIsPlaying();
        }
    }

    if (t.samplePosition.hasValue() && t.playing && wasPlaying && haveLastPosition)
    {
        // From position 10000 with a stored length of 512, 10512 is expected; for a 512-sample
        // chunk, 12560 still passes and 12561 is a jump.
        const auto predicted = lastPositionSamples + lastBlockLength;
        const auto distance = std::abs (*t.samplePosition - predicted);
        t.jump = distance > (juce::int64) std::max (256, 4 * chunkLength);
    }

    t.wrap = ! t.jump && t.playing && wasPlaying && t.ppqPosition.hasValue() && haveLastPpq && *t.ppqPosition < lastPpq - 0.05;
    t.started = t.playing && ! wasPlaying;
    t.stopped = wasPlaying && ! t.playing;
    wasPlaying = t.playing;
    return t;
}

void HostTransport::remember (const Chunk& t, int chunkLength) noexcept
{
    if (t.samplePosition.hasValue())
    {
        lastPositionSamples = *t.samplePosition;
        haveLastPosition = true;
        lastBlockLength = chunkLength;
    }
    else if (! t.playing)
    {
        // A playing chunk without a position keeps the older base; a stopped one drops it.
        haveLastPosition = false;
    }

    if (t.ppqPosition.hasValue())
    {
        lastPpq = *t.ppqPosition;
        haveLastPpq = true;
    }
    else if (! t.playing)
    {
        haveLastPpq = false;
    }
}

void HostTransport::finishCutBlock (int hostBlockLength) noexcept
{
    // Replaces the length the last chunk stored: after a 1024-sample block at 5000, the next is
    // expected at 6024.
    if (haveLastPosition)
        lastBlockLength = hostBlockLength;
}
} // namespace Kelmora
