/*
 * Checks the built-in table of factory impulse responses and the references made from its entries.
 * An entry carries two file names, the one it is installed under and the one it was published
 * under, and makeReference looks for a file under either. The fixture tests install a file under
 * one name, under both, in a legacy root or not at all, and then pass the reference to
 * ContentLocator::resolve to see that it leads back to that file.
 */
#include <gtest/gtest.h>

#include "core/ContentLocator.h"
#include "core/FactoryContentRegistry.h"
#include "support/ContentTestFolders.h"

#include <juce_cryptography/juce_cryptography.h>

#include <set>

using namespace Kelmora;
using namespace KelmoraTest;

TEST (FactoryContentRegistry, HoldsTheElevenImpulseResponsesInDisplayOrder)
{
    const auto& table = FactoryContentRegistry::impulseResponses();
    // Stops here on a wrong count, because front(), back() and index 7 below need the entries to
    // exist.
    ASSERT_EQ (table.size(), 11u);
    // The same object comes back on each call, so pointers and references into the table, such as
    // those from findById, are not tied to a temporary copy.
    EXPECT_EQ (&table, &FactoryContentRegistry::impulseResponses());

    EXPECT_EQ (table.front().id, "kelmora.factory.ir.capricorn_cave");
    EXPECT_EQ (table.front().title, "Capricorn Cave");
    EXPECT_EQ (table.front().category, "Natural Spaces");
    EXPECT_EQ (table[7].title, "Wine Tank Plate/Spring");
    EXPECT_EQ (table.back().id, "kelmora.factory.ir.spectral_tail");
    EXPECT_EQ (table.back().relativePath, "Impulse Responses/KM_IR_SpectralReverbTail.flac");
    EXPECT_EQ (table.back().sourceFileName, "impulse-responses-spectral-filters-reverb-tail-sound.flac");

    // Sets drop duplicates: 11 entries that leave 11 ids prove that no id occurs twice, and the
    // categories shrink to the three that exist.
    std::set<juce::String> ids, categories;
    for (const auto& entry : table)
    {
        ids.insert (entry.id);
        categories.insert (entry.category);
        EXPECT_EQ (entry.kind, AssetKind::impulseResponse) << entry.id;
        EXPECT_EQ (entry.licence, "CC0") << entry.id;
        EXPECT_TRUE (entry.relativePath.startsWith ("Impulse Responses/KM_IR_")) << entry.id;
        EXPECT_TRUE (entry.sourceFileName.endsWith (".flac")) << entry.id;
    }
    EXPECT_EQ (ids.size(), 11u);
    EXPECT_EQ (categories, (std::set<juce::String> { "Natural Spaces", "Springs and Resonators", "Experimental" }));
}

TEST (FactoryContentRegistry, FindsByExactId)
{
    const auto* entry = FactoryContentRegistry::findById ("kelmora.factory.ir.lush_spring");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->title, "Lush Spring");
    // Compares addresses, so findById has to return the table's own entry and not a copy.
    EXPECT_EQ (entry, &FactoryContentRegistry::impulseResponses()[6]);

    // Ids are matched exactly: other letter case, a trailing space and an empty id all give a null
    // pointer, which callers have to check for.
    EXPECT_EQ (FactoryContentRegistry::findById ("kelmora.factory.ir.Lush_Spring"), nullptr);
    EXPECT_EQ (FactoryContentRegistry::findById ("kelmora.factory.ir.lush_spring "), nullptr);
    EXPECT_EQ (FactoryContentRegistry::findById (""), nullptr);
}

// The members depend on their order: the folders come first, then the locator, and irFolder is
// computed from that locator. The entry is fetched without a null check, so its id must stay in
// the table.
class FactoryReference : public ::testing::Test
{
protected:
    ScopedContentFolders folders;
    ContentLocator locator;
    const FactoryContentEntry& spring = *FactoryContentRegistry::findById ("kelmora.factory.ir.lush_spring");
    const juce::File irFolder = locator.getFactoryImpulseResponsesDirectory();
};

TEST_F (FactoryReference, InstalledUnderItsOwnName)
{
    const auto file = writeBytes (irFolder.getChildFile ("KM_IR_LushSpring.flac"), "spring");
    // The published name is there too; the expected path wins.
    writeBytes (irFolder.getChildFile ("lush-spring-sound.flac"), "other spring");

    // With both names present the entry's own path is tried first. The size and hash below come
    // from the file that was found, so they would also reveal a mix-up with the longer "other
    // spring".
    const auto reference = FactoryContentRegistry::makeReference (spring, locator);
    EXPECT_EQ (reference.kind, AssetKind::impulseResponse);
    EXPECT_EQ (reference.contentId, spring.id);
    EXPECT_EQ (reference.absolutePath, file.getFullPathName());
    EXPECT_EQ (reference.fileName, "KM_IR_LushSpring.flac");
    EXPECT_EQ (reference.factoryRelativePath, "Impulse Responses/KM_IR_LushSpring.flac");
    EXPECT_EQ (reference.fileSize, file.getSize());
    EXPECT_EQ (reference.sha256, juce::SHA256 (file).toHexString());
    EXPECT_EQ (locator.resolve (reference), file);
}

TEST_F (FactoryReference, InstalledOnlyUnderItsPublishedName)
{
    const auto file = writeBytes (irFolder.getChildFile ("lush-spring-sound.flac"), "spring");

    const auto reference = FactoryContentRegistry::makeReference (spring, locator);
    EXPECT_EQ (reference.fileName, "lush-spring-sound.flac");
    // The reference records the name actually found, not the entry's relativePath, since a path to
    // a file that is not there would be of no use to resolve.
    EXPECT_EQ (reference.factoryRelativePath, "Impulse Responses/lush-spring-sound.flac");
    EXPECT_EQ (locator.resolve (reference), file);

    // A factory preset's reference names the published file and finds it.
    AssetReference fromPreset;
    // Just the kind, id, path and name are filled in, with no size, hash or absolute path, so the
    // file is accepted by where it is.
    fromPreset.kind = AssetKind::impulseResponse;
    fromPreset.contentId = spring.id;
    fromPreset.factoryRelativePath = "Impulse Responses/lush-spring-sound.flac";
    fromPreset.fileName = "lush-spring-sound.flac";
    EXPECT_EQ (locator.resolve (fromPreset), file);
}

TEST_F (FactoryReference, InstalledOnlyInALegacyRoot)
{
    const auto file = writeBytes (folders.commonData.getChildFile ("Kelmora Trovel/Factory Content/Impulse Responses/KM_IR_LushSpring.flac"), "spring");

    const auto reference = FactoryContentRegistry::makeReference (spring, locator);
    EXPECT_EQ (reference.absolutePath, file.getFullPathName());
    // A legacy root lies outside the current root, so there is no user path. The factory path is
    // the entry's own and still fits, because resolve tries it below the legacy roots too.
    EXPECT_TRUE (reference.userRelativePath.isEmpty());
    EXPECT_EQ (reference.factoryRelativePath, spring.relativePath);
    EXPECT_EQ (locator.resolve (reference), file);
}

TEST_F (FactoryReference, NothingInstalledYet)
{
    const auto reference = FactoryContentRegistry::makeReference (spring, locator);
    EXPECT_FALSE (reference.isEmpty());
    EXPECT_EQ (reference.kind, AssetKind::impulseResponse);
    EXPECT_EQ (reference.contentId, spring.id);
    EXPECT_EQ (reference.factoryRelativePath, spring.relativePath);
    // The path uses the installed name and the file name the published one, so this one reference
    // covers both ways the file may arrive later.
    EXPECT_EQ (reference.fileName, spring.sourceFileName);
    EXPECT_TRUE (reference.absolutePath.isEmpty());
    EXPECT_TRUE (reference.userRelativePath.isEmpty());
    EXPECT_TRUE (reference.sha256.isEmpty());
    EXPECT_EQ (reference.fileSize, 0);
    EXPECT_EQ (locator.resolve (reference), juce::File());

    // Installed later under the published name, the stored reference finds it.
    const auto file = writeBytes (irFolder.getChildFile (spring.sourceFileName), "spring");
    // The reference was made before the file existed and has no size or hash to compare, so the
    // published name in Impulse Responses is enough.
    EXPECT_EQ (locator.resolve (reference), file);
}
