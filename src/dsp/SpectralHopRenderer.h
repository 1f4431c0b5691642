#pragma once

#include "core/ParameterChoices.h"
#include "dsp/PlaybackEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Kelmora
{
namespace SpectralSizes
{
    inline constexpr int largestOrder = 13;
    inline constexpr int largestFrame = 1 << largestOrder; // 8192 points
    inline constexpr int largestHop = largestFrame / 4;
    inline constexpr int largestBins = largestFrame / 2 + 1;

    /** The transform order of an FFT window: 11 (2048 points), 13 (8192),
        and 12 (4096) for any other value. */
    inline int orderForWindow (FftWindow window) noexcept
    {
        return window == FftWindow::samples2048 ? 11 : (window == FftWindow::samples8192 ? 13 : 12);
    }

    /** A quarter frame: four frames overlap at every output sample. */
    inline int hopForOrder (int order) noexcept { return (1 << order) / 4; }
}

/** The values one hop is rendered with: the audio thread's latest snapshot. */
struct SpectralSettings
{
    float start = 0.0f, end = 1.0f;  // layer1.sample.start / end
    float stretch = 1.0f, smear = 0.25f, phaseRandomness = 0.0f, scanRate = 1.0f;
    float pitch = 0.0f;              // note - 60
    FftWindow windowSize = FftWindow::samples4096;
    bool loop = true, playbackLoop = true, reverse = false, freeze = false;
    float reloop = 0.0f;
    float tuning = 0.0f;             // semitones
};

/** One version of the renderer's state: everything the next hop is computed
    from, and the hop this version ended with. A hop reads one version and
    writes the next into another, so a version that has been published is
    never changed while it is read. Sized for the largest frame. */
struct SpectralRenderState
{
    uint64_t writeAt = 0;               // stream index of the next hop
    uint64_t hopAt = 0;                 // stream index of `hop`, which fills [hopAt, writeAt)
    int order = 12;                     // frames of 2^order points
    const SampleData* sample = nullptr; // the sample the frames read (held by whoever renders)
    double readPosition = 0.0;          // in source samples
    int64_t lastRegionStart = 0;        // where the region started at the last frame, for freeze
    bool regionTracked = false;
    bool ended = false;                 // a one-shot position reached the region's edge
    bool phasesKnown = false;           // `phases` hold the last synthesis frame
    int64_t randomSeed = 1;             // of the phase randomness of the next frame
    float playhead = -1.0f;             // the read position as a share of the sample, or -1

    /** Overlap-add still to come after `hop`, per channel (3/4 frame). */
    std::array<float, SpectralSizes::largestFrame - SpectralSizes::largestHop> tail[2];
    /** Unit phasors (re, im) of the last synthesis frame: of the sum of the
        channels, which each channel follows with its own analysed offset. */
    std::array<float, 2 * SpectralSizes::largestBins> phases;
    /** The hop this version produced, per channel. */
    std::array<float, SpectralSizes::largestHop> hop[2];

    int hopLength() const noexcept { return (int) (writeAt - hopAt); }
};

/** Computes hops: reads a frame of the region at the note's pitch and the
    frame one output hop later (earlier at the edge of a one-shot region), propagates each spectral peak's synthesis phase by
    the phase the source advances over one output hop (the other bins keep
    their analysed offset to the nearest peak, so partials stay coherent),
    smears the magnitudes, blends in random phases, resynthesises and
    overlap-adds. Each thread that renders owns one: the transforms and work
    buffers are allocated by the constructor, so rendering allocates nothing
    and takes no lock (the complex transforms do not allocate; the real-only
    ones may, so they are not used). */
class SpectralHopRenderer
{
public:
    SpectralHopRenderer();
    ~SpectralHopRenderer();

    /** A fresh timeline at stream index `at` with empty overlaps: reading
        from the region's start (its end when reversed), or where `resumeFrom`
        read when given (a sound heard again after a pause). */
    static void start (SpectralRenderState& fresh, uint64_t at, int order, const SampleData* sample,
                       const SpectralSettings& settings, int64_t randomSeed,
                       const SpectralRenderState* resumeFrom) noexcept;

    /** Renders the hop that follows `from` into `to`, with `from`'s sample
        (which must be alive and readable) at the output rate. */
    void render (const SpectralRenderState& from, SpectralRenderState& to, const SpectralSettings& settings,
                 double outputRate) noexcept;

private:
    // Two windowed real frames by one complex transform of the first plus i
    // times the second: their spectra (bins 0..half, interleaved re and im).
    void analyse (const float* first, const float* second, const float* window, int size, const juce::dsp::FFT& fft,
                  float* firstSpectrum, float* secondSpectrum) noexcept;
    // A spectrum's unit phasors (1, 0 where silent) and magnitudes.
    static void toUnitPhasors (const float* spectrum, float* unitPhasors, float* levels, int half) noexcept;
    // The reference's synthesis phasors into `phases`: the previous ones
    // moved on at the peaks of its magnitudes by the phase advance between
    // the frame and its partner (one output hop later, or earlier), the
    // other bins locked to their nearest peak.
    void propagatePhases (const float* partner, bool partnerEarlier, const float* previous, float* phases,
                          bool continuing, int half) noexcept;
    // A channel's synthesis phasors: the reference's, turned by the
    // channel's analysed phase offset to the reference.
    void offsetPhases (const float* channelUnitPhasors, const float* referencePhases, float* out, int half) noexcept;
    // The magnitudes smeared towards their neighbours' mean, into `out`.
    void smearMagnitudes (float smear, int half, float* out) noexcept;
    // A channel's spectrum from its phasors and levels, with phase
    // randomness, into the inverse transform's input (the right side on top
    // of the left).
    void synthesise (const float* phases, const float* levelsOfBins, float randomness, int channel,
                     juce::Random& random, int size, bool right) noexcept;

    using Complex = juce::dsp::Complex<float>;

    std::unique_ptr<juce::dsp::FFT> transforms[3]; // orders 11, 12, 13
    std::vector<float> rawLeft, rawRight;          // the source read for one frame and one hop more
    std::vector<Complex> transformIn, transformOut;
    std::vector<float> spectra[2], partners[2];    // per channel, of the frame and of the frame one hop away
    std::vector<float> sums, partnerSums;          // both channels' spectra added
    std::vector<float> referenceUnit;              // unit phasors of the spectrum the phases move on with
    std::vector<float> channelUnit;                // unit phasors of one channel's spectrum
    std::vector<float> phasesOfChannel[2];         // per channel of a stereo source, its synthesis phasors
    std::vector<float> magnitudes;                 // of the reference, then of each channel
    std::vector<float> levels[2];                  // per channel, what each bin is resynthesised with
    std::vector<double> prefixSums;
    std::vector<int> peaks;

    JUCE_DECLARE_NON_COPYABLE (SpectralHopRenderer)
};
}
