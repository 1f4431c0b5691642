#pragma once

#include "dsp/SpectralHopRenderer.h"
#include "dsp/SpectralTimeline.h"
#include "dsp/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Kelmora
{
/** The Spectral engine's renderer thread. While the audio thread wants sound
    it renders hop after hop ahead of the audio thread's read index, until the
    timeline's target fill and its refill amount are reached, then waits for
    the audio thread to wake it when it reads the fill below the target (at
    most 50 ms); while no sound is wanted it waits up to 10 ms. Each hop it
    claims goes into the ring. It runs with denormals flushed to zero, as the
    audio thread does. */
class SpectralWorker final : public juce::Thread
{
public:
    explicit SpectralWorker (SpectralTimeline& timelineToFeed);

    /** Asks the thread to exit, wakes it and waits until it has ended. */
    ~SpectralWorker() override;

    /** Any thread: ends the current wait early. Never blocks and takes no lock. */
    void wake() noexcept { wakeSignal.signal(); }

    /** Any thread: how many passes the thread has made, each a look at what
        the audio thread wants, ending in a rendered hop or a wait. */
    uint64_t getPassCount() const noexcept { return passes.load (std::memory_order_acquire); }

    void run() override;

private:
    enum class Outcome
    {
        idle,     // no sound is wanted
        waiting,  // there is nothing to render yet
        full,     // the ring holds its target fill and the refill past it
        rendered  // one hop was rendered; the next pass follows at once
    };

    Outcome pass();

    // Makes `sample` the one the head reads, if the audio thread has handed
    // it over; false while the head reads a sample this thread cannot reach.
    bool adoptSampleOf (const SpectralRenderState& head);

    SpectralTimeline& timeline;
    SpectralHopRenderer renderer;
    std::shared_ptr<const SampleData> sample; // keeps the sample the renderer reads alive
    WakeSignal wakeSignal;
    std::atomic<uint64_t> passes { 0 };
};
}
