#pragma once

#include "midi/ControllerMapper.h"
#include "midi/MidiLearnSession.h"
#include "midi/MidiMapLibrary.h"
#include "midi/MidiMapModel.h"
#include "midi/MidiTargets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace KelmoraMidi
{

//==============================================================================
/** The controller map of one plug-in instance: 32 slots, each tying a control
    change (or pitch bend) on one channel or on all to one parameter.

    The Manager owns the map's parts and wires them together: the processor's
    targets, the ControllerMapper (the audio side, 32 atomic slot words), the
    MapModel (the tree, its edits and undo steps, and its lock), the
    LearnSession (learn arming and the hand-over from the audio thread) and
    the MapLibrary (scopes, preferences, the global map file, named maps and
    the state tree). The model tells the library when the global map file must
    be written and the learn session when a learn must end.

    The audio thread reaches the map only through processMidi. Edits, learn
    arming, files and scopes belong to the message thread; the host may also
    save or restore the state tree from a thread of its own.

    The functions below the parts' accessors are forwards to them, kept for
    the processor and the tests. */
class Manager
{
public:
    static constexpr int numSlots = ControllerMapper::numSlots;

    /** documentLock and recordPendingParameterChanges: see MapModel. */
    Manager (juce::AudioProcessor& processor, juce::UndoManager& undoManager,
             juce::String productKey, juce::String productName,
             juce::CriticalSection* documentLock = nullptr,
             std::function<void()> recordPendingParameterChanges = {});
    ~Manager();

    //==============================================================================
    MapModel& model() noexcept { return mapModel; }
    const MapModel& model() const noexcept { return mapModel; }
    LearnSession& learn() noexcept { return learnSession; }
    const LearnSession& learn() const noexcept { return learnSession; }
    MapLibrary& library() noexcept { return mapLibrary; }
    const MapLibrary& library() const noexcept { return mapLibrary; }

    //==============================================================================
    // Audio thread.
    void processMidi (const juce::MidiBuffer& buffer) noexcept;
    void processMessage (const juce::MidiMessage& message) noexcept;

    /** The audio side of the learn hand-over (LearnSession). */
    int takeArmedSlotForAudio() noexcept { return learnSession.takeArmedSlotForAudio(); }
    void publishLearnResult (int slot, int channel, int number) noexcept { learnSession.publishLearnResult (slot, channel, number); }

    //==============================================================================
    // The model.
    juce::UndoManager& getUndoManager() const noexcept { return mapModel.getUndoManager(); }
    /** Every ranged parameter of the processor, in its order. */
    const std::vector<Target>& targets() const noexcept { return mapModel.targets(); }
    /** Raised after every change of the slot words. */
    int generation() const noexcept { return mapModel.generation(); }
    int targetIndexForId (const juce::String& id) const { return mapModel.targetIndexForId (id); }
    void describeParameterId (const juce::String& id, juce::String& group, juce::String& subgroup) const
    {
        mapModel.describeParameterId (id, group, subgroup);
    }
    Slot getSlot (int slot) const { return mapModel.getSlot (slot); }
    juce::String slotTargetId (int slot) const { return mapModel.slotTargetId (slot); }
    juce::String slotTargetName (int slot) const { return mapModel.slotTargetName (slot); }
    int mappingCount() const { return mapModel.mappingCount(); }
    void setSlot (int slot, Slot s) { mapModel.setSlot (slot, s); }
    void clearSlot (int slot) { mapModel.clearSlot (slot); }
    void clearAll() { mapModel.clearAll(); }
    void setSlotEnabled (int slot, bool enabled) { mapModel.setSlotEnabled (slot, enabled); }
    bool assignTargetToSlot (int slot, const juce::String& id, bool armLearnIfNoController)
    {
        return mapModel.assignTargetToSlot (slot, id, armLearnIfNoController);
    }
    void mappingsEdited() { mapModel.mappingsEdited(); }
    void beginTransaction (const juce::String& name) { mapModel.beginTransaction (name); }
    void setTargetWindow (const juce::String& id, float lo, float hi) { mapModel.setTargetWindow (id, lo, hi); }
    void resetTargetWindows() { mapModel.resetTargetWindows(); }
    int slotForParameter (const juce::String& id) const { return mapModel.slotForParameter (id); }
    int ccForParameter (const juce::String& id, int* channel = nullptr) const { return mapModel.ccForParameter (id, channel); }
    bool unlearnParameter (const juce::String& id) { return mapModel.unlearnParameter (id); }
    int autoAssign (const std::vector<AutoAssignment>& entries) { return mapModel.autoAssign (entries); }
    juce::String mapName() const { return mapModel.mapName(); }
    void setMapName (const juce::String& name) { mapModel.setMapName (name); }

    //==============================================================================
    // Learn.
    int armLearnForParameter (const juce::String& id) { return learnSession.armForParameter (id); }
    bool armLearnForSlot (int slot) { return learnSession.armForSlot (slot); }
    void cancelLearn() { learnSession.cancel(); }
    int armedLearnSlot() const { return learnSession.armedSlot(); }
    juce::String armedLearnParameter() const { return learnSession.armedParameter(); }
    bool pollLearnResult (juce::String& parameterId, int& cc, int& channel) { return learnSession.pollResult (parameterId, cc, channel); }

    //==============================================================================
    // The library.
    const juce::String& productName() const noexcept { return mapLibrary.productName(); }
    static juce::String scopeName (Scope scope) { return MapLibrary::scopeName (scope); }
    static juce::String safeName (juce::String text) { return MapLibrary::safeName (std::move (text)); }
    Scope scope() const noexcept { return mapLibrary.scope(); }
    void setScope (Scope newScope, bool loadExisting) { mapLibrary.setScope (newScope, loadExisting); }
    juce::File preferenceFile() const { return mapLibrary.preferenceFile(); }
    juce::File globalMapFile() const { return mapLibrary.globalMapFile(); }
    bool hasSavedGlobalMap() const { return mapLibrary.hasSavedGlobalMap(); }
    bool copyCurrentToGlobal (juce::String& error) const { return mapLibrary.copyCurrentToGlobal (error); }
    juce::String takeFileNotice() { return mapLibrary.takeFileNotice(); }
    int globalFileWrites() const noexcept { return mapLibrary.globalFileWrites(); }
    juce::ValueTree serialisedMapTree() const { return mapLibrary.serialisedMapTree(); }
    bool mapExists (const juce::String& name) const { return mapLibrary.mapExists (name); }
    juce::File mapFolder() const { return mapLibrary.mapFolder(); }
    juce::StringArray savedMapNames() const { return mapLibrary.savedMapNames(); }
    bool saveMap (const juce::String& name, bool overwrite, juce::String& error) { return mapLibrary.saveMap (name, overwrite, error); }
    bool loadMap (const juce::String& name, juce::String& error) { return mapLibrary.loadMap (name, error); }
    bool applyMapTree (const juce::ValueTree& tree, juce::String& error) { return mapLibrary.applyMapTree (tree, error); }
    bool applyMapFileBytes (const void* data, size_t numBytes, juce::String& error)
    {
        return mapLibrary.applyMapFileBytes (data, numBytes, error);
    }
    bool openMapFolder() const { return mapLibrary.openMapFolder(); }
    juce::ValueTree createStateTree (bool forPreset) const { return mapLibrary.createStateTree (forPreset); }
    void restoreStateTree (const juce::ValueTree& state, bool fromPreset) { mapLibrary.restoreStateTree (state, fromPreset); }

private:
    const TargetList targetList;
    ControllerMapper mapper;
    MapModel mapModel;
    LearnSession learnSession;
    MapLibrary mapLibrary;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Manager)
};

} // namespace KelmoraMidi
