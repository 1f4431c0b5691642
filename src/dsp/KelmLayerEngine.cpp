/*
 * Renders one sample layer chunk by chunk and adds it to the caller's buffer. Each chunk takes a
 * modulated copy of the parameters, smooths its region and tuning, lets the router render into a
 * private layer buffer, then runs normalise gain, effects and gain, pan and width over that
 * buffer. The order matters: modulation fills the copy that every later stage reads, and the
 * smoothed values must be written back before the router sees them. The silence count carries over
 * between chunks and decides whether the effects run at all. Preparation sets the ramp lengths and
 * the silence limit, so it has to come before processing.
 */
#include "dsp/KelmLayerEngine.h"

#include "dsp/Decibels.h"

#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr float quarterPi = 0.78539819f;
    constexpr float silenceThreshold = 0.000001f;

    // True only for exact digital zero, not for quiet sound. The cleared flag comes first because
    // it spares a scan of the samples.
    bool isSilent (const juce::AudioBuffer<float>& buffer) noexcept
    {
        return buffer.hasBeenCleared() || buffer.getNumSamples() == 0
               || buffer.getMagnitude (0, buffer.getNumSamples()) == 0.0f;
    }
}

KelmLayerEngine::KelmLayerEngine() = default;
KelmLayerEngine::~KelmLayerEngine() = default;

// Sets every smoother to a neutral value and marks region and tuning as unprimed, so the first
// chunk jumps to its own settings instead of gliding there. The silence limit is ten seconds in
// samples, for example 480000 at 48 kHz, and never less than 1.
void KelmLayerEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    router.prepare (spec);

    const double newSampleRate = spec.sampleRate;
    const int blockSize = (int) spec.maximumBlockSize;
    const int numChannels = (int) spec.numChannels;
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    silenceLimit = std::max ((int) std::nearbyint (sampleRate * 10.0), 1);
    silentSamples = 0;
    regionPrimed = false;

    // The effects and modulation get the fallback rate of 44100 when the host's rate is not
    // positive.
    const juce::dsp::ProcessSpec stageSpec { sampleRate, spec.maximumBlockSize, spec.numChannels };
    chain.prepare (stageSpec);
    modulation.prepare (stageSpec);

    layerBuffer.setSize (std::max (numChannels, 1), std::max (blockSize, 1), false, true, false);
    layerBuffer.clear();

    // A rate that is not positive becomes 0 here, which gives ramps of zero steps, so values jump
    // to their targets. At 48 kHz the 25 ms ramps take 1200 steps, coarse tuning 3840 and fine
    // tuning 1920.
    const double rate = newSampleRate > 0.0 ? newSampleRate : 0.0;
    gainSmoother.reset ((int) std::floor (0.025 * rate));
    panSmoother.reset ((int) std::floor (0.025 * rate));
    widthSmoother.reset ((int) std::floor (0.025 * rate));
    normaliseSmoother.reset ((int) std::floor (0.025 * rate));
    coarseSmoother.reset ((int) std::floor (0.08 * rate));
    fineSmoother.reset ((int) std::floor (0.04 * rate));

    gainSmoother.setCurrentAndTargetValue (1.0f);
    widthSmoother.setCurrentAndTargetValue (1.0f);
    normaliseSmoother.setCurrentAndTargetValue (1.0f);
    panSmoother.setCurrentAndTargetValue (0.0f);
    coarseSmoother.setCurrentAndTargetValue (0.0f);
    fineSmoother.setCurrentAndTargetValue (0.0f);

    tuningPrimed = false;
}

// Drops the sound held by the stages but keeps the ramp lengths set by preparation. With tuning
// unprimed again, the next chunk starts at its own tuning rather than gliding from the old one.
void KelmLayerEngine::reset()
{
    router.reset();
    chain.reset();
    modulation.reset();
    layerBuffer.clear();
    normaliseSmoother.setCurrentAndTargetValue (1.0f);
    tuningPrimed = false;
}

// Only the router is told; the effects and modulation keep their state.
void KelmLayerEngine::transportStopped()
{
    router.transportStopped();
}

void KelmLayerEngine::process (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                               const LayerParameterSnapshot& snapshot, double bpm, bool transportStarted)
{
    // 1. A newly submitted sample replaces the old one and stops every note.
    if (slot.commitPending())
        router.setSample (slot.current());

    const int numSamples = output.getNumSamples();
    const int numChannels = output.getNumChannels();
    if (numSamples < 0 || numChannels <= 0)
        return;

    // 2. The layer buffer grows only when a chunk is larger than before.
    layerBuffer.setSize (numChannels, numSamples, false, false, true);
    // Resizing may leave the previous chunk's samples in place, so they are wiped before the
    // router renders.
    layerBuffer.clear();

    // 3. Modulation: every source once for the chunk, then the matrix. The
    //    parameters stay as the host set them; the rest of the chunk reads the
    //    modulated copy.
    auto& modulated = modulatedSnapshot;
    modulated = modulation.process (snapshot, midi, bpm, numSamples, transportStarted);

    // 4. How far modulation moved the region, for the waveform markers.
    startOffset.store (modulated.sampleStart - snapshot.sampleStart, std::memory_order_relaxed);
    // Both offsets are taken before smoothing and clamping, so they show the raw modulation.
    endOffset.store (modulated.sampleEnd - snapshot.sampleEnd, std::memory_order_relaxed);

    // 5. Region smoothing: one pole per chunk with a 30 ms time constant.
    if (! regionPrimed)
    {
        smoothedStart = modulated.sampleStart;
        smoothedEnd = modulated.sampleEnd;
        regionPrimed = true;
    }
    else
    {
        // The coefficient depends on chunk length, which keeps the glide time the same for any
        // chunk size. With 480 samples at 48 kHz, a is exp(-1/3), about 0.72, so the value covers
        // about 28% of the remaining distance. An empty chunk gives a = 1 and moves nothing.
        const float a = std::exp ((float) numSamples / ((float) sampleRate * -0.03f));
        auto follow = [a] (float& value, float target)
        {
            value += (1.0f - a) * (target - value);
            // The pole only approaches its target, so the last tiny step is closed by hand.
            if (std::abs (target - value) <= 1e-7f)
                value = target;
        };
        follow (smoothedStart, modulated.sampleStart);
        follow (smoothedEnd, modulated.sampleEnd);
    }
    // The region handed on is never empty or reversed: a start of 0.6 with an end of 0.4 yields an
    // end of 0.600001. The cap on start leaves room for that minimum below 1. The smoothed members
    // stay unclamped.
    const float start = std::clamp (smoothedStart, 0.0f, 0.999999f);
    modulated.sampleStart = start;
    modulated.sampleEnd = smoothedEnd < start + 0.000001f ? start + 0.000001f : std::min (smoothedEnd, 1.0f);

    // 6. Tuning glides; the engines see the value at the end of the chunk.
    if (! tuningPrimed)
    {
        coarseSmoother.setCurrentAndTargetValue (modulated.coarseTune);
        fineSmoother.setCurrentAndTargetValue (modulated.fineTune);
        tuningPrimed = true;
    }
    else
    {
        setRampTarget (coarseSmoother, modulated.coarseTune);
        setRampTarget (fineSmoother, modulated.fineTune);
    }
    modulated.coarseTune = coarseSmoother.skip (numSamples);
    modulated.fineTune = fineSmoother.skip (numSamples);

    // 7. The playback engines. A chunk without samples ends here: its events
    //    (notes, all-notes-off) reached every engine, and nothing is rendered.
    router.process (layerBuffer, midi, modulated);
    if (numSamples == 0)
        return;

    // 8. Silence gate: after ten silent seconds the effects stop running.
    const bool routerSilent = isSilent (layerBuffer);
    // The router has already run, so a chunk in which a note sounds passes the gate at once. The
    // count reaches the limit only while the router is silent and the processed layer stays below
    // the threshold, so an effect tail holds the gate open.
    if (routerSilent && silentSamples >= silenceLimit)
    {
        idleEffects (modulated);
        return;
    }

    // 9. Normalise gain.
    const auto* sample = slot.currentRaw();
    // Without a sample, or with normalise off, the gain ramps back to 1.
    setRampTarget (normaliseSmoother, sample != nullptr && modulated.normalise ? sample->normalisationGain : 1.0f);
    if (normaliseSmoother.isSmoothing())
    {
        // Samples form the outer loop so that all channels share each step of the ramp.
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = normaliseSmoother.getNextValue();
            for (int c = 0; c < numChannels; ++c)
                layerBuffer.setSample (c, i, layerBuffer.getSample (c, i) * g);
        }
    }
    else
    {
        const float g = normaliseSmoother.getTargetValue();
        if (g != 1.0f)
            layerBuffer.applyGain (g);
    }

    // 10. Effects.
    applyEffects (layerBuffer, modulated, bpm);

    // 11. Gain, pan and width.
    applyGainPanWidth (numSamples, modulated);

    // 12. Silence count.
    if (routerSilent && layerBuffer.getMagnitude (0, numSamples) < silenceThreshold)
        silentSamples = std::min (silentSamples + std::min (numSamples, silenceLimit), silenceLimit);
    else
        silentSamples = 0;

    // 13. Add the layer to the chunk.
    for (int c = 0; c < numChannels; ++c)
        output.addFrom (c, 0, layerBuffer, c, 0, numSamples);
}

// Pan follows an equal-power law: -1 gives gains of 1 and 0, and the centre gives about 0.707 on
// both sides.
void KelmLayerEngine::applyGainPanWidth (int numSamples, const LayerParameterSnapshot& modulated)
{
    setRampTarget (gainSmoother, gainFromDecibels (modulated.outputGain));
    setRampTarget (panSmoother, modulated.outputPan);
    setRampTarget (widthSmoother, modulated.outputWidth);

    // Read before the loop advances the smoother. A resting pan keeps the two gains computed here
    // and avoids a sine and cosine per sample.
    const bool panMoving = panSmoother.isSmoothing();
    const float targetAngle = (panSmoother.getTargetValue() + 1.0f) * quarterPi;
    float leftPan = std::cos (targetAngle);
    float rightPan = std::sin (targetAngle);

    float* left = layerBuffer.getWritePointer (0);
    // In mono both pointers are the same, so the side signal is zero, width has no effect and the
    // second write is skipped.
    float* right = layerBuffer.getNumChannels() > 1 ? layerBuffer.getWritePointer (1) : left;

    // Width on the mid and side of one sample, then gain and pan.
    auto place = [left, right] (int i, float g, float w, float leftGain, float rightGain) noexcept
    {
        // Both inputs are read before either is overwritten.
        const float l = left[i];
        const float r = right[i];
        const float mid = (l + r) * 0.5f;
        // With left 1 and right 0, width 0 gives 0.5 on both sides, width 1 changes nothing and
        // width 2 gives 1.5 and -0.5, before gain and pan.
        const float side = w * (l - r) * 0.5f;
        left[i] = g * leftGain * (mid + side);
        if (right != left)
            right[i] = g * rightGain * (mid - side);
    };

    // At rest (the usual chunk) every sample has the same gain, pan and width.
    if (! gainSmoother.isSmoothing() && ! panMoving && ! widthSmoother.isSmoothing())
    {
        const float g = gainSmoother.getTargetValue();
        const float w = widthSmoother.getTargetValue();
        for (int i = 0; i < numSamples; ++i)
            place (i, g, w, leftPan, rightPan);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // All three smoothers advance on every sample, even those at rest, so each ramp keeps its
        // time.
        const float g = gainSmoother.getNextValue();
        const float p = panSmoother.getNextValue();
        const float w = widthSmoother.getNextValue();
        if (panMoving)
        {
            const float angle = (p + 1.0f) * quarterPi;
            leftPan = std::cos (angle);
            rightPan = std::sin (angle);
        }
        place (i, g, w, leftPan, rightPan);
    }
}

void KelmLayerEngine::applyEffects (juce::AudioBuffer<float>& buffer, const LayerParameterSnapshot& modulated, double bpm)
{
    chain.process (buffer, modulated, bpm);
}

void KelmLayerEngine::idleEffects (const LayerParameterSnapshot& modulated)
{
    // While the layer is gated, impulse-response requests are still taken.
    chain.reverb.idle (modulated.reverb);
}

// Only hands the sample over; the next processed chunk commits it and passes it to the router.
void KelmLayerEngine::submitSample (std::shared_ptr<const SampleData> sample)
{
    slot.submit (std::move (sample));
}

void KelmLayerEngine::requestImpulseResponse (const juce::File& file, bool stereo, double seconds, float matchGain,
                                              double fileSampleRate)
{
    chain.requestImpulseResponse (file, stereo, seconds, matchGain, fileSampleRate);
}

void KelmLayerEngine::clearImpulseResponse()
{
    chain.clearImpulseResponse();
}

std::shared_ptr<const SampleData> KelmLayerEngine::getCurrentSample() const
{
    return slot.getCurrent();
}

float KelmLayerEngine::getSpectralBufferFill() const { return router.getSpectralBufferFill(); }
bool KelmLayerEngine::consumeSpectralUnderrunFlag() { return router.consumeSpectralUnderrunFlag(); }
float KelmLayerEngine::getSamplePlayheadPosition() const { return router.getPlayheadPosition(); }

int KelmLayerEngine::getCurrentImpulseResponseSize() const { return chain.getCurrentImpulseResponseSize(); }
bool KelmLayerEngine::hasImpulseResponse() const { return chain.hasImpulseResponse(); }
bool KelmLayerEngine::isImpulseResponseReady() const { return chain.reverb.isImpulseResponseReady(); }

float KelmLayerEngine::getModulationSourceValue (int source) const { return modulation.getSourceValue (source); }
float KelmLayerEngine::getModulationDestinationValue (int destination) const { return modulation.getDestinationValue (destination); }
bool KelmLayerEngine::isModulationDestinationActive (int destination) const { return modulation.isDestinationActive (destination); }

KelmLayerEngine::RegionOffsets KelmLayerEngine::getRegionModulationOffsets() const
{
    // The two loads are independent, so a reader may see a start and an end from different chunks.
    return { startOffset.load (std::memory_order_relaxed), endOffset.load (std::memory_order_relaxed) };
}
}
