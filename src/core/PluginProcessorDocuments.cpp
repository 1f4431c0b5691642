// The processor's host state, editor size and the sample and impulse-response
// documents. Everything here runs on the message thread, except that a host
// may save or restore the state from a thread of its own: a restore is done
// in full on the calling thread, under documentOperationLock.

#include "core/BoundedValueTree.h"
#include "core/BoundedXml.h"
#include "core/FileChecks.h"
#include "core/ImpulseResponseMeasurement.h"
#include "core/ParameterStateTools.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>

namespace
{
constexpr int minEditorWidth = 980, maxEditorWidth = 3200;
constexpr int minEditorHeight = 750, maxEditorHeight = 2160;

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
    ClearSampleAction (KelmoraAudioProcessor& p, Kelmora::AssetReference cleared)
        : processor (p), reference (std::move (cleared)) {}

    bool perform() override
    {
        processor.clearSample();
        return true;
    }

    bool undo() override
    {
        processor.restoreSampleReference (reference);
        return true;
    }

private:
    KelmoraAudioProcessor& processor;
    Kelmora::AssetReference reference;
};
} // namespace

//==============================================================================
namespace Kelmora::EditorSizePersistence
{
juce::File settingsFile (const juce::String& productName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Pallowen")
        .getChildFile (productName)
        .getChildFile ("editor-size.txt");
}

std::pair<int, int> load (const juce::String& productName, int width, int height,
                          int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    // Only a small regular file is worth reading; anything else keeps the size.
    if (const auto read = Kelmora::FileChecks::readRegularFile (settingsFile (productName), 4096); read.ok())
    {
        auto tokens = juce::StringArray::fromTokens (read.bytes.toString().trim(), ",xX \t\r\n", "");
        tokens.removeEmptyStrings();
        if (tokens.size() >= 2)
        {
            // Read as the framework reads an int, but saturating: a long
            // digit run must not overflow.
            const int a = Kelmora::BoundedXml::intValue (tokens[0]);
            const int b = Kelmora::BoundedXml::intValue (tokens[1]);
            if (a > 0 && b > 0)
            {
                width = a;
                height = b;
            }
        }
    }
    return { juce::jlimit (minWidth, maxWidth, width), juce::jlimit (minHeight, maxHeight, height) };
}

void save (const juce::String& productName, int width, int height,
           int minWidth, int minHeight, int maxWidth, int maxHeight)
{
    const auto file = settingsFile (productName);
    Kelmora::FileChecks::createFolder (file.getParentDirectory());
    const auto text = juce::String (juce::jlimit (minWidth, maxWidth, width)) + ","
                      + juce::String (juce::jlimit (minHeight, maxHeight, height)) + "\n";
    file.replaceWithText (text, false, false, "\r\n");
}
} // namespace Kelmora::EditorSizePersistence

void KelmoraAudioProcessor::setLastEditorSize (int width, int height)
{
    lastEditorWidth = juce::jlimit (minEditorWidth, maxEditorWidth, width);
    lastEditorHeight = juce::jlimit (minEditorHeight, maxEditorHeight, height);
}

void KelmoraAudioProcessor::restoreLastEditorSizeFromDisk()
{
    const auto [w, h] = Kelmora::EditorSizePersistence::load ("Kelmora", lastEditorWidth, lastEditorHeight,
                                                              minEditorWidth, minEditorHeight, maxEditorWidth, maxEditorHeight);
    setLastEditorSize (w, h);
}

void KelmoraAudioProcessor::saveLastEditorSizeToDisk() const
{
    Kelmora::EditorSizePersistence::save ("Kelmora", lastEditorWidth, lastEditorHeight,
                                          minEditorWidth, minEditorHeight, maxEditorWidth, maxEditorHeight);
}

//==============================================================================
juce::ValueTree KelmoraAudioProcessor::stripDocumentState (juce::ValueTree tree)
{
    // What a preset's state drops, and the editor size.
    Kelmora::PresetFile::stripDocumentState (tree);
    for (const char* property : { "editorWidth", "editorHeight" })
        tree.removeProperty (property, nullptr);
    return tree;
}

void KelmoraAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = stripDocumentState (parameters.copyState());
    Kelmora::ParameterStateTools::storeOnOffValuesAsRead (state, parameters);

    Kelmora::AssetReference sample, impulse;
    juce::String presetName;
    {
        const juce::ScopedLock sl (documentLock);
        sample = sampleReference;
        impulse = impulseResponseReference;
        presetName = currentPresetName;
    }

    state.setProperty ("stateVersion", 3, nullptr);
    state.setProperty ("currentPresetName", presetName, nullptr);
    state.setProperty ("samplePath", sample.absolutePath, nullptr);
    state.setProperty ("editorWidth", lastEditorWidth.load(), nullptr);
    state.setProperty ("editorHeight", lastEditorHeight.load(), nullptr);

    state.appendChild (Kelmora::PresetFile::makeAssets (sample, impulse), nullptr);

    if (const auto colours = KelmTheme::recallStateString(); colours.isNotEmpty())
        state.setProperty ("uiColours", colours, nullptr);

    if (auto midi = midiManager.createStateTree (false); midi.isValid())
        state.appendChild (midi, nullptr);

    juce::MemoryOutputStream stream (destination, false);
    state.writeToStream (stream);
}

void KelmoraAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Done here, on the host's thread, whichever it is: the host reads the
    // parameters and the state straight after this returns.
    restoreFullState (data, sizeInBytes, true);
}

void KelmoraAudioProcessor::restoreFullState (const void* data, int sizeInBytes, bool clearUndo)
{
    // The host's bytes are walked with limits before the framework reads
    // them, and the tree counts only when writing it again gives them back.
    const auto tree = data != nullptr && sizeInBytes > 0
                          ? Kelmora::BoundedValueTree::read (data, (size_t) sizeInBytes)
                          : juce::ValueTree();
    // Foreign bytes can still read as some tree: only our own root is a state.
    if (! tree.isValid() || ! tree.hasType (Kelmora::PresetFile::stateType))
        return;

    const juce::ScopedLock operation (documentOperationLock);

    // The same four things a preset brings back.
    Kelmora::LoadedPreset document;
    document.name = tree.getProperty ("currentPresetName", "Restored Session").toString();
    document.state = tree;
    Kelmora::PresetFile::readAssets (tree, document.sample, document.impulseResponse);

    if (auto& sample = document.sample; sample.isEmpty())
    {
        const auto legacyPath = tree.getProperty ("samplePath").toString();
        if (legacyPath.isNotEmpty())
        {
            sample = {};
            sample.kind = Kelmora::AssetKind::sample;
            sample.absolutePath = legacyPath;
            sample.fileName = juce::File (legacyPath).getFileName();
        }
    }

    // Read as a number and clamped before it becomes an int: a stored value
    // far outside int's range must not reach the conversion.
    const auto sizeProperty = [&tree] (const char* name, int current)
    {
        if (! tree.hasProperty (name))
            return current;
        // Text is read with the bounded reader's finite parser: the
        // framework's overflows a signed int on a long exponent.
        const auto value = tree.getProperty (name);
        const double number = value.isString() ? Kelmora::BoundedXml::doubleValue (value.toString()) : (double) value;
        return std::isfinite (number) ? (int) juce::jlimit (-1.0e6, 1.0e6, number) : current;
    };
    const int width = sizeProperty ("editorWidth", lastEditorWidth.load());
    const int height = sizeProperty ("editorHeight", lastEditorHeight.load());
    setLastEditorSize (width, height);

    restoreDocument (document, {}, false, clearUndo);
}

void KelmoraAudioProcessor::restoreDocument (const Kelmora::LoadedPreset& document, const juce::File& presetFile,
                                             bool fromPreset, bool clearUndo)
{
    const juce::ScopedLock operation (documentOperationLock);

    // Replacing the state also empties the undo history.
    const auto stripped = stripDocumentState (document.state.createCopy());
    auto merged = Kelmora::ParameterStateTools::mergeIntoCurrentSchema (defaultState, stripped);
    Kelmora::ParameterStateTools::OnOffValues onOff;
    onOff.take (merged, parameters);
    parameters.replaceState (merged);
    onOff.apply();
    if (clearUndo)
        undoManager.clearUndoHistory();

    // Whether a preset's map is taken is the map's own scope rule.
    midiManager.restoreStateTree (document.state, fromPreset);

    KelmTheme::recallApply (document.state.getProperty ("uiColours").toString());

    {
        const juce::ScopedLock sl (documentLock);
        currentPresetName = document.name;
        currentPresetFile = presetFile;
    }

    restoreSampleReference (document.sample);
    restoreImpulseResponseReference (document.impulseResponse);
}

//==============================================================================
void KelmoraAudioProcessor::loadSampleAsync (const juce::File& file, Kelmora::AssetReference reference)
{
    startSampleLoad (file, reference, false);
}

void KelmoraAudioProcessor::startSampleLoad (const juce::File& file, const Kelmora::AssetReference& reference, bool restoring)
{
    const juce::ScopedLock operation (documentOperationLock);
    isLoadingSample = true;
    {
        const juce::ScopedLock sl (documentLock);
        statusText = "Loading " + file.getFileName() + ellipsis;
        // A restored document owns its reference from the start: a state saved
        // while the decode runs already names the restored sample.
        if (restoring)
            sampleReference = reference;
    }
    sendChangeMessage();

    const auto request = ++sampleRequest;
    juce::WeakReference<KelmoraAudioProcessor> weak (this);
    sampleLoader.loadAsync (file, [weak, request, file, reference, restoring] (std::shared_ptr<const Kelmora::SampleData> sample, juce::String error)
    {
        if (auto* processor = weak.get())
            processor->sampleLoadFinished (request, file, reference, restoring, std::move (sample), error);
    });
}

void KelmoraAudioProcessor::sampleLoadFinished (juce::uint64 request, const juce::File& file, const Kelmora::AssetReference& given, bool restoring,
                                                std::shared_ptr<const Kelmora::SampleData> sample, const juce::String& error)
{
    const juce::ScopedLock operation (documentOperationLock);
    // A restore on the host's thread may have replaced the sample while this
    // completion waited for the lock.
    if (request != sampleRequest)
        return;
    isLoadingSample = false;

    if (sample != nullptr)
    {
        layerEngine.submitSample (sample);
        auto reference = Kelmora::AssetReference::fromFile (file, Kelmora::AssetKind::sample, contentLocator,
                                                            given.contentId, sample->sha256);
        keepStoredRelativePaths (reference, given);
        {
            const juce::ScopedLock sl (documentLock);
            loadedSampleFile = file;
            sampleReference = reference;
            statusText = describeSample (*sample);
        }
        sendChangeMessage();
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

void KelmoraAudioProcessor::stopSample (const Kelmora::AssetReference& reference, const juce::File& file,
                                        const juce::String& status)
{
    const juce::ScopedLock operation (documentOperationLock);
    ++sampleRequest;
    sampleLoader.cancel();
    isLoadingSample = false;
    layerEngine.submitSample (nullptr);
    {
        const juce::ScopedLock sl (documentLock);
        sampleReference = reference;
        loadedSampleFile = file;
        statusText = status;
    }
    sendChangeMessage();
}

void KelmoraAudioProcessor::restoreSampleReference (const Kelmora::AssetReference& reference)
{
    const juce::ScopedLock operation (documentOperationLock);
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

void KelmoraAudioProcessor::clearSample()
{
    stopSample ({}, {}, {});
}

void KelmoraAudioProcessor::clearSampleWithUndo()
{
    const juce::ScopedLock operation (documentOperationLock);
    Kelmora::AssetReference current;
    {
        const juce::ScopedLock sl (documentLock);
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

juce::File KelmoraAudioProcessor::getLoadedSampleFile() const
{
    const juce::ScopedLock sl (documentLock);
    return loadedSampleFile;
}

juce::File KelmoraAudioProcessor::getSampleBrowseDirectory()
{
    contentLocator.ensureUserDirectoriesExist();
    const juce::ScopedLock sl (documentLock);
    return sampleBrowseDirectory.isDirectory() ? sampleBrowseDirectory : contentLocator.getUserSamplesDirectory();
}

void KelmoraAudioProcessor::rememberSampleBrowseDirectory (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;
    const juce::ScopedLock sl (documentLock);
    sampleBrowseDirectory = folder;
}

//==============================================================================
bool KelmoraAudioProcessor::loadImpulseResponseFile (const juce::File& file, Kelmora::AssetReference reference)
{
    const juce::ScopedLock operation (documentOperationLock);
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
    const auto measurement = Kelmora::measureImpulseResponse (file);
    if (! measurement.readable)
    {
        setStatusMessage ("Impulse response could not be read: " + file.getFileName() + " (" + measurement.problem + ")");
        return false;
    }

    auto fresh = Kelmora::AssetReference::fromFile (file, Kelmora::AssetKind::impulseResponse, contentLocator, reference.contentId);
    keepStoredRelativePaths (fresh, reference);

    layerEngine.requestImpulseResponse (file, measurement.stereo, measurement.seconds, measurement.matchGain,
                                        measurement.sampleRate);

    {
        const juce::ScopedLock sl (documentLock);
        loadedImpulseResponseFile = file;
        impulseResponseReference = fresh;
        statusText = "Loading convolution IR: " + file.getFileNameWithoutExtension()
                     + (measurement.seconds >= 15.0 ? "  |  long-tail engine" : "");
    }
    sendChangeMessage();
    return true;
}

bool KelmoraAudioProcessor::loadFactoryImpulseResponse (const juce::String& contentId)
{
    const juce::ScopedLock operation (documentOperationLock);
    const auto* entry = Kelmora::FactoryContentRegistry::findById (contentId);
    if (entry == nullptr)
    {
        setStatusMessage ("Unknown factory impulse response: " + contentId);
        return false;
    }

    const auto reference = Kelmora::FactoryContentRegistry::makeReference (*entry, contentLocator);
    const auto file = contentLocator.resolve (reference);
    if (file.existsAsFile())
        return loadImpulseResponseFile (file, reference);

    setStatusMessage ("Factory IR not found: " + entry->title + "  (expected in "
                      + contentLocator.getFactoryImpulseResponsesDirectory().getFullPathName() + ")");
    return false;
}

void KelmoraAudioProcessor::restoreImpulseResponseReference (const Kelmora::AssetReference& reference)
{
    const juce::ScopedLock operation (documentOperationLock);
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
        sendChangeMessage();
    else
        setStatusMessage ("Impulse response missing: " + referenceDisplayName (reference));
}

void KelmoraAudioProcessor::clearImpulseResponse()
{
    const juce::ScopedLock operation (documentOperationLock);
    stopImpulseResponse ({});
    setStatusMessage ("Convolution IR cleared.");
}

void KelmoraAudioProcessor::stopImpulseResponse (const Kelmora::AssetReference& reference)
{
    const juce::ScopedLock operation (documentOperationLock);
    layerEngine.clearImpulseResponse();
    const juce::ScopedLock sl (documentLock);
    loadedImpulseResponseFile = juce::File();
    impulseResponseReference = reference;
}

const std::vector<Kelmora::FactoryContentEntry>& KelmoraAudioProcessor::getFactoryImpulseResponses() const
{
    return Kelmora::FactoryContentRegistry::impulseResponses();
}

juce::File KelmoraAudioProcessor::getLoadedImpulseResponseFile() const
{
    const juce::ScopedLock sl (documentLock);
    return loadedImpulseResponseFile;
}

juce::String KelmoraAudioProcessor::getCurrentImpulseResponseName() const
{
    const juce::ScopedLock sl (documentLock);
    if (const auto* entry = Kelmora::FactoryContentRegistry::findById (impulseResponseReference.contentId))
        return entry->title;
    if (loadedImpulseResponseFile.existsAsFile())
        return loadedImpulseResponseFile.getFileNameWithoutExtension();
    return "No IR loaded";
}

juce::String KelmoraAudioProcessor::getCurrentImpulseResponseContentId() const
{
    const juce::ScopedLock sl (documentLock);
    return impulseResponseReference.contentId;
}

//==============================================================================
juce::String KelmoraAudioProcessor::getStatusText() const
{
    const juce::ScopedLock sl (documentLock);
    if (layerEngine.isImpulseResponseReady() && statusText.contains ("Loading convolution IR"))
        return statusText.replace ("Loading convolution IR", "Loaded convolution IR");
    return statusText;
}

void KelmoraAudioProcessor::setStatusMessage (const juce::String& text)
{
    {
        const juce::ScopedLock sl (documentLock);
        statusText = text;
    }
    sendChangeMessage();
}
