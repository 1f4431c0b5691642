#pragma once

#include "dsp/SpectralHopRenderer.h"
#include "dsp/SpectralTimeline.h"
#include "dsp/WakeSignal.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace Kelmora
{
/** The Spectral engine's renderer thread. While the audio thread wants sound
    it renders hop after hop ahead of the audio thread's read index, until the
    timeline's target fill is reached, then waits up to 1 ms per pass; while
    no sound is wanted it waits up to 10 ms. Each hop it claims goes into the
    ring. It runs with denormals flushed to zero, as the audio thread does. */
class SpectralWorker final : public juce::Thread
{
public:
    explicit SpectralWorker (SpectralTimeline& timelineToFeed);

    /** Asks the thread to exit, wakes it and waits up to 3 s for it. */
    ~SpectralWorker() override;

    /** Any thread: ends the current wait early. Never blocks and takes no lock. */
    void wake() noexcept { wakeSignal.signal(); }

    void run() override;

private:
    enum class Outcome
    {
        idle,     // no sound is wanted
        waiting,  // the ring holds its target fill, or there is nothing to render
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
};
}
