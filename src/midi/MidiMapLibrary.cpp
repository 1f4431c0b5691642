#include "midi/MidiMapLibrary.h"

#include "core/FileChecks.h"
#include "core/ProcessLaunch.h"
#include "midi/MidiMapModel.h"

#include <utility>

// The map's scopes and files: the scope preference, the global map file it
// shares across instances, the named maps in the maps folder, the map inside
// the host state, and replacing the whole map from a file or a tree.

namespace KelmoraMidi
{

namespace
{
const juce::Identifier scopeAtSaveProperty { "scopeAtSave" };
} // namespace

MapLibrary::MapLibrary (MapModel& m, juce::String key, juce::String name, std::function<void()> cancel)
    : model (m),
      store (std::move (key)),
      product (std::move (name)),
      cancelLearnFunction (std::move (cancel))
{
}

MapLibrary::~MapLibrary()
{
    savePreferences();
}

void MapLibrary::loadAtStart()
{
    store.removeInterruptedWrites();
    loadPreferences();
    if (scope() == Scope::GLOBAL)
        loadGlobalFile();
}

void MapLibrary::cancelLearn()
{
    if (cancelLearnFunction != nullptr)
        cancelLearnFunction();
}

//==============================================================================
juce::String MapLibrary::scopeName (Scope s)
{
    return KelmoraMidi::scopeName (s);
}

void MapLibrary::setScope (Scope newScope, bool loadExisting)
{
    const juce::ScopedLock sl (model.lock());
    if (currentScope.load() == newScope)
        return;

    cancelLearn();
    currentScope.store (newScope);
    savePreferences();
    // Whatever the map was read from, a global map written from here on is this map.
    globalOrigin.forget();

    if (newScope == Scope::GLOBAL)
    {
        if (loadExisting && hasSavedGlobalMap())
            loadGlobalFile();
        else
            saveGlobal();
    }
}

juce::File MapLibrary::preferenceFile() const
{
    return store.preferenceFile();
}

void MapLibrary::loadPreferences()
{
    currentScope.store (store.readScope());
}

void MapLibrary::savePreferences() const
{
    store.writeScope (currentScope.load());
}


//==============================================================================
juce::ValueTree MapLibrary::createStateTree (bool) const
{
    // The published copy is never changed, so copying it needs no other lock.
    const auto copy = model.publishedTree();
    auto state = copy.isValid() ? copy.createCopy() : juce::ValueTree (MapFile::mappingsType);
    state.setProperty (scopeAtSaveProperty, scopeName (scope()), nullptr);
    return state;
}

void MapLibrary::restoreStateTree (const juce::ValueTree& state, bool fromPreset)
{
    const auto source = MapFile::mappingsIn (state);

    const juce::ScopedLock sl (model.lock());
    cancelLearn();

    const auto replaceWith = [this] (const juce::ValueTree& from)
    {
        auto copy = from.isValid() ? from.createCopy() : juce::ValueTree (MapFile::mappingsType);
        copy.removeProperty (scopeAtSaveProperty, nullptr);
        // Read once: a slot stored twice is the first of them, as the slot
        // words read it, so clearing it cannot bring the second back.
        MapFile::dropRepeatedSlots (copy);
        model.replaceMappings (keptInMap (copy));
    };

    if (fromPreset)
    {
        if (scope() == Scope::GLOBAL)
            loadGlobalFile();
        else if (scope() == Scope::PRESET && source.isValid())
            replaceWith (source);
        return;
    }

    if (source.isValid())
    {
        if (const auto saved = scopeFromName (source.getProperty (scopeAtSaveProperty).toString()))
            restoreScope (*saved);
    }

    if (scope() == Scope::GLOBAL)
    {
        // The shared map wins when there is one; without a usable global file
        // the project's own map is kept rather than lost at its next save.
        if (loadGlobalFile() || ! source.isValid())
            return;
    }

    replaceWith (source);
}

//==============================================================================
juce::File MapLibrary::mapFolder() const
{
    return store.folder();
}

juce::File MapLibrary::globalMapFile() const
{
    return store.globalFile();
}

bool MapLibrary::hasSavedGlobalMap() const
{
    return Kelmora::FileChecks::isRegularFile (globalMapFile());
}

bool MapLibrary::loadGlobalFile()
{
    juce::String ignored;
    const auto tree = MapFile::read (globalMapFile(), ignored, true);
    std::vector<int> positions;
    if (! tree.isValid() || ! applyMapTreeInternal (tree, ignored, false, &positions))
        return false;

    // Not written back now; and an edit later rewrites only what it changed:
    // the file keeps its name, a newer build's targets and whatever lies
    // beyond the 32 slots.
    globalOrigin.remember (MapFile::mappingsIn (tree), model.tree(), positions);
    return true;
}

void MapLibrary::loadGlobalIfAvailable()
{
    const juce::ScopedLock sl (model.lock());
    loadGlobalFile();
}

juce::ValueTree MapLibrary::serialisedMapTree() const
{
    const juce::ScopedLock sl (model.lock());
    return MapFile::fileTree (model.tree().createCopy());
}

bool MapLibrary::saveGlobal() const
{
    juce::String whyNot;
    if (writeGlobal (true, whyNot))
        return true;

    postFileNotice ("The global MIDI map could not be saved: " + whyNot + ".");
    return false;
}

bool MapLibrary::writeGlobal (bool keepWhatTheFileHeld, juce::String& whyNot) const
{
    ++globalWrites;
    juce::ValueTree stored;
    {
        const juce::ScopedLock sl (model.lock());
        stored = keepWhatTheFileHeld ? globalOrigin.merge (model.tree()) : model.tree().createCopy();
    }

    bool dropped = false;
    if (! writeMapFile (stored, globalMapFile(), dropped, whyNot))
        return false;

    // After a drop the file is written from what it held each time again,
    // so its name and assignments stay as they were read.
    const juce::ScopedLock sl (model.lock());
    if (! keepWhatTheFileHeld)
        globalOrigin.forget();
    // Told once per map: the writes after it lose nothing more.
    if (dropped && ! globalDropReported)
    {
        globalDropReported = true;
        postFileNotice ("The global MIDI map held more unknown entries than it can keep: they were dropped. "
                        "Every assignment was kept.");
    }
    return true;
}

std::function<bool (const juce::String&)> MapLibrary::knownTarget() const
{
    return [this] (const juce::String& id) { return model.targetIndexForId (id) >= 0; };
}

juce::ValueTree MapLibrary::keptInMap (const juce::ValueTree& stored) const
{
    bool dropped = false;
    auto kept = MapFile::keptInMap (stored, knownTarget(), dropped);
    if (dropped)
        postFileNotice ("The MIDI map held more unknown entries than it can keep: they were left out. "
                        "Every assignment was kept.");
    return kept;
}

bool MapLibrary::writeMapFile (const juce::ValueTree& stored, const juce::File& file, bool& dropped, juce::String& whyNot) const
{
    return MapFile::writeMappings (stored, file, knownTarget(), dropped, whyNot);
}

void MapLibrary::postFileNotice (const juce::String& text) const
{
    const juce::SpinLock::ScopedLockType sl (noticeLock);
    fileNotice = text;
}

juce::String MapLibrary::takeFileNotice()
{
    const juce::SpinLock::ScopedLockType sl (noticeLock);
    return std::exchange (fileNotice, {});
}

int MapLibrary::globalFileWrites() const noexcept
{
    return globalWrites.load();
}

bool MapLibrary::copyCurrentToGlobal (juce::String& error) const
{
    // The current assignments replace the shared map whole.
    if (juce::String whyNot; ! writeGlobal (false, whyNot))
    {
        error = "Could not write the global MIDI map: " + whyNot + ".";
        return false;
    }
    error.clear();
    return true;
}

//==============================================================================
juce::String MapLibrary::safeName (juce::String text)
{
    return MapFile::safeName (std::move (text));
}

bool MapLibrary::mapExists (const juce::String& name) const
{
    const auto safe = safeName (name);
    if (safe.isEmpty())
        return false;
    const auto file = store.namedFile (safe);
    return file.ok() && file.file.exists();
}

juce::StringArray MapLibrary::savedMapNames() const
{
    return store.names();
}

bool MapLibrary::saveMap (const juce::String& name, bool overwrite, juce::String& error)
{
    const auto safe = safeName (name);
    if (safe.isEmpty())
    {
        error = "Enter a MIDI map name.";
        return false;
    }
    // The list never shows these names, and "Global-" + the product key is
    // the shared global map itself.
    if (safe.startsWithIgnoreCase (MapStore::globalPrefix))
    {
        error = "MIDI map names starting with \"Global-\" are reserved for the global map.";
        return false;
    }

    const auto target = store.namedFile (safe);
    if (! target.ok())
    {
        error = target.error;
        return false;
    }

    const auto& file = target.file;
    if (file.exists() && ! overwrite)
    {
        error = "A MIDI map with that name already exists.";
        return false;
    }
    bool dropped = false;
    if (juce::String whyNot; ! writeMapFile (MapFile::mappingsIn (serialisedMapTree()), file, dropped, whyNot))
    {
        error = "Could not write the MIDI map: " + whyNot + ".";
        return false;
    }
    if (dropped)
        postFileNotice ("The MIDI map held more unknown entries than a map file can keep: they were left out. "
                        "Every assignment was saved.");

    model.setMapName (safe);
    error.clear();
    return true;
}

bool MapLibrary::loadMap (const juce::String& name, juce::String& error)
{
    // The name is the listed file's own name: loaded as it is, never through
    // the cleaning that saving applies, so "A+B" is never taken for "AB".
    const auto file = store.listedFile (name);
    if (! Kelmora::FileChecks::isRegularFile (file))
    {
        error = "The MIDI map does not exist.";
        return false;
    }

    const auto tree = MapFile::read (file, error);
    const juce::ScopedLock sl (model.lock());
    if (! tree.isValid() || ! applyMapTreeInternal (tree, error, true))
        return false;

    model.setMapName (name);
    return true;
}

bool MapLibrary::applyMapFileBytes (const void* data, size_t numBytes, juce::String& error)
{
    const auto tree = MapFile::parse (data, numBytes, error);
    const juce::ScopedLock sl (model.lock());
    return tree.isValid() && applyMapTreeInternal (tree, error, true);
}

bool MapLibrary::applyMapTree (const juce::ValueTree& tree, juce::String& error)
{
    const juce::ScopedLock sl (model.lock());
    return applyMapTreeInternal (tree, error, true);
}

bool MapLibrary::applyMapTreeInternal (const juce::ValueTree& tree, juce::String& error, bool writeGlobal,
                                    std::vector<int>* positions)
{
    // The file's own indices and properties go; repeated targets stay.
    const auto fresh = MapFile::keptSlots (tree, knownTarget(), error, positions);
    if (! fresh.isValid())
        return false;

    const juce::ScopedLock sl (model.lock());
    cancelLearn();
    model.replaceMappings (keptInMap (fresh));
    if (writeGlobal && scope() == Scope::GLOBAL)
        saveGlobal();
    error.clear();
    return true;
}

void MapLibrary::mapReplaced()
{
    globalOrigin.forget();
    globalDropReported = false;
}

void MapLibrary::mapRenamed()
{
    globalOrigin.renamed();
}

bool MapLibrary::openMapFolder() const
{
    return Kelmora::openFolderInFileManager (mapFolder());
}

} // namespace KelmoraMidi
