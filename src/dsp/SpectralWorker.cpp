#include "dsp/SpectralWorker.h"

#include "dsp/SpectralStretchEngine.h"

#include <algorithm>

namespace Kelmora
{
namespace
{
    constexpr auto side = SpectralTimeline::Side::renderer;
}

SpectralWorker::SpectralWorker (SpectralTimeline& timelineToFeed)
    : juce::Thread (SpectralStretchEngine::rendererThreadName), timeline (timelineToFeed)
{
}

SpectralWorker::~SpectralWorker()
{
    // Joined, never killed: a pass renders one hop at most and
    // the loop asks after every pass, so the thread ends promptly however
    // loaded the machine is, and a killed thread would leave the timeline's
    // hold taken.
    signalThreadShouldExit();
    wake();
    waitForThreadToExit (-1);
}

void SpectralWorker::run()
{
   #if JUCE_LINUX || JUCE_BSD
    // The system keeps 15 characters of a thread name and refuses longer
    // ones, so the thread would otherwise carry the process's name.
    juce::Thread::setCurrentThreadName (getThreadName().substring (0, 15));
   #endif
    // Denormal numbers flushed to zero, as on the audio thread: quiet frames
    // and decaying overlaps would otherwise run through the slow path.
    const juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        const auto outcome = pass();
        passes.fetch_add (1, std::memory_order_release);
        if (outcome == Outcome::rendered)
            continue;
        // Without sound to make the thread sleeps until the audio thread
        // wants some (it wakes this thread as it starts) or the engine goes.
        if (outcome == Outcome::idle)
            wakeSignal.wait();
        else
            wakeSignal.wait (outcome == Outcome::full ? 50 : 1);
    }
}

bool SpectralWorker::adoptSampleOf (const SpectralRenderState& head)
{
    if (head.sample == sample.get())
        return true;

    // The head names the sample only by address; the handed-over pointer
    // that matches it keeps it alive while this thread reads it.
    auto latest = timeline.sample.load (std::memory_order_acquire);
    if (latest.get() != head.sample)
        return false;
    sample = std::move (latest);
    return true;
}

SpectralWorker::Outcome SpectralWorker::pass()
{
    if (! timeline.active.load (std::memory_order_acquire))
        return Outcome::idle;

    const auto held = timeline.hold (side);
    const auto& from = *held.state;
    if (from.sample == nullptr || ! adoptSampleOf (from) || readableFrames (sample.get()) <= 0)
    {
        timeline.release (side);
        return Outcome::waiting;
    }

    // Render ahead of the read index up to the target fill, never past what
    // the audio thread has not read yet.
    const int hop = SpectralSizes::hopForOrder (from.order);
    const uint64_t read = timeline.readIndex.load (std::memory_order_acquire);
    const auto buffered = (int64_t) (from.writeAt - std::min (read, from.writeAt));
    // Below the target (the audio thread wakes this thread when it reads the
    // fill below it), the hops up to the refill past it, then asleep until
    // woken again; the 50 ms wait only stands in for a wake-up that is late.
    const auto target = timeline.targetFill (from.order);
    if (buffered >= target + timeline.refillAmount() || buffered + hop > SpectralTimeline::ringCapacity)
    {
        timeline.release (side);
        return Outcome::full;
    }

    auto& next = timeline.spare (side);
    renderer.render (from, next, timeline.readSettings(), timeline.sampleRate.load (std::memory_order_relaxed));
    timeline.release (side);

    if (timeline.publish (side, held.word, next))
    {
        // Into the ring at the hop's own indices; the audio thread plays
        // them once the written mark has passed them.
        const auto slot = (size_t) (next.hopAt & SpectralTimeline::ringMask);
        const auto length = (size_t) next.hopLength();
        const auto first = std::min (length, (size_t) SpectralTimeline::ringCapacity - slot);
        for (int c = 0; c < 2; ++c)
        {
            auto& ring = c == 0 ? timeline.ringLeft : timeline.ringRight;
            const float* samples = next.hop[c].data();
            std::copy (samples, samples + first, ring.begin() + (ptrdiff_t) slot);
            std::copy (samples + first, samples + length, ring.begin());
        }
        timeline.ringWritten.store (next.writeAt, std::memory_order_release);
        timeline.playhead.store (next.playhead, std::memory_order_relaxed);
    }
    return Outcome::rendered;
}
}
