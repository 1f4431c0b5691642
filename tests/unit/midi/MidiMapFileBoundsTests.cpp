// What a map file keeps of what this build does not know, and that every map
// file written reads back: a map read, edited and written, then read again by
// a fresh instance, has every assignment the user set.

#include "core/ParamIDs.h"
#include "midi/MidiMapFile.h"
#include "support/MidiMapTestSupport.h"

#include <functional>

namespace ParamIDs = Kelmora::ParamIDs;
namespace MapFile = KelmoraMidi::MapFile;

using namespace KelmoraTest;
using KelmoraMidi::Scope;

namespace
{
const juce::String globalDropText = "The global MIDI map held more unknown entries than it can keep: they were dropped. "
                                    "Every assignment was kept.";
const juce::String liveDropText = "The MIDI map held more unknown entries than it can keep: they were left out. "
                                  "Every assignment was kept.";

// A mappings tree of n known slots (cc 10 + i on the targets from the
// filter cutoff on), with a name.
juce::ValueTree knownMappings (const KelmoraMidi::Manager& manager, int n)
{
    juce::ValueTree mappings ("KELMORA_MIDI_MAPPINGS");
    mappings.setProperty ("mapName", "Studio", nullptr);
    const int first = manager.model().targetIndexForId (ParamIDs::layer1::filter::cutoff);
    for (int i = 0; i < n; ++i)
        mappings.appendChild (slotElement (i, 10 + i, manager.model().targets()[(size_t) (first + i)].id, i % 3, i == 1), nullptr);
    return mappings;
}

juce::String fileTextOf (const juce::ValueTree& root)
{
    return root.createXml()->toString();
}

// The text with an attribute x='"…"' of n double quotes (single-quoted, as
// the reader takes it) just after the name of the first tag named tag.
juce::String withQuotes (const juce::String& text, const juce::String& tag, int n)
{
    const auto at = text.indexOf ("<" + tag) + tag.length() + 1;
    return text.substring (0, at) + " x='" + juce::String::repeatedString ("\"", n) + "'" + text.substring (at);
}

void writeRaw (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

bool sameSlot (const KelmoraMidi::Slot& a, const KelmoraMidi::Slot& b)
{
    return a.cc == b.cc && a.channel == b.channel && a.target == b.target && a.invert == b.invert && a.pickup == b.pickup
        && a.enabled == b.enabled;
}

std::vector<KelmoraMidi::Slot> slotsOf (const KelmoraMidi::Manager& manager)
{
    std::vector<KelmoraMidi::Slot> slots;
    for (int i = 0; i < KelmoraMidi::Manager::numSlots; ++i)
        slots.push_back (manager.model().getSlot (i));
    return slots;
}

void expectSameSlots (const std::vector<KelmoraMidi::Slot>& expected, const KelmoraMidi::Manager& manager)
{
    for (int i = 0; i < KelmoraMidi::Manager::numSlots; ++i)
        EXPECT_TRUE (sameSlot (manager.model().getSlot (i), expected[(size_t) i])) << "slot " << i;
}
} // namespace

using MidiMapBounds = MidiMapFixture;

// The global map file is rewritten at every edit in GLOBAL scope, over what
// it held when it was read. What this build does not know stays while the
// file stays small and readable; past that it goes, the user is told once,
// and the next instance reads every assignment back.
TEST_F (MidiMapBounds, UnknownEntriesStayWithinTheBoundAndBeyondItGoWithANotice)
{
    struct Case
    {
        const char* name;
        std::function<juce::String (const juce::ValueTree& mappings)> text;
        bool kept;
    };

    // 200,000 quotes read as 200 KB and are written as &quot;, 1.2 MB:
    // past the reader's 1 MB.
    const Case cases[] = {
        { "a few quotes on the map's element", [] (const juce::ValueTree& m)
          { return withQuotes (fileTextOf (MapFile::fileTree (m)), "KELMORA_MIDI_MAPPINGS", 20000); }, true },
        { "200,000 quotes on the map's element", [] (const juce::ValueTree& m)
          { return withQuotes (fileTextOf (MapFile::fileTree (m)), "KELMORA_MIDI_MAPPINGS", 200000); }, false },
        { "200,000 quotes on a slot", [] (const juce::ValueTree& m)
          { return withQuotes (fileTextOf (MapFile::fileTree (m)), "MIDI_SLOT", 200000); }, false },
        { "200,000 quotes on an element of a newer build", [] (const juce::ValueTree& m)
          {
              auto copy = m.createCopy();
              copy.addChild (juce::ValueTree ("NEWER_THING"), 1, nullptr);
              return withQuotes (fileTextOf (MapFile::fileTree (copy)), "NEWER_THING", 200000);
          }, false },
        { "a map element as the root, holding elements to the reader's depth", [] (const juce::ValueTree& m)
          {
              // Eight levels of open elements read (an empty element at the
              // bottom adds none); under the file's own root they are nine.
              auto copy = m.createCopy();
              juce::ValueTree deepest ("LEVEL");
              for (int level = 0; level < 7; ++level)
              {
                  juce::ValueTree outer ("LEVEL");
                  outer.appendChild (deepest, nullptr);
                  deepest = outer;
              }
              copy.appendChild (deepest, nullptr);
              return fileTextOf (copy);
          }, false },
    };

    const auto mappings = knownMappings (*manager, 4);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        manager.reset();
        writeRaw (globalPath(), c.text (mappings));
        juce::String error;
        ASSERT_TRUE (MapFile::read (globalPath(), error, true).isValid()) << "the fixture reads";
        writePreference ("GLOBAL");
        build();
        ASSERT_EQ (manager->library().scope(), Scope::GLOBAL);
        ASSERT_EQ (manager->model().mappingCount(), 4);

        manager->model().clearSlot (3); // one CLEAR rewrites the global map
        EXPECT_LE ((size_t) globalPath().getSize(), MapFile::maxFileBytes);
        ASSERT_TRUE (MapFile::read (globalPath(), error, true).isValid()) << "what was written reads back";
        const auto text = globalPath().loadFileAsString();
        EXPECT_EQ (text.contains (" x=\""), c.kept);
        if (! c.kept)
            EXPECT_FALSE (text.contains ("NEWER_THING") || text.contains ("LEVEL"));
        EXPECT_TRUE (text.contains ("mapName=\"Studio\""));
        EXPECT_EQ (manager->library().takeFileNotice(), c.kept ? juce::String() : globalDropText);
        EXPECT_EQ (manager->library().takeFileNotice(), "") << "taken once";

        // The next edit drops nothing more, and says nothing more.
        manager->model().setSlot (0, makeSlot (90, 2, target (ParamIDs::layer1::reverb::mix), true, false));
        EXPECT_EQ (manager->library().takeFileNotice(), "");
        EXPECT_LE ((size_t) globalPath().getSize(), MapFile::maxFileBytes);
        EXPECT_TRUE (globalPath().loadFileAsString().contains ("mapName=\"Studio\""));

        // A fresh instance reads every assignment the user set.
        const auto expected = slotsOf (*manager);
        EXPECT_EQ (manager->model().mappingCount(), 3);
        manager.reset();
        build();
        EXPECT_EQ (manager->library().scope(), Scope::GLOBAL);
        EXPECT_EQ (manager->model().mappingCount(), 3);
        expectSameSlots (expected, *manager);
    }
}

// A named map loaded with unknown entries past the bound leaves them out as
// it loads, and says so; it saves without them and loads back with its
// assignments.
TEST_F (MidiMapBounds, ASavedMapLeavesOutWhatItCannotKeep)
{
    writeRaw (mapsFolder().getChildFile ("Borrowed.kmmidimap"),
              withQuotes (fileTextOf (MapFile::fileTree (knownMappings (*manager, 5))), "MIDI_SLOT", 200000));
    juce::String error;
    ASSERT_TRUE (manager->library().loadMap ("Borrowed", error)) << error;
    ASSERT_EQ (manager->model().mappingCount(), 5);
    EXPECT_EQ (manager->library().takeFileNotice(), liveDropText);
    const auto expected = slotsOf (*manager);

    ASSERT_TRUE (manager->library().saveMap ("Copy", false, error)) << error;
    EXPECT_EQ (manager->library().takeFileNotice(), "");
    const auto copy = mapsFolder().getChildFile ("Copy.kmmidimap");
    EXPECT_LE ((size_t) copy.getSize(), MapFile::maxFileBytes);
    EXPECT_FALSE (copy.loadFileAsString().contains (" x="));

    manager.reset();
    build();
    ASSERT_TRUE (manager->library().loadMap ("Copy", error)) << error;
    expectSameSlots (expected, *manager);

    // Within the bound a save keeps them, and says nothing.
    writeRaw (mapsFolder().getChildFile ("Borrowed.kmmidimap"),
              withQuotes (fileTextOf (MapFile::fileTree (knownMappings (*manager, 5))), "MIDI_SLOT", 2000));
    ASSERT_TRUE (manager->library().loadMap ("Borrowed", error)) << error;
    ASSERT_TRUE (manager->library().saveMap ("Copy", true, error)) << error;
    EXPECT_EQ (manager->library().takeFileNotice(), "");
    EXPECT_TRUE (copy.loadFileAsString().contains (" x=\""));
}

// The last guard: no map file is written that its reader would refuse, and
// the file already there stays as it was.
TEST_F (MidiMapBounds, AFileTheReaderWouldRefuseIsNeverWritten)
{
    const auto file = mapsFolder().getChildFile ("Guarded.kmmidimap");
    ASSERT_TRUE (mapsFolder().createDirectory());
    ASSERT_TRUE (MapFile::write (MapFile::fileTree (knownMappings (*manager, 2)), file));
    const auto before = file.loadFileAsString();

    auto tooLarge = MapFile::fileTree (knownMappings (*manager, 2));
    tooLarge.setProperty ("x", juce::String::repeatedString ("a", (int) MapFile::maxFileBytes), nullptr);

    auto tooDeep = MapFile::fileTree (knownMappings (*manager, 2));
    auto level = tooDeep.getChild (0);
    for (int depth = 2; depth < 10; ++depth) // the last, empty, opens no level
    {
        level.appendChild (juce::ValueTree ("LEVEL"), nullptr);
        level = level.getChild (level.getNumChildren() - 1);
    }

    for (const auto& tree : { tooLarge, tooDeep })
    {
        EXPECT_FALSE (MapFile::write (tree, file));
        EXPECT_EQ (file.loadFileAsString(), before);
    }
}

// What the live map carries on into host states and presets: a map read from
// a file, a host state or a preset keeps what this build does not know while
// every stored form can hold it again; past that only the assignments stay,
// the user is told, and the map's own state tree reads back in every form.
TEST_F (MidiMapBounds, TheLiveMapCarriesUnknownEntriesOnlyWithinTheBound)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree& mappings)> add;
        bool kept;
        // A map file load keeps only slots in any case.
        bool fileLoadDrops;
    };

    const Case cases[] = {
        { "20,000 quotes on a slot", [] (juce::ValueTree& m) { m.getChild (1).setProperty ("x", juce::String::repeatedString ("\"", 20000), nullptr); },
          true, false },
        // 700,000 quotes are 700 KB in a state and 4.2 MB as XML text.
        { "700,000 quotes on a slot", [] (juce::ValueTree& m) { m.getChild (1).setProperty ("x", juce::String::repeatedString ("\"", 700000), nullptr); },
          false, true },
        { "300 properties on a slot", [] (juce::ValueTree& m)
          {
              for (int i = 0; i < 300; ++i)
                  m.getChild (1).setProperty ("p" + juce::String (i), i, nullptr);
          }, false, true },
        { "5,000 elements of a newer build", [] (juce::ValueTree& m)
          {
              for (int i = 0; i < 5000; ++i)
                  m.appendChild (juce::ValueTree ("NEWER_THING"), nullptr);
          }, false, false },
    };

    const auto isStoredForm = [] (const juce::ValueTree& state)
    {
        juce::MemoryOutputStream binary;
        state.writeToStream (binary);
        const auto text = MapFile::fileTree (state.createCopy()).createXml()->toString();
        return binary.getDataSize() <= MapFile::maxKeptBytes && text.getNumBytesAsUTF8() <= MapFile::maxKeptBytes;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto mappings = knownMappings (*manager, 4);
        c.add (mappings);

        // From a host state (INSTANCE scope) and from a map file.
        manager->library().restoreStateTree (mappings, false);
        const auto expected = slotsOf (*manager);
        ASSERT_EQ (manager->model().mappingCount(), 4);
        auto state = manager->library().createStateTree (false);
        EXPECT_EQ (state.getChild (1).hasProperty ("x") || state.getChild (1).hasProperty ("p0")
                       || state.getChildWithName ("NEWER_THING").isValid(),
                   c.kept);
        EXPECT_EQ (state.getProperty ("mapName").toString(), "Studio");
        EXPECT_TRUE (isStoredForm (state));
        EXPECT_EQ (manager->library().takeFileNotice(), c.kept ? juce::String() : liveDropText);

        juce::String error;
        ASSERT_TRUE (manager->library().applyMapTree (MapFile::fileTree (mappings.createCopy()), error)) << error;
        EXPECT_TRUE (isStoredForm (manager->library().createStateTree (true)));
        EXPECT_EQ (manager->library().takeFileNotice().isNotEmpty(), c.fileLoadDrops);

        // Either way the same assignments, and a fresh instance restoring
        // the state has them too.
        expectSameSlots (expected, *manager);
        manager.reset();
        build();
        manager->library().restoreStateTree (state, false);
        expectSameSlots (expected, *manager);
    }
}
