#pragma once

#include "midi/MidiMapFile.h"
#include "midi/MidiMapStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>

namespace KelmoraMidi
{

class MapModel;

/** Where a map is kept: its scope and the per-user scope preference, the
    global map file shared by every instance, the named maps of the maps
    folder, and the map inside the host state and presets.

    It reads and replaces the model's tree under the model's lock; scope
    changes and whole-map replacements cancel a learn through the function it
    was given. Message thread, except the state tree, which the host may save
    or restore from a thread of its own. */
class MapLibrary
{
public:
    /** The model must outlive the library. cancelLearn may be empty. */
    MapLibrary (MapModel& model, juce::String productKey, juce::String productName,
                std::function<void()> cancelLearn);
    /** Writes the scope preference. */
    ~MapLibrary();

    /** Clears interrupted writes from the maps folder, reads the scope
        preference and, for the global scope, the global map. Called once by
        the owner, after the model's links lead here. */
    void loadAtStart();

    /** The product as the scope menu names it. */
    const juce::String& productName() const noexcept { return product; }

    //==============================================================================
    // Scopes and preferences.
    static juce::String scopeName (Scope scope);
    /** Set by the preference file, setScope and a host-state restore (which
        may run on the host's thread). */
    Scope scope() const noexcept { return currentScope.load(); }
    /** Takes the scope as a restored state does: no preference written, no
        map read or written, learn left alone. */
    void restoreScope (Scope newScope) noexcept { currentScope.store (newScope); }
    void setScope (Scope newScope, bool loadExisting);
    void loadPreferences();
    void savePreferences() const;
    juce::File preferenceFile() const;

    //==============================================================================
    // The global map.
    juce::File globalMapFile() const;
    bool hasSavedGlobalMap() const;
    void loadGlobalIfAvailable();
    /** Writes the map to the global file; false when it could not be
        written, which the MIDI page is told with the reason. */
    bool saveGlobal() const;
    bool copyCurrentToGlobal (juce::String& error) const;
    /** What a map file write last had to tell the user (unknown entries
        too large to keep, dropped), once: empty when nothing since the last
        call. The MIDI page shows it in its status line. */
    juce::String takeFileNotice();
    /** How many times this map has written the global map file. */
    int globalFileWrites() const noexcept;
    juce::ValueTree serialisedMapTree() const;

    //==============================================================================
    // Named maps.
    static juce::String safeName (juce::String text);
    bool mapExists (const juce::String& name) const;
    juce::File mapFolder() const;
    juce::StringArray savedMapNames() const;
    bool saveMap (const juce::String& name, bool overwrite, juce::String& error);
    bool loadMap (const juce::String& name, juce::String& error);
    bool applyMapTree (const juce::ValueTree& tree, juce::String& error);
    /** A map file's bytes, read as loadMap reads the file: through the bounded
        XML reader, the root checked, then applied. The map's name is untouched. */
    bool applyMapFileBytes (const void* data, size_t numBytes, juce::String& error);
    /** Opens the maps folder (made when missing) in the file manager; false
        when the file manager could not be started. */
    bool openMapFolder() const;

    //==============================================================================
    // The map inside the host state and presets. createStateTree may run on
    // the host's thread while the map is being edited.
    juce::ValueTree createStateTree (bool forPreset) const;
    void restoreStateTree (const juce::ValueTree& state, bool fromPreset);

    //==============================================================================
    // What the model tells the library (under the model's lock).

    /** The whole map was replaced: the global file is written as this map from now on. */
    void mapReplaced();
    /** The map was renamed: the global file takes the map's own name. */
    void mapRenamed();

private:
    MapModel& model;
    const MapStore store;
    const juce::String product;
    const std::function<void()> cancelLearnFunction;

    std::atomic<Scope> currentScope { Scope::INSTANCE };
    mutable std::atomic<int> globalWrites { 0 };
    // What the map took from the global file it was last read from (model lock).
    mutable MapFile::Origin globalOrigin;
    // A global write dropped unknown entries of this map and said so (model lock).
    mutable bool globalDropReported = false;
    mutable juce::SpinLock noticeLock;
    mutable juce::String fileNotice;

    void cancelLearn();
    bool loadGlobalFile();
    bool applyMapTreeInternal (const juce::ValueTree& tree, juce::String& error, bool writeGlobal,
                               std::vector<int>* positions = nullptr);
    /** Writes the map to the global file: over what the file held when it
        was read, or (keepWhatTheFileHeld false) as the whole global map.
        False, with why, when it could not be written. */
    bool writeGlobal (bool keepWhatTheFileHeld, juce::String& whyNot) const;
    /** Whether a target id names a parameter this map can drive. */
    std::function<bool (const juce::String&)> knownTarget() const;
    /** What the map keeps of a stored mappings tree (MapFile::keptInMap);
        a drop is told on the MIDI page. */
    juce::ValueTree keptInMap (const juce::ValueTree& stored) const;
    /** Writes a mappings tree as a map file, within the bounds a map file
        keeps (MapFile::writeMappings). */
    bool writeMapFile (const juce::ValueTree& stored, const juce::File& file, bool& dropped, juce::String& whyNot) const;
    void postFileNotice (const juce::String& text) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MapLibrary)
};

} // namespace KelmoraMidi
