#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>

#include "core/HostTransport.h"
#include "core/InstrumentDocument.h"
#include "core/ParameterSnapshotReader.h"
#include "core/PreviewNote.h"
#include "core/Randomiser.h"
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
// Disco mode and the levels it dances to: the editor switches it, the audio
// thread follows the output's bass and treble while it is on.
struct DiscoLevels
{
    std::atomic<bool> enabled { false };
    std::atomic<float> bass { 0.0f };
    std::atomic<float> treble { 0.0f };
};
} // namespace Kelmora

// The plug-in instance, a host adapter: it owns every part of the instrument
// for its life, answers the host, runs the audio callback (which cuts each
// host block into chunks of at most the prepared block size) and saves and
// restores the host state. The editor and its binders reach the parts through
// the accessors below.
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

    // Host state: both calls may come from any thread; a restore returns with
    // the parameters and the documents restored.
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    // Editor size, clamped to what the window supports, kept in a per-user file.
    void setLastEditorSize (int width, int height);
    void restoreLastEditorSizeFromDisk();
    void saveLastEditorSizeToDisk() const;
    int getLastEditorWidth() const noexcept { return lastEditorWidth.load(); }
    int getLastEditorHeight() const noexcept { return lastEditorHeight.load(); }

    //==============================================================================
    // The parts the editor and its binders use.
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameterState() const noexcept { return parameters; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    Kelmora::InstrumentDocument& getDocument() noexcept { return document; }
    const Kelmora::InstrumentDocument& getDocument() const noexcept { return document; }
    Kelmora::Randomiser& getRandomiser() noexcept { return randomiser; }
    Kelmora::PreviewNote& getPreviewNote() noexcept { return previewNote; }
    // Controller map and MIDI learn; the audio thread reads only its atomics.
    KelmoraMidi::Manager& getMidiManager() noexcept { return midiManager; }
    // The process-wide user-interface settings, created by the first instance.
    KelmTheme::Manager& getTheme() noexcept { return *theme; }
    // The update check keeps its own thread; it reaches the network only when asked or due.
    KelmUpdate::Service& getUpdateService() noexcept { return updateService; }
    Kelmora::KelmLayerEngine& getLayerEngine() noexcept { return layerEngine; }
    // The editor shows the limiter's gain reduction.
    Kelmora::MasterSafetyLimiter& getLimiter() noexcept { return masterBus.limiter; }
    Kelmora::DiscoLevels& getDisco() noexcept { return disco; }
    // The host's tempo as the audio thread last read it.
    double getHostBpm() const noexcept { return hostBpm.load (std::memory_order_relaxed); }

protected:
    // One chunk of at most the prepared block size, on the audio thread; a
    // test may wrap it to watch the chunks.
    virtual void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

private:
    // Restores a saved host state in full on the calling thread, under the
    // document's operation lock; the undo history empties when `clearUndo`.
    void restoreFullState (const void* data, int sizeInBytes, bool clearUndo);
    void followDiscoLevels (const juce::AudioBuffer<float>& buffer);
    // What the document reaches through the processor: its change message,
    // the MIDI map, the collect-samples setting and the whole host state.
    Kelmora::InstrumentDocument::Links documentLinks();

    int maxChunkSize = 0;
    juce::MidiBuffer chunkMidi;

    juce::UndoManager undoManager { 50000, 64 };
    juce::AudioProcessorValueTreeState parameters;
    // Every parameter's value resolved once, so the per-chunk snapshot needs no lookups.
    Kelmora::ParameterSnapshot::Reader snapshotReader { parameters };

    // The process-wide user-interface settings, created by the first instance.
    juce::SharedResourcePointer<KelmTheme::Manager> theme;
    KelmUpdate::Service updateService { "Kelmora", "Kelmora", "Kelmora" };

    Kelmora::KelmLayerEngine layerEngine;
    // Output gain, declick, safety limiter and disco level follower.
    Kelmora::MasterBus masterBus;

    Kelmora::InstrumentDocument document { parameters, undoManager, layerEngine, documentLinks() };
    // Its edits are document operations too (they write into the undo
    // history), and record pending parameter changes around their steps.
    KelmoraMidi::Manager midiManager { *this, undoManager, "Kelmora", "Kelmora", &document.getOperationLock(),
                                       [this] { document.undoSteps().recordPendingParameterChanges(); } };
    // Fixed seed: every instance repeats the same randomiser sequence. The
    // section randomisers move each value by the share the user-interface
    // setting "randomiseAmount" selects.
    Kelmora::Randomiser randomiser { parameters, undoManager, document.getOperationLock(), juce::Random { 0x4b656c6d },
                                     [this] { return theme->settings.randomiseAmount; },
                                     [this] { sendChangeMessage(); } };
    Kelmora::PreviewNote previewNote;
    Kelmora::DiscoLevels disco;

    // Written by the audio thread once per chunk, read by the user interface.
    std::atomic<double> hostBpm { 120.0 };
    // What the host's play head did since the previous chunk.
    Kelmora::HostTransport hostTransport;

    // Message thread writes; the host's state call may read them from another thread.
    std::atomic<int> lastEditorWidth { 1120 };
    std::atomic<int> lastEditorHeight { 850 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessor)
};
