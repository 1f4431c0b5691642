#include "core/PresetSession.h"

#include "core/ContentPaths.h"
#include "core/FileChecks.h"
#include "core/ImpulseResponseDocument.h"
#include "core/ParamIDs.h"
#include "core/Randomiser.h"
#include "core/SampleDocument.h"
#include "core/UndoSteps.h"

namespace Kelmora
{
PresetSession::PresetSession (const DocumentShared& documentShared, UndoSteps& steps, SampleDocument& sampleDocument,
                              ImpulseResponseDocument& impulseResponseDocument, Links sessionLinks)
    : shared (documentShared),
      undoSteps (steps),
      sample (sampleDocument),
      impulseResponse (impulseResponseDocument),
      links (std::move (sessionLinks)),
      manager (documentShared.contentLocator)
{
}

std::vector<PresetDescriptor> PresetSession::getAvailable() const
{
    shared.contentLocator.ensureUserDirectoriesExist();
    return manager.scanPresets();
}

juce::File PresetSession::getUserDirectory() const
{
    shared.contentLocator.ensureUserDirectoriesExist();
    return shared.contentLocator.getUserPresetsDirectory();
}

juce::String PresetSession::getCurrentName() const
{
    const juce::ScopedLock sl (shared.fieldLock);
    return currentName;
}

juce::File PresetSession::getCurrentFile() const
{
    const juce::ScopedLock sl (shared.fieldLock);
    return currentFile;
}

void PresetSession::setCurrent (const juce::String& name, const juce::File& file)
{
    const juce::ScopedLock sl (shared.fieldLock);
    currentName = name;
    currentFile = file;
}

//==============================================================================
AssetReference PresetSession::collectSample (const AssetReference& reference, juce::String& problem)
{
    const auto source = shared.contentLocator.resolve (reference);
    const auto root = ContentPaths::root();

    if (! FileChecks::isRegularFile (source) || source.isAChildOf (root))
        return reference;

    const auto folder = shared.contentLocator.getUserSamplesDirectory();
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
    // earlier copy of the same bytes is used again. Each is a plain name in
    // the folder: "~take.wav" is a file there, not a path from a home folder.
    auto inFolder = FileChecks::childInFolder (folder, source.getFileName());
    for (int n = 2; inFolder.ok() && inFolder.file.exists(); ++n)
    {
        if (sameBytes (inFolder.file))
            break;

        inFolder = FileChecks::childInFolder (folder, source.getFileNameWithoutExtension() + " (" + juce::String (n) + ")"
                                                          + source.getFileExtension());
    }

    if (! inFolder.ok())
    {
        problem = "its file name cannot be used in " + folder.getFullPathName() + " (" + inFolder.error.trimCharactersAtEnd (".") + ")";
        return reference;
    }

    const auto candidate = inFolder.file;

    if (candidate.exists())
        return AssetReference::fromFile (candidate, AssetKind::sample, shared.contentLocator,
                                         reference.contentId, hash);

    // A new copy counts only once its size and hash are those of the sample
    // the reference names (the file may also have changed since it was
    // loaded); otherwise the copy goes and the preset keeps pointing at the
    // sample where it is.
    const bool copied = source.copyFileTo (candidate);
    if (copied && sameBytes (candidate))
        return AssetReference::fromFile (candidate, AssetKind::sample, shared.contentLocator,
                                         reference.contentId, hash);

    candidate.deleteFile();
    problem = copied ? "the copy did not match the loaded sample" : "it could not be copied to " + folder.getFullPathName();
    return reference;
}

bool PresetSession::save (const juce::File& file)
{
    const juce::ScopedLock operation (shared.operationLock);

    AssetReference sampleReference, impulseReference;
    {
        const juce::ScopedLock sl (shared.fieldLock);
        sampleReference = sample.getReference();
        impulseReference = impulseResponse.getReference();
    }

    juce::String collectionProblem;
    if (links.collectSamples != nullptr && links.collectSamples() && ! sampleReference.isEmpty())
    {
        const auto collected = collectSample (sampleReference, collectionProblem);

        if (collected.absolutePath != sampleReference.absolutePath)
        {
            // Later host states and presets point at the collected copy; what
            // plays does not change.
            sampleReference = collected;
            sample.replaceReference (collected);
        }
    }

    const auto target = manager.normalisePresetFile (file);
    const auto name = target.getFileNameWithoutExtension();

    // One write of the complete file: parameters, MIDI map (every saved preset
    // carries it), colours, assets.
    const auto result = manager.savePreset (target, name, shared.parameters, sampleReference, impulseReference,
                                            links.midiState != nullptr ? links.midiState (true) : juce::ValueTree(),
                                            links.colourState != nullptr ? links.colourState() : juce::String());

    if (result.failed())
    {
        shared.setStatus ("Preset save failed: " + result.getErrorMessage());
        return false;
    }

    {
        const juce::ScopedLock sl (shared.fieldLock);
        currentFile = target;
        currentName = name;
        shared.statusText = "Saved preset: " + name;
        if (collectionProblem.isNotEmpty())
            shared.statusText << " (sample not collected: " << collectionProblem << "; the preset uses it where it is)";
    }
    shared.announceChange();
    return true;
}

bool PresetSession::load (const juce::File& file, bool clearUndo)
{
    const juce::ScopedLock operation (shared.operationLock);

    LoadedPreset loaded;
    const auto result = manager.loadPreset (file, loaded);

    if (result.failed())
    {
        shared.setStatus ("Preset load failed: " + result.getErrorMessage());
        return false;
    }

    undoSteps.recordPendingParameterChanges();
    if (links.restorePreset != nullptr)
        links.restorePreset (loaded, file, clearUndo);

    // With a sample, the sample load reports itself.
    if (loaded.sample.isEmpty())
        shared.setStatus ("Loaded preset: " + loaded.name);

    shared.announceChange();
    return true;
}

void PresetSession::loadInit (bool keepSample, bool withUndo)
{
    const juce::ScopedLock operation (shared.operationLock);

    if (withUndo)
        undoSteps.beginTransaction (keepSample ? "Init - keep sample" : "Init");

    for (const char* id : ParamIDs::allParameterIDs)
        if (auto* parameter = shared.parameters.getParameter (id))
            setParameterNormalised (shared.parameters, id, parameter->getDefaultValue());

    // Init's changes belong to Init's transaction, even when another one
    // opens before the parameter state's timer runs.
    undoSteps.recordPendingParameterChanges();

    if (! keepSample)
        sample.clear();

    impulseResponse.stop ({});

    {
        const juce::ScopedLock sl (shared.fieldLock);
        currentFile = juce::File();
        currentName = "Init";
        shared.statusText = keepSample ? "Loaded Init preset; sample retained." : "Loaded Init preset.";
    }
    shared.announceChange();
}

//==============================================================================
void PresetSession::beginAudition()
{
    // The snapshot, the preset file and the transaction belong together: a
    // restore on the host's thread must not land between them.
    const juce::ScopedLock operation (shared.operationLock);

    auditionSnapshot.reset();
    if (links.saveHostState != nullptr)
        links.saveHostState (auditionSnapshot);

    {
        const juce::ScopedLock sl (shared.fieldLock);
        auditionPresetFile = currentFile;
    }

    auditioning = true;
    undoSteps.beginTransaction ("Preset audition");
}

void PresetSession::commitAudition()
{
    const juce::ScopedLock operation (shared.operationLock);
    if (! auditioning)
        return;

    auditioning = false;
    auditionSnapshot.reset();
    undoSteps.recordPendingParameterChanges();
    shared.undoManager.clearUndoHistory();
}

void PresetSession::cancelAudition()
{
    // The restore and the preset file it goes back to are one step: a
    // restore on the host's thread must not land between them.
    const juce::ScopedLock operation (shared.operationLock);
    if (! auditioning)
        return;

    auditioning = false;

    // Brings back the parameters, MIDI map, colours, preset name, editor size,
    // sample and impulse response, and empties the undo history.
    if (auditionSnapshot.getSize() > 0 && links.restoreHostState != nullptr)
        links.restoreHostState (auditionSnapshot.getData(), (int) auditionSnapshot.getSize());

    auditionSnapshot.reset();

    {
        const juce::ScopedLock sl (shared.fieldLock);
        currentFile = auditionPresetFile;
    }
    shared.announceChange();
}
} // namespace Kelmora
