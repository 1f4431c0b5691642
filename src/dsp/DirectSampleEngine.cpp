#include "dsp/DirectSampleEngine.h"

#include "dsp/LoopCrossfade.h"
#include "dsp/VoiceRules.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr float voiceLevel = 0.72f;

    struct Voice
    {
        bool active = false;
        bool releasing = false;
        int note = 60;
        float velocity = 1.0f;
        float envelope = 0.0f;
        float lastOutput[2] { 0.0f, 0.0f };
        double increment = 1.0;
        double position = 0.0;
        LoopCrossfade::Region region { 0, 1, 0, 1.0, false, 0.0f };
        double previousPosition = 0.0;
        LoopCrossfade::Region previousRegion { 0, 1, 0, 1.0, false, 0.0f };
        int switchRemaining = 0;
        int switchLength = 1;
        uint64_t order = 0;
    };

    bool sameExtent (const LoopCrossfade::Region& a, const LoopCrossfade::Region& b) noexcept
    {
        return a.start == b.start && a.end == b.end && a.crossfadeLength == b.crossfadeLength && a.loop == b.loop;
    }
}

struct DirectSampleEngine::Impl
{
    Voice voices[VoiceRules::maxVoices];
    std::shared_ptr<const SampleData> sample;
    double sampleRate = 44100.0;
    float residual[2] { 0.0f, 0.0f };
    float residualDecay = 0.994f;
    uint64_t noteCounter = 0;
    std::atomic<float> playhead { -1.0f };

    // Frames that can be read: a sample whose buffer is shorter than its
    // stated length plays only what its buffer holds.
    int64_t usableLength() const noexcept
    {
        if (sample == nullptr || sample->buffer.getNumChannels() <= 0)
            return 0;
        return std::min<int64_t> (sample->lengthInSamples, sample->buffer.getNumSamples());
    }

    void freeVoice (Voice& v) noexcept
    {
        v.active = false;
        v.releasing = false;
        v.envelope = 0.0f;
        v.position = 0.0;
        v.switchRemaining = 0;
    }

    void freeAllVoices() noexcept
    {
        for (auto& v : voices)
            freeVoice (v);
    }

    // The region the snapshot asks for in the current sample.
    LoopCrossfade::Region region (const LayerParameterSnapshot& snapshot) const noexcept
    {
        const int64_t n = usableLength();
        if (n <= 1)
            return { 0, 1, 0, 1.0, false, 0.0f };

        int64_t start = 0;
        int64_t end = n;
        if (snapshot.loop)
        {
            const auto s = (int64_t) ((float) (n - 1) * snapshot.sampleStart);
            const auto e = (int64_t) ((float) n * snapshot.sampleEnd);
            start = s < 0 ? 0 : std::min (s, n - 1);
            end = start >= e ? start + 1 : std::min (e, n);
        }

        return LoopCrossfade::makeRegion (start, end, snapshot.playbackLoop, snapshot.reloop, sample->sampleRate);
    }

    void handleMidi (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) noexcept
    {
        bool haveRegion = false;
        LoopCrossfade::Region chunkRegion;

        for (const auto metadata : midi)
        {
            const auto event = VoiceRules::parseNoteEvent (metadata.data, metadata.numBytes);
            switch (event.kind)
            {
                case VoiceRules::NoteEventKind::noteOn:
                {
                    if (usableLength() <= 0)
                        break; // no sample: note-ons are ignored
                    if (! haveRegion)
                    {
                        chunkRegion = region (snapshot);
                        haveRegion = true;
                    }

                    auto& v = voices[VoiceRules::pickVoice (voices)];
                    if (v.active)
                    {
                        // Stealing: the old sound decays from where it was.
                        residual[0] += v.lastOutput[0];
                        residual[1] += v.lastOutput[1];
                        v.lastOutput[0] = v.lastOutput[1] = 0.0f;
                    }

                    v.active = true;
                    v.releasing = false;
                    v.envelope = 0.0f;
                    v.note = event.note;
                    v.velocity = (float) event.velocity / 127.0f;
                    v.order = ++noteCounter;
                    v.switchRemaining = 0;
                    v.region = chunkRegion;
                    v.position = snapshot.reverse ? (double) (chunkRegion.end - 1) : (double) chunkRegion.start;
                    break;
                }
                case VoiceRules::NoteEventKind::noteOff:
                    for (auto& v : voices)
                        if (v.active && v.note == event.note)
                            v.releasing = true;
                    break;
                case VoiceRules::NoteEventKind::allNotesOff:
                    for (auto& v : voices)
                        if (v.active)
                            v.releasing = true;
                    break;
                case VoiceRules::NoteEventKind::other:
                    break;
            }
        }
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

    // The voices are rendered one after the other over a stretch of output,
    // each adding into these sums in voice order; the residual and the output
    // follow. Per output sample that is the same arithmetic in the same order
    // as visiting every voice for every sample, at a fraction of the cost.
    static constexpr int stretchLength = 256;
    float sumLeft[stretchLength] {};
    float sumRight[stretchLength] {};

    void render (juce::AudioBuffer<float>& buffer, const LayerParameterSnapshot& snapshot) noexcept
    {
        if (sample == nullptr || buffer.getNumChannels() <= 0 || sample->buffer.getNumChannels() <= 0)
            return;

        bool anyActive = false;
        for (const auto& v : voices)
            anyActive = anyActive || v.active;
        if (! anyActive)
        {
            playhead.store (-1.0f, std::memory_order_relaxed);
            return;
        }

        ChunkSettings settings;
        settings.target = region (snapshot);
        settings.steps = VoiceRules::envelopeSteps (sampleRate, snapshot.attack, snapshot.release);
        settings.switchLength = std::max (16, (int) std::nearbyint (0.006 * sampleRate));
        settings.edgeSamples = 0.005 * std::max (sampleRate, 1.0);
        const double rate = sample->sampleRate / std::max (sampleRate, 1.0);
        const double semitones = (double) snapshot.coarseTune + (double) snapshot.fineTune / 100.0;

        for (auto& v : voices)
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
        const int numSamples = buffer.getNumSamples();

        for (int offset = 0; offset < numSamples; offset += stretchLength)
        {
            const int n = std::min (stretchLength, numSamples - offset);
            std::fill_n (sumLeft, n, 0.0f);
            std::fill_n (sumRight, n, 0.0f);

            for (auto& v : voices)
                if (v.active)
                    renderVoice (v, n, settings);

            for (int i = 0; i < n; ++i)
            {
                const float left = sumLeft[i] + residual[0];
                const float right = sumRight[i] + residual[1];
                residual[0] *= residualDecay;
                residual[1] *= residualDecay;
                outLeft[offset + i] += left;
                if (outRight != outLeft)
                    outRight[offset + i] += right;
            }
        }

        publishPlayhead();
    }

    // Renders n samples of one voice into the sums; stops early when the voice ends.
    void renderVoice (Voice& v, int n, const ChunkSettings& s) noexcept
    {
        LoopCrossfade::Region region = v.region;
        bool needsSwitch = ! sameExtent (region, s.target);
        double position = v.position;
        double previousPosition = v.previousPosition;
        float envelope = v.envelope;
        int switchRemaining = v.switchRemaining;
        const bool releasing = v.releasing;
        const float velocity = v.velocity;
        const double increment = v.increment;
        const double direction = increment >= 0.0 ? 1.0 : -1.0;
        float lastLeft = v.lastOutput[0];
        float lastRight = v.lastOutput[1];
        bool ended = false;

        // The end of every sample, on both read paths: the voice's gain into
        // the sums, the step to the next position, and whether the voice has
        // ended (released to silence, or past the edge of a one-shot region
        // once no region switch is fading).
        auto finishSample = [&] (int i, float left, float right) noexcept -> bool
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
        };

        // The plain part of a looping region: no region switch, no loop
        // crossfade, no edge, every interpolation neighbour inside the region.
        // There the read is the bare cubic, which runs without the checks of
        // the full per-sample path and gives exactly what that path gives.
        auto renderPlainRun = [&] (int i) -> int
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
        };

        for (int i = 0; i < n; ++i)
        {
            i = renderPlainRun (i);
            if (ended || i >= n)
                break;

            envelope = VoiceRules::stepEnvelope (envelope, releasing, s.steps);

            // Region switch: crossfade from the old region to the new one.
            if (needsSwitch && switchRemaining == 0)
            {
                previousPosition = position;
                v.previousRegion = region;
                v.switchLength = s.switchLength;
                switchRemaining = s.switchLength;

                // A region shifted as a whole carries the voice with it.
                const int64_t move = s.target.start - region.start;
                const int64_t lengthChange = (s.target.end - s.target.start) - (region.end - region.start);
                if (move != 0 && lengthChange >= -1 && lengthChange <= 1)
                    position += (double) move;

                region = s.target;
                position = region.loop ? LoopCrossfade::wrap (position, region)
                                       : std::clamp (position, (double) region.start, (double) (region.end - 1));
                needsSwitch = false;
            }

            float edgeGain = 1.0f;
            if (! region.loop)
            {
                const double distance = direction < 0.0 ? position - (double) region.start
                                                        : (double) (region.end - 1) - position;
                edgeGain = (float) std::clamp (distance / std::max (std::abs (increment), 1e-9) / s.edgeSamples, 0.0, 1.0);
            }

            float left, right;
            LoopCrossfade::readStereo (s.left, s.right, position, region, direction, left, right);
            left *= edgeGain;
            right *= edgeGain;

            if (switchRemaining > 0)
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
        if (ended)
            freeVoice (v);
    }

    void publishPlayhead() noexcept
    {
        const Voice* newest = nullptr;
        for (const auto& v : voices)
            if (v.active && (newest == nullptr || v.order > newest->order))
                newest = &v;

        float value = -1.0f;
        if (newest != nullptr && sample != nullptr && sample->lengthInSamples >= 2)
            value = (float) std::clamp (newest->position / (double) (sample->lengthInSamples - 1), 0.0, 1.0);
        playhead.store (value, std::memory_order_relaxed);
    }

    void idle() noexcept
    {
        for (auto& v : voices)
        {
            if (! v.active)
                continue;
            if (v.releasing)
            {
                freeVoice (v);
            }
            else
            {
                v.envelope = 0.0f;
                v.switchRemaining = 0;
            }
        }
        playhead.store (-1.0f, std::memory_order_relaxed);
    }
};

DirectSampleEngine::DirectSampleEngine() : impl (std::make_unique<Impl>()) {}

DirectSampleEngine::~DirectSampleEngine() = default;

void DirectSampleEngine::prepare (double sampleRate, int, int)
{
    impl->sampleRate = sampleRate;
    impl->residualDecay = (float) std::exp (-1.0 / (std::max (sampleRate, 1.0) * 0.004));
    impl->residual[0] = impl->residual[1] = 0.0f;
    impl->freeAllVoices();
    impl->playhead.store (-1.0f, std::memory_order_relaxed);
}

void DirectSampleEngine::reset()
{
    impl->freeAllVoices();
    impl->playhead.store (-1.0f, std::memory_order_relaxed);
}

void DirectSampleEngine::setSample (std::shared_ptr<const SampleData> sample)
{
    impl->sample = std::move (sample);
    impl->freeAllVoices();
    impl->playhead.store (-1.0f, std::memory_order_relaxed);
}

void DirectSampleEngine::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                  const LayerParameterSnapshot& snapshot)
{
    impl->handleMidi (midi, snapshot);
    impl->render (buffer, snapshot);
}

void DirectSampleEngine::processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot)
{
    impl->handleMidi (midi, snapshot);
    impl->idle();
}

float DirectSampleEngine::getPlayheadPosition() const
{
    return impl->playhead.load (std::memory_order_relaxed);
}
}
