// Presets never outgrow their reader: a MIDI map read with more unknown
// entries than a map keeps, from the global map file or from a preset, saves
// into presets that load again, in a fresh instance, with every assignment
// and parameter; and a preset that would still be too large to load is not
// written, the file already there stays, and the status line says why.

#include <gtest/gtest.h>

#include "core/BoundedValueTree.h"
#include "core/ContentPaths.h"
#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "core/PresetFile.h"
#include "midi/MidiMapFile.h"
#include "support/ContentTestFolders.h"
#include "support/MidiMapTestSupport.h"
#include "support/ProcessorDocuments.h"
#include "support/SharedUiState.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

#include <memory>

namespace ParamIDs = Kelmora::ParamIDs;
namespace MapFile = KelmoraMidi::MapFile;
namespace PresetFile = Kelmora::PresetFile;
using KelmoraMidi::Scope;
using KelmoraTest::stateOf;

namespace
{
const juce::String droppedNotice = "The MIDI map held more unknown entries than it can keep: they were left out. "
                                   "Every assignment was kept.";

// The text with an attribute x='"…"' of n double quotes (single-quoted, as
// the reader takes it, one byte each; written again they are &quot;, six)
// just after the name of the index-th tag named tag.
juce::String withQuotes (const juce::String& text, const juce::String& tag, int index, int n)
{
    int at = -1;
    for (int i = 0; i <= index; ++i)
        at = text.indexOf (at + 1, "<" + tag);
    at += tag.length() + 1;
    return text.substring (0, at) + " x='" + juce::String::repeatedString ("\"", n) + "'" + text.substring (at);
}

juce::File writeBytes (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    return file;
}

const char* const mappedIds[] { ParamIDs::layer1::filter::cutoff, ParamIDs::layer1::filter::resonance,
                                ParamIDs::layer1::reverb::mix };

// Three assignments, the second with channel 2 and inverted.
juce::ValueTree threeSlots()
{
    juce::ValueTree mappings (MapFile::mappingsType);
    for (int i = 0; i < 3; ++i)
        mappings.appendChild (KelmoraTest::slotElement (i, 20 + i, mappedIds[i], i == 1 ? 2 : 0, i == 1), nullptr);
    return mappings;
}

std::vector<KelmoraMidi::Slot> slotsOf (KelmoraAudioProcessor& p)
{
    std::vector<KelmoraMidi::Slot> slots;
    for (int i = 0; i < KelmoraMidi::Manager::numSlots; ++i)
        slots.push_back (p.getMidiManager().model().getSlot (i));
    return slots;
}

void expectSameSlots (const std::vector<KelmoraMidi::Slot>& expected, KelmoraAudioProcessor& p)
{
    const auto slots = slotsOf (p);
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& a = slots[i];
        const auto& b = expected[i];
        EXPECT_TRUE (a.cc == b.cc && a.channel == b.channel && a.target == b.target && a.invert == b.invert
                     && a.pickup == b.pickup && a.enabled == b.enabled)
            << "slot " << i;
    }
}

// Whether a host reading the state block back would take it.
bool hostReadsBack (const juce::MemoryBlock& state)
{
    return Kelmora::BoundedValueTree::check (state.getData(), state.getSize()).wasOk();
}

class PresetBounds : public ::testing::Test
{
protected:
    void TearDown() override { KelmoraTest::runMessageLoopUntilQueuedMessagesRan(); }

    std::unique_ptr<KelmoraAudioProcessor> instanceIn (Scope scope)
    {
        auto p = std::make_unique<KelmoraAudioProcessor>();
        p->getMidiManager().library().setScope (scope, true);
        return p;
    }

    static juce::File userPreset (const juce::String& name)
    {
        return Kelmora::ContentPaths::userPresets().getChildFile (name + ".kmpreset");
    }

    // Saves, and checks that the file is within the reader's size.
    static void saveWithin (KelmoraAudioProcessor& p, const juce::String& name)
    {
        ASSERT_TRUE (p.getDocument().presets().save (userPreset (name))) << p.getDocument().getStatusText();
        EXPECT_EQ (p.getDocument().getStatusText(), "Saved preset: " + name);
        EXPECT_LE ((size_t) userPreset (name).getSize(), PresetFile::maxFileBytes);
    }

    KelmoraTest::ScopedSharedUiState sharedUi;
    KelmoraTest::ScopedFreshHome home;
    KelmoraTest::ScopedContentFolders content;
};
} // namespace

// A global map file of 700 KB (under its 1 MB) whose second slot holds
// 700,000 double quotes: a preset saved while it is the map used to be
// 4.2 MB, past the preset reader's 4 MB.
TEST_F (PresetBounds, AGlobalMapWithTooManyUnknownEntriesSavesPresetsThatLoadAgain)
{
    juce::File globalFile;
    {
        KelmoraAudioProcessor first;
        globalFile = first.getMidiManager().library().globalMapFile();
        first.getMidiManager().library().setScope (Scope::GLOBAL, false);
    }
    const auto fixture = withQuotes (MapFile::fileTree (threeSlots()).createXml()->toString(), "MIDI_SLOT", 1, 700000);
    writeBytes (globalFile, fixture);
    ASSERT_GT (globalFile.getSize(), 700000);
    ASSERT_LT ((size_t) globalFile.getSize(), MapFile::maxFileBytes);
    const auto globalBytes = globalFile.loadFileAsString();

    auto p = std::make_unique<KelmoraAudioProcessor>();
    ASSERT_EQ (p->getMidiManager().library().scope(), Scope::GLOBAL);
    ASSERT_EQ (p->getMidiManager().model().mappingCount(), 3);
    EXPECT_EQ (p->getMidiManager().library().takeFileNotice(), droppedNotice);
    KelmoraTest::setNormalised (*p, ParamIDs::layer1::filter::cutoff, 0.3f);
    const auto expected = slotsOf (*p);

    saveWithin (*p, "Big");
    EXPECT_TRUE (hostReadsBack (stateOf (*p)));
    EXPECT_EQ (globalFile.loadFileAsString(), globalBytes) << "the global map file is only read";
    p.reset();

    // A fresh instance that takes a preset's own map loads it whole.
    auto fresh = instanceIn (Scope::PRESET);
    ASSERT_TRUE (fresh->getDocument().presets().load (userPreset ("Big"), false)) << fresh->getDocument().getStatusText();
    EXPECT_EQ (fresh->getDocument().getStatusText(), "Loaded preset: Big");
    expectSameSlots (expected, *fresh);
    EXPECT_NEAR (KelmoraTest::normalised (*fresh, ParamIDs::layer1::filter::cutoff), 0.3f, 1.0e-6f);
}

// A preset of 4,194,049 bytes (under the 4 MB) whose map slot holds about
// 4.18 million double quotes loads in PRESET scope; saved again it used to be
// 25 MB.
TEST_F (PresetBounds, APresetWithTooManyUnknownMapEntriesSavesAgainWithinItsReader)
{
    auto p = instanceIn (Scope::PRESET);
    p->getMidiManager().library().restoreStateTree (threeSlots(), true);
    ASSERT_EQ (p->getMidiManager().model().mappingCount(), 3);
    KelmoraTest::setNormalised (*p, ParamIDs::layer1::filter::resonance, 0.6f);
    saveWithin (*p, "Base");
    const auto expected = slotsOf (*p);

    const auto base = userPreset ("Base").loadFileAsString();
    const int quotes = 4194049 - (int) base.getNumBytesAsUTF8() - (int) juce::String (" x=''").length();
    const auto crafted = writeBytes (userPreset ("Crafted"), withQuotes (base, "MIDI_SLOT", 0, quotes));
    ASSERT_EQ (crafted.getSize(), 4194049);
    ASSERT_GT (quotes, 4170000);

    p->getMidiManager().library().restoreStateTree (juce::ValueTree (MapFile::mappingsType), true);
    ASSERT_TRUE (p->getDocument().presets().load (crafted, false)) << p->getDocument().getStatusText();
    expectSameSlots (expected, *p);
    EXPECT_EQ (p->getMidiManager().library().takeFileNotice(), droppedNotice);
    EXPECT_TRUE (hostReadsBack (stateOf (*p)));

    saveWithin (*p, "Crafted");
    p.reset();

    auto fresh = instanceIn (Scope::PRESET);
    ASSERT_TRUE (fresh->getDocument().presets().load (crafted, false)) << fresh->getDocument().getStatusText();
    expectSameSlots (expected, *fresh);
    EXPECT_NEAR (KelmoraTest::normalised (*fresh, ParamIDs::layer1::filter::resonance), 0.6f, 1.0e-6f);
}

// Names and file references read from a preset are kept only while they can
// name something (a few kilobytes): a preset whose sample reference and name
// fill it leaves a host state and a preset that read back, the sample still
// found by what was left of its reference.
TEST_F (PresetBounds, OverlongNamesAndReferencesInAPresetAreNotCarriedOn)
{
    auto p = std::make_unique<KelmoraAudioProcessor>();
    const auto sample = content.elsewhere.getChildFile ("Kept.wav");
    ASSERT_TRUE (KelmoraTest::writeAudioFile (sample, KelmoraTest::makeSine (2, 4410, 44100.0, 440.0, 0.5f)).wasOk());
    saveWithin (*p, "Plain");
    const auto plain = userPreset ("Plain").loadFileAsString();

    const auto huge = juce::String::repeatedString ("x", 1000000);
    auto text = plain.replace ("<ASSETS/>", "<ASSETS><SAMPLE kind=\"sample\" absolutePath=\"" + sample.getFullPathName()
                                                + "\" fileName=\"" + huge + "\" contentId=\"" + huge
                                                + "\" userRelativePath=\"" + huge + "\"/></ASSETS>");
    text = text.replace (" name=\"Plain\"", " name=\"" + huge + "\"");
    ASSERT_GT (text.length(), 4000000);
    const auto crafted = writeBytes (userPreset ("Crafted"), text);
    ASSERT_LT ((size_t) crafted.getSize(), PresetFile::maxFileBytes);

    ASSERT_TRUE (p->getDocument().presets().load (crafted, false)) << p->getDocument().getStatusText();
    ASSERT_TRUE (KelmoraTest::waitForSample (*p));
    EXPECT_EQ (p->getDocument().getStored().presetName, "Crafted") << "the file's own name stands in";
    EXPECT_EQ (p->getDocument().getStored().sample.absolutePath, sample.getFullPathName());
    EXPECT_TRUE (hostReadsBack (stateOf (*p)));
    saveWithin (*p, "Again");

    // The same from a host state: a restored state carries nothing longer on.
    const auto state = stateOf (*p);
    auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    tree.setProperty ("currentPresetName", huge, nullptr);
    tree.getChildWithName ("ASSETS").getChildWithName ("SAMPLE").setProperty ("contentId", huge, nullptr);
    juce::MemoryOutputStream big;
    tree.writeToStream (big);
    ASSERT_TRUE (hostReadsBack (big.getMemoryBlock()));
    p->setStateInformation (big.getData(), (int) big.getDataSize());
    ASSERT_TRUE (KelmoraTest::waitForSample (*p));
    EXPECT_EQ (p->getDocument().getStored().presetName, "Restored Session");
    EXPECT_LT (stateOf (*p).getSize(), (size_t) 100000);
}

// The last guard: text its reader would refuse is never written, the file
// already there stays, and the reason comes back.
TEST_F (PresetBounds, APresetItsReaderWouldRefuseIsNotWrittenAndSaysWhy)
{
    auto p = std::make_unique<KelmoraAudioProcessor>();
    saveWithin (*p, "Plain");
    const auto plainFile = userPreset ("Plain");
    const auto plain = plainFile.loadFileAsString();

    Kelmora::AssetReference sample;
    sample.contentId = juce::String::repeatedString ("\"", 700000); // 4.2 MB written as &quot;
    const Kelmora::PresetManager manager (p->getDocument().getContentLocator());

    for (const auto& target : { plainFile, userPreset ("Other") })
    {
        SCOPED_TRACE (target.getFileName());
        const auto result = manager.savePreset (target, "Big", p->getParameterState(), sample, {});
        EXPECT_FALSE (result.wasOk());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("The preset would be too large to load again (")) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().endsWith (" bytes; a preset can hold at most 4194304). Nothing was written."));
    }
    EXPECT_EQ (plainFile.loadFileAsString(), plain) << "the file already there stays as it was";
    EXPECT_FALSE (userPreset ("Other").exists());
}
