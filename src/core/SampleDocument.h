#pragma once

#include <atomic>
#include <memory>

#include "core/DocumentShared.h"
#include "core/NameBytes.h"
#include "core/SampleLoadService.h"

namespace Kelmora
{
class UndoSteps;

// The document's sample: loaded, restored and cleared, with its file, its
// stored reference and the folder the sample browser opens in. A load
// decodes on the sample loader's thread and lands on the message thread; a
// newer operation on the sample drops an older decode. Each operation holds
// the operation lock; the getters may be called from any thread.
class SampleDocument
{
public:
    SampleDocument (const DocumentShared& shared, UndoSteps& undoSteps);
    ~SampleDocument();

    void loadAsync (const juce::File& file, AssetReference reference);
    // A file named from outside (a drop, a file dialog's answer): loaded, or
    // refused with the reason the name carries; the sample loaded before stays.
    void loadNamed (const NameBytes::Named& named);
    // Loads what a stored reference names, or stops the sample with the
    // reason on the status line when it is missing.
    void restoreReference (const AssetReference& reference);
    void clear();
    // A clear that Undo takes back, as a named step.
    void clearWithUndo();

    bool isLoading() const noexcept { return loadingSample.load(); }
    juce::File getLoadedFile() const;
    AssetReference getReference() const;
    // The reference later states and presets save (what plays is unchanged).
    void replaceReference (const AssetReference& reference);

    juce::File getBrowseDirectory();
    void rememberBrowseDirectory (const juce::File& folder);

private:
    // The status for a file refused before it was read (NameBytes::refusal).
    void refuse (const juce::String& refusal);
    void startLoad (const juce::File& file, const AssetReference& reference, bool restoring);
    void loadFinished (juce::uint64 request, const juce::File& file, const AssetReference& given, bool restoring,
                       std::shared_ptr<const SampleData> sample, const juce::String& error);
    // Stops the sample and any load of one; the document keeps the given
    // reference, file and status (all empty for a clear, the stored ones for
    // a sample that is missing or no longer decodes).
    void stop (const AssetReference& reference, const juce::File& file, const juce::String& status);

    const DocumentShared& shared;
    UndoSteps& undoSteps;
    SampleLoadService loader;

    // Raised (under the operation lock) by every operation that replaces the
    // sample: a decode finishing for an older request is dropped.
    juce::uint64 request = 0;
    std::atomic<bool> loadingSample { false };

    // Guarded by the shared field lock.
    juce::File loadedFile;
    AssetReference reference;
    juce::File browseDirectory;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleDocument)
    JUCE_DECLARE_NON_COPYABLE (SampleDocument)
};
} // namespace Kelmora
