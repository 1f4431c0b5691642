#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <vector>

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/FactoryContentRegistry.h"
#include "core/PresetManager.h"
#include "core/SampleLoadService.h"

namespace Kelmora
{
class KelmLayerEngine;

// What the user edits besides the parameters' values, and every operation on
// it: the sample and the impulse response (loaded, restored, cleared, with
// their files and stored references), the preset name and file, the status
// line, preset saving, loading and audition, Init, and the undo history's
// named steps.
//
// Each operation holds the operation lock for its whole length, so a restore
// of the host's state on a thread of the host's and an operation on the
// message thread never interleave; the fields are guarded briefly by a lock
// of their own. Operations run on the message thread, or on the host's thread
// during a restore; the getters may be called from any thread. Neither lock
// is ever taken on the audio thread.
class InstrumentDocument
{
public:
    // What the document reaches that it does not own, as small functions.
    struct Links
    {
        // The instrument has changed in a way the editor shows (a change message).
        std::function<void()> changed;
        // The MIDI map's state, for a preset when `forPreset`.
        std::function<juce::ValueTree (bool forPreset)> midiState;
        // Restores the MIDI map from a state tree; whether a preset's map is
        // taken is the map's own rule.
        std::function<void (const juce::ValueTree& state, bool fromPreset)> restoreMidi;
        // Whether a saved preset collects its sample into the user's folder.
        std::function<bool()> collectSamples;
        // The whole host state out and back in (the audition's way back).
        std::function<void (juce::MemoryBlock&)> saveHostState;
        std::function<void (const void* data, int sizeInBytes)> restoreHostState;
    };

    // The parameters' defaults are taken from the state as it stands now.
    InstrumentDocument (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager,
                        KelmLayerEngine& layerEngine, Links links);
    ~InstrumentDocument();

    // Held for a whole document operation (a host-state restore, a sample or
    // impulse-response load or clear, a preset save or load, Init, an
    // audition step, an undo or redo, a randomise action, an edit of the MIDI
    // map). Never taken on the audio thread.
    juce::CriticalSection& getOperationLock() noexcept { return operationLock; }

    ContentLocator& getContentLocator() noexcept { return contentLocator; }
    const PresetManager& getPresetManager() const noexcept { return presetManager; }

    //==============================================================================
    // What a host-state restore and a preset load share, in this order: the
    // parameters (merged onto the defaults; the undo history empties when
    // `clearUndo`), the MIDI map, the colours, the preset name and file, then
    // the sample and the impulse response.
    void restoreDocument (const LoadedPreset& document, const juce::File& presetFile, bool fromPreset, bool clearUndo);

    // A state tree without what the document keeps apart from the
    // parameters: the preset's own fields (name, sample, impulse response,
    // MIDI map, colours) and the editor size.
    static juce::ValueTree stripDocumentState (juce::ValueTree tree);

    // What the host state saves besides the parameters and the MIDI map.
    struct Stored
    {
        AssetReference sample, impulseResponse;
        juce::String presetName;
    };
    Stored getStored() const;

    //==============================================================================
    // The sample: a load decodes on the sample loader's thread and lands on
    // the message thread; a newer operation on the sample drops an older decode.
    void loadSampleAsync (const juce::File& file, AssetReference reference);
    void restoreSampleReference (const AssetReference& reference);
    void clearSample();
    void clearSampleWithUndo();
    bool isLoadingSample() const noexcept { return loadingSample.load(); }
    juce::File getLoadedSampleFile() const;
    juce::File getSampleBrowseDirectory();
    void rememberSampleBrowseDirectory (const juce::File& folder);

    // The impulse response: measured and refused here when unreadable, then
    // decoded by the layer engine off the audio thread.
    bool loadImpulseResponseFile (const juce::File& file, AssetReference reference);
    bool loadFactoryImpulseResponse (const juce::String& contentId);
    void restoreImpulseResponseReference (const AssetReference& reference);
    void clearImpulseResponse();
    const std::vector<FactoryContentEntry>& getFactoryImpulseResponses() const;
    juce::File getLoadedImpulseResponseFile() const;
    juce::String getCurrentImpulseResponseName() const;
    juce::String getCurrentImpulseResponseContentId() const;

    juce::String getStatusText() const;
    void setStatusMessage (const juce::String& text);

    //==============================================================================
    // Presets, Init, the preset browser's audition, undo and redo.
    std::vector<PresetDescriptor> getAvailablePresets() const;
    juce::File getUserPresetDirectory() const;
    juce::String getCurrentPresetName() const;
    juce::File getCurrentPresetFile() const;
    bool savePresetToFile (const juce::File& file);
    bool loadPresetFromFile (const juce::File& file, bool clearUndo);
    void loadInitPreset (bool keepSample, bool withUndo);
    void beginPresetAudition();
    void commitPresetAudition();
    void cancelPresetAudition();
    bool isAuditioning() const noexcept { return auditioning; }
    bool hasAuditionSnapshot() const noexcept { return auditionSnapshot.getSize() > 0; }
    void undo();
    void redo();

    //==============================================================================
    // The undo history's named steps. The parameter state writes parameter
    // changes into its tree, and with them into the undo history, only when
    // its timer next runs: every named transaction boundary records what is
    // pending first, so each change lands in the transaction of the action
    // that made it. The caller holds the operation lock for these three.
    void recordPendingParameterChanges();
    void beginUndoTransaction (const juce::String& name);
    void keepParameterEchoesOutOfHistory();
    // A write the host sees (inside a change gesture) that undo and redo pass
    // over: what is pending is recorded first, and the state takes the new
    // value outside the history. Takes the operation lock itself.
    void setParameterOutsideHistory (const char* id, float plainValue);

private:
    void changed();
    void startSampleLoad (const juce::File& file, const AssetReference& reference, bool restoring);
    void sampleLoadFinished (juce::uint64 request, const juce::File& file, const AssetReference& given, bool restoring,
                             std::shared_ptr<const SampleData> sample, const juce::String& error);
    // Stops the sample and any load of one; the document keeps the given
    // reference, file and status (all empty for a clear, the stored ones for
    // a sample that is missing or no longer decodes).
    void stopSample (const AssetReference& reference, const juce::File& file, const juce::String& status);
    // Silences the impulse response; the document keeps the given reference
    // (empty for a clear, the stored one for a response that is missing or
    // unreadable). The status line is the caller's.
    void stopImpulseResponse (const AssetReference& reference);
    // The reference a preset saves for the sample: a verified copy in the
    // user's Samples folder, or the given one (with the reason in `problem`).
    AssetReference collectSample (const AssetReference& reference, juce::String& problem);

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    KelmLayerEngine& layerEngine;
    const Links links;
    const juce::ValueTree defaultState;

    juce::CriticalSection operationLock;
    ContentLocator contentLocator;
    PresetManager presetManager { contentLocator };
    SampleLoadService sampleLoader;

    // Raised (under the operation lock) by every operation that replaces the
    // sample: a decode finishing for an older request is dropped.
    juce::uint64 sampleRequest = 0;
    std::atomic<bool> loadingSample { false };

    juce::CriticalSection fieldLock;
    juce::File loadedSampleFile;
    juce::File loadedImpulseResponseFile;
    AssetReference sampleReference;
    AssetReference impulseResponseReference;
    juce::File currentPresetFile;
    juce::File sampleBrowseDirectory;
    juce::String currentPresetName { "Init" };
    juce::String statusText;

    juce::MemoryBlock auditionSnapshot;
    juce::File auditionPresetFile;
    bool auditioning = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstrumentDocument)
    JUCE_DECLARE_NON_COPYABLE (InstrumentDocument)
};
} // namespace Kelmora
