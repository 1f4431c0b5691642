#pragma once

#include "dsp/LayerEffectsChain.h"
#include "dsp/LinearRamp.h"
#include "dsp/ModulationEngine.h"
#include "dsp/ModulationReadBack.h"
#include "dsp/PlaybackEngineRouter.h"
#include "dsp/SampleSlot.h"

#include <atomic>

namespace Kelmora
{
/** The audio engine of the instrument's one layer. Once per chunk it commits
    a newly submitted sample, smooths the loop region and the tuning, lets the
    router render the playback engines, applies the normalise gain, the
    layer's effects, gain, width and pan, and adds the layer to the chunk.
    After ten seconds of silence it skips its effects until a voice sounds.

    The modulation engine runs once per chunk before anything else reads the
    parameters; every later step reads its modulated copy of the snapshot. */
class KelmLayerEngine : public ModulationReadBack
{
public:
    KelmLayerEngine();
    ~KelmLayerEngine() override;

    //==============================================================================
    // Audio thread (prepare and reset from the host's prepare and release calls).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();

    /** Renders one chunk and adds it to `output`. */
    void process (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi,
                  const LayerParameterSnapshot& snapshot, double bpm, bool transportStarted);

    /** The host transport stopped: the Spectral engine drops its notes. */
    void transportStopped();

    //==============================================================================
    // Message thread.

    /** Hands a decoded sample to the audio thread (empty = no sample). At the
        start of the next chunk every engine switches to it and all sounding
        notes stop. */
    void submitSample (std::shared_ptr<const SampleData> sample);

    /** Hands an impulse response to the reverb, which takes it at its next
        pass. fileSampleRate is the file's own rate (0 when unknown). */
    void requestImpulseResponse (const juce::File& file, bool stereo, double seconds, float matchGain,
                                 double fileSampleRate = 0.0);
    void clearImpulseResponse();

    //==============================================================================
    // Any thread that is the message thread or the audio thread.

    /** The sample the audio thread has committed (empty when none). */
    std::shared_ptr<const SampleData> getCurrentSample() const;

    //==============================================================================
    // Read-backs for the editor: latest values, up to one chunk old.
    float getSpectralBufferFill() const;
    bool consumeSpectralUnderrunFlag();
    /** 0..1 of the sample, or -1 when nothing sounds. */
    float getSamplePlayheadPosition() const;

    int getCurrentImpulseResponseSize() const;
    bool hasImpulseResponse() const;
    bool isImpulseResponseReady() const;

    float getModulationSourceValue (int source) const;
    float getModulationDestinationValue (int destination) const;
    bool isModulationDestinationActive (int destination) const;

    /** The same two read-backs as the editor's knobs see them. */
    bool active (ModulationDestination destination) const override { return isModulationDestinationActive ((int) destination); }
    float value (ModulationDestination destination) const override { return getModulationDestinationValue ((int) destination); }

    /** How far modulation moved the region start and end in the last chunk
        (0..1 units); the waveform panel adds them to its markers. */
    struct RegionOffsets
    {
        float start = 0.0f;
        float end = 0.0f;
    };
    RegionOffsets getRegionModulationOffsets() const;

    /** The modulation engine, for its sequencer step and level read-backs. */
    const ModulationEngine& getModulationEngine() const noexcept { return modulation; }

    /** Message thread: the sample slot, for tests that watch samples leave. */
    const SampleSlot& getSampleSlot() const { return slot; }

    /** The reverb, for tests that hold its convolution loader up or wait for it. */
    ReverbProcessor& getReverb() noexcept { return chain.reverb; }

private:
    void applyEffects (juce::AudioBuffer<float>& buffer, const LayerParameterSnapshot& modulated, double bpm);
    void idleEffects (const LayerParameterSnapshot& modulated);
    void applyGainPanWidth (int numSamples, const LayerParameterSnapshot& modulated);

    SampleSlot slot;
    PlaybackEngineRouter router;
    LayerEffectsChain chain;
    ModulationEngine modulation;  // returns the modulated snapshot: see process

    juce::AudioBuffer<float> layerBuffer;
    LayerParameterSnapshot modulatedSnapshot {};

    LinearRamp gainSmoother { 1.0f };
    LinearRamp panSmoother { 0.0f };
    LinearRamp widthSmoother { 1.0f };
    LinearRamp normaliseSmoother { 1.0f };
    LinearRamp coarseSmoother { 0.0f };
    LinearRamp fineSmoother { 0.0f };

    bool tuningPrimed = false;
    int silenceLimit = 22050;
    int silentSamples = 0;
    std::atomic<float> startOffset { 0.0f };
    std::atomic<float> endOffset { 0.0f };
    double sampleRate = 44100.0;
    float smoothedStart = 0.0f;
    float smoothedEnd = 1.0f;
    bool regionPrimed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmLayerEngine)
};
}
