#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Kelmora
{
// The undo history's named steps. The parameter state writes parameter
// changes into its tree, and with them into the undo history, only when its
// timer next runs: every named transaction boundary records what is pending
// first, so each change lands in the transaction of the action that made it.
class UndoSteps
{
public:
    UndoSteps (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager,
               juce::CriticalSection& operationLock);

    // The caller holds the operation lock for these three.
    void recordPendingParameterChanges();
    void beginTransaction (const juce::String& name);
    void keepParameterEchoesOutOfHistory();

    // A write the host sees (inside a change gesture) that undo and redo pass
    // over: what is pending is recorded first, and the state takes the new
    // value outside the history. Takes the operation lock itself.
    void setParameterOutsideHistory (const char* id, float plainValue);

    // Each takes the operation lock and records what is pending first.
    void undo();
    void redo();

private:
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    juce::CriticalSection& operationLock;

    JUCE_DECLARE_NON_COPYABLE (UndoSteps)
};
} // namespace Kelmora
