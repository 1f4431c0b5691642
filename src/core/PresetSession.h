#pragma once

#include <functional>
#include <vector>

#include "core/DocumentShared.h"
#include "core/PresetManager.h"

namespace Kelmora
{
class SampleDocument;
class ImpulseResponseDocument;
class UndoSteps;

// The document's presets: the current preset's name and file, saving (with
// the sample collected into the user's folder when asked), loading, Init and
// the preset browser's audition. Each operation holds the operation lock; the
// getters may be called from any thread.
class PresetSession
{
public:
    // What the session reaches that the document does not own, as small functions.
    struct Links
    {
        // The MIDI map's state, for a preset when `forPreset`.
        std::function<juce::ValueTree (bool forPreset)> midiState;
        // The colours a saved preset keeps.
        std::function<juce::String()> colourState;
        // Whether a saved preset collects its sample into the user's folder.
        std::function<bool()> collectSamples;
        // The whole host state out and back in (the audition's way back).
        std::function<void (juce::MemoryBlock&)> saveHostState;
        std::function<void (const void* data, int sizeInBytes)> restoreHostState;
        // The document's restore of a loaded preset (the parameters, the MIDI
        // map, the colours, this session's name and file, the sample and the
        // impulse response).
        std::function<void (const LoadedPreset& preset, const juce::File& file, bool clearUndo)> restorePreset;
    };

    PresetSession (const DocumentShared& shared, UndoSteps& undoSteps, SampleDocument& sample,
                   ImpulseResponseDocument& impulseResponse, Links links);

    const PresetManager& getManager() const noexcept { return manager; }
    std::vector<PresetDescriptor> getAvailable() const;
    juce::File getUserDirectory() const;

    juce::String getCurrentName() const;
    juce::File getCurrentFile() const;
    // The name and file a restore brings back.
    void setCurrent (const juce::String& name, const juce::File& file);

    bool save (const juce::File& file);
    bool load (const juce::File& file, bool clearUndo);
    void loadInit (bool keepSample, bool withUndo);

    void beginAudition();
    void commitAudition();
    void cancelAudition();
    bool isAuditioning() const noexcept { return auditioning; }
    bool hasAuditionSnapshot() const noexcept { return auditionSnapshot.getSize() > 0; }

private:
    // The reference a preset saves for the sample: a verified copy in the
    // user's Samples folder, or the given one (with the reason in `problem`).
    AssetReference collectSample (const AssetReference& reference, juce::String& problem);

    const DocumentShared& shared;
    UndoSteps& undoSteps;
    SampleDocument& sample;
    ImpulseResponseDocument& impulseResponse;
    const Links links;
    PresetManager manager;

    // Guarded by the shared field lock.
    juce::File currentFile;
    juce::String currentName { "Init" };

    juce::MemoryBlock auditionSnapshot;
    juce::File auditionPresetFile;
    bool auditioning = false;

    JUCE_DECLARE_NON_COPYABLE (PresetSession)
};
} // namespace Kelmora
