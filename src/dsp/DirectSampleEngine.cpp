#include "dsp/DirectSampleEngine.h"

#include "dsp/LoopCrossfade.h"
#include "dsp/VoiceRules.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr float voiceLevel = 0.72f;

    struct Voice : VoiceRules::VoiceState
    {
        double increment = 1.0;
        double position = 0.0;
        LoopCrossfade::Region region { 0, 1, 0, 1.0, false, 0.0f };
        double previousPosition = 0.0;
        LoopCrossfade::Region previousRegion { 0, 1, 0, 1.0, false, 0.0f };
        int switchRemaining = 0;
        int switchLength = 1;
    };

    bool sameExtent (const LoopCrossfade::Region& a, const LoopCrossfade::Region& b) noexcept
    {
        return a.start == b.start && a.end == b.end && a.crossfadeLength == b.crossfadeLength && a.loop == b.loop;
    }

    // What every voice of a chunk renders with.
    struct ChunkSettings
    {
        LoopCrossfade::Region target;
        VoiceRules::EnvelopeSteps steps;
        int switchLength = 16;
        double edgeSamples = 1.0;
        const float* left = nullptr;
        const float* right = nullptr;
    };

    // One voice rendering a stretch of output into the sums. It holds the
    // voice's playing state while it runs and writes it back at the end;
    // each part of an output sample is one step.
    class VoiceCursor
    {
    public:
        VoiceCursor (Voice& voice, const ChunkSettings& settings, float* sumLeftToAdd, float* sumRightToAdd) noexcept
            : v (voice),
              s (settings),
              sumLeft (sumLeftToAdd),
              sumRight (sumRightToAdd),
              region (voice.region),
              needsSwitch (! sameExtent (voice.region, settings.target)),
              position (voice.position),
              previousPosition (voice.previousPosition),
              envelope (voice.envelope),
              switchRemaining (voice.switchRemaining),
              releasing (voice.releasing),
              velocity (voice.velocity),
              increment (voice.increment),
              direction (voice.increment >= 0.0 ? 1.0 : -1.0),
              lastLeft (voice.lastOutput[0]),
              lastRight (voice.lastOutput[1])
        {
        }

        /** Renders samples [0, n) of the stretch, stopping early when the
            voice ends, and writes the voice's state back. True when the
            voice has ended and is to be freed. */
        bool render (int n) noexcept
        {
            for (int i = 0; i < n; ++i)
            {
                i = renderPlainRun (i, n);
                if (ended || i >= n)
                    break;

                envelope = VoiceRules::stepEnvelope (envelope, releasing, s.steps);
                if (needsSwitch && switchRemaining == 0)
                    beginRegionSwitch();

                const float gain = edgeGain();
                float left, right;
                LoopCrossfade::readStereo (s.left, s.right, position, region, direction, left, right);
                left *= gain;
                right *= gain;
                if (switchRemaining > 0)
                    fadeFromPreviousRegion (left, right);

                ended = finishSample (i, left, right);
                if (ended)
                    break;
            }

            v.region = region;
            v.position = position;
            v.previousPosition = previousPosition;
            v.envelope = envelope;
            v.switchRemaining = switchRemaining;
            v.lastOutput[0] = lastLeft;
            v.lastOutput[1] = lastRight;
            return ended;
        }

    private:
        // The plain part of a looping region: no region switch, no loop
        // crossfade, no edge, every interpolation neighbour inside the region.
        // There the read is the bare cubic, which runs without the checks of
        // the full per-sample path and gives exactly what that path gives.
        // Returns the first sample it did not render.
        int renderPlainRun (int i, int n) noexcept
        {
            const int64_t fade = region.crossfadeLength;
            const int64_t regionLength = region.end - region.start;
            if (switchRemaining != 0 || needsSwitch || ! region.loop || fade < 1 || fade > regionLength - 1)
                return i;

            const double low = direction >= 0.0 ? (double) (region.start + 1) : (double) (region.start + fade);
            const double high = direction >= 0.0 ? (double) (std::min (region.end - fade, region.end - 3))
                                                 : (double) (region.end - 3);
            const float* sourceLeft = s.left;
            const float* sourceRight = s.right;
            const bool mono = sourceLeft == sourceRight;

            for (; i < n; ++i)
            {
                if (! (position >= low && position < high))
                    return i;

                envelope = VoiceRules::stepEnvelope (envelope, releasing, s.steps);

                const auto k = (int64_t) position;
                const float f = (float) (position - (double) k);
                float left = sourceLeft[k];
                float right = sourceRight[k];
                if (f > 0.0f)
                {
                    left = LoopCrossfade::detail::cubic (sourceLeft[k - 1], left, sourceLeft[k + 1], sourceLeft[k + 2], f);
                    right = mono ? left
                                 : LoopCrossfade::detail::cubic (sourceRight[k - 1], right, sourceRight[k + 1], sourceRight[k + 2], f);
                }

                if (finishSample (i, left, right))
                {
                    ended = true;
                    return i + 1;
                }
            }
            return i;
        }

        // The region changed: the old one fades out over the switch length
        // while the new one fades in. A region shifted as a whole carries the
        // voice with it.
        void beginRegionSwitch() noexcept
        {
            previousPosition = position;
            v.previousRegion = region;
            v.switchLength = s.switchLength;
            switchRemaining = s.switchLength;

            const int64_t move = s.target.start - region.start;
            const int64_t lengthChange = (s.target.end - s.target.start) - (region.end - region.start);
            if (move != 0 && lengthChange >= -1 && lengthChange <= 1)
                position += (double) move;

            region = s.target;
            position = region.loop ? LoopCrossfade::wrap (position, region)
                                   : std::clamp (position, (double) region.start, (double) (region.end - 1));
            needsSwitch = false;
        }

        // 1 in a looping region; in a one-shot region the last 5 ms of output
        // before the edge fade out.
        float edgeGain() const noexcept
        {
            if (region.loop)
                return 1.0f;
            const double distance = direction < 0.0 ? position - (double) region.start
                                                    : (double) (region.end - 1) - position;
            return (float) std::clamp (distance / std::max (std::abs (increment), 1e-9) / s.edgeSamples, 0.0, 1.0);
        }

        // One sample of the region switch: the old region's read is mixed in
        // by a smoothstep that falls to 0 over the switch.
        void fadeFromPreviousRegion (float& left, float& right) noexcept
        {
            float oldLeft, oldRight;
            LoopCrossfade::readStereo (s.left, s.right, previousPosition, v.previousRegion, direction, oldLeft, oldRight);
            previousPosition += increment;
            if (v.previousRegion.loop)
                previousPosition = LoopCrossfade::wrap (previousPosition, v.previousRegion);

            const float t = (float) switchRemaining / (float) v.switchLength;
            const float w = (3.0f - 2.0f * t) * t * t;
            left += w * (oldLeft - left);
            right += w * (oldRight - right);
            --switchRemaining;
        }

        // The end of every sample, on both read paths: the voice's gain into
        // the sums, the step to the next position, and whether the voice has
        // ended (released to silence, or past the edge of a one-shot region
        // once no region switch is fading).
        bool finishSample (int i, float left, float right) noexcept
        {
            const float gain = velocity * envelope * voiceLevel;
            lastLeft = left * gain;
            lastRight = right * gain;
            sumLeft[i] += lastLeft;
            sumRight[i] += lastRight;

            position += increment;

            if (region.loop)
            {
                position = LoopCrossfade::wrap (position, region);
                return releasing && envelope <= 0.0f;
            }

            if (switchRemaining == 0 && (position < (double) region.start || position > (double) (region.end - 1)))
                return true;

            return releasing && envelope <= 0.0f;
        }

        Voice& v;
        const ChunkSettings& s;
        float* const sumLeft;
        float* const sumRight;
        LoopCrossfade::Region region;
        bool needsSwitch;
        double position;
        double previousPosition;
        float envelope;
        int switchRemaining;
        const bool releasing;
        const float velocity;
        const double increment;
        const double direction;
        float lastLeft;
        float lastRight;
        bool ended = false;
    };
}

struct DirectSampleEngineImpl
{
    VoiceRules::VoiceBank<Voice> bank;
    std::shared_ptr<const SampleData> sample;
    double sampleRate = 44100.0;

    void freeVoice (Voice& v) noexcept
    {
        v.free();
        v.position = 0.0;
        v.switchRemaining = 0;
    }

    // The region the snapshot asks for in the current sample.
    LoopCrossfade::Region region (const LayerParameterSnapshot& snapshot) const noexcept
    {
        const int64_t n = readableFrames (sample.get());
        if (n <= 1)
            return { 0, 1, 0, 1.0, false, 0.0f };

        const auto bounds = VoiceRules::regionBounds (n, snapshot.loop, snapshot.sampleStart, snapshot.sampleEnd);
        return LoopCrossfade::makeRegion (bounds.start, bounds.end, snapshot.playbackLoop, snapshot.reloop, sample->sampleRate);
    }

    void handleMidi (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) noexcept
    {
        bool haveRegion = false;
        LoopCrossfade::Region chunkRegion;

        bank.handleNotes (midi, readableFrames (sample.get()) > 0, [&] (Voice& v, const VoiceRules::NoteEvent&) noexcept
        {
            if (! haveRegion)
            {
                chunkRegion = region (snapshot);
                haveRegion = true;
            }
            v.switchRemaining = 0;
            v.region = chunkRegion;
            v.position = snapshot.reverse ? (double) (chunkRegion.end - 1) : (double) chunkRegion.start;
        });
    }

    void render (juce::AudioBuffer<float>& buffer, const LayerParameterSnapshot& snapshot) noexcept
    {
        if (sample == nullptr || buffer.getNumChannels() <= 0 || sample->buffer.getNumChannels() <= 0)
            return;

        if (! bank.anyActive())
        {
            bank.playhead.store (-1.0f, std::memory_order_relaxed);
            return;
        }

        ChunkSettings settings;
        settings.target = region (snapshot);
        settings.steps = VoiceRules::envelopeSteps (sampleRate, snapshot.attack, snapshot.release);
        settings.switchLength = std::max (16, (int) std::nearbyint (0.006 * sampleRate));
        settings.edgeSamples = 0.005 * std::max (sampleRate, 1.0);
        const double rate = sample->sampleRate / std::max (sampleRate, 1.0);
        const double semitones = (double) snapshot.coarseTune + (double) snapshot.fineTune / 100.0;

        for (auto& v : bank.voices)
            if (v.active)
            {
                const double increment = std::exp2 (((double) (v.note - 60) + semitones) / 12.0) * rate;
                v.increment = snapshot.reverse ? -increment : increment;
            }

        settings.left = sample->buffer.getReadPointer (0);
        settings.right = sample->numChannels >= 2 && sample->buffer.getNumChannels() >= 2
                             ? sample->buffer.getReadPointer (1)
                             : settings.left;
        float* outLeft = buffer.getWritePointer (0);
        float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : outLeft;
        bank.renderStretches (outLeft, outRight, buffer.getNumSamples(), [&] (int n) noexcept
        {
            for (auto& v : bank.voices)
                if (v.active)
                    renderVoice (v, n, settings);
        });

        bank.publishPlayhead ([this] (const Voice& newest) noexcept
        {
            return VoiceRules::shareOfSample (newest.position, sample->lengthInSamples);
        });
    }

    // Renders n samples of one voice into the sums; frees it when it ends.
    void renderVoice (Voice& v, int n, const ChunkSettings& s) noexcept
    {
        VoiceCursor cursor (v, s, bank.sumLeft, bank.sumRight);
        if (cursor.render (n))
            freeVoice (v);
    }

    void idle() noexcept
    {
        bank.idle ([this] (Voice& v) noexcept { freeVoice (v); },
                   [] (Voice& v) noexcept { v.switchRemaining = 0; });
    }

    void stopAll() noexcept
    {
        bank.stopAll ([this] (Voice& v) noexcept { freeVoice (v); });
    }
};

template class VoiceEngine<DirectSampleEngineImpl>;
}
