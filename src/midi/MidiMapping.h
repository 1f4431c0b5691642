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

    Callers reach the map through the parts: model() for the slots and
    their edits, learn() for learn arming, library() for scopes, files and
    the state tree. */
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

private:
    const TargetList targetList;
    ControllerMapper mapper;
    MapModel mapModel;
    LearnSession learnSession;
    MapLibrary mapLibrary;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Manager)
};

} // namespace KelmoraMidi
