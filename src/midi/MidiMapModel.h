#pragma once

#include "midi/ControllerMapper.h"
#include "midi/MidiSlot.h"
#include "midi/MidiTargets.h"

#include <juce_audio_processors/juce_audio_processors.h>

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
/** The controller map's document: the value tree `mappings`, the map's single
    source of truth, with its edits, their named undo steps and the lock that
    serialises them. Every change of the tree is published to the
    ControllerMapper (the audio side) as 32 atomic slot words, and to a private
    copy that the host state reads.

    The model knows nothing of learn, scopes or files: what it must tell them
    (a learn to cancel or arm, the global map file to write, the whole map
    replaced or renamed) goes through its Links, which the owner fills before
    the first edit.

    Edits belong to the message thread; the host may also save or restore the
    state from a thread of its own, under the same lock. The lock is never
    taken on the audio thread. */
class MapModel : private juce::ValueTree::Listener
{
public:
    static constexpr int numSlots = ControllerMapper::numSlots;

    /** What the model tells the parts beside it. Each is called on the thread
        of the edit, under the model's lock; an empty one is skipped (an empty
        getter counts as "no learn armed" and "not the global map"). */
    struct Links
    {
        /** The slot learn is armed for, -1 when none. */
        std::function<int()> learnSlot;
        /** Cancels a learn on both sides. */
        std::function<void()> cancelLearn;
        /** Arms learn for a slot and its target. */
        std::function<void (int slot, int target)> armLearn;
        /** True while the map is the shared global map: its changes are
            written to the global map file. */
        std::function<bool()> isGlobal;
        /** Writes the global map file. */
        std::function<void()> writeGlobal;
        /** The whole tree was replaced. */
        std::function<void()> replaced;
        /** The map's name changed. */
        std::function<void()> renamed;
    };

    /** documentLock, when given, is the owner's lock of its document
        operations (it must outlive the model): the map's edits then never
        interleave with them, above all with a host-state restore, which may
        run on the host's thread and empties the undo history these edits
        write into. Without one the model serialises its operations alone.

        recordPendingParameterChanges, when given, makes the owner's parameter
        state record the parameter changes it still holds back, into the undo
        transaction that is open. Every named step of the map calls it before
        the step begins (those changes belong to the step before) and after
        its writes, so one undo reverts exactly one action.

        The targets and the mapper must outlive the model. */
    MapModel (const TargetList& targets, ControllerMapper& mapper, juce::UndoManager& undoManager,
              juce::CriticalSection* documentLock = nullptr,
              std::function<void()> recordPendingParameterChanges = {});
    ~MapModel() override;

    void setLinks (Links links);

    /** The lock of every operation that replaces, edits or reads the tree. */
    juce::CriticalSection& lock() const noexcept { return mapLock; }

    /** The undo history the map's edits are recorded in (the owner's). A
        named step of the map begins through beginTransaction, not here. */
    juce::UndoManager& getUndoManager() const noexcept { return undoManager; }

    //==============================================================================
    // Targets: every ranged parameter of the processor, in its order. Fixed after construction.
    const TargetList& targetList() const noexcept { return targetsList; }
    const std::vector<Target>& targets() const noexcept { return targetsList.targets(); }
    int targetIndexForId (const juce::String& id) const;
    void describeParameterId (const juce::String& id, juce::String& group, juce::String& subgroup) const;

    /** Raised after every change of the slot words; the page and the learn overlay poll it. */
    int generation() const noexcept { return mapper.generation.load(); }

    // Slot reads.
    Slot getSlot (int slot) const;
    juce::String slotTargetId (int slot) const;
    juce::String slotTargetName (int slot) const;
    int mappingCount() const;

    // Per-parameter queries.
    int slotForParameter (const juce::String& id) const;
    int ccForParameter (const juce::String& id, int* channel = nullptr) const;

    //==============================================================================
    // Edits. setSlot opens no undo transaction of its own: its callers do,
    // the page through beginTransaction.
    void setSlot (int slot, Slot s);
    void clearSlot (int slot);
    void clearAll();
    void setSlotEnabled (int slot, bool enabled);
    bool assignTargetToSlot (int slot, const juce::String& id, bool armLearnIfNoController);
    bool unlearnParameter (const juce::String& id);
    void mappingsEdited();

    /** Stores a learned controller for the slot's target as one undo step
        "MIDI Learn: " and the target's id: the target leaves every other
        slot, the slot keeps its invert and pickup and is enabled. */
    void storeLearned (int slot, int target, int cc, int channel);

    /** Writes the entries into the first slots, in order, as one undo step
        "Auto CC"; returns how many were written. */
    int autoAssign (const std::vector<AutoAssignment>& entries);

    /** Begins a named undo step for the edits that follow, as the page does
        before its own setSlot ("MIDI channel", "MIDI invert", "MIDI pickup"):
        parameter changes still pending are recorded first, into the step
        before. The model's own edits (clearSlot, clearAll, setSlotEnabled,
        assignTargetToSlot, storeLearned, unlearnParameter, autoAssign) name
        their steps themselves. */
    void beginTransaction (const juce::String& name);

    /** The part of a target's range that a zoomed view shows. Narrower than
        the full range, a controller moves the parameter relatively, scaled to
        the window's width. */
    void setTargetWindow (const juce::String& id, float lo, float hi);
    /** Every target back to its full range: called when the editor closes, so
        no controller stays relative with no view showing. */
    void resetTargetWindows();

    //==============================================================================
    // The whole tree.

    /** The live tree; read it under lock(). */
    const juce::ValueTree& tree() const noexcept { return mappings; }
    /** The tree as it was after its last change; any thread, while the tree
        is being edited too. Never changed afterwards. */
    juce::ValueTree publishedTree() const;
    /** Replaces the whole tree (no undo step) and publishes it. */
    void replaceMappings (juce::ValueTree fresh);

    juce::String mapName() const;
    void setMapName (const juce::String& name);

private:
    const TargetList& targetsList;
    ControllerMapper& mapper;
    juce::UndoManager& undoManager;
    const std::function<void()> recordPendingParameterChanges;
    Links links;

    juce::ValueTree mappings;
    int suppressListener = 0;

    // Serialises the operations that replace or edit the tree, so a restore
    // on the host's thread never interleaves with an edit: the owner's
    // document lock when it gave one, else ownLock. Never taken on the audio
    // thread.
    juce::CriticalSection ownLock;
    juce::CriticalSection& mapLock;
    // A private copy of the tree after each change, for publishedTree: undo
    // and redo change the live tree outside mapLock, the copy never changes.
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

    void recordParameterChanges();
    void openUndoEdge();
    void replayEdge (bool entering);
    void rebuildAtomics();
    void publish();
    void globalMapChanged();
    void writeGlobal();
    int armedLearnSlot() const;
    void cancelLearn();
    juce::ValueTree firstChildForSlot (int slot) const;
    void clearTargetElsewhere (int target, int keepSlot);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    JUCE_DECLARE_WEAK_REFERENCEABLE (MapModel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MapModel)
};

} // namespace KelmoraMidi
