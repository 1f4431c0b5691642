// Map files, the global map, the scope preference and the map inside the host
// state and presets.

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/ContentTestFolders.h"
#include "support/MidiMapTestSupport.h"

#include <functional>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using KelmoraMidi::Scope;

namespace
{
// The result of the load is ignored, so a file that is missing or cannot be read comes back as
// empty text. A check that some text is absent therefore also holds when there is no file. The
// bytes are decoded without touching line ends, which the CR LF checks depend on.
juce::String fileText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

// Used where a file must be unchanged to the last byte, such as a global map that was read but not
// edited. Two missing files compare equal here, since both give an empty block.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// n slots with targets that exist, in parameter order from layer1.filter.cutoff on.
std::vector<juce::ValueTree> knownSlots (const KelmoraMidi::Manager& manager, int n, int firstIndex = 0)
{
    // Controller and target both count up with i, while firstIndex shifts only the written index.
    // For example, n = 40 and firstIndex = 3 gives index 3 with controller 0 up to index 42 with
    // controller 39. Tests can thus tell by its controller which entry ended up in which slot,
    // even after renumbering.
    std::vector<juce::ValueTree> slots;
    // The model's list must hold at least n targets from this position on, because the loop
    // indexes it without a range check.
    const int first = manager.model().targetIndexForId (ParamIDs::layer1::filter::cutoff);
    // The remainder keeps the controller number within 0 to 127 however many slots are asked for.
    for (int i = 0; i < n; ++i)
        slots.push_back (slotElement (firstIndex + i, i % 128, manager.model().targets()[(size_t) (first + i)].id));
    return slots;
}
} // namespace

using MidiMapFiles = MidiMapFixture;

// Each row pairs a typed name with the cleaned name it must become; the input text is printed on
// failure because several rows differ only in detail.
TEST_F (MidiMapFiles, SafeNames)
{
    // The rows fix the order of the steps as well as the allowed characters. Dropping the accented
    // letter and the snowman leaves two spaces side by side, so inner spaces are not merged. In
    // the fifth row the cut at 80 characters falls right after the space that follows 79 letters,
    // and the expected 79 letters show that the end is trimmed after the cut, not just before it.
    const std::pair<juce::String, juce::String> rows[] = {
        { "   My Map: v2/final   ", "My Map v2final" },
        { ":/*://**", "" },
        { "  (Live) set_1-b.2  ", "(Live) set_1-b.2" },
        { juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x98\x83 Bass")), "Caf  Bass" },
        { juce::String::repeatedString ("a", 79) + " bcd" + juce::String::repeatedString ("e", 17), juce::String::repeatedString ("a", 79) },
        { juce::String::repeatedString ("x", 100), juce::String::repeatedString ("x", 80) },
    };
    for (const auto& [text, safe] : rows)
        EXPECT_EQ (KelmoraMidi::MapLibrary::safeName (text), safe) << text;
}

// Pins down the written bytes, so a change of line ends, attribute order or header shows up here
// even if the map would still load.
TEST_F (MidiMapFiles, SavedFileByteForm)
{
    // Slot 3 is set before slot 1 on purpose: creation order and index order then differ, and the
    // order of the children in the file can be checked further down.
    manager->model().setSlot (3, makeSlot (74, 2, target (ParamIDs::layer1::filter::cutoff), true, false, true));
    manager->model().setSlot (1, makeSlot (128, 0, target (ParamIDs::layer1::delay::mix)));
    // Starting from a leftover message shows that a successful save empties the error text instead
    // of leaving it alone.
    juce::String error = "stale";
    ASSERT_TRUE (manager->library().saveMap ("Live Set", false, error));
    EXPECT_EQ (error, "");
    EXPECT_EQ (manager->model().mapName(), "Live Set");

    const auto file = mapsFolder().getChildFile ("Live Set.kmmidimap");
    const auto bytes = fileBytes (file);
    // Has to hold before the comparison below, which reads three bytes from the block.
    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_NE (std::memcmp (bytes.getData(), "\xEF\xBB\xBF", 3), 0) << "no byte-order mark";
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // Taking out the CR LF pairs first means that whatever CR or LF remains is a lone one. Text
    // such as "a CR LF b LF" would leave "b LF" behind and fail.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends in CR LF";
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1);
    EXPECT_TRUE (text.contains ("<KELMORA_MIDI_MAP formatVersion=\"1\" slotCapacity=\"32\">")) << text;
    // The name is set after writing: this file carries none.
    EXPECT_TRUE (text.contains ("<KELMORA_MIDI_MAPPINGS>")) << text;
    EXPECT_TRUE (text.contains ("<MIDI_SLOT index=\"3\" cc=\"74\" channel=\"2\" invert=\"1\" pickup=\"0\" enabled=\"1\"\r\n"))
        << text;
    // Compares positions in the text, which works because both index strings occur in this file
    // and slot 3 was made first.
    EXPECT_LT (text.indexOf ("index=\"3\""), text.indexOf ("index=\"1\"")) << "children in creation order";

    // The next file carries the name the map had when it was written.
    ASSERT_TRUE (manager->library().saveMap ("Other", false, error));
    EXPECT_TRUE (fileText (mapsFolder().getChildFile ("Other.kmmidimap")).contains ("<KELMORA_MIDI_MAPPINGS mapName=\"Live Set\">"));
    EXPECT_EQ (manager->model().mapName(), "Other");
}

// Goes through the refusals in turn: a name with nothing left after cleaning, a name already
// taken, and a target that cannot be written. After the later two the map's name is checked too,
// since a save may change it only once the file is written.
TEST_F (MidiMapFiles, SaveErrorsAndOverwrite)
{
    juce::String error;
    // An unusable name is refused whether or not overwriting is allowed, as this call and the next
    // one show with the flag off and on.
    EXPECT_FALSE (manager->library().saveMap (":/**", false, error));
    EXPECT_EQ (error, "Enter a MIDI map name.");
    EXPECT_FALSE (manager->library().saveMap ("   ", true, error));
    EXPECT_EQ (error, "Enter a MIDI map name.");

    ASSERT_TRUE (manager->library().saveMap ("Live Set", false, error));
    // The question is asked about the cleaned name, so " Live: Set " finds the file of "Live Set".
    // A name that cleans down to nothing matches no map.
    EXPECT_TRUE (manager->library().mapExists ("Live Set"));
    EXPECT_TRUE (manager->library().mapExists (" Live: Set "));
    EXPECT_FALSE (manager->library().mapExists ("::"));
    // A marker name: the save above has already set "Live Set", so without this a failed save that
    // renamed the map would go unnoticed.
    manager->model().setMapName ("Before");
    EXPECT_FALSE (manager->library().saveMap ("Live Set", false, error));
    EXPECT_EQ (error, "A MIDI map with that name already exists.");
    EXPECT_EQ (manager->model().mapName(), "Before");
    // The same call as the refused one but with overwriting allowed, which also has to clear the
    // message left by the refusal.
    EXPECT_TRUE (manager->library().saveMap ("Live Set", true, error));
    EXPECT_EQ (error, "");

    // A folder where the file would go cannot be written over.
    ASSERT_TRUE (mapsFolder().getChildFile ("Blocked.kmmidimap/inside").create());
    // The successful overwrite has set the name again, so the marker is put back before the next
    // failure.
    manager->model().setMapName ("Before");
    EXPECT_FALSE (manager->library().saveMap ("Blocked", true, error));
    EXPECT_EQ (error, "Could not write the MIDI map: a folder named \"Blocked.kmmidimap\" is in its place.");
    EXPECT_EQ (manager->model().mapName(), "Before");
}

// Names starting with "Global-" are never listed, so such a map could never
// be loaded again, and "Global-Kelmora" would replace the shared global map.
TEST_F (MidiMapFiles, GlobalPrefixedNamesAreRefused)
{
    // Switching to GLOBAL without loading writes the global map, which gives the test real bytes
    // to compare against. The scope then goes back to INSTANCE, because an edit made in GLOBAL
    // scope would itself rewrite that file and spoil the comparison.
    manager->library().setScope (Scope::GLOBAL, false);
    const auto globalBefore = fileBytes (globalPath());
    manager->library().setScope (Scope::INSTANCE, false);
    manager->model().setSlot (0, makeSlot (20, 0, target (ParamIDs::layer1::filter::cutoff)));

    // The prefix counts in either case, after leading spaces are trimmed, and also when nothing
    // follows it. Overwriting is allowed in these calls, so the refusal cannot come from a file
    // that already exists.
    for (const char* name : { "Global-Kelmora", "global-test", "  GLOBAL-x", "Global-" })
    {
        juce::String error;
        EXPECT_FALSE (manager->library().saveMap (name, true, error)) << name;
        EXPECT_EQ (error, "MIDI map names starting with \"Global-\" are reserved for the global map.") << name;
    }
    EXPECT_EQ (fileBytes (globalPath()), globalBefore);
    EXPECT_FALSE (mapsFolder().getChildFile ("global-test.kmmidimap").exists());

    // Only the whole prefix at the start is reserved: "Globally" lacks the hyphen, and "My
    // Global-map" has the prefix in the middle.
    juce::String error;
    EXPECT_TRUE (manager->library().saveMap ("Globally", false, error)) << error;
    EXPECT_TRUE (manager->library().saveMap ("My Global-map", false, error)) << error;
}

// Loading a file renumbers: entries that are not slots or whose target is unknown are skipped, the
// rest are packed from slot 0 in file order, and what goes beyond the capacity of 32 is left out.
TEST_F (MidiMapFiles, LoadKeepsThirtyTwoRenumberedKnownSlots)
{
    // The file ends up with 42 children: a foreign element first, then two known slots, the
    // unknown target, and the other 38 known slots. The written indices start at 100, so keeping
    // them as they are could not give the expected result.
    auto slots = knownSlots (*manager, 40, 100);
    slots.insert (slots.begin() + 2, slotElement (7, 99, "layer3.from.a.newer.build"));
    slots.insert (slots.begin(), juce::ValueTree ("SOMETHING_ELSE"));
    writeMapFile (mapsFolder().getChildFile ("Forty.kmmidimap"), slots);

    juce::String error;
    ASSERT_TRUE (manager->library().loadMap ("Forty", error)) << error;
    EXPECT_EQ (error, "");
    EXPECT_EQ (manager->model().mappingCount(), 32);
    // The state tree is checked next to the model, so the renumbering must also be what a host
    // would save.
    const auto state = manager->library().createStateTree (false);
    ASSERT_EQ (state.getNumChildren(), 32);
    const int first = target (ParamIDs::layer1::filter::cutoff);
    // Controller i in slot i shows that the skipped entries left no gap. Had the unknown target
    // used up a place, controller 2 would sit in slot 3 instead of slot 2. Controllers 32 to 39
    // belong to the eight entries that did not fit.
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ ((int) state.getChild (i)["index"], i);
        EXPECT_EQ (manager->model().getSlot (i).target, first + i);
        EXPECT_EQ (manager->model().getSlot (i).cc, i);
    }
    EXPECT_EQ (manager->model().mapName(), "Forty");

    // Indices 5, 5 and 9 become 0, 1 and 2; the file's name is not read.
    auto three = std::vector<juce::ValueTree> { slotElement (5, 1, ParamIDs::layer1::delay::mix), slotElement (5, 2, ParamIDs::layer1::delay::time),
                                               slotElement (9, 3, ParamIDs::layer1::delay::mix) };
    const auto file = writeMapFile (mapsFolder().getChildFile ("Three.kmmidimap"), three);
    // The name is put into the finished file afterwards, so that it disagrees with the file's own
    // name and the last check can tell which of the two was used.
    auto xml = juce::parseXML (file);
    xml->getChildByName ("KELMORA_MIDI_MAPPINGS")->setAttribute ("mapName", "Inside");
    xml->writeTo (file);
    ASSERT_TRUE (manager->library().loadMap ("Three", error)) << error;
    EXPECT_EQ (manager->model().slotTargetId (0), ParamIDs::layer1::delay::mix);
    EXPECT_EQ (manager->model().slotTargetId (1), ParamIDs::layer1::delay::time);
    EXPECT_EQ (manager->model().slotTargetId (2), ParamIDs::layer1::delay::mix); // repeated targets are kept
    EXPECT_EQ (manager->model().getSlot (2).cc, 3);
    EXPECT_EQ (manager->model().mapName(), "Three");
}

// Many kinds of bad file go through the same load, and the map set up first has to survive them
// together. A new way to reject a file belongs in the table with its message.
TEST_F (MidiMapFiles, LoadErrorsLeaveTheMapAsItWas)
{
    // Slot 4 is the witness: a failed load that cleared or renumbered the map would leave it
    // empty.
    manager->model().setSlot (4, makeSlot (20, 0, target (ParamIDs::layer1::filter::cutoff)));
    manager->model().setMapName ("Kept");
    const auto folder = mapsFolder();
    folder.createDirectory();
    folder.getChildFile ("Garbage.kmmidimap").replaceWithText ("this is not XML <<<");
    folder.getChildFile ("Broken.kmmidimap").replaceWithText ("<KELMORA_MIDI_MAP><KELMORA_MIDI_MAPPINGS>");
    // The bytes FF and FE do not occur in valid UTF-8, while the element around them is well
    // formed. The size passed below leaves out the terminating zero of the array.
    const char badUtf8[] = "<KELMORA_MIDI_MAP name=\"\xff\xfe\"/>";
    folder.getChildFile ("Latin.kmmidimap").replaceWithData (badUtf8, sizeof (badUtf8) - 1);
    // This one is well formed; only its 5000 levels of nesting set it apart, so it must be turned
    // away as unreadable and not by a check on its contents.
    folder.getChildFile ("Deep.kmmidimap").replaceWithText (juce::String::repeatedString ("<a>", 5000) + juce::String::repeatedString ("</a>", 5000));
    folder.getChildFile ("Entity.kmmidimap").replaceWithText ("<!DOCTYPE x [<!ENTITY e \"eeeeeeeeee\">]><KELMORA_MIDI_MAP>&e;</KELMORA_MIDI_MAP>");
    {
        // The inner block closes the stream before any load is tried, so the file on disk is
        // complete by then.
        juce::FileOutputStream big (folder.getChildFile ("Huge.kmmidimap"));
        big.writeText ("<KELMORA_MIDI_MAP><KELMORA_MIDI_MAPPINGS>", false, false, nullptr);
        // Each entry is well formed, 61 bytes long and has a known target, so 30000 of them make
        // about 1.8 MB. The size is what gets the file refused, not what is in it.
        for (int i = 0; i < 30000; ++i)
            big.writeText ("<MIDI_SLOT index=\"0\" cc=\"1\" targetId=\"layer1.filter.cutoff\"/>", false, false, nullptr);
        big.writeText ("</KELMORA_MIDI_MAPPINGS></KELMORA_MIDI_MAP>", false, false, nullptr);
    }
    // The three slots have known targets, so the refusal has to come from the kind of document and
    // not from its slots.
    writeMapFile (folder.getChildFile ("Foreign.kmmidimap"), knownSlots (*manager, 3), "SOME_OTHER_MAP");
    folder.getChildFile ("Empty Map.kmmidimap").replaceWithText ("<KELMORA_MIDI_MAP formatVersion=\"1\"><OTHER/></KELMORA_MIDI_MAP>");
    folder.getChildFile ("Folder.kmmidimap").createDirectory();
    // A valid map one folder above the maps folder. It makes the "../Outside" row mean something:
    // without this file that name would be missing in any case.
    writeMapFile (folder.getParentDirectory().getChildFile ("Outside.kmmidimap"), knownSlots (*manager, 3));

    // The messages separate three stages: no such file, a file that does not parse within the
    // limits, and a document that parses but is not a map or holds none. A folder with a map's
    // file name and an empty name count as no such file.
    const std::pair<const char*, const char*> rows[] = {
        { "Missing", "The MIDI map does not exist." },
        { "Folder", "The MIDI map does not exist." },
        { "../Outside", "The MIDI map does not exist." },
        { "", "The MIDI map does not exist." },
        { "Garbage", "The MIDI map could not be read." },
        { "Broken", "The MIDI map could not be read." },
        { "Latin", "The MIDI map could not be read." },
        { "Deep", "The MIDI map could not be read." },
        { "Entity", "The MIDI map could not be read." },
        { "Huge", "The MIDI map could not be read." },
        { "Foreign", "This is not a Kelmora MIDI map." },
        { "Empty Map", "This file contains no Kelmora MIDI map." },
    };
    // Taken after the setup edits and before the loop, so the comparison afterwards concerns the
    // failed loads alone.
    const auto generation = manager->model().generation();
    for (const auto& [name, message] : rows)
    {
        juce::String error;
        EXPECT_FALSE (manager->library().loadMap (name, error)) << name;
        EXPECT_EQ (error, message) << name;
    }
    EXPECT_EQ (manager->model().generation(), generation);
    EXPECT_EQ (manager->model().getSlot (4).cc, 20);
    EXPECT_EQ (manager->model().mapName(), "Kept");

    juce::String error;
    // A tree passed in directly gets the same answer as a file when the mappings element is
    // absent, and it too must leave slot 4 alone.
    EXPECT_FALSE (manager->library().applyMapTree (juce::ValueTree ("KELMORA_MIDI_MAP"), error));
    EXPECT_EQ (error, "This file contains no Kelmora MIDI map.");
    EXPECT_EQ (manager->model().getSlot (4).cc, 20);
}

// The list shows the files' own names; loading one of them loads that file,
// whatever characters its name holds, and never a file with a cleaned name.
TEST_F (MidiMapFiles, ListedNamesLoadTheirOwnFiles)
{
    // The four files carry different controllers, 11, 22, 33 and 44, so the controller in slot 0
    // tells which file was read.
    const auto folder = mapsFolder();
    // This name and the next clean to the same "AB". A load that cleaned the name first would read
    // the second file and give controller 22.
    writeMapFile (folder.getChildFile ("A+B.kmmidimap"), { slotElement (0, 11, ParamIDs::layer1::delay::mix) });
    writeMapFile (folder.getChildFile ("AB.kmmidimap"), { slotElement (0, 22, ParamIDs::layer1::delay::time) });
    const auto cafe = juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 #1"));
    writeMapFile (folder.getChildFile (cafe + ".kmmidimap"), { slotElement (0, 33, ParamIDs::layer1::reverb::mix) });
    // "Only Clean" is what "Only: Clean" cleans to. The file exists so that a load falling back to
    // the cleaned name would succeed and be caught.
    writeMapFile (folder.getChildFile ("Only Clean.kmmidimap"), { slotElement (0, 44, ParamIDs::layer1::reverb::size) });

    const auto names = manager->library().savedMapNames();
    ASSERT_TRUE (names.contains ("A+B"));
    juce::String error;
    ASSERT_TRUE (manager->library().loadMap ("A+B", error)) << error;
    EXPECT_EQ (manager->model().getSlot (0).cc, 11);
    EXPECT_EQ (manager->model().mapName(), "AB"); // the map's name is the safe form of the listed name

    ASSERT_TRUE (names.contains (cafe));
    ASSERT_TRUE (manager->library().loadMap (cafe, error)) << error;
    EXPECT_EQ (manager->model().getSlot (0).cc, 33);

    // Loading differs from mapExists here: it takes the name as it stands, so a name that merely
    // cleans to an existing one is not found. The previous map stays in place.
    EXPECT_FALSE (manager->library().loadMap ("Only: Clean", error));
    EXPECT_EQ (error, "The MIDI map does not exist.");
    EXPECT_EQ (manager->model().getSlot (0).cc, 33);
}

// The list takes only files with the map extension directly in the folder, leaves out the global
// prefix in any case, and sorts without regard to case.
TEST_F (MidiMapFiles, ListingIsFlatNaturalAndHidesGlobalMaps)
{
    const auto folder = mapsFolder();
    // "Set 9" has to come before "set 10", which needs the digits compared as a number; compared
    // by character, the 1 would sort first. "b.set" checks that only the last extension is taken
    // off the name.
    for (const char* name : { "set 10", "Set 9", "alpha", "Global-Kelmora", "global-test", "GLOBAL-other", "b.set" })
        writeMapFile (folder.getChildFile (juce::String (name) + ".kmmidimap"), {});
    // Three things that must stay out of the list: a map in a subfolder, a file with another
    // extension, and a folder with the map extension.
    writeMapFile (folder.getChildFile ("Sub/inner.kmmidimap"), {});
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("dir.kmmidimap").createDirectory();

    EXPECT_EQ (manager->library().savedMapNames(), juce::StringArray ({ "alpha", "b.set", "Set 9", "set 10" }));
}

// The copy is asked for while the scope is still INSTANCE, so it does not depend on the global map
// being in use.
TEST_F (MidiMapFiles, CopyToGlobalReportsAFailedWrite)
{
    juce::String error = "stale";
    manager->model().setSlot (0, makeSlot (20, 0, target (ParamIDs::layer1::filter::cutoff)));
    ASSERT_TRUE (manager->library().copyCurrentToGlobal (error));
    EXPECT_EQ (error, "");
    EXPECT_TRUE (manager->library().hasSavedGlobalMap());
    EXPECT_TRUE (fileText (globalPath()).contains ("targetId=\"layer1.filter.cutoff\""));

    // The file has to go first, because a folder with the same name takes its place. Such a folder
    // does not count as a saved global map and makes the next write fail.
    ASSERT_TRUE (globalPath().deleteFile());
    ASSERT_TRUE (globalPath().getChildFile ("inside").create());
    EXPECT_FALSE (manager->library().hasSavedGlobalMap());
    EXPECT_FALSE (manager->library().copyCurrentToGlobal (error));
    EXPECT_EQ (error, "Could not write the global MIDI map: a folder named \"Global-Kelmora.kmmidimap\" is in its place.");
}

// A map write goes through a hidden scratch file beside the map. One that a
// write cut short leaves behind is never listed, and the next start removes
// it, unless it is young enough to be another instance's write under way.
TEST_F (MidiMapFiles, WhatACutShortWriteLeavesIsNeverListedAndGoesAtTheNextStart)
{
    // One ordinary save first, so the folder holds a real map that both the listing and the
    // clean-up must leave alone.
    juce::String error;
    ASSERT_TRUE (manager->library().saveMap ("Live Set", false, error)) << error;
    // The pattern has a wildcard at both ends, so it would also match a scratch file with a
    // leading dot and an extra ending.
    EXPECT_EQ (mapsFolder().findChildFiles (juce::File::findFiles, false, "*kmmidimap*").size(), 1) << "a whole write leaves only the map";

    const auto folder = mapsFolder();
    // Four leftovers, each deciding one question. The first two are old and named after maps, one
    // with a digit at the end. The third is named after a map but is new, and the last is old but
    // belongs to a file that is not a map.
    const auto leftOver = folder.getChildFile (".Live Set.kmmidimap.saving");
    const auto leftOverGlobal = folder.getChildFile (".Global-Kelmora.kmmidimap.saving2");
    const auto underWay = folder.getChildFile (".Other.kmmidimap.saving");
    const auto notAMap = folder.getChildFile (".notes.txt.saving");
    for (const auto& file : { leftOver, leftOverGlobal, underWay, notAMap })
        ASSERT_TRUE (file.replaceWithText ("<KELMORA_MIDI_MAP><KELMORA_MIDI_MAPPINGS>"));
    // The times are set back after the files are written, since writing them gives them the
    // present time. The file standing for a write under way is left out and so stays young.
    const auto anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0);
    for (const auto& file : { leftOver, leftOverGlobal, notAMap })
        ASSERT_TRUE (file.setLastModificationTime (anHourAgo));

    EXPECT_EQ (manager->library().savedMapNames(), juce::StringArray ("Live Set"));
    // Construction is where the leftovers are removed. The list is read before it as well, while
    // the four files are still there, so hiding them cannot rest on the clean-up.
    build();
    EXPECT_FALSE (leftOver.exists());
    EXPECT_FALSE (leftOverGlobal.exists());
    EXPECT_TRUE (underWay.exists());
    EXPECT_TRUE (notAMap.exists());
    EXPECT_TRUE (folder.getChildFile ("Live Set.kmmidimap").existsAsFile());
    EXPECT_EQ (manager->library().savedMapNames(), juce::StringArray ("Live Set"));
}

//==============================================================================
using MidiScopes = MidiMapFixture;

// The scope is read when the manager is constructed, so each row prepares the file, builds a
// manager and looks at its scope.
TEST_F (MidiScopes, PreferenceFileParseRules)
{
    // Each row holds a function, not a finished file, because the preparation must run inside the
    // loop after the old manager is gone. Only the exact upper-case names count. A file that is
    // absent, broken, not valid UTF-8, too large or really a folder gives INSTANCE. The row with
    // 70000 spaces is well formed and says GLOBAL, so only its size can turn it down.
    const std::pair<std::function<void()>, Scope> rows[] = {
        { [this] { writePreference ("GLOBAL"); }, Scope::GLOBAL },
        { [this] { writePreference ("PRESET"); }, Scope::PRESET },
        { [this] { writePreference ("INSTANCE"); }, Scope::INSTANCE },
        { [this] { writePreference ("global"); }, Scope::INSTANCE },
        { [this] { writePreference ("Preset"); }, Scope::INSTANCE },
        { [this] { writePreference ("GLOBAL", "SomethingElse"); }, Scope::GLOBAL },
        { [this] { preferencePath().replaceWithText ("<KelmoraMidiSettings/>"); }, Scope::INSTANCE },
        { [this] { preferencePath().replaceWithText ("<KelmoraMidiSettings scope=\"GLOBAL\""); }, Scope::INSTANCE },
        { [this] { const char bytes[] = "<KelmoraMidiSettings scope=\"GLOBAL\" x=\"\xff\"/>";
                   preferencePath().replaceWithData (bytes, sizeof (bytes) - 1); }, Scope::INSTANCE },
        { [this] { preferencePath().replaceWithText ("<KelmoraMidiSettings scope=\"GLOBAL\">" + juce::String::repeatedString (" ", 70000)
                                                     + "</KelmoraMidiSettings>"); }, Scope::INSTANCE },
        { [this] { preferencePath().deleteFile(); }, Scope::INSTANCE },
        { [this] { preferencePath().deleteFile(); preferencePath().createDirectory(); }, Scope::INSTANCE },
    };
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        // The old manager has to go before the file is prepared, because its destructor writes the
        // scope and would replace what the row puts there. The recursive delete also clears away a
        // folder left at that path.
        manager.reset();
        preferencePath().deleteRecursively();
        rows[i].first();
        manager = std::make_unique<KelmoraMidi::Manager> (processor, undo, "Kelmora", "Kelmora");
        // The row number is the only thing that identifies a failing row, as the functions have
        // nothing to print.
        EXPECT_EQ (manager->library().scope(), rows[i].second) << "row " << i;
    }
}

// Two moments write the preference: a call to setScope, at once, and the end of the manager. The
// test makes the file and the scope in memory differ in between to tell them apart.
TEST_F (MidiScopes, ScopeIsWrittenBySetScopeAndAtDestruction)
{
    manager->library().setScope (Scope::PRESET, false);
    auto xml = juce::parseXML (preferencePath());
    // A missing or broken file would give a null pointer, which the lines below use without a
    // check.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KelmoraMidiSettings");
    EXPECT_EQ (xml->getStringAttribute ("scope"), "PRESET");
    EXPECT_EQ (xml->getNumAttributes(), 1);

    // A host state's scope is taken without writing the file, until the instance goes away.
    juce::ValueTree state ("KELMORA_STATE");
    juce::ValueTree map ("KELMORA_MIDI_MAPPINGS");
    map.setProperty ("scopeAtSave", "INSTANCE", nullptr);
    state.appendChild (map, nullptr);
    // The second argument tells the two kinds of restore apart: false for a host state, true for a
    // preset. Only the first may take over the stored scope.
    manager->library().restoreStateTree (state, false);
    EXPECT_EQ (manager->library().scope(), Scope::INSTANCE);
    EXPECT_EQ (juce::parseXML (preferencePath())->getStringAttribute ("scope"), "PRESET");
    manager.reset();
    EXPECT_EQ (juce::parseXML (preferencePath())->getStringAttribute ("scope"), "INSTANCE");

    EXPECT_EQ (KelmoraMidi::MapLibrary::scopeName (Scope::GLOBAL), "GLOBAL");
    EXPECT_EQ (KelmoraMidi::MapLibrary::scopeName (Scope::PRESET), "PRESET");
    // A value outside the enumeration is written as INSTANCE, the same choice that reading makes
    // for text it does not know.
    EXPECT_EQ (KelmoraMidi::MapLibrary::scopeName ((Scope) 7), "INSTANCE");
}

// Construction in GLOBAL scope takes the global map, keeps 32 known slots
// renumbered, and leaves the file exactly as it was: its name, a newer
// build's targets and the entries past 32 are not this instance's to drop.
TEST_F (MidiScopes, GlobalConstructionReadsTheGlobalFileWithoutRewritingIt)
{
    // The file's indices run from 3 to 42 while the slots after loading run from 0 to 31, so the
    // two numberings never agree for a known entry. The unknown target goes in second place,
    // between controllers 0 and 1, to show that it is passed over and yet stays in the file.
    auto slots = knownSlots (*manager, 40, 3);
    slots.insert (slots.begin() + 1, slotElement (1, 5, "layer2.filter.cutoff"));
    const auto file = writeMapFile (globalPath(), slots);
    auto xml = juce::parseXML (file);
    xml->getChildByName ("KELMORA_MIDI_MAPPINGS")->setAttribute ("mapName", "Studio");
    xml->writeTo (file);
    // Taken after the name has been added and the file written again, so this is the exact content
    // the new manager will find.
    const auto before = fileBytes (file);
    manager.reset(); // its destructor writes the scope
    // Must come after the reset above, or the destructor would replace GLOBAL with the old scope.
    writePreference ("GLOBAL");

    build();
    EXPECT_EQ (manager->library().scope(), Scope::GLOBAL);
    EXPECT_EQ (manager->model().mappingCount(), 32);
    const int first = target (ParamIDs::layer1::filter::cutoff);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (manager->model().getSlot (i).target, first + i) << i;
    // The name "Studio" in the file is not taken over into the model; later writes keep it in the
    // file all the same.
    EXPECT_EQ (manager->model().mapName(), "");
    EXPECT_EQ (fileBytes (file), before);

    // Reloaded by a host-state restore and a preset load: still untouched.
    manager->library().restoreStateTree (juce::ValueTree ("KELMORA_STATE"), false);
    // With true this stands for a preset load. The state holds no map, but in GLOBAL scope the
    // global file is what gets read, so the 32 slots are still there.
    manager->library().restoreStateTree (juce::ValueTree ("KELMORA_STATE"), true);
    EXPECT_EQ (manager->model().mappingCount(), 32);
    EXPECT_EQ (fileBytes (file), before);

    // An edit is a change of the global map: that writes it, and only what
    // it changed. The name, the other build's target and the entries past 32
    // stay; the slots the edit left alone are written as they were read.
    manager->model().clearSlot (0); // the file's entry with index 3 and controller 0
    auto text = fileText (file);
    // The closing quote is part of the search, so controllers 10, 20 and 30 do not match.
    EXPECT_FALSE (text.contains ("cc=\"0\""));
    EXPECT_TRUE (text.contains ("<KELMORA_MIDI_MAPPINGS mapName=\"Studio\">")) << text;
    EXPECT_TRUE (text.contains ("targetId=\"layer2.filter.cutoff\""));
    // The entry behind slot 1 keeps the index 4 it had in the file. Writing the model's own
    // numbering would have changed it to 1.
    EXPECT_TRUE (text.contains ("<MIDI_SLOT index=\"4\" cc=\"1\""));
    // The eight entries that never fitted into the map: controller 32 still has index 35, and so
    // on up to controller 39 with index 42.
    for (int i = 32; i < 40; ++i)
        EXPECT_TRUE (text.contains ("<MIDI_SLOT index=\"" + juce::String (i + 3) + "\" cc=\"" + juce::String (i) + "\"")) << i;

    // Undoing the edit must give back the removed entry in its place and with its old index, since
    // the whole file is compared with the bytes from before.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (fileBytes (file), before);

    // A changed slot is written as the map holds it, in its place.
    manager->model().setSlot (1, makeSlot (101, 0, first + 1));
    // Unlike the untouched entries, the changed one now carries the model's index, 1 instead of 4.
    // Its place between controllers 0 and 2 stays the same.
    text = fileText (file);
    EXPECT_TRUE (text.contains ("<MIDI_SLOT index=\"1\" cc=\"101\""));
    EXPECT_LT (text.indexOf ("cc=\"0\""), text.indexOf ("cc=\"101\""));
    EXPECT_LT (text.indexOf ("cc=\"101\""), text.indexOf ("cc=\"2\""));

    // A new name replaces the file's at the next edit, an emptied one removes it.
    manager->model().setMapName ("Live");
    // Setting the name writes nothing by itself; this call reports an edit, and that is what
    // brings the file up to date.
    manager->model().mappingsEdited();
    EXPECT_TRUE (fileText (file).contains ("<KELMORA_MIDI_MAPPINGS mapName=\"Live\">"));
    manager->model().setMapName ("");
    manager->model().mappingsEdited();
    EXPECT_FALSE (fileText (file).contains ("mapName"));
    EXPECT_TRUE (fileText (file).contains ("layer2.filter.cutoff"));

    // Replacing the global map replaces the file whole: copying the current
    // assignments to it, or loading a named map in GLOBAL scope.
    juce::String error;
    ASSERT_TRUE (manager->library().copyCurrentToGlobal (error)) << error;
    // From here the file holds only what the model holds: the 32 slots, without the unknown target
    // and without the eight entries past the capacity.
    EXPECT_FALSE (fileText (file).contains ("layer2.filter.cutoff"));
    EXPECT_EQ (juce::parseXML (file)->getChildByName ("KELMORA_MIDI_MAPPINGS")->getNumChildElements(), 32);

    // The file is changed behind the manager's back and read again by the restore below. Its first
    // entry has an unknown target, so controller 51 moves up into slot 0.
    writeMapFile (globalPath(), { slotElement (0, 50, "layer2.filter.cutoff"), slotElement (1, 51, ParamIDs::layer1::reverb::mix) });
    manager->library().restoreStateTree (juce::ValueTree ("KELMORA_STATE"), true);
    EXPECT_EQ (manager->model().getSlot (0).cc, 51);
    writeMapFile (mapsFolder().getChildFile ("Named.kmmidimap"), { slotElement (0, 60, ParamIDs::layer1::delay::mix) });
    // Loading a named map in GLOBAL scope also replaces the global file, so neither the unknown
    // entry nor controller 51 may be left in it.
    ASSERT_TRUE (manager->library().loadMap ("Named", error)) << error;
    text = fileText (file);
    EXPECT_TRUE (text.contains ("cc=\"60\""));
    EXPECT_FALSE (text.contains ("layer2.filter.cutoff"));
    EXPECT_FALSE (text.contains ("cc=\"51\""));
}

// Takes the ways of changing the map one after the other and looks at the file after each: setting
// a slot, undoing, assigning several at once, reporting an edit and clearing.
TEST_F (MidiScopes, EveryEditInGlobalScopeRewritesTheGlobalFile)
{
    // Still in INSTANCE scope, so this edit must not create the global file.
    manager->model().setSlot (0, makeSlot (20, 0, target (ParamIDs::layer1::filter::cutoff)));
    EXPECT_FALSE (globalPath().exists());
    manager->library().setScope (Scope::GLOBAL, true); // nothing to load: the current map becomes the global map
    EXPECT_TRUE (fileText (globalPath()).contains ("cc=\"20\""));

    manager->model().setSlot (1, makeSlot (21, 0, target (ParamIDs::layer1::filter::resonance)));
    EXPECT_TRUE (fileText (globalPath()).contains ("cc=\"21\""));
    // Starts a separate undo step, so that the undo below takes back only the change from
    // controller 21 to 22 and not the slot itself.
    undo.beginNewTransaction ("MIDI pickup");
    manager->model().setSlot (1, makeSlot (22, 0, target (ParamIDs::layer1::filter::resonance)));
    ASSERT_TRUE (undo.undo()); // through the tree listener
    EXPECT_TRUE (fileText (globalPath()).contains ("cc=\"21\""));
    EXPECT_EQ (manager->model().autoAssign ({ { ParamIDs::layer1::delay::mix, 60 }, { ParamIDs::layer1::delay::time, 61 } }), 2);
    EXPECT_TRUE (fileText (globalPath()).contains ("cc=\"61\""));
    // A name alone is not an edit of the mappings and does not reach the file until mappingsEdited
    // is called.
    manager->model().setMapName ("Not yet");
    EXPECT_FALSE (fileText (globalPath()).contains ("Not yet"));
    manager->model().mappingsEdited();
    EXPECT_TRUE (fileText (globalPath()).contains ("mapName=\"Not yet\""));
    manager->model().clearAll();
    EXPECT_FALSE (fileText (globalPath()).contains ("MIDI_SLOT"));

    // Leaving GLOBAL keeps the map and stops writing.
    manager->model().setSlot (0, makeSlot (30, 0, target (ParamIDs::layer1::filter::cutoff)));
    manager->library().setScope (Scope::INSTANCE, false);
    // Now the model and the file part: controller 31 is in the slot while the file still holds 30
    // from the last edit made in GLOBAL scope.
    manager->model().setSlot (0, makeSlot (31, 0, target (ParamIDs::layer1::filter::cutoff)));
    EXPECT_TRUE (fileText (globalPath()).contains ("cc=\"30\""));
    EXPECT_EQ (manager->model().getSlot (0).cc, 31);
}

// The second argument of setScope decides who wins when a global map exists: true reads the file
// over the current map, false writes the current map over the file.
TEST_F (MidiScopes, SwitchingToGlobalLoadsOrOverwritesTheExistingMap)
{
    writeMapFile (globalPath(), { slotElement (0, 99, ParamIDs::layer1::reverb::mix) });
    // The current map and the file use the same slot with different controllers, so slot 0 shows
    // which side was kept.
    manager->model().setSlot (0, makeSlot (20, 0, target (ParamIDs::layer1::filter::cutoff)));

    manager->library().setScope (Scope::GLOBAL, true);
    EXPECT_EQ (manager->model().getSlot (0).cc, 99);
    manager->library().setScope (Scope::INSTANCE, false);
    // Loading has replaced the map with controller 99, so a different one is put back in INSTANCE
    // scope, where it cannot touch the file, before the second switch.
    manager->model().setSlot (0, makeSlot (20, 0, target (ParamIDs::layer1::filter::cutoff)));
    manager->library().setScope (Scope::GLOBAL, false);
    EXPECT_EQ (manager->model().getSlot (0).cc, 20);
    EXPECT_TRUE (fileText (globalPath()).contains ("cc=\"20\""));
}

// In INSTANCE and PRESET scope a host state brings its own map. The state trees here share their
// data with the stored map, so changing a property of it changes the state as well.
TEST_F (MidiScopes, HostStateRestoreFollowsTheScopeMatrix)
{
    juce::ValueTree stored ("KELMORA_MIDI_MAPPINGS");
    stored.setProperty ("mapName", "Project", nullptr);
    stored.setProperty ("scopeAtSave", "INSTANCE", nullptr);
    stored.appendChild (slotElement (7, 20, ParamIDs::layer1::filter::cutoff), nullptr);
    juce::ValueTree state ("KELMORA_STATE");
    state.appendChild (stored, nullptr);

    // A host state keeps its slot numbers: index 7 stays slot 7, whereas loading a map file would
    // move it to slot 0.
    manager->library().restoreStateTree (state, false);
    EXPECT_EQ (manager->model().getSlot (7).cc, 20);
    EXPECT_EQ (manager->model().mapName(), "Project");
    // The scope belongs to the host state only. The tree used for map files must not carry it,
    // while the state tree checked next must.
    EXPECT_FALSE (manager->library().serialisedMapTree().getChild (0).hasProperty ("scopeAtSave"));
    const auto saved = manager->library().createStateTree (false);
    EXPECT_EQ (saved["scopeAtSave"].toString(), "INSTANCE");
    EXPECT_EQ (saved["mapName"].toString(), "Project");
    EXPECT_TRUE (manager->library().createStateTree (true).isEquivalentTo (saved));

    // INSTANCE: a state without a map clears the map.
    manager->library().restoreStateTree (juce::ValueTree ("KELMORA_STATE"), false);
    EXPECT_EQ (manager->model().mappingCount(), 0);
    EXPECT_EQ (manager->model().mapName(), "");

    // A stored "PRESET" switches the scope; an unknown name leaves it.
    stored.setProperty ("scopeAtSave", "PRESET", nullptr);
    // The state needs no rebuilding after the property changes, because a ValueTree refers to
    // shared data and its child is the same tree as the stored one.
    manager->library().restoreStateTree (state, false);
    EXPECT_EQ (manager->library().scope(), Scope::PRESET);
    stored.setProperty ("scopeAtSave", "SOMEWHERE", nullptr);
    manager->library().restoreStateTree (stored, false); // the map tree itself is accepted too
    EXPECT_EQ (manager->library().scope(), Scope::PRESET);
    EXPECT_EQ (manager->model().getSlot (7).cc, 20);
}

// A project saved in GLOBAL scope, opened where there is no global map file:
// its own map is used, so the next save does not lose it.
TEST_F (MidiScopes, GlobalProjectWithoutAGlobalFileKeepsItsOwnMap)
{
    juce::ValueTree stored ("KELMORA_MIDI_MAPPINGS");
    stored.setProperty ("scopeAtSave", "GLOBAL", nullptr);
    stored.appendChild (slotElement (2, 40, ParamIDs::layer1::delay::mix), nullptr);
    juce::ValueTree state ("KELMORA_STATE");
    state.appendChild (stored, nullptr);

    // The stored scope is taken over first, and the map is then chosen by it. With no global file
    // to read, the project's own map is what remains.
    manager->library().restoreStateTree (state, false);
    EXPECT_EQ (manager->library().scope(), Scope::GLOBAL);
    EXPECT_EQ (manager->model().getSlot (2).cc, 40);
    // Looks at what the next project save would contain, which is where a dropped map would be
    // lost for good.
    EXPECT_EQ (manager->library().createStateTree (false).getChild (0)["cc"].toString(), "40");
    EXPECT_FALSE (globalPath().exists()) << "a restore writes no files";

    // A state without a map, in GLOBAL scope with no file: the map stays.
    manager->library().restoreStateTree (juce::ValueTree ("KELMORA_STATE"), false);
    EXPECT_EQ (manager->model().getSlot (2).cc, 40);

    // With a global file, the global map wins over the project's.
    writeMapFile (globalPath(), { slotElement (0, 50, ParamIDs::layer1::reverb::mix) });
    // Slot 2 ends up without a target, written as -1, so the global map replaces the project's map
    // and is not merged with it.
    manager->library().restoreStateTree (state, false);
    EXPECT_EQ (manager->model().getSlot (0).cc, 50);
    EXPECT_EQ (manager->model().getSlot (2).target, -1);
    // An unreadable global file counts as none.
    globalPath().replaceWithText ("<<<");
    manager->library().restoreStateTree (state, false);
    EXPECT_EQ (manager->model().getSlot (2).cc, 40);
}

// Covers preset loads in the three scopes: INSTANCE leaves the map alone, PRESET takes the
// preset's map if it has one, and GLOBAL reads the global file again.
TEST_F (MidiScopes, PresetLoadFollowsTheScope)
{
    juce::ValueTree presetMap ("KELMORA_MIDI_MAPPINGS");
    // The preset claims GLOBAL so that the scope checks below would fail if a preset load took the
    // stored scope.
    presetMap.setProperty ("scopeAtSave", "GLOBAL", nullptr);
    presetMap.appendChild (slotElement (0, 60, ParamIDs::layer1::reverb::size), nullptr);
    juce::ValueTree preset ("KELMORA_STATE");
    preset.appendChild (presetMap, nullptr);
    // Slot 5 is not used by the preset, whose only entry is in slot 0. It therefore shows whether
    // the map was kept or replaced.
    manager->model().setSlot (5, makeSlot (20, 0, target (ParamIDs::layer1::filter::cutoff)));

    manager->library().restoreStateTree (preset, true); // INSTANCE: untouched
    EXPECT_EQ (manager->model().getSlot (5).cc, 20);
    EXPECT_EQ (manager->model().getSlot (0).target, -1);
    EXPECT_EQ (manager->library().scope(), Scope::INSTANCE);

    manager->library().setScope (Scope::PRESET, false);
    manager->library().restoreStateTree (juce::ValueTree ("KELMORA_STATE"), true); // no map in the preset: untouched
    EXPECT_EQ (manager->model().getSlot (5).cc, 20);
    // The preset replaces the whole map: slot 0 is filled and slot 5 loses its target.
    manager->library().restoreStateTree (preset, true);
    EXPECT_EQ (manager->model().getSlot (0).cc, 60);
    EXPECT_EQ (manager->model().getSlot (5).target, -1);
    EXPECT_EQ (manager->library().scope(), Scope::PRESET); // a preset never changes the scope

    writeMapFile (globalPath(), { slotElement (3, 70, ParamIDs::layer1::delay::mix) });
    manager->library().setScope (Scope::GLOBAL, true);
    manager->model().setSlot (9, makeSlot (80, 0, target (ParamIDs::layer1::delay::time)));
    globalPath().deleteFile();
    writeMapFile (globalPath(), { slotElement (3, 71, ParamIDs::layer1::delay::mix) }); // another instance wrote it
    manager->library().restoreStateTree (preset, true);
    // The file's entry has index 3 but is renumbered to slot 0. Controller 71 there rules out the
    // file as first read, with 70, and the preset's own map, with 60.
    EXPECT_EQ (manager->model().getSlot (0).cc, 71);
}

// An armed slot number would point into a map that has since been replaced, so each of these ways
// in must disarm it, even where the mappings themselves do not change.
TEST_F (MidiScopes, RestoringOrLoadingCancelsLearn)
{
    // The slot has a target but no controller yet, which is written as -1.
    manager->model().setSlot (0, makeSlot (-1, 0, target (ParamIDs::layer1::filter::cutoff)));
    ASSERT_TRUE (manager->learn().armForSlot (0));
    // In INSTANCE scope a preset leaves the map untouched, yet learning still has to stop.
    manager->library().restoreStateTree (juce::ValueTree ("KELMORA_STATE"), true);
    EXPECT_EQ (manager->learn().armedSlot(), -1);

    manager->model().setSlot (0, makeSlot (-1, 0, target (ParamIDs::layer1::filter::cutoff)));
    ASSERT_TRUE (manager->learn().armForSlot (0));
    juce::String error;
    // A mappings element given directly is accepted, and one without slots is a valid, empty map.
    ASSERT_TRUE (manager->library().applyMapTree (juce::ValueTree ("KELMORA_MIDI_MAPPINGS"), error));
    EXPECT_EQ (manager->learn().armedSlot(), -1);

    // Arming by parameter gives back a slot number, so zero counts as success and only a negative
    // value as failure.
    ASSERT_TRUE (manager->learn().armForParameter (ParamIDs::layer1::filter::cutoff) >= 0);
    manager->library().setScope (Scope::PRESET, false);
    EXPECT_EQ (manager->learn().armedSlot(), -1);
}

// The map travels with the processor's host state.
TEST (MidiHostState, TheMapTravelsWithTheProcessorsState)
{
    // Declared before the processors, so it is destroyed after them and is still in place while
    // they shut down.
    ScopedFreshHome home;
    juce::MemoryBlock project;
    {
        // The first processor lives only in this block. It is gone before the second one is made,
        // so the saved bytes are the only way the map can get across.
        KelmoraAudioProcessor a;
        auto& map = a.getMidiManager();
        map.model().setSlot (3, makeSlot (74, 2, map.model().targetIndexForId (ParamIDs::layer1::filter::cutoff), true, false));
        map.model().setMapName ("Travel");
        a.getStateInformation (project);
    }
    const auto tree = juce::ValueTree::readFromData (project.getData(), project.getSize());
    const auto child = tree.getChildWithName ("KELMORA_MIDI_MAPPINGS");
    ASSERT_TRUE (child.isValid());
    // The child has to be the last one in the saved tree, which fixes its place in the project
    // format.
    EXPECT_EQ (tree.indexOf (child), tree.getNumChildren() - 1) << "after the parameters and ASSETS";
    EXPECT_EQ (child["scopeAtSave"].toString(), "INSTANCE");

    KelmoraAudioProcessor b;
    // A slot the project does not use. It must be empty after the restore, which shows that the
    // state replaces the map and does not add to it.
    b.getMidiManager().model().setSlot (0, makeSlot (1, 0, 5));
    b.setStateInformation (project.getData(), (int) project.getSize());
    const auto s = b.getMidiManager().model().getSlot (3);
    EXPECT_EQ (s.cc, 74);
    EXPECT_EQ (s.channel, 2);
    EXPECT_TRUE (s.invert);
    EXPECT_EQ (b.getMidiManager().model().slotTargetId (3), ParamIDs::layer1::filter::cutoff);
    EXPECT_EQ (b.getMidiManager().model().getSlot (0).target, -1);
    EXPECT_EQ (b.getMidiManager().model().mapName(), "Travel");
    // The map child never reaches the parameter state.
    EXPECT_FALSE (b.getParameterState().copyState().getChildWithName ("KELMORA_MIDI_MAPPINGS").isValid());
}

// Bytes from memory must give the same slots and the same messages as a file, including the
// renumbering from slot 2 to slot 0.
TEST_F (MidiMapFiles, MapFileBytesAreReadAsTheFileWouldBe)
{
    manager->model().setSlot (2, makeSlot (70, 5, target (ParamIDs::layer1::delay::time)));
    juce::String error;
    ASSERT_TRUE (manager->library().saveMap ("Bytes", false, error));
    const auto bytes = fileBytes (mapsFolder().getChildFile ("Bytes.kmmidimap"));
    // Clearing the map after saving makes sure that what appears below comes from the bytes and
    // not from the slot set at the start.
    manager->model().clearAll();
    manager->model().setMapName ("Unchanged");

    ASSERT_TRUE (manager->library().applyMapFileBytes (bytes.getData(), bytes.getSize(), error)) << error;
    EXPECT_EQ (manager->model().getSlot (0).cc, 70);
    EXPECT_EQ (manager->model().getSlot (0).channel, 5);
    // Bytes have no file name to take a map name from, so the old name is emptied and not kept.
    EXPECT_EQ (manager->model().mapName(), "");

    // The third row shows the difference from applyMapTree: the mappings element alone is enough
    // for a tree, but bytes must have the enclosing element.
    const std::pair<juce::String, const char*> rows[] = {
        { "", "The MIDI map could not be read." },
        { "<KELMORA_MIDI_MAP><KELMORA_MIDI_MAPPINGS>", "The MIDI map could not be read." },
        { "<KELMORA_MIDI_MAPPINGS/>", "This is not a Kelmora MIDI map." },
        { "<KELMORA_MIDI_MAP/>", "This file contains no Kelmora MIDI map." },
    };
    for (const auto& [text, message] : rows)
    {
        // The size counts the bytes without the terminating zero, as it would be for a file. The
        // first row therefore passes a length of zero.
        EXPECT_FALSE (manager->library().applyMapFileBytes (text.toRawUTF8(), text.getNumBytesAsUTF8(), error)) << text;
        EXPECT_EQ (error, message) << text;
    }
    EXPECT_EQ (manager->model().getSlot (0).cc, 70);
}

// Through the processor's presets: every saved preset carries the map; a
// loaded preset's map is taken in PRESET scope only.
TEST (MidiPresets, SavedPresetsCarryTheMapAndPresetScopeTakesItBack)
{
    // Both helpers are declared before the processor, so they outlive it and what it does while
    // being destroyed.
    ScopedFreshHome home;
    ScopedContentFolders content;
    KelmoraAudioProcessor processor;
    auto& map = processor.getMidiManager();
    const auto file = content.disk.getChildFile ("Mapped.kmpreset");
    map.model().setSlot (6, makeSlot (30, 4, map.model().targetIndexForId (ParamIDs::layer1::delay::mix), true));
    ASSERT_TRUE (processor.getDocument().presets().save (file));

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    // The map sits inside the state element, and a lookup gives null when there is none, so the
    // first step is checked before the second is taken.
    const auto* stored = xml->getChildByName ("KELMORA_STATE") != nullptr
                             ? xml->getChildByName ("KELMORA_STATE")->getChildByName ("KELMORA_MIDI_MAPPINGS")
                             : nullptr;
    ASSERT_NE (stored, nullptr) << xml->toString();
    EXPECT_EQ (stored->getStringAttribute ("scopeAtSave"), "INSTANCE");

    // The map is made different from the saved one in slot and controller: 99 in slot 0 against 30
    // in slot 6. Either load below can then be judged from these two slots.
    map.model().clearAll();
    map.model().setSlot (0, makeSlot (99, 0, map.model().targetIndexForId (ParamIDs::layer1::reverb::mix)));
    ASSERT_TRUE (processor.getDocument().presets().load (file, true));
    EXPECT_EQ (map.model().getSlot (0).cc, 99) << "INSTANCE scope: the map stays";
    EXPECT_EQ (map.model().getSlot (6).target, -1);

    map.library().setScope (KelmoraMidi::Scope::PRESET, false);
    // The same file as before, loaded again; only the scope has changed. The INSTANCE stored in
    // the preset does not keep its map from being taken.
    ASSERT_TRUE (processor.getDocument().presets().load (file, true));
    EXPECT_EQ (map.model().getSlot (0).target, -1);
    EXPECT_EQ (map.model().getSlot (6).cc, 30);
    EXPECT_EQ (map.model().getSlot (6).channel, 4);
    EXPECT_TRUE (map.model().getSlot (6).invert);
}
