// The randomisers' history and repeatability: one undo step per action, the
// randomiser on a bare parameter state, the grain-spacing switch, sequences that
// repeat in another process, and randomised patches that play safely.

#include "RandomiserTestRig.h"

using namespace RandomiserTest;


//==============================================================================
TEST_F (Randomisers, OneUndoRevertsEachActionAndRedoBringsItBack)
{
    auto& p = processor;

    struct Case
    {
        const char* transaction;
        std::function<void()> act;
    };

    const Case cases[] {
        { "Wild Randomise", [&] { p.getRandomiser().randomizePlugin (Strength::wild); } },
        { "Medium Mutation", [&] { p.getRandomiser().randomizePlugin (Strength::medium); } },
        { "Mild Mutation", [&] { p.getRandomiser().randomizePlugin (Strength::mild); } },
        { "Randomise Modulation Matrix", [&] { p.getRandomiser().randomizeModulationMatrix(); } },
        { "Randomise LFO 3", [&] { p.getRandomiser().randomizeLfo (2); } },
        { "Randomise Ramble", [&] { p.getRandomiser().randomizeWander (1); } },
        { "Randomise Filter", [&] { p.getRandomiser().randomizeFilter(); } },
        { "Randomise Delay", [&] { p.getRandomiser().randomizeDelay(); } },
        { "Randomise Reverb", [&] { p.getRandomiser().randomizeReverb(); } },
        { "Randomise Granular Engine", [&] { setPlainParameter (p, ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::granular)); p.getRandomiser().randomizeCurrentEngine(); } },
        { "Show Grain Spacing", [&] { setPlainParameter (p, ParamIDs::layer1::grain::spacingMode, 0.0f); p.getRandomiser().toggleGrainSpacingMode(); } },
    };

    for (const auto& c : cases)
    {
        // A knob move just before, not yet written into the history: it
        // stays a step of its own.
        p.getUndoManager().beginNewTransaction();
        setNormalised (p, ParamIDs::layer1::pitch::fine, normalised (p, ParamIDs::layer1::pitch::fine) > 0.5f ? 0.25f : 0.75f);
        const auto afterKnob = plainValues (p);

        c.act();
        const auto randomised = plainValues (p);
        EXPECT_FALSE (changedBetween (afterKnob, randomised).empty()) << c.transaction;
        EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String (c.transaction));

        p.getDocument().undoSteps().undo();
        expectSameValues (plainValues (p), afterKnob, std::string ("undo of ") + c.transaction);

        // A host reading the state in between writes every pending value
        // into it: the undone values add no step and keep the redo.
        juce::MemoryBlock hostState;
        p.getStateInformation (hostState);
        EXPECT_TRUE (p.getUndoManager().canRedo()) << c.transaction;
        EXPECT_EQ (p.getUndoManager().getRedoDescription(), juce::String (c.transaction));

        p.getDocument().undoSteps().redo();
        expectSameValues (plainValues (p), randomised, std::string ("redo of ") + c.transaction);

        p.getDocument().undoSteps().undo();
        p.getDocument().undoSteps().undo();
        EXPECT_NE (plainValue (p, ParamIDs::layer1::pitch::fine), afterKnob.at (ParamIDs::layer1::pitch::fine)) << c.transaction << ": the knob move is its own step";
        p.getDocument().undoSteps().redo();
        expectSameValues (plainValues (p), afterKnob, std::string ("knob redone after ") + c.transaction);
    }
}

// The randomiser on its own, on a bare parameter state with an undo history
// of the test's: given the instrument's seed it draws what the instrument
// draws, each action is one named step of that history, and the whole
// randomiser and the switch report their change once each.
TEST_F (Randomisers, WorksOnABareParameterStateAndDrawsWhatTheInstrumentDraws)
{
    juce::UndoManager history;
    KelmoraTest::ParameterTestProcessor bare (Kelmora::ParameterLayout::create(), &history);
    juce::CriticalSection lock;
    int changes = 0;
    Kelmora::Randomiser randomiser (bare.parameters, history, lock, juce::Random { 0x4b656c6d },
                                    [] { return 2; }, [&] { ++changes; });

    const std::function<void (Kelmora::Randomiser&)> actions[] {
        [] (Kelmora::Randomiser& r) { r.randomizePlugin (Strength::wild); },
        [] (Kelmora::Randomiser& r) { r.randomizeFilter(); },
        [] (Kelmora::Randomiser& r) { r.randomizeModulationMatrix(); },
        [] (Kelmora::Randomiser& r) { r.toggleGrainSpacingMode(); },
        [] (Kelmora::Randomiser& r) { r.randomizeCurrentEngine(); },
        [] (Kelmora::Randomiser& r) { r.randomizeDelay(); },
    };

    // Plain values: a switch may hold a fraction of its travel, which an
    // undo brings back as the switch's position.
    const auto bareValues = [&]
    {
        std::map<std::string, float> values;
        for (const char* id : ParamIDs::allParameterIDs)
        {
            const auto* parameter = bare.parameters.getParameter (id);
            values[id] = parameter->convertFrom0to1 (parameter->getValue());
        }
        return values;
    };

    std::map<std::string, float> beforeLast;
    juce::String stepBeforeLast;
    for (const auto& act : actions)
    {
        beforeLast = bareValues();
        stepBeforeLast = history.getUndoDescription();
        act (randomiser);
        act (processor.getRandomiser());
    }

    for (const char* id : ParamIDs::allParameterIDs)
        EXPECT_EQ (bare.parameters.getParameter (id)->getValue(), normalised (processor, id)) << id;

    EXPECT_EQ (randomiser.actionCount(), 5);
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (history.getUndoDescription(), "Randomise Delay");

    ASSERT_NE (bareValues(), beforeLast);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (history.getUndoDescription(), stepBeforeLast);
    expectSameValues (bareValues(), beforeLast, "after one undo");
}

TEST_F (Randomisers, SpacingSwitchIsOneUndoStepAndNoRandomise)
{
    auto& p = processor;
    ChangeWatcher watcher (p);
    setPlainParameter (p, ParamIDs::layer1::grain::reverseProbability, 0.4f);
    setPlainParameter (p, ParamIDs::layer1::grain::spacing, 120.0f);
    const auto before = plainValues (p);
    const int counter = p.getRandomiser().actionCount();
    ASSERT_FALSE (p.getRandomiser().isGrainSpacingMode());

    p.getRandomiser().toggleGrainSpacingMode();
    EXPECT_TRUE (p.getRandomiser().isGrainSpacingMode());
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Show Grain Spacing");
    EXPECT_TRUE (watcher.heardAfterMessages());
    EXPECT_EQ (changedBetween (before, plainValues (p)), std::set<std::string> { ParamIDs::layer1::grain::spacingMode });

    p.getRandomiser().toggleGrainSpacingMode();
    EXPECT_FALSE (p.getRandomiser().isGrainSpacingMode());
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Show Reverse");
    EXPECT_TRUE (watcher.heardAfterMessages());
    EXPECT_EQ (p.getRandomiser().actionCount(), counter) << "the switch is no randomise";
    expectSameValues (plainValues (p), before, "after two switches");

    // Two steps back: on, then off again.
    p.getDocument().undoSteps().undo();
    EXPECT_TRUE (p.getRandomiser().isGrainSpacingMode());
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Show Grain Spacing");
    p.getDocument().undoSteps().undo();
    EXPECT_FALSE (p.getRandomiser().isGrainSpacingMode());
    EXPECT_NE (p.getUndoManager().getUndoDescription(), "Show Grain Spacing");
}

//==============================================================================
// Run only as the other process of the next test: prints the values that the
// fixed sequence leaves behind in a fresh instance.
TEST_F (Randomisers, DISABLED_SequenceInAnotherProcess)
{
    runRandomiseSequence (processor);
    for (const auto& [id, bits] : exactValues (processor))
        std::cout << valueLinePrefix << id << " " << bits << std::endl;
}

TEST_F (Randomisers, SequencesRepeatExactlyInSeparateProcesses)
{
    const auto runInAnotherProcess = []
    {
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        const bool started = child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                                              "--gtest_filter=Randomisers.DISABLED_SequenceInAnotherProcess" },
                                          juce::ChildProcess::wantStdOut);
        EXPECT_TRUE (started);
        const auto output = started ? child.readAllProcessOutput() : juce::String();
        EXPECT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        return parseValueLines (output);
    };

    const auto first = runInAnotherProcess();
    const auto second = runInAnotherProcess();
    ASSERT_EQ (first.size(), ParamIDs::parameterCount);
    EXPECT_EQ (first, second);

    // This process gives the same again, and the sequence did change things.
    auto& p = processor;
    const auto defaults = exactValues (p);
    runRandomiseSequence (p);
    EXPECT_EQ (exactValues (p), first);

    size_t moved = 0;
    for (const auto& [id, bits] : first)
        moved += bits != defaults.at (id) ? 1u : 0u;
    EXPECT_GT (moved, ParamIDs::parameterCount / 2);
}

//==============================================================================
// Several hundred randomised patches, each played briefly with a loaded
// sample: the engines, effects and matrix under every combination the
// randomisers reach, always finite and below the safety limiter's ceiling.
TEST_F (Randomisers, RandomisedPatchesPlayFiniteAndBelowTheCeiling)
{
    auto& p = processor;
    constexpr double rate = 44100.0;
    constexpr int block = 256;

    KelmoraTest::TemporaryFolder files;
    auto audio = KelmoraTest::makeSine (2, 44100, rate, 220.0, 0.8f);
    auto noise = juce::Random (7);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.addSample (1, i, 0.2f * (noise.nextFloat() * 2.0f - 1.0f));
    const auto sample = files.getChildFile ("Randomised.wav");
    ASSERT_TRUE (KelmoraTest::writeAudioFile (sample, audio, rate, 16).wasOk());
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, sample));

    p.setPlayConfigDetails (0, 2, rate, block);
    p.prepareToPlay (rate, block);

    const std::function<void()> sectionActions[] {
        [&] { p.getRandomiser().randomizeCurrentEngine(); }, [&] { p.getRandomiser().randomizeFilter(); }, [&] { p.getRandomiser().randomizeDelay(); },
        [&] { p.getRandomiser().randomizeReverb(); },        [&] { p.getRandomiser().randomizeLfo (1); },  [&] { p.getRandomiser().randomizeWander (3); },
        [&] { p.getRandomiser().toggleGrainSpacingMode(); },
    };

    juce::AudioBuffer<float> buffer (2, block);
    float loudest = 0.0f;

    for (int patch = 0; patch < 300; ++patch)
    {
        p.getRandomiser().randomizePlugin ((Strength) (patch % 3));
        sectionActions[(size_t) patch % std::size (sectionActions)]();

        const int note = 36 + (patch * 7) % 48;
        for (int b = 0; b < 6; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (30 + patch % 98)), 0);
            if (b == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), block / 2);

            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float x = buffer.getSample (c, i);
                    ASSERT_TRUE (std::isfinite (x)) << "patch " << patch;
                    loudest = std::max (loudest, std::abs (x));
                }
        }
    }

    EXPECT_LE (loudest, Kelmora::MasterSafetyLimiter::ceiling + 1.0e-6f);
    EXPECT_GT (loudest, 0.01f) << "the patches were heard";
    p.releaseResources();
}
