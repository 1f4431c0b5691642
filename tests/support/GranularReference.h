/*
 * Plays a grain cloud from eight voices of up to 24 grains each, started by MIDI notes and mixed
 * into the caller's buffer. A block goes through handleMidi first, which starts and releases
 * voices, then through render, where each active voice moves its envelope, launches a grain when
 * its countdown runs out, advances its scan position and sums its grains. A grain takes its start
 * from the scan position, then runs on with its own pitch, direction and loop region. Voices draw
 * from their own random generators, so the order of draws is part of the result.
 */
#pragma once

// A plain, sample-by-sample granular engine: every voice and every grain
// visited for every output sample, in the order the engine's behaviour is
// defined. Slow on purpose. The real engine renders the same voices grain by
// grain over stretches; the tests hold the two to the same output while the
// grain size holds still (and within the difference of the two ways of
// computing a window while it moves), and the benchmark shows what the
// restructuring saves.

#include "core/ParameterSnapshot.h"
#include "core/SampleData.h"
#include "dsp/FastTables.h"
#include "dsp/LinearRamp.h"
#include "dsp/LoopCrossfade.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace KelmoraTest
{
class GranularReference
{
public:
    // Call before the first block: the reloop ramp gets its length here, 60 ms or 2646 samples at
    // 44100 Hz. The residual fades with a 4 ms time constant, 176.4 samples at that rate, a factor
    // of about 0.9943 per sample.
    void prepare (double rate)
    {
        sampleRate = rate;
        residualDecay = (float) std::exp (-1.0 / (std::max (rate, 1.0) * 0.004));
        residual[0] = residual[1] = 0.0f;
        reloop.reset ((int) std::floor (0.06 * rate));
        reloop.setCurrentAndTargetValue (0.0f);
        reset();
    }

    // Leaves the random generators and noteCounter as they are, so a reset does not rewind the
    // random sequence. Clearing reloopPrimed makes the next render jump to its reloop value
    // instead of gliding there.
    void reset()
    {
        for (auto& v : voices)
        {
            freeVoice (v);
            v.lastOutput[0] = v.lastOutput[1] = 0.0f;
        }
        residual[0] = residual[1] = 0.0f;
        playhead = -1.0f;
        reloopPrimed = false;
        regionKnown = false;
    }

    // Resets because scan positions and grains count frames of the old sample. With a null sample,
    // frames gives 0 and both MIDI and rendering do nothing.
    void setSample (std::shared_ptr<const Kelmora::SampleData> s)
    {
        sample = std::move (s);
        reset();
    }

    // Voice i gets value + i, so 100 gives 100 to 107 and the voices do not jitter in step.
    void seed (juce::int64 value)
    {
        for (int i = 0; i < 8; ++i)
            voices[i].random.setSeed (value + i);
    }

    // Adds to what the buffer holds. All MIDI takes effect before the first sample, whatever the
    // events' positions in the block.
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const Kelmora::LayerParameterSnapshot& s)
    {
        handleMidi (midi, s);
        render (buffer, s);
    }

    // Takes the MIDI without rendering: releasing voices end at once, while held ones keep their
    // scan position and lose their grains. Their zero envelope and countdown make the next render
    // launch on its first sample and fade in through the attack.
    void processSilent (const juce::MidiBuffer& midi, const Kelmora::LayerParameterSnapshot& s)
    {
        handleMidi (midi, s);
        for (auto& v : voices)
        {
            if (! v.active)
                continue;
            v.lastOutput[0] = v.lastOutput[1] = 0.0f;
            if (v.releasing)
            {
                freeVoice (v);
                continue;
            }
            v.envelope = 0.0f;
            v.launchCountdown = 0.0;
            for (auto& g : v.grains)
                g.active = false;
        }
        residual[0] = residual[1] = 0.0f;
        playhead = -1.0f;
    }

    float getPlayheadPosition() const { return playhead; }

private:
    // Age counts output samples and drives the window; position counts sample frames and moves by
    // increment, which is negative for backward play. inverseLength must stay 1 / length.
    struct Grain
    {
        bool active = false;
        double position = 0.0, increment = 0.0;
        int age = 0, length = 8;
        float gainLeft = 0.0f, gainRight = 0.0f;
        Kelmora::LoopCrossfade::Region region {};
        float inverseLength = 0.125f;
    };

    struct Voice
    {
        Grain grains[24] {};
        juce::Random random;
        bool active = false, releasing = false;
        int note = 60;
        float velocity = 1.0f, envelope = 0.0f;
        float lastOutput[2] { 0.0f, 0.0f };
        // The first two are in sample frames, the countdown in output samples.
        double scanPosition = 0.0, spacingOffset = 0.0, launchCountdown = 0.0;
        bool scanEnded = false;
        uint64_t order = 0;
    };

    // Does not clear lastOutput: reset and processSilent do that themselves, and render frees a
    // voice only when its gain, and so its last output, is zero.
    static void freeVoice (Voice& v)
    {
        v.active = v.releasing = v.scanEnded = false;
        v.envelope = 0.0f;
        v.spacingOffset = v.launchCountdown = 0.0;
        for (auto& g : v.grains)
            g.active = false;
    }

    int64_t frames() const
    {
        if (sample == nullptr || sample->buffer.getNumChannels() <= 0)
            return 0;
        return std::min<int64_t> (sample->lengthInSamples, sample->buffer.getNumSamples());
    }

    // Gives start inclusive and end exclusive. Needs at least one frame, which both callers check,
    // since the clamp's upper limit is n - 1. With 1000 frames, 0.25 and 0.75 give 249 (from
    // 249.75) and 750; an end at or before the start leaves one frame.
    void bounds (const Kelmora::LayerParameterSnapshot& s, int64_t& start, int64_t& end) const
    {
        const int64_t n = frames();
        start = 0;
        end = n;
        if (s.loop)
        {
            start = std::clamp ((int64_t) ((float) (n - 1) * s.sampleStart), (int64_t) 0, n - 1);
            const auto e = (int64_t) ((float) n * s.sampleEnd);
            end = start >= e ? start + 1 : std::min (n, e);
        }
    }

    void handleMidi (const juce::MidiBuffer& midi, const Kelmora::LayerParameterSnapshot& s)
    {
        if (frames() <= 0)
            return;
        for (const auto m : midi)
        {
            const auto msg = m.getMessage();
            if (msg.isNoteOn())
            {
                // Voice choice goes in three steps: the first free one, else the releasing one
                // with the lowest envelope, else the one started longest ago.
                int pick = -1;
                for (int i = 0; i < 8 && pick < 0; ++i)
                    if (! voices[i].active)
                        pick = i;
                if (pick < 0)
                    for (int i = 0; i < 8; ++i)
                        if (voices[i].releasing && (pick < 0 || voices[i].envelope < voices[pick].envelope))
                            pick = i;
                if (pick < 0)
                {
                    pick = 0;
                    for (int i = 1; i < 8; ++i)
                        if (voices[i].order < voices[pick].order)
                            pick = i;
                }

                auto& v = voices[pick];
                // A stolen voice would stop with a jump, so its last output moves into the
                // residual, which render fades out. Zeroing lastOutput keeps a second steal in the
                // same block from adding it twice.
                if (v.active)
                {
                    residual[0] += v.lastOutput[0];
                    residual[1] += v.lastOutput[1];
                    v.lastOutput[0] = v.lastOutput[1] = 0.0f;
                }
                int64_t start, end;
                bounds (s, start, end);
                v.releasing = false;
                v.envelope = 0.0f;
                for (auto& g : v.grains)
                    g.active = false;
                v.spacingOffset = 0.0;
                v.launchCountdown = 0.0;
                v.active = true;
                v.note = msg.getNoteNumber();
                v.velocity = (float) msg.getVelocity() / 127.0f;
                v.scanPosition = (double) start + (double) std::clamp (s.grainPosition, 0.0f, 1.0f) * (double) (end - start);
                v.scanEnded = false;
                v.order = ++noteCounter;
            }
            else if (msg.isNoteOff())
            {
                // Releases every voice on this note, as a repeated note can hold several. JUCE
                // also reports a note-on of velocity 0 as a note-off.
                for (auto& v : voices)
                    if (v.active && v.note == msg.getNoteNumber())
                        v.releasing = true;
            }
            else if (msg.isAllNotesOff() || msg.isAllSoundOff())
            {
                for (auto& v : voices)
                    if (v.active)
                        v.releasing = true;
            }
        }
    }

    void render (juce::AudioBuffer<float>& buffer, const Kelmora::LayerParameterSnapshot& s)
    {
        const int64_t n = frames();
        if (n <= 0 || buffer.getNumChannels() <= 0)
            return;

        int64_t start, end;
        bounds (s, start, end);
        // When the region slides with its length kept, playing voices move with it: 249-750 to
        // 299-800 adds 50. One frame of difference is allowed because start and end are truncated
        // separately. When the length changes by more, voices stay where they are.
        if (regionKnown && start != lastStart)
        {
            const int64_t change = (end - start) - (lastEnd - lastStart);
            if (change >= -1 && change <= 1)
                for (auto& v : voices)
                    if (v.active)
                        v.scanPosition += (double) (start - lastStart);
        }
        lastStart = start;
        lastEnd = end;
        regionKnown = true;

        const double S = sample->sampleRate;
        const double step = (double) s.grainScanRate * S / sampleRate * (s.reverse ? -1.0 : 1.0);

        if (! reloopPrimed)
        {
            reloop.setCurrentAndTargetValue (s.reloop);
            reloopPrimed = true;
        }
        else
        {
            Kelmora::setRampTarget (reloop, s.reloop);
        }

        bool any = false;
        for (auto& v : voices)
            any = any || v.active;
        // The ramp still advances by the block, so reloop keeps time while nothing plays.
        if (! any)
        {
            reloop.skip (buffer.getNumSamples());
            playhead = -1.0f;
            return;
        }

        // Attack and release are in seconds: 0.01 at 48000 Hz gives steps of 1/480. One sample or
        // less becomes a full step, which also avoids dividing by zero.
        const double A = s.attack * sampleRate, R = s.release * sampleRate;
        const float attackStep = A > 1.0 ? (float) (1.0 / A) : 1.0f;
        const float releaseStep = R > 1.0 ? (float) (1.0 / R) : 1.0f;
        const double launchInterval = sampleRate / std::max (s.grainDensity, 0.5f);
        const float* left = sample->buffer.getReadPointer (0);
        const float* right = sample->numChannels >= 2 && sample->buffer.getNumChannels() >= 2 ? sample->buffer.getReadPointer (1) : nullptr;
        float* outLeft = buffer.getWritePointer (0);
        float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
        const float* table = Kelmora::FastTables::sineTable().data();
        const int64_t L = end - start;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Rebuilt each sample because reloop may be gliding; the scan wraps in this region,
            // while grains keep the one from their launch.
            const float r = reloop.getNextValue();
            const auto region = Kelmora::LoopCrossfade::makeRegion (start, end, s.playbackLoop, r, S);
            float sum[2] { 0.0f, 0.0f };

            for (auto& v : voices)
            {
                if (! v.active)
                    continue;

                if (v.releasing)
                {
                    v.envelope = std::max (0.0f, v.envelope - releaseStep);
                    v.launchCountdown -= 1.0;
                }
                else
                {
                    v.envelope = std::min (1.0f, v.envelope + attackStep);
                    v.launchCountdown -= 1.0;
                    // A new note's countdown goes from 0 to -1, so it launches on its first
                    // sample. Adding the interval, instead of setting it, carries the fraction
                    // over. At density 20 and 48000 Hz the next launch is 2160 to 2640 samples
                    // away. It moves on even when launch found no free slot.
                    if (v.launchCountdown <= 0.0 && ! v.scanEnded)
                    {
                        launch (v, s, region, start, end, L, S);
                        v.launchCountdown += (0.9 + 0.2 * v.random.nextDouble()) * launchInterval;
                    }
                }

                // Advances after the launch, so the first grain starts from the note's own
                // position. Without looping, a scan leaving 249-750 is held at the edge, such as
                // 749, and the voice releases.
                if (! v.scanEnded)
                {
                    v.scanPosition += step;
                    if (s.playbackLoop)
                        v.scanPosition = Kelmora::LoopCrossfade::wrap (v.scanPosition, region);
                    else if (v.scanPosition < (double) start || v.scanPosition >= (double) end)
                    {
                        v.scanPosition = std::clamp (v.scanPosition, (double) start, (double) (end - 1));
                        v.scanEnded = true;
                        v.releasing = true;
                    }
                }

                float grainSum[2] { 0.0f, 0.0f };
                for (auto& g : v.grains)
                {
                    if (! g.active)
                        continue;
                    // A grain of length 8 sounds at ages 0 to 7. Its slot is freed on the next
                    // sample, after that sample's launch, so it can be reused only one sample
                    // later.
                    if (g.age >= g.length)
                    {
                        g.active = false;
                        continue;
                    }
                    // The quarter-cycle offset turns the sine into a cosine, making a Hann window:
                    // 0 at age 0, 1 at half the length. Since k reaches 4095, the table needs an
                    // entry at 4096.
                    const float x = (float) g.age * g.inverseLength + 0.25f;
                    const float f = (x - std::floor (x)) * 4096.0f;
                    const int k = std::clamp ((int) f, 0, 4095);
                    const float sine = table[k] + (table[k + 1] - table[k]) * (f - (float) k);
                    const float window = 0.5f - 0.5f * sine;
                    const double direction = g.increment >= 0.0 ? 1.0 : -1.0;
                    const float l = Kelmora::LoopCrossfade::read (left, g.position, g.region, direction);
                    const float rr = right != nullptr ? Kelmora::LoopCrossfade::read (right, g.position, g.region, direction) : l;
                    grainSum[0] += l * window * g.gainLeft;
                    grainSum[1] += rr * window * g.gainRight;
                    g.position += g.increment;
                    g.age += 1;
                    if (g.region.loop)
                        g.position = Kelmora::LoopCrossfade::wrap (g.position, g.region);
                    else if (g.position < (double) g.region.start || g.position >= (double) (g.region.end - 1))
                        g.active = false;
                }

                const float gain = v.velocity * v.envelope * 0.32f;
                v.lastOutput[0] = grainSum[0] * gain;
                v.lastOutput[1] = grainSum[1] * gain;
                sum[0] += v.lastOutput[0];
                sum[1] += v.lastOutput[1];

                bool anyGrain = false;
                for (auto& g : v.grains)
                    anyGrain = anyGrain || g.active;
                // The envelope reaches exactly 0 through the max above. Grains still running are
                // silent by then but hold the voice until they end.
                if (v.releasing && v.envelope == 0.0f && ! anyGrain)
                    freeVoice (v);
            }

            outLeft[i] += sum[0] + residual[0];
            if (outRight != nullptr)
                outRight[i] += sum[1] + residual[1];
            residual[0] *= residualDecay;
            residual[1] *= residualDecay;
        }

        // The playhead follows the newest active voice as a fraction of the whole sample, not of
        // the region. The length check avoids dividing by zero.
        const Voice* newest = nullptr;
        for (auto& v : voices)
            if (v.active && (newest == nullptr || v.order > newest->order))
                newest = &v;
        playhead = newest != nullptr && sample->lengthInSamples >= 2
                       ? (float) std::clamp (newest->scanPosition / (double) (sample->lengthInSamples - 1), 0.0, 1.0)
                       : -1.0f;
    }

    void launch (Voice& v, const Kelmora::LayerParameterSnapshot& s, const Kelmora::LoopCrossfade::Region& region,
                 int64_t start, int64_t end, int64_t L, double S)
    {
        // With all 24 slots busy the launch is dropped before any random draw.
        Grain* g = nullptr;
        for (auto& slot : v.grains)
            if (! slot.active)
            {
                g = &slot;
                break;
            }
        if (g == nullptr)
            return;

        // Jitter reaches half the region either way at 1: 0.2 over 1000 frames gives up to 100.
        // The draws run in the order jitter, pitch, reversal, pan; changing it alters every later
        // grain.
        const float jitter = (2.0f * v.random.nextFloat() - 1.0f) * s.grainPositionJitter * (float) L * 0.5f;
        double base = v.scanPosition;
        if (s.grainSpacingMode)
            base = v.scanPosition + v.spacingOffset;
        else
            v.spacingOffset = 0.0;
        double p = base + jitter;
        p = s.playbackLoop ? Kelmora::LoopCrossfade::wrap (p, region) : std::clamp (p, (double) start, (double) (end - 1));

        // Note 60 plays at the sample's own pitch; 72 doubles the speed. Fine tune is in
        // hundredths of a semitone.
        const double semitones = (double) (v.note - 60) + (double) s.coarseTune + (double) s.fineTune / 100.0
                                 + (double) ((2.0f * v.random.nextFloat() - 1.0f) * s.grainPitchJitter);
        const double speed = (S / sampleRate) * std::exp2 (semitones / 12.0);

        bool flipped = false;
        // Spacing mode skips this draw, so its random sequence differs. Probability 0 never flips
        // and 1 always does, as nextFloat stays below 1.
        if (! s.grainSpacingMode)
            flipped = s.grainReverseProbability > v.random.nextFloat();

        // Equal-power pan around a quarter of pi: spread 0 gives both sides about 0.707, spread 1
        // reaches hard left and nearly hard right.
        const float angle = ((2.0f * v.random.nextFloat() - 1.0f) * s.grainStereoSpread + 1.0f) * 0.7853982f;
        const float rounded = std::nearbyint ((float) sampleRate * (s.grainSize * 0.001f));
        const int length = rounded < 9.0f ? 8 : (int) rounded;

        g->active = true;
        g->position = p;
        g->increment = flipped != s.reverse ? -speed : speed;
        g->age = 0;
        g->length = length;
        g->gainLeft = std::cos (angle);
        g->gainRight = std::sin (angle);
        g->region = region;
        g->inverseLength = 1.0f / (float) length;

        // Added after placing, so this grain is unshifted and the next moves on. 10 ms of a 48000
        // Hz sample is 480 frames; looping over 1000 frames, the offsets run 480, 960, 440.
        if (s.grainSpacingMode && s.grainSpacing > 0.0f)
        {
            v.spacingOffset += (double) s.grainSpacing * 0.001 * S * (s.reverse ? -1.0 : 1.0);
            if (s.playbackLoop && L >= 2)
                v.spacingOffset = std::fmod (v.spacingOffset, (double) L);
            else
                v.spacingOffset = std::clamp (v.spacingOffset, (double) -L, (double) L);
        }
    }

    Voice voices[8] {};
    std::shared_ptr<const Kelmora::SampleData> sample;
    double sampleRate = 44100.0;
    float residual[2] { 0.0f, 0.0f };
    float residualDecay = 0.994f;
    // Never reset, so order values stay unique and a higher one means a later note.
    uint64_t noteCounter = 0;
    float playhead = -1.0f;
    Kelmora::LinearRamp reloop;
    bool reloopPrimed = false;
    int64_t lastStart = 0, lastEnd = 0;
    bool regionKnown = false;
};
} // namespace KelmoraTest
