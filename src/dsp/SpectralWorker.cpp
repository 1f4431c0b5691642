#include "dsp/SpectralWorker.h"

#include "dsp/FastTables.h"
#include "dsp/LoopCrossfade.h"
#include "dsp/SpectralStretchEngine.h"

#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr int64_t ringCapacity = SpectralRing::capacity;
    constexpr uint64_t ringMask = SpectralRing::mask;
    constexpr int largestHop = SpectralRing::largestHop;
    constexpr float twoPi = 6.283185307179586f;

    int64_t clampedFill (uint64_t writeIndex, uint64_t readIndex) noexcept
    {
        return SpectralRing::clampedFill (writeIndex, readIndex);
    }

    int orderForWindowIndex (int index) noexcept
    {
        return index == 0 ? 11 : (index == 2 ? 13 : 12);
    }
}

SpectralWorker::SpectralWorker (SpectralRing& ringToFill, std::atomic<bool>& underrunFlag)
    : juce::Thread (SpectralStretchEngine::rendererThreadName), ring (ringToFill), underrun (underrunFlag)
{
}

SpectralWorker::~SpectralWorker()
{
    signalThreadShouldExit();
    wake();
    stopThread (3000);
}

void SpectralWorker::reconfigure (int windowSizeIndex)
{
    fftOrder = orderForWindowIndex (windowSizeIndex);
    fftSize = 1 << fftOrder;
    hopSize = fftSize / 4;
    fft = std::make_unique<juce::dsp::FFT> (fftOrder);

    const auto n = (size_t) fftSize;
    const auto bins = n / 2 + 1;
    frameLeft.assign (2 * n, 0.0f);
    frameRight.assign (2 * n, 0.0f);
    window.assign (n, 0.0f);
    magnitudes.assign (bins, 0.0f);
    smearedMagnitudes.assign (bins, 0.0f);
    prefixSums.assign (bins + 1, 0.0);
    overlapLeft.assign (n, 0.0f);
    overlapRight.assign (n, 0.0f);
    hopLeft.assign ((size_t) hopSize, 0.0f);
    hopRight.assign ((size_t) hopSize, 0.0f);

    // The square root of a Hann window, used for analysis and again for
    // resynthesis: with the factor 0.5 and four frames overlapping, the
    // squared windows add up to unity gain.
    for (int i = 0; i < fftSize; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (double) (fftSize - 1));
        window[(size_t) i] = (float) std::sqrt (std::max (hann, 0.0));
    }

    // At least four hops and 100 ms, and at least two of the largest
    // chunks the audio thread asks for at once, so a large host block can
    // always be served from the ring.
    const double rate = sampleRate.load (std::memory_order_relaxed);
    int64_t target = std::max<int64_t> (4 * (int64_t) hopSize, (int64_t) std::llround (0.1 * rate));
    target = std::max<int64_t> (target, 2 * (int64_t) maximumChunk.load (std::memory_order_relaxed));
    targetFill.store (std::min<int64_t> (target, ringCapacity - largestHop), std::memory_order_relaxed);
}

void SpectralWorker::applySpectralTransform (std::vector<float>& frame, int channel)
{
    const int half = fftSize / 2;
    float* d = frame.data();
    fft->performRealOnlyForwardTransform (d, true);

    for (int b = 0; b <= half; ++b)
    {
        const float re = d[2 * b], im = d[2 * b + 1];
        magnitudes[(size_t) b] = std::sqrt (re * re + im * im);
    }

    // Smear: each magnitude moves towards the mean of the bins within the
    // radius, by the smear amount. The running sums are kept in double so
    // that quiet bins above loud ones keep their level.
    const float smear = current.smear;
    const int radius = (int) std::lround (28.0f * smear);
    const float* smeared = magnitudes.data();
    if (radius > 0)
    {
        prefixSums[0] = 0.0;
        for (int b = 0; b <= half; ++b)
            prefixSums[(size_t) b + 1] = prefixSums[(size_t) b] + (double) magnitudes[(size_t) b];

        for (int b = 0; b <= half; ++b)
        {
            const int lo = std::max (b - radius, 0);
            const int hi = std::min (b + radius, half);
            const auto mean = (float) ((prefixSums[(size_t) hi + 1] - prefixSums[(size_t) lo]) / (double) (hi - lo + 1));
            const float m = magnitudes[(size_t) b];
            smearedMagnitudes[(size_t) b] = m + (mean - m) * smear;
        }
        smeared = smearedMagnitudes.data();
    }

    const float randomness = current.phaseRandomness;
    if (randomness > 0.0f)
    {
        const float* table = FastTables::sineTable().data();
        const float keep = 1.0f - randomness;
        const float cosineOffset = 0.013f * (float) channel;
        const float sineOffset = 0.017f * (float) channel;

        for (int b = 0; b <= half; ++b)
        {
            const float m = magnitudes[(size_t) b];
            float ur = 1.0f, ui = 0.0f;
            if (m > 1.0e-30f)
            {
                ur = d[2 * b] / m;
                ui = d[2 * b + 1] / m;
            }

            if (b >= 1 && b < half)
            {
                const float x = (2.0f * random.nextFloat() - 1.0f) * juce::MathConstants<float>::pi;
                const float c = FastTables::sineOfCycle (table, (x + cosineOffset) / twoPi + 0.25f);
                const float s = FastTables::sineOfCycle (table, (x + sineOffset) / twoPi);
                const float vr = ur * keep + c * randomness;
                const float vi = ui * keep + s * randomness;
                const float length = std::sqrt (vr * vr + vi * vi);
                if (length > 1.0e-12f)
                {
                    ur = vr / length;
                    ui = vi / length;
                }
                else
                {
                    ur = 1.0f;
                    ui = 0.0f;
                }
            }

            d[2 * b] = smeared[b] * ur;
            d[2 * b + 1] = smeared[b] * ui;
        }
    }
    else
    {
        // Each bin keeps its phase: the unit vector (re, im) / magnitude
        // scaled by the new magnitude.
        for (int b = 0; b <= half; ++b)
        {
            const float m = magnitudes[(size_t) b];
            if (m > 1.0e-30f)
            {
                const float scale = smeared[b] / m;
                d[2 * b] *= scale;
                d[2 * b + 1] *= scale;
            }
            else
            {
                d[2 * b] = smeared[b];
                d[2 * b + 1] = 0.0f;
            }
        }
    }

    d[1] = 0.0f;
    d[2 * half + 1] = 0.0f;
    fft->performRealOnlyInverseTransform (d);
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
        if (outcome == Outcome::rendered)
            continue;
        wakeSignal.wait (outcome == Outcome::idle ? 10 : 1);
    }
}

SpectralWorker::Settings SpectralWorker::readSettings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto& p = parameters;
    return { p.start.load (relaxed), p.end.load (relaxed), p.stretch.load (relaxed), p.smear.load (relaxed),
             p.phaseRandomness.load (relaxed), p.scanRate.load (relaxed), p.pitch.load (relaxed),
             p.windowSizeIndex.load (relaxed), p.loop.load (relaxed), p.playbackLoop.load (relaxed),
             p.reverse.load (relaxed), p.freeze.load (relaxed), p.reloop.load (relaxed), p.tuning.load (relaxed) };
}

SpectralWorker::Bounds SpectralWorker::regionBounds (const Settings& s, int64_t length) noexcept
{
    if (! s.loop)
        return { 0, length };

    const auto first = (int64_t) ((float) (length - 1) * s.start);
    const auto last = (int64_t) ((float) length * s.end);
    Bounds b;
    b.start = std::clamp<int64_t> (first, 0, length - 1);
    b.end = b.start >= last ? b.start + 1 : std::min (last, length);
    return b;
}

void SpectralWorker::updatePlayhead() noexcept
{
    const int64_t length = readableFrames (sample.get());
    const float value = (sample == nullptr || length < 2)
                            ? -1.0f
                            : (float) std::clamp (readPosition / (double) (length - 1), 0.0, 1.0);
    playhead.store (value, std::memory_order_relaxed);
}

void SpectralWorker::clearOverlaps() noexcept
{
    std::fill (overlapLeft.begin(), overlapLeft.end(), 0.0f);
    std::fill (overlapRight.begin(), overlapRight.end(), 0.0f);
}

void SpectralWorker::restartAtRegion() noexcept
{
    const auto s = readSettings();
    const auto bounds = regionBounds (s, sampleLength());
    readPosition = s.reverse ? (double) (bounds.end - 1) : (double) bounds.start;
    ended = false;
    regionTracked = false;
    updatePlayhead();
    clearOverlaps();
}

void SpectralWorker::publishRestart (uint64_t flush) noexcept
{
    restartAt = written;
    ring.restartIndex.store (restartAt, std::memory_order_relaxed);
    ring.restartCount.store (++restarts, std::memory_order_release);
    if (flush != answered)
    {
        answered = flush;
        ring.answeredFlush.store (flush, std::memory_order_release);
    }
    progressSignal.signal();
}

SpectralWorker::Outcome SpectralWorker::pass()
{
    // The flush request first: whatever the audio thread changed before
    // raising it is visible below.
    const uint64_t flush = ring.flushRequest.load (std::memory_order_acquire);
    bool restarted = false;

    if (const auto generation = sampleGeneration.load (std::memory_order_acquire); generation != seenSampleGeneration)
    {
        seenSampleGeneration = generation;
        sample = pendingSample.load (std::memory_order_acquire);
        readPosition = 0.0;
        ended = false;
        updatePlayhead();
        clearOverlaps();
        restarted = true;
    }
    hasMaterial.store (readableFrames (sample.get()) > 0, std::memory_order_relaxed);

    if (const auto generation = resetGeneration.load (std::memory_order_acquire); generation != seenResetGeneration)
    {
        seenResetGeneration = generation;
        restartAtRegion();
        restarted = true;
    }

    const int windowIndex = parameters.windowSizeIndex.load (std::memory_order_relaxed);
    const auto rebuild = rebuildGeneration.load (std::memory_order_acquire);
    if (windowIndex != lastWindowIndex || rebuild != seenRebuildGeneration)
    {
        lastWindowIndex = windowIndex;
        seenRebuildGeneration = rebuild;
        reconfigure (windowIndex);
        restartAtRegion();
        restarted = true;
    }

    if (flush != answered)
    {
        clearOverlaps();
        restarted = true;
    }

    const bool isActive = active.load (std::memory_order_acquire);
    if (isActive && ! wasActive)
    {
        clearOverlaps();
        restarted = true;
    }
    wasActive = isActive;

    if (restarted)
        publishRestart (flush);

    if (! isActive)
        return Outcome::idle;
    if (readableFrames (sample.get()) <= 0)
        return Outcome::waiting;

    const uint64_t read = ring.readIndex.load (std::memory_order_acquire);
    const int64_t occupied = clampedFill (written, read);                  // slots the audio thread may still read
    const int64_t buffered = clampedFill (written, std::max (read, restartAt)); // material it will play
    // A non-realtime bounce may wait for a chunk larger than the target.
    const int64_t target = std::max (targetFill.load (std::memory_order_relaxed), demand.load (std::memory_order_relaxed));
    if (ringCapacity - occupied < hopSize || buffered >= target)
        return Outcome::waiting;

    renderHop (flush);
    return Outcome::rendered;
}

void SpectralWorker::renderHop (uint64_t flush)
{
    current = readSettings();
    const auto& s = current;
    const int64_t length = sampleLength();
    const auto bounds = regionBounds (s, length);
    if (s.playbackLoop)
        ended = false;

    const double sourceRate = sample->sampleRate;
    const double outputRate = std::max (sampleRate.load (std::memory_order_relaxed), 1.0);
    const double direction = (s.scanRate < 0.0f ? -1.0 : 1.0) * (s.reverse ? -1.0 : 1.0);
    const double ratio = std::exp2 ((double) (s.pitch + s.tuning) / 12.0);
    const double step = sourceRate / outputRate * ratio * direction; // source samples per frame sample
    const int n = fftSize;
    const int hop = hopSize;

    if (! s.playbackLoop && ended)
    {
        // A one-shot position that reached the region's edge: silence,
        // after the tails of the last frames still in the overlap buffers
        // have played out (as if silent frames followed).
        takeHopFromOverlaps();
        if (writeHop (flush))
            updatePlayhead();
        return;
    }

    std::fill (frameLeft.begin(), frameLeft.end(), 0.0f);
    std::fill (frameRight.begin(), frameRight.end(), 0.0f);
    const auto region = LoopCrossfade::makeRegion (bounds.start, std::max (bounds.end, bounds.start + 1), s.playbackLoop,
                                                   std::clamp (s.reloop, 0.0f, 1.0f), sourceRate);

    // Freeze follows the region: a moved region carries the frozen spot along.
    if (s.freeze && regionTracked && region.start != lastRegionStart)
        readPosition += (double) (region.start - lastRegionStart);
    lastRegionStart = region.start;
    regionTracked = s.freeze;

    // The frame must lie inside the region in the direction of travel.
    const auto start = (double) region.start;
    const auto end = (double) region.end;
    if (s.playbackLoop)
    {
        readPosition = LoopCrossfade::wrap (readPosition, region);
    }
    else
    {
        const double span = std::abs (step) * n;
        const bool forward = direction >= 0.0;
        if (readPosition < start)
            readPosition = forward ? start : std::min (start + span, end - 1.0);
        else if (readPosition >= end)
            readPosition = forward ? std::max (end - 1.0 - span, start) : end - 1.0;
    }

    // Analysis.
    const float* sourceLeft = sample->buffer.getReadPointer (0);
    const float* sourceRight = (sample->numChannels >= 2 && sample->buffer.getNumChannels() >= 2)
                                   ? sample->buffer.getReadPointer (1)
                                   : sourceLeft;
    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        LoopCrossfade::readStereo (sourceLeft, sourceRight, readPosition + (double) i * step, region, direction, l, r);
        frameLeft[(size_t) i] = l * window[(size_t) i];
        frameRight[(size_t) i] = r * window[(size_t) i];
    }

    // Without phase randomness a mono sample gives the same frame twice.
    applySpectralTransform (frameLeft, 1);
    if (sourceRight == sourceLeft && s.phaseRandomness <= 0.0f)
        std::copy (frameLeft.begin(), frameLeft.begin() + n, frameRight.begin());
    else
        applySpectralTransform (frameRight, 2);

    // Overlap-add; the oldest hop then goes to the ring.
    for (int i = 0; i < n; ++i)
    {
        const float w = window[(size_t) i] * 0.5f;
        overlapLeft[(size_t) i] += w * frameLeft[(size_t) i];
        overlapRight[(size_t) i] += w * frameRight[(size_t) i];
    }
    takeHopFromOverlaps();
    if (! writeHop (flush))
        return; // the next pass restarts from where this hop began

    if (! s.freeze)
    {
        readPosition += std::abs ((double) s.scanRate) * (sourceRate / outputRate * hop) * ratio
                        / std::max ((double) s.stretch, 1.0) * direction;
        if (s.playbackLoop)
        {
            readPosition = LoopCrossfade::wrap (readPosition, region);
        }
        else if (readPosition < start || readPosition >= end)
        {
            readPosition = std::clamp (readPosition, start, end - 1.0);
            ended = true;
        }
    }
    updatePlayhead();
}

void SpectralWorker::takeHopFromOverlaps() noexcept
{
    const auto hop = (ptrdiff_t) hopSize;
    std::copy (overlapLeft.begin(), overlapLeft.begin() + hop, hopLeft.begin());
    std::copy (overlapRight.begin(), overlapRight.begin() + hop, hopRight.begin());
    std::copy (overlapLeft.begin() + hop, overlapLeft.end(), overlapLeft.begin());
    std::copy (overlapRight.begin() + hop, overlapRight.end(), overlapRight.begin());
    std::fill (overlapLeft.end() - hop, overlapLeft.end(), 0.0f);
    std::fill (overlapRight.end() - hop, overlapRight.end(), 0.0f);
}

bool SpectralWorker::writeHop (uint64_t flush) noexcept
{
    if (ring.flushRequest.load (std::memory_order_acquire) != flush)
        return false;

    const int hop = hopSize;
    const uint64_t read = ring.readIndex.load (std::memory_order_acquire);
    if (ringCapacity - clampedFill (written, read) < hop)
    {
        underrun.store (true, std::memory_order_relaxed);
        return true;
    }

    const auto slot = (size_t) (written & ringMask);
    const auto first = std::min ((size_t) hop, (size_t) ringCapacity - slot);
    std::copy (hopLeft.begin(), hopLeft.begin() + (ptrdiff_t) first, ring.left.begin() + (ptrdiff_t) slot);
    std::copy (hopRight.begin(), hopRight.begin() + (ptrdiff_t) first, ring.right.begin() + (ptrdiff_t) slot);
    std::copy (hopLeft.begin() + (ptrdiff_t) first, hopLeft.end(), ring.left.begin());
    std::copy (hopRight.begin() + (ptrdiff_t) first, hopRight.end(), ring.right.begin());

    written += (uint64_t) hop;
    ring.writeIndex.store (written, std::memory_order_release);
    progressSignal.signal();
    return true;
}
}
