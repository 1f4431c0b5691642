// Host state, the sample document and the editor size, seen from the processor's
// public face: what a host stores, what comes back, and what a bad block does.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/ContentTestFolders.h"
#include "support/ProcessorDocuments.h"
#include "support/ProcessorSound.h"
#include "support/SharedUiState.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

#include <numeric>
#include <random>
#include <set>

namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
using KelmoraTest::stateOf;
using KelmoraTest::treeOf;
using KelmoraTest::restoreTree;
using KelmoraTest::waitForSample;
using KelmoraTest::plainValue;
using KelmoraTest::setNormalised;
using KelmoraTest::referenceTo;
using KelmoraTest::runMessageLoopUntil;

// Peak of the output over a second of a held note at 44.1 kHz, played through
// the Direct engine (the other engines come with their own tests).
float renderNotePeak (KelmoraAudioProcessor& p, int note = 60)
{
    constexpr int block = 512;
    // Changes parameters of the processor passed in, so a caller that watches the undo history has
    // to allow for it.
    KelmoraTest::useDirectEngine (p);
    p.prepareToPlay (44100.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    float peak = 0.0f;
    // 86 blocks of 512 are 44032 samples, just under one second at 44.1 kHz. The note starts in
    // the first block and is never released.
    for (int i = 0; i < 86; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        // Takes the larger of both channels, so sound in either one counts.
        peak = std::max (peak, buffer.getMagnitude (0, block));
    }
    // Balances prepareToPlay, so a test can call this helper several times on one processor.
    p.releaseResources();
    return peak;
}

juce::ValueTree paramNode (const juce::String& id, double value)
{
    // Has the same shape as the parameter nodes in a saved state. The node has no parent yet; the
    // caller appends it.
    return juce::ValueTree ("PARAM", { { "id", id }, { "value", value } });
}

// A scratch folder with a short sine sample and a file that only looks like one.
struct SampleFolder
{
    // The body runs after the members below are initialised, so both paths are ready. EXPECT is
    // used because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    SampleFolder()
    {
        EXPECT_TRUE (KelmoraTest::writeAudioFile (sine, KelmoraTest::makeSine (1, 22050, 44100.0, 441.0, 0.5f), 44100.0, 16).wasOk());
        EXPECT_TRUE (notAudio.replaceWithText ("this is not a sound"));
    }
    // The order of these members matters: each path is built from the one before it, and the
    // temporary folder is destroyed last.
    KelmoraTest::TemporaryFolder temporary;
    juce::File folder = temporary.getFolder();
    juce::File sine = folder.getChildFile ("Sine.wav");
    juce::File notAudio = folder.getChildFile ("Broken.wav");
};

} // namespace

// Pins the layout by position and not only by name: five properties in a fixed order, then the
// parameters, then the assets.
TEST (ProcessorState, FreshInstanceStreamLayout)
{
    KelmoraAudioProcessor p;
    const auto tree = treeOf (stateOf (p));

    ASSERT_TRUE (tree.hasType ("KELMORA_STATE"));

    const std::vector<juce::String> expectedNames { "stateVersion", "currentPresetName", "samplePath", "editorWidth", "editorHeight" };
    // A minimum and not an exact count, because the colours follow as a sixth property when their
    // recall is on.
    ASSERT_GE (tree.getNumProperties(), (int) expectedNames.size());
    for (int i = 0; i < (int) expectedNames.size(); ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), expectedNames[(size_t) i]) << "property " << i;
    EXPECT_EQ ((int) tree["stateVersion"], 3);
    EXPECT_EQ (tree["currentPresetName"].toString(), "Init");
    EXPECT_EQ (tree["samplePath"].toString(), "");
    EXPECT_EQ ((int) tree["editorWidth"], 1120);
    EXPECT_EQ ((int) tree["editorHeight"], 850);

    // Comparing sets catches both a parameter that was not stored and a stored id that the list
    // does not have.
    std::set<juce::String> stored, expected;
    for (const auto* id : Kelmora::ParamIDs::allParameterIDs)
        expected.insert (id);
    // Doubles as a flag: it stays -1 until the assets node is met, so any parameter found after
    // that node fails the check.
    int assetsIndex = -1;
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);
        if (child.hasType ("PARAM"))
        {
            EXPECT_EQ (assetsIndex, -1) << "parameters come before the assets";
            stored.insert (child["id"].toString());
        }
        else if (child.hasType ("ASSETS"))
        {
            assetsIndex = i;
        }
    }
    EXPECT_EQ (stored, expected);
    ASSERT_GE (assetsIndex, 0);
    // Without a sample the assets node is still written, but empty.
    EXPECT_EQ (tree.getChild (assetsIndex).getNumChildren(), 0);
}

TEST (ProcessorState, RoundTripKeepsParametersNameSizeAndSample)
{
    SampleFolder files;
    juce::MemoryBlock saved;
    // Holds what each parameter reads after all writes, in the order of allParameterIDs; the loop
    // over the second processor walks the same order.
    std::vector<float> plain;
    {
        // The first processor is gone before the second one is restored, so the saved bytes are
        // all that passes between them.
        KelmoraAudioProcessor a;
        // A fixed seed gives the same values on each run, so a failure can be repeated.
        juce::Random random (1234);
        for (const auto* id : Kelmora::ParamIDs::allParameterIDs)
            setNormalised (a, id, random.nextFloat());
        for (const auto* id : Kelmora::ParamIDs::allParameterIDs)
            plain.push_back (plainValue (a, id));
        a.setLastEditorSize (1500, 1000);
        ASSERT_TRUE (KelmoraTest::loadSampleAndWait (a, files.sine));
        a.getStateInformation (saved);
    }

    KelmoraAudioProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    // The restore loads the sample in the background; the loaded file and the status text are only
    // settled after this wait.
    ASSERT_TRUE (waitForSample (b));

    size_t i = 0;
    for (const auto* id : Kelmora::ParamIDs::allParameterIDs)
    {
        // The tolerance grows with the value: 1e-5 up to a magnitude of 1, and 0.01 for a value of
        // 1000, where a float cannot hold a fixed 1e-5.
        EXPECT_NEAR (plainValue (b, id), plain[i], 1.0e-5f * std::max (1.0f, std::abs (plain[i]))) << id;
        ++i;
    }
    // The name comes from the stored property. A state without one would give "Restored Session"
    // instead.
    EXPECT_EQ (b.getDocument().presets().getCurrentName(), "Init");
    EXPECT_EQ (b.getLastEditorWidth(), 1500);
    EXPECT_EQ (b.getLastEditorHeight(), 1000);
    EXPECT_EQ (b.getDocument().sample().getLoadedFile(), files.sine);
    EXPECT_TRUE (b.getDocument().getStatusText().startsWith ("Sine  "));

    // The second save stores the same sample reference the first did.
    const auto again = treeOf (stateOf (b)).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
    const auto first = treeOf (saved).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
    EXPECT_TRUE (again.isEquivalentTo (first));
}

TEST (ProcessorState, EveryParameterReadsBackWhatItReadWhenSaved)
{
    // What a host does: any normalised value on every parameter, in any order
    // (on/off parameters keep in-between values: 0.43 is off), then save,
    // write other values, restore. Every parameter reads what it read at the save.
    KelmoraAudioProcessor p;
    // A reference to the processor's own list. Saved and restored values are matched by their
    // index in it.
    const auto& all = p.getParameters();
    juce::Random random (77);
    auto writeRandomValues = [&]
    {
        std::vector<int> order ((size_t) all.size());
        std::iota (order.begin(), order.end(), 0);
        // The shuffle takes its seed from the same fixed-seed generator, so the order changes with
        // each call but the whole sequence repeats from run to run.
        std::shuffle (order.begin(), order.end(), std::mt19937 ((unsigned) random.nextInt()));
        for (const int i : order)
            all[i]->setValueNotifyingHost (random.nextFloat());
    };
    auto read = [&]
    {
        std::vector<float> values;
        for (auto* parameter : all)
            values.push_back (parameter->getValue());
        return values;
    };

    // The generator carries on between rounds, so each has new values and a new write order, and
    // later rounds start from a restored processor.
    for (int round = 0; round < 3; ++round)
    {
        writeRandomValues();
        const auto saved = read();
        const auto state = stateOf (p);
        // Moves the parameters away from the saved values; without this a restore that did nothing
        // would pass.
        writeRandomValues();
        p.setStateInformation (state.getData(), (int) state.getSize());
        const auto restored = read();

        int differing = 0;
        // The counter goes up for each difference but only the first five are reported: with 12
        // differences there are 5 messages and the final count is still 12.
        for (size_t i = 0; i < saved.size(); ++i)
            if (std::abs (restored[i] - saved[i]) > 1.0e-4f && differing++ < 5)
                ADD_FAILURE() << all[(int) i]->getName (64) << ": saved " << saved[i] << ", restored " << restored[i];
        EXPECT_EQ (differing, 0) << "round " << round;
    }

    // The restore leaves nothing behind to undo.
    ASSERT_TRUE (KelmoraTest::runOutPendingWork (p));
    // Checked only after the pending work has run, since parameter changes can reach the undo
    // history later, from the state's flush timer.
    EXPECT_FALSE (p.getUndoManager().canUndo());
}

TEST (ProcessorState, MissingParametersTakeDefaultsAndOldLoopFlagIsHonoured)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, double>> stored;
        float expectedPlaybackLoop;
    };
    // When playbackLoop is not stored it takes the value of the older loop flag. When it is stored
    // it wins, as in the third case, where loop is 1 and playbackLoop 0 and the result is 0.
    const Case cases[] {
        { "old state, loop off", { { ParamIDs::layer1::sample::loop, 0.0 } }, 0.0f },
        { "old state, loop on", { { ParamIDs::layer1::sample::loop, 1.0 } }, 1.0f },
        { "new state keeps its own flag", { { ParamIDs::layer1::sample::loop, 1.0 }, { ParamIDs::layer1::sample::playbackLoop, 0.0 } }, 0.0f },
        { "new state without the old flag", { { ParamIDs::layer1::sample::playbackLoop, 0.0 } }, 0.0f },
    };

    for (const auto& c : cases)
    {
        KelmoraAudioProcessor p;
        // Move a parameter away from its default: a restore must put it back.
        setNormalised (p, ParamIDs::global::outputGain, 0.1f);

        juce::ValueTree tree ("KELMORA_STATE");
        for (const auto& [id, value] : c.stored)
            tree.appendChild (paramNode (id, value), nullptr);
        // An id that belongs to no parameter has to be passed over without disturbing the rest of
        // the restore.
        tree.appendChild (paramNode ("layer1.no.such.parameter", 0.5), nullptr);
        restoreTree (p, tree);

        EXPECT_FLOAT_EQ (plainValue (p, ParamIDs::layer1::sample::playbackLoop), c.expectedPlaybackLoop) << c.name;
        // No case stores the output gain, so the 0.1 written above must give way to the default of
        // -3 dB.
        EXPECT_FLOAT_EQ (plainValue (p, ParamIDs::global::outputGain), -3.0f) << c.name;
        // The tree has no preset name, which is when the restore falls back to this one.
        EXPECT_EQ (p.getDocument().presets().getCurrentName(), "Restored Session") << c.name;
    }
}

TEST (ProcessorState, StoredEditorSizeIsClamped)
{
    struct Case
    {
        juce::var width, height;
        int expectedWidth, expectedHeight;
    };
    // Each side is limited on its own, to 980..3200 for the width and 750..2160 for the height:
    // 5000 by 9999 becomes 3200 by 2160. Sizes stored as text are read as numbers.
    const Case cases[] {
        { 500, 100, 980, 750 },
        { 5000, 9999, 3200, 2160 },
        { 1400, 900, 1400, 900 },
        { "1300", "820", 1300, 820 },
        { {}, {}, 1234, 901 }, // absent: the current size stays
    };

    for (const auto& c : cases)
    {
        KelmoraAudioProcessor p;
        // Lies inside the limits and differs from the default of 1120 by 850, so the last case can
        // tell a kept size from a reset one.
        p.setLastEditorSize (1234, 901);
        juce::ValueTree tree ("KELMORA_STATE");
        // A void value leaves the property out altogether, which is not the same as storing an
        // empty one.
        if (! c.width.isVoid())
            tree.setProperty ("editorWidth", c.width, nullptr);
        if (! c.height.isVoid())
            tree.setProperty ("editorHeight", c.height, nullptr);
        restoreTree (p, tree);
        EXPECT_EQ (p.getLastEditorWidth(), c.expectedWidth) << c.width.toString();
        EXPECT_EQ (p.getLastEditorHeight(), c.expectedHeight) << c.height.toString();
    }
}

TEST (ProcessorState, DataThatIsNotOurStateChangesNothing)
{
    KelmoraAudioProcessor p;
    setNormalised (p, ParamIDs::layer1::filter::cutoff, 0.25f);
    p.setLastEditorSize (1400, 900);
    p.getUndoManager().beginNewTransaction ("Move");
    setNormalised (p, ParamIDs::layer1::filter::resonance, 0.75f);
    // Taken after all the edits, so the byte comparison below covers both parameters and the
    // editor size.
    const auto before = stateOf (p);
    ASSERT_TRUE (p.getUndoManager().canUndo());

    // A well-formed tree with a known property and a known parameter id; the root type alone tells
    // that it is not a state of this instrument.
    juce::MemoryOutputStream wrongRoot;
    juce::ValueTree other ("SOMETHING_ELSE", { { "editorWidth", 2000 } });
    other.appendChild (paramNode (ParamIDs::layer1::filter::cutoff, 1000.0), nullptr);
    other.writeToStream (wrongRoot);

    // Has the right root name and a size, but as XML text and not as the binary tree stream a
    // state is stored in.
    const juce::String text ("<?xml version=\"1.0\"?><KELMORA_STATE editorWidth=\"2000\"/>");
    juce::MemoryBlock random (4096);
    juce::Random (99).fillBitsRandomly (random.getData(), random.getSize());
    // The first third of a real state: it begins correctly and then breaks off, so a good start
    // must not be enough to apply it.
    const auto truncated = juce::MemoryBlock (before.getData(), before.getSize() / 3);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> inputs {
        { "empty", juce::MemoryBlock() },
        { "wrong root", wrongRoot.getMemoryBlock() },
        { "xml text", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) },
        { "random bytes", random },
        { "truncated", truncated },
    };

    for (const auto& [name, data] : inputs)
    {
        // All inputs go to the same processor, and each is judged only after pending work has run,
        // so a change that arrives late on the message thread is caught too.
        p.setStateInformation (data.getData(), (int) data.getSize());
        ASSERT_TRUE (KelmoraTest::runOutPendingWork (p)) << name;
        EXPECT_TRUE (stateOf (p) == before) << name;
        EXPECT_TRUE (p.getUndoManager().canUndo()) << name;
    }
}

TEST (ProcessorState, ReadableStateAlwaysEmptiesTheUndoHistory)
{
    // A restore replaces the whole instrument: nothing done before it may be
    // undone into the restored session, whatever the state holds.
    KelmoraAudioProcessor source;
    setNormalised (source, ParamIDs::layer1::filter::cutoff, 0.3f);
    const auto changed = stateOf (source);
    // Its state matches what a new processor already holds, so the history has to be emptied even
    // when the restore changes no value.
    KelmoraAudioProcessor fresh;
    const auto defaults = stateOf (fresh);

    // Parsed from the bytes into a tree of its own, so the removals leave the first input as it
    // is. What remains lacks one parameter, the version and the assets.
    auto older = treeOf (changed);
    older.removeChild (older.getChildWithProperty ("id", ParamIDs::layer1::filter::cutoff), nullptr);
    older.removeProperty ("stateVersion", nullptr);
    older.removeChild (older.getChildWithName ("ASSETS"), nullptr);
    juce::MemoryOutputStream olderBytes;
    older.writeToStream (olderBytes);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> inputs {
        { "another session", changed },
        { "a fresh instrument", defaults },
        { "an older state with parameters missing", olderBytes.getMemoryBlock() },
    };

    for (const auto& [name, data] : inputs)
    {
        KelmoraAudioProcessor p;
        // Two undoable edits, one of them undone: both histories hold something.
        p.getUndoManager().beginNewTransaction ("Edit");
        // Written straight into the state tree with the undo manager, so the entry exists at once
        // and does not wait for a parameter change to be flushed.
        p.getParameterState().state.setProperty ("testEdit", 1, &p.getUndoManager());
        // A new transaction keeps the two edits as separate steps; in a single one, the undo below
        // would leave nothing more to undo.
        p.getUndoManager().beginNewTransaction ("Edit again");
        p.getParameterState().state.setProperty ("testEdit", 2, &p.getUndoManager());
        ASSERT_TRUE (p.getUndoManager().undo());
        ASSERT_TRUE (p.getUndoManager().canUndo() && p.getUndoManager().canRedo()) << name;

        p.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_FALSE (p.getUndoManager().canUndo()) << name;
        EXPECT_FALSE (p.getUndoManager().canRedo()) << name;

        // Nor does anything the restore leaves behind on the message thread
        // bring an entry back.
        ASSERT_TRUE (KelmoraTest::runOutPendingWork (p)) << name;
        EXPECT_FALSE (p.getUndoManager().canUndo()) << name;
        EXPECT_FALSE (p.getUndoManager().canRedo()) << name;
    }
}

TEST (ProcessorState, MissingSampleKeepsItsReferenceAndSilencesTheEngine)
{
    SampleFolder files;
    KelmoraAudioProcessor p;
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, files.sine));
    // Shows that the loaded sample can be heard through this helper, so the zero peak further down
    // means that the engine lost it.
    ASSERT_GT (renderNotePeak (p), 0.01f);

    auto tree = treeOf (stateOf (p));
    auto reference = referenceTo (files.folder.getChildFile ("Gone.wav"));
    // Far too short for a SHA-256 digest, so no file can match it by content. The same text must
    // come back in the saved reference.
    reference.sha256 = "00";
    // A ValueTree is a handle to shared data, so changes made through this variable appear in the
    // tree that is restored.
    auto assets = tree.getChildWithName ("ASSETS");
    // Takes out the reference to the sine file first, leaving the missing file as the only sample
    // in the state.
    assets.removeAllChildren (nullptr);
    assets.appendChild (reference.toValueTree ("SAMPLE"), nullptr);
    restoreTree (p, tree);
    waitForSample (p);

    EXPECT_EQ (p.getDocument().getStatusText(), "Missing preset sample: Gone.wav");
    // Exactly zero: the sample loaded before the restore must not keep playing under the missing
    // one's name.
    EXPECT_EQ (renderNotePeak (p), 0.0f);
    const auto saved = treeOf (stateOf (p)).getChildWithName ("ASSETS").getChildWithName ("SAMPLE");
    // Saving again writes the whole reference, hash included, although its file was not found, so
    // the session does not forget which sample it wants.
    EXPECT_EQ (Kelmora::AssetReference::fromValueTree (saved), reference);
    EXPECT_EQ (treeOf (stateOf (p))["samplePath"].toString(), reference.absolutePath);
}

// The file exists but cannot be read as audio. In a restore the earlier sample has to go, unlike a
// failed load by the user, which keeps it.
TEST (ProcessorState, RestoredSampleThatDoesNotDecodeBehavesAsMissing)
{
    SampleFolder files;
    KelmoraAudioProcessor p;
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, files.sine));

    juce::ValueTree tree ("KELMORA_STATE");
    tree.appendChild (juce::ValueTree ("ASSETS"), nullptr);
    tree.getChildWithName ("ASSETS").appendChild (referenceTo (files.notAudio).toValueTree ("SAMPLE"), nullptr);
    restoreTree (p, tree);
    ASSERT_TRUE (waitForSample (p));

    // The exact wording is left open: there must be some message, and it must not be the one
    // describing the earlier sample.
    EXPECT_FALSE (p.getDocument().getStatusText().isEmpty());
    EXPECT_FALSE (p.getDocument().getStatusText().startsWith ("Sine  "));
    EXPECT_EQ (renderNotePeak (p), 0.0f);
    // Both places that name the sample, the plain path and the asset reference, still point to the
    // file that failed.
    const auto saved = treeOf (stateOf (p));
    EXPECT_EQ (saved["samplePath"].toString(), files.notAudio.getFullPathName());
    EXPECT_EQ (saved.getChildWithName ("ASSETS").getChildWithName ("SAMPLE")["fileName"].toString(), "Broken.wav");
}

TEST (ProcessorState, InteractiveLoadFailureKeepsThePreviousSample)
{
    SampleFolder files;
    KelmoraAudioProcessor p;
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, files.sine));

    p.getDocument().sample().loadAsync (files.notAudio, {});
    // Read before the wait, since loadAsync itself sets this text. The bytes go through
    // CharPointer_UTF8 because juce::String expects a plain literal to be ASCII.
    EXPECT_TRUE (p.getDocument().getStatusText() == "Loading Broken.wav" + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")));
    ASSERT_TRUE (waitForSample (p));
    // The failed load leaves file and sound as they were, so the sine is still reported and still
    // plays.
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), files.sine);
    EXPECT_GT (renderNotePeak (p), 0.01f);
}

TEST (ProcessorState, LegacySamplePathRestoresTheSample)
{
    SampleFolder files;
    KelmoraAudioProcessor p;
    // The assets node is present but empty, so the file can only be found through the samplePath
    // property.
    juce::ValueTree tree ("KELMORA_STATE", { { "samplePath", files.sine.getFullPathName() } });
    tree.appendChild (juce::ValueTree ("ASSETS"), nullptr);
    restoreTree (p, tree);
    ASSERT_TRUE (waitForSample (p));
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), files.sine);

    // With neither assets nor a path, the restore clears the sample.
    restoreTree (p, juce::ValueTree ("KELMORA_STATE"));
    // No wait is needed here: clearing happens within the restore, while loading a file runs in
    // the background.
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), juce::File());
    EXPECT_EQ (renderNotePeak (p), 0.0f);
}

TEST (ProcessorState, LoadedStatusDescribesTheSample)
{
    SampleFolder files;
    const auto stereo = files.folder.getChildFile ("Pad.wav");
    // 154350 frames at 44100 Hz last 3.5 s. Together with the two channels and 24 bits, this gives
    // each part of the expected text.
    ASSERT_TRUE (KelmoraTest::writeAudioFile (stereo, KelmoraTest::makeSine (2, 154350, 44100.0, 220.0, 0.5f), 44100.0, 24).wasOk());

    KelmoraAudioProcessor p;
    p.getDocument().sample().loadAsync (stereo, {});
    ASSERT_TRUE (waitForSample (p));
    // The separator carries two spaces on both sides, which is why other tests look for "Sine"
    // followed by two spaces.
    const juce::String bullet ("  " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2")) + "  ");
    EXPECT_EQ (p.getDocument().getStatusText(), "Pad" + bullet + "44.1 kHz" + bullet + "Stereo" + bullet + "24-bit" + bullet + "3.5 s");
}

TEST (ProcessorState, ClearSampleUndoAndRedo)
{
    SampleFolder files;
    KelmoraAudioProcessor p;

    // The renders below play through the Direct engine: switch it on now and
    // write the change into the state, so no parameter change reaches the
    // undo history between the undo and the redo (on a slow machine the
    // state's flush timer could land there and drop the redo step).
    KelmoraTest::useDirectEngine (p);
    p.getParameterState().copyState();
    // Has to follow copyState, which may itself record the engine switch as an undoable change.
    p.getUndoManager().clearUndoHistory();

    p.getDocument().sample().clearWithUndo();
    EXPECT_FALSE (p.getUndoManager().canUndo()) << "nothing loaded, no transaction";

    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, files.sine));

    // With a sample loaded, the same call now clears it and records one named step.
    p.getDocument().sample().clearWithUndo();
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), juce::File());
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Clear sample");
    EXPECT_EQ (renderNotePeak (p), 0.0f);

    ASSERT_TRUE (p.getUndoManager().undo());
    // Undo loads the file again in the background, so the test has to wait; the redo below clears
    // at once and needs no wait.
    ASSERT_TRUE (waitForSample (p));
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), files.sine);
    EXPECT_GT (renderNotePeak (p), 0.01f);

    // The redo step survives only while nothing undoable happens after the undo. The render in
    // between adds nothing, because the Direct engine is already on.
    ASSERT_TRUE (p.getUndoManager().redo());
    EXPECT_EQ (p.getDocument().sample().getLoadedFile(), juce::File());
    EXPECT_EQ (renderNotePeak (p), 0.0f);
}

TEST (ProcessorState, SampleBrowseFolderFallsBackWhenDeleted)
{
    // Content folders of its own: the user's samples folder is made by the
    // once-per-process folder work, which an earlier test may have done elsewhere.
    KelmoraTest::ScopedContentFolders content;
    KelmoraAudioProcessor p;
    KelmoraTest::TemporaryFolder temporary;
    const auto folder = temporary.getChildFile ("Browse");
    ASSERT_TRUE (folder.createDirectory());
    // The folder exists when it is remembered. Whether it still does is decided when it is asked
    // for, so deleting it later leads to the fallback.
    p.getDocument().sample().rememberBrowseDirectory (folder);
    EXPECT_EQ (p.getDocument().sample().getBrowseDirectory(), folder);
    folder.deleteRecursively();
    EXPECT_EQ (p.getDocument().sample().getBrowseDirectory(), p.getDocument().getContentLocator().getUserSamplesDirectory());
    EXPECT_TRUE (p.getDocument().getContentLocator().getUserSamplesDirectory().isDirectory());
}

//==============================================================================
TEST (EditorSizeFile, WritesWidthCommaHeightAndCrLf)
{
    // A product name of its own keeps the test away from the real editor size and lets it delete
    // the whole folder.
    const juce::String product ("KelmoraSizeWrite");
    const auto file = Kelmora::EditorSizePersistence::settingsFile (product);
    EXPECT_TRUE (file.getFullPathName().endsWith ("Pallowen/KelmoraSizeWrite/editor-size.txt"));
    // Removes what an earlier run may have left, so save has to create the folder as well as the
    // file.
    file.getParentDirectory().deleteRecursively();

    // After the size come the smallest width and height, then the largest. The second save shows
    // their effect: 100 by 99999 is written as 980,2160.
    Kelmora::EditorSizePersistence::save (product, 1120, 850, 980, 750, 3200, 2160);
    juce::MemoryBlock bytes;
    // Read as raw bytes, so the line ending is compared exactly as it was written.
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "1120,850\r\n");
    // loadFileAsData appends to the block it is given, so the first content has to go before the
    // second read.
    bytes.reset();

    Kelmora::EditorSizePersistence::save (product, 100, 99999, 980, 750, 3200, 2160);
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "980,2160\r\n");
    file.getParentDirectory().deleteRecursively();
}

TEST (EditorSizeFile, ParseRules)
{
    struct Case
    {
        const char* content; // nullptr: no file
        int width, height;
    };
    // Comma, x and X separate the numbers, spaces and tabs are ignored, and a third number has no
    // effect. If either side is missing, not a number or not above zero, both fall back: "0,900"
    // gives 1200 by 800. Valid numbers are then limited, so 5000,100 becomes 3200 by 750.
    const Case cases[] {
        { nullptr, 1200, 800 },
        { "1400 x 900", 1400, 900 },
        { "1400X900\r\n", 1400, 900 },
        { "  1500,\t1000  ", 1500, 1000 },
        { "0,900", 1200, 800 },
        { "-5,900", 1200, 800 },
        { "wide,tall", 1200, 800 },
        { "1300", 1200, 800 },
        { "", 1200, 800 },
        { "5000,100", 3200, 750 },
        { "1400,900,7", 1400, 900 },
    };

    const juce::String product ("KelmoraSizeParse");
    const auto file = Kelmora::EditorSizePersistence::settingsFile (product);
    for (const auto& c : cases)
    {
        // Each case starts without a file, so the content of the one before cannot answer for it.
        file.deleteFile();
        if (c.content != nullptr)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (c.content);
        }
        // The first pair is the fallback size, followed by the lower and upper limits.
        const auto [w, h] = Kelmora::EditorSizePersistence::load (product, 1200, 800, 980, 750, 3200, 2160);
        EXPECT_EQ (w, c.width) << (c.content ? c.content : "(no file)");
        EXPECT_EQ (h, c.height) << (c.content ? c.content : "(no file)");
    }
    file.getParentDirectory().deleteRecursively();
}

TEST (EditorSizeFile, ProcessorSavesAndRestoresThroughTheFile)
{
    // The processor uses its own product name here, so this is the file it really writes, and the
    // test removes it at the end.
    const auto file = Kelmora::EditorSizePersistence::settingsFile ("Kelmora");
    {
        // This processor ends before the next one is made, so the size can only travel through the
        // file.
        KelmoraAudioProcessor p;
        p.setLastEditorSize (1600, 1100);
        p.saveLastEditorSizeToDisk();
    }
    KelmoraAudioProcessor q;
    // Creating a processor does not read the file: the default width stays until the restore is
    // asked for.
    EXPECT_EQ (q.getLastEditorWidth(), 1120);
    q.restoreLastEditorSizeFromDisk();
    EXPECT_EQ (q.getLastEditorWidth(), 1600);
    EXPECT_EQ (q.getLastEditorHeight(), 1100);
    file.deleteFile();
}

TEST (ProcessorState, ColoursTravelWithTheStateOnlyWhenRecallIsOn)
{
    KelmoraTest::ScopedSharedUiState sharedUi;   // the theme's colours and recall go back after the processor
    KelmoraTest::ScopedFreshHome home;
    KelmoraAudioProcessor p;

    p.getTheme().setColourPresetRecall (false);
    // Set while recall is off. The state leaves the colours out, but the theme keeps the hue,
    // which is then saved once recall is on.
    p.getTheme().setHue (0, 200.0f);
    EXPECT_FALSE (treeOf (stateOf (p)).hasProperty ("uiColours"));

    p.getTheme().setColourPresetRecall (true);
    const auto saved = treeOf (stateOf (p));
    ASSERT_TRUE (saved.hasProperty ("uiColours"));
    // Properties 0 to 4 are the five that each state has, so the colours come sixth.
    EXPECT_EQ (saved.getPropertyName (5).toString(), "uiColours") << "after the editor size";
    EXPECT_TRUE (saved["uiColours"].toString().startsWith ("200.00,"));

    // Another look, then the saved project comes back with its own colours.
    p.getTheme().setHue (0, 90.0f);
    restoreTree (p, saved);
    // The colours may arrive after the restore has returned, so the message loop runs until they
    // do. If they never do, the check below fails.
    KelmoraTest::runMessageLoopUntil ([&] { return std::abs (p.getTheme().settings.hues[0] - 200.0f) < 0.01f; }, 60000);
    EXPECT_NEAR (p.getTheme().settings.hues[0], 200.0f, 0.01f);

    // A state without colours leaves the current ones.
    juce::ValueTree plain ("KELMORA_STATE");
    restoreTree (p, plain);
    ASSERT_TRUE (KelmoraTest::runOutPendingWork (p));
    // 200 is the hue from the earlier restore. It is checked after pending work has run, so a late
    // reset to other colours would be seen.
    EXPECT_NEAR (p.getTheme().settings.hues[0], 200.0f, 0.01f);
}

TEST (ProcessorServices, AFreshUserFolderGetsTheInstrumentsFiles)
{
    KelmoraTest::ScopedFreshHome home;
    // Comes after the home folder has been replaced, so the work done once per process runs again
    // and makes its files there.
    KelmoraTest::imitateNewHostProcess(); // whatever this process made before
    const auto config = home.getHome().getChildFile (".config");
    {
        KelmoraAudioProcessor p;
        EXPECT_EQ (p.getUpdateService().statusText(), "No update check performed.");
        // The shared settings are written on a first start; the update check
        // keeps no file until there is something to keep.
        EXPECT_TRUE (config.getChildFile ("Pallowen Audio/Kelmora/ui-settings.xml").existsAsFile());
        EXPECT_EQ (p.getUpdateService().preferencesFile(), config.getChildFile ("Pallowen/Updates/Kelmora.json"));
        EXPECT_FALSE (p.getUpdateService().preferencesFile().exists());
        EXPECT_TRUE (home.getDocuments().getChildFile ("Pallowen Audio/Kelmora/Samples").isDirectory());

        // Two instances share one settings manager.
        KelmoraAudioProcessor q;
        // Compares addresses: both processors must hold the very same object, not two with equal
        // settings.
        EXPECT_EQ (&p.getTheme(), &q.getTheme());
    }
}

TEST (ProcessorIdentity, OneProgramWithAName)
{
    // Hosts list the program by its name; program changes do nothing.
    KelmoraAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    // Choosing the only valid index must leave the current program at 0.
    p.setCurrentProgram (0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}
