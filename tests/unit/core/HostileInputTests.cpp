// What a host or a damaged file can hand the instrument: crafted host states,
// broken settings and colour files, a manifest built to get past the nesting
// guard, a restore from the host's own thread (alone, and while the message
// thread edits), and two threads asking for the processor's weak reference
// at once.

#include <gtest/gtest.h>

#include "core/BoundedXml.h"
#include "core/FileChecks.h"
#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/ProcessorDocuments.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "support/ThemeFixture.h"
#include "support/ValueTreeBytes.h"
#include "ui/settings/KelmUpdate.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
using KelmoraTest::stateOf;
using KelmoraTest::treeOf;
using KelmoraTest::compressed;
using KelmoraTest::name;

std::vector<float> parameterValues (KelmoraAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Two states hold the same: parameter values within float rounding, every
// other property and child exactly.
void expectSameState (const juce::MemoryBlock& actualBytes, const juce::MemoryBlock& expectedBytes)
{
    auto actual = juce::ValueTree::readFromData (actualBytes.getData(), actualBytes.getSize());
    auto expected = juce::ValueTree::readFromData (expectedBytes.getData(), expectedBytes.getSize());
    ASSERT_EQ (actual.getNumChildren(), expected.getNumChildren());
    for (int i = 0; i < expected.getNumChildren(); ++i)
    {
        auto a = actual.getChild (i), e = expected.getChild (i);
        if (e.hasType ("PARAM"))
        {
            EXPECT_EQ (a["id"].toString(), e["id"].toString());
            EXPECT_NEAR ((double) a["value"], (double) e["value"], 1.0e-4 * std::max (1.0, std::abs ((double) e["value"]))) << e["id"].toString();
            a.setProperty ("value", 0, nullptr);
            e.setProperty ("value", 0, nullptr);
        }
    }
    EXPECT_TRUE (actual.isEquivalentTo (expected)) << actual.toXmlString() << "\n" << expected.toXmlString();
}

// Values on each parameter's grid, so snapping keeps them exactly.
void setRandomValues (KelmoraAudioProcessor& p, juce::Random& random)
{
    for (auto* parameter : p.getParameters())
    {
        const int steps = parameter->getNumSteps();
        const float value = steps > 1 && steps <= 1000 ? (float) random.nextInt (steps) / (float) (steps - 1)
                                                        : random.nextFloat();
        parameter->setValueNotifyingHost (value);
    }
}
} // namespace

//==============================================================================
TEST (HostileState, CraftedStatesAreRefusedAndChangeNothing)
{
    const auto root = name ("KELMORA_STATE");
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += name ("A") + compressed (0) + compressed (1);
    deep += name ("A") + compressed (0) + compressed (0);

    struct Case { const char* what; std::string bytes; };
    const Case cases[] {
        { "property count 2^31-1 (19 bytes)", root + compressed (0x7fffffff) },
        { "array count 2^31-1 (26 bytes)", root + compressed (1) + name ("p") + compressed (6) + '\x07' + compressed (0x7fffffff) },
        { "child count 1.2e9", root + compressed (0) + compressed (1200000000) + name ("PARAM") + compressed (0) + compressed (0) },
        { "200000 levels", root + compressed (0) + compressed (1) + deep },
    };

    KelmoraAudioProcessor p;
    p.getParameters()[28]->setValueNotifyingHost (0.3f);
    const auto before = stateOf (p);

    for (const auto& c : cases)
    {
        p.setStateInformation (c.bytes.data(), (int) c.bytes.size());
        EXPECT_TRUE (stateOf (p) == before) << c.what;
    }
}

TEST (HostileState, RestoreFromTheHostsThreadIsDoneWhenItReturns)
{
    KelmoraAudioProcessor p;
    juce::Random random (91);

    setRandomValues (p, random);
    const auto wanted = parameterValues (p);
    const auto saved = stateOf (p);
    setRandomValues (p, random);
    ASSERT_NE (parameterValues (p), wanted);

    // The host's thread is not the message thread, and the message thread is
    // busy (here: waiting for the host's thread) while the host restores and
    // reads back at once.
    std::vector<float> readBack;
    juce::MemoryBlock stateBack;
    std::thread host ([&]
    {
        p.setStateInformation (saved.getData(), (int) saved.getSize());
        readBack = parameterValues (p);
        stateBack = stateOf (p);
    });
    host.join();

    ASSERT_EQ (readBack.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_NEAR (readBack[i], wanted[i], 1.0e-5f) << p.getParameters()[(int) i]->getName (64);
    expectSameState (stateBack, saved);
}

TEST (HostileState, RestoredSampleIsTheDocumentAtOnceAndLoadsLater)
{
    KelmoraTest::TemporaryFolder folder;
    const auto sine = folder.getChildFile ("Sine.wav");
    ASSERT_TRUE (KelmoraTest::writeAudioFile (sine, KelmoraTest::makeSine (1, 22050, 44100.0, 441.0, 0.5f), 44100.0, 16).wasOk());

    KelmoraAudioProcessor p;
    auto tree = juce::ValueTree::readFromData (stateOf (p).getData(), stateOf (p).getSize());
    tree.setProperty ("samplePath", sine.getFullPathName(), nullptr);
    juce::MemoryOutputStream bytes;
    tree.writeToStream (bytes);

    juce::ValueTree reference;
    std::thread host ([&]
    {
        p.setStateInformation (bytes.getData(), (int) bytes.getDataSize());
        const auto state = stateOf (p);
        reference = juce::ValueTree::readFromData (state.getData(), state.getSize()).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
    });
    host.join();

    EXPECT_EQ (reference["absolutePath"].toString(), sine.getFullPathName());
    ASSERT_TRUE (KelmoraTest::runMessageLoopUntil ([&] { return ! p.getDocument().sample().isLoading(); }));
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), sine);
    EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Sine")) << p.getDocument().getStatusText();
}

TEST (HostileState, RestoresOnTheHostsThreadWhileTheMessageThreadEditsTheMapRandomisesAndUndoes)
{
    // The host restores again and again from its own thread while the user
    // edits the MIDI map, randomises, or undoes and redoes. Each of these
    // writes into the undo history that a restore empties, or into the trees
    // a restore replaces: they must take turns (a thread-sanitizer build sees
    // any that do not; one kind of edit per round, so that the turns one kind
    // takes properly cannot hide another kind that takes none), and the last
    // restore wins whole.
    KelmoraTest::ScopedFreshHome home;
    KelmoraAudioProcessor p;
    juce::Random random (17);
    setRandomValues (p, random);
    KelmoraMidi::Slot mapped;
    mapped.cc = 20;
    mapped.target = p.getMidiManager().model().targetIndexForId (ParamIDs::layer1::filter::cutoff);
    p.getMidiManager().model().setSlot (0, mapped);
    const auto wanted = parameterValues (p);
    const auto saved = stateOf (p);

    const std::function<void (int)> edits[] {
        [&] (int i)
        {
            p.getMidiManager().model().assignTargetToSlot (1 + i % 8, ParamIDs::layer1::filter::resonance, false);
            p.getMidiManager().model().clearSlot (1 + i % 8);
        },
        [&] (int)
        {
            p.getDocument().undoSteps().undo();
            p.getDocument().undoSteps().redo();
        },
        [&] (int) { p.getRandomiser().randomizeFilter(); },
    };

    for (const auto& edit : edits)
    {
        std::atomic<bool> done { false };
        std::thread host ([&]
        {
            for (int i = 0; i < 20; ++i)
                p.setStateInformation (saved.getData(), (int) saved.getSize());
            done = true;
        });

        for (int i = 0; ! done.load(); ++i)
            edit (i);
        host.join();
    }

    p.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto readBack = parameterValues (p);
    ASSERT_EQ (readBack.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_NEAR (readBack[i], wanted[i], 1.0e-5f) << p.getParameters()[(int) i]->getName (64);
    EXPECT_EQ (p.getMidiManager().model().mappingCount(), 1);
    EXPECT_EQ (p.getMidiManager().model().slotTargetId (0), ParamIDs::layer1::filter::cutoff);
    EXPECT_EQ (p.getMidiManager().model().getSlot (0).cc, 20);
}

TEST (HostileState, WeakReferencesTakenOnTwoThreadsAtOnceBothClear)
{
    // Two threads asking for the first weak reference to the sample document
    // (a sample load takes one) at the same moment: when the reference is
    // created lazily, one of them can keep one that the destructor never clears.
    for (int trial = 0; trial < 12; ++trial)
    {
        auto p = std::make_unique<KelmoraAudioProcessor>();
        std::atomic<int> ready { 0 };
        juce::WeakReference<Kelmora::SampleDocument> a, b;
        const auto take = [&] (juce::WeakReference<Kelmora::SampleDocument>& into)
        {
            ready.fetch_add (1);
            while (ready.load() < 2) {}
            into = juce::WeakReference<Kelmora::SampleDocument> (&p->getDocument().sample());
        };
        std::thread first ([&] { take (a); }), second ([&] { take (b); });
        first.join();
        second.join();
        p.reset();
        ASSERT_EQ (a.get(), nullptr) << "trial " << trial;
        ASSERT_EQ (b.get(), nullptr) << "trial " << trial;
    }
}

//==============================================================================
using HostileFiles = KelmoraTest::ThemeFixture;

TEST_F (HostileFiles, DamagedSettingsFileKeepsTheDefaults)
{
    const std::string valid = "<KelmoraUiSettings scalingMode=\"0\" factoryPalettesSeeded=\"1\"";
    std::string deep = "<KelmoraUiSettings scalingMode=\"0\" factoryPalettesSeeded=\"1\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    const std::pair<const char*, std::string> cases[] {
        { "truncated sequence at the end", valid + "/>\xF0" },
        { "invalid byte in a value", valid + " note=\"\xC3\"/>" },
        { "overlong form", valid + " note=\"\xC0\xAF\"/>" },
        { "nested 200000 deep", deep },
    };

    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        settingsPath().getParentDirectory().createDirectory();
        ASSERT_TRUE (settingsPath().replaceWithData (bytes.data(), bytes.size()));

        KelmoraTest::ThemeManagerPointer manager;
        EXPECT_EQ (manager->settings.scalingMode, 1);
        EXPECT_TRUE (manager->paletteStored (1));
    }
}

TEST_F (HostileFiles, DamagedColourProfileIsNotLoaded)
{
    KelmoraTest::ThemeManagerPointer manager;
    const auto folder = KelmTheme::Manager::colourProfileFolder();
    const std::string start = "<KelmoraColours formatVersion=\"1\" colours=\"1,2,3,4,5,1,1,1,1,1\"";
    const std::pair<const char*, std::string> cases[] {
        { "end", start + "/>\xE2\x82" },
        { "value", start + " x=\"\xFF\"/>" },
    };

    for (const auto& [fileName, bytes] : cases)
    {
        SCOPED_TRACE (fileName);
        ASSERT_TRUE (folder.getChildFile (juce::String (fileName) + ".kmcolours").replaceWithData (bytes.data(), bytes.size()));
        EXPECT_FALSE (manager->loadColourProfile (fileName));
        EXPECT_FLOAT_EQ (manager->settings.hues[0], KelmTheme::defaultHue (0));
    }
}

//==============================================================================
TEST (HostileManifest, SingleQuotedStringCannotHideNesting)
{
    // The framework's JSON reader takes '...' strings too: a double quote
    // inside one must not open a string for the guard.
    const std::string manifest = "[['\"'," + std::string (300000, '[');
    EXPECT_FALSE (KelmUpdate::jsonNestingWithin (manifest.data(), manifest.size(), KelmUpdate::maxJsonNesting));

    const auto outcome = KelmUpdate::readManifest (manifest.data(), manifest.size(), "Kelmora", "Kelmora");
    EXPECT_FALSE (outcome.listed);

    // Brackets inside single-quoted strings still do not count.
    const std::string quoted = "{'a': '[[[[[[[[[[', \"b\": \"it's [[[[\"}";
    EXPECT_TRUE (KelmUpdate::jsonNestingWithin (quoted.data(), quoted.size(), 1));
}

//==============================================================================
TEST (HostileState, EditorSizeFarOutsideIntsRangeClamps)
{
    KelmoraAudioProcessor p;
    auto tree = juce::ValueTree::readFromData (stateOf (p).getData(), stateOf (p).getSize());

    const std::pair<juce::var, int> widths[] { { 1.0e300, 3200 }, { -1.0e300, 980 }, { juce::var ("99999999999999999999999"), 3200 },
                                               { std::numeric_limits<double>::quiet_NaN(), 1120 }, { 1500.7, 1500 } };
    for (const auto& [stored, expected] : widths)
    {
        p.setLastEditorSize (1120, 850);
        tree.setProperty ("editorWidth", stored, nullptr);
        juce::MemoryOutputStream bytes;
        tree.writeToStream (bytes);
        p.setStateInformation (bytes.getData(), (int) bytes.getDataSize());
        EXPECT_EQ (p.getLastEditorWidth(), expected) << stored.toString();
    }
}

TEST (HostileManifest, PreferencesWithOverlongNumbersReadAsNothing)
{
    const std::string text = "{\"automaticallyCheck\": \"55555555555555555555\", \"lastAttemptMs\": \"99999999999999999999999\","
                             " \"lastSuccessfulMs\": \"-99999999999999999999999\", \"availableVersion\": \"0.2.0\"}";
    const auto stored = KelmUpdate::readPreferences (text.data(), text.size());
    ASSERT_TRUE (stored.has_value());
    EXPECT_FALSE (stored->automaticallyCheck);
    EXPECT_EQ (stored->lastAttemptMs, 0);
    EXPECT_EQ (stored->lastSuccessMs, 0);

    for (const char* number : { "55E5555555555553", "1e-99999", "12345678901234567890", "-\"77777777777777777777777\"" })
    {
        const auto manifest = juce::String ("{\"schemaVersion\": 1, \"x\": ") + number + "}";
        EXPECT_FALSE (KelmUpdate::readPreferences (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8()).has_value()) << number;
    }

    const std::string usual = "{\"automaticallyCheck\": true, \"lastAttemptMs\": \"1765000000000\", \"lastSuccessfulMs\": \"17\"}";
    const auto fine = KelmUpdate::readPreferences (usual.data(), usual.size());
    ASSERT_TRUE (fine.has_value());
    EXPECT_TRUE (fine->automaticallyCheck);
    EXPECT_EQ (fine->lastAttemptMs, 1765000000000);
    EXPECT_EQ (fine->lastSuccessMs, 17);
}

//==============================================================================
TEST (HostileState, TextValuesNeverReachAParameterAsNaN)
{
    // A value tree may hold a parameter's value as text: every number is read
    // with the bounded reader's finite parser, as in presets.
    KelmoraAudioProcessor p;
    const auto defaults = parameterValues (p);
    const auto saved = treeOf (stateOf (p));

    struct Case { const char* text; const char* expect; };
    const Case cases[] { { "nan", "default" }, { "-nan", "default" }, { "1e99999999999", "top" },
                         { "-1e99999999999", "bottom" }, { "inf", "top" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto tree = saved.createCopy();
        for (auto child : tree)
            if (child.hasType ("PARAM"))
                child.setProperty ("value", c.text, nullptr);
        tree.setProperty ("editorWidth", c.text, nullptr);
        p.setLastEditorSize (1300, 900);
        KelmoraTest::restoreTree (p, tree);

        const auto values = parameterValues (p);
        for (size_t i = 0; i < values.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (values[i])) << p.getParameters()[(int) i]->getName (64);
            if (juce::String (c.expect) == "default")
                EXPECT_EQ (values[i], defaults[i]) << p.getParameters()[(int) i]->getName (64);
        }
        if (juce::String (c.expect) == "top")
            EXPECT_EQ (KelmoraTest::normalised (p, ParamIDs::layer1::filter::cutoff), 1.0f);
        if (juce::String (c.expect) == "bottom")
            EXPECT_EQ (KelmoraTest::normalised (p, ParamIDs::layer1::filter::cutoff), 0.0f);
        // Not a finite number: the editor keeps its size.
        EXPECT_EQ (p.getLastEditorWidth(), 1300);
    }
}

TEST_F (HostileFiles, FilesThatAreNotFilesAreNeitherOpenedNorReadPastTheirCap)
{
    // A link to a device that never ends, a pipe that would block whoever
    // opens it, and a regular file past the reader's cap, in place of each
    // file the instrument reads whole.
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto sizeFile = Kelmora::EditorSizePersistence::settingsFile ("Kelmora");
    const auto preferences = appData.getChildFile ("Pallowen/Updates/Kelmora.json");
    const auto mapPreferences = appData.getChildFile ("Pallowen/Kelmora/scratch.xml");

    enum class Shape { device, pipe, oversized };
    const auto make = [] (const juce::File& file, Shape shape)
    {
        file.deleteFile();
        file.getParentDirectory().createDirectory();
        if (shape == Shape::device)
            return juce::File ("/dev/zero").createSymbolicLink (file, true);
        if (shape == Shape::pipe)
            return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
        juce::MemoryBlock big ((size_t) 8 << 20, true);
        return file.replaceWithData (big.getData(), big.getSize());
    };

    for (const auto shape : { Shape::device, Shape::pipe, Shape::oversized })
    {
        SCOPED_TRACE ((int) shape);
        const auto start = juce::Time::getMillisecondCounterHiRes();

        ASSERT_TRUE (make (sizeFile, shape));
        KelmoraAudioProcessor p;
        p.setLastEditorSize (1300, 900);
        p.restoreLastEditorSizeFromDisk();
        EXPECT_EQ (p.getLastEditorWidth(), 1300);

        ASSERT_TRUE (make (preferences, shape));
        {
            KelmUpdate::Service service ("Kelmora", "Kelmora", "Kelmora");
            ASSERT_EQ (service.preferencesFile(), preferences);
            EXPECT_FALSE (service.automaticEnabled.load());
        }

        ASSERT_TRUE (make (mapPreferences, shape));
        EXPECT_FALSE (Kelmora::BoundedXml::readFile (mapPreferences).ok());
        const auto read = Kelmora::FileChecks::readRegularFile (mapPreferences, 4096);
        EXPECT_FALSE (read.ok());
        EXPECT_EQ (read.bytes.getSize(), 0u);

        // A pipe read to its end would block for good and the device would
        // grow the process until it died: the bound only has to tell those
        // apart from building an instance on a loaded machine.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
    }

    // An ordinary file is read whole, up to exactly its cap.
    ASSERT_TRUE (mapPreferences.deleteFile());
    ASSERT_TRUE (mapPreferences.replaceWithText ("1400,900"));
    EXPECT_EQ (Kelmora::FileChecks::readRegularFile (mapPreferences, 8).bytes.toString(), "1400,900");
    EXPECT_EQ (Kelmora::FileChecks::readRegularFile (mapPreferences, 7).error, "the file is too large");
}
