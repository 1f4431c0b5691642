// The instrument's document: its sample and impulse response, the preset
// name and file, the status line, preset operations, Init, the preset
// browser's audition and the undo history's named steps. Everything here runs
// on the message thread, except that a host may restore its state from a
// thread of its own: a restore is done in full on the calling thread, under
// the operation lock.

#include "core/InstrumentDocument.h"

#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "core/ImpulseResponseMeasurement.h"
#include "core/ParamIDs.h"
#include "core/ParameterStateTools.h"
#include "core/PresetFile.h"
#include "core/Randomiser.h"
#include "dsp/KelmLayerEngine.h"
#include "ui/KelmTheme.h"

#include <cmath>

namespace
{
const juce::String statusSeparator = juce::String ("  ") + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2")) + "  ";
const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

juce::String describeSample (const Kelmora::SampleData& sample)
{
    const double seconds = sample.sampleRate > 0.0 ? (double) sample.lengthInSamples / sample.sampleRate : 0.0;
    juce::StringArray fields;
    fields.add (sample.name);
    fields.add (juce::String (sample.sampleRate / 1000.0, 1) + " kHz");
    fields.add (sample.numChannels == 1 ? "Mono" : "Stereo");
    fields.add (juce::String (sample.bitsPerSample) + "-bit");
    fields.add (juce::String (seconds, 1) + " s");
    if (sample.isShorterThanHeader())
    {
        const double claimed = sample.sampleRate > 0.0 ? (double) sample.headerLengthInSamples / sample.sampleRate : 0.0;
        fields.add ("file shorter than its header (" + juce::String (claimed, 1) + " s): loaded what is there");
    }
    return fields.joinIntoString (statusSeparator);
}

// Fills empty relative paths of a freshly built reference from the stored one.
void keepStoredRelativePaths (Kelmora::AssetReference& fresh, const Kelmora::AssetReference& stored)
{
    if (fresh.factoryRelativePath.isEmpty())
        fresh.factoryRelativePath = stored.factoryRelativePath;
    if (fresh.userRelativePath.isEmpty())
        fresh.userRelativePath = stored.userRelativePath;
}

juce::String referenceDisplayName (const Kelmora::AssetReference& reference)
{
    return reference.fileName.isNotEmpty() ? reference.fileName : reference.contentId;
}

class ClearSampleAction final : public juce::UndoableAction
{
public:
    ClearSampleAction (Kelmora::InstrumentDocument& d, Kelmora::AssetReference cleared)
        : document (d), reference (std::move (cleared)) {}

    bool perform() override
    {
        document.clearSample();
        return true;
    }

    bool undo() override
    {
        document.restoreSampleReference (reference);
        return true;
    }

private:
    Kelmora::InstrumentDocument& document;
    Kelmora::AssetReference reference;
};
} // namespace

namespace Kelmora
{
InstrumentDocument::InstrumentDocument (juce::AudioProcessorValueTreeState& parameterState, juce::UndoManager& history,
                                        KelmLayerEngine& engine, Links documentLinks)
    : parameters (parameterState),
      undoManager (history),
      layerEngine (engine),
      links (std::move (documentLinks)),
      defaultState (parameterState.copyState())
{
    // The weak-reference master is created here, once, before any other
    // thread can ask for it: created lazily from two threads at once, one
    // side could keep a pointer that the destructor never clears.
    const juce::WeakReference<InstrumentDocument> createMasterReference (this);
}

InstrumentDocument::~InstrumentDocument() = default;

void InstrumentDocument::changed()
{
    if (links.changed != nullptr)
        links.changed();
}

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
    return { sampleReference, impulseResponseReference, currentPresetName };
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

    KelmTheme::recallApply (document.state.getProperty ("uiColours").toString());

    {
        const juce::ScopedLock sl (fieldLock);
        currentPresetName = document.name;
        currentPresetFile = presetFile;
    }

    restoreSampleReference (document.sample);
    restoreImpulseResponseReference (document.impulseResponse);
}

//==============================================================================
void InstrumentDocument::loadSampleAsync (const juce::File& file, AssetReference reference)
{
    startSampleLoad (file, reference, false);
}

void InstrumentDocument::startSampleLoad (const juce::File& file, const AssetReference& reference, bool restoring)
{
    const juce::ScopedLock operation (operationLock);
    loadingSample = true;
    {
        const juce::ScopedLock sl (fieldLock);
        statusText = "Loading " + file.getFileName() + ellipsis;
        // A restored document owns its reference from the start: a state saved
        // while the decode runs already names the restored sample.
        if (restoring)
            sampleReference = reference;
    }
    changed();

    const auto request = ++sampleRequest;
    juce::WeakReference<InstrumentDocument> weak (this);
    sampleLoader.loadAsync (file, [weak, request, file, reference, restoring] (std::shared_ptr<const SampleData> sample, juce::String error)
    {
        if (auto* document = weak.get())
            document->sampleLoadFinished (request, file, reference, restoring, std::move (sample), error);
    });
}

void InstrumentDocument::sampleLoadFinished (juce::uint64 request, const juce::File& file, const AssetReference& given, bool restoring,
                                                std::shared_ptr<const SampleData> sample, const juce::String& error)
{
    const juce::ScopedLock operation (operationLock);
    // A restore on the host's thread may have replaced the sample while this
    // completion waited for the lock.
    if (request != sampleRequest)
        return;
    loadingSample = false;

    if (sample != nullptr)
    {
        layerEngine.submitSample (sample);
        auto reference = AssetReference::fromFile (file, AssetKind::sample, contentLocator,
                                                            given.contentId, sample->sha256);
        keepStoredRelativePaths (reference, given);
        {
            const juce::ScopedLock sl (fieldLock);
            loadedSampleFile = file;
            sampleReference = reference;
            statusText = describeSample (*sample);
        }
        changed();
        return;
    }

    const auto message = error.isNotEmpty() ? error : juce::String ("Sample loading failed.");
    if (restoring)
    {
        // A stored sample that no longer decodes is handled like a missing one:
        // the old sound stops, and the stored reference stays for the next save.
        stopSample (given, file, message);
        return;
    }

    setStatusMessage (message);
}

void InstrumentDocument::stopSample (const AssetReference& reference, const juce::File& file,
                                        const juce::String& status)
{
    const juce::ScopedLock operation (operationLock);
    ++sampleRequest;
    sampleLoader.cancel();
    loadingSample = false;
    layerEngine.submitSample (nullptr);
    {
        const juce::ScopedLock sl (fieldLock);
        sampleReference = reference;
        loadedSampleFile = file;
        statusText = status;
    }
    changed();
}

void InstrumentDocument::restoreSampleReference (const AssetReference& reference)
{
    const juce::ScopedLock operation (operationLock);
    if (reference.isEmpty())
    {
        clearSample();
        return;
    }

    const auto file = contentLocator.resolve (reference);
    if (file.existsAsFile())
    {
        startSampleLoad (file, reference, true);
        return;
    }

    stopSample (reference,
                       reference.absolutePath.isNotEmpty() ? juce::File (reference.absolutePath) : juce::File(),
                       "Missing preset sample: " + referenceDisplayName (reference));
}

void InstrumentDocument::clearSample()
{
    stopSample ({}, {}, {});
}

void InstrumentDocument::clearSampleWithUndo()
{
    const juce::ScopedLock operation (operationLock);
    AssetReference current;
    {
        const juce::ScopedLock sl (fieldLock);
        current = sampleReference;
    }

    if (current.isEmpty())
    {
        clearSample();
        return;
    }

    beginUndoTransaction ("Clear sample");
    undoManager.perform (new ClearSampleAction (*this, current), "Clear sample");
}

juce::File InstrumentDocument::getLoadedSampleFile() const
{
    const juce::ScopedLock sl (fieldLock);
    return loadedSampleFile;
}

juce::File InstrumentDocument::getSampleBrowseDirectory()
{
    contentLocator.ensureUserDirectoriesExist();
    const juce::ScopedLock sl (fieldLock);
    return sampleBrowseDirectory.isDirectory() ? sampleBrowseDirectory : contentLocator.getUserSamplesDirectory();
}

void InstrumentDocument::rememberSampleBrowseDirectory (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;
    const juce::ScopedLock sl (fieldLock);
    sampleBrowseDirectory = folder;
}

//==============================================================================
bool InstrumentDocument::loadImpulseResponseFile (const juce::File& file, AssetReference reference)
{
    const juce::ScopedLock operation (operationLock);
    if (! file.existsAsFile())
    {
        setStatusMessage ("Impulse response file not found.");
        return false;
    }

    // A file no reader can open would load as a one-sample impulse (a copy of
    // the dry sound), and one that lies about its rate or length would cost
    // the convolution what it claims: each is refused here, with the reason,
    // and the current response stays. The measurement reads only the frames
    // the file holds, and at most a minute of them.
    const auto measurement = measureImpulseResponse (file);
    if (! measurement.readable)
    {
        setStatusMessage ("Impulse response could not be read: " + file.getFileName() + " (" + measurement.problem + ")");
        return false;
    }

    auto fresh = AssetReference::fromFile (file, AssetKind::impulseResponse, contentLocator, reference.contentId);
    keepStoredRelativePaths (fresh, reference);

    layerEngine.requestImpulseResponse (file, measurement.stereo, measurement.seconds, measurement.matchGain,
                                        measurement.sampleRate);

    {
        const juce::ScopedLock sl (fieldLock);
        loadedImpulseResponseFile = file;
        impulseResponseReference = fresh;
        statusText = "Loading convolution IR: " + file.getFileNameWithoutExtension()
                     + (measurement.seconds >= 15.0 ? "  |  long-tail engine" : "");
    }
    changed();
    return true;
}

bool InstrumentDocument::loadFactoryImpulseResponse (const juce::String& contentId)
{
    const juce::ScopedLock operation (operationLock);
    const auto* entry = FactoryContentRegistry::findById (contentId);
    if (entry == nullptr)
    {
        setStatusMessage ("Unknown factory impulse response: " + contentId);
        return false;
    }

    const auto reference = FactoryContentRegistry::makeReference (*entry, contentLocator);
    const auto file = contentLocator.resolve (reference);
    if (file.existsAsFile())
        return loadImpulseResponseFile (file, reference);

    setStatusMessage ("Factory IR not found: " + entry->title + "  (expected in "
                      + contentLocator.getFactoryImpulseResponsesDirectory().getFullPathName() + ")");
    return false;
}

void InstrumentDocument::restoreImpulseResponseReference (const AssetReference& reference)
{
    const juce::ScopedLock operation (operationLock);
    if (reference.isEmpty())
    {
        stopImpulseResponse ({});
        return;
    }

    const auto file = contentLocator.resolve (reference);
    const bool found = file.existsAsFile();
    if (found && loadImpulseResponseFile (file, reference))
        return;

    // Not found, or found but unreadable (its status already says so): the
    // restored document has no response, and keeps the reference for saving.
    stopImpulseResponse (reference);
    if (found)
        changed();
    else
        setStatusMessage ("Impulse response missing: " + referenceDisplayName (reference));
}

void InstrumentDocument::clearImpulseResponse()
{
    const juce::ScopedLock operation (operationLock);
    stopImpulseResponse ({});
    setStatusMessage ("Convolution IR cleared.");
}

void InstrumentDocument::stopImpulseResponse (const AssetReference& reference)
{
    const juce::ScopedLock operation (operationLock);
    layerEngine.clearImpulseResponse();
    const juce::ScopedLock sl (fieldLock);
    loadedImpulseResponseFile = juce::File();
    impulseResponseReference = reference;
}

const std::vector<FactoryContentEntry>& InstrumentDocument::getFactoryImpulseResponses() const
{
    return FactoryContentRegistry::impulseResponses();
}

juce::File InstrumentDocument::getLoadedImpulseResponseFile() const
{
    const juce::ScopedLock sl (fieldLock);
    return loadedImpulseResponseFile;
}

juce::String InstrumentDocument::getCurrentImpulseResponseName() const
{
    const juce::ScopedLock sl (fieldLock);
    if (const auto* entry = FactoryContentRegistry::findById (impulseResponseReference.contentId))
        return entry->title;
    if (loadedImpulseResponseFile.existsAsFile())
        return loadedImpulseResponseFile.getFileNameWithoutExtension();
    return "No IR loaded";
}

juce::String InstrumentDocument::getCurrentImpulseResponseContentId() const
{
    const juce::ScopedLock sl (fieldLock);
    return impulseResponseReference.contentId;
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
    {
        const juce::ScopedLock sl (fieldLock);
        statusText = text;
    }
    changed();
}

//==============================================================================
void InstrumentDocument::recordPendingParameterChanges()
{
    // Copying the state makes the parameter state write every pending value
    // into its tree now, under the transaction that is open.
    parameters.copyState();
}

void InstrumentDocument::beginUndoTransaction (const juce::String& name)
{
    recordPendingParameterChanges();
    undoManager.beginNewTransaction (name);
}

//==============================================================================
std::vector<PresetDescriptor> InstrumentDocument::getAvailablePresets() const
{
    contentLocator.ensureUserDirectoriesExist();
    return presetManager.scanPresets();
}

juce::File InstrumentDocument::getUserPresetDirectory() const
{
    contentLocator.ensureUserDirectoriesExist();
    return contentLocator.getUserPresetsDirectory();
}

juce::String InstrumentDocument::getCurrentPresetName() const
{
    const juce::ScopedLock sl (fieldLock);
    return currentPresetName;
}

juce::File InstrumentDocument::getCurrentPresetFile() const
{
    const juce::ScopedLock sl (fieldLock);
    return currentPresetFile;
}

//==============================================================================
AssetReference InstrumentDocument::collectSample (const AssetReference& reference, juce::String& problem)
{
    const auto source = contentLocator.resolve (reference);
    const auto root = ContentPaths::root();

    if (! FileChecks::isRegularFile (source) || source.isAChildOf (root))
        return reference;

    const auto folder = contentLocator.getUserSamplesDirectory();
    FileChecks::createFolder (folder);

    const auto hash = reference.sha256.isNotEmpty() ? reference.sha256 : FileChecks::sha256Hex (source);
    const auto sourceSize = source.getSize();
    if (hash.isEmpty())
    {
        problem = "the sample could not be read";
        return reference;
    }

    auto sameBytes = [&] (const juce::File& file)
    {
        return file.getSize() == sourceSize && FileChecks::sha256Hex (file).equalsIgnoreCase (hash);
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
        return AssetReference::fromFile (candidate, AssetKind::sample, contentLocator,
                                                  reference.contentId, hash);

    // A new copy counts only once its size and hash are those of the sample
    // the reference names (the file may also have changed since it was
    // loaded); otherwise the copy goes and the preset keeps pointing at the
    // sample where it is.
    const bool copied = source.copyFileTo (candidate);
    if (copied && sameBytes (candidate))
        return AssetReference::fromFile (candidate, AssetKind::sample, contentLocator,
                                                  reference.contentId, hash);

    candidate.deleteFile();
    problem = copied ? "the copy did not match the loaded sample" : "it could not be copied to " + folder.getFullPathName();
    return reference;
}

bool InstrumentDocument::savePresetToFile (const juce::File& file)
{
    const juce::ScopedLock operation (operationLock);

    AssetReference sample, impulse;
    {
        const juce::ScopedLock sl (fieldLock);
        sample = sampleReference;
        impulse = impulseResponseReference;
    }

    juce::String collectionProblem;
    if (links.collectSamples != nullptr && links.collectSamples() && ! sample.isEmpty())
    {
        const auto collected = collectSample (sample, collectionProblem);

        if (collected.absolutePath != sample.absolutePath)
        {
            // Later host states and presets point at the collected copy; what
            // plays does not change.
            sample = collected;
            const juce::ScopedLock sl (fieldLock);
            sampleReference = collected;
        }
    }

    const auto target = presetManager.normalisePresetFile (file);
    const auto name = target.getFileNameWithoutExtension();

    // One write of the complete file: parameters, MIDI map (every saved preset
    // carries it), colours, assets.
    const auto result = presetManager.savePreset (target, name, parameters, sample, impulse,
                                                  links.midiState != nullptr ? links.midiState (true) : juce::ValueTree(), KelmTheme::recallStateString());

    if (result.failed())
    {
        setStatusMessage ("Preset save failed: " + result.getErrorMessage());
        return false;
    }

    {
        const juce::ScopedLock sl (fieldLock);
        currentPresetFile = target;
        currentPresetName = name;
        statusText = "Saved preset: " + name;
        if (collectionProblem.isNotEmpty())
            statusText << " (sample not collected: " << collectionProblem << "; the preset uses it where it is)";
    }
    changed();
    return true;
}

bool InstrumentDocument::loadPresetFromFile (const juce::File& file, bool clearUndo)
{
    const juce::ScopedLock operation (operationLock);

    LoadedPreset loaded;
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

    changed();
    return true;
}

void InstrumentDocument::loadInitPreset (bool keepSample, bool withUndo)
{
    const juce::ScopedLock operation (operationLock);

    if (withUndo)
        beginUndoTransaction (keepSample ? "Init - keep sample" : "Init");

    for (const char* id : ParamIDs::allParameterIDs)
        if (auto* parameter = parameters.getParameter (id))
            setParameterNormalised (parameters, id, parameter->getDefaultValue());

    // Init's changes belong to Init's transaction, even when another one
    // opens before the parameter state's timer runs.
    recordPendingParameterChanges();

    if (! keepSample)
        clearSample();

    stopImpulseResponse ({});

    {
        const juce::ScopedLock sl (fieldLock);
        currentPresetFile = juce::File();
        currentPresetName = "Init";
        statusText = keepSample ? "Loaded Init preset; sample retained." : "Loaded Init preset.";
    }
    changed();
}

//==============================================================================
void InstrumentDocument::beginPresetAudition()
{
    // The snapshot, the preset file and the transaction belong together: a
    // restore on the host's thread must not land between them.
    const juce::ScopedLock operation (operationLock);

    auditionSnapshot.reset();
    if (links.saveHostState != nullptr)
        links.saveHostState (auditionSnapshot);

    {
        const juce::ScopedLock sl (fieldLock);
        auditionPresetFile = currentPresetFile;
    }

    auditioning = true;
    beginUndoTransaction ("Preset audition");
}

void InstrumentDocument::commitPresetAudition()
{
    const juce::ScopedLock operation (operationLock);
    if (! auditioning)
        return;

    auditioning = false;
    auditionSnapshot.reset();
    recordPendingParameterChanges();
    undoManager.clearUndoHistory();
}

void InstrumentDocument::cancelPresetAudition()
{
    // The restore and the preset file it goes back to are one step: a
    // restore on the host's thread must not land between them.
    const juce::ScopedLock operation (operationLock);
    if (! auditioning)
        return;

    auditioning = false;

    // Brings back the parameters, MIDI map, colours, preset name, editor size,
    // sample and impulse response, and empties the undo history.
    if (auditionSnapshot.getSize() > 0 && links.restoreHostState != nullptr)
        links.restoreHostState (auditionSnapshot.getData(), (int) auditionSnapshot.getSize());

    auditionSnapshot.reset();

    {
        const juce::ScopedLock sl (fieldLock);
        currentPresetFile = auditionPresetFile;
    }
    changed();
}

//==============================================================================
void InstrumentDocument::keepParameterEchoesOutOfHistory()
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

void InstrumentDocument::setParameterOutsideHistory (const char* id, float plainValue)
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

void InstrumentDocument::undo()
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

void InstrumentDocument::redo()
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
