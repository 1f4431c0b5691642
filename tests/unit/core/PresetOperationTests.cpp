// The processor's preset operations as the editor and the preset browser use
// them: save (with sample collection), load, refusals, Init, the audition and
// undo, each seen through the state a host would store.

#include <gtest/gtest.h>

#include "core/ContentPaths.h"
#include "core/ParamIDs.h"
#include "core/InstrumentDocument.h"
#include "core/ParameterLayout.h"
#include "core/PluginProcessor.h"
#include "support/ContentTestFolders.h"
#include "support/ParameterTestProcessor.h"
#include "support/PresetTestFiles.h"
#include "support/ProcessorDocuments.h"
#include "support/ProcessorSound.h"
#include "support/SharedUiState.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

#include <cmath>
#include <set>

namespace ParamIDs = Kelmora::ParamIDs;

#if JUCE_LINUX || JUCE_MAC
 #include <sys/stat.h>
#endif

namespace
{
using KelmoraTest::stateOf;
using KelmoraTest::treeOf;
using KelmoraTest::normalised;
using KelmoraTest::plainValue;
using KelmoraTest::setNormalised;
using KelmoraTest::waitForSample;
using KelmoraTest::runMessageLoopUntil;
using KelmoraTest::TemporaryFolder;

// The lookup runs on the state a host would store, not on the live document. A missing child gives
// an invalid tree, and looking further into that is harmless, so callers can test isValid on the
// result.
juce::ValueTree storedSample (KelmoraAudioProcessor& p)
{
    return treeOf (stateOf (p)).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
}

// A user's knob move: the attachment opens an unnamed transaction, then sets.
void moveKnob (KelmoraAudioProcessor& p, const char* id, float value)
{
    // Without a new transaction the change would join the one before it, and a single undo would
    // take back both.
    p.getUndoManager().beginNewTransaction();
    setNormalised (p, id, value);
}

// The default length is half a second at 44.1 kHz, in one channel of 16 bits. Different
// frequencies give files with different bytes, which the tests use to tell samples apart. Writing
// to an existing file replaces its sound.
juce::File writeSine (const juce::File& file, double frequency, int numSamples = 22050)
{
    EXPECT_TRUE (KelmoraTest::writeAudioFile (file, KelmoraTest::makeSine (1, numSamples, 44100.0, frequency, 0.5f), 44100.0, 16).wasOk());
    return file;
}

// Every test gets its own home (so the shared settings start at their
// defaults) and its own content folders.
class PresetOperations : public ::testing::Test
{
protected:
    // TearDown runs before the members are destroyed, so the processor and its folders are both
    // still alive here.
    void TearDown() override
    {
        // Anything the processor posted runs while this test's folders exist.
        KelmoraTest::runOutPendingWork (processor);
    }

    KelmoraTest::ScopedSharedUiState sharedUi;   // the theme's colours and recall go back after the processor
    KelmoraTest::ScopedFreshHome home;
    KelmoraTest::ScopedContentFolders content;
    TemporaryFolder files;
    // The processor is declared last, so it is built after the home and the content folders are in
    // place and is destroyed before they go away.
    KelmoraAudioProcessor processor;

    juce::File userPreset (const juce::String& name) const
    {
        // This only builds a path and writes nothing. The extension is appended to the name, not
        // exchanged for one already there.
        return Kelmora::ContentPaths::userPresets().getChildFile (name + ".kmpreset");
    }
};
} // namespace

//==============================================================================
TEST_F (PresetOperations, SaveNamesTheDocumentAfterTheFile)
{
    auto& p = processor;
    // A new processor starts with the name "Init" and no file, and the user folder is there before
    // anything has been saved.
    EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Init");
    EXPECT_EQ (p.getDocument().presets().getCurrentFile(), juce::File());
    EXPECT_EQ (p.getDocument().presets().getUserDirectory(), Kelmora::ContentPaths::userPresets());
    EXPECT_TRUE (p.getDocument().presets().getUserDirectory().isDirectory());

    // The chosen name has no extension on purpose. The document must remember the file that was
    // really written, not the one it was handed, or a later save or comparison would refer to a
    // path that does not exist.
    const auto chosen = p.getDocument().presets().getUserDirectory().getChildFile ("Warm Pad");
    ASSERT_TRUE (p.getDocument().presets().save (chosen));
    EXPECT_EQ (p.getDocument().presets().getCurrentFile(), chosen.withFileExtension (".kmpreset"));
    EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Warm Pad");
    EXPECT_EQ (p.getDocument().getStatusText(), "Saved preset: Warm Pad");
    EXPECT_TRUE (p.getDocument().presets().getCurrentFile().existsAsFile());

    // The user group holds the new preset (the factory presets list before it).
    std::vector<Kelmora::PresetDescriptor> user;
    for (const auto& descriptor : p.getDocument().presets().getAvailable())
        if (! descriptor.factory && ! descriptor.pack)
            user.push_back (descriptor);
    ASSERT_EQ (user.size(), 1u);
    EXPECT_EQ (user[0].name, "Warm Pad");

    // A refused save touches the status text only. Name and file still describe the last preset
    // that was saved.
    EXPECT_FALSE (p.getDocument().presets().save ({}));
    EXPECT_EQ (p.getDocument().getStatusText(), "Preset save failed: No preset file was selected.");
    EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Warm Pad");
    EXPECT_EQ (p.getDocument().presets().getCurrentFile(), chosen.withFileExtension (".kmpreset"));
}

TEST_F (PresetOperations, ColoursJoinTheSavedPresetOnlyWhileRecallIsOn)
{
    auto& p = processor;
    // The colours are stored as comma-separated text whose first entry is this hue with two
    // decimals, so 200 has to appear as "200.00,".
    p.getTheme().setHue (0, 200.0f);

    p.getTheme().setColourPresetRecall (false);
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Off")));
    EXPECT_FALSE (juce::parseXML (userPreset ("Off"))->getChildByName ("KELMORA_STATE")->hasAttribute ("uiColours"));

    p.getTheme().setColourPresetRecall (true);
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("On")));
    const auto colours = juce::parseXML (userPreset ("On"))->getChildByName ("KELMORA_STATE")->getStringAttribute ("uiColours");
    EXPECT_TRUE (colours.startsWith ("200.00,")) << colours;

    // Loading brings the saved colours back.
    p.getTheme().setHue (0, 90.0f);
    ASSERT_TRUE (p.getDocument().presets().load (userPreset ("On"), false));
    // The theme is polled while the message loop runs, since the colours need not be in place yet
    // when load returns.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (p.getTheme().settings.hues[0] - 200.0f) < 0.01f; }, 60000));
}

//==============================================================================
TEST_F (PresetOperations, RefusedFilesChangeNothingButTheStatus)
{
    auto& p = processor;
    // The setup gives a refused load something to disturb in each place: a loaded sample, a named
    // preset file, a knob moved since the save and an undo step. All of these are looked at again
    // after each refusal.
    const auto sine = writeSine (files.getChildFile ("Sine.wav"), 441.0);
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, sine));
    setNormalised (p, ParamIDs::layer1::filter::cutoff, 0.3f);
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Current")));
    moveKnob (p, ParamIDs::layer1::filter::resonance, 0.7f);
    const auto before = stateOf (p);
    ASSERT_TRUE (p.getUndoManager().canUndo());

    const auto folder = files.getChildFile ("Refused");
    ASSERT_TRUE (folder.createDirectory());
    // The helper adds the extension and writes the text as given, so that the cases differ only in
    // their content.
    const auto write = [&] (const juce::String& name, const juce::String& text)
    {
        return KelmoraTest::writePresetText (folder.getChildFile (name + ".kmpreset"), text);
    };
    // This state is valid and would move the cutoff to 100. If a refusal came only after the
    // values had been applied, the comparison with the earlier state would show it.
    const juce::String state ("<KELMORA_STATE><PARAM id=\"layer1.filter.cutoff\" value=\"100\"/></KELMORA_STATE>");
    // The argument is inserted as it stands and brings its own leading blank. An empty string
    // therefore gives a root with no version attribute.
    const auto withVersion = [&] (const juce::String& version)
    {
        return "<KELMORA_PRESET name=\"X\"" + version + ">" + state + "<ASSETS/></KELMORA_PRESET>";
    };

    // The filler is 70 blocks of 65,536 bytes, 4,587,520 in all, against 4,194,304 for 4 MiB. It
    // sits inside an XML comment, so the file is well formed and its size is the only reason to
    // refuse it. The inner scope closes the stream before the size is read.
    const auto oversized = folder.getChildFile ("Huge.kmpreset");
    {
        juce::FileOutputStream out (oversized);
        out << "<KELMORA_PRESET presetVersion=\"1\">" << state << "<!--";
        const juce::String filler = juce::String::repeatedString ("x", 65536);
        for (int i = 0; i < 70; ++i)
            out << filler;
        out << "--></KELMORA_PRESET>";
    }
    ASSERT_GT (oversized.getSize(), (juce::int64) (4 << 20));

    // The hundred elements are never closed, so the depth has to be noticed on the way down,
    // before the parser could complain about the missing end tags.
    juce::String deep;
    for (int i = 0; i < 100; ++i)
        deep << "<a>";

    const auto directory = folder.getChildFile ("Folder.kmpreset");
    ASSERT_TRUE (directory.createDirectory());

    const juce::String notPreset ("This file is not a Kelmora preset.");
    const juce::String noVersion ("The preset has no valid format version.");
    const juce::String newer ("This preset was created by a newer Kelmora version.");
    const juce::String unreadable ("The preset XML could not be read: ");

    struct Case
    {
        const char* what;
        juce::File file;
        juce::String message;
        // Set where the end of the message is the parser's own wording; only the fixed beginning
        // is compared then.
        bool prefixOnly = false;
    };
    // The refusals come in a fixed order: the file itself, its size and content, the XML, the root
    // element, the version and last the state. A version that is missing, below 1 or not a number
    // is invalid, while 2 is newer. A number too large for an int also has to count as newer and
    // must not wrap round to something valid or negative.
    std::vector<Case> cases {
        { "missing file", folder.getChildFile ("Absent.kmpreset"), "The selected preset file does not exist." },
        { "a folder", directory, "The selected preset file does not exist." },
        { "over the size limit", oversized, unreadable + "the file is too large" },
        { "empty", write ("Empty", {}), unreadable + "the file is empty" },
        { "plain text", write ("Text", "hello"), unreadable, true },
        { "document type", write ("Doctype", "<!DOCTYPE a [<!ENTITY b \"c\">]><KELMORA_PRESET presetVersion=\"1\">" + state + "</KELMORA_PRESET>"),
          unreadable + "the file is not well-formed XML: document type declarations are not accepted" },
        { "nested too deeply", write ("Deep", "<KELMORA_PRESET presetVersion=\"1\">" + deep), unreadable + "the file is not well-formed XML: elements nested too deeply" },
        { "unclosed", write ("Unclosed", "<KELMORA_PRESET presetVersion=\"1\">" + state), unreadable, true },
        { "a host state", write ("Host", "<KELMORA_STATE stateVersion=\"3\"/>"), notPreset },
        { "another root", write ("Other", "<KELMORA_MIDI_MAP formatVersion=\"1\"/>"), notPreset },
        { "no version", write ("V-none", withVersion ({})), noVersion },
        { "version 0", write ("V0", withVersion (" presetVersion=\"0\"")), noVersion },
        { "version -1", write ("V-1", withVersion (" presetVersion=\"-1\"")), noVersion },
        { "version text", write ("V-text", withVersion (" presetVersion=\"one\"")), noVersion },
        { "version 2", write ("V2", withVersion (" presetVersion=\"2\"")), newer },
        { "version beyond int", write ("V-big", withVersion (" presetVersion=\"99999999999999999999\"")), newer },
        { "no state", write ("Stateless", "<KELMORA_PRESET presetVersion=\"1\"><ASSETS/></KELMORA_PRESET>"), "The preset contains no parameter state." },
    };

    // Bytes that are not UTF-8 (a Latin-1 "e" with acute accent).
    const auto latin = folder.getChildFile ("Latin.kmpreset");
    // The byte 0xE9 is followed by a quote, which is not a hexadecimal digit and so ends the
    // escape. In UTF-8 that byte would need continuation bytes after it, which makes the text
    // invalid.
    const char latinBytes[] = "<KELMORA_PRESET presetVersion=\"1\" name=\"Caf\xe9\"><KELMORA_STATE/></KELMORA_PRESET>";
    // One byte is taken off the array size so that the terminating zero does not end up in the
    // file.
    ASSERT_TRUE (latin.replaceWithData (latinBytes, sizeof (latinBytes) - 1));
    cases.push_back ({ "not UTF-8", latin, unreadable + "the file is not valid UTF-8 text" });

   #if JUCE_LINUX || JUCE_MAC
    // A pipe named like a preset is never opened (opening it would block).
    const auto pipe = folder.getChildFile ("Pipe.kmpreset");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    cases.push_back ({ "a pipe", pipe, "The selected preset file does not exist." });
   #endif

    for (const auto& c : cases)
    {
        EXPECT_FALSE (p.getDocument().presets().load (c.file, false)) << c.what;
        const auto status = p.getDocument().getStatusText();
        if (c.prefixOnly)
            EXPECT_TRUE (status.startsWith ("Preset load failed: " + c.message)) << c.what << ": " << status;
        else
            EXPECT_EQ (status, "Preset load failed: " + c.message) << c.what;

        // Posted work is run before the comparison, so a change that arrives after load has
        // returned is caught as well.
        ASSERT_TRUE (KelmoraTest::runOutPendingWork (p)) << c.what;
        EXPECT_TRUE (stateOf (p) == before) << c.what;
        EXPECT_TRUE (p.getUndoManager().canUndo()) << c.what;
        EXPECT_EQ (p.getDocument().presets().getCurrentFile(), userPreset ("Current")) << c.what;
        EXPECT_EQ (p.getDocument().sample().getLoadedFile(), sine) << c.what;

        // The reader itself leaves what it was given alone.
        Kelmora::LoadedPreset untouched;
        untouched.name = "kept";
        EXPECT_TRUE (p.getDocument().presets().getManager().loadPreset (c.file, untouched).failed()) << c.what;
        EXPECT_EQ (untouched.name, "kept") << c.what;
        EXPECT_FALSE (untouched.state.isValid()) << c.what;
    }
}

TEST_F (PresetOperations, PartialPresetMergesOntoTheDefaults)
{
    auto& p = processor;
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, writeSine (files.getChildFile ("Sine.wav"), 441.0)));
    // These settings are moved away from where the load should leave them. The preset does not
    // mention the output gain or the resonance, so they have to return to their defaults and not
    // stay as they are.
    KelmoraTest::setPlainParameter (p, ParamIDs::global::outputGain, -20.0f);
    KelmoraTest::setPlainParameter (p, ParamIDs::layer1::filter::cutoff, 300.0f);
    // Switched off beforehand, so that finding it on after the load can only come from the
    // preset's older "loop" value.
    KelmoraTest::setPlainParameter (p, ParamIDs::layer1::sample::playbackLoop, 0.0f);
    moveKnob (p, ParamIDs::layer1::filter::resonance, 0.9f);
    ASSERT_TRUE (KelmoraTest::runOutPendingWork (p));

    // Saved before "Loop Playback" existed: only "Loop" is there. As given
    // to the loader (no extension change, any name).
    const auto file = KelmoraTest::writePresetText (files.getChildFile ("Old Pad.xml"),
        KelmoraTest::presetText ("Factory - Old Pad", { { ParamIDs::layer1::filter::cutoff, 1234.0 }, { ParamIDs::layer1::sample::loop, 1.0 },
                                                      { "layer1.no.such.parameter", 0.5 } }));

    ASSERT_TRUE (p.getDocument().presets().load (file, false));
    EXPECT_NEAR (plainValue (p, ParamIDs::layer1::filter::cutoff), 1234.0f, 0.5f);
    EXPECT_FLOAT_EQ (plainValue (p, ParamIDs::layer1::sample::playbackLoop), 1.0f);

    // An untouched instance supplies the defaults to compare with. Three parameters are left out:
    // the two the file sets and the one that is derived from "loop".
    KelmoraAudioProcessor fresh;
    for (const char* id : Kelmora::ParamIDs::allParameterIDs)
    {
        const juce::String name (id);
        if (name != ParamIDs::layer1::filter::cutoff && name != ParamIDs::layer1::sample::loop && name != ParamIDs::layer1::sample::playbackLoop)
            EXPECT_EQ (normalised (p, id), normalised (fresh, id)) << id;
    }

    // The document keeps the stored name with its prefix, unlike the preset list, and it keeps the
    // .xml path it was given.
    EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Factory - Old Pad");
    EXPECT_EQ (p.getDocument().presets().getCurrentFile(), file);
    EXPECT_EQ (p.getDocument().getStatusText(), "Loaded preset: Factory - Old Pad");
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), juce::File()) << "a preset without a sample clears the sample";
    EXPECT_FALSE (p.getUndoManager().canUndo());
    ASSERT_TRUE (KelmoraTest::runOutPendingWork (p));
    EXPECT_FALSE (p.getUndoManager().canUndo()) << "nothing of the replaced state reaches the history later";
}

TEST_F (PresetOperations, ParameterValuesAreReadAsNumbersSafely)
{
    auto& p = processor;
    // The cutoff starts at 300, so ending at 20000 shows that the default was applied and not that
    // the old value was left.
    KelmoraTest::setPlainParameter (p, ParamIDs::layer1::filter::cutoff, 300.0f);

    // The odd entries are put in straight after the opening state tag, as literal text, because a
    // table of numbers could not express "nan" or an exponent this large.
    const auto file = KelmoraTest::writePresetText (userPreset ("Odd Numbers"),
        KelmoraTest::presetText ("Odd Numbers", {}).replace ("<KELMORA_STATE>",
            "<KELMORA_STATE>"
            "<PARAM id=\"layer1.filter.cutoff\" value=\"nan\"/>"
            "<PARAM id=\"global.outputGain\" value=\"1e99999999999999\"/>"
            "<PARAM id=\"layer1.filter.resonance\" value=\"-4e-99999999999999\"/>"
            "<PARAM id=\"layer1.amp.attack\" value=\"inf\"/>"
            "<PARAM id=\"layer1.delay.mix\" value=\"0.25 and more\"/>"));

    ASSERT_TRUE (p.getDocument().presets().load (file, false));
    EXPECT_FLOAT_EQ (plainValue (p, ParamIDs::layer1::filter::cutoff), 20000.0f) << "not a number: the default";
    EXPECT_FLOAT_EQ (plainValue (p, ParamIDs::global::outputGain), 6.0f) << "beyond any float: the top of the range";
    EXPECT_FLOAT_EQ (plainValue (p, ParamIDs::layer1::filter::resonance), 0.2f) << "a vanishing number: the bottom of the range";
    EXPECT_FLOAT_EQ (plainValue (p, ParamIDs::layer1::amp::attack), 20.0f);
    EXPECT_FLOAT_EQ (plainValue (p, ParamIDs::layer1::delay::mix), 0.25f) << "the leading number, as the framework reads text";
    // A single value that is not finite could spread through the sound, so the sweep covers the
    // complete list and not just the five entries written above.
    for (const char* id : Kelmora::ParamIDs::allParameterIDs)
        EXPECT_TRUE (std::isfinite (plainValue (p, id))) << id;
}

TEST_F (PresetOperations, PresetWithASampleLoadsIt)
{
    auto& p = processor;
    const auto sine = writeSine (files.getChildFile ("Lead.wav"), 330.0);
    // The reference holds just a path and a file name, with no digest and no content ID, and that
    // has to be enough to find the sample.
    const auto file = KelmoraTest::writePresetText (userPreset ("Lead"),
        KelmoraTest::presetText ("Lead", {}, "<SAMPLE kind=\"sample\" absolutePath=\"" + sine.getFullPathName() + "\" fileName=\"Lead.wav\"/>"));

    ASSERT_TRUE (p.getDocument().presets().load (file, true));
    // The sample arrives after load has returned, so the file and the status are read only once it
    // is in. By then the status starts with the sample's name in place of the "Loaded preset"
    // text.
    ASSERT_TRUE (waitForSample (p));
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), sine);
    EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Lead  ")) << p.getDocument().getStatusText();
    EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Lead");
}

TEST_F (PresetOperations, RandomSettingsAndSampleRoundTripIntoANewInstance)
{
    const auto sine = writeSine (files.getChildFile ("Round.wav"), 220.0);
    const auto file = userPreset ("Round Trip");
    std::vector<float> values;
    {
        auto& a = processor;
        // The fixed seed gives the same settings on each run, so a failure can be repeated.
        juce::Random random (4321);
        for (const char* id : Kelmora::ParamIDs::allParameterIDs)
            setNormalised (a, id, random.nextFloat());
        // The values are read back in a second pass instead of keeping the random numbers. A
        // parameter with steps settles on the nearest one, and that settled value is what the
        // preset stores.
        for (const char* id : Kelmora::ParamIDs::allParameterIDs)
            values.push_back (plainValue (a, id));
        ASSERT_TRUE (KelmoraTest::loadSampleAndWait (a, sine));
        ASSERT_TRUE (a.getDocument().presets().save (file));
    }

    // The second instance starts from its own defaults, so whatever matches afterwards must have
    // come through the file.
    KelmoraAudioProcessor b;
    ASSERT_TRUE (b.getDocument().presets().load (file, true));
    ASSERT_TRUE (waitForSample (b));

    size_t i = 0;
    for (const char* id : Kelmora::ParamIDs::allParameterIDs)
    {
        // The tolerance grows with the value: 0.2 at 20000, but 0.00001 for anything up to 1. A
        // fixed limit would be too tight for large values or too loose for small ones.
        EXPECT_NEAR (plainValue (b, id), values[i], 1.0e-5f * std::max (1.0f, std::abs (values[i]))) << id;
        ++i;
    }
    // The number of parameters is fixed here on purpose, so adding or removing one means changing
    // this figure too.
    EXPECT_EQ (i, (size_t) 281);
    EXPECT_EQ (b.getDocument().sample().getLoadedFile(), sine);
    EXPECT_EQ (b.getDocument().presets().getCurrentName(), "Round Trip");
    EXPECT_EQ (b.getDocument().presets().getCurrentFile(), file);
}

//==============================================================================
TEST_F (PresetOperations, CollectingSamplesCopiesOutsideSamplesOnce)
{
    auto& p = processor;
    const auto samples = Kelmora::ContentPaths::root().getChildFile ("Samples");
    // Three files share one name but differ in frequency, so that a clash of names and a match of
    // bytes can be told apart.
    const auto first = writeSine (files.getChildFile ("A/Pad.wav"), 200.0);
    const auto second = writeSine (files.getChildFile ("B/Pad.wav"), 300.0);
    const auto third = writeSine (files.getChildFile ("C/Pad.wav"), 400.0);

    // Off: nothing is copied.
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, first));
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Off")));
    EXPECT_FALSE (samples.getChildFile ("Pad.wav").exists());

    p.getTheme().setCollectSamples (true);
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("One")));
    const auto copy = samples.getChildFile ("Pad.wav");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_TRUE (copy.hasIdenticalContentTo (first));

    // The preset and the instrument's own reference point at the copy; the
    // loaded file (and the sound) stay as they were.
    const auto saved = juce::ValueTree::fromXml (*juce::parseXML (userPreset ("One"))).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
    EXPECT_EQ (saved["absolutePath"].toString(), copy.getFullPathName());
    EXPECT_EQ (saved["factoryRelativePath"].toString(), "Samples/Pad.wav");
    // The instrument's own state has to follow the preset to the copy; otherwise a project saved
    // by the host would still depend on the file outside.
    EXPECT_EQ (storedSample (p)["absolutePath"].toString(), copy.getFullPathName());
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), first);

    // Saving again reuses the copy.
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Again")));
    EXPECT_FALSE (samples.getChildFile ("Pad (2).wav").exists());

    // Other bytes under the same name are numbered, keeping the extension.
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, second));
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Two")));
    EXPECT_TRUE (samples.getChildFile ("Pad (2).wav").hasIdenticalContentTo (second));
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, third));
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Three")));
    EXPECT_TRUE (samples.getChildFile ("Pad (3).wav").hasIdenticalContentTo (third));
    // "Pad.wav" is taken by other bytes, but "Pad (2).wav" already holds this sound. The search
    // therefore has to compare the numbered copies as well, and stops there instead of making a
    // fourth.
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, second));
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Two again")));
    EXPECT_EQ (storedSample (p)["absolutePath"].toString(), samples.getChildFile ("Pad (2).wav").getFullPathName());
    EXPECT_FALSE (samples.getChildFile ("Pad (4).wav").exists());

    // A sample inside the content root is left where it is.
    const auto inside = writeSine (Kelmora::ContentPaths::root().getChildFile ("Factory Samples/Drone.wav"), 110.0);
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, inside));
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Inside")));
    EXPECT_FALSE (samples.getChildFile ("Drone.wav").exists());
    EXPECT_EQ (storedSample (p)["absolutePath"].toString(), inside.getFullPathName());

    // A reference that no longer resolves is saved as it is.
    const auto gone = writeSine (files.getChildFile ("D/Gone.wav"), 500.0);
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, gone));
    // The file is deleted only after it has been loaded, so the sample is still in use while its
    // path leads nowhere. The save has to succeed all the same.
    ASSERT_TRUE (gone.deleteFile());
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Gone")));
    EXPECT_FALSE (samples.getChildFile ("Gone.wav").exists());
    EXPECT_EQ (storedSample (p)["absolutePath"].toString(), gone.getFullPathName());
}

TEST_F (PresetOperations, ACollectedCopyThatDoesNotMatchTheLoadedSampleIsNotUsed)
{
    // The file changed on disk after it was loaded: its copy is not the sample
    // that plays, so the preset keeps pointing at the original, and says so.
    auto& p = processor;
    const auto samples = Kelmora::ContentPaths::root().getChildFile ("Samples");
    const auto original = writeSine (files.getChildFile ("E/Lead.wav"), 220.0);
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, original));
    // The rewrite keeps the path but changes the bytes, so the document still holds the 220 Hz
    // sound while the disk has 330 Hz.
    writeSine (original, 330.0);

    p.getTheme().setCollectSamples (true);
    // A sample that could not be collected does not fail the save. The preset is written with the
    // original path, and the reason goes into the status text.
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Changed")));

    EXPECT_FALSE (samples.getChildFile ("Lead.wav").exists()) << "the copy that did not match is removed";
    EXPECT_EQ (storedSample (p)["absolutePath"].toString(), original.getFullPathName());
    const auto saved = juce::ValueTree::fromXml (*juce::parseXML (userPreset ("Changed"))).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
    EXPECT_EQ (saved["absolutePath"].toString(), original.getFullPathName());
    EXPECT_TRUE (p.getDocument().getStatusText().startsWith ("Saved preset: Changed (sample not collected: ")) << p.getDocument().getStatusText();
}

//==============================================================================
namespace
{
// Begun gestures are kept by parameter index, so a test can see which parameters were touched and
// how often; ends are only counted. The first two overrides do nothing and exist because the base
// class requires them.
struct GestureCounter final : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.push_back (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }

    std::vector<int> begun;
    int ended = 0;
};

int indexOf (KelmoraAudioProcessor& p, const char* id)
{
    // The id must belong to an existing parameter, since the result of the lookup is used without
    // a check.
    return p.getParameterState().getParameter (id)->getParameterIndex();
}
} // namespace

TEST_F (PresetOperations, InitWithAndWithoutTheSampleAndItsUndo)
{
    auto& p = processor;
    const auto sine = writeSine (files.getChildFile ("Sine.wav"), 441.0);
    const auto response = writeSine (files.getChildFile ("Hall.wav"), 1000.0, 4410);
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, sine));
    ASSERT_TRUE (p.getDocument().impulseResponse().loadFile (response, {}));
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Before Init")));

    moveKnob (p, ParamIDs::global::outputGain, 0.2f);
    moveKnob (p, ParamIDs::layer1::filter::cutoff, 0.1f);
    // The positions are read back after the moves, because a parameter may settle on a value
    // slightly off the one it was given.
    const float movedGain = normalised (p, ParamIDs::global::outputGain);
    const float movedCutoff = normalised (p, ParamIDs::layer1::filter::cutoff);

    GestureCounter gestures;
    // The listener is attached only around the Init, so the knob moves above are not counted. It
    // has to be taken off again because the processor outlives this local object.
    p.addListener (&gestures);
    p.getDocument().presets().loadInit (true, true);
    p.removeListener (&gestures);

    for (const char* id : Kelmora::ParamIDs::allParameterIDs)
        EXPECT_NEAR (normalised (p, id), p.getParameterState().getParameter (id)->getDefaultValue(), 1.0e-6f) << id;
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), sine);
    EXPECT_EQ (p.getDocument().impulseResponse().getLoadedFile(), juce::File());
    EXPECT_EQ (p.getDocument().impulseResponse().getCurrentName(), "No IR loaded");
    EXPECT_FALSE (treeOf (stateOf (p)).getChildWithName ("ASSETS").getChildWithName ("IMPULSE_RESPONSE").isValid());
    EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Init");
    EXPECT_EQ (p.getDocument().presets().getCurrentFile(), juce::File());
    EXPECT_EQ (p.getDocument().getStatusText(), "Loaded Init preset; sample retained.");
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Init - keep sample");

    // Only parameters away from their defaults were touched, one gesture each.
    const std::set<int> touched (gestures.begun.begin(), gestures.begun.end());
    EXPECT_EQ (touched, (std::set<int> { indexOf (p, ParamIDs::global::outputGain), indexOf (p, ParamIDs::layer1::filter::cutoff) }));
    EXPECT_EQ (gestures.begun.size(), 2u);
    EXPECT_EQ (gestures.ended, 2);

    // Undo brings the values back; the impulse response stays cleared.
    p.getDocument().undoSteps().undo();
    EXPECT_NEAR (normalised (p, ParamIDs::global::outputGain), movedGain, 1.0e-6f);
    EXPECT_NEAR (normalised (p, ParamIDs::layer1::filter::cutoff), movedCutoff, 1.0e-6f);
    EXPECT_EQ (p.getDocument().impulseResponse().getLoadedFile(), juce::File());
    p.getDocument().undoSteps().redo();
    EXPECT_NEAR (normalised (p, ParamIDs::global::outputGain), p.getParameterState().getParameter (ParamIDs::global::outputGain)->getDefaultValue(), 1.0e-6f);

    moveKnob (p, ParamIDs::layer1::filter::resonance, 0.9f);
    // The first argument decides whether the sample stays and the second whether the step can be
    // undone. Without the sample to keep, both the status and the name of the undo step take their
    // shorter form.
    p.getDocument().presets().loadInit (false, true);
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), juce::File());
    EXPECT_FALSE (storedSample (p).isValid());
    EXPECT_EQ (p.getDocument().getStatusText(), "Loaded Init preset.");
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Init");

    // Without undo no transaction is opened.
    moveKnob (p, ParamIDs::layer1::filter::cutoff, 0.6f);
    p.getUndoManager().beginNewTransaction ("Marker");
    // A named transaction comes into being only with its first action, so a property is set to
    // make "Marker" the latest step. The Init that follows must not put a step of its own on top.
    p.getParameterState().state.setProperty ("marker", 1, &p.getUndoManager());
    p.getDocument().presets().loadInit (false, false);
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Marker");
}

TEST_F (PresetOperations, EachUndoStepRevertsOneNamedAction)
{
    // No message runs in between: the parameter state's own timer never
    // gets to record anything.
    auto& p = processor;
    const float cutoffDefault = normalised (p, ParamIDs::layer1::filter::cutoff);
    const float gainDefault = normalised (p, ParamIDs::global::outputGain);

    // The history becomes cutoff move, Init, gain move. With the timer silent, the calls
    // themselves have to bring pending knob values into the tree before the next step begins;
    // otherwise a move would end up in the step after it.
    moveKnob (p, ParamIDs::layer1::filter::cutoff, 0.3f);
    const float movedCutoff = normalised (p, ParamIDs::layer1::filter::cutoff);
    p.getDocument().presets().loadInit (false, true);
    moveKnob (p, ParamIDs::global::outputGain, 0.6f);
    const float movedGain = normalised (p, ParamIDs::global::outputGain);

    p.getDocument().undoSteps().undo();
    EXPECT_NEAR (normalised (p, ParamIDs::global::outputGain), gainDefault, 1.0e-6f) << "the knob move is undone";
    EXPECT_NEAR (normalised (p, ParamIDs::layer1::filter::cutoff), cutoffDefault, 1.0e-6f) << "Init still holds";
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Init");

    // The second undo takes back only the Init, so the cutoff returns to its moved position and
    // not to the default. The third then takes back that move and leaves the history empty.
    p.getDocument().undoSteps().undo();
    EXPECT_NEAR (normalised (p, ParamIDs::layer1::filter::cutoff), movedCutoff, 1.0e-6f) << "Init is undone, back to the moved knob";

    p.getDocument().undoSteps().undo();
    EXPECT_NEAR (normalised (p, ParamIDs::layer1::filter::cutoff), cutoffDefault, 1.0e-6f);
    EXPECT_FALSE (p.getUndoManager().canUndo());

    // The redos run forward through the same three steps: the cutoff moves, Init resets it, the
    // gain moves.
    p.getDocument().undoSteps().redo();
    EXPECT_NEAR (normalised (p, ParamIDs::layer1::filter::cutoff), movedCutoff, 1.0e-6f);
    p.getDocument().undoSteps().redo();
    EXPECT_NEAR (normalised (p, ParamIDs::layer1::filter::cutoff), cutoffDefault, 1.0e-6f);
    p.getDocument().undoSteps().redo();
    EXPECT_NEAR (normalised (p, ParamIDs::global::outputGain), movedGain, 1.0e-6f);
    EXPECT_FALSE (p.getUndoManager().canRedo());
}

TEST_F (PresetOperations, UndoAndRedoWithNothingToDoChangeNothing)
{
    auto& p = processor;
    // The whole stored state is compared, so an undo on an empty history may not alter anything a
    // host would save.
    const auto before = stateOf (p);
    p.getDocument().undoSteps().undo();
    p.getDocument().undoSteps().redo();
    EXPECT_TRUE (stateOf (p) == before);
    EXPECT_FALSE (p.getUndoManager().canUndo());
    EXPECT_FALSE (p.getUndoManager().canRedo());

    moveKnob (p, ParamIDs::layer1::filter::cutoff, 0.4f);
    const float moved = normalised (p, ParamIDs::layer1::filter::cutoff);
    p.getDocument().undoSteps().undo();
    const auto undone = stateOf (p);
    // The second undo finds nothing left and must not step past the start. In the same way the
    // second redo below must leave the value the first one restored.
    p.getDocument().undoSteps().undo();
    EXPECT_TRUE (stateOf (p) == undone);
    p.getDocument().undoSteps().redo();
    p.getDocument().undoSteps().redo();
    EXPECT_NEAR (normalised (p, ParamIDs::layer1::filter::cutoff), moved, 1.0e-6f);
}

//==============================================================================
TEST_F (PresetOperations, CancelledAuditionRestoresExactlyTheEarlierState)
{
    auto& p = processor;
    const auto sine = writeSine (files.getChildFile ("Sine.wav"), 441.0);
    const auto other = writeSine (files.getChildFile ("Other.wav"), 660.0);
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, sine));
    // The editor size is part of what has to come back, so it is given a value of its own before
    // the audition.
    p.setLastEditorSize (1500, 1000);
    setNormalised (p, ParamIDs::layer1::filter::cutoff, 0.35f);
    ASSERT_TRUE (p.getDocument().presets().save (userPreset ("Mine")));
    // This change is made after the save and exists in no file. Cancelling therefore cannot simply
    // load "Mine" again; it has to restore the snapshot.
    moveKnob (p, ParamIDs::layer1::filter::resonance, 0.45f);

    const auto a = KelmoraTest::writePresetText (userPreset ("A"), KelmoraTest::presetText ("A", { { ParamIDs::layer1::filter::cutoff, 5000.0 } }));
    const auto b = KelmoraTest::writePresetText (userPreset ("B"),
        KelmoraTest::presetText ("B", { { ParamIDs::global::outputGain, -12.0 } },
                                 "<SAMPLE kind=\"sample\" absolutePath=\"" + other.getFullPathName() + "\" fileName=\"Other.wav\"/>"));

    // Outstanding work is finished first, so the state captured here is a settled one and the
    // exact comparison later is fair.
    ASSERT_TRUE (KelmoraTest::runOutPendingWork (p));
    const auto before = stateOf (p);

    p.getDocument().presets().beginAudition();
    EXPECT_TRUE (p.getDocument().presets().isAuditioning());
    // The audition passes through a preset without a sample, one with another sample and finally
    // Init. Cancelling has to go back past all three to the beginning.
    ASSERT_TRUE (p.getDocument().presets().load (a, false));
    ASSERT_TRUE (p.getDocument().presets().load (b, false));
    ASSERT_TRUE (waitForSample (p));
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), other);
    p.getDocument().presets().loadInit (false, false);
    // This shows that the audition really changed the state; without it the comparison after the
    // cancel would prove little.
    EXPECT_FALSE (stateOf (p) == before);

    p.getDocument().presets().cancelAudition();
    // Bringing back the earlier sample is a load too, so the test waits for it before it compares.
    ASSERT_TRUE (waitForSample (p));
    EXPECT_FALSE (p.getDocument().presets().isAuditioning());
    EXPECT_FALSE (p.getDocument().presets().hasAuditionSnapshot());
    EXPECT_TRUE (stateOf (p) == before);
    EXPECT_EQ (p.getDocument().presets().getCurrentFile(), userPreset ("Mine"));
    EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Mine");
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), sine);
    EXPECT_FALSE (p.getUndoManager().canUndo());

    // Idle: commit and cancel do nothing.
    const auto status = p.getDocument().getStatusText();
    p.getDocument().presets().cancelAudition();
    p.getDocument().presets().commitAudition();
    EXPECT_TRUE (stateOf (p) == before);
    EXPECT_EQ (p.getDocument().getStatusText(), status);
}

TEST_F (PresetOperations, AuditionKeepsTheLatestSnapshotAndCommitLeavesNoUndo)
{
    auto& p = processor;
    const auto a = KelmoraTest::writePresetText (userPreset ("A"), KelmoraTest::presetText ("A", { { ParamIDs::layer1::filter::cutoff, 5000.0 } }));
    const auto b = KelmoraTest::writePresetText (userPreset ("B"), KelmoraTest::presetText ("B", { { ParamIDs::global::outputGain, -12.0 } }));

    // A second begin takes a new snapshot.
    p.getDocument().presets().beginAudition();
    ASSERT_TRUE (p.getDocument().presets().load (a, false));
    // The state after A is what the second snapshot holds. Cancelling then returns to A and not to
    // the state before the first audition.
    const auto afterA = stateOf (p);
    p.getDocument().presets().beginAudition();
    ASSERT_TRUE (p.getDocument().presets().load (b, false));
    p.getDocument().presets().cancelAudition();
    EXPECT_TRUE (stateOf (p) == afterA);
    EXPECT_EQ (p.getDocument().presets().getCurrentFile(), a);

    // Commit keeps the last auditioned preset and leaves nothing to undo.
    moveKnob (p, ParamIDs::layer1::filter::resonance, 0.8f);
    p.getDocument().presets().beginAudition();
    ASSERT_TRUE (p.getDocument().presets().load (b, false));
    moveKnob (p, ParamIDs::layer1::filter::resonance, 0.2f);
    p.getDocument().presets().commitAudition();
    EXPECT_FALSE (p.getDocument().presets().isAuditioning());
    EXPECT_FALSE (p.getDocument().presets().hasAuditionSnapshot());
    EXPECT_EQ (p.getDocument().presets().getCurrentName(), "B");
    EXPECT_EQ (p.getDocument().presets().getCurrentFile(), b);
    EXPECT_NEAR (plainValue (p, ParamIDs::global::outputGain), -12.0f, 1.0e-4f);
    EXPECT_FALSE (p.getUndoManager().canUndo());
    EXPECT_FALSE (p.getUndoManager().canRedo());
    // A parameter change still waiting to be recorded could put a new step into the history after
    // the commit, so the check is repeated once pending work has run.
    ASSERT_TRUE (KelmoraTest::runOutPendingWork (p));
    EXPECT_FALSE (p.getUndoManager().canUndo());
}

//==============================================================================
// The document on its own, on a bare parameter state and layer engine, with
// the MIDI map, the setting and the host state it reaches stood in for: a
// preset saves and loads through them, and the audition's way back is the
// host state it took at the start.
TEST_F (PresetOperations, TheDocumentWorksWithoutAProcessorOrAnEditor)
{
    // The history is declared before the parameter state that is given a pointer to it, so it is
    // destroyed after that state.
    juce::UndoManager history;
    KelmoraTest::ParameterTestProcessor bare (Kelmora::ParameterLayout::create(), &history);
    Kelmora::KelmLayerEngine engine;

    // The links below capture these variables by reference. They have to be declared before the
    // document, so that they still exist whenever it calls a link.
    int changes = 0;
    std::vector<bool> midiSaves, midiRestores;
    juce::MemoryBlock saved, restored;
    Kelmora::InstrumentDocument::Links links;
    links.changed = [&] { ++changes; };
    // The invalid tree stands for "no map", and the flag is noted to show that the document asks
    // for the preset form. restoreMidi notes its flag in the same way.
    links.midiState = [&] (bool forPreset) { midiSaves.push_back (forPreset); return juce::ValueTree(); };
    links.restoreMidi = [&] (const juce::ValueTree&, bool fromPreset) { midiRestores.push_back (fromPreset); };
    links.collectSamples = [] { return false; };
    // Ten bytes is the length of "host state" without its terminating zero. The document only has
    // to carry these bytes, so they need not be a real state.
    links.saveHostState = [&] (juce::MemoryBlock& into) { into.append ("host state", 10); saved = into; };
    links.restoreHostState = [&] (const void* data, int size) { restored.replaceAll (data, (size_t) size); };
    Kelmora::InstrumentDocument document (bare.parameters, history, engine, std::move (links));

    auto* cutoff = bare.parameters.getParameter (ParamIDs::layer1::filter::cutoff);
    cutoff->setValueNotifyingHost (0.25f);
    const auto file = document.presets().getUserDirectory().getChildFile ("Bare");
    ASSERT_TRUE (document.presets().save (file));
    // The recorded list has to hold a single true: one save asks for the map once, and for a
    // preset.
    EXPECT_EQ (midiSaves, std::vector<bool> { true });
    EXPECT_EQ (document.presets().getCurrentName(), "Bare");

    // The cutoff is moved to 0.75 so that its return to 0.25 can only come from the file. The
    // counter is then cleared, so it counts nothing but the load.
    cutoff->setValueNotifyingHost (0.75f);
    changes = 0;
    ASSERT_TRUE (document.presets().load (file.withFileExtension (".kmpreset"), true));
    EXPECT_NEAR (cutoff->getValue(), 0.25f, 1.0e-6f);
    // The file has no map, but the restore link is still called once, which gives its owner the
    // chance to deal with a missing map.
    EXPECT_EQ (midiRestores, std::vector<bool> { true });
    EXPECT_EQ (document.getStatusText(), "Loaded preset: Bare");
    // Only that a change was announced matters; how many announcements a load makes is left open.
    EXPECT_GT (changes, 0);

    document.presets().beginAudition();
    EXPECT_TRUE (document.presets().isAuditioning());
    // Beginning the audition has to fetch the host state at once, because the next preset load
    // would already change it.
    EXPECT_EQ (saved.toString(), "host state");
    document.presets().cancelAudition();
    EXPECT_FALSE (document.presets().isAuditioning());
    // The bytes come back exactly as they were handed out. The link here restores nothing, so the
    // current file below is still the one that was loaded before the audition.
    EXPECT_EQ (restored, saved);
    EXPECT_EQ (document.presets().getCurrentFile(), file.withFileExtension (".kmpreset"));
}
