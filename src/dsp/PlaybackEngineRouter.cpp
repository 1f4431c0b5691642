#include "dsp/PlaybackEngineRouter.h"

#include "dsp/FastTables.h"

#include <cmath>

namespace Kelmora
{
namespace
{
    void sizeAndClear (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        buffer.setSize (numChannels, numSamples, false, false, true);
        buffer.clear();
    }
}

void PlaybackEngineRouter::prepare (double sampleRate, int blockSize, int numChannels)
{
    granular.prepare (sampleRate, blockSize, numChannels);
    spectral.prepare (sampleRate, blockSize, numChannels);
    transwave.prepare (sampleRate, blockSize, numChannels);
    direct.prepare (sampleRate, blockSize, numChannels);

    const int channels = std::max (numChannels, 1);
    const int samples = std::max (blockSize, 1);
    for (auto* buffer : { &granularBuffer, &spectralBuffer, &transwaveBuffer, &directBuffer })
    {
        buffer->setSize (channels, samples, false, true, false);
        buffer->clear();
    }

    const int rampLength = (int) std::floor (0.025 * sampleRate);
    for (auto* ramp : { &granularWeight, &spectralWeight, &transwaveWeight, &directWeight })
        ramp->reset (rampLength);

    granularWeight.setCurrentAndTargetValue (1.0f);
    spectralWeight.setCurrentAndTargetValue (0.0f);
    transwaveWeight.setCurrentAndTargetValue (0.0f);
    directWeight.setCurrentAndTargetValue (0.0f);
    playhead.store (-1.0f, std::memory_order_relaxed);
}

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
    direct.setSample (std::move (sample));
    playhead.store (-1.0f, std::memory_order_relaxed);
}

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
    const int mode = snapshot.engineMode;

    setRampTarget (granularWeight, mode <= 0 ? 1.0f : 0.0f);
    setRampTarget (spectralWeight, mode == 1 ? 1.0f : 0.0f);
    setRampTarget (transwaveWeight, mode >= 2 ? 1.0f : 0.0f);
    setRampTarget (directWeight, snapshot.bypassEngine ? 1.0f : 0.0f);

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

    const bool directInFront = directWeight.getCurrentValue() >= 1.0f && directWeight.getTargetValue() >= 1.0f;

    const auto* granularOut = run (granular, granularBuffer, ! directInFront && heard (granularWeight));
    const auto* spectralOut = run (spectral, spectralBuffer, ! directInFront && heard (spectralWeight));
    const auto* transwaveOut = run (transwave, transwaveBuffer, ! directInFront && heard (transwaveWeight));
    const auto* directOut = run (direct, directBuffer, directInFront || directAudible);

    const bool moving = granularWeight.isSmoothing() || spectralWeight.isSmoothing()
                        || transwaveWeight.isSmoothing() || directWeight.isSmoothing();

    if (moving)
    {
        // Equal-power crossfade, sample by sample, with table sines.
        const float* table = FastTables::sineTable().data();
        for (int i = 0; i < numSamples; ++i)
        {
            const float gG = granularGain * FastTables::sineOfCycle (table, granularWeight.getNextValue() * 0.25f);
            const float gS = FastTables::sineOfCycle (table, spectralWeight.getNextValue() * 0.25f);
            const float gT = FastTables::sineOfCycle (table, transwaveWeight.getNextValue() * 0.25f);
            const float d = directWeight.getNextValue() * 0.25f;
            const float sD = FastTables::sineOfCycle (table, d);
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

        const juce::AudioBuffer<float>* source = nullptr;
        float gain = 1.0f;
        if (directAudible)
            source = directOut;
        else if (mode <= 0)
            source = granularOut, gain = granularGain;
        else if (mode == 1)
            source = spectralOut;
        else
            source = transwaveOut;

        for (int c = 0; c < numChannels; ++c)
        {
            if (source == nullptr)
            {
                out.clear (c, 0, numSamples);
                continue;
            }
            out.copyFrom (c, 0, *source, c, 0, numSamples);
            if (gain != 1.0f)
                out.applyGain (c, 0, numSamples, gain);
        }
    }

    float position = -1.0f;
    if (snapshot.bypassEngine)
        position = direct.getPlayheadPosition();
    else if (mode <= 0)
        position = granular.getPlayheadPosition();
    else if (mode == 1)
        position = spectral.getPlayheadPosition();
    else
        position = transwave.getPlayheadPosition();
    playhead.store (position, std::memory_order_relaxed);
}
}
