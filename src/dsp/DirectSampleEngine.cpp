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

        const auto target = region (snapshot);
        const auto steps = VoiceRules::envelopeSteps (sampleRate, snapshot.attack, snapshot.release);
        const double rate = sample->sampleRate / std::max (sampleRate, 1.0);
        const int switchLength = std::max (16, (int) std::nearbyint (0.006 * sampleRate));
        const double semitones = (double) snapshot.coarseTune + (double) snapshot.fineTune / 100.0;
        const double edgeSamples = 0.005 * std::max (sampleRate, 1.0);

        for (auto& v : voices)
            if (v.active)
            {
                const double increment = std::exp2 (((double) (v.note - 60) + semitones) / 12.0) * rate;
                v.increment = snapshot.reverse ? -increment : increment;
            }

        const float* sourceLeft = sample->buffer.getReadPointer (0);
        const float* sourceRight = sample->numChannels >= 2 && sample->buffer.getNumChannels() >= 2
                                       ? sample->buffer.getReadPointer (1)
                                       : sourceLeft;
        float* outLeft = buffer.getWritePointer (0);
        float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : outLeft;
        const int numSamples = buffer.getNumSamples();

        for (int i = 0; i < numSamples; ++i)
        {
            float sumLeft = 0.0f;
            float sumRight = 0.0f;

            for (auto& v : voices)
            {
                if (! v.active)
                    continue;

                v.envelope = VoiceRules::stepEnvelope (v.envelope, v.releasing, steps);

                if (v.switchRemaining == 0 && ! sameExtent (v.region, target))
                    beginRegionSwitch (v, target, switchLength);

                const auto& r = v.region;
                const double direction = v.increment >= 0.0 ? 1.0 : -1.0;

                float edgeGain = 1.0f;
                if (! r.loop)
                {
                    const double distance = direction < 0.0 ? v.position - (double) r.start
                                                            : (double) (r.end - 1) - v.position;
                    edgeGain = (float) std::clamp (distance / std::max (std::abs (v.increment), 1e-9) / edgeSamples, 0.0, 1.0);
                }

                float left, right;
                LoopCrossfade::readStereo (sourceLeft, sourceRight, v.position, r, direction, left, right);
                left *= edgeGain;
                right *= edgeGain;

                if (v.switchRemaining > 0)
                {
                    float oldLeft, oldRight;
                    LoopCrossfade::readStereo (sourceLeft, sourceRight, v.previousPosition, v.previousRegion,
                                               direction, oldLeft, oldRight);
                    v.previousPosition += v.increment;
                    if (v.previousRegion.loop)
                        v.previousPosition = LoopCrossfade::wrap (v.previousPosition, v.previousRegion);

                    const float t = (float) v.switchRemaining / (float) v.switchLength;
                    const float w = (3.0f - 2.0f * t) * t * t;
                    left += w * (oldLeft - left);
                    right += w * (oldRight - right);
                    --v.switchRemaining;
                }

                const float gain = v.velocity * v.envelope * voiceLevel;
                v.lastOutput[0] = left * gain;
                v.lastOutput[1] = right * gain;
                sumLeft += v.lastOutput[0];
                sumRight += v.lastOutput[1];

                v.position += v.increment;

                if (r.loop)
                {
                    v.position = LoopCrossfade::wrap (v.position, r);
                    if (v.releasing && v.envelope <= 0.0f)
                        freeVoice (v);
                }
                else if (v.switchRemaining == 0 && (v.position < (double) r.start || v.position > (double) (r.end - 1)))
                {
                    freeVoice (v);
                }
                else if (v.releasing && v.envelope <= 0.0f)
                {
                    freeVoice (v);
                }
            }

            sumLeft += residual[0];
            sumRight += residual[1];
            residual[0] *= residualDecay;
            residual[1] *= residualDecay;

            outLeft[i] += sumLeft;
            if (outRight != outLeft)
                outRight[i] += sumRight;
        }

        publishPlayhead();
    }

    static void beginRegionSwitch (Voice& v, const LoopCrossfade::Region& target, int switchLength) noexcept
    {
        v.previousPosition = v.position;
        v.previousRegion = v.region;
        v.switchLength = switchLength;
        v.switchRemaining = switchLength;

        const int64_t move = target.start - v.region.start;
        const int64_t lengthChange = (target.end - target.start) - (v.region.end - v.region.start);
        if (move != 0 && lengthChange >= -1 && lengthChange <= 1)
            v.position += (double) move;

        v.region = target;
        if (target.loop)
            v.position = LoopCrossfade::wrap (v.position, target);
        else
            v.position = std::clamp (v.position, (double) target.start, (double) (target.end - 1));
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

DirectSampleEngine::DirectSampleEngine() : impl (new Impl()) {}

DirectSampleEngine::~DirectSampleEngine()
{
    delete impl;
}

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
