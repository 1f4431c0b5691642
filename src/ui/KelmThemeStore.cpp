// What the colour theme keeps: the user-interface settings file, the colour
// schemes (the palette slots, seeded once with the factory ones) and the
// colour profiles in their folder.

#include "ui/KelmTheme.h"
#include "ui/KelmThemeColourString.h"

#include "core/BoundedXml.h"
#include "core/ContentPaths.h"
#include "core/FileChecks.h"

#include <cmath>

namespace KelmTheme
{
using namespace ColourString;

namespace
{
    const juce::String settingsRootName ("KelmoraUiSettings");
    const juce::String profileRootName ("KelmoraColours");
    const juce::String profileExtension ("kmcolours");

    /** A value read from the settings file: "nan" keeps the fallback,
        anything else (infinities included) is clamped. */
    float readClamped (double value, float lo, float hi, float fallback)
    {
        // NaN needs its own test, because every comparison with it is false and jlimit would hand
        // it straight through.
        if (std::isnan (value))
            return fallback;

        // Limited as a double before the cast, so a value too large for a float, such as 1e300 for
        // a hue, becomes 360 instead of overflowing.
        return (float) juce::jlimit ((double) lo, (double) hi, value);
    }

    juce::File applicationDataFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Pallowen Audio")
            .getChildFile ("Kelmora");
    }

    // Entry i belongs to user slot i + 1. The background gain of 0.0 in the first scheme survives
    // saving and reloading because family 4 may go down to 0; in the other families decode() would
    // raise it to 0.5.
    const std::array<Palette, 4> factorySeeds {
        Palette { true, { 230.0f, 228.31f, 229.5f, 312.5f, 230.0f },     { 1.0f, 1.0f, 1.0f, 1.0f, 0.0f } },
        Palette { true, { 116.03f, 189.42f, 10.37f, 93.37f, 277.36f },   { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
        Palette { true, { 317.7f, 234.5f, 106.93f, 189.93f, 220.5f },    { 1.0f, 1.0f, 1.0f, 1.0f, 0.48f } },
        Palette { true, { 170.73f, 273.88f, 49.59f, 132.59f, 249.27f },  { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } }
    };

    // Both tables are indexed by family number, so their order must follow it. The names are also
    // the file format: after renaming one, load() no longer finds the value in existing files and
    // uses its fallback.
    const char* const hueAttributes[numFamilies]    { "hueCyan", "huePurple", "hueMagenta", "hueAmber", "hueBackground" };
    const char* const brightAttributes[numFamilies] { "brightCyan", "brightPurple", "brightMagenta", "brightAmber", "brightBackground" };

    juce::String paletteAttribute (int slot) { return "userPalette" + juce::String (slot); }
} // namespace

//==============================================================================
juce::File Manager::settingsFile() const
{
    const auto folder = applicationDataFolder();

    Kelmora::FileChecks::createFolder (folder);   // failure shows later as a failed write, which is ignored

    return folder.getChildFile ("ui-settings.xml");
}

// Values that are missing keep a fallback and values out of range are clamped, so a partly filled
// file still loads. Nothing is announced to the listeners from here.
void Manager::load()
{
    // Bounded and checked before parsing: one damaged file must not take
    // down every instance at start-up.
    const auto xml = Kelmora::BoundedXml::readFile (settingsFile()).element;

    // Leaves the settings, the slots and the seeding flag exactly as they were, which at first
    // start means the defaults.
    if (xml == nullptr || ! xml->hasTagName (settingsRootName))
        return;

    auto& s = settings;
    s.hideLfoLiveOutput    = xml->getBoolAttribute ("hideLfoLiveOutput", s.hideLfoLiveOutput);
    s.hideWanderLiveOutput = xml->getBoolAttribute ("hideWanderLiveOutput", s.hideWanderLiveOutput);
    s.relaxedSourceLayout  = xml->getBoolAttribute ("relaxedSourceLayout", s.relaxedSourceLayout);
    s.staticLfoDisplays    = xml->getBoolAttribute ("staticLfoDisplays", s.staticLfoDisplays);
    // The limits match the choices of each setting, so a stored scalingMode of 7 becomes 2.
    s.scalingMode          = juce::jlimit (0, 2, Kelmora::BoundedXml::intAttribute (*xml, "scalingMode", s.scalingMode));
    s.mothDelay            = juce::jlimit (0, 4, Kelmora::BoundedXml::intAttribute (*xml, "mothDelay", s.mothDelay));
    s.smallLogo            = xml->getBoolAttribute ("smallLogo", s.smallLogo);
    s.randomiseAmount      = juce::jlimit (0, 2, Kelmora::BoundedXml::intAttribute (*xml, "randomiseAmount", s.randomiseAmount));
    s.collectSamples       = xml->getBoolAttribute ("collectSamples", s.collectSamples);
    s.colourPresetRecall   = xml->getBoolAttribute ("colourPresetRecall", s.colourPresetRecall);
    // A file without this attribute counts as not seeded, so seedFactoryPalettes() will still fill
    // its empty slots.
    factoryPalettesSeeded  = xml->getBoolAttribute ("factoryPalettesSeeded", false);

    for (int f = 0; f < numFamilies; ++f)
    {
        const auto i = (size_t) f;
        // A missing or NaN hue keeps the present hue, while a missing or NaN gain below goes back
        // to the neutral 1.0. A cyan gain of 0.2 is raised to 0.5, but the same value is kept for
        // the background.
        s.hues[i] = readClamped (Kelmora::BoundedXml::doubleAttribute (*xml, hueAttributes[f], s.hues[i]), 0.0f, 360.0f, s.hues[i]);
        s.brightness[i] = readClamped (Kelmora::BoundedXml::doubleAttribute (*xml, brightAttributes[f], 1.0),
                                       minimumBrightness (f), maximumBrightness (f), 1.0f);
    }

    for (int slot = 1; slot < numPaletteSlots; ++slot)
    {
        auto& palette = palettes[(size_t) slot];
        // Emptied first, so a slot whose attribute is missing or rejected ends up empty instead of
        // keeping an earlier scheme.
        palette = Palette();

        FamilyValues hues {}, gainValues {};

        // decode() accepts exactly ten numbers. A missing attribute gives no numbers at all and so
        // takes the same path as a damaged one.
        if (decode (xml->getStringAttribute (paletteAttribute (slot)), hues, gainValues))
        {
            palette.stored = true;
            palette.hues = hues;
            palette.brightness = gainValues;
        }
    }
}

void Manager::save() const
{
    juce::XmlElement xml (settingsRootName);
    const auto& s = settings;

    xml.setAttribute ("hideLfoLiveOutput", s.hideLfoLiveOutput ? 1 : 0);
    xml.setAttribute ("hideWanderLiveOutput", s.hideWanderLiveOutput ? 1 : 0);
    xml.setAttribute ("relaxedSourceLayout", s.relaxedSourceLayout ? 1 : 0);
    xml.setAttribute ("staticLfoDisplays", s.staticLfoDisplays ? 1 : 0);
    xml.setAttribute ("scalingMode", s.scalingMode);
    xml.setAttribute ("mothDelay", s.mothDelay);
    xml.setAttribute ("smallLogo", s.smallLogo ? 1 : 0);
    xml.setAttribute ("randomiseAmount", s.randomiseAmount);
    xml.setAttribute ("collectSamples", s.collectSamples ? 1 : 0);
    xml.setAttribute ("colourPresetRecall", s.colourPresetRecall ? 1 : 0);
    xml.setAttribute ("factoryPalettesSeeded", factoryPalettesSeeded ? 1 : 0);

    for (int f = 0; f < numFamilies; ++f)
    {
        // The current colours are written unrounded, unlike the slots below, which encode() rounds
        // to two decimals for hues and three for gains.
        xml.setAttribute (hueAttributes[f], (double) s.hues[(size_t) f]);
        xml.setAttribute (brightAttributes[f], (double) s.brightness[(size_t) f]);
    }

    // Starts at 1 because slot 0 is computed from the defaults. An empty slot gets no attribute,
    // and load() recognises it by that absence.
    for (int slot = 1; slot < numPaletteSlots; ++slot)
    {
        const auto& palette = palettes[(size_t) slot];

        if (palette.stored)
            xml.setAttribute (paletteAttribute (slot), encode (palette.hues, palette.brightness));
    }

    // Replaced in one step; a folder standing in the file's place is left
    // alone at once. A failed write is retried with the next change.
    Kelmora::FileChecks::replaceFileAtomically (settingsFile(), xml.toString());
}

// Must run after load(). Before it the flag is still false and the settings are defaults, so the
// save() at the end would overwrite the user's file with them.
void Manager::seedFactoryPalettes()
{
    // The flag decides, not the emptiness of the slots, so a factory scheme the user has cleared
    // does not come back at the next start.
    if (factoryPalettesSeeded)
        return;

    for (size_t i = 0; i < factorySeeds.size(); ++i)
    {
        auto& palette = palettes[i + 1];

        // A slot the user has filled is kept and its factory scheme is dropped, not moved: with
        // slot 2 in use, only 1, 3 and 4 are filled.
        if (! palette.stored)
            palette = factorySeeds[i];
    }

    // Set before save() so that the flag and the new slots go into the same write.
    factoryPalettesSeeded = true;
    save();
}

//==============================================================================
bool Manager::paletteStored (int slot) const
{
    // Answered without the array, since nothing here fills palettes[0] and its stored flag starts
    // as false.
    if (slot == 0)
        return true;

    if (slot < 0 || slot >= numPaletteSlots)
        return false;

    return palettes[(size_t) slot].stored;
}

FamilyValues Manager::paletteHues (int slot) const
{
    // An empty user slot returns its blank values, hues of 0 and gains of 1, so check
    // paletteStored() first. Slot 0 and numbers out of range give the factory colours.
    if (slot >= 1 && slot < numPaletteSlots)
        return palettes[(size_t) slot].hues;

    return defaultHues();
}

FamilyValues Manager::paletteBrightness (int slot) const
{
    if (slot >= 1 && slot < numPaletteSlots)
        return palettes[(size_t) slot].brightness;

    return { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
}

bool Manager::storePalette (int slot)
{
    if (slot < 1 || slot >= numPaletteSlots)
        return false;

    auto& palette = palettes[(size_t) slot];
    palette.stored = true;
    palette.hues = settings.hues;
    palette.brightness = settings.brightness;
    // The scheme changes but the colours on screen do not, hence false.
    changed (false);
    return true;
}

bool Manager::recallPalette (int slot)
{
    if (slot == 0)
    {
        setColours (defaultHues(), { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f });
        return true;
    }

    if (slot < 1 || slot >= numPaletteSlots || ! palettes[(size_t) slot].stored)
        return false;

    // Copied, so the values handed on stay the same whatever happens to the slot while the colours
    // are being set.
    const auto palette = palettes[(size_t) slot];
    setColours (palette.hues, palette.brightness);
    return true;
}

// True means the slot number is a user slot, not that something was removed; clearing an empty
// slot succeeds without announcing a change.
bool Manager::clearPalette (int slot)
{
    if (slot < 1 || slot >= numPaletteSlots)
        return false;

    auto& palette = palettes[(size_t) slot];

    if (palette.stored)
    {
        palette = Palette();
        changed (false);
    }

    return true;
}

bool Manager::paletteMatchesCurrent (int slot) const
{
    // Without this test the blank values of an empty slot would be compared as if they were a
    // scheme.
    if (! paletteStored (slot))
        return false;

    const auto hues = paletteHues (slot);
    const auto gainValues = paletteBrightness (slot);

    for (int f = 0; f < numFamilies; ++f)
    {
        if (! familyActive (f))
            continue;   // amber is not compared

        const auto i = (size_t) f;

        // The tolerances are wider than the rounding in encode(): a hue of 228.314 comes back from
        // the file as 228.31, 0.004 away, and the slot still matches.
        if (std::abs (hues[i] - settings.hues[i]) > 0.05f
            || std::abs (gainValues[i] - settings.brightness[i]) > 0.002f)
            return false;
    }

    return true;
}

//==============================================================================
juce::File Manager::colourProfileFolder()
{
    Kelmora::ContentPaths::ensureFolders();
    const auto folder = Kelmora::ContentPaths::colourPresets();

    Kelmora::FileChecks::createFolder (folder);
    return folder;
}

juce::StringArray Manager::colourProfileNames()
{
    juce::StringArray names;

    // Only names the plug-in can use are listed (FileChecks::forEachRegularFile).
    Kelmora::FileChecks::forEachRegularFile (colourProfileFolder(), "*." + profileExtension, false, [&names] (const juce::File& file)
    {
        names.add (file.getFileNameWithoutExtension());
        return true;
    });

    // Natural order puts "Dusk 2" before "Dusk 10".
    names.sortNatural();
    return names;
}

juce::String Manager::safeName (const juce::String& name)
{
    return name.trim()
               .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_().")
               .substring (0, 80)
               .trim();
}

namespace
{
    /** The profile file of a name in the folder, the name taken as a plain
        file name; refused (with the reason) when it cannot be one, such as
        "." or "..", which would give a file its own list cannot name. */
    Kelmora::FileChecks::ChildInFolder profileFile (const juce::String& name)
    {
        return Kelmora::FileChecks::childInFolder (Manager::colourProfileFolder(), name, "." + profileExtension);
    }
} // namespace

bool Manager::saveColourProfile (const juce::String& name, juce::String* whyNot) const
{
    const auto cleaned = safeName (name);

    if (cleaned.isEmpty())
        return false;

    const auto target = profileFile (cleaned);

    if (! target.ok())
    {
        if (whyNot != nullptr)
            *whyNot = target.error;
        return false;
    }

    juce::XmlElement xml (profileRootName);
    xml.setAttribute ("formatVersion", 1);
    // The same rounded string as in the slots, so one decoder and one set of limits serve both.
    xml.setAttribute ("colours", encode (settings.hues, settings.brightness));

    // Replaced in one step; a folder standing in the file's place is
    // refused at once, with the reason.
    juce::String problem;
    if (Kelmora::FileChecks::replaceFileAtomically (target.file, xml.toString(), problem))
        return true;

    if (whyNot != nullptr)
        *whyNot = problem;
    return false;
}

bool Manager::loadColourProfile (const juce::String& name)
{
    // Cleaned exactly as when saving, so typing "Dusk*" finds the file that "Dusk*" was saved to,
    // "Dusk".
    const auto source = profileFile (safeName (name));
    return source.ok() && applyColourProfile (source.file);
}

bool Manager::loadListedColourProfile (const juce::String& listedName)
{
    // The name as colourProfileNames listed it, taken as it is; nothing that
    // could name a file outside the folder.
    const auto source = profileFile (listedName);
    // Not passed through safeName(), which could change it: a listed "Dusk+1" would turn into
    // "Dusk1" and miss its own file.
    return source.ok() && applyColourProfile (source.file);
}

bool Manager::applyColourProfile (const juce::File& file)
{
    const auto xml = Kelmora::BoundedXml::readFile (file).element;

    // The root tag keeps other XML, such as the settings file, from being taken for a profile.
    if (xml == nullptr || ! xml->hasTagName (profileRootName))
        return false;

    // Decoded into locals, so a rejected profile leaves the current colours untouched; a good one
    // replaces all ten values through setColours(), as recallPalette() does.
    FamilyValues hues {}, gainValues {};

    if (! decode (xml->getStringAttribute ("colours"), hues, gainValues))
        return false;

    setColours (hues, gainValues);
    return true;
}
} // namespace KelmTheme
