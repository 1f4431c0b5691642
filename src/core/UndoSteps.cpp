#include "core/UndoSteps.h"

#include "core/ParameterStateTools.h"

namespace Kelmora
{
UndoSteps::UndoSteps (juce::AudioProcessorValueTreeState& parameterState, juce::UndoManager& history,
                      juce::CriticalSection& lock)
    : parameters (parameterState), undoManager (history), operationLock (lock)
{
}

void UndoSteps::recordPendingParameterChanges()
{
    ParameterStateTools::recordPendingChanges (parameters);
}

void UndoSteps::beginTransaction (const juce::String& name)
{
    recordPendingParameterChanges();
    undoManager.beginNewTransaction (name);
}

void UndoSteps::keepParameterEchoesOutOfHistory()
{
    // An undo or redo hands each parameter the value stored in the state; a
    // parameter may hold it a float rounding away (skewed ranges). Written
    // back later, that echo would become an unnamed undo step of its own and
    // push the redo steps away. The state takes the held values now, outside
    // the history.
    for (auto child : parameters.state)
    {
        if (! child.hasType ("PARAM"))
            continue;

        const auto* held = parameters.getRawParameterValue (child.getProperty ("id").toString());
        const auto* stored = child.getPropertyPointer ("value");

        if (held != nullptr && stored != nullptr && (float) *stored != held->load())
            child.setProperty ("value", held->load(), nullptr);
    }
}

void UndoSteps::setParameterOutsideHistory (const char* id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const juce::ScopedLock operation (operationLock);
    recordPendingParameterChanges();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();
    keepParameterEchoesOutOfHistory();
}

void UndoSteps::undo()
{
    // The undo history and the trees it changes are the documents' own: a
    // restore on the host's thread replaces the one and empties the other.
    const juce::ScopedLock operation (operationLock);
    recordPendingParameterChanges();
    if (undoManager.canUndo())
    {
        undoManager.undo();
        keepParameterEchoesOutOfHistory();
    }
}

void UndoSteps::redo()
{
    const juce::ScopedLock operation (operationLock);
    recordPendingParameterChanges();
    if (undoManager.canRedo())
    {
        undoManager.redo();
        keepParameterEchoesOutOfHistory();
    }
}
} // namespace Kelmora
