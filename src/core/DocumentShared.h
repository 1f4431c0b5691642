#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

#include "core/AssetReference.h"
#include "core/ContentLocator.h"
#include "core/NameBytes.h"

namespace Kelmora
{
class KelmLayerEngine;

// What the document's parts (the sample, the impulse response, the preset
// session and the undo steps) share. The document owns every one of these;
// the parts hold this record by reference.
struct DocumentShared
{
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    KelmLayerEngine& layerEngine;
    ContentLocator& contentLocator;

    // Held for a whole document operation; never on the audio thread.
    juce::CriticalSection& operationLock;
    // Guards the parts' fields and the status line briefly: nothing else is
    // called while it is held.
    juce::CriticalSection& fieldLock;
    // The status line's text, guarded by fieldLock.
    juce::String& statusText;
    // The instrument has changed in a way the editor shows.
    std::function<void()> changed;

    void announceChange() const
    {
        if (changed != nullptr)
            changed();
    }

    // Replaces the status line and announces the change.
    void setStatus (const juce::String& text) const
    {
        {
            const juce::ScopedLock sl (fieldLock);
            statusText = text;
        }
        announceChange();
    }
};

// Fills empty relative paths of a freshly built reference from the stored one.
inline void keepStoredRelativePaths (AssetReference& fresh, const AssetReference& stored)
{
    if (fresh.factoryRelativePath.isEmpty())
        fresh.factoryRelativePath = stored.factoryRelativePath;
    if (fresh.userRelativePath.isEmpty())
        fresh.userRelativePath = stored.userRelativePath;
}

// Why a stored reference's file is not opened, naming it: the reason read
// with its escaped name (AssetReference::refusal), else the reason its full
// path is not one the plug-in uses; empty when neither holds (a reference
// whose escaped name is damaged names no file, and is missing).
inline juce::String storedRefusal (const AssetReference& reference)
{
    if (reference.namesNoFile())
        return reference.refusal;

    return NameBytes::refusal (reference.absolutePath);
}

// How the status line names a stored reference.
inline juce::String referenceDisplayName (const AssetReference& reference)
{
    return reference.fileName.isNotEmpty() ? reference.fileName : reference.contentId;
}
} // namespace Kelmora
