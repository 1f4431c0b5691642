#include "core/SampleDocument.h"

#include "core/UndoSteps.h"
#include "dsp/KelmLayerEngine.h"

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

class ClearSampleAction final : public juce::UndoableAction
{
public:
    ClearSampleAction (Kelmora::SampleDocument& d, Kelmora::AssetReference cleared)
        : document (d), reference (std::move (cleared)) {}

    bool perform() override
    {
        document.clear();
        return true;
    }

    bool undo() override
    {
        document.restoreReference (reference);
        return true;
    }

private:
    Kelmora::SampleDocument& document;
    Kelmora::AssetReference reference;
};
} // namespace

namespace Kelmora
{
SampleDocument::SampleDocument (const DocumentShared& documentShared, UndoSteps& steps)
    : shared (documentShared), undoSteps (steps)
{
    // The weak-reference master is created here, once, before any other
    // thread can ask for it: created lazily from two threads at once, one
    // side could keep a pointer that the destructor never clears.
    const juce::WeakReference<SampleDocument> createMasterReference (this);
}

SampleDocument::~SampleDocument() = default;

void SampleDocument::loadAsync (const juce::File& file, AssetReference given)
{
    // A file the user chose whose path the plug-in cannot use is refused
    // here, naming it: it could be neither stored nor found again. The sample
    // loaded before stays.
    if (const auto refused = NameBytes::refusal (file.getFullPathName()); refused.isNotEmpty())
    {
        refuse (refused);
        return;
    }

    startLoad (file, given, false);
}

void SampleDocument::loadNamed (const NameBytes::Named& named)
{
    if (named.ok())
        loadAsync (named.file, {});
    else
        refuse (named.refusal);
}

void SampleDocument::refuse (const juce::String& refusal)
{
    shared.setStatus ("Sample not loaded: " + refusal + ".");
}

void SampleDocument::startLoad (const juce::File& file, const AssetReference& given, bool restoring)
{
    const juce::ScopedLock operation (shared.operationLock);
    loadingSample = true;
    {
        const juce::ScopedLock sl (shared.fieldLock);
        shared.statusText = "Loading " + file.getFileName() + ellipsis;
        // A restored document owns its reference from the start: a state saved
        // while the decode runs already names the restored sample.
        if (restoring)
            reference = given;
    }
    shared.announceChange();

    const auto thisRequest = ++request;
    juce::WeakReference<SampleDocument> weak (this);
    loader.loadAsync (file, [weak, thisRequest, file, given, restoring] (std::shared_ptr<const SampleData> sample, juce::String error)
    {
        if (auto* document = weak.get())
            document->loadFinished (thisRequest, file, given, restoring, std::move (sample), error);
    });
}

void SampleDocument::loadFinished (juce::uint64 finishedRequest, const juce::File& file, const AssetReference& given, bool restoring,
                                   std::shared_ptr<const SampleData> sample, const juce::String& error)
{
    const juce::ScopedLock operation (shared.operationLock);
    // A restore on the host's thread may have replaced the sample while this
    // completion waited for the lock.
    if (finishedRequest != request)
        return;
    loadingSample = false;

    if (sample != nullptr)
    {
        shared.layerEngine.submitSample (sample);
        auto fresh = AssetReference::fromFile (file, AssetKind::sample, shared.contentLocator,
                                               given.contentId, sample->sha256);
        keepStoredRelativePaths (fresh, given);
        {
            const juce::ScopedLock sl (shared.fieldLock);
            loadedFile = file;
            reference = fresh;
            shared.statusText = describeSample (*sample);
        }
        shared.announceChange();
        return;
    }

    const auto message = error.isNotEmpty() ? error : juce::String ("Sample loading failed.");
    if (restoring)
    {
        // A stored sample that no longer decodes is handled like a missing one:
        // the old sound stops, and the stored reference stays for the next save.
        stop (given, file, message);
        return;
    }

    shared.setStatus (message);
}

void SampleDocument::stop (const AssetReference& kept, const juce::File& file, const juce::String& status)
{
    const juce::ScopedLock operation (shared.operationLock);
    ++request;
    loader.cancel();
    loadingSample = false;
    shared.layerEngine.submitSample (nullptr);
    {
        const juce::ScopedLock sl (shared.fieldLock);
        reference = kept;
        loadedFile = file;
        shared.statusText = status;
    }
    shared.announceChange();
}

void SampleDocument::restoreReference (const AssetReference& stored)
{
    const juce::ScopedLock operation (shared.operationLock);
    if (stored.isEmpty())
    {
        clear();
        return;
    }

    const auto file = shared.contentLocator.resolve (stored);
    if (file.existsAsFile())
    {
        startLoad (file, stored, true);
        return;
    }

    // A stored path that the plug-in does not use names no file to keep.
    if (const auto refused = storedRefusal (stored); refused.isNotEmpty() || stored.namesNoFile())
    {
        stop (stored, {}, refused.isNotEmpty() ? "Sample not loaded: " + refused + "."
                                               : "Missing preset sample: " + referenceDisplayName (stored));
        return;
    }

    stop (stored,
          juce::File::isAbsolutePath (stored.absolutePath) ? juce::File (stored.absolutePath) : juce::File(),
          "Missing preset sample: " + referenceDisplayName (stored));
}

void SampleDocument::clear()
{
    stop ({}, {}, {});
}

void SampleDocument::clearWithUndo()
{
    const juce::ScopedLock operation (shared.operationLock);
    const auto current = getReference();

    if (current.isEmpty())
    {
        clear();
        return;
    }

    undoSteps.beginTransaction ("Clear sample");
    shared.undoManager.perform (new ClearSampleAction (*this, current), "Clear sample");
}

juce::File SampleDocument::getLoadedFile() const
{
    const juce::ScopedLock sl (shared.fieldLock);
    return loadedFile;
}

AssetReference SampleDocument::getReference() const
{
    const juce::ScopedLock sl (shared.fieldLock);
    return reference;
}

void SampleDocument::replaceReference (const AssetReference& replacement)
{
    const juce::ScopedLock sl (shared.fieldLock);
    reference = replacement;
}

juce::File SampleDocument::getBrowseDirectory()
{
    shared.contentLocator.ensureUserDirectoriesExist();
    const juce::ScopedLock sl (shared.fieldLock);
    return browseDirectory.isDirectory() ? browseDirectory : shared.contentLocator.getUserSamplesDirectory();
}

void SampleDocument::rememberBrowseDirectory (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;
    const juce::ScopedLock sl (shared.fieldLock);
    browseDirectory = folder;
}
} // namespace Kelmora
