#pragma once

#include "core/FileChecks.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace KelmoraMidi
{

/** Where a map lives: shared by every instance through the global map file,
    in the host project only, or in the project and the user presets. */
enum class Scope
{
    GLOBAL = 0,
    INSTANCE = 1,
    PRESET = 2
};

/** "GLOBAL", "PRESET", or "INSTANCE" for anything else. */
juce::String scopeName (Scope scope);
/** The scope a stored name gives (exact, case-sensitive), or none. */
std::optional<Scope> scopeFromName (const juce::String& name);

/** The places of one product's maps on disk: the per-user scope preference
    file, and the MIDI maps folder with its named maps and the global map.
    It knows names and folders only; what a file holds is MapFile's. */
class MapStore
{
public:
    explicit MapStore (juce::String productKey);

    static inline const juce::String mapExtension { ".kmmidimap" };
    /** Maps whose names start with it (in any case) are never listed: the
        global map is "Global-" + the product key. */
    static inline const juce::String globalPrefix { "Global-" };

    /** The scope preference file, its folder created. */
    juce::File preferenceFile() const;
    /** The stored scope; INSTANCE when the file is missing, unreadable or names another. */
    Scope readScope() const;
    /** Writes the scope preference; a failed write is ignored. */
    void writeScope (Scope scope) const;

    /** The MIDI maps folder, the content folders ensured and it created. */
    juce::File folder() const;
    juce::File globalFile() const;
    /** The file of a map saved under a name, the name taken as a plain file
        name in the folder; refused, with the reason, when it cannot be one. */
    Kelmora::FileChecks::ChildInFolder namedFile (const juce::String& name) const;
    /** The file a listed name stands for, taken as it is; an empty File when
        the name is empty or could lead out of the folder. */
    juce::File listedFile (const juce::String& name) const;
    /** The names of the maps in the folder (not below it), without their
        extension and without global maps, in natural order. */
    juce::StringArray names() const;

    /** Removes what map writes cut short left in the maps folder (never
        listed); a write younger than a few seconds may still be under way in
        another instance and is left alone. Never creates the folder. */
    void removeInterruptedWrites() const;

private:
    juce::String productKey;
};

} // namespace KelmoraMidi
