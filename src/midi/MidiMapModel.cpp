/*
 * Keeps a value tree of controller slots in step with the packed words held by the mapper and with
 * a detached copy for readers on other threads. Named edits take mapLock, open a transaction and,
 * except for clearing the whole map, go through setSlot, which writes the tree, one word and the
 * copy. Undo, redo and direct tree changes arrive through the tree listener instead, which
 * rebuilds the full set of words. Slot queries read the words back, not the tree. Requests to
 * write the global file wait in globalWritePending until the outermost edit scope or a replayed
 * step ends.
 */
#include "midi/MidiMapModel.h"

#include "midi/MidiMapFile.h"

#include <optional>

namespace KelmoraMidi
{

//==============================================================================
// Stands at both ends of a map step's changes in the undo history, so that
// undoing or redoing the step writes the global map file once, after its last
// change, instead of once for every property the tree listener sees change.
// Undo runs a step's actions backwards and redo forwards: whichever edge
// comes first opens the replay, the other closes it.
class MapModel::UndoEdge : public juce::UndoableAction
{
public:
    UndoEdge (MapModel& m, bool isOpening) : model (&m), opening (isOpening) {}

    // A step is stored as edge(true), changes, edge(false). Redo performs edge(true) first, giving
    // replay(true), and finishes with replay(false). Undo starts at edge(false), whose inverted
    // flag gives replay(true), and finishes at edge(true) with replay(false). Adding an edge
    // during a live edit performs it too, so replaying is also set then.
    bool perform() override { return replay (opening); }
    bool undo() override { return replay (! opening); }
    int getSizeInUnits() override { return 1; }

private:
    // The history may outlive the map that wrote it.
    juce::WeakReference<MapModel> model;
    const bool opening;

    bool replay (bool entering)
    {
        // With the model gone the edge does nothing but still reports success: the undo manager
        // clears its history when an action fails, which would take the owner's other steps with
        // it.
        if (auto* m = model.get())
            m->replayEdge (entering);
        return true;
    }
};

// Every edit of the tree runs inside one. The outermost, after the writes,
// records the parameter changes still pending (into the step the writes
// belong to) and writes the global map file once when any write asked for it.
class MapModel::EditScope
{
public:
    explicit EditScope (MapModel& m) : model (m) { ++model.editDepth; }

    ~EditScope()
    {
        // setSlot opens a scope inside a named step, so its end drops the depth from 2 to 1 and
        // leaves the closing work to the step's own scope.
        if (--model.editDepth > 0)
            return;

        // Adding the closing edge performs it at once: replayEdge(false) runs with editDepth
        // already 0 and does a pending global write there, so the check below finds the flag
        // cleared. That check serves scopes that opened no edge, such as clearing a map that is
        // already empty.
        if (model.edgeOpened)
        {
            model.edgeOpened = false;
            model.undoManager.perform (new UndoEdge (model, false));
        }
        model.recordParameterChanges();
        if (model.globalWritePending)
        {
            model.globalWritePending = false;
            model.writeGlobal();
        }
    }

private:
    MapModel& model;

    JUCE_DECLARE_NON_COPYABLE (EditScope)
};

// One named step of the map: parameter changes still pending are recorded
// before it begins (they belong to the step before), then its edits run in
// one scope.
class MapModel::Transaction
{
public:
    // Callers take mapLock before declaring a Transaction, so it is destroyed first and the
    // closing edge and file write still run under the lock.
    Transaction (MapModel& m, const juce::String& name)
    {
        m.beginTransaction (name);
        // The optional delays the scope until here; a plain member would be constructed before
        // this body, ahead of the new transaction.
        edit.emplace (m);
    }

private:
    std::optional<EditScope> edit;

    JUCE_DECLARE_NON_COPYABLE (Transaction)
};

MapModel::MapModel (const TargetList& targets, ControllerMapper& m, juce::UndoManager& um,
                    juce::CriticalSection* documentLock, std::function<void()> recordPending)
    : targetsList (targets),
      mapper (m),
      undoManager (um),
      recordPendingParameterChanges (std::move (recordPending)),
      mappings (MapFile::mappingsType),
      mapLock (documentLock != nullptr ? *documentLock : ownLock)
{
    mappings.addListener (this);
    // Brings the words and the published copy in line with the still empty tree. No global write
    // is requested, and the links are not yet set.
    rebuildAtomics();
}

MapModel::~MapModel()
{
    mappings.removeListener (this);
}

void MapModel::setLinks (Links newLinks)
{
    const juce::ScopedLock sl (mapLock);
    links = std::move (newLinks);
}

int MapModel::armedLearnSlot() const
{
    return links.learnSlot != nullptr ? links.learnSlot() : -1;
}

void MapModel::cancelLearn()
{
    if (links.cancelLearn != nullptr)
        links.cancelLearn();
}

void MapModel::writeGlobal()
{
    if (links.writeGlobal != nullptr)
        links.writeGlobal();
}

//==============================================================================
int MapModel::targetIndexForId (const juce::String& id) const
{
    return targetsList.indexOf (id);
}

void MapModel::describeParameterId (const juce::String& id, juce::String& group, juce::String& subgroup) const
{
    targetsList.describe (id, group, subgroup);
}

//==============================================================================
Slot MapModel::getSlot (int slot) const
{
    // Reads the mapper's word, so a child whose target is unknown here shows as an empty slot
    // although the tree still holds it.
    return mapper.slot (slot);
}

juce::String MapModel::slotTargetId (int slot) const
{
    return targetsList.idOf (getSlot (slot).target);
}

juce::String MapModel::slotTargetName (int slot) const
{
    return targetsList.nameOf (getSlot (slot).target);
}

int MapModel::mappingCount() const
{
    return mapper.mappedSlots();
}

int MapModel::slotForParameter (const juce::String& id) const
{
    const int target = targetIndexForId (id);
    // A negative target in a slot means it has none, so an unknown id must not go on to the
    // comparison as -1.
    if (target < 0)
        return -1;
    for (int i = 0; i < numSlots; ++i)
        if (getSlot (i).target == target)
            return i;
    return -1;
}

// Returns -1 both when no slot has the parameter and when its slot has no controller yet. The
// channel is written in the second case but left untouched in the first.
int MapModel::ccForParameter (const juce::String& id, int* channel) const
{
    const int slot = slotForParameter (id);
    if (slot < 0)
        return -1;
    const auto s = getSlot (slot);
    if (channel != nullptr)
        *channel = s.channel;
    return s.cc;
}

//==============================================================================
juce::ValueTree MapModel::firstChildForSlot (int slot) const
{
    // Follows the same first-child-wins rule as rebuildAtomics, so setSlot edits the child that
    // drives the slot and not a later duplicate.
    for (const auto& child : mappings)
        if (MapFile::slotIndexOf (child) == slot)
            return child;
    return {};
}

// Derives the full set of words from the tree. With children naming slots 3, 3 and 40, the first
// drives slot 3 and the other two are ignored, since valid indices end at 31. Slots without a
// child get the empty word, which wipes what they held before.
void MapModel::rebuildAtomics()
{
    const juce::ScopedLock sl (mapLock);

    // One pass: the first child naming each slot index drives that slot.
    std::array<juce::ValueTree, numSlots> first;
    for (const auto& child : mappings)
    {
        const int index = MapFile::slotIndexOf (child);
        if (index >= 0 && index < numSlots && ! first[(size_t) index].isValid())
            first[(size_t) index] = child;
    }

    std::array<std::uint64_t, numSlots> words;
    for (int i = 0; i < numSlots; ++i)
    {
        std::uint64_t word = ControllerMapper::emptyWord;
        if (const auto& child = first[(size_t) i]; child.isValid())
        {
            // An unknown target leaves the whole slot empty.
            if (const int target = targetIndexForId (child.getProperty (MapFile::targetIdProperty).toString()); target >= 0)
                word = pack (MapFile::readSlot (child, target));
        }
        words[(size_t) i] = word;
    }

    mapper.storeWords (words);
    publish();
}

// The deep copy is made before the spin lock is taken, so readers wait for no more than a swap.
// Callers hold mapLock, which keeps other edits away from the tree while it is copied.
void MapModel::publish()
{
    auto fresh = mappings.createCopy();
    {
        const juce::SpinLock::ScopedLockType sl (publishedLock);
        std::swap (published, fresh);
    }
    // The previous copy goes here, outside the lock.
}

juce::ValueTree MapModel::publishedTree() const
{
    // Hands out a reference-counted handle to the copy, not another deep copy, which keeps the
    // time under the lock short.
    const juce::SpinLock::ScopedLockType sl (publishedLock);
    return published;
}

void MapModel::globalMapChanged()
{
    // Leaves before the flag is touched, so a change made outside the global scope leaves no write
    // pending for later.
    if (links.isGlobal == nullptr || ! links.isGlobal())
        return;
    if (editDepth > 0 || replaying)
        globalWritePending = true;
    else
        writeGlobal();
}

// The one place where a single slot is written. It joins whatever undo transaction is open, so
// several calls under one Transaction are undone together.
void MapModel::setSlot (int slot, Slot s)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);
    const EditScope edit (*this);

    // Out-of-range input is pulled in, not rejected: cc 200 becomes 128 and channel 20 becomes 16.
    // A target outside the list becomes -1, which empties the slot below even when a controller
    // was given.
    s.cc = juce::jlimit (-1, 128, s.cc);
    s.channel = juce::jlimit (0, 16, s.channel);
    if (s.target < 0 || s.target >= targetsList.size())
        s.target = -1;

    // A controller set here settles what learn was waiting for. Storing a target without a
    // controller leaves learn armed.
    if (s.cc >= 0 && slot == armedLearnSlot())
        cancelLearn();

    // The tree calls the listener for each property written; unsuppressed, that would rebuild and
    // publish the whole map several times, with the slot half written.
    ++suppressListener;
    auto child = firstChildForSlot (slot);
    std::uint64_t word = ControllerMapper::emptyWord;

    if (s.target < 0)
    {
        if (child.isValid())
        {
            openUndoEdge();
            mappings.removeChild (child, &undoManager);
        }
    }
    else
    {
        const auto targetId = targetsList.idOf (s.target);
        if (! child.isValid() || MapFile::writeChanges (child, s, targetId))
            openUndoEdge();

        if (! child.isValid())
        {
            // The index is set without undo while the child is still detached. Undoing the append
            // removes the child whole, and redo brings it back with its index.
            child = juce::ValueTree (MapFile::slotType);
            child.setProperty (MapFile::indexProperty, slot, nullptr);
            mappings.appendChild (child, &undoManager);
        }
        MapFile::writeSlot (child, s, targetId, &undoManager);
        word = pack (s);
    }

    mapper.storeWord (slot, word);
    // The edit scope is still open, so this just marks the write as pending; the file is written
    // once the outermost scope ends, after the copy is published.
    globalMapChanged();
    --suppressListener;
    publish();
}

void MapModel::clearSlot (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);
    // setSlot cancels learn only when given a controller, so emptying the armed slot has to do it
    // here.
    if (slot == armedLearnSlot())
        cancelLearn();
    const Transaction step (*this, "Delete MIDI assignment");
    setSlot (slot, {});
}

void MapModel::clearAll()
{
    const juce::ScopedLock sl (mapLock);
    cancelLearn();
    const Transaction step (*this, "Clear MIDI assignments");
    // The children go but the root's properties, the map name among them, stay. An empty map gets
    // no edge, yet the global write is still requested.
    if (mappings.getNumChildren() > 0)
        openUndoEdge();
    ++suppressListener;
    mappings.removeAllChildren (&undoManager);
    --suppressListener;
    rebuildAtomics();
    globalMapChanged();
}

void MapModel::setSlotEnabled (int slot, bool enabled)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);
    auto s = getSlot (slot);
    // Returning before the Transaction keeps an incomplete or unchanged slot from starting a new
    // undo step.
    if (s.cc < 0 || s.target < 0 || s.enabled == enabled)
        return;

    const Transaction step (*this, enabled ? "Enable MIDI assignment" : "Disable MIDI assignment");
    s.enabled = enabled;
    setSlot (slot, s);
}

// Keeps a parameter on one slot at most. Callers run it inside their own Transaction, so the slots
// emptied here come back with the same undo.
void MapModel::clearTargetElsewhere (int target, int keepSlot)
{
    for (int i = 0; i < numSlots; ++i)
        if (i != keepSlot && getSlot (i).target == target)
            setSlot (i, {});
}

bool MapModel::assignTargetToSlot (int slot, const juce::String& id, bool armLearnIfNoController)
{
    const int target = targetIndexForId (id);
    if (target < 0 || slot < 0 || slot >= numSlots)
        return false;

    const juce::ScopedLock sl (mapLock);
    const Transaction step (*this, "Set MIDI target: " + id);

    // Controller, channel, invert and pickup carry over, while enabled is forced on. Moving a
    // target from slot 3 to slot 5 empties slot 3 and leaves slot 5 its own controller.
    const auto before = getSlot (slot);
    clearTargetElsewhere (target, slot);
    auto s = before;
    s.target = target;
    s.enabled = true;
    setSlot (slot, s);

    if (armLearnIfNoController && before.cc < 0 && links.armLearn != nullptr)
        links.armLearn (slot, target);
    return true;
}

bool MapModel::unlearnParameter (const juce::String& id)
{
    const juce::ScopedLock sl (mapLock);
    const int slot = slotForParameter (id);
    // A slot that has the target but no controller is left as it is and reported as false.
    // clearSlot takes mapLock again, which a juce::CriticalSection allows on the same thread.
    if (slot < 0 || getSlot (slot).cc < 0)
        return false;

    clearSlot (slot);
    return true;
}

// The target must be a valid index: setSlot takes one outside the list as no target and empties
// the slot.
void MapModel::storeLearned (int slot, int target, int cc, int channel)
{
    const juce::ScopedLock sl (mapLock);
    const Transaction step (*this, "MIDI Learn: " + targetsList.idOf (target));
    const auto previous = getSlot (slot);
    clearTargetElsewhere (target, slot);

    Slot learned;
    learned.cc = cc;
    learned.channel = channel;
    learned.target = target;
    learned.invert = previous.invert;
    learned.pickup = previous.pickup;
    learned.enabled = true;
    setSlot (slot, learned);
}

int MapModel::autoAssign (const std::vector<AutoAssignment>& entries)
{
    const juce::ScopedLock sl (mapLock);
    cancelLearn();
    const Transaction step (*this, "Auto CC");

    int k = 0;
    for (const auto& entry : entries)
    {
        const int target = targetIndexForId (entry.parameterId);
        // An unknown id uses up no slot: entries A, unknown, B fill slots 0 and 1 and return 2.
        // Entries beyond the last slot are dropped.
        if (target < 0 || k >= numSlots)
            continue;

        // When the list repeats a parameter, the later entry wins and the earlier slot is emptied,
        // though both count in the result.
        clearTargetElsewhere (target, k);
        Slot s;
        s.cc = juce::jlimit (0, 128, entry.cc);
        s.channel = 0;
        s.target = target;
        s.invert = false;
        s.pickup = true;
        s.enabled = true;
        setSlot (k, s);
        ++k;
    }
    return k;
}

void MapModel::beginTransaction (const juce::String& name)
{
    const juce::ScopedLock sl (mapLock);
    recordParameterChanges();
    undoManager.beginNewTransaction (name);
}

void MapModel::recordParameterChanges()
{
    if (recordPendingParameterChanges)
        recordPendingParameterChanges();
}

void MapModel::openUndoEdge()
{
    // Only before a change the history records: a step that changes nothing
    // leaves no step behind.
    if (editDepth > 0 && ! edgeOpened)
    {
        // The scope's destructor adds the matching edge, so outside a scope none may be opened.
        // One pair encloses the whole step, however many slots it changes.
        edgeOpened = true;
        undoManager.perform (new UndoEdge (*this, true));
    }
}

void MapModel::replayEdge (bool entering)
{
    const juce::ScopedLock sl (mapLock);
    replaying = entering;
    // Between the edges of an undo or redo the listener rebuilds after each change but just marks
    // the write; the last edge performs it.
    if (! entering && editDepth == 0 && globalWritePending)
    {
        globalWritePending = false;
        writeGlobal();
    }
}

// Requests the global write alone; words and published copy are not refreshed.
void MapModel::mappingsEdited()
{
    const juce::ScopedLock sl (mapLock);
    globalMapChanged();
}

void MapModel::setTargetWindow (const juce::String& id, float lo, float hi)
{
    // Goes straight to the mapper: no tree change, undo step or global write.
    mapper.setWindow (targetIndexForId (id), lo, hi);
}

void MapModel::resetTargetWindows()
{
    mapper.resetWindows();
}

//==============================================================================
void MapModel::replaceMappings (juce::ValueTree fresh)
{
    const juce::ScopedLock sl (mapLock);
    // Detached during the assignment, the listener then follows the new tree; left on the old one,
    // it would miss later undo and redo changes.
    mappings.removeListener (this);
    mappings = std::move (fresh);
    mappings.addListener (this);
    if (links.replaced != nullptr)
        links.replaced();
    rebuildAtomics();
}

juce::String MapModel::mapName() const
{
    const juce::ScopedLock sl (mapLock);
    return mappings.getProperty (MapFile::mapNameProperty).toString();
}

void MapModel::setMapName (const juce::String& name)
{
    const juce::ScopedLock sl (mapLock);
    const auto safe = MapFile::safeName (name);
    // A name with nothing left after safeName removes the property. Both branches pass no undo
    // manager, so a rename cannot be undone, and as the listener skips this property the copy is
    // published below.
    if (safe.isEmpty())
        mappings.removeProperty (MapFile::mapNameProperty, nullptr);
    else
        mappings.setProperty (MapFile::mapNameProperty, safe, nullptr);
    if (links.renamed != nullptr)
        links.renamed();
    publish();
}

//==============================================================================
void MapModel::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0 || (property == MapFile::mapNameProperty && changed == mappings))
        return;
    // One property can change which child drives a slot, such as an edited index, so the full set
    // is rebuilt.
    rebuildAtomics();
    globalMapChanged();
}

void MapModel::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0)
        return;
    rebuildAtomics();
    globalMapChanged();
}

void MapModel::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0)
        return;
    rebuildAtomics();
    globalMapChanged();
}

void MapModel::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    const juce::ScopedLock sl (mapLock);
    // Order decides which of two children naming the same slot wins. The suppressed edits append,
    // remove and set properties without reordering, so no suppression check is made.
    rebuildAtomics();
    globalMapChanged();
}

} // namespace KelmoraMidi
