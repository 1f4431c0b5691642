#include "midi/MidiMapping.h"

#include "midi/MidiMapFile.h"

#include <optional>

namespace KelmoraMidi
{

namespace
{
using MapFile::mapNameProperty;
const juce::Identifier scopeAtSaveProperty { "scopeAtSave" };
} // namespace

//==============================================================================
// Stands at both ends of a map step's changes in the undo history, so that
// undoing or redoing the step writes the global map file once, after its last
// change, instead of once for every property the tree listener sees change.
// Undo runs a step's actions backwards and redo forwards: whichever edge
// comes first opens the replay, the other closes it.
class Manager::UndoEdge : public juce::UndoableAction
{
public:
    UndoEdge (Manager& m, bool isOpening) : manager (&m), opening (isOpening) {}

    bool perform() override { return replay (opening); }
    bool undo() override { return replay (! opening); }
    int getSizeInUnits() override { return 1; }

private:
    // The history may outlive the map that wrote it.
    juce::WeakReference<Manager> manager;
    const bool opening;

    bool replay (bool entering)
    {
        if (auto* m = manager.get())
            m->replayEdge (entering);
        return true;
    }
};

// Every edit of the tree runs inside one. The outermost, after the writes,
// records the parameter changes still pending (into the step the writes
// belong to) and writes the global map file once when any write asked for it.
class Manager::EditScope
{
public:
    explicit EditScope (Manager& m) : manager (m) { ++manager.editDepth; }

    ~EditScope()
    {
        if (--manager.editDepth > 0)
            return;

        if (manager.edgeOpened)
        {
            manager.edgeOpened = false;
            manager.undoManager.perform (new UndoEdge (manager, false));
        }
        manager.recordParameterChanges();
        if (manager.globalWritePending)
        {
            manager.globalWritePending = false;
            manager.saveGlobal();
        }
    }

private:
    Manager& manager;

    JUCE_DECLARE_NON_COPYABLE (EditScope)
};

// One named step of the map: parameter changes still pending are recorded
// before it begins (they belong to the step before), then its edits run in
// one scope.
class Manager::Transaction
{
public:
    Transaction (Manager& m, const juce::String& name)
    {
        m.beginTransaction (name);
        edit.emplace (m);
    }

private:
    std::optional<EditScope> edit;

    JUCE_DECLARE_NON_COPYABLE (Transaction)
};

juce::Identifier Manager::mappingsType() { return MapFile::mappingsType; }
juce::Identifier Manager::slotType() { return MapFile::slotType; }

Manager::Manager (juce::AudioProcessor& p, juce::UndoManager& um, juce::String key, juce::String name,
                  juce::CriticalSection* documentLock, std::function<void()> recordPending)
    : undoManager (um),
      recordPendingParameterChanges (std::move (recordPending)),
      targetList (p),
      store (std::move (key)),
      mapper (targetList.parameters()),
      mappings (MapFile::mappingsType),
      productName (std::move (name)),
      mapLock (documentLock != nullptr ? *documentLock : ownLock)
{
    store.removeInterruptedWrites();
    loadPreferences();
    if (scope.load() == Scope::GLOBAL)
        loadGlobalFile();

    mappings.addListener (this);
    rebuildAtomics();
}

Manager::~Manager()
{
    mappings.removeListener (this);
    savePreferences();
}

//==============================================================================
int Manager::targetIndexForId (const juce::String& id) const
{
    return targetList.indexOf (id);
}

void Manager::describeParameterId (const juce::String& id, juce::String& group, juce::String& subgroup) const
{
    targetList.describe (id, group, subgroup);
}

//==============================================================================
Slot Manager::getSlot (int slot) const
{
    return mapper.slot (slot);
}

juce::String Manager::slotTargetId (int slot) const
{
    return targetList.idOf (getSlot (slot).target);
}

juce::String Manager::slotTargetName (int slot) const
{
    return targetList.nameOf (getSlot (slot).target);
}

int Manager::mappingCount() const
{
    return mapper.mappedSlots();
}

//==============================================================================
juce::ValueTree Manager::firstChildForSlot (int slot) const
{
    for (const auto& child : mappings)
        if (MapFile::slotIndexOf (child) == slot)
            return child;
    return {};
}

void Manager::rebuildAtomics()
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

void Manager::publish()
{
    auto fresh = mappings.createCopy();
    {
        const juce::SpinLock::ScopedLockType sl (publishedLock);
        std::swap (published, fresh);
    }
    // The previous copy goes here, outside the lock.
}

void Manager::globalMapChanged()
{
    if (scope.load() != Scope::GLOBAL)
        return;
    if (editDepth > 0 || replaying)
        globalWritePending = true;
    else
        saveGlobal();
}

void Manager::setSlot (int slot, Slot s)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);
    const EditScope edit (*this);

    s.cc = juce::jlimit (-1, 128, s.cc);
    s.channel = juce::jlimit (0, 16, s.channel);
    if (s.target < 0 || s.target >= targetList.size())
        s.target = -1;

    if (s.cc >= 0 && slot == learnSlot.load())
        cancelLearn();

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
        const auto targetId = targetList.idOf (s.target);
        if (! child.isValid() || MapFile::writeChanges (child, s, targetId))
            openUndoEdge();

        if (! child.isValid())
        {
            child = juce::ValueTree (MapFile::slotType);
            child.setProperty (MapFile::indexProperty, slot, nullptr);
            mappings.appendChild (child, &undoManager);
        }
        MapFile::writeSlot (child, s, targetId, &undoManager);
        word = pack (s);
    }

    mapper.storeWord (slot, word);
    globalMapChanged();
    --suppressListener;
    publish();
}

void Manager::clearSlot (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);
    if (slot == learnSlot.load())
        cancelLearn();
    const Transaction step (*this, "Delete MIDI assignment");
    setSlot (slot, {});
}

void Manager::clearAll()
{
    const juce::ScopedLock sl (mapLock);
    cancelLearn();
    const Transaction step (*this, "Clear MIDI assignments");
    if (mappings.getNumChildren() > 0)
        openUndoEdge();
    ++suppressListener;
    mappings.removeAllChildren (&undoManager);
    --suppressListener;
    rebuildAtomics();
    globalMapChanged();
}

void Manager::setSlotEnabled (int slot, bool enabled)
{
    if (slot < 0 || slot >= numSlots)
        return;

    const juce::ScopedLock sl (mapLock);
    auto s = getSlot (slot);
    if (s.cc < 0 || s.target < 0 || s.enabled == enabled)
        return;

    const Transaction step (*this, enabled ? "Enable MIDI assignment" : "Disable MIDI assignment");
    s.enabled = enabled;
    setSlot (slot, s);
}

void Manager::clearTargetElsewhere (int target, int keepSlot)
{
    for (int i = 0; i < numSlots; ++i)
        if (i != keepSlot && getSlot (i).target == target)
            setSlot (i, {});
}

bool Manager::assignTargetToSlot (int slot, const juce::String& id, bool armLearnIfNoController)
{
    const int target = targetIndexForId (id);
    if (target < 0 || slot < 0 || slot >= numSlots)
        return false;

    const juce::ScopedLock sl (mapLock);
    const Transaction step (*this, "Set MIDI target: " + id);

    const auto before = getSlot (slot);
    clearTargetElsewhere (target, slot);
    auto s = before;
    s.target = target;
    s.enabled = true;
    setSlot (slot, s);

    if (armLearnIfNoController && before.cc < 0)
        armLearn (slot, target);
    return true;
}

void Manager::beginTransaction (const juce::String& name)
{
    const juce::ScopedLock sl (mapLock);
    recordParameterChanges();
    undoManager.beginNewTransaction (name);
}

void Manager::recordParameterChanges()
{
    if (recordPendingParameterChanges)
        recordPendingParameterChanges();
}

void Manager::openUndoEdge()
{
    // Only before a change the history records: a step that changes nothing
    // leaves no step behind.
    if (editDepth > 0 && ! edgeOpened)
    {
        edgeOpened = true;
        undoManager.perform (new UndoEdge (*this, true));
    }
}

void Manager::replayEdge (bool entering)
{
    const juce::ScopedLock sl (mapLock);
    replaying = entering;
    if (! entering && editDepth == 0 && globalWritePending)
    {
        globalWritePending = false;
        saveGlobal();
    }
}

void Manager::mappingsEdited()
{
    const juce::ScopedLock sl (mapLock);
    globalMapChanged();
}

void Manager::setTargetWindow (const juce::String& id, float lo, float hi)
{
    mapper.setWindow (targetIndexForId (id), lo, hi);
}

void Manager::resetTargetWindows()
{
    mapper.resetWindows();
}

//==============================================================================
void Manager::armLearn (int slot, int target)
{
    armedTarget.store (target);
    learnSlot.store (slot);
    mapper.armLearn (slot);
}

int Manager::armLearnForParameter (const juce::String& id)
{
    const int target = targetIndexForId (id);
    if (target < 0)
        return -1;

    const juce::ScopedLock sl (mapLock);
    int slot = -1;
    for (int i = 0; i < numSlots && slot < 0; ++i)
        if (getSlot (i).target == target)
            slot = i;
    for (int i = 0; i < numSlots && slot < 0; ++i)
        if (getSlot (i).target < 0)
            slot = i;
    if (slot < 0)
        return -1;

    if (mapper.armedSlot() == slot && armedTarget.load() == target)
    {
        cancelLearn();
        return -2;
    }

    armLearn (slot, target);
    return slot;
}

bool Manager::armLearnForSlot (int slot)
{
    if (slot < 0 || slot >= numSlots)
        return false;

    const juce::ScopedLock sl (mapLock);
    const int target = getSlot (slot).target;
    if (target < 0)
        return false;

    armLearn (slot, target);
    return true;
}

void Manager::cancelLearn()
{
    armedTarget.store (-1);
    learnSlot.store (-1);
    mapper.cancelLearn();
}

int Manager::armedLearnSlot() const
{
    return armedTarget.load() >= 0 ? learnSlot.load() : -1;
}

juce::String Manager::armedLearnParameter() const
{
    const int target = armedTarget.load();
    return targetList.idOf (target);
}

bool Manager::pollLearnResult (juce::String& parameterId, int& cc, int& channel)
{
    const int result = mapper.takeLearnResult();
    if (result < 0)
        return false;

    const juce::ScopedLock sl (mapLock);
    const int target = armedTarget.load();
    const int armedSlot = learnSlot.load();
    if (target < 0 || armedSlot < 0 || target >= targetList.size())
        return false;

    const int v = result - 1;
    const int slot = v / ControllerMapper::learnSlotFactor;

    // Captured for an earlier arm, in the instant between the audio thread's
    // two steps: the current arm stays armed on both sides and takes the next
    // controller instead.
    if (slot != armedSlot)
        return false;

    channel = (v % ControllerMapper::learnSlotFactor) / ControllerMapper::learnChannelFactor;
    cc = v % ControllerMapper::learnChannelFactor;
    parameterId = targetList.idOf (target);
    armedTarget.store (-1);
    learnSlot.store (-1);
    // A re-arm of the same slot may have armed the audio side again: with the
    // learn stored, nothing may stay armed there to swallow a controller.
    mapper.disarm();

    const Transaction step (*this, "MIDI Learn: " + parameterId);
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
    return true;
}

//==============================================================================
void Manager::processMidi (const juce::MidiBuffer& buffer) noexcept
{
    mapper.processMidi (buffer);
}

void Manager::processMessage (const juce::MidiMessage& message) noexcept
{
    mapper.processMessage (message);
}

int Manager::takeArmedSlotForAudio() noexcept
{
    return mapper.takeArmedSlot();
}

void Manager::publishLearnResult (int slot, int channel, int number) noexcept
{
    mapper.publishLearnResult (slot, channel, number);
}

//==============================================================================
juce::String Manager::scopeName (Scope s)
{
    return KelmoraMidi::scopeName (s);
}

void Manager::setScope (Scope newScope, bool loadExisting)
{
    const juce::ScopedLock sl (mapLock);
    if (scope.load() == newScope)
        return;

    cancelLearn();
    scope.store (newScope);
    savePreferences();
    // Whatever the map was read from, a global map written from here on is this map.
    globalOrigin.forget();

    if (newScope == Scope::GLOBAL)
    {
        if (loadExisting && hasSavedGlobalMap())
            loadGlobalFile();
        else
            saveGlobal();
    }
}

juce::File Manager::preferenceFile() const
{
    return store.preferenceFile();
}

void Manager::loadPreferences()
{
    scope.store (store.readScope());
}

void Manager::savePreferences() const
{
    store.writeScope (scope.load());
}

//==============================================================================
juce::ValueTree Manager::createStateTree (bool) const
{
    juce::ValueTree copy;
    {
        const juce::SpinLock::ScopedLockType sl (publishedLock);
        copy = published;
    }
    // The published copy is never changed, so copying it needs no other lock.
    auto state = copy.isValid() ? copy.createCopy() : juce::ValueTree (MapFile::mappingsType);
    state.setProperty (scopeAtSaveProperty, scopeName (scope.load()), nullptr);
    return state;
}

void Manager::restoreStateTree (const juce::ValueTree& state, bool fromPreset)
{
    const auto source = MapFile::mappingsIn (state);

    const juce::ScopedLock sl (mapLock);
    cancelLearn();

    const auto replaceWith = [this] (const juce::ValueTree& from)
    {
        auto copy = from.isValid() ? from.createCopy() : juce::ValueTree (MapFile::mappingsType);
        copy.removeProperty (scopeAtSaveProperty, nullptr);
        // Read once: a slot stored twice is the first of them, as the slot
        // words read it, so clearing it cannot bring the second back.
        MapFile::dropRepeatedSlots (copy);
        replaceMappings (copy);
    };

    if (fromPreset)
    {
        if (scope.load() == Scope::GLOBAL)
            loadGlobalFile();
        else if (scope.load() == Scope::PRESET && source.isValid())
            replaceWith (source);
        return;
    }

    if (source.isValid())
    {
        if (const auto saved = scopeFromName (source.getProperty (scopeAtSaveProperty).toString()))
            scope.store (*saved);
    }

    if (scope.load() == Scope::GLOBAL)
    {
        // The shared map wins when there is one; without a usable global file
        // the project's own map is kept rather than lost at its next save.
        if (loadGlobalFile() || ! source.isValid())
            return;
    }

    replaceWith (source);
}

//==============================================================================
int Manager::slotForParameter (const juce::String& id) const
{
    const int target = targetIndexForId (id);
    if (target < 0)
        return -1;
    for (int i = 0; i < numSlots; ++i)
        if (getSlot (i).target == target)
            return i;
    return -1;
}

int Manager::ccForParameter (const juce::String& id, int* channel) const
{
    const int slot = slotForParameter (id);
    if (slot < 0)
        return -1;
    const auto s = getSlot (slot);
    if (channel != nullptr)
        *channel = s.channel;
    return s.cc;
}

bool Manager::unlearnParameter (const juce::String& id)
{
    const juce::ScopedLock sl (mapLock);
    const int slot = slotForParameter (id);
    if (slot < 0 || getSlot (slot).cc < 0)
        return false;

    clearSlot (slot);
    return true;
}

int Manager::autoAssign (const std::vector<AutoAssignment>& entries)
{
    const juce::ScopedLock sl (mapLock);
    cancelLearn();
    const Transaction step (*this, "Auto CC");

    int k = 0;
    for (const auto& entry : entries)
    {
        const int target = targetIndexForId (entry.parameterId);
        if (target < 0 || k >= numSlots)
            continue;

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

//==============================================================================
void Manager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0 || (property == mapNameProperty && tree == mappings))
        return;
    rebuildAtomics();
    globalMapChanged();
}

void Manager::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0)
        return;
    rebuildAtomics();
    globalMapChanged();
}

void Manager::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    const juce::ScopedLock sl (mapLock);
    if (suppressListener > 0)
        return;
    rebuildAtomics();
    globalMapChanged();
}

void Manager::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    const juce::ScopedLock sl (mapLock);
    rebuildAtomics();
    globalMapChanged();
}

} // namespace KelmoraMidi
