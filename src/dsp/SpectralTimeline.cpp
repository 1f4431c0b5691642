#include "dsp/SpectralTimeline.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr auto seqCst = std::memory_order_seq_cst;
}

SpectralTimeline::SpectralTimeline()
    : ringLeft ((size_t) ringCapacity, 0.0f),
      ringRight ((size_t) ringCapacity, 0.0f),
      states (std::make_unique<SpectralRenderState[]> ((size_t) numStates))
{
    // The first head: the audio side's first state, an empty timeline with
    // no sample, at stream index 0.
    SpectralHopRenderer::start (states[statesPerSide], 0, 12, nullptr, {}, 1, nullptr);
    head.store ((uint64_t) statesPerSide, seqCst);
}

SpectralTimeline::~SpectralTimeline() = default;

SpectralTimeline::Held SpectralTimeline::hold (Side side) noexcept
{
    // Mark the head as held, then make sure it still is the head: from then
    // on its owner sees the mark before it could write the state again.
    auto& mark = held[(int) side];
    uint64_t word = head.load (seqCst);
    for (;;)
    {
        mark.store ((int) (word & ((1u << indexBits) - 1)), seqCst);
        const uint64_t again = head.load (seqCst);
        if (again == word)
            break;
        word = again;
    }
    return { &states[(size_t) (word & ((1u << indexBits) - 1))], word };
}

void SpectralTimeline::release (Side side) noexcept
{
    held[(int) side].store (-1, seqCst);
}

SpectralRenderState& SpectralTimeline::spare (Side side) noexcept
{
    // Of three own states, at most two are taken: the head, and one the
    // other side holds (this side's own hold is on the head, or on a state
    // the head has left since). The head is read first: a state the other
    // side held and validated while it was the head shows as held once the
    // head has moved on.
    const int first = (int) side * statesPerSide;
    const int current = (int) (head.load (seqCst) & ((1u << indexBits) - 1));
    const int other = held[1 - (int) side].load (seqCst);
    const int own = held[(int) side].load (std::memory_order_relaxed);
    for (int i = first; i < first + statesPerSide; ++i)
        if (i != current && i != other && i != own)
            return states[(size_t) i];

    jassertfalse; // cannot happen: see above
    return states[(size_t) first];
}

bool SpectralTimeline::publish (Side side, uint64_t expected, SpectralRenderState& next) noexcept
{
    const auto index = (uint64_t) (&next - states.get());
    jassert ((int) index / statesPerSide == (int) side);
    juce::ignoreUnused (side);

    const uint64_t word = (((expected >> indexBits) + 1) << indexBits) | index;
    if (! head.compare_exchange_strong (expected, word, seqCst))
        return false;

    // The fill display's mark only rises: a restart starts past everything.
    uint64_t seen = rendered.load (std::memory_order_relaxed);
    while (seen < next.writeAt && ! rendered.compare_exchange_weak (seen, next.writeAt, std::memory_order_acq_rel))
    {
    }
    return true;
}

SpectralSettings SpectralTimeline::readSettings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto& p = parameters;
    SpectralSettings s;
    s.start = p.start.load (relaxed);
    s.end = p.end.load (relaxed);
    s.stretch = p.stretch.load (relaxed);
    s.smear = p.smear.load (relaxed);
    s.phaseRandomness = p.phaseRandomness.load (relaxed);
    s.scanRate = p.scanRate.load (relaxed);
    s.pitch = p.pitch.load (relaxed);
    s.windowSize = p.windowSize.load (relaxed);
    s.loop = p.loop.load (relaxed);
    s.playbackLoop = p.playbackLoop.load (relaxed);
    s.reverse = p.reverse.load (relaxed);
    s.freeze = p.freeze.load (relaxed);
    s.reloop = p.reloop.load (relaxed);
    s.tuning = p.tuning.load (relaxed);
    return s;
}

int64_t SpectralTimeline::targetFill (int frameOrder) const noexcept
{
    const auto hop = (int64_t) SpectralSizes::hopForOrder (frameOrder);
    const double rate = sampleRate.load (std::memory_order_relaxed);
    int64_t target = std::max<int64_t> (4 * hop, (int64_t) std::llround (0.1 * rate));
    target = std::max<int64_t> (target, 2 * (int64_t) maximumChunk.load (std::memory_order_relaxed));
    return std::min<int64_t> (target, ringCapacity - SpectralSizes::largestHop);
}

int64_t SpectralTimeline::refillAmount() const noexcept
{
    return (int64_t) std::llround (0.03 * sampleRate.load (std::memory_order_relaxed));
}
}
