/*
 * Runs the four playback engines for each chunk and blends their outputs into one buffer, with
 * four weight ramps deciding which engines render and how loud each one is. `process` first aims
 * the ramps at the current settings, then lets each engine render or only follow the MIDI, then
 * mixes while moving the ramps on, and last publishes a playhead. That order matters, because the
 * choice of who renders relies on ramp values the mix has not advanced yet. `prepare` has to come
 * first, as it sizes the engine buffers and sets the ramp lengths.
 */
#include "dsp/PlaybackEngineRouter.h"

#include "dsp/FastTables.h"

#include <cmath>

namespace Kelmora
{
namespace
{
    void sizeAndClear (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        // The last argument keeps the memory already allocated when it is large enough, so a chunk
        // within the prepared channel count and block size costs no allocation here. The contents
        // are not kept, hence the clear.
        buffer.setSize (numChannels, numSamples, false, false, true);
        buffer.clear();
    }

    // Puts Direct beside the three engines a mode can pick, so a single switch can cover both the
    // mix at rest and the playhead.
    enum class Engine
    {
        granular,
        spectral,
        transwave,
        direct
    };

    /** The engine the playback mode picks: Granular at Granular (and below),
        Spectral at Spectral, Transwave at Transwave (and above). */
    Engine modeEngine (PlaybackMode mode) noexcept
    {
        if (mode <= PlaybackMode::granular)
            return Engine::granular;
        if (mode == PlaybackMode::spectral)
            return Engine::spectral;
        return Engine::transwave;
    }

    /** The engine the settings put in front: Direct while the engine is
        bypassed, else the mode's. Once every fade is over it is the only one
        heard. */
    Engine engineInFront (const LayerParameterSnapshot& snapshot) noexcept
    {
        return snapshot.bypassEngine ? Engine::direct : modeEngine (snapshot.engineMode);
    }
}

void PlaybackEngineRouter::prepare (const juce::dsp::ProcessSpec& spec)
{
    granular.prepare (spec);
    spectral.prepare (spec);
    transwave.prepare (spec);
    direct.prepare (spec);

    const int channels = std::max ((int) spec.numChannels, 1);
    const int samples = std::max ((int) spec.maximumBlockSize, 1);
    for (auto* buffer : { &granularBuffer, &spectralBuffer, &transwaveBuffer, &directBuffer })
    {
        // Allocates for the largest chunk up front; `sizeAndClear` later shrinks the buffer to
        // each chunk within this memory.
        buffer->setSize (channels, samples, false, true, false);
        buffer->clear();
    }

    // Whole samples in 25 ms, rounded down: 1200 at 48 kHz, 1102 at 44.1 kHz.
    const int rampLength = (int) std::floor (0.025 * spec.sampleRate);
    for (auto* ramp : { &granularWeight, &spectralWeight, &transwaveWeight, &directWeight })
        ramp->reset (rampLength);

    // The weights restart with Granular alone, whatever the settings are, so if the first chunk
    // asks for another engine it fades over from Granular.
    granularWeight.setCurrentAndTargetValue (1.0f);
    spectralWeight.setCurrentAndTargetValue (0.0f);
    transwaveWeight.setCurrentAndTargetValue (0.0f);
    directWeight.setCurrentAndTargetValue (0.0f);
    playhead.store (-1.0f, std::memory_order_relaxed);
}

// The weights are left as they are, so a crossfade under way carries on from where it was.
void PlaybackEngineRouter::reset()
{
    granular.reset();
    spectral.reset();
    transwave.reset();
    direct.reset();
    for (auto* buffer : { &granularBuffer, &spectralBuffer, &transwaveBuffer, &directBuffer })
        buffer->clear();
    playhead.store (-1.0f, std::memory_order_relaxed);
}

void PlaybackEngineRouter::setSample (std::shared_ptr<const SampleData> sample)
{
    granular.setSample (sample);
    spectral.setSample (sample);
    transwave.setSample (sample);
    // The move must come last: it leaves `sample` empty, and the calls above each need their own
    // copy of the pointer.
    direct.setSample (std::move (sample));
    playhead.store (-1.0f, std::memory_order_relaxed);
}

// Only the Spectral engine is told of the stop. The playhead reads -1 until the next `process`
// publishes a position again.
void PlaybackEngineRouter::transportStopped()
{
    spectral.stopForTransport();
    spectralBuffer.clear();
    playhead.store (-1.0f, std::memory_order_relaxed);
}

float PlaybackEngineRouter::getSpectralBufferFill() const
{
    return spectral.getBufferFill();
}

bool PlaybackEngineRouter::consumeSpectralUnderrunFlag()
{
    return spectral.consumeUnderrunFlag();
}

void PlaybackEngineRouter::process (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi,
                                    const LayerParameterSnapshot& snapshot)
{
    const int numSamples = out.getNumSamples();
    const int numChannels = out.getNumChannels();
    const Engine ofMode = modeEngine (snapshot.engineMode);
    // The two differ only under bypass. With Spectral as the mode and the bypass on, the Spectral
    // and Direct weights both head for 1.
    const Engine inFront = engineInFront (snapshot);

    // The mode's engine keeps its weight behind the bypass: the Direct
    // engine's weight fades the mode engines out and in as a whole.
    setRampTarget (granularWeight, ofMode == Engine::granular ? 1.0f : 0.0f);
    setRampTarget (spectralWeight, ofMode == Engine::spectral ? 1.0f : 0.0f);
    setRampTarget (transwaveWeight, ofMode == Engine::transwave ? 1.0f : 0.0f);
    setRampTarget (directWeight, inFront == Engine::direct ? 1.0f : 0.0f);

    // Both ends of the ramp count: an engine fading out has a target of 0 but still sounds, and
    // one about to fade in has a current value of 0 but must render from this chunk on.
    auto heard = [] (const LinearRamp& ramp) { return ramp.getCurrentValue() > 0.0f || ramp.getTargetValue() > 0.0f; };
    const bool directAudible = heard (directWeight);

    // An engine that runs renders into its own cleared buffer; one that does
    // not still sees every MIDI event, so it holds the notes when it fades in.
    auto run = [&] (PlaybackEngine& engine, juce::AudioBuffer<float>& buffer, bool shouldRun) -> const juce::AudioBuffer<float>*
    {
        if (! shouldRun)
        {
            engine.processSilent (midi, snapshot);
            return nullptr;
        }
        sizeAndClear (buffer, numChannels, numSamples);
        engine.process (buffer, midi, snapshot);
        return &buffer;
    };

    // With Direct fully in, the mode engines would be multiplied by zero, so they need not render.
    // The target is checked too, so that the chunk in which the bypass is lifted already has the
    // mode's engine rendering for the fade.
    const bool directInFront = directWeight.getCurrentValue() >= 1.0f && directWeight.getTargetValue() >= 1.0f;

    const auto* granularOut = run (granular, granularBuffer, ! directInFront && heard (granularWeight));
    const auto* spectralOut = run (spectral, spectralBuffer, ! directInFront && heard (spectralWeight));
    const auto* transwaveOut = run (transwave, transwaveBuffer, ! directInFront && heard (transwaveWeight));
    const auto* directOut = run (direct, directBuffer, directInFront || directAudible);

    // Has to be read before either branch below advances the ramps.
    const bool moving = granularWeight.isSmoothing() || spectralWeight.isSmoothing()
                        || transwaveWeight.isSmoothing() || directWeight.isSmoothing();

    if (moving)
    {
        // Equal-power crossfade, sample by sample, with table sines.
        const float* table = FastTables::sineTable().data();
        for (int i = 0; i < numSamples; ++i)
        {
            // A weight of 0..1 maps to a quarter sine cycle. Halfway through a mode change both
            // engines have weight 0.5 and gain sin(45°), about 0.707, so their squares add up to
            // 1. Each ramp steps once per sample, outside the channel loop, so the channels share
            // the same gains.
            const float gG = granularGain * FastTables::sineOfCycle (table, granularWeight.getNextValue() * 0.25f);
            const float gS = FastTables::sineOfCycle (table, spectralWeight.getNextValue() * 0.25f);
            const float gT = FastTables::sineOfCycle (table, transwaveWeight.getNextValue() * 0.25f);
            const float d = directWeight.getNextValue() * 0.25f;
            const float sD = FastTables::sineOfCycle (table, d);
            // A quarter cycle ahead turns the sine into a cosine: at Direct weight 0 the mode
            // engines get 1 and Direct 0, at weight 1 the reverse.
            const float cD = FastTables::sineOfCycle (table, d + 0.25f);

            for (int c = 0; c < numChannels; ++c)
            {
                float modeSum = 0.0f;
                if (granularOut != nullptr)
                    modeSum += gG * granularOut->getSample (c, i);
                if (spectralOut != nullptr)
                    modeSum += gS * spectralOut->getSample (c, i);
                if (transwaveOut != nullptr)
                    modeSum += gT * transwaveOut->getSample (c, i);

                float value = modeSum * cD;
                if (directOut != nullptr)
                    value += sD * directOut->getSample (c, i);
                out.setSample (c, i, value);
            }
        }
    }
    else
    {
        for (auto* ramp : { &granularWeight, &spectralWeight, &transwaveWeight, &directWeight })
            ramp->skip (numSamples);

        // At rest every weight is at its target, so the engine in front is
        // the one heard, alone and at full weight.
        const juce::AudioBuffer<float>* source = nullptr;
        float gain = 1.0f;
        switch (inFront)
        {
            case Engine::direct:    source = directOut; break;
            // The boost must match the one in the crossfade branch, or the level would jump when a
            // fade ends.
            case Engine::granular:  source = granularOut; gain = granularGain; break;
            case Engine::spectral:  source = spectralOut; break;
            case Engine::transwave: source = transwaveOut; break;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            if (source == nullptr)
            {
                // `out` may still hold earlier audio, so silence has to be written explicitly.
                out.clear (c, 0, numSamples);
                continue;
            }
            out.copyFrom (c, 0, *source, c, 0, numSamples);
            if (gain != 1.0f)
                out.applyGain (c, 0, numSamples, gain);
        }
    }

    // During a fade the playhead is already that of the engine faded to.
    float position = -1.0f;
    switch (inFront)
    {
        case Engine::direct:    position = direct.getPlayheadPosition(); break;
        case Engine::granular:  position = granular.getPlayheadPosition(); break;
        case Engine::spectral:  position = spectral.getPlayheadPosition(); break;
        case Engine::transwave: position = transwave.getPlayheadPosition(); break;
    }
    // Relaxed order is enough, as the position is a lone value and no other data is published with
    // it.
    playhead.store (position, std::memory_order_relaxed);
}
}
