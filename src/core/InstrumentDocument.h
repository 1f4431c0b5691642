#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/DocumentShared.h"
#include "core/ImpulseResponseDocument.h"
#include "core/PresetSession.h"
#include "core/SampleDocument.h"
#include "core/UndoSteps.h"

namespace Kelmora
{
class KelmLayerEngine;

// What the user edits besides the parameters' values: the sample, the impulse
// response, the preset session (name and file, saving, loading, Init,
// audition) and the undo history's named steps, each a part of its own; the
// document keeps the status line, the operation lock and the restore
// sequence that a host-state restore and a preset load share.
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
        // The colours a preset or host state keeps, and their recall.
        std::function<juce::String()> colourState;
        std::function<void (const juce::String& colours)> recallColours;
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

    SampleDocument& sample() noexcept { return sampleDocument; }
    const SampleDocument& sample() const noexcept { return sampleDocument; }
    ImpulseResponseDocument& impulseResponse() noexcept { return impulseResponseDocument; }
    const ImpulseResponseDocument& impulseResponse() const noexcept { return impulseResponseDocument; }
    PresetSession& presets() noexcept { return presetSession; }
    const PresetSession& presets() const noexcept { return presetSession; }
    UndoSteps& undoSteps() noexcept { return steps; }

    //==============================================================================
    // What a host-state restore and a preset load share, in this order: the
    // parameters (merged onto the defaults; the undo history empties when
    // `clearUndo`), the MIDI map, the colours, the preset name and file, then
    // the sample and the impulse response.
    void restoreDocument (const LoadedPreset& document, const juce::File& presetFile, bool fromPreset, bool clearUndo);

    // How many restores (of a host state or a preset) have ended; any
    // thread. Under the operation lock no restore is under way, so a count
    // read there names every restore that touched the parameters before.
    juce::uint64 getRestoreCount() const noexcept { return restores.load(); }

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

    // The status line.
    juce::String getStatusText() const;
    void setStatusMessage (const juce::String& text);

private:
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    KelmLayerEngine& layerEngine;
    const Links links;
    const juce::ValueTree defaultState;

    juce::CriticalSection operationLock;
    juce::CriticalSection fieldLock;
    std::atomic<juce::uint64> restores { 0 };
    juce::String statusText;
    ContentLocator contentLocator;
    const DocumentShared shared;

    UndoSteps steps;
    SampleDocument sampleDocument;
    ImpulseResponseDocument impulseResponseDocument;
    PresetSession presetSession;

    JUCE_DECLARE_NON_COPYABLE (InstrumentDocument)
};
} // namespace Kelmora
