#include "dsp/TranswaveEngine.h"

#include "dsp/EffectSafety.h"
#include "dsp/FastTables.h"
#include "dsp/VoiceRules.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kelmora
{
namespace
{
    constexpr float voiceLevel = 0.5f;

    // One cycle of a Spectral voice's table: 2048 values from an FFT of order
    // 11, plus a guard value equal to the first so a reader may take k + 1.
    constexpr int fftOrder = 11;
    constexpr int cycleLength = 1 << fftOrder;          // 2048
    constexpr int tableSize = cycleLength + 1;          // 2049
    constexpr int numBins = cycleLength / 2 + 1;        // 1025, DC to Nyquist
    constexpr int maxHarmonic = cycleLength / 2 - 1;    // 1023
    constexpr int scratchSize = 2 * cycleLength;        // 4096
    constexpr int minSamplesBetweenBuilds = 512;

    // Morph modes of "Transwave Morph".
    constexpr auto stepMorph = TranswaveMorph::step;
    constexpr auto linearMorph = TranswaveMorph::linear;
    constexpr auto spectralMorph = TranswaveMorph::spectral;

    constexpr double twoPi = 6.283185307179586476925286766559;

    using EffectSafety::finiteOr;

    /** A slice of the sample, in source samples from the sample's start. */
    struct Frame
    {
        double start = 0.0;
        double length = 512.0;

        friend bool operator== (const Frame& x, const Frame& y) noexcept
        {
            return x.start == y.start && x.length == y.length;
        }
    };

    /** What a voice plays during one cycle: frame a, morphed by `mix` towards b. */
    struct Blend
    {
        Frame a, b;
        float mix = 0.0f;

        friend bool operator== (const Blend& x, const Blend& y) noexcept
        {
            return x.a == y.a && x.b == y.b && x.mix == y.mix;
        }
    };

    /** One analysed frame: magnitudes and phases of bins 0..1024 per channel. */
    struct Spectrum
    {
        Frame frame;
        double seam = -1.0;
        bool valid = false;
        float magnitudes[2][numBins] {};
        float phases[2][numBins] {};
    };

    struct Voice : VoiceRules::VoiceState
    {
        double phase = 0.0;
        double increment = 0.0;
        double scanOffset = 0.0;
        Blend current, target;
        float tables[2][2][tableSize] {};   // [table][channel][value]
        int currentTable = 0;
        bool tablesValid = false;
        bool crossfadePending = false;
        Blend builtBlend;
        int builtHarmonics = 0;
        int samplesSinceBuild = 0;
        Spectrum spectra[2];
        int nextSpectrumSlot = 0;
    };

    /** What a cycle boundary needs to find a voice's next blend. */
    struct ScanSettings
    {
        double position = 0.0;
        double cycle = 512.0;
        bool wrap = true;
        TranswaveMorph morph = linearMorph;
    };

    ScanSettings scanSettings (const LayerParameterSnapshot& s) noexcept
    {
        return { (double) finiteOr (s.transwavePosition, 0.0f), (double) finiteOr (s.transwaveCycle, 512.0f),
                 s.playbackLoop, std::clamp (s.transwaveMorph, stepMorph, spectralMorph) };
    }

    // Linear read at source position x, clamped to the readable samples, of
    // both channels (the right one only when the sample is stereo).
    inline void readAt (const float* left, const float* right, bool mono, double x, int64_t lastIndex,
                        float& valueLeft, float& valueRight) noexcept
    {
        const double xc = std::clamp (x, 0.0, (double) lastIndex);
        const auto i = (int64_t) xc;
        const int64_t j = std::min (i + 1, lastIndex);
        const auto f = (float) (xc - (double) i);
        valueLeft = left[i] + (left[j] - left[i]) * f;
        valueRight = mono ? valueLeft : right[i] + (right[j] - right[i]) * f;
    }

    /** The seam's weight at read position p (0..1): over the last `seam`
        share of the cycle the read glides, by a smoothstep, into the audio one
        frame length earlier, so the cycle ends on the value it starts with.
        0 outside the seam. */
    inline float seamWeight (double p, double seam) noexcept
    {
        if (! (seam > 0.0 && p > 1.0 - seam))
            return 0.0f;
        const double t = std::clamp ((p - (1.0 - seam)) / seam, 0.0, 1.0);
        return (float) (t * t * (3.0 - 2.0 * t));
    }

    /** One frame at read position p on both channels, with the seam. */
    inline void readFrame (const float* left, const float* right, bool mono, double start, double length, double p,
                           float seamW, int64_t lastIndex, float& valueLeft, float& valueRight) noexcept
    {
        const double x = start + p * length;
        readAt (left, right, mono, x, lastIndex, valueLeft, valueRight);
        if (seamW > 0.0f)
        {
            float earlierLeft, earlierRight;
            readAt (left, right, mono, x - length, lastIndex, earlierLeft, earlierRight);
            valueLeft += (earlierLeft - valueLeft) * seamW;
            valueRight += (earlierRight - valueRight) * seamW;
        }
    }

    /** The distinct frames a Step or Linear voice reads during one cycle, each
        with a weight that moves linearly with the cycle's phase: `base` at
        the cycle's start, `base + slope` at its end. A blend reads frame a,
        morphed by its mix towards b; in Linear, the cycle fades from the
        current blend to the target. Frames shared by the blends are read once. */
    struct FrameMix
    {
        struct Entry
        {
            double start, length;
            float base, slope;
        };
        Entry entries[4];
        int count = 0;

        void add (const Frame& frame, float atStart, float atEnd) noexcept
        {
            for (int i = 0; i < count; ++i)
                if (entries[i].start == frame.start && entries[i].length == frame.length)
                {
                    entries[i].base += atStart;
                    entries[i].slope += atEnd - atStart;
                    return;
                }
            entries[count++] = { frame.start, frame.length, atStart, atEnd - atStart };
        }

        void addBlend (const Blend& blend, float atStart, float atEnd) noexcept
        {
            if (blend.mix > 0.0f && ! (blend.b == blend.a))
            {
                add (blend.a, (1.0f - blend.mix) * atStart, (1.0f - blend.mix) * atEnd);
                add (blend.b, blend.mix * atStart, blend.mix * atEnd);
            }
            else
            {
                add (blend.a, atStart, atEnd);
            }
        }

        static FrameMix of (const Blend& current, const Blend& target, bool crossfade) noexcept
        {
            FrameMix mix;
            if (crossfade && ! (target == current))
            {
                mix.addBlend (current, 1.0f, 0.0f);
                mix.addBlend (target, 0.0f, 1.0f);
            }
            else
            {
                mix.addBlend (current, 1.0f, 1.0f);
            }
            return mix;
        }
    };

    // atan2 to within about 1.2e-5 radians (the classic minimax fit of atan
    // on [0, 1], unfolded to the whole circle), written with arithmetic
    // selects so that a loop over the bins vectorises.
    inline float fastAtan2 (float y, float x) noexcept
    {
        const float ax = std::abs (x), ay = std::abs (y);
        const float swapped = (float) (ay > ax);
        const float smallest = ay + swapped * (ax - ay);
        const float largest = ax + swapped * (ay - ax) + 1.0e-30f;
        const float a = smallest / largest;
        const float s = a * a;
        float r = ((((0.0208351f * s - 0.0851330f) * s + 0.1801410f) * s - 0.3302995f) * s + 0.9998660f) * a;
        r += swapped * (1.57079637f - 2.0f * r);
        const float leftHalf = (float) (x < 0.0f);
        r += leftHalf * (3.14159274f - 2.0f * r);
        return y < 0.0f ? -r : r;
    }

    // Round to nearest, halves away from zero, for the small values of the
    // phase wrap (a plain truncating conversion, no library call).
    inline double roundHalfAway (double x) noexcept
    {
        return (double) (int64_t) (x + (x >= 0.0 ? 0.5 : -0.5));
    }
}

struct TranswaveEngineImpl
{
    TranswaveEngineImpl() : fft (fftOrder)
    {
        FastTables::sineTable(); // built here, not on the audio thread's first table build
    }

    std::shared_ptr<const SampleData> sample;
    double sampleRate = 44100.0;
    juce::dsp::FFT fft;
    float scratch[scratchSize] {};

    // The transforms run out of place, from the scratch into `spectrum`
    // (the complex transforms plan neither buffers nor allocations), with the
    // bins of each channel laid out in `binRe` and `binIm` between the steps.
    juce::dsp::Complex<float> spectrum[cycleLength] {};
    float binRe[2][numBins] {};
    float binIm[2][numBins] {};

    // What every voice of a block renders with.
    struct BlockSettings
    {
        VoiceRules::Bounds region;
        int64_t lastIndex = 0;
        ScanSettings scan;
        VoiceRules::EnvelopeSteps steps;
        double scanStep = 0.0;
        double seam = 0.0;
        bool reverse = false;
        const float* channels[2] { nullptr, nullptr };
        int channelCount = 1;
    };

    // Block-rate state of the Spectral morph: each voice's harmonic count,
    // how many tables the block may still build, and how many voices wait
    // for their first table. Builds of many voices that fall due together
    // (a chord, held notes switched to Spectral, scans moving every voice's
    // blend) are spread over the following blocks instead of bunching into
    // one; a voice waiting for its first table goes before any rebuild.
    int harmonics[VoiceRules::maxVoices] {};
    int buildsLeft = 0;
    int firstTablesWaiting = 0;

    VoiceRules::VoiceBank<Voice> bank;

    //==============================================================================
    void freeVoice (Voice& v) noexcept
    {
        v.free();
        v.tablesValid = false;
        v.crossfadePending = false;
        v.phase = 0.0;
        v.scanOffset = 0.0;
        v.spectra[0].valid = false;
        v.spectra[1].valid = false;
    }

    void stopAll() noexcept
    {
        bank.stopAll ([this] (Voice& v) noexcept { freeVoice (v); });
    }

    int64_t sampleLength() const noexcept
    {
        return sample != nullptr ? sample->lengthInSamples : 0;
    }

    VoiceRules::Bounds regionOf (const LayerParameterSnapshot& s) const noexcept
    {
        return VoiceRules::regionBounds (sampleLength(), s.loop, finiteOr (s.sampleStart, 0.0f), finiteOr (s.sampleEnd, 1.0f));
    }

    //==============================================================================
    /** The blend a voice takes at a cycle boundary. Without wrapping, a scan
        that runs past either end rests there: the voice's scan offset is
        pulled back so that a reversed scan leaves the end at once. */
    Blend targetBlend (Voice& v, const ScanSettings& scan, int64_t begin, int64_t end) const noexcept
    {
        const auto r = (double) (end - begin);
        const double length = scan.cycle < 2.0 ? 2.0 : std::min (std::max (r, 2.0), scan.cycle);
        double frames = std::floor (r / length);
        if (frames < 2.0)
            frames = 1.0;
        const double last = frames - 1.0;

        double s = 0.0;
        if (frames > 1.0)
        {
            s = std::clamp (scan.position, 0.0, 1.0) * last + v.scanOffset / length;
            if (! std::isfinite (s))
                s = 0.0;
            if (scan.wrap)
            {
                s -= std::floor (s / frames) * frames;
            }
            else
            {
                const double held = std::clamp (s, 0.0, last);
                v.scanOffset += (held - s) * length;
                s = held;
            }
        }

        const double a = std::clamp (std::floor (s), 0.0, last);
        const double b = a + 1.0 < frames ? a + 1.0 : (scan.wrap ? 0.0 : a);

        Blend blend;
        blend.a = { (double) begin + a * length, length };
        blend.b = { (double) begin + b * length, length };
        blend.mix = (float) std::clamp (s - a, 0.0, 1.0);
        if (scan.morph == stepMorph)
        {
            blend.b = blend.a;
            blend.mix = 0.0f;
        }
        return blend;
    }

    //==============================================================================
    void handleMidi (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) noexcept
    {
        bool haveRegion = false;
        VoiceRules::Bounds region;
        const auto scan = scanSettings (snapshot);

        bank.handleNotes (midi, sample != nullptr, [&] (Voice& v, const VoiceRules::NoteEvent&) noexcept
        {
            if (! haveRegion)
            {
                region = regionOf (snapshot);
                haveRegion = true;
            }
            v.phase = 0.0;
            v.scanOffset = 0.0;
            v.tablesValid = false;
            v.crossfadePending = false;
            v.spectra[0].valid = false;
            v.spectra[1].valid = false;
            v.current = v.target = targetBlend (v, scan, region.start, region.end);
        });
    }

    //==============================================================================
    /** A voice's analysed frame: one of its two cache entries, filled when
        neither holds the frame. `keep` names a frame whose entry must not be
        overwritten. A frame another voice has already analysed is copied
        from it rather than analysed again. */
    Spectrum& spectrumFor (Voice& v, const BlockSettings& s, const Frame& frame, double seam, const Frame* keep) noexcept
    {
        for (auto& entry : v.spectra)
            if (entry.valid && entry.seam == seam && entry.frame == frame)
                return entry;

        int slot = v.nextSpectrumSlot;
        if (keep != nullptr)
            for (int e = 0; e < 2; ++e)
                if (v.spectra[e].valid && v.spectra[e].frame == *keep)
                {
                    slot = e ^ 1;
                    break;
                }
        v.nextSpectrumSlot = slot ^ 1;

        auto& entry = v.spectra[slot];
        entry.valid = false;

        if (const Spectrum* other = analysedElsewhere (v, frame, seam))
        {
            for (int c = 0; c < s.channelCount; ++c)
            {
                std::memcpy (entry.magnitudes[c], other->magnitudes[c], sizeof (entry.magnitudes[c]));
                std::memcpy (entry.phases[c], other->phases[c], sizeof (entry.phases[c]));
            }
        }
        else
        {
            // Both channels' cycles go through one complex transform, the left
            // as its real part and the right as its imaginary part; their
            // spectra are told apart by the symmetry of real signals' spectra.
            const bool mono = s.channelCount < 2;
            auto* timeDomain = complexScratch();
            for (int j = 0; j < cycleLength; ++j)
            {
                const double p = (double) j / (double) cycleLength;
                float left, right;
                readFrame (s.channels[0], s.channels[1], mono, frame.start, frame.length, p, seamWeight (p, seam),
                           s.lastIndex, left, right);
                timeDomain[j] = { left, mono ? 0.0f : right };
            }

            fft.perform (timeDomain, spectrum, false);

            if (mono)
            {
                for (int k = 0; k < numBins; ++k)
                {
                    binRe[0][k] = spectrum[k].real();
                    binIm[0][k] = spectrum[k].imag();
                }
            }
            else
            {
                for (int k = 0; k < numBins; ++k)
                {
                    const auto z = spectrum[k];
                    const auto mirror = spectrum[(cycleLength - k) & (cycleLength - 1)];
                    binRe[0][k] = 0.5f * (z.real() + mirror.real());
                    binIm[0][k] = 0.5f * (z.imag() - mirror.imag());
                    binRe[1][k] = 0.5f * (z.imag() + mirror.imag());
                    binIm[1][k] = 0.5f * (mirror.real() - z.real());
                }
            }

            for (int c = 0; c < s.channelCount; ++c)
                toPolar (binRe[c], binIm[c], entry.magnitudes[c], entry.phases[c]);
        }

        entry.frame = frame;
        entry.seam = seam;
        entry.valid = true;
        return entry;
    }

    static void toPolar (const float* re, const float* im, float* magnitudes, float* phases) noexcept
    {
        for (int k = 0; k < numBins; ++k)
        {
            magnitudes[k] = re[k] * re[k] + im[k] * im[k];
            phases[k] = fastAtan2 (im[k], re[k]);
        }
        for (int k = 0; k < numBins; ++k)
            magnitudes[k] = std::sqrt (magnitudes[k]);
    }

    juce::dsp::Complex<float>* complexScratch() noexcept
    {
        return reinterpret_cast<juce::dsp::Complex<float>*> (scratch);
    }

    const Spectrum* analysedElsewhere (const Voice& self, const Frame& frame, double seam) const noexcept
    {
        for (const auto& v : bank.voices)
            if (&v != &self)
                for (const auto& entry : v.spectra)
                    if (entry.valid && entry.seam == seam && entry.frame == frame)
                        return &entry;
        return nullptr;
    }

    /** Fills one of a voice's tables with one cycle built from the partials of
        the blend's frames: B's partials are turned so its fundamental starts
        in phase with A's, then magnitudes and phases are interpolated by the
        blend's mix. Only harmonics 1..`harmonicCount` sound; DC stays 0. */
    void buildTable (Voice& v, int tableIndex, const Blend& blend, double seam, int harmonicCount, const BlockSettings& s) noexcept
    {
        const Spectrum& specA = spectrumFor (v, s, blend.a, seam, nullptr);
        const Spectrum* specB = nullptr;
        if (blend.mix > 0.0f && ! (blend.b == blend.a))
            specB = &spectrumFor (v, s, blend.b, seam, &blend.a);

        const int limit = std::min (harmonicCount, maxHarmonic);
        const float mix = blend.mix;
        const float* sine = FastTables::sineTable().data();
        constexpr float cyclesPerRadian = (float) (1.0 / twoPi);

        for (int c = 0; c < s.channelCount; ++c)
        {
            float* re = binRe[c];
            float* im = binIm[c];
            const float* magA = specA.magnitudes[c];
            const float* phaseA = specA.phases[c];

            if (specB == nullptr)
            {
                for (int k = 1; k <= limit; ++k)
                {
                    const float turns = phaseA[k] * cyclesPerRadian;
                    re[k] = magA[k] * FastTables::sineOfCycle (sine, turns + 0.25f);
                    im[k] = magA[k] * FastTables::sineOfCycle (sine, turns);
                }
            }
            else
            {
                const float* magB = specB->magnitudes[c];
                const float* phaseB = specB->phases[c];
                const double fundamentalShift = (double) phaseA[1] - (double) phaseB[1];
                for (int k = 1; k <= limit; ++k)
                {
                    double d = (double) k * fundamentalShift + (double) phaseB[k] - (double) phaseA[k];
                    d -= twoPi * roundHalfAway (d / twoPi);
                    const float phase = phaseA[k] + mix * (float) d;
                    const float magnitude = magA[k] + mix * (magB[k] - magA[k]);
                    const float turns = phase * cyclesPerRadian;
                    re[k] = magnitude * FastTables::sineOfCycle (sine, turns + 0.25f);
                    im[k] = magnitude * FastTables::sineOfCycle (sine, turns);
                }
            }
        }

        // One complex inverse transform gives both channels' cycles: the left
        // spectrum enters as it is, the right one turned by a quarter turn, so
        // the left cycle comes out as the real part and the right one as the
        // imaginary part. DC and every bin above the limit stay 0.
        auto* frequencyDomain = complexScratch();
        std::fill_n (frequencyDomain, cycleLength, juce::dsp::Complex<float> {});
        const bool mono = s.channelCount < 2;
        for (int k = 1; k <= limit; ++k)
        {
            const float xr = binRe[0][k], xi = binIm[0][k];
            const float yr = mono ? 0.0f : binRe[1][k], yi = mono ? 0.0f : binIm[1][k];
            frequencyDomain[k] = { xr - yi, xi + yr };
            frequencyDomain[cycleLength - k] = { xr + yi, yr - xi };
        }

        fft.perform (frequencyDomain, spectrum, true);

        for (int c = 0; c < s.channelCount; ++c)
        {
            float* table = v.tables[tableIndex][c];
            for (int j = 0; j < cycleLength; ++j)
                table[j] = c == 0 ? spectrum[j].real() : spectrum[j].imag();
            table[cycleLength] = table[0];
        }
    }

    //==============================================================================
    void render (juce::AudioBuffer<float>& buffer, const LayerParameterSnapshot& snapshot) noexcept
    {
        const int64_t n = sampleLength();
        if (sample == nullptr || buffer.getNumChannels() <= 0 || sample->buffer.getNumChannels() <= 0 || n < 4)
            return;

        if (! bank.anyActive())
        {
            bank.playhead.store (-1.0f, std::memory_order_relaxed);
            return;
        }

        const int64_t readable = std::min<int64_t> (n, sample->buffer.getNumSamples());
        if (readable < 3)
            return;

        BlockSettings s;
        s.region = regionOf (snapshot);
        s.lastIndex = readable - 1;
        s.scan = scanSettings (snapshot);
        s.steps = VoiceRules::envelopeSteps (sampleRate, snapshot.attack, snapshot.release);
        s.scanStep = (double) finiteOr (snapshot.transwaveScan, 0.0f) * (sample->sampleRate / std::max (sampleRate, 1.0));
        if (snapshot.reverse)
            s.scanStep = -s.scanStep;
        s.seam = std::clamp ((double) finiteOr (snapshot.transwaveSeam, 0.0f), 0.0, 0.5);
        s.reverse = snapshot.reverse;
        s.channels[0] = sample->buffer.getReadPointer (0);
        const bool stereo = sample->numChannels >= 2 && sample->buffer.getNumChannels() >= 2;
        s.channels[1] = stereo ? sample->buffer.getReadPointer (1) : s.channels[0];
        s.channelCount = stereo ? 2 : 1;

        const int numSamples = buffer.getNumSamples();
        const double semitones = (double) finiteOr (snapshot.coarseTune, 0.0f) + (double) finiteOr (snapshot.fineTune, 0.0f) / 100.0;
        const double outputRate = std::max (sampleRate, 1.0);
        buildsLeft = 1 + (numSamples + 31) / 32;
        firstTablesWaiting = 0;

        for (int index = 0; index < VoiceRules::maxVoices; ++index)
        {
            auto& v = bank.voices[index];
            if (! v.active)
                continue;

            v.increment = std::clamp (440.0 * std::exp2 (((double) (v.note - 69) + semitones) / 12.0) / outputRate, 0.000001, 0.5);
            int count = (int) (0.45 / std::max (v.increment, 1e-9));
            harmonics[index] = count < 2 ? 1 : std::min (count, maxHarmonic);

            if (s.scan.morph != spectralMorph)
            {
                v.tablesValid = false;
                v.crossfadePending = false;
                continue;
            }

            v.samplesSinceBuild = (int) std::min<int64_t> ((int64_t) v.samplesSinceBuild + numSamples, 1 << 30);
            if (v.tablesValid || v.crossfadePending)
                continue;

            // A voice that has not sounded yet (a new note, or a held one the
            // engine was silent for) starts on its first table at once, while
            // the block may still build one. A sounding voice (held notes
            // switched to Spectral), or one the block has no build left for,
            // plays its blends as the Linear morph reads them until a cycle
            // boundary builds its table, which then fades in over a cycle.
            if (v.envelope <= 0.0f && buildsLeft > 0)
            {
                v.currentTable = 0;
                buildFrom (v, 0, harmonics[index], s);
                v.tablesValid = true;
            }
            else
            {
                ++firstTablesWaiting;
            }
        }

        float* outLeft = buffer.getWritePointer (0);
        float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : outLeft;
        bank.renderStretches (outLeft, outRight, numSamples, [&] (int count) noexcept
        {
            for (int index = 0; index < VoiceRules::maxVoices; ++index)
            {
                auto& v = bank.voices[index];
                if (! v.active)
                    continue;
                switch (s.scan.morph)
                {
                    case stepMorph:     renderVoice<stepMorph> (v, count, s, harmonics[index]); break;
                    case linearMorph:   renderVoice<linearMorph> (v, count, s, harmonics[index]); break;
                    case spectralMorph:
                    default:            renderVoice<spectralMorph> (v, count, s, harmonics[index]); break;
                }
            }
        });

        bank.publishPlayhead ([n] (const Voice& newest) noexcept
        {
            const auto& t = newest.target;
            return (float) std::clamp ((t.a.start + (double) t.mix * t.a.length) / (double) (n - 1), 0.0, 1.0);
        });
    }

    /** Renders `count` samples of one voice into the sums; the voice's
        samples follow one another exactly as if every voice were visited for
        every output sample. Stops early when the voice ends. */
    template <TranswaveMorph morph>
    void renderVoice (Voice& v, int count, const BlockSettings& s, int harmonicCount) noexcept
    {
        const bool mono = s.channelCount < 2;
        const double increment = v.increment;
        const bool releasing = v.releasing;
        const float velocity = v.velocity;
        float envelope = v.envelope;
        double phase = v.phase;
        float lastLeft = v.lastOutput[0], lastRight = v.lastOutput[1];
        float* const sumLeft = bank.sumLeft;
        float* const sumRight = bank.sumRight;

        // The frames read this cycle: by Step and Linear, and by a Spectral
        // voice until it has its first table.
        FrameMix frames;
        if (morph != spectralMorph || ! v.tablesValid)
            frames = FrameMix::of (v.current, v.target, morph != stepMorph);
        bool ended = false;

        for (int i = 0; i < count; ++i)
        {
            envelope = VoiceRules::stepEnvelope (envelope, releasing, s.steps);
            const double p = s.reverse ? 1.0 - phase : phase;

            float valueLeft, valueRight;
            if constexpr (morph == spectralMorph)
            {
                const double x = p * (double) cycleLength;
                const int k = std::clamp ((int) x, 0, cycleLength - 1);
                const auto f = (float) (x - (double) k);
                if (v.tablesValid)
                {
                    const auto& table = v.tables[v.currentTable];
                    valueLeft = table[0][k] + (table[0][k + 1] - table[0][k]) * f;
                    valueRight = mono ? valueLeft : table[1][k] + (table[1][k + 1] - table[1][k]) * f;
                }
                else
                {
                    readFrames (frames, p, phase, s, valueLeft, valueRight);
                }

                // A new table fades in over the cycle: a rebuilt one from the
                // current table, a first one from the frames read directly.
                if (v.crossfadePending)
                {
                    const auto& other = v.tables[v.currentTable ^ 1];
                    const auto w = (float) phase;
                    const float otherLeft = other[0][k] + (other[0][k + 1] - other[0][k]) * f;
                    valueLeft += w * (otherLeft - valueLeft);
                    if (mono)
                        valueRight = valueLeft;
                    else
                        valueRight += w * (other[1][k] + (other[1][k + 1] - other[1][k]) * f - valueRight);
                }
            }
            else
            {
                readFrames (frames, p, phase, s, valueLeft, valueRight);
            }

            const float gain = velocity * envelope * voiceLevel;
            lastLeft = valueLeft * gain;
            lastRight = valueRight * gain;
            sumLeft[i] += lastLeft;
            sumRight[i] += lastRight;

            v.scanOffset += s.scanStep;
            phase += increment;
            if (phase >= 1.0)
            {
                phase -= 1.0;
                cycleBoundary<morph> (v, s, harmonicCount);
                if (morph != spectralMorph || ! v.tablesValid)
                    frames = FrameMix::of (v.current, v.target, morph != stepMorph);
            }

            if (releasing && envelope <= 0.0f)
            {
                ended = true;
                break;
            }
        }

        v.envelope = envelope;
        v.phase = phase;
        v.lastOutput[0] = lastLeft;
        v.lastOutput[1] = lastRight;
        if (ended)
            freeVoice (v);
    }

    /** One cycle's value of both sides read from the frames directly, with
        the seam: Step and Linear, and a Spectral voice without a table. */
    static void readFrames (const FrameMix& frames, double p, double phase, const BlockSettings& s,
                            float& valueLeft, float& valueRight) noexcept
    {
        const float* left = s.channels[0];
        const float* right = s.channels[1];
        const bool mono = s.channelCount < 2;
        const float seamW = seamWeight (p, s.seam);
        if (frames.count == 1 && frames.entries[0].base == 1.0f && frames.entries[0].slope == 0.0f)
        {
            readFrame (left, right, mono, frames.entries[0].start, frames.entries[0].length, p, seamW,
                       s.lastIndex, valueLeft, valueRight);
            return;
        }

        valueLeft = valueRight = 0.0f;
        const auto fade = (float) phase;
        for (int f = 0; f < frames.count; ++f)
        {
            const auto& e = frames.entries[f];
            float frameLeft, frameRight;
            readFrame (left, right, mono, e.start, e.length, p, seamW, s.lastIndex, frameLeft, frameRight);
            const float weight = e.base + e.slope * fade;
            valueLeft += weight * frameLeft;
            valueRight += weight * frameRight;
        }
    }

    /** Builds a voice's table `tableIndex` from its target blend and the
        harmonic count, and takes one build of the block's. */
    void buildFrom (Voice& v, int tableIndex, int harmonicCount, const BlockSettings& s) noexcept
    {
        buildTable (v, tableIndex, v.target, s.seam, harmonicCount, s);
        v.builtBlend = v.target;
        v.builtHarmonics = harmonicCount;
        v.samplesSinceBuild = 0;
        --buildsLeft;
    }

    template <TranswaveMorph morph>
    void cycleBoundary (Voice& v, const BlockSettings& s, int harmonicCount) noexcept
    {
        const Blend next = targetBlend (v, s.scan, s.region.start, s.region.end);

        // Linear, and a Spectral voice until its first table is in: each
        // cycle crossfades from the previous boundary's blend to the new one.
        if (morph == linearMorph || (morph == spectralMorph && ! v.tablesValid))
        {
            v.current = v.target;
            v.target = next;
        }
        else
        {
            v.current = v.target = next;
        }

        if constexpr (morph == spectralMorph)
        {
            const bool hadTable = v.tablesValid;
            if (v.crossfadePending)
            {
                v.currentTable ^= 1;
                v.crossfadePending = false;
                v.tablesValid = true;
            }

            // The new table fades in over the next cycle and is current from
            // the boundary after.
            if (! v.tablesValid)
            {
                if (buildsLeft <= 0)
                    return;
                buildFrom (v, v.currentTable ^ 1, harmonicCount, s);
                v.crossfadePending = true;
                --firstTablesWaiting;
                return;
            }

            if (! hadTable || v.samplesSinceBuild < minSamplesBetweenBuilds || buildsLeft <= firstTablesWaiting)
                return;

            const Blend& built = v.builtBlend;
            const bool changed = ! (v.target.a == built.a) || ! (v.target.b == built.b)
                                 || std::abs (v.target.mix - built.mix) > 1.0f / 256.0f
                                 || harmonicCount != v.builtHarmonics;
            if (! changed)
                return;

            buildFrom (v, v.currentTable ^ 1, harmonicCount, s);
            v.crossfadePending = true;
        }
    }

    void idle() noexcept
    {
        bank.idle ([this] (Voice& v) noexcept { freeVoice (v); },
                   [] (Voice& v) noexcept
                   {
                       v.tablesValid = false;
                       v.crossfadePending = false;
                   });
    }
};

template class VoiceEngine<TranswaveEngineImpl>;
}
