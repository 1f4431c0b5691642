#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/FactoryContentRegistry.h"
#include "core/HostTransport.h"
#include "core/PresetManager.h"
#include "core/PreviewNote.h"
#include "core/Randomiser.h"
#include "core/ParameterSnapshotReader.h"
#include "core/SampleLoadService.h"
#include "dsp/KelmLayerEngine.h"
#include "dsp/MasterBus.h"
#include "midi/MidiMapping.h"
#include "ui/KelmTheme.h"
#include "ui/settings/KelmUpdate.h"

namespace Kelmora::EditorSizePersistence
{
// "editor-size.txt" under the user application-data folder, in "Pallowen"/product.
juce::File settingsFile (const juce::String& productName);
// The stored size, or the given one when the file is missing or unusable; clamped.
std::pair<int, int> load (const juce::String& productName, int width, int height,
                          int minWidth, int minHeight, int maxWidth, int maxHeight);
void save (const juce::String& productName, int width, int height,
           int minWidth, int minHeight, int maxWidth, int maxHeight);
} // namespace Kelmora::EditorSizePersistence

namespace Kelmora
{
// The editor's binders reach the processor's undo steps through this one
// class (defined in ui/ModulationContextHost.cpp), not through the whole processor.
class ProcessorUndoSteps;
} // namespace Kelmora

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
    // One program, named so hosts list it as something.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    // Host state: both calls may come from any thread; a restore returns with
    // the parameters and the documents restored.
    void restoreFullState (const void* data, int sizeInBytes, bool clearUndo);
    static juce::ValueTree stripDocumentState (juce::ValueTree tree);

    // Editor size, clamped to what the window supports, kept in a per-user file.
    void setLastEditorSize (int width, int height);
    void restoreLastEditorSizeFromDisk();
    void saveLastEditorSizeToDisk() const;

    //==============================================================================
    // Sample and impulse-response documents (message thread, or the host's
    // thread during a restore: each operation holds documentOperationLock).
    void loadSampleAsync (const juce::File& file, Kelmora::AssetReference reference);
    void restoreSampleReference (const Kelmora::AssetReference& reference);
    void clearSample();
    void clearSampleWithUndo();
    juce::File getLoadedSampleFile() const;
    juce::File getSampleBrowseDirectory();
    void rememberSampleBrowseDirectory (const juce::File& folder);

    bool loadImpulseResponseFile (const juce::File& file, Kelmora::AssetReference reference);
    bool loadFactoryImpulseResponse (const juce::String& contentId);
    void restoreImpulseResponseReference (const Kelmora::AssetReference& reference);
    void clearImpulseResponse();
    const std::vector<Kelmora::FactoryContentEntry>& getFactoryImpulseResponses() const;
    juce::File getLoadedImpulseResponseFile() const;
    juce::String getCurrentImpulseResponseName() const;
    juce::String getCurrentImpulseResponseContentId() const;

    juce::String getStatusText() const;
    void setStatusMessage (const juce::String& text);

    //==============================================================================
    // Presets, Init and undo (message thread, each under documentOperationLock).
    std::vector<Kelmora::PresetDescriptor> getAvailablePresets() const;
    juce::File getUserPresetDirectory() const;
    juce::String getCurrentPresetName() const;
    juce::File getCurrentPresetFile() const;
    bool savePresetToFile (const juce::File& file);
    bool loadPresetFromFile (const juce::File& file, bool clearUndo);
    void loadInitPreset (bool keepSample, bool withUndo);
    void beginPresetAudition();
    void commitPresetAudition();
    void cancelPresetAudition();
    void undo();
    void redo();

    //==============================================================================
    // The randomisers and the grain-spacing switch (message thread).
    Kelmora::Randomiser& getRandomiser() noexcept { return randomiser; }

    Kelmora::KelmLayerEngine& getLayerEngine() noexcept { return layerEngine; }
    // The preset browser's preview note.
    Kelmora::PreviewNote& getPreviewNote() noexcept { return previewNote; }

private:
    int maxChunkSize = 0;
    juce::MidiBuffer chunkMidi;

public:
    juce::UndoManager undoManager { 50000, 64 };
    juce::AudioProcessorValueTreeState parameters;

private:
    // Every parameter's value resolved once, so the per-chunk snapshot needs no lookups.
    Kelmora::ParameterSnapshot::Reader snapshotReader { parameters };

    // Held for a whole document operation (a host-state restore, a sample or
    // impulse-response load or clear, a preset save or load, Init, an
    // audition step, an undo or redo, a randomise action, an edit of the MIDI
    // map), so a restore on the host's thread and an operation on the
    // message thread never interleave. documentLock below guards only the
    // fields, briefly. Never taken on the audio thread.
    juce::CriticalSection documentOperationLock;

public:
    Kelmora::ContentLocator contentLocator;
    Kelmora::PresetManager presetManager { contentLocator };
    // Controller map and MIDI learn; the audio thread reads only its atomics.
    // Its edits are document operations too (they write into the undo
    // history), and record pending parameter changes around their steps.
    KelmoraMidi::Manager midiManager { *this, undoManager, "Kelmora", "Kelmora", &documentOperationLock,
                                       [this] { recordPendingParameterChanges(); } };
    // The update check keeps its own thread; it reaches the network only when asked or due.
    KelmUpdate::Service updateService { "Kelmora", "Kelmora", "Kelmora" };
    // The process-wide user-interface settings, created by the first instance.
    juce::SharedResourcePointer<KelmTheme::Manager> theme;

private:
    juce::ValueTree defaultState;
    Kelmora::SampleLoadService sampleLoader;

public:
    Kelmora::KelmLayerEngine layerEngine;
    // Output gain, declick, safety limiter and disco level follower.
    Kelmora::MasterBus masterBus;
    // The editor shows the limiter's gain reduction.
    Kelmora::MasterSafetyLimiter& limiter { masterBus.limiter };

private:
    // Raised (under documentOperationLock) by every operation that replaces
    // the sample: a decode finishing for an older request is dropped.
    juce::uint64 sampleRequest = 0;
    juce::CriticalSection documentLock;
    juce::File loadedSampleFile;
    juce::File loadedImpulseResponseFile;
    Kelmora::AssetReference sampleReference;
    Kelmora::AssetReference impulseResponseReference;
    juce::File currentPresetFile;
    juce::File sampleBrowseDirectory;
    juce::String currentPresetName { "Init" };
    juce::String statusText;

public:
    std::atomic<bool> isLoadingSample { false };
    // Written by the audio thread once per chunk, read by the user interface.
    std::atomic<double> hostBpm { 120.0 };

private:
    // What the host's play head did since the previous chunk.
    Kelmora::HostTransport hostTransport;

public:
    juce::MemoryBlock auditionSnapshot;
    juce::File auditionPresetFile;
    bool isAuditioning = false;

    // Shared with the editor: disco mode.
    std::atomic<bool> discoMode { false };
    std::atomic<float> discoBassLevel { 0.0f };
    std::atomic<float> discoTrebleLevel { 0.0f };

private:
    Kelmora::PreviewNote previewNote;

public:
    // Message thread writes; the host's state call may read them from another thread.
    std::atomic<int> lastEditorWidth { 1120 };
    std::atomic<int> lastEditorHeight { 850 };

private:
    // Fixed seed: every instance repeats the same randomiser sequence. The
    // section randomisers move each value by the share the user-interface
    // setting "randomiseAmount" selects.
    Kelmora::Randomiser randomiser { parameters, undoManager, documentOperationLock, juce::Random { 0x4b656c6d },
                                     [this] { return theme->settings.randomiseAmount; },
                                     [this] { sendChangeMessage(); } };

protected:
    // One chunk of at most the prepared block size, on the audio thread.
    virtual void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

private:
    void followDiscoLevels (const juce::AudioBuffer<float>& buffer);
    void startSampleLoad (const juce::File& file, const Kelmora::AssetReference& reference, bool restoring);
    void sampleLoadFinished (juce::uint64 request, const juce::File& file, const Kelmora::AssetReference& given, bool restoring,
                             std::shared_ptr<const Kelmora::SampleData> sample, const juce::String& error);
    // Stops the sample and any load of one; the document keeps the given
    // reference, file and status (all empty for a clear, the stored ones for
    // a sample that is missing or no longer decodes).
    void stopSample (const Kelmora::AssetReference& reference, const juce::File& file, const juce::String& status);
    // Silences the impulse response; the document keeps the given reference
    // (empty for a clear, the stored one for a response that is missing or
    // unreadable). The status line is the caller's.
    void stopImpulseResponse (const Kelmora::AssetReference& reference);

    // The parameter state writes parameter changes into its tree, and with
    // them into the undo history, only when its timer next runs. Every named
    // transaction boundary records what is pending first, so each change lands
    // in the transaction of the action that made it.
    void recordPendingParameterChanges();
    void beginUndoTransaction (const juce::String& name);
    void keepParameterEchoesOutOfHistory();
    // A write the host sees (inside a change gesture) that undo and redo pass
    // over: what is pending is recorded first, and the state takes the new
    // value outside the history.
    void setParameterOutsideHistory (const char* id, float plainValue);
    friend class Kelmora::ProcessorUndoSteps;

    // The reference a preset saves for the sample: a verified copy in the
    // user's Samples folder, or the given one (with the reason in `problem`).
    Kelmora::AssetReference collectSample (const Kelmora::AssetReference& reference, juce::String& problem);

    // What a host-state restore and a preset load share, in this order: the
    // parameters (merged onto the defaults; the undo history empties), the
    // MIDI map, the colours, the preset name and file, then the sample and
    // the impulse response.
    void restoreDocument (const Kelmora::LoadedPreset& document, const juce::File& presetFile,
                          bool fromPreset, bool clearUndo);

    JUCE_DECLARE_WEAK_REFERENCEABLE (KelmoraAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessor)
};
