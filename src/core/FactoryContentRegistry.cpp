/*
 * Keeps a fixed table of impulse responses and turns its entries into asset references. The table
 * is built on first use and only read afterwards; a lookup by id scans it and returns a pointer
 * into it, which a caller can pass on to makeReference. There the locator decides the outcome: a
 * file it finds is the basis of the reference, otherwise the entry's own fields are.
 */
#include "core/FactoryContentRegistry.h"

#include "core/ContentLocator.h"

namespace Kelmora
{

namespace
{
    FactoryContentEntry makeEntry (const char* id, const char* title, const char* category,
                                   const char* relativePath, const char* sourceFileName)
    {
        FactoryContentEntry entry;
        entry.id = id;
        // Only the title is decoded as UTF-8; the other texts use juce::String's plain char
        // constructor, which expects ASCII, so ids, categories and paths must stay ASCII.
        entry.title = juce::String::fromUTF8 (title);
        entry.category = category;
        entry.relativePath = relativePath;
        entry.sourceFileName = sourceFileName;
        entry.licence = "CC0";
        entry.kind = AssetKind::impulseResponse;
        return entry;
    }

    std::vector<FactoryContentEntry> buildImpulseResponses()
    {
        // An id also becomes the contentId of references, so after renaming one, findById returns
        // nullptr for references that hold the old id.
        return {
            makeEntry ("kelmora.factory.ir.capricorn_cave", "Capricorn Cave", "Natural Spaces",
                       "Impulse Responses/KM_IR_CapricornCave.flac", "capricorn-ir-sound.flac"),
            makeEntry ("kelmora.factory.ir.winter_forest", "Winter Forest", "Natural Spaces",
                       "Impulse Responses/KM_IR_WinterForest.flac", "impulse-responses-forest-impulse-response-sound.flac"),
            makeEntry ("kelmora.factory.ir.st_cave", "ST Cave", "Natural Spaces",
                       "Impulse Responses/KM_IR_STCave.flac", "impulse-responses-ir-st-cave-sound.flac"),
            makeEntry ("kelmora.factory.ir.little_bedroom", "Little Bedroom", "Natural Spaces",
                       "Impulse Responses/KM_IR_LittleBedroom.flac", "impulse-responses-little-bedroom-my-bedroom-impulse-response-sound.flac"),
            makeEntry ("kelmora.factory.ir.liverpool_hall", "Liverpool Philharmonic Hall", "Natural Spaces",
                       "Impulse Responses/KM_IR_LiverpoolPhilharmonicHall.flac", "ir-liverpool-philharmonic-hall-sound.flac"),
            makeEntry ("kelmora.factory.ir.fostex_spring", "Fostex Spring", "Springs and Resonators",
                       "Impulse Responses/KM_IR_FostexSpring.flac", "fostex-spring-reverb-impulse-response-fostex-impulse-response-sound.flac"),
            makeEntry ("kelmora.factory.ir.lush_spring", "Lush Spring", "Springs and Resonators",
                       "Impulse Responses/KM_IR_LushSpring.flac", "lush-spring-sound.flac"),
            makeEntry ("kelmora.factory.ir.wine_tank", "Wine Tank Plate/Spring", "Springs and Resonators",
                       "Impulse Responses/KM_IR_WineTankPlateSpring.flac", "liter-wine-tank-plate-spring-impulse-sound.flac"),
            makeEntry ("kelmora.factory.ir.car_interior", "Car Interior", "Experimental",
                       "Impulse Responses/KM_IR_CarInterior.flac", "car-impulse-responses-car-interior-impulse-response-sound.flac"),
            makeEntry ("kelmora.factory.ir.elemente_snow", "Elemente Snow", "Experimental",
                       "Impulse Responses/KM_IR_ElementeSnow.flac", "impulse-responses-elemente-impulse-response-elemente-snow-sound.flac"),
            makeEntry ("kelmora.factory.ir.spectral_tail", "Spectral Reverb Tail", "Experimental",
                       "Impulse Responses/KM_IR_SpectralReverbTail.flac", "impulse-responses-spectral-filters-reverb-tail-sound.flac"),
        };
    }
}

const std::vector<FactoryContentEntry>& FactoryContentRegistry::impulseResponses()
{
    // Initialised once even if threads race here; being const, the vector never reallocates, so
    // the pointers findById hands out stay valid.
    static const std::vector<FactoryContentEntry> table = buildImpulseResponses();
    return table;
}

const FactoryContentEntry* FactoryContentRegistry::findById (const juce::String& id)
{
    for (const auto& entry : impulseResponses())
        if (entry.id == id)
            return &entry;

    return nullptr;
}

AssetReference FactoryContentRegistry::makeReference (const FactoryContentEntry& entry, const ContentLocator& locator)
{
    const auto file = locator.resolveFactoryFile (entry.relativePath, entry.sourceFileName, entry.kind);

    if (file != juce::File())
    {
        auto reference = AssetReference::fromFile (file, entry.kind, locator, entry.id, {});

        // A path that fromFile has set is kept; only an empty one is filled with the table's path.
        if (reference.factoryRelativePath.isEmpty())
            reference.factoryRelativePath = entry.relativePath;

        return reference;
    }

    // With no file found, the contentId still leads back to the entry through findById.
    AssetReference reference;
    reference.kind = AssetKind::impulseResponse;
    reference.contentId = entry.id;
    reference.factoryRelativePath = entry.relativePath;
    // This is the published name, not the last part of the relative path: Capricorn Cave gives
    // "capricorn-ir-sound.flac", not "KM_IR_CapricornCave.flac".
    reference.fileName = entry.sourceFileName;
    return reference;
}

} // namespace Kelmora
