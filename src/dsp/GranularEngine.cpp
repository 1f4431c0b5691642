#include "dsp/GranularEngine.h"

#include "dsp/FastTables.h"
#include "dsp/LinearRamp.h"
#include "dsp/LoopCrossfade.h"
#include "dsp/VoiceRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// GCC and Clang vector extensions (SSE on x86, NEON on ARM) for the grains'
// inner loop; other compilers take the plain loop, which gives the same result.
#if defined(__GNUC__) || defined(__clang__)
 #define KELMORA_GRAIN_LANES 1
#else
 #define KELMORA_GRAIN_LANES 0
#endif

namespace Kelmora
{
namespace
{
    constexpr int grainsPerVoice = 24;
    constexpr float voiceLevel = 0.32f;
    constexpr float quarterPi = 0.7853982f;
    constexpr int shortestGrain = 8;

    struct Grain
    {
        bool active = false;
        double position = 0.0;    // source samples
        double increment = 0.0;   // source samples per output sample, negative backwards
        int age = 0;              // output samples rendered so far
        int length = shortestGrain;
        float gainLeft = 0.0f;
        float gainRight = 0.0f;
        LoopCrossfade::Region region {};
        float inverseLength = 1.0f / (float) shortestGrain;
    };

    struct Voice : VoiceRules::VoiceState
    {
        Grain grains[grainsPerVoice] {};
        juce::Random random;      // seeded from the system: every voice its own sequence
        double scanPosition = 0.0;    // the read head, source samples from the first frame
        double spacingOffset = 0.0;   // source distance added by grain spacing
        double launchCountdown = 0.0; // output samples until the next launch
        bool scanEnded = false;       // a one-shot read head ran off the region

        bool anyGrainActive() const noexcept
        {
            for (const auto& g : grains)
                if (g.active)
                    return true;
            return false;
        }
    };

    /** The Hann window of a grain at `age`: 0.5 - 0.5 sin (2 pi (age / length + 1/4)),
        from the shared sine table. `age` is below the length, so x is never
        negative and truncation is its floor. */
    inline float grainWindow (const float* table, int age, float inverseLength) noexcept
    {
        const float x = (float) age * inverseLength + 0.25f;
        const float f = (x - (float) (int) x) * 4096.0f;
        int k = (int) f;
        k = k < 0 ? 0 : (k > 4095 ? 4095 : k);
        const float a = table[k];
        return 0.5f - 0.5f * (a + (table[k + 1] - a) * (f - (float) k));
    }

    // The window of a grain whose length has no cached window, from its age
    // alone: sin² (pi age / length) = cos² (pi v) with v = age / length - 1/2,
    // and cos (pi v) = (1/4 - v²) Q (v²) with Q a cubic fitted to within 6e-8.
    // Exactly 0 at age 0 and 1 in the middle; within 4.2e-7 of the table's
    // window above (which is itself within 4.3e-7 of the exact one), with no
    // table lookups.
    constexpr float windowQ0 = 4.0f;
    constexpr float windowQ1 = -3.7391791343688965f;
    constexpr float windowQ2 = 1.2770068645477295f;
    constexpr float windowQ3 = -0.21969906985759735f;

    template <typename Value>
    inline Value windowFromAge (Value ages, float inverseLength) noexcept
    {
        const Value v = ages * inverseLength - 0.5f;
        const Value z = v * v;
        const Value c = (0.25f - z) * (windowQ0 + z * (windowQ1 + z * (windowQ2 + z * windowQ3)));
        return c * c;
    }

#if KELMORA_GRAIN_LANES
    // Four consecutive output samples of one grain side by side. Every lane
    // does exactly the float arithmetic of the plain loop, in the same order.
    typedef float Lanes __attribute__ ((vector_size (16)));
    typedef int IntLanes __attribute__ ((vector_size (16)));
    typedef double DoubleLanes __attribute__ ((vector_size (16)));

   #if defined(__clang__)
    #define KELMORA_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shufflevector (a, b, i0, i1, i2, i3)
   #else
    #define KELMORA_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shuffle (a, b, IntLanes { i0, i1, i2, i3 })
   #endif

    inline Lanes loadLanes (const float* p) noexcept
    {
        Lanes v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    inline void storeLanes (float* p, Lanes v) noexcept
    {
        std::memcpy (p, &v, sizeof (v));
    }

    // Rows of the four neighbours x[k - 1 .. k + 2] of four output samples
    // become the neighbours a, b, c, e with one output sample per lane.
    inline void transpose (Lanes r0, Lanes r1, Lanes r2, Lanes r3, Lanes& a, Lanes& b, Lanes& c, Lanes& e) noexcept
    {
        const Lanes t0 = KELMORA_SHUFFLE (r0, r1, 0, 4, 1, 5);
        const Lanes t1 = KELMORA_SHUFFLE (r0, r1, 2, 6, 3, 7);
        const Lanes t2 = KELMORA_SHUFFLE (r2, r3, 0, 4, 1, 5);
        const Lanes t3 = KELMORA_SHUFFLE (r2, r3, 2, 6, 3, 7);
        a = KELMORA_SHUFFLE (t0, t2, 0, 1, 4, 5);
        b = KELMORA_SHUFFLE (t0, t2, 2, 3, 6, 7);
        c = KELMORA_SHUFFLE (t1, t3, 0, 1, 4, 5);
        e = KELMORA_SHUFFLE (t1, t3, 2, 3, 6, 7);
    }

    // grainWindow on four ages. The fraction of x is below 1, so the table
    // index is always 0..4095 and needs no clamp.
    inline Lanes grainWindowLanes (const float* table, Lanes ages, float inverseLength) noexcept
    {
        const Lanes x = ages * inverseLength + 0.25f;
        const Lanes f = (x - __builtin_convertvector (__builtin_convertvector (x, IntLanes), Lanes)) * 4096.0f;
        const IntLanes k = __builtin_convertvector (f, IntLanes);

        // Each lane's two neighbouring table entries, fetched as one pair.
        double pairs[4];
        for (int j = 0; j < 4; ++j)
            std::memcpy (&pairs[j], table + k[j], sizeof (double));
        const auto first = (Lanes) DoubleLanes { pairs[0], pairs[1] };
        const auto second = (Lanes) DoubleLanes { pairs[2], pairs[3] };
        const Lanes low = KELMORA_SHUFFLE (first, second, 0, 2, 4, 6);
        const Lanes high = KELMORA_SHUFFLE (first, second, 1, 3, 5, 7);
        return 0.5f - 0.5f * (low + (high - low) * (f - __builtin_convertvector (k, Lanes)));
    }
#endif
}

struct GranularEngineImpl
{
    VoiceRules::VoiceBank<Voice> bank;
    std::shared_ptr<const SampleData> sample;
    double sampleRate = 44100.0;
    LinearRamp reloopSmoother;
    bool reloopPrimed = false;
    int64_t lastRegionStart = 0;
    int64_t lastRegionEnd = 0;
    bool regionKnown = false;

    // Every grain of one length has the same window. The window of the
    // newest length is kept, from the sine table, as far as any grain has
    // read it, so each value is computed once rather than once per grain.
    // Grains of other lengths (Grain Size moving) compute theirs from their
    // age, which costs about what reading the kept one does. Sized in prepare
    // (off the audio thread) for the longest grain the size range allows.
    std::vector<float> windowCurve;
    int windowLength = 0; // the length windowCurve belongs to; 0 for none
    int windowFilled = 0; // values computed so far

    //==============================================================================

    // The region [start, end) the snapshot marks in the current sample.
    VoiceRules::Bounds regionBounds (const LayerParameterSnapshot& snapshot) const noexcept
    {
        return VoiceRules::regionBounds (readableFrames (sample.get()), snapshot.loop, snapshot.sampleStart, snapshot.sampleEnd);
    }

    static void freeVoice (Voice& v) noexcept
    {
        v.free();
        v.scanEnded = false;
        v.spacingOffset = 0.0;
        v.launchCountdown = 0.0;
        for (auto& g : v.grains)
            g.active = false;
    }

    void stopAll() noexcept
    {
        bank.stopAll ([] (Voice& v) noexcept { freeVoice (v); });
        reloopPrimed = false;
        regionKnown = false;
    }

    // The Reloop glide's length, and room for the window of the longest
    // grain (2 s) at this rate; off the audio thread.
    void prepareForRate (double rate)
    {
        reloopSmoother.reset ((int) std::floor (0.06 * rate));
        reloopSmoother.setCurrentAndTargetValue (0.0f);
        const double longestGrain = std::ceil (std::max (rate, 0.0) * 2.0) + 1.0;
        windowCurve.assign ((size_t) std::min (longestGrain, 1.0e8) + windowSlack, 0.0f);
        windowLength = 0;
        windowFilled = 0;
    }

    //==============================================================================
    void handleMidi (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) noexcept
    {
        bank.handleNotes (midi, readableFrames (sample.get()) > 0, [&] (Voice& v, const VoiceRules::NoteEvent&) noexcept
        {
            freeVoice (v);
            const auto bounds = regionBounds (snapshot);
            v.scanPosition = (double) bounds.start
                             + (double) std::clamp (snapshot.grainPosition, 0.0f, 1.0f) * (double) (bounds.end - bounds.start);
        });
    }

    //==============================================================================
    // What every voice of a chunk renders with.
    struct ChunkSettings
    {
        int64_t start = 0, end = 1, length = 1;
        bool loop = true;
        bool reverse = false;
        double sourceRate = 44100.0;
        double scanStep = 0.0;
        VoiceRules::EnvelopeSteps steps;
        double launchInterval = 1.0;
        double speedRatio = 1.0; // source rate / output rate
        double tuning = 0.0;     // coarse + fine, semitones
        float positionJitter = 0.0f, pitchJitter = 0.0f, reverseProbability = 0.0f, spread = 0.0f;
        bool spacingMode = false;
        double spacingStep = 0.0; // source samples per launch in spacing mode
        int grainLength = shortestGrain;
        const float* left = nullptr;
        const float* right = nullptr;
        const float* table = nullptr;

        // The loop crossfade follows the smoothed Reloop sample by sample;
        // while it rests, one region serves the whole stretch.
        bool steadyReloop = true;
        LoopCrossfade::Region steadyRegion;
        const float* reloop = nullptr;

        LoopCrossfade::Region regionAt (int i) const noexcept
        {
            return steadyReloop ? steadyRegion : LoopCrossfade::makeRegion (start, end, loop, reloop[i], sourceRate);
        }
    };

    // The voices are rendered one after another over a stretch of output. A
    // voice first runs its envelope, launch clock and read head sample by
    // sample; its grains render slot by slot between launches (a launch needs
    // to know which slots are free at its sample). Per output sample that is
    // the same arithmetic in the same order as visiting every grain of every
    // voice for every sample, and the grains' inner loops stay tight.
    static constexpr int stretchLength = VoiceRules::VoiceBank<Voice>::stretchLength;
    float reloopValues[stretchLength] {};
    float voiceLeft[stretchLength] {};
    float voiceRight[stretchLength] {};
    float voiceGain[stretchLength] {};

    void render (juce::AudioBuffer<float>& buffer, const LayerParameterSnapshot& snapshot) noexcept
    {
        const int64_t n = readableFrames (sample.get());
        if (n <= 0 || buffer.getNumChannels() <= 0)
            return;

        // A region moved as a whole carries the read heads with it.
        const auto bounds = regionBounds (snapshot);
        if (regionKnown && bounds.start != lastRegionStart)
        {
            const int64_t lengthChange = (bounds.end - bounds.start) - (lastRegionEnd - lastRegionStart);
            if (lengthChange >= -1 && lengthChange <= 1)
                for (auto& v : bank.voices)
                    if (v.active)
                        v.scanPosition += (double) (bounds.start - lastRegionStart);
        }
        lastRegionStart = bounds.start;
        lastRegionEnd = bounds.end;
        regionKnown = true;

        if (! reloopPrimed)
        {
            reloopSmoother.setCurrentAndTargetValue (snapshot.reloop);
            reloopPrimed = true;
        }
        else
        {
            setRampTarget (reloopSmoother, snapshot.reloop);
        }

        const int numSamples = buffer.getNumSamples();
        if (! bank.anyActive())
        {
            reloopSmoother.skip (numSamples);
            bank.playhead.store (-1.0f, std::memory_order_relaxed);
            return;
        }

        ChunkSettings c;
        c.start = bounds.start;
        c.end = bounds.end;
        c.length = bounds.end - bounds.start;
        c.loop = snapshot.playbackLoop;
        c.reverse = snapshot.reverse;
        c.sourceRate = sample->sampleRate;
        c.scanStep = (double) snapshot.grainScanRate * c.sourceRate / sampleRate;
        if (c.reverse)
            c.scanStep = -c.scanStep;
        c.steps = VoiceRules::envelopeSteps (sampleRate, snapshot.attack, snapshot.release);
        c.launchInterval = sampleRate / (double) std::max (snapshot.grainDensity, 0.5f);
        c.speedRatio = c.sourceRate / sampleRate;
        c.tuning = (double) snapshot.coarseTune + (double) snapshot.fineTune / 100.0;
        c.positionJitter = snapshot.grainPositionJitter;
        c.pitchJitter = snapshot.grainPitchJitter;
        c.reverseProbability = snapshot.grainReverseProbability;
        c.spread = snapshot.grainStereoSpread;
        c.spacingMode = snapshot.grainSpacingMode;
        c.spacingStep = snapshot.grainSpacing > 0.0f ? (double) snapshot.grainSpacing * 0.001 * c.sourceRate : 0.0;
        if (c.reverse)
            c.spacingStep = -c.spacingStep;

        const float lengthInSamples = (float) sampleRate * (snapshot.grainSize * 0.001f);
        const float rounded = std::nearbyint (lengthInSamples);
        c.grainLength = rounded < 9.0f ? shortestGrain : (int) std::min (rounded, 1.0e9f);
        if (c.grainLength != windowLength)
        {
            windowLength = (size_t) c.grainLength + windowSlack <= windowCurve.size() ? c.grainLength : 0;
            windowFilled = 0;
        }

        c.left = sample->buffer.getReadPointer (0);
        c.right = sample->numChannels >= 2 && sample->buffer.getNumChannels() >= 2 ? sample->buffer.getReadPointer (1) : c.left;
        c.table = FastTables::sineTable().data();
        c.reloop = reloopValues;

        float* outLeft = buffer.getWritePointer (0);
        float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : outLeft;
        bank.renderStretches (outLeft, outRight, numSamples, [&] (int count) noexcept
        {
            c.steadyReloop = ! reloopSmoother.isSmoothing();
            if (c.steadyReloop)
            {
                reloopSmoother.skip (count);
                c.steadyRegion = LoopCrossfade::makeRegion (c.start, c.end, c.loop, reloopSmoother.getCurrentValue(), c.sourceRate);
            }
            else
            {
                for (int i = 0; i < count; ++i)
                    reloopValues[i] = reloopSmoother.getNextValue();
            }

            for (auto& v : bank.voices)
                if (v.active)
                    renderVoice (v, count, c);
        });

        bank.publishPlayhead ([this] (const Voice& newest) noexcept
        {
            return VoiceRules::shareOfSample (newest.scanPosition, sample->lengthInSamples);
        });
    }

    //==============================================================================
    void renderVoice (Voice& v, int count, const ChunkSettings& c) noexcept
    {
        std::fill_n (voiceLeft, count, 0.0f);
        std::fill_n (voiceRight, count, 0.0f);

        const double start = (double) c.start;
        const double end = (double) c.end;
        int grainsRenderedTo = 0;

        for (int i = 0; i < count; ++i)
        {
            v.envelope = VoiceRules::stepEnvelope (v.envelope, v.releasing, c.steps);
            v.launchCountdown -= 1.0;
            if (! v.releasing && v.launchCountdown <= 0.0 && ! v.scanEnded)
            {
                // Which slots are free depends on the grains up to this sample.
                renderGrains (v, grainsRenderedTo, i, c);
                grainsRenderedTo = i;
                launchGrain (v, c, c.regionAt (i));
                v.launchCountdown += (0.9 + 0.2 * v.random.nextDouble()) * c.launchInterval;
            }

            if (! v.scanEnded)
            {
                v.scanPosition += c.scanStep;
                if (v.scanPosition < start || v.scanPosition >= end)
                {
                    if (c.loop)
                    {
                        v.scanPosition = LoopCrossfade::wrap (v.scanPosition, c.regionAt (i));
                    }
                    else
                    {
                        v.scanPosition = std::clamp (v.scanPosition, start, end - 1.0);
                        v.scanEnded = true;
                        v.releasing = true;
                    }
                }
            }

            voiceGain[i] = v.velocity * v.envelope * voiceLevel;
        }
        renderGrains (v, grainsRenderedTo, count, c);

        float left = 0.0f, right = 0.0f;
        float* const sumLeft = bank.sumLeft;
        float* const sumRight = bank.sumRight;
        for (int i = 0; i < count; ++i)
        {
            left = voiceLeft[i] * voiceGain[i];
            right = voiceRight[i] * voiceGain[i];
            sumLeft[i] += left;
            sumRight[i] += right;
        }
        v.lastOutput[0] = left;
        v.lastOutput[1] = right;

        // Silent from here on (a releasing envelope at 0 stays there and
        // launches nothing), so freeing it now or where it fell silent is the same.
        if (v.releasing && v.envelope <= 0.0f && ! v.anyGrainActive())
            freeVoice (v);
    }

    void launchGrain (Voice& v, const ChunkSettings& c, const LoopCrossfade::Region& region) noexcept
    {
        Grain* slot = nullptr;
        for (auto& g : v.grains)
            if (! g.active)
            {
                slot = &g;
                break;
            }
        if (slot == nullptr)
            return; // every slot sounds: skipped, and no number drawn

        auto& random = v.random;
        const float jitter = (2.0f * random.nextFloat() - 1.0f) * c.positionJitter * (float) c.length * 0.5f;
        double base = v.scanPosition;
        if (c.spacingMode)
            base += v.spacingOffset;
        else
            v.spacingOffset = 0.0;

        double position = base + (double) jitter;
        position = c.loop ? LoopCrossfade::wrap (position, region)
                          : std::clamp (position, (double) c.start, (double) (c.end - 1));

        const float pitchDeviation = (2.0f * random.nextFloat() - 1.0f) * c.pitchJitter;
        const double semitones = (double) (v.note - 60) + c.tuning + (double) pitchDeviation;
        const double speed = c.speedRatio * std::exp2 (semitones / 12.0);

        bool flipped = false;
        if (! c.spacingMode)
            flipped = c.reverseProbability > random.nextFloat();

        const float angle = ((2.0f * random.nextFloat() - 1.0f) * c.spread + 1.0f) * quarterPi;

        auto& g = *slot;
        g.active = true;
        g.position = position;
        g.increment = flipped != c.reverse ? -speed : speed;
        g.age = 0;
        g.length = c.grainLength;
        g.gainLeft = std::cos (angle);
        g.gainRight = std::sin (angle);
        g.region = region;
        g.inverseLength = 1.0f / (float) c.grainLength;

        if (c.spacingMode && c.spacingStep != 0.0)
        {
            v.spacingOffset += c.spacingStep;
            const double length = (double) c.length;
            if (c.loop && c.length >= 2)
                v.spacingOffset = std::fmod (v.spacingOffset, length);
            else
                v.spacingOffset = std::clamp (v.spacingOffset, -length, length);
        }
    }

    //==============================================================================
    // Grains of one voice over output samples [from, to) of the stretch, slot by slot.
    void renderGrains (Voice& v, int from, int to, const ChunkSettings& c) noexcept
    {
        if (from >= to)
            return;
        const bool stereo = c.left != c.right;
        for (auto& g : v.grains)
        {
            if (! g.active)
                continue;
            if (stereo)
                renderGrain<true> (g, from, to, c);
            else
                renderGrain<false> (g, from, to, c);
        }
    }

    // Where a grain's read is the bare cubic: looping or not, every
    // interpolation neighbour lies inside the region, and in a looping region
    // the read stays out of the crossfade it would meet in its direction.
    struct PlainPart
    {
        double low = 0.0;
        double high = 0.0;
    };

    static PlainPart plainPart (const Grain& g) noexcept
    {
        const auto& r = g.region;
        const int64_t fade = r.crossfadeLength;
        const int64_t length = r.end - r.start;
        if (r.loop && (fade < 1 || fade > length - 1))
            return {}; // tiny looping region: wrapped by its whole length on every read
        if (r.loop && g.increment >= 0.0)
            return { (double) (r.start + 1), (double) std::min (r.end - fade, r.end - 3) };
        if (r.loop)
            return { (double) (r.start + fade), (double) (r.end - 3) };
        return { (double) (r.start + 1), (double) (r.end - 3) };
    }

    // What every rendered grain sample ends with: a looping grain wraps, a
    // one-shot grain ends at the region's edge. False when the grain ended.
    static bool finishStep (Grain& g) noexcept
    {
        if (g.region.loop)
        {
            g.position = LoopCrossfade::wrap (g.position, g.region);
            return true;
        }
        if (g.position < (double) g.region.start || g.position >= (double) (g.region.end - 1))
        {
            g.active = false;
            return false;
        }
        return true;
    }

    static constexpr size_t windowSlack = 4;

    // The cached window for the grain's length, computed up to `ageLimit`;
    // null when the grain has another length.
    const float* cachedWindow (const Grain& g, int ageLimit, const float* table) noexcept
    {
        if (g.length != windowLength || windowLength == 0)
            return nullptr;

        float* curve = windowCurve.data();
        const int limit = std::min (ageLimit, windowLength);
        if (limit > windowFilled)
        {
            const float inverseLength = 1.0f / (float) windowLength;
            int age = windowFilled;
           #if KELMORA_GRAIN_LANES
            for (; age < limit; age += 4) // may run up to three values past the limit, into the slack
                storeLanes (curve + age, grainWindowLanes (table, Lanes { (float) age, (float) (age + 1), (float) (age + 2), (float) (age + 3) },
                                                           inverseLength));
           #else
            for (; age < limit; ++age)
                curve[age] = grainWindow (table, age, inverseLength);
           #endif
            windowFilled = age;
        }
        return curve;
    }

    template <bool stereo>
    void renderGrain (Grain& g, int from, int to, const ChunkSettings& c) noexcept
    {
        const PlainPart plain = plainPart (g);
        const bool forward = g.increment >= 0.0;
        const float* const window = cachedWindow (g, g.age + (to - from), c.table);

        int i = from;
        while (i < to)
        {
            if (g.age >= g.length)
            {
                g.active = false;
                return;
            }

            if (g.position >= plain.low && g.position < plain.high)
            {
                const int stop = std::min (to, i + (g.length - g.age));
                if (window != nullptr)
                    i = forward ? renderPlain<stereo, true, true> (g, i, stop, plain.high, window, c)
                                : renderPlain<stereo, false, true> (g, i, stop, plain.low, window, c);
                else
                    i = forward ? renderPlain<stereo, true, false> (g, i, stop, plain.high, window, c)
                                : renderPlain<stereo, false, false> (g, i, stop, plain.low, window, c);
                if (! finishStep (g))
                    return;
                continue;
            }

            // Near the region's edges or in the loop crossfade: the full read.
            const float w = window != nullptr ? window[g.age] : windowFromAge ((float) g.age, g.inverseLength);
            float left, right;
            LoopCrossfade::readStereo (c.left, c.right, g.position, g.region, forward ? 1.0 : -1.0, left, right);
            voiceLeft[i] += left * w * g.gainLeft;
            voiceRight[i] += right * w * g.gainRight;
            g.position += g.increment;
            ++g.age;
            ++i;
            if (! finishStep (g))
                return;
        }
    }

    // The hot loop: samples [i, stop) while the position stays in the plain
    // part (positions only move one way, so one bound is enough). Leaves the
    // last step unfinished for finishStep. Returns where it stopped.
    template <bool stereo, bool forward, bool cached>
    int renderPlain (Grain& g, int i, int stop, double bound, const float* windowCurveData, const ChunkSettings& settings) noexcept
    {
        const float* const left = settings.left;
        const float* const right = settings.right;
        const double increment = g.increment;
        const float inverseLength = g.inverseLength;
        const float gainLeft = g.gainLeft;
        const float gainRight = g.gainRight;
        double position = g.position;
        int age = g.age;
        float* const outLeft = voiceLeft;
        float* const outRight = voiceRight;

       #if KELMORA_GRAIN_LANES
        // Four samples at a time while the fourth is still in the plain part.
        // The positions advance one step at a time as in the plain loop.
        Lanes ages { (float) age, (float) (age + 1), (float) (age + 2), (float) (age + 3) };
        for (; i + 4 <= stop; i += 4)
        {
            const double p0 = position;
            const double p1 = p0 + increment;
            const double p2 = p1 + increment;
            const double p3 = p2 + increment;
            if (forward ? ! (p3 < bound) : ! (p3 >= bound))
                break;

            const auto k0 = (int64_t) p0;
            const auto k1 = (int64_t) p1;
            const auto k2 = (int64_t) p2;
            const auto k3 = (int64_t) p3;
            const Lanes f { (float) (p0 - (double) k0), (float) (p1 - (double) k1),
                            (float) (p2 - (double) k2), (float) (p3 - (double) k3) };

            Lanes a, b, c, e;
            transpose (loadLanes (left + k0 - 1), loadLanes (left + k1 - 1), loadLanes (left + k2 - 1), loadLanes (left + k3 - 1), a, b, c, e);
            const Lanes l = LoopCrossfade::detail::cubic (a, b, c, e, f);
            Lanes r = l;
            if constexpr (stereo)
            {
                transpose (loadLanes (right + k0 - 1), loadLanes (right + k1 - 1), loadLanes (right + k2 - 1), loadLanes (right + k3 - 1), a, b, c, e);
                r = LoopCrossfade::detail::cubic (a, b, c, e, f);
            }

            const Lanes window = cached ? loadLanes (windowCurveData + age) : windowFromAge (ages, inverseLength);
            storeLanes (outLeft + i, loadLanes (outLeft + i) + l * window * gainLeft);
            storeLanes (outRight + i, loadLanes (outRight + i) + r * window * gainRight);

            position = p3 + increment;
            age += 4;
            ages += 4.0f;
        }
       #endif

        for (; i < stop; ++i)
        {
            if (forward ? ! (position < bound) : ! (position >= bound))
                break;

            const float window = cached ? windowCurveData[age] : windowFromAge ((float) age, inverseLength);
            const auto k = (int64_t) position;
            const float f = (float) (position - (double) k);
            // The cubic at f = 0 is the sample itself, so no branch for it.
            const float l = LoopCrossfade::detail::cubic (left[k - 1], left[k], left[k + 1], left[k + 2], f);
            const float r = stereo ? LoopCrossfade::detail::cubic (right[k - 1], right[k], right[k + 1], right[k + 2], f) : l;
            outLeft[i] += l * window * gainLeft;
            outRight[i] += r * window * gainRight;
            position += increment;
            ++age;
        }

        g.position = position;
        g.age = age;
        return i;
    }

    //==============================================================================
    void idle() noexcept
    {
        bank.idle ([] (Voice& v) noexcept { freeVoice (v); },
                   [] (Voice& v) noexcept
                   {
                       v.launchCountdown = 0.0;
                       for (auto& g : v.grains)
                           g.active = false;
                   });
    }
};

template class VoiceEngine<GranularEngineImpl>;

void GranularEngine::seedRandomness (juce::int64 seed) noexcept
{
    for (int i = 0; i < VoiceRules::maxVoices; ++i)
        impl->bank.voices[i].random.setSeed (seed + i);
}
}
