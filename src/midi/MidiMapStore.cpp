/*
 * Turns a product key into file locations and reads or writes the one setting kept apart from the
 * maps, the scope. Paths are worked out afresh at each call, so the key is the object's whole
 * state. The preference methods go through preferenceFile and the pair scopeName and
 * scopeFromName; the map methods go through folder. Global and named maps share that folder and
 * are told apart by the prefix of their names.
 */
#include "midi/MidiMapStore.h"

#include "core/BoundedXml.h"
#include "core/ContentPaths.h"
#include "core/FileChecks.h"

namespace KelmoraMidi
{

namespace
{
// The preference file is one element.
const Kelmora::BoundedXml::Limits preferenceLimits { size_t (64) << 10, 8 };
} // namespace

juce::String scopeName (Scope s)
{
    // There is no default case, so a compiler with switch warnings on can point out a new Scope;
    // without a case it would be stored as INSTANCE.
    switch (s)
    {
        case Scope::GLOBAL: return "GLOBAL";
        case Scope::PRESET: return "PRESET";
        case Scope::INSTANCE: break;
    }
    return "INSTANCE";
}

// Must accept the exact spellings scopeName writes, or a stored choice reads back as INSTANCE.
std::optional<Scope> scopeFromName (const juce::String& name)
{
    if (name == "GLOBAL")
        return Scope::GLOBAL;
    if (name == "PRESET")
        return Scope::PRESET;
    if (name == "INSTANCE")
        return Scope::INSTANCE;
    return std::nullopt;
}

MapStore::MapStore (juce::String key) : productKey (std::move (key)) {}

//==============================================================================
juce::File MapStore::preferenceFile() const
{
    const auto prefs = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                           .getChildFile ("Pallowen Audio")
                           .getChildFile ("Kelmora");
    // The result is not checked: the path is returned either way, and readScope falls back when
    // nothing can be read.
    Kelmora::FileChecks::createFolder (prefs);
    return prefs.getChildFile ("midi-settings-" + productKey + ".xml");
}

Scope MapStore::readScope() const
{
    const auto outcome = Kelmora::BoundedXml::readFile (preferenceFile(), preferenceLimits);
    if (! outcome.ok())
        return Scope::INSTANCE;
    // A missing attribute reads as an empty string, which matches no scope.
    return scopeFromName (outcome.element->getStringAttribute ("scope")).value_or (Scope::INSTANCE);
}

void MapStore::writeScope (Scope scope) const
{
    juce::XmlElement xml ("KelmoraMidiSettings");
    xml.setAttribute ("scope", scopeName (scope));
    // Replaced in one step; a folder standing in the file's place is left
    // alone at once.
    Kelmora::FileChecks::replaceFileAtomically (preferenceFile(), xml.toString());
}

//==============================================================================
juce::File MapStore::folder() const
{
    Kelmora::ContentPaths::ensureFolders();
    const auto maps = Kelmora::ContentPaths::midiMaps();
    if (! maps.isDirectory())
        Kelmora::FileChecks::createFolder (maps);
    return maps;
}

juce::File MapStore::globalFile() const
{
    return folder().getChildFile (globalPrefix + productKey + mapExtension);
}

Kelmora::FileChecks::ChildInFolder MapStore::namedFile (const juce::String& name) const
{
    // "." or ".." would give a file the list cannot name.
    return Kelmora::FileChecks::childInFolder (folder(), name, mapExtension);
}

juce::File MapStore::listedFile (const juce::String& name) const
{
    const auto result = namedFile (name);
    return result.ok() ? result.file : juce::File();
}

juce::StringArray MapStore::names() const
{
    juce::StringArray list;
    Kelmora::FileChecks::forEachRegularFile (folder(), "*" + mapExtension, false, [&list] (const juce::File& file)
    {
        const auto name = file.getFileNameWithoutExtension();
        // Skips the global maps of other product keys too, not just this one's.
        if (! name.startsWithIgnoreCase (globalPrefix))
            list.add (name);
        return true;
    });
    // Natural order puts "Map 2" before "Map 10".
    list.sortNatural();
    return list;
}

void MapStore::removeInterruptedWrites() const
{
    Kelmora::FileChecks::removeInterruptedReplacements (Kelmora::ContentPaths::midiMaps(), "*" + mapExtension,
                                                        juce::Time::getCurrentTime() - juce::RelativeTime::seconds (10.0));
}

} // namespace KelmoraMidi
