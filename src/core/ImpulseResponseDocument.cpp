#include "core/ImpulseResponseDocument.h"

#include "core/ImpulseResponseMeasurement.h"
#include "core/NameBytes.h"
#include "dsp/KelmLayerEngine.h"

namespace Kelmora
{
ImpulseResponseDocument::ImpulseResponseDocument (const DocumentShared& documentShared)
    : shared (documentShared)
{
}

bool ImpulseResponseDocument::loadFile (const juce::File& file, AssetReference given)
{
    const juce::ScopedLock operation (shared.operationLock);

    // A file whose path the plug-in cannot use is refused, naming it: it
    // could be neither stored nor found again. The current response stays.
    if (const auto refused = NameBytes::refusal (file.getFullPathName()); refused.isNotEmpty())
    {
        refuse (refused);
        return false;
    }

    if (! file.existsAsFile())
    {
        shared.setStatus ("Impulse response file not found.");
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
        shared.setStatus ("Impulse response could not be read: " + file.getFileName() + " (" + measurement.problem + ")");
        return false;
    }

    auto fresh = AssetReference::fromFile (file, AssetKind::impulseResponse, shared.contentLocator, given.contentId);
    keepStoredRelativePaths (fresh, given);

    shared.layerEngine.requestImpulseResponse (file, measurement.stereo, measurement.seconds, measurement.matchGain,
                                               measurement.sampleRate);

    {
        const juce::ScopedLock sl (shared.fieldLock);
        loadedFile = file;
        reference = fresh;
        shared.statusText = "Loading convolution IR: " + file.getFileNameWithoutExtension()
                            + (measurement.seconds >= 15.0 ? "  |  long-tail engine" : "");
    }
    shared.announceChange();
    return true;
}

bool ImpulseResponseDocument::loadNamed (const NameBytes::Named& named)
{
    if (named.ok())
        return loadFile (named.file, {});

    refuse (named.refusal);
    return false;
}

void ImpulseResponseDocument::refuse (const juce::String& refusal)
{
    shared.setStatus ("Impulse response not loaded: " + refusal + ".");
}

bool ImpulseResponseDocument::loadFactory (const juce::String& contentId)
{
    const juce::ScopedLock operation (shared.operationLock);
    const auto* entry = FactoryContentRegistry::findById (contentId);
    if (entry == nullptr)
    {
        shared.setStatus ("Unknown factory impulse response: " + contentId);
        return false;
    }

    const auto factoryReference = FactoryContentRegistry::makeReference (*entry, shared.contentLocator);
    const auto file = shared.contentLocator.resolve (factoryReference);
    if (file.existsAsFile())
        return loadFile (file, factoryReference);

    shared.setStatus ("Factory IR not found: " + entry->title + "  (expected in "
                      + shared.contentLocator.getFactoryImpulseResponsesDirectory().getFullPathName() + ")");
    return false;
}

void ImpulseResponseDocument::restoreReference (const AssetReference& stored)
{
    const juce::ScopedLock operation (shared.operationLock);
    if (stored.isEmpty())
    {
        stop ({});
        return;
    }

    const auto file = shared.contentLocator.resolve (stored);
    const bool found = file.existsAsFile();
    if (found && loadFile (file, stored))
        return;

    // Not found, found but unreadable (its status already says so), or named
    // by a path the plug-in does not use: the restored document has no
    // response, and keeps the reference for saving.
    stop (stored);
    if (found)
        shared.announceChange();
    else if (const auto refused = storedRefusal (stored); refused.isNotEmpty())
        refuse (refused);
    else
        shared.setStatus ("Impulse response missing: " + referenceDisplayName (stored));
}

void ImpulseResponseDocument::clear()
{
    const juce::ScopedLock operation (shared.operationLock);
    stop ({});
    shared.setStatus ("Convolution IR cleared.");
}

void ImpulseResponseDocument::stop (const AssetReference& kept)
{
    const juce::ScopedLock operation (shared.operationLock);
    shared.layerEngine.clearImpulseResponse();
    const juce::ScopedLock sl (shared.fieldLock);
    loadedFile = juce::File();
    reference = kept;
}

const std::vector<FactoryContentEntry>& ImpulseResponseDocument::getFactoryResponses() const
{
    return FactoryContentRegistry::impulseResponses();
}

juce::File ImpulseResponseDocument::getLoadedFile() const
{
    const juce::ScopedLock sl (shared.fieldLock);
    return loadedFile;
}

AssetReference ImpulseResponseDocument::getReference() const
{
    const juce::ScopedLock sl (shared.fieldLock);
    return reference;
}

juce::String ImpulseResponseDocument::getCurrentName() const
{
    const juce::ScopedLock sl (shared.fieldLock);
    if (const auto* entry = FactoryContentRegistry::findById (reference.contentId))
        return entry->title;
    if (loadedFile.existsAsFile())
        return loadedFile.getFileNameWithoutExtension();
    return "No IR loaded";
}

juce::String ImpulseResponseDocument::getCurrentContentId() const
{
    const juce::ScopedLock sl (shared.fieldLock);
    return reference.contentId;
}
} // namespace Kelmora
