#pragma once

#include "midi/ControllerMapper.h"
#include "midi/MidiMapFile.h"
#include "midi/MidiMapStore.h"
#include "midi/MidiSlot.h"
#include "midi/MidiTargets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace KelmoraMidi
{

/** One entry of the auto-CC template. */
struct AutoAssignment
{
    juce::String parameterId;
    int cc = 0;
};

//==============================================================================
/** The controller map of one plug-in instance: 32 slots, each tying a control
    change (or pitch bend) on one channel or on all to one parameter.

    The Manager is the map's document, on the editor's side: the value tree
    `mappings` is the map's single source of truth, with its edits and their
    undo steps, learn arming, scopes, map files and the state tree. Every
    change of the tree is published to the ControllerMapper it owns, the
    audio side, as 32 atomic slot words; the audio thread reaches the map only
    through processMidi. Edits, learn arming, files and scopes belong to the
    message thread; the host may also save or restore the state tree from a
    thread of its own. */
class Manager : private juce::ValueTree::Listener
{
public:
    static constexpr int numSlots = ControllerMapper::numSlots;

    /** documentLock, when given, is the owner's lock of its document
        operations (it must outlive the Manager): the map's edits then never
        interleave with them, above all with a host-state restore, which may
        run on the host's thread and empties the undo history these edits
        write into. Without one the Manager serialises its operations alone.

        recordPendingParameterChanges, when given, makes the owner's parameter
        state record the parameter changes it still holds back, into the undo
        transaction that is open. Every named step of the map calls it before
        the step begins (those changes belong to the step before) and after
        its writes, so one undo reverts exactly one action. */
    Manager (juce::AudioProcessor& processor, juce::UndoManager& undoManager,
             juce::String productKey, juce::String productName,
             juce::CriticalSection* documentLock = nullptr,
             std::function<void()> recordPendingParameterChanges = {});
    ~Manager() override;

    /** The undo history the map's edits are recorded in (the owner's). A
        named step of the map begins through beginTransaction, not here. */
    juce::UndoManager& getUndoManager() const noexcept { return undoManager; }

    static juce::Identifier mappingsType();
    static juce::Identifier slotType();

    //==============================================================================
    // Targets: every ranged parameter of the processor, in its order. Fixed after construction.
    int targetIndexForId (const juce::String& id) const;
    void describeParameterId (const juce::String& id, juce::String& group, juce::String& subgroup) const;

    // Slot reads.
    Slot getSlot (int slot) const;
    juce::String slotTargetId (int slot) const;
    juce::String slotTargetName (int slot) const;
    int mappingCount() const;

    // Edits. setSlot opens no undo transaction of its own: its callers do,
    // the page through beginTransaction.
    void setSlot (int slot, Slot s);
    void clearSlot (int slot);
    void clearAll();
    void setSlotEnabled (int slot, bool enabled);
    bool assignTargetToSlot (int slot, const juce::String& id, bool armLearnIfNoController);
    void mappingsEdited();

    /** Begins a named undo step for the edits that follow, as the page does
        before its own setSlot ("MIDI channel", "MIDI invert", "MIDI pickup"):
        parameter changes still pending are recorded first, into the step
        before. The Manager's own edits (clearSlot, clearAll, setSlotEnabled,
        assignTargetToSlot, learn, unlearn, autoAssign) name their steps
        themselves. */
    void beginTransaction (const juce::String& name);

    /** The part of a target's range that a zoomed view shows. Narrower than
        the full range, a controller moves the parameter relatively, scaled to
        the window's width. */
    void setTargetWindow (const juce::String& id, float lo, float hi);
    /** Every target back to its full range: called when the editor closes, so
        no controller stays relative with no view showing. */
    void resetTargetWindows();

    // Learn.
    int armLearnForParameter (const juce::String& id);
    bool armLearnForSlot (int slot);
    void cancelLearn();
    int armedLearnSlot() const;
    juce::String armedLearnParameter() const;
    bool pollLearnResult (juce::String& parameterId, int& cc, int& channel);

    //==============================================================================
    // Audio thread.
    void processMidi (const juce::MidiBuffer& buffer) noexcept;
    void processMessage (const juce::MidiMessage& message) noexcept;

    /** The audio side of the learn hand-over, in the order processMessage
        takes it: take the armed slot (-1 when none), then publish what was
        captured for it. Audio thread only. */
    int takeArmedSlotForAudio() noexcept;
    void publishLearnResult (int slot, int channel, int number) noexcept;

    //==============================================================================
    // Scopes and preferences.
    static juce::String scopeName (Scope scope);
    void setScope (Scope newScope, bool loadExisting);
    void loadPreferences();
    void savePreferences() const;
    juce::File preferenceFile() const;

    // The global map.
    juce::File globalMapFile() const;
    bool hasSavedGlobalMap() const;
    void loadGlobalIfAvailable();
    /** Writes the map to the global file; false when it could not be written. */
    bool saveGlobal() const;
    bool copyCurrentToGlobal (juce::String& error) const;
    /** What a map file write last had to tell the user (unknown entries
        too large to keep, dropped), once: empty when nothing since the last
        call. The MIDI page shows it in its status line. */
    juce::String takeFileNotice();
    /** How many times this map has written the global map file. */
    int globalFileWrites() const noexcept;
    juce::ValueTree serialisedMapTree() const;

    // Named maps.
    juce::String mapName() const;
    void setMapName (const juce::String& name);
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

    // The map inside the host state and presets. createStateTree may run on
    // the host's thread while the map is being edited.
    juce::ValueTree createStateTree (bool forPreset) const;
    void restoreStateTree (const juce::ValueTree& state, bool fromPreset);

    // Per-parameter queries.
    int slotForParameter (const juce::String& id) const;
    int ccForParameter (const juce::String& id, int* channel = nullptr) const;
    bool unlearnParameter (const juce::String& id);

    /** Writes the entries into the first slots, in order, as one undo step
        "Auto CC"; returns how many were written. */
    int autoAssign (const std::vector<AutoAssignment>& entries);

    //==============================================================================
private:
    juce::UndoManager& undoManager;
    const std::function<void()> recordPendingParameterChanges;
    const TargetList targetList;
    const MapStore store;
    ControllerMapper mapper;

public:
    /** Every ranged parameter of the processor, in its order; read by the page. */
    const std::vector<Target>& targets { targetList.targets() };
    /** Raised after every change of the slot words; the page and the learn overlay poll it. */
    std::atomic<int>& generation { mapper.generation };

private:
    juce::ValueTree mappings;
    // Message thread, but a host-thread restore cancels learn too.
    std::atomic<int> armedTarget { -1 };
    std::atomic<int> learnSlot { -1 };
    int suppressListener = 0;

public:
    // Set by the preference file, setScope and a host-state restore (which
    // may run on the host's thread); read by the MIDI page.
    std::atomic<Scope> scope { Scope::INSTANCE };
    juce::String productName;

private:
    // Serialises the operations that replace or edit the tree, so a restore
    // on the host's thread never interleaves with an edit: the owner's
    // document lock when it gave one, else ownLock. Never taken on the audio
    // thread.
    juce::CriticalSection ownLock;
    juce::CriticalSection& mapLock;
    // A private copy of the tree after each change, for createStateTree:
    // undo and redo change the live tree outside mapLock, the copy never changes.
    mutable juce::SpinLock publishedLock;
    juce::ValueTree published;
    // Greater than 0 while edits run: the global map file waits for the end
    // of the outermost.
    class EditScope;
    class Transaction;
    class UndoEdge;
    int editDepth = 0;
    // The outermost edit scope has put its opening edge into the undo history.
    bool edgeOpened = false;
    // Between the two edges of a map step while the undo manager undoes or redoes it.
    bool replaying = false;
    bool globalWritePending = false;
    mutable std::atomic<int> globalWrites { 0 };
    // What the map took from the global file it was last read from (mapLock).
    mutable MapFile::Origin globalOrigin;
    // A global write dropped unknown entries of this map and said so (mapLock).
    mutable bool globalDropReported = false;
    mutable juce::SpinLock noticeLock;
    mutable juce::String fileNotice;

    void recordParameterChanges();
    void openUndoEdge();
    void replayEdge (bool entering);
    void rebuildAtomics();
    void publish();
    void globalMapChanged();
    juce::ValueTree firstChildForSlot (int slot) const;
    void replaceMappings (juce::ValueTree fresh);
    bool applyMapTreeInternal (const juce::ValueTree& tree, juce::String& error, bool writeGlobal,
                               std::vector<int>* positions = nullptr);
    /** Writes the map to the global file: over what the file held when it
        was read, or (keepWhatTheFileHeld false) as the whole global map. */
    bool writeGlobal (bool keepWhatTheFileHeld) const;
    /** Writes a mappings tree as a map file, within the bounds a map file
        keeps (MapFile::writeMappings). */
    bool writeMapFile (const juce::ValueTree& stored, const juce::File& file, bool& dropped) const;
    void postFileNotice (const juce::String& text) const;
    bool loadGlobalFile();
    void armLearn (int slot, int target);
    void clearTargetElsewhere (int target, int keepSlot);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    JUCE_DECLARE_WEAK_REFERENCEABLE (Manager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Manager)
};

} // namespace KelmoraMidi
