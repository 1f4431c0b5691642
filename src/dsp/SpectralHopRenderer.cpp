#include "dsp/SpectralHopRenderer.h"

#include "dsp/FastTables.h"
#include "dsp/LoopCrossfade.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Kelmora
{
namespace
{
    using namespace SpectralSizes;

    constexpr float twoPi = 6.283185307179586f;
    constexpr int smallestOrder = 11;

    /** The square root of a Hann window of 2^order points, used for analysis
        and again for resynthesis: with the factor 0.5 and four frames
        overlapping, the squared windows add up to unity gain. */
    const float* windowFor (int order) noexcept
    {
        static const auto tables = []
        {
            std::array<std::vector<float>, 3> t;
            for (int o = smallestOrder; o <= largestOrder; ++o)
            {
                const int size = 1 << o;
                auto& w = t[(size_t) (o - smallestOrder)];
                w.resize ((size_t) size);
                for (int i = 0; i < size; ++i)
                {
                    const double hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (double) (size - 1));
                    w[(size_t) i] = (float) std::sqrt (std::max (hann, 0.0));
                }
            }
            return t;
        }();
        return tables[(size_t) (order - smallestOrder)].data();
    }

    struct Bounds
    {
        int64_t start = 0;
        int64_t end = 1;
    };

    // The loop region's bounds in a sample of `length` frames (the whole
    // sample with Loop region off).
    Bounds regionBounds (const SpectralSettings& s, int64_t length) noexcept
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

    // Where a read in the region is the plain interpolated one, with no loop
    // crossfade and no edge: [first, second).
    std::pair<double, double> plainZone (const LoopCrossfade::Region& r, double direction) noexcept
    {
        const auto start = (double) r.start;
        const auto end = (double) r.end;
        if (! r.loop)
            return { start, end - 1.0 };

        const int64_t fade = r.crossfadeLength;
        if (fade < 1 || fade > r.end - r.start - 1)
            return { start, end };
        return direction >= 0.0 ? std::pair { start, end - (double) fade } : std::pair { start + (double) fade, end };
    }

    float playheadOf (const SampleData* sample, double readPosition) noexcept
    {
        const int64_t length = readableFrames (sample);
        return (sample == nullptr || length < 2) ? -1.0f
                                                  : (float) std::clamp (readPosition / (double) (length - 1), 0.0, 1.0);
    }

    // Overlap-adds a resynthesised frame (every `stride`th value, scaled by
    // the window and 0.5) onto what the previous version still had to come:
    // the first hop is the output, the rest what the next version has to come.
    void overlapAdd (const float* previousTail, const float* frame, int stride, const float* window, int size, int hop,
                     float* hopOut, float* tail) noexcept
    {
        for (int i = 0; i < hop; ++i)
            hopOut[i] = previousTail[i] + window[i] * 0.5f * frame[i * stride];
        for (int i = hop; i < size - hop; ++i)
            tail[i - hop] = previousTail[i] + window[i] * 0.5f * frame[i * stride];
        for (int i = size - hop; i < size; ++i)
            tail[i - hop] = window[i] * 0.5f * frame[i * stride];
    }
}

SpectralHopRenderer::SpectralHopRenderer()
{
    for (int o = smallestOrder; o <= largestOrder; ++o)
    {
        transforms[o - smallestOrder] = std::make_unique<juce::dsp::FFT> (o);
        windowFor (o); // built here, never first on a real-time thread
    }

    rawLeft.assign ((size_t) (largestFrame + largestHop), 0.0f);
    rawRight.assign ((size_t) (largestFrame + largestHop), 0.0f);
    transformIn.assign ((size_t) largestFrame, Complex());
    transformOut.assign ((size_t) largestFrame, Complex());
    for (auto* spectrumBuffer : { &spectra[0], &spectra[1], &partners[0], &partners[1], &sums, &partnerSums, &referenceUnit,
                                  &channelUnit, &phasesOfChannel[0], &phasesOfChannel[1] })
        spectrumBuffer->assign ((size_t) (2 * largestBins), 0.0f);
    magnitudes.assign ((size_t) largestBins, 0.0f);
    for (auto& l : levels)
        l.assign ((size_t) largestBins, 0.0f);
    prefixSums.assign ((size_t) largestBins + 1, 0.0);
    peaks.assign ((size_t) largestBins, 0);
}

SpectralHopRenderer::~SpectralHopRenderer() = default;

void SpectralHopRenderer::start (SpectralRenderState& fresh, uint64_t at, int order, const SampleData* sample,
                                 const SpectralSettings& settings, int64_t randomSeed,
                                 const SpectralRenderState* resumeFrom) noexcept
{
    fresh.writeAt = fresh.hopAt = at;
    fresh.order = std::clamp (order, smallestOrder, largestOrder);
    fresh.sample = sample;
    fresh.phasesKnown = false;
    fresh.randomSeed = randomSeed;

    if (resumeFrom != nullptr)
    {
        fresh.readPosition = resumeFrom->readPosition;
        fresh.lastRegionStart = resumeFrom->lastRegionStart;
        fresh.regionTracked = resumeFrom->regionTracked;
        fresh.ended = resumeFrom->ended;
    }
    else
    {
        const auto bounds = regionBounds (settings, std::max<int64_t> (readableFrames (sample), 1));
        fresh.readPosition = settings.reverse ? (double) (bounds.end - 1) : (double) bounds.start;
        fresh.lastRegionStart = 0;
        fresh.regionTracked = false;
        fresh.ended = false;
    }
    fresh.playhead = playheadOf (sample, fresh.readPosition);

    const int size = 1 << fresh.order;
    const int hop = hopForOrder (fresh.order);
    for (auto& tail : fresh.tail)
        std::fill (tail.begin(), tail.begin() + (size - hop), 0.0f);
}

void SpectralHopRenderer::render (const SpectralRenderState& from, SpectralRenderState& to, const SpectralSettings& s,
                                  double outputRate) noexcept
{
    const int order = from.order;
    const int n = 1 << order;
    const int hop = hopForOrder (order);
    const int half = n / 2;
    const SampleData& sample = *from.sample;
    const float* window = windowFor (order);

    to.order = order;
    to.sample = from.sample;
    to.hopAt = from.writeAt;
    to.writeAt = from.writeAt + (uint64_t) hop;
    to.readPosition = from.readPosition;
    to.lastRegionStart = from.lastRegionStart;
    to.regionTracked = from.regionTracked;
    to.ended = from.ended;
    to.randomSeed = from.randomSeed;

    const int64_t length = std::max<int64_t> (readableFrames (&sample), 1);
    const auto bounds = regionBounds (s, length);
    if (s.playbackLoop)
        to.ended = false;

    const double sourceRate = sample.sampleRate;
    const double rate = std::max (outputRate, 1.0);
    const double direction = (s.scanRate < 0.0f ? -1.0 : 1.0) * (s.reverse ? -1.0 : 1.0);
    const double ratio = std::exp2 ((double) (s.pitch + s.tuning) / 12.0);
    const double step = sourceRate / rate * ratio * direction; // source samples per frame sample

    if (! s.playbackLoop && to.ended)
    {
        // A one-shot position that reached the region's edge: silence, after
        // the tails of the last frames have played out (as if silent frames
        // followed).
        for (int c = 0; c < 2; ++c)
        {
            const float* previous = from.tail[c].data();
            std::copy (previous, previous + hop, to.hop[c].begin());
            std::copy (previous + hop, previous + (n - hop), to.tail[c].begin());
            std::fill (to.tail[c].begin() + (n - 2 * hop), to.tail[c].begin() + (n - hop), 0.0f);
        }
        to.phasesKnown = false;
        to.playhead = playheadOf (&sample, to.readPosition);
        return;
    }

    const auto region = LoopCrossfade::makeRegion (bounds.start, std::max (bounds.end, bounds.start + 1), s.playbackLoop,
                                                   std::clamp (s.reloop, 0.0f, 1.0f), sourceRate);

    // Freeze follows the region: a moved region carries the frozen spot along.
    if (s.freeze && to.regionTracked && region.start != to.lastRegionStart)
        to.readPosition += (double) (region.start - to.lastRegionStart);
    to.lastRegionStart = region.start;
    to.regionTracked = s.freeze;

    // The frame must lie inside the region in the direction of travel.
    const auto start = (double) region.start;
    const auto end = (double) region.end;
    if (s.playbackLoop)
    {
        to.readPosition = LoopCrossfade::wrap (to.readPosition, region);
    }
    else
    {
        const double span = std::abs (step) * n;
        const bool forward = direction >= 0.0;
        if (to.readPosition < start)
            to.readPosition = forward ? start : std::min (start + span, end - 1.0);
        else if (to.readPosition >= end)
            to.readPosition = forward ? std::max (end - 1.0 - span, start) : end - 1.0;
    }

    // The source for this frame and for the frame one output hop on, which
    // share all but one hop: read once for both. At the edge of a one-shot
    // region, where the later frame would run past it, the frame one hop
    // before stands in for it.
    bool partnerEarlier = false;
    if (! s.playbackLoop)
    {
        const double partnerEnd = to.readPosition + (double) (n + hop - 1) * step;
        partnerEarlier = step >= 0.0 ? partnerEnd > end - 1.0 : partnerEnd < start;
    }
    const double firstRead = to.readPosition - (partnerEarlier ? (double) hop * step : 0.0);
    const int frameOffset = partnerEarlier ? hop : 0;
    const int partnerOffset = partnerEarlier ? 0 : hop;

    const float* sourceLeft = sample.buffer.getReadPointer (0);
    const float* sourceRight = (sample.numChannels >= 2 && sample.buffer.getNumChannels() >= 2)
                                   ? sample.buffer.getReadPointer (1)
                                   : sourceLeft;
    const bool mono = sourceRight == sourceLeft;
    const int reads = n + hop;
    const auto zone = plainZone (region, direction);
    const double lastRead = firstRead + (double) (reads - 1) * step;
    if (std::min (firstRead, lastRead) >= zone.first && std::max (firstRead, lastRead) < zone.second)
    {
        // Clear of the loop crossfade and the region's edges: every read is
        // the plain interpolated one.
        for (int i = 0; i < reads; ++i)
        {
            const double p = firstRead + (double) i * step;
            rawLeft[(size_t) i] = LoopCrossfade::detail::plainRead (sourceLeft, p, region);
            if (! mono)
                rawRight[(size_t) i] = LoopCrossfade::detail::plainRead (sourceRight, p, region);
        }
    }
    else
    {
        for (int i = 0; i < reads; ++i)
        {
            const double p = firstRead + (double) i * step;
            if (mono)
                rawLeft[(size_t) i] = LoopCrossfade::read (sourceLeft, p, region, direction);
            else
                LoopCrossfade::readStereo (sourceLeft, sourceRight, p, region, direction, rawLeft[(size_t) i], rawRight[(size_t) i]);
        }
    }

    const auto& fft = *transforms[order - smallestOrder];
    const int channels = mono ? 1 : 2;
    for (int c = 0; c < channels; ++c)
    {
        const float* raw = c == 0 ? rawLeft.data() : rawRight.data();
        analyse (raw + frameOffset, raw + partnerOffset, window, n, fft, spectra[c].data(), partners[c].data());
    }

    // The phases move on as one: for the sum of the channels (of a stereo
    // source), and each channel keeps its analysed phase offset to that sum,
    // so the stereo image stays as it was.
    const float* reference = spectra[0].data();
    const float* referencePartner = partners[0].data();
    if (! mono)
    {
        for (int i = 0; i < 2 * (half + 1); ++i)
        {
            sums[(size_t) i] = spectra[0][(size_t) i] + spectra[1][(size_t) i];
            partnerSums[(size_t) i] = partners[0][(size_t) i] + partners[1][(size_t) i];
        }
        reference = sums.data();
        referencePartner = partnerSums.data();
    }
    toUnitPhasors (reference, referenceUnit.data(), magnitudes.data(), half);
    propagatePhases (referencePartner, partnerEarlier, from.phases.data(), to.phases.data(), from.phasesKnown, half);

    const float* channelPhases[2] { to.phases.data(), to.phases.data() };
    for (int c = 0; c < channels; ++c)
    {
        if (! mono)
        {
            toUnitPhasors (spectra[c].data(), channelUnit.data(), magnitudes.data(), half);
            offsetPhases (channelUnit.data(), to.phases.data(), phasesOfChannel[c].data(), half);
            channelPhases[c] = phasesOfChannel[c].data();
        }
        smearMagnitudes (s.smear, half, levels[c].data());
    }

    // Both channels resynthesised by one inverse transform. A mono source
    // gives the right side the same frame: with phase randomness it draws
    // random phases of its own, without it the left frame is used twice.
    juce::Random random (from.randomSeed);
    const bool sameFrame = mono && s.phaseRandomness <= 0.0f;
    synthesise (channelPhases[0], levels[0].data(), s.phaseRandomness, 1, random, n, false);
    if (! sameFrame)
        synthesise (channelPhases[1], levels[mono ? 0 : 1].data(), s.phaseRandomness, 2, random, n, true);
    fft.perform (transformIn.data(), transformOut.data(), true);

    const auto* frames = reinterpret_cast<const float*> (transformOut.data());
    for (int c = 0; c < 2; ++c)
        overlapAdd (from.tail[c].data(), frames + (sameFrame ? 0 : c), 2, window, n, hop, to.hop[c].data(), to.tail[c].data());
    to.phasesKnown = true;
    to.randomSeed = random.getSeed();

    if (! s.freeze)
    {
        to.readPosition += std::abs ((double) s.scanRate) * (sourceRate / rate * hop) * ratio
                           / std::max ((double) s.stretch, 1.0) * direction;
        if (s.playbackLoop)
        {
            to.readPosition = LoopCrossfade::wrap (to.readPosition, region);
        }
        else if (to.readPosition < start || to.readPosition >= end)
        {
            to.readPosition = std::clamp (to.readPosition, start, end - 1.0);
            to.ended = true;
        }
    }
    to.playhead = playheadOf (&sample, to.readPosition);
}

void SpectralHopRenderer::analyse (const float* first, const float* second, const float* window, int size,
                                   const juce::dsp::FFT& fft, float* firstSpectrum, float* secondSpectrum) noexcept
{
    for (int i = 0; i < size; ++i)
        transformIn[(size_t) i] = Complex (first[i] * window[i], second[i] * window[i]);
    fft.perform (transformIn.data(), transformOut.data(), false);

    // The first frame's spectrum is the even part of the joint one, the
    // second's the odd part divided by i.
    const int half = size / 2;
    const Complex* z = transformOut.data();
    for (int k = 0; k <= half; ++k)
    {
        const Complex a = z[k];
        const Complex b = z[(size - k) & (size - 1)];
        firstSpectrum[2 * k] = 0.5f * (a.real() + b.real());
        firstSpectrum[2 * k + 1] = 0.5f * (a.imag() - b.imag());
        secondSpectrum[2 * k] = 0.5f * (a.imag() + b.imag());
        secondSpectrum[2 * k + 1] = 0.5f * (b.real() - a.real());
    }
}

void SpectralHopRenderer::toUnitPhasors (const float* spectrum, float* unitPhasors, float* levels, int half) noexcept
{
    for (int k = 0; k <= half; ++k)
    {
        const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const float level = std::sqrt (re * re + im * im);
        const float inverse = 1.0f / std::max (level, 1.0e-30f);
        const bool audible = level > 1.0e-30f;
        levels[k] = level;
        unitPhasors[2 * k] = audible ? re * inverse : 1.0f;
        unitPhasors[2 * k + 1] = audible ? im * inverse : 0.0f;
    }
}

void SpectralHopRenderer::offsetPhases (const float* channelUnitPhasors, const float* referencePhases, float* out,
                                        int half) noexcept
{
    // synthesis (reference) x analysis (channel) x conj (analysis (reference))
    const float* r = referenceUnit.data();
    for (int k = 0; k <= half; ++k)
    {
        const float cr = channelUnitPhasors[2 * k], ci = channelUnitPhasors[2 * k + 1];
        const float dr = cr * r[2 * k] + ci * r[2 * k + 1];
        const float di = ci * r[2 * k] - cr * r[2 * k + 1];
        const float zr = referencePhases[2 * k], zi = referencePhases[2 * k + 1];
        out[2 * k] = zr * dr - zi * di;
        out[2 * k + 1] = zr * di + zi * dr;
    }
}

void SpectralHopRenderer::propagatePhases (const float* partner, bool partnerEarlier, const float* previous, float* phases,
                                           bool continuing, int half) noexcept
{
    const float* u = referenceUnit.data();
    const float* m = magnitudes.data();
    // The phase advance runs from the earlier of the two frames to the later.
    const float* earlier = partnerEarlier ? partner : u;
    const float* later = partnerEarlier ? u : partner;

    // The peaks: bins louder than their two neighbours on each side (on a
    // tie, the lower bin). Written without branches: in noise, whether a bin
    // is a peak cannot be predicted.
    int numPeaks = 0;
    int* found = peaks.data();
    auto isPeak = [m, half] (int b)
    {
        const float level = m[b];
        return ! ((b >= 1 && m[b - 1] >= level) || (b >= 2 && m[b - 2] >= level)
                  || (b + 1 <= half && m[b + 1] > level) || (b + 2 <= half && m[b + 2] > level));
    };
    for (int b = 0; b < std::min (2, half + 1); ++b)
        if (isPeak (b))
            found[numPeaks++] = b;
    for (int b = 2; b <= half - 2; ++b)
    {
        const float level = m[b];
        found[numPeaks] = b;
        numPeaks += (int) ((m[b - 1] < level) & (m[b - 2] < level) & (m[b + 1] <= level) & (m[b + 2] <= level));
    }
    for (int b = std::max (2, half - 1); b <= half; ++b)
        if (isPeak (b))
            found[numPeaks++] = b;

    // Each peak advances by the phase the source moves through in one output
    // hop: the later frame's phase against this frame's, at this bin. Its
    // synthesis phase is the previous one moved on by that much; the first
    // frame of a timeline starts from the analysed phases.
    for (int j = 0; j < numPeaks; ++j)
    {
        const int p = peaks[(size_t) j];
        float zr = u[2 * p], zi = u[2 * p + 1];
        if (continuing && p > 0 && p < half)
        {
            const float ar = earlier[2 * p], ai = earlier[2 * p + 1];
            const float br = later[2 * p], bi = later[2 * p + 1];
            const float dr = br * ar + bi * ai; // later x conj (earlier)
            const float di = bi * ar - br * ai;
            const float pr = previous[2 * p], pi = previous[2 * p + 1];
            const float nr = pr * dr - pi * di;
            const float ni = pr * di + pi * dr;
            const float length = std::sqrt (nr * nr + ni * ni);
            if (length > 1.0e-30f)
            {
                zr = nr / length;
                zi = ni / length;
            }
        }
        phases[2 * p] = zr;
        phases[2 * p + 1] = zi;
    }

    // Every other bin keeps the analysed phase offset to its nearest peak.
    for (int j = 0; j < numPeaks; ++j)
    {
        const int p = peaks[(size_t) j];
        const int lo = j == 0 ? 0 : (peaks[(size_t) j - 1] + p) / 2 + 1;
        const int hi = j + 1 == numPeaks ? half : (p + peaks[(size_t) j + 1]) / 2;
        const float zr = phases[2 * p], zi = phases[2 * p + 1];
        const float rr = zr * u[2 * p] + zi * u[2 * p + 1]; // synthesis x conj (analysis) at the peak
        const float ri = zi * u[2 * p] - zr * u[2 * p + 1];
        for (int k = lo; k <= hi; ++k)
        {
            if (k == p)
                continue;
            phases[2 * k] = rr * u[2 * k] - ri * u[2 * k + 1];
            phases[2 * k + 1] = rr * u[2 * k + 1] + ri * u[2 * k];
        }
    }

    // The real bins keep their analysed sign.
    phases[0] = u[0];
    phases[1] = 0.0f;
    phases[2 * half] = u[2 * half];
    phases[2 * half + 1] = 0.0f;
}

void SpectralHopRenderer::smearMagnitudes (float smear, int half, float* out) noexcept
{
    // Each magnitude moves towards the mean of the bins within the radius, by
    // the smear amount. The running sums are kept in double so that quiet
    // bins above loud ones keep their level.
    const int radius = (int) std::lround (28.0f * smear);
    if (radius <= 0)
    {
        std::copy (magnitudes.begin(), magnitudes.begin() + half + 1, out);
        return;
    }

    prefixSums[0] = 0.0;
    for (int b = 0; b <= half; ++b)
        prefixSums[(size_t) b + 1] = prefixSums[(size_t) b] + (double) magnitudes[(size_t) b];

    const double* running = prefixSums.data();
    const float* m = magnitudes.data();
    auto smearBin = [&] (int b, double inverseCount)
    {
        const int lo = std::max (b - radius, 0);
        const int hi = std::min (b + radius, half);
        const auto mean = (float) ((running[hi + 1] - running[lo]) * inverseCount);
        out[b] = m[b] + (mean - m[b]) * smear;
    };
    // Away from the ends every mean spans the whole radius on both sides.
    const int interiorStart = std::min (radius, half + 1);
    const int interiorEnd = std::max (half - radius + 1, interiorStart);
    const double inverseSpan = 1.0 / (double) (2 * radius + 1);
    for (int b = 0; b < interiorStart; ++b)
        smearBin (b, 1.0 / (double) (std::min (b + radius, half) - std::max (b - radius, 0) + 1));
    for (int b = interiorStart; b < interiorEnd; ++b)
        smearBin (b, inverseSpan);
    for (int b = interiorEnd; b <= half; ++b)
        smearBin (b, 1.0 / (double) (std::min (b + radius, half) - std::max (b - radius, 0) + 1));
}

void SpectralHopRenderer::synthesise (const float* phases, const float* levelsOfBins, float randomness, int channel,
                                      juce::Random& random, int size, bool right) noexcept
{
    // One channel's spectrum: each bin at its level, its phase blended from
    // the coherent one towards a random one. It joins the transform's input
    // with its mirrored negative frequencies: the left side as it is, the
    // right side turned by i, so the inverse transform gives the left frame
    // in the real parts and the right one in the imaginary parts.
    const int half = size / 2;
    const float* table = FastTables::sineTable().data();
    const float keep = 1.0f - randomness;
    const float cosineOffset = 0.013f * (float) channel;
    const float sineOffset = 0.017f * (float) channel;
    Complex* y = transformIn.data();

    for (int b = 0; b <= half; ++b)
    {
        float ur = phases[2 * b], ui = phases[2 * b + 1];
        if (randomness > 0.0f && b >= 1 && b < half)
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

        const float xr = levelsOfBins[b] * ur;
        const float xi = (b == 0 || b == half) ? 0.0f : levelsOfBins[b] * ui;
        if (! right)
        {
            y[b] = Complex (xr, xi);
            if (b > 0 && b < half)
                y[size - b] = Complex (xr, -xi);
        }
        else
        {
            y[b] += Complex (-xi, xr);
            if (b > 0 && b < half)
                y[size - b] += Complex (xi, xr);
        }
    }
}
}
