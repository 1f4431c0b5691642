// The processor's preset operations: listing, saving (with sample collection),
// loading, the preset browser's audition, Init, and undo and redo. Everything
// here runs on the message thread, each operation under documentOperationLock,
// since a host may restore its state on a thread of its own at any moment.

#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "core/ParamIDs.h"
#include "core/ParameterStateTools.h"
#include "core/PluginProcessor.h"

#include <cmath>

//==============================================================================
void KelmoraAudioProcessor::recordPendingParameterChanges()
{
    // Copying the state makes the parameter state write every pending value
    // into its tree now, under the transaction that is open.
    parameters.copyState();
}

void KelmoraAudioProcessor::beginUndoTransaction (const juce::String& name)
{
    recordPendingParameterChanges();
    undoManager.beginNewTransaction (name);
}

//==============================================================================
std::vector<Kelmora::PresetDescriptor> KelmoraAudioProcessor::getAvailablePresets() const
{
    contentLocator.ensureUserDirectoriesExist();
    return presetManager.scanPresets();
}

juce::File KelmoraAudioProcessor::getUserPresetDirectory() const
{
    contentLocator.ensureUserDirectoriesExist();
    return contentLocator.getUserPresetsDirectory();
}

juce::String KelmoraAudioProcessor::getCurrentPresetName() const
{
    const juce::ScopedLock sl (documentLock);
    return currentPresetName;
}

juce::File KelmoraAudioProcessor::getCurrentPresetFile() const
{
    const juce::ScopedLock sl (documentLock);
    return currentPresetFile;
}

//==============================================================================
Kelmora::AssetReference KelmoraAudioProcessor::collectSample (const Kelmora::AssetReference& reference, juce::String& problem)
{
    const auto source = contentLocator.resolve (reference);
    const auto root = Kelmora::ContentPaths::root();

    if (! Kelmora::FileChecks::isRegularFile (source) || source.isAChildOf (root))
        return reference;

    const auto folder = contentLocator.getUserSamplesDirectory();
    Kelmora::FileChecks::createFolder (folder);

    const auto hash = reference.sha256.isNotEmpty() ? reference.sha256 : Kelmora::FileChecks::sha256Hex (source);
    const auto sourceSize = source.getSize();
    if (hash.isEmpty())
    {
        problem = "the sample could not be read";
        return reference;
    }

    auto sameBytes = [&] (const juce::File& file)
    {
        return file.getSize() == sourceSize && Kelmora::FileChecks::sha256Hex (file).equalsIgnoreCase (hash);
    };

    // The plain name, then "name (2).ext", "name (3).ext" and so on; an
    // earlier copy of the same bytes is used again.
    auto candidate = folder.getChildFile (source.getFileName());
    for (int n = 2; candidate.exists(); ++n)
    {
        if (sameBytes (candidate))
            break;

        candidate = folder.getChildFile (source.getFileNameWithoutExtension() + " (" + juce::String (n) + ")"
                                         + source.getFileExtension());
    }

    if (candidate.exists())
        return Kelmora::AssetReference::fromFile (candidate, Kelmora::AssetKind::sample, contentLocator,
                                                  reference.contentId, hash);

    // A new copy counts only once its size and hash are those of the sample
    // the reference names (the file may also have changed since it was
    // loaded); otherwise the copy goes and the preset keeps pointing at the
    // sample where it is.
    const bool copied = source.copyFileTo (candidate);
    if (copied && sameBytes (candidate))
        return Kelmora::AssetReference::fromFile (candidate, Kelmora::AssetKind::sample, contentLocator,
                                                  reference.contentId, hash);

    candidate.deleteFile();
    problem = copied ? "the copy did not match the loaded sample" : "it could not be copied to " + folder.getFullPathName();
    return reference;
}

bool KelmoraAudioProcessor::savePresetToFile (const juce::File& file)
{
    const juce::ScopedLock operation (documentOperationLock);

    Kelmora::AssetReference sample, impulse;
    {
        const juce::ScopedLock sl (documentLock);
        sample = sampleReference;
        impulse = impulseResponseReference;
    }

    juce::String collectionProblem;
    if (theme->settings.collectSamples && ! sample.isEmpty())
    {
        const auto collected = collectSample (sample, collectionProblem);

        if (collected.absolutePath != sample.absolutePath)
        {
            // Later host states and presets point at the collected copy; what
            // plays does not change.
            sample = collected;
            const juce::ScopedLock sl (documentLock);
            sampleReference = collected;
        }
    }

    const auto target = presetManager.normalisePresetFile (file);
    const auto name = target.getFileNameWithoutExtension();

    // One write of the complete file: parameters, MIDI map (every saved preset
    // carries it), colours, assets.
    const auto result = presetManager.savePreset (target, name, parameters, sample, impulse,
                                                  midiManager.createStateTree (true), KelmTheme::recallStateString());

    if (result.failed())
    {
        setStatusMessage ("Preset save failed: " + result.getErrorMessage());
        return false;
    }

    {
        const juce::ScopedLock sl (documentLock);
        currentPresetFile = target;
        currentPresetName = name;
        statusText = "Saved preset: " + name;
        if (collectionProblem.isNotEmpty())
            statusText << " (sample not collected: " << collectionProblem << "; the preset uses it where it is)";
    }
    sendChangeMessage();
    return true;
}

bool KelmoraAudioProcessor::loadPresetFromFile (const juce::File& file, bool clearUndo)
{
    const juce::ScopedLock operation (documentOperationLock);

    Kelmora::LoadedPreset loaded;
    const auto result = presetManager.loadPreset (file, loaded);

    if (result.failed())
    {
        setStatusMessage ("Preset load failed: " + result.getErrorMessage());
        return false;
    }

    recordPendingParameterChanges();
    restoreDocument (loaded, file, true, clearUndo);

    // With a sample, the sample load reports itself.
    if (loaded.sample.isEmpty())
        setStatusMessage ("Loaded preset: " + loaded.name);

    sendChangeMessage();
    return true;
}

void KelmoraAudioProcessor::loadInitPreset (bool keepSample, bool withUndo)
{
    const juce::ScopedLock operation (documentOperationLock);

    if (withUndo)
        beginUndoTransaction (keepSample ? "Init - keep sample" : "Init");

    for (const char* id : Kelmora::ParamIDs::allParameterIDs)
        if (auto* parameter = parameters.getParameter (id))
            Kelmora::setParameterNormalised (parameters, id, parameter->getDefaultValue());

    // Init's changes belong to Init's transaction, even when another one
    // opens before the parameter state's timer runs.
    recordPendingParameterChanges();

    if (! keepSample)
        clearSample();

    stopImpulseResponse ({});

    {
        const juce::ScopedLock sl (documentLock);
        currentPresetFile = juce::File();
        currentPresetName = "Init";
        statusText = keepSample ? "Loaded Init preset; sample retained." : "Loaded Init preset.";
    }
    sendChangeMessage();
}

//==============================================================================
void KelmoraAudioProcessor::beginPresetAudition()
{
    // The snapshot, the preset file and the transaction belong together: a
    // restore on the host's thread must not land between them.
    const juce::ScopedLock operation (documentOperationLock);

    auditionSnapshot.reset();
    getStateInformation (auditionSnapshot);

    {
        const juce::ScopedLock sl (documentLock);
        auditionPresetFile = currentPresetFile;
    }

    isAuditioning = true;
    beginUndoTransaction ("Preset audition");
}

void KelmoraAudioProcessor::commitPresetAudition()
{
    const juce::ScopedLock operation (documentOperationLock);
    if (! isAuditioning)
        return;

    isAuditioning = false;
    auditionSnapshot.reset();
    recordPendingParameterChanges();
    undoManager.clearUndoHistory();
}

void KelmoraAudioProcessor::cancelPresetAudition()
{
    // The restore and the preset file it goes back to are one step: a
    // restore on the host's thread must not land between them.
    const juce::ScopedLock operation (documentOperationLock);
    if (! isAuditioning)
        return;

    isAuditioning = false;

    // Brings back the parameters, MIDI map, colours, preset name, editor size,
    // sample and impulse response, and empties the undo history.
    if (auditionSnapshot.getSize() > 0)
        restoreFullState (auditionSnapshot.getData(), (int) auditionSnapshot.getSize(), false);

    auditionSnapshot.reset();

    {
        const juce::ScopedLock sl (documentLock);
        currentPresetFile = auditionPresetFile;
    }
    sendChangeMessage();
}

//==============================================================================
void KelmoraAudioProcessor::keepParameterEchoesOutOfHistory()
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

void KelmoraAudioProcessor::setParameterOutsideHistory (const char* id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const juce::ScopedLock operation (documentOperationLock);
    recordPendingParameterChanges();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();
    keepParameterEchoesOutOfHistory();
}

void KelmoraAudioProcessor::undo()
{
    // The undo history and the trees it changes are the documents' own: a
    // restore on the host's thread replaces the one and empties the other.
    const juce::ScopedLock operation (documentOperationLock);
    recordPendingParameterChanges();
    if (undoManager.canUndo())
    {
        undoManager.undo();
        keepParameterEchoesOutOfHistory();
    }
}

void KelmoraAudioProcessor::redo()
{
    const juce::ScopedLock operation (documentOperationLock);
    recordPendingParameterChanges();
    if (undoManager.canRedo())
    {
        undoManager.redo();
        keepParameterEchoesOutOfHistory();
    }
}
