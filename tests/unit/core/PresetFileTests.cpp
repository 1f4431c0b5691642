// Preset files as the preset manager writes, lists and reads them.

#include <gtest/gtest.h>

#include "core/ContentLocator.h"
#include "core/ContentPaths.h"
#include "core/ParamIDs.h"
#include "core/PresetManager.h"
#include "support/ContentTestFolders.h"
#include "support/ParameterTestProcessor.h"
#include "support/PresetTestFiles.h"
#include "support/TestAudioFiles.h"

#include <regex>

namespace ParamIDs = Kelmora::ParamIDs;

#if JUCE_LINUX || JUCE_MAC
 #include <sys/stat.h>
#endif

namespace
{
using Kelmora::AssetKind;
using Kelmora::AssetReference;
using Kelmora::LoadedPreset;
using Kelmora::PresetDescriptor;
using Kelmora::PresetManager;
using KelmoraTest::TemporaryFolder;

// The raw bytes are decoded as UTF-8 with nothing stripped or converted, so a byte-order mark or a
// lone LF would still be in the result. A read that fails goes unreported and gives an empty
// string.
juce::String bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

// The reference describes no real file. Its fields are filled so that comparing a whole reference
// after a save and a load is meaningful. Only an impulse response gets a content ID; a sample's
// stays empty, which covers both forms.
AssetReference makeReference (AssetKind kind, const juce::String& name)
{
    AssetReference r;
    r.kind = kind;
    r.contentId = kind == AssetKind::impulseResponse ? "kelmora.factory.ir.lush_spring" : "";
    r.factoryRelativePath = "Somewhere/" + name;
    r.fileName = name;
    // "ab" repeated 32 times gives 64 hexadecimal digits, the length of a SHA-256 digest in text
    // form.
    r.sha256 = juce::String::repeatedString ("ab", 32);
    r.fileSize = 1234;
    return r;
}

// The saving side of a preset manager: a parameter state to save and folders to save into.
struct SaveBench
{
    KelmoraTest::ScopedContentFolders content;
    TemporaryFolder folder;
    Kelmora::ContentLocator locator;
    // Members are built in the order they are declared, so the locator has to stand above the
    // manager that is constructed from it. Destruction runs the other way, so manager and
    // processor go before the folders do.
    PresetManager manager { locator };
    KelmoraTest::ParameterTestProcessor processor;
};
} // namespace

//==============================================================================
TEST (PresetFile, SavedBytesAreTheDefaultXmlFormWithEveryPart)
{
    SaveBench bench;
    // The parameter takes a normalised position between 0 and 1, while the file holds the plain
    // value. The check further down therefore compares against getRawParameterValue and not
    // against 0.25.
    bench.processor.parameters.getParameter (ParamIDs::layer1::filter::cutoff)->setValueNotifyingHost (0.25f);

    juce::ValueTree map ("KELMORA_MIDI_MAPPINGS", { { "mapName", "Live" } });
    map.appendChild (juce::ValueTree ("MIDI_SLOT", { { "index", 0 }, { "cc", 74 }, { "targetId", ParamIDs::layer1::filter::cutoff } }), nullptr);
    const juce::String colours ("10.00,20.00,30.00,40.00,50.00,1.000,1.000,1.000,1.000,1.000");
    const auto sample = makeReference (AssetKind::sample, "Pad.wav");
    const auto impulse = makeReference (AssetKind::impulseResponse, "lush-spring-sound.flac");

    // This clock reading is taken before the save and a second one after it; the stored time has
    // to fall between the two.
    const auto before = juce::Time::getCurrentTime();
    const auto file = bench.folder.getChildFile ("My Patch.kmpreset");
    ASSERT_TRUE (bench.manager.savePreset (file, "My Patch", bench.processor.parameters, sample, impulse, map, colours).wasOk());

    juce::MemoryBlock raw;
    // bytesOf would turn an unreadable file into an empty string, so this separate read stops the
    // test with the real cause first.
    ASSERT_TRUE (file.loadFileAsData (raw));
    const auto text = bytesOf (file);

    // UTF-8 without byte-order mark, the declaration first, CR LF everywhere.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KELMORA_PRESET presetVersion=\"1\""));
    // Taking out the CR LF pairs removes both characters wherever they stand together. A CR or LF
    // that stood alone survives the replacement, and its index is then reported instead of -1.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "a line end that is not CR LF";
    EXPECT_TRUE (text.endsWith ("</KELMORA_PRESET>\r\n"));

    // Exactly the framework's default text form, 60-column wrap included.
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // Parsing the text and printing it again has to give the same characters. Any difference in
    // indentation, quoting, attribute order or wrapping would show here even if the content were
    // equal.
    EXPECT_EQ (xml->toString(), text);

    // The count is checked first, so the loop over indices 0 to 3 covers the complete attribute
    // list and an added attribute fails the test. The order counts too, because it is part of the
    // written bytes.
    ASSERT_EQ (xml->getNumAttributes(), 4);
    const char* attributeOrder[] { "presetVersion", "product", "name", "savedUtc" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (xml->getAttributeName (i), attributeOrder[i]);
    EXPECT_EQ (xml->getStringAttribute ("presetVersion"), "1");
    EXPECT_EQ (xml->getStringAttribute ("product"), "Kelmora");
    EXPECT_EQ (xml->getStringAttribute ("name"), "My Patch");

    const auto saved = xml->getStringAttribute ("savedUtc").toStdString();
    // regex_match has to consume the whole string, so the time needs exactly three digits of
    // milliseconds and then a zone. Both "Z" and an offset with a colon, such as +01:00, are
    // accepted.
    EXPECT_TRUE (std::regex_match (saved, std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))"))) << saved;
    const auto savedTime = juce::Time::fromISO8601 (saved);
    // One millisecond of slack on either side allows for the trip through text.
    EXPECT_GE (savedTime.toMilliseconds(), before.toMilliseconds() - 1);
    EXPECT_LE (savedTime.toMilliseconds(), juce::Time::getCurrentTime().toMilliseconds() + 1);

    // Children: the state (every parameter, the map, the colours, no document
    // fields), then the assets.
    ASSERT_EQ (xml->getNumChildElements(), 2);
    // The children are taken by position and only then checked by tag, so state first and assets
    // second is part of what is tested.
    const auto* state = xml->getChildElement (0);
    const auto* assets = xml->getChildElement (1);
    EXPECT_EQ (state->getTagName(), "KELMORA_STATE");
    EXPECT_EQ (assets->getTagName(), "ASSETS");

    // A set counts distinct ids, so a parameter written twice cannot make up for one that is
    // missing.
    std::set<juce::String> ids;
    for (const auto* param : state->getChildWithTagNameIterator ("PARAM"))
        ids.insert (param->getStringAttribute ("id"));
    EXPECT_EQ (ids.size(), Kelmora::ParamIDs::allParameterIDs.size());
    // Both sides are plain values, not normalised ones. The tolerance covers the conversion from
    // float to decimal text and back.
    EXPECT_NEAR (state->getChildByAttribute ("id", ParamIDs::layer1::filter::cutoff)->getDoubleAttribute ("value"),
                 bench.processor.parameters.getRawParameterValue (ParamIDs::layer1::filter::cutoff)->load(), 1.0e-3);

    const auto* savedMap = state->getChildByName ("KELMORA_MIDI_MAPPINGS");
    ASSERT_NE (savedMap, nullptr);
    EXPECT_EQ (savedMap->getStringAttribute ("mapName"), "Live");
    EXPECT_EQ (savedMap->getChildByName ("MIDI_SLOT")->getIntAttribute ("cc"), 74);
    EXPECT_EQ (state->getStringAttribute ("uiColours"), colours);
    for (const char* documentField : { "samplePath", "stateVersion", "currentPresetName" })
        EXPECT_FALSE (state->hasAttribute (documentField)) << documentField;
    // The asset references stand beside the state under the root. A copy inside the state would be
    // a second source for the same facts, and loading strips such an element anyway.
    EXPECT_EQ (state->getChildByName ("ASSETS"), nullptr);

    ASSERT_EQ (assets->getNumChildElements(), 2);
    EXPECT_EQ (assets->getChildElement (0)->getTagName(), "SAMPLE");
    EXPECT_EQ (assets->getChildElement (1)->getTagName(), "IMPULSE_RESPONSE");
    // Each element goes through the same tree conversion that a reference is built from, and the
    // whole reference is compared. A field lost or changed on the way makes the two unequal.
    EXPECT_EQ (AssetReference::fromValueTree (juce::ValueTree::fromXml (*assets->getChildElement (0))), sample);
    EXPECT_EQ (AssetReference::fromValueTree (juce::ValueTree::fromXml (*assets->getChildElement (1))), impulse);
    // makeReference gives the sample five non-empty values, yet eight attributes are expected. The
    // element is therefore not cut down to the fields that happen to be filled.
    EXPECT_EQ (assets->getChildElement (0)->getNumAttributes(), 8);

    // The file reads back as written.
    LoadedPreset loaded;
    ASSERT_TRUE (bench.manager.loadPreset (file, loaded).wasOk());
    EXPECT_EQ (loaded.name, "My Patch");
    EXPECT_EQ (loaded.sample, sample);
    EXPECT_EQ (loaded.impulseResponse, impulse);
    EXPECT_TRUE (loaded.state.getChildWithName ("KELMORA_MIDI_MAPPINGS").isValid());
    EXPECT_EQ (loaded.state["uiColours"].toString(), colours);
}

// The map and the colours are left to their default arguments and both references are empty. Empty
// references add no child elements, but the ASSETS element itself is still written.
TEST (PresetFile, WithoutAssetsOrMapTheFileStillHasAnEmptyAssetsElement)
{
    SaveBench bench;
    const auto file = bench.folder.getChildFile ("Plain.kmpreset");
    ASSERT_TRUE (bench.manager.savePreset (file, {}, bench.processor.parameters, {}, {}).wasOk());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Plain") << "an empty name takes the file's name";
    const auto* assets = xml->getChildByName ("ASSETS");
    ASSERT_NE (assets, nullptr);
    EXPECT_EQ (assets->getNumChildElements(), 0);
    const auto* state = xml->getChildByName ("KELMORA_STATE");
    EXPECT_EQ (state->getChildByName ("KELMORA_MIDI_MAPPINGS"), nullptr);
    EXPECT_FALSE (state->hasAttribute ("uiColours"));
}

// Saving first settles the final file name, then makes the folders, then writes. The cases below
// go through these steps in turn, with one failure for each.
TEST (PresetFile, FileNamingAndSaveFailures)
{
    SaveBench bench;
    const auto& folder = bench.folder;

    struct Case
    {
        juce::String given, written;
    };
    // The extension is compared without regard to case, so "KMPRESET" is kept as typed. Any other
    // extension is replaced from the last dot on: "Two.Dots.txt" keeps "Two.Dots". The first two
    // rows end at the same file, so the second save also goes over an existing preset.
    const Case names[] {
        { "My Patch", "My Patch.kmpreset" },
        { "My Patch.xml", "My Patch.kmpreset" },
        { "My Patch.KMPRESET", "My Patch.KMPRESET" },
        { "Two.Dots.txt", "Two.Dots.kmpreset" },
    };
    for (const auto& c : names)
    {
        const auto given = folder.getChildFile (c.given);
        // The name is checked on its own before the save, so a failure tells a wrong name apart
        // from a file that was not written.
        EXPECT_EQ (bench.manager.normalisePresetFile (given), folder.getChildFile (c.written)) << c.given;
        ASSERT_TRUE (bench.manager.savePreset (given, {}, bench.processor.parameters, {}, {}).wasOk()) << c.given;
        EXPECT_TRUE (folder.getChildFile (c.written).existsAsFile()) << c.given;
    }
    EXPECT_FALSE (folder.getChildFile ("My Patch.xml").exists());
    // An empty file stays empty instead of becoming a bare extension, which lets the save
    // recognise that nothing was chosen.
    EXPECT_EQ (bench.manager.normalisePresetFile ({}), juce::File());

    // New folders are made on the way; nothing but the preset is left behind.
    const auto nested = folder.getChildFile ("Deep/er/Pad.kmpreset");
    ASSERT_TRUE (bench.manager.savePreset (nested, {}, bench.processor.parameters, {}, {}).wasOk());
    // The first count leaves hidden files out and the second takes them in. A temporary file left
    // by the save would raise one or both above 1, whether it was hidden or not.
    EXPECT_EQ (nested.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (nested.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    EXPECT_EQ (bench.manager.savePreset ({}, "x", bench.processor.parameters, {}, {}).getErrorMessage(),
               "No preset file was selected.");

    // A regular file cannot have children, so making "Blocker/Sub" has to fail before any preset
    // is written.
    const auto blocker = folder.getChildFile ("Blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    const auto throughFile = bench.manager.savePreset (blocker.getChildFile ("Sub/P.kmpreset"), {}, bench.processor.parameters, {}, {});
    EXPECT_TRUE (throughFile.getErrorMessage().startsWith ("Could not create the preset directory: ")) << throughFile.getErrorMessage();
    // The message must be longer than its fixed beginning, which means that some detail follows
    // the colon.
    EXPECT_GT (throughFile.getErrorMessage().length(), juce::String ("Could not create the preset directory: ").length());

    // A folder in the way of the file is neither replaced nor entered.
    const auto occupied = folder.getChildFile ("Occupied.kmpreset");
    ASSERT_TRUE (occupied.createDirectory());
    // With a file inside, the folder is not empty, so a save that deleted or swapped the folder
    // would be noticed by the loss of keep.txt.
    ASSERT_TRUE (occupied.getChildFile ("keep.txt").replaceWithText ("kept"));
    EXPECT_EQ (bench.manager.savePreset (occupied, {}, bench.processor.parameters, {}, {}).getErrorMessage(),
               "Could not write the preset file.");
    EXPECT_TRUE (occupied.getChildFile ("keep.txt").existsAsFile());
}

TEST (PresetFile, SavingOverAnEarlierFileReplacesItWhole)
{
    SaveBench bench;
    const auto file = bench.folder.getChildFile ("Same.kmpreset");
    // The earlier file holds 400,000 characters. If the new text were written over its start, the
    // remaining "old " would be found by the search and would also break the parse.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old ", 100000)));

    ASSERT_TRUE (bench.manager.savePreset (file, "Same", bench.processor.parameters, {}, {}).wasOk());
    const auto text = bytesOf (file);
    EXPECT_FALSE (text.contains ("old "));
    EXPECT_NE (juce::parseXML (text), nullptr);
}

//==============================================================================
namespace
{
// These are the descriptor fields that decide a preset's place and label in the list, held in
// plain form so that the expected list can be written as a table.
struct Listed
{
    juce::String name, folder;
    bool factory, pack;
};

std::vector<Listed> describe (const std::vector<PresetDescriptor>& list)
{
    std::vector<Listed> out;
    for (const auto& d : list)
        out.push_back ({ d.name, d.folder, d.factory, d.pack });
    return out;
}

// The content is not well-formed XML, since "read" is an attribute without a value. Tests that
// list such files therefore show that listing goes by names and folders and does not depend on
// what is inside.
juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<not read/>");
    return file;
}
} // namespace

// Three groups follow one another: factory, packs, user. Within a group the files at the top come
// before those in subfolders, and numbers inside names count as numbers, so "Pad 2" stands before
// "Pad 10".
TEST (PresetFile, ListingOrderAndNames)
{
    KelmoraTest::ScopedContentFolders content;
    Kelmora::ContentLocator locator;
    PresetManager manager (locator);

    EXPECT_TRUE (manager.scanPresets().empty()) << "missing folders give nothing and are not created";
    EXPECT_FALSE (Kelmora::ContentPaths::factoryPresets().exists());

    const auto factory = Kelmora::ContentPaths::factoryPresets();
    const auto packs = Kelmora::ContentPaths::packPresets();
    const auto user = Kelmora::ContentPaths::userPresets();

    // Created in an order that is not the listed one.
    touch (user.getChildFile ("Pad 10.kmpreset"));
    touch (user.getChildFile ("Sub/a.kmpreset"));
    touch (user.getChildFile ("bass.kmpreset"));
    touch (user.getChildFile ("Pad 2.kmpreset"));
    touch (packs.getChildFile ("Factory - Keep.kmpreset"));
    touch (factory.getChildFile ("Pads 10/Factory - Wide.kmpreset"));
    touch (factory.getChildFile ("Pads 2/Factory - Narrow.kmpreset"));
    touch (factory.getChildFile ("factory - Deep Drone.kmpreset"));
    // Factory names lose the "Factory - " prefix whatever its case, and the blanks around the
    // rest. This one has nothing left and lists first with an empty name; "FACTORY -   Zed  "
    // becomes "Zed". The pack file above keeps its prefix.
    touch (factory.getChildFile ("Factory - .kmpreset"));
    touch (factory.getChildFile ("FACTORY -   Zed  .kmpreset"));
    touch (factory.getChildFile ("Plain.kmpreset"));

    // Not presets: other extensions, a folder with the extension, a pipe.
    touch (user.getChildFile ("notes.txt"));
    ASSERT_TRUE (user.getChildFile ("Folder.kmpreset").createDirectory());
   #if JUCE_LINUX || JUCE_MAC
    ASSERT_EQ (::mkfifo (user.getChildFile ("pipe.kmpreset").getFullPathName().toRawUTF8(), 0600), 0);
   #endif

    const std::vector<Listed> expected {
        { "", "", true, false },
        { "Deep Drone", "", true, false },
        { "Plain", "", true, false },
        { "Zed", "", true, false },
        { "Narrow", "Pads 2", true, false },
        { "Wide", "Pads 10", true, false },
        { "Factory - Keep", "", false, true },
        { "bass", "", false, false },
        { "Pad 2", "", false, false },
        { "Pad 10", "", false, false },
        { "a", "Sub", false, false },
    };

    const auto listed = describe (manager.scanPresets());
    // The sizes must agree before the loop, which indexes both lists by the same number.
    ASSERT_EQ (listed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (listed[i].name, expected[i].name) << i;
        EXPECT_EQ (listed[i].folder, expected[i].folder) << i;
        EXPECT_EQ (listed[i].factory, expected[i].factory) << i;
        EXPECT_EQ (listed[i].pack, expected[i].pack) << i;
    }
}

// Folder names are compared without regard to case, so "Keys" and "keys" rank equal and their
// entries stay as they were found. Within "Bass" the names are still sorted, which puts y before
// z.
TEST (PresetFile, FoldersThatDifferOnlyInCaseKeepTheirEntriesInFoundOrder)
{
    TemporaryFolder folder;
    touch (folder.getChildFile ("Keys/b.kmpreset"));
    touch (folder.getChildFile ("keys/a.kmpreset"));
    touch (folder.getChildFile ("Keys/c.kmpreset"));
    touch (folder.getChildFile ("Bass/z.kmpreset"));
    touch (folder.getChildFile ("Bass/y.kmpreset"));

    std::vector<PresetDescriptor> found;
    // The static function appends to the vector without sorting it and needs no manager or content
    // folder. The order it leaves depends on how the file system hands out entries, so the test
    // takes its expectation from this vector.
    PresetManager::appendDirectory (found, folder.getFolder(), false, false);
    ASSERT_EQ (found.size(), 5u);

    auto sorted = found;
    PresetManager::sortPresets (sorted);

    EXPECT_EQ (sorted[0].name, "y");
    EXPECT_EQ (sorted[1].name, "z");

    std::vector<juce::String> keysFound, keysSorted;
    for (const auto& d : found)
        if (d.folder.equalsIgnoreCase ("keys"))
            keysFound.push_back (d.name);
    // The two "Bass" entries fill places 0 and 1, so the rest are the three from the other
    // folders.
    for (size_t i = 2; i < sorted.size(); ++i)
        keysSorted.push_back (sorted[i].name);
    EXPECT_EQ (keysSorted, keysFound);
}

//==============================================================================
TEST (PresetFile, ReadingTakesNameAndAssetsAsStored)
{
    TemporaryFolder folder;
    Kelmora::ContentLocator locator;
    PresetManager manager (locator);

    const juce::String first ("<SAMPLE kind=\"sample\" fileName=\"First.wav\" factoryRelativePath=\"Factory Samples/First.wav\"/>");
    const juce::String second ("<SAMPLE kind=\"sample\" fileName=\"Second.wav\"/>");

    struct Case
    {
        const char* what;
        juce::String text;
        juce::String name, sampleName, impulseName;
    };
    // Only the first ASSETS directly under the root counts; one inside the state is passed over. A
    // missing name falls back to the file's name, while an empty one is kept as empty. The asset
    // kind is read without regard to case, and a blank before the version number does no harm.
    const Case cases[] {
        { "two ASSETS: the first counts",
          "<KELMORA_PRESET presetVersion=\"1\" name=\"Twin\"><KELMORA_STATE><ASSETS>" + second + "</ASSETS></KELMORA_STATE>"
          "<ASSETS>" + first + "<IMPULSE_RESPONSE kind=\"IMPULSERESPONSE\" fileName=\"Hall.flac\"/></ASSETS><ASSETS>" + second + "</ASSETS></KELMORA_PRESET>",
          "Twin", "First.wav", "Hall.flac" },
        { "no ASSETS", "<KELMORA_PRESET presetVersion=\"1\" name=\"Bare\"><KELMORA_STATE/></KELMORA_PRESET>", "Bare", "", "" },
        { "empty name attribute", "<KELMORA_PRESET presetVersion=\"1\" name=\"\"><KELMORA_STATE/><ASSETS/></KELMORA_PRESET>", "", "", "" },
        { "no name attribute", "<KELMORA_PRESET presetVersion=\"1\"><KELMORA_STATE/><ASSETS/></KELMORA_PRESET>", "Case File", "", "" },
        { "any product, CR line ends, leading blanks in the version",
          "<?xml version=\"1.0\"?>\r<KELMORA_PRESET presetVersion=\" 1\" product=\"Other\">\r<KELMORA_STATE/>\r</KELMORA_PRESET>\r", "Case File", "", "" },
    };

    for (const auto& c : cases)
    {
        // The same file is rewritten for each case, so the fallback name is "Case File"
        // throughout. The result object is new each time, so nothing from an earlier case can
        // satisfy a later one.
        const auto file = KelmoraTest::writePresetText (folder.getChildFile ("Case File.kmpreset"), c.text);
        LoadedPreset loaded;
        const auto result = manager.loadPreset (file, loaded);
        ASSERT_TRUE (result.wasOk()) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ (loaded.name, c.name) << c.what;
        EXPECT_EQ (loaded.sample.fileName, c.sampleName) << c.what;
        EXPECT_EQ (loaded.impulseResponse.fileName, c.impulseName) << c.what;
        EXPECT_FALSE (loaded.state.getChildWithName ("ASSETS").isValid()) << c.what << ": assets are stripped from the state";
        if (c.impulseName.isNotEmpty())
            EXPECT_EQ (loaded.impulseResponse.kind, AssetKind::impulseResponse);
    }
}
