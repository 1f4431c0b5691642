#pragma once

#include <vector>

#include "core/DocumentShared.h"
#include "core/NameBytes.h"
#include "core/FactoryContentRegistry.h"

namespace Kelmora
{
// The document's impulse response: measured and refused here when
// unreadable, then decoded by the layer engine off the audio thread; with its
// file and stored reference. Each operation holds the operation lock; the
// getters may be called from any thread.
class ImpulseResponseDocument
{
public:
    explicit ImpulseResponseDocument (const DocumentShared& shared);

    bool loadFile (const juce::File& file, AssetReference reference);
    // A user file named from outside (a drop, a file dialog's answer): loaded,
    // or refused with the reason the name carries.
    bool loadNamed (const NameBytes::Named& named);
    bool loadFactory (const juce::String& contentId);
    // Loads what a stored reference names; a missing or unreadable response
    // leaves none, keeping the reference for saving.
    void restoreReference (const AssetReference& reference);
    void clear();
    // Silences the response; the document keeps the given reference (empty
    // for a clear, the stored one for a response that is missing or
    // unreadable). The status line is the caller's.
    void stop (const AssetReference& reference);

    const std::vector<FactoryContentEntry>& getFactoryResponses() const;
    juce::File getLoadedFile() const;
    AssetReference getReference() const;
    juce::String getCurrentName() const;
    juce::String getCurrentContentId() const;

private:
    // The status for a file refused before it was read (NameBytes::refusal).
    void refuse (const juce::String& refusal);

    const DocumentShared& shared;

    // Guarded by the shared field lock.
    juce::File loadedFile;
    AssetReference reference;

    JUCE_DECLARE_NON_COPYABLE (ImpulseResponseDocument)
};
} // namespace Kelmora
