#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "core/ParameterSnapshot.h"
#include "dsp/MasterSafetyLimiter.h"

// The plug-in instance: owns every part of the instrument for its life, answers
// the host and runs the audio callback, which cuts each host block into chunks
// of at most the prepared block size.
class KelmoraAudioProcessor : public juce::AudioProcessor,
                              public juce::ChangeBroadcaster
{
public:
    KelmoraAudioProcessor();
    ~KelmoraAudioProcessor() override;

    const juce::String getName() const override { return "Kelmora"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 30.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // Editor size, clamped to what the window supports.
    void setLastEditorSize (int width, int height);

private:
    int maxChunkSize = 0;
    juce::MidiBuffer chunkMidi;

public:
    juce::UndoManager undoManager { 50000, 64 };
    juce::AudioProcessorValueTreeState parameters;

private:
    // Every parameter's value resolved once, so the per-chunk snapshot needs no lookups.
    Kelmora::ParameterSnapshot::Reader snapshotReader { parameters };
    juce::ValueTree defaultState;

public:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;
    Kelmora::MasterSafetyLimiter limiter;

private:
    juce::CriticalSection documentLock;
    juce::String currentPresetName { "Init" };
    juce::String statusText;

public:
    bool isLoadingSample = false;
    // Written by the audio thread once per chunk, read by the user interface.
    std::atomic<double> hostBpm { 120.0 };

private:
    bool wasPlaying = false;
    int declickLength = 0;
    int declickSpan = 0;
    int declickRemaining = 0;
    float declickOffset[2] {};
    float lastOutputSample[2] {};
    bool haveLastOutput = false;
    bool haveLastPosition = false;
    juce::int64 lastPositionSamples = 0;
    int lastBlockLength = 0;
    bool haveLastPpq = false;
    double lastPpq = 0.0;

public:
    juce::MemoryBlock auditionSnapshot;
    juce::File auditionPresetFile;
    bool isAuditioning = false;

    // Shared with the editor: the preset browser's preview note and disco mode.
    std::atomic<bool> previewNoteRequested { false };
    bool previewNoteRemembered = false;
    std::atomic<bool> discoMode { false };
    std::atomic<float> discoBassLevel { 0.0f };
    std::atomic<float> discoTrebleLevel { 0.0f };

private:
    float meterLowpassCoefficient = 0.02f;
    float meterDecay = 0.999f;
    float meterLowpassState = 0.0f;
    float bassPeak = 0.0f;
    float treblePeak = 0.0f;

public:
    int randomiseCounter = 0;

private:
    bool previewSounding = false;
    bool previewRetrigger = false;
    bool previewStoppedByMidi = false;
    const void* lastSeenSample = nullptr; // identity only, never dereferenced
    bool haveLastSeenSample = false;

public:
    int lastEditorWidth = 1120;
    int lastEditorHeight = 850;

private:
    juce::Random random { 0x4b656c6d }; // fixed seed: every instance repeats the same randomiser sequence

protected:
    // One chunk of at most the prepared block size, on the audio thread.
    virtual void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

private:
    struct Transport
    {
        bool playing = false;
        bool jump = false;
        bool wrap = false;
        bool started = false;
        bool stopped = false;
        juce::Optional<juce::int64> samplePosition;
        juce::Optional<double> ppqPosition;
    };

    void handlePreviewNote (juce::MidiBuffer& midi);
    Transport readTransport (int chunkLength);
    void applyOutputGain (juce::AudioBuffer<float>& buffer, float masterOutputGainDb);
    void applyDeclick (juce::AudioBuffer<float>& buffer, bool startFade);
    void followDiscoLevels (const juce::AudioBuffer<float>& buffer);
    void rememberTransport (const Transport& transport, int chunkLength);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessor)
};
