#include "midi/MidiMapping.h"

#include "core/FileChecks.h"
#include "core/ProcessLaunch.h"
#include "midi/MidiMapFile.h"

#include <utility>

// The Manager's map files: the global map file it shares across instances,
// the map's name, the named maps in the maps folder, and replacing the whole
// map from a file or a tree.

namespace KelmoraMidi
{

using MapFile::mapNameProperty;

//==============================================================================
juce::File Manager::mapFolder() const
{
    return store.folder();
}

juce::File Manager::globalMapFile() const
{
    return store.globalFile();
}

bool Manager::hasSavedGlobalMap() const
{
    return Kelmora::FileChecks::isRegularFile (globalMapFile());
}

bool Manager::loadGlobalFile()
{
    juce::String ignored;
    const auto tree = MapFile::read (globalMapFile(), ignored, true);
    std::vector<int> positions;
    if (! tree.isValid() || ! applyMapTreeInternal (tree, ignored, false, &positions))
        return false;

    // Not written back now; and an edit later rewrites only what it changed:
    // the file keeps its name, a newer build's targets and whatever lies
    // beyond the 32 slots.
    globalOrigin.remember (MapFile::mappingsIn (tree), mappings, positions);
    return true;
}

void Manager::loadGlobalIfAvailable()
{
    const juce::ScopedLock sl (mapLock);
    loadGlobalFile();
}

juce::ValueTree Manager::serialisedMapTree() const
{
    const juce::ScopedLock sl (mapLock);
    return MapFile::fileTree (mappings.createCopy());
}

bool Manager::saveGlobal() const
{
    return writeGlobal (true);
}

bool Manager::writeGlobal (bool keepWhatTheFileHeld) const
{
    ++globalWrites;
    juce::ValueTree stored;
    {
        const juce::ScopedLock sl (mapLock);
        stored = keepWhatTheFileHeld ? globalOrigin.merge (mappings) : mappings.createCopy();
    }

    bool dropped = false;
    if (! writeMapFile (stored, globalMapFile(), dropped))
        return false;

    // After a drop the file is written from what it held each time again,
    // so its name and assignments stay as they were read.
    const juce::ScopedLock sl (mapLock);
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

bool Manager::writeMapFile (const juce::ValueTree& stored, const juce::File& file, bool& dropped) const
{
    return MapFile::writeMappings (stored, file, [this] (const juce::String& id) { return targetIndexForId (id) >= 0; },
                                   dropped);
}

void Manager::postFileNotice (const juce::String& text) const
{
    const juce::SpinLock::ScopedLockType sl (noticeLock);
    fileNotice = text;
}

juce::String Manager::takeFileNotice()
{
    const juce::SpinLock::ScopedLockType sl (noticeLock);
    return std::exchange (fileNotice, {});
}

int Manager::globalFileWrites() const noexcept
{
    return globalWrites.load();
}

bool Manager::copyCurrentToGlobal (juce::String& error) const
{
    // The current assignments replace the shared map whole.
    if (! writeGlobal (false))
    {
        error = "Could not write the global MIDI map.";
        return false;
    }
    error.clear();
    return true;
}

//==============================================================================
juce::String Manager::mapName() const
{
    const juce::ScopedLock sl (mapLock);
    return mappings.getProperty (mapNameProperty).toString();
}

void Manager::setMapName (const juce::String& name)
{
    const juce::ScopedLock sl (mapLock);
    const auto safe = safeName (name);
    if (safe.isEmpty())
        mappings.removeProperty (mapNameProperty, nullptr);
    else
        mappings.setProperty (mapNameProperty, safe, nullptr);
    globalOrigin.renamed();
    publish();
}

juce::String Manager::safeName (juce::String text)
{
    return MapFile::safeName (std::move (text));
}

bool Manager::mapExists (const juce::String& name) const
{
    const auto safe = safeName (name);
    if (safe.isEmpty())
        return false;
    const auto file = store.namedFile (safe);
    return file.ok() && file.file.exists();
}

juce::StringArray Manager::savedMapNames() const
{
    return store.names();
}

bool Manager::saveMap (const juce::String& name, bool overwrite, juce::String& error)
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
    if (! writeMapFile (MapFile::mappingsIn (serialisedMapTree()), file, dropped))
    {
        error = "Could not write the MIDI map.";
        return false;
    }
    if (dropped)
        postFileNotice ("The MIDI map held more unknown entries than a map file can keep: they were left out. "
                        "Every assignment was saved.");

    setMapName (safe);
    error.clear();
    return true;
}

bool Manager::loadMap (const juce::String& name, juce::String& error)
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
    const juce::ScopedLock sl (mapLock);
    if (! tree.isValid() || ! applyMapTreeInternal (tree, error, true))
        return false;

    setMapName (name);
    return true;
}

bool Manager::applyMapFileBytes (const void* data, size_t numBytes, juce::String& error)
{
    const auto tree = MapFile::parse (data, numBytes, error);
    const juce::ScopedLock sl (mapLock);
    return tree.isValid() && applyMapTreeInternal (tree, error, true);
}

bool Manager::applyMapTree (const juce::ValueTree& tree, juce::String& error)
{
    const juce::ScopedLock sl (mapLock);
    return applyMapTreeInternal (tree, error, true);
}

bool Manager::applyMapTreeInternal (const juce::ValueTree& tree, juce::String& error, bool writeGlobal,
                                    std::vector<int>* positions)
{
    // The file's own indices and properties go; repeated targets stay.
    const auto fresh = MapFile::keptSlots (tree, [this] (const juce::String& id) { return targetIndexForId (id) >= 0; },
                                           error, positions);
    if (! fresh.isValid())
        return false;

    const juce::ScopedLock sl (mapLock);
    cancelLearn();
    replaceMappings (fresh);
    if (writeGlobal && scope.load() == Scope::GLOBAL)
        saveGlobal();
    error.clear();
    return true;
}

void Manager::replaceMappings (juce::ValueTree fresh)
{
    const juce::ScopedLock sl (mapLock);
    mappings.removeListener (this);
    mappings = std::move (fresh);
    mappings.addListener (this);
    globalOrigin.forget();
    globalDropReported = false;
    rebuildAtomics();
}

bool Manager::openMapFolder() const
{
    return Kelmora::openFolderInFileManager (mapFolder());
}

} // namespace KelmoraMidi
