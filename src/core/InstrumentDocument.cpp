// The instrument's document: its parts (sample, impulse response, preset
// session, undo steps), the status line and the restore sequence. Everything
// here runs on the message thread, except that a host may restore its state
// from a thread of its own: a restore is done in full on the calling thread,
// under the operation lock.

#include "core/InstrumentDocument.h"

#include "core/ParameterStateTools.h"
#include "core/PresetFile.h"
#include "dsp/KelmLayerEngine.h"

namespace Kelmora
{
InstrumentDocument::InstrumentDocument (juce::AudioProcessorValueTreeState& parameterState, juce::UndoManager& history,
                                        KelmLayerEngine& engine, Links documentLinks)
    : parameters (parameterState),
      undoManager (history),
      layerEngine (engine),
      links (std::move (documentLinks)),
      defaultState (parameterState.copyState()),
      shared { parameterState, history, engine, contentLocator, operationLock, fieldLock, statusText, links.changed },
      steps (parameterState, history, operationLock),
      sampleDocument (shared, steps),
      impulseResponseDocument (shared),
      presetSession (shared, steps, sampleDocument, impulseResponseDocument,
                     PresetSession::Links { links.midiState, links.colourState, links.collectSamples,
                                            links.saveHostState, links.restoreHostState,
                                            [this] (const LoadedPreset& preset, const juce::File& file, bool clearUndo)
                                            { restoreDocument (preset, file, true, clearUndo); } })
{
}

InstrumentDocument::~InstrumentDocument() = default;

juce::ValueTree InstrumentDocument::stripDocumentState (juce::ValueTree tree)
{
    // What a preset's state drops, and the editor size.
    PresetFile::stripDocumentState (tree);
    for (const char* property : { "editorWidth", "editorHeight" })
        tree.removeProperty (property, nullptr);
    return tree;
}

InstrumentDocument::Stored InstrumentDocument::getStored() const
{
    const juce::ScopedLock sl (fieldLock);
    return { sampleDocument.getReference(), impulseResponseDocument.getReference(), presetSession.getCurrentName() };
}

//==============================================================================
void InstrumentDocument::restoreDocument (const LoadedPreset& document, const juce::File& presetFile,
                                          bool fromPreset, bool clearUndo)
{
    const juce::ScopedLock operation (operationLock);

    // Replacing the state also empties the undo history.
    const auto stripped = stripDocumentState (document.state.createCopy());
    auto merged = ParameterStateTools::mergeIntoCurrentSchema (defaultState, stripped);
    ParameterStateTools::OnOffValues onOff;
    onOff.take (merged, parameters);
    parameters.replaceState (merged);
    onOff.apply();
    if (clearUndo)
        undoManager.clearUndoHistory();

    // Whether a preset's map is taken is the map's own scope rule.
    if (links.restoreMidi != nullptr)
        links.restoreMidi (document.state, fromPreset);

    if (links.recallColours != nullptr)
        links.recallColours (document.state.getProperty ("uiColours").toString());

    presetSession.setCurrent (document.name, presetFile);

    sampleDocument.restoreReference (document.sample);
    impulseResponseDocument.restoreReference (document.impulseResponse);
    ++restores;
}

//==============================================================================
juce::String InstrumentDocument::getStatusText() const
{
    const juce::ScopedLock sl (fieldLock);
    if (layerEngine.isImpulseResponseReady() && statusText.contains ("Loading convolution IR"))
        return statusText.replace ("Loading convolution IR", "Loaded convolution IR");
    return statusText;
}

void InstrumentDocument::setStatusMessage (const juce::String& text)
{
    shared.setStatus (text);
}
} // namespace Kelmora
