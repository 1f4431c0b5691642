// The processor's randomisers as the control pages and the logo menu use them:
// what each one may touch, the filter's windows and the bounded moves of the
// milder settings, the matrix rules, the whole-instrument exclusions and region
// repair (one undo step per action and repeatable sequences are in
// RandomiserHistoryTests.cpp).

#include "RandomiserTestRig.h"

#include <optional>

using namespace RandomiserTest;
using Kelmora::PlaybackMode;
using Source = Kelmora::ModulationSource;

//==============================================================================
TEST_F (Randomisers, EachSectionTouchesOnlyItsOwnControls)
{
    auto& p = processor;

    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> randomise;
        const char* transaction;
        // An upper limit, not a list of required changes: a control named here may stay put, but
        // one not named must not move.
        std::set<std::string> mayChange;
    };

    // The returned lambda runs long after this call has ended, so it holds copies of the id and
    // the value; only the processor, which outlives the table, is held by reference.
    const auto set = [&] (const char* id, float plainValue) { return [&p, id, plainValue] { setPlainParameter (p, id, plainValue); }; };
    const auto nothing = [] {};

    // Each case first fixes the mode or engine that decides which controls are in play, and that
    // switch is itself missing from the permitted set, so a randomiser that flipped it would fail.
    // Indices outside the range are clamped to the nearest end: -1 acts on the first LFO and 7 on
    // the fourth, while for the wander group -3 gives Wander and 12 gives Deviate.
    const Case cases[] {
        { "LFO 1, free: shape and rate", set (ParamIDs::lfoMode[0], plainValueOf (Kelmora::TimingMode::free)), [&] { p.getRandomiser().randomizeLfo (0); },
          "Randomise LFO 1", { ParamIDs::lfoShape[0], ParamIDs::lfoRate[0] } },
        { "LFO 1, synced: shape and division", set (ParamIDs::lfoMode[0], plainValueOf (Kelmora::TimingMode::sync)), [&] { p.getRandomiser().randomizeLfo (0); },
          "Randomise LFO 1", { ParamIDs::lfoShape[0], ParamIDs::lfoDivision[0] } },
        { "an index below the range is LFO 1", set (ParamIDs::lfoMode[0], plainValueOf (Kelmora::TimingMode::free)), [&] { p.getRandomiser().randomizeLfo (-1); },
          "Randomise LFO 1", { ParamIDs::lfoShape[0], ParamIDs::lfoRate[0] } },
        { "an index above the range is LFO 4", set (ParamIDs::lfoMode[3], plainValueOf (Kelmora::TimingMode::sync)), [&] { p.getRandomiser().randomizeLfo (7); },
          "Randomise LFO 4", { ParamIDs::lfoShape[3], ParamIDs::lfoDivision[3] } },
        { "Wander, free: its rate", set (ParamIDs::wanderMode[0], plainValueOf (Kelmora::TimingMode::free)), [&] { p.getRandomiser().randomizeWander (0); },
          "Randomise Wander", { ParamIDs::wanderRateAll[0] } },
        { "Meander, synced: its division", set (ParamIDs::wanderMode[2], plainValueOf (Kelmora::TimingMode::sync)), [&] { p.getRandomiser().randomizeWander (2); },
          "Randomise Meander", { ParamIDs::wanderDivision[2] } },
        { "an index above the range is Deviate", set (ParamIDs::wanderMode[3], plainValueOf (Kelmora::TimingMode::free)), [&] { p.getRandomiser().randomizeWander (12); },
          "Randomise Deviate", { ParamIDs::wanderRateAll[3] } },
        { "an index below the range is Wander", set (ParamIDs::wanderMode[0], plainValueOf (Kelmora::TimingMode::sync)), [&] { p.getRandomiser().randomizeWander (-3); },
          "Randomise Wander", { ParamIDs::wanderDivision[0] } },
        { "the filter, not its switch", nothing, [&] { p.getRandomiser().randomizeFilter(); },
          "Randomise Filter", { ParamIDs::layer1::filter::type, ParamIDs::layer1::filter::cutoff, ParamIDs::layer1::filter::resonance, ParamIDs::layer1::filter::drive } },
        { "the algorithmic reverb and the mix", set (ParamIDs::layer1::reverb::engine, plainValueOf (Kelmora::ReverbEngine::algorithmic)), [&] { p.getRandomiser().randomizeReverb(); },
          "Randomise Reverb", { ParamIDs::layer1::reverb::model, ParamIDs::layer1::reverb::size, ParamIDs::layer1::reverb::damping, ParamIDs::layer1::reverb::width, ParamIDs::layer1::reverb::mix } },
        { "the convolution reverb and the mix", set (ParamIDs::layer1::reverb::engine, plainValueOf (Kelmora::ReverbEngine::convolution)), [&] { p.getRandomiser().randomizeReverb(); },
          "Randomise Reverb", { ParamIDs::layer1::reverb::trim, ParamIDs::layer1::reverb::normalise, ParamIDs::layer1::reverb::level, ParamIDs::layer1::reverb::cpuSaver, ParamIDs::layer1::reverb::mix } },
        { "Granular with Reverse % shown", [&] { setPlainParameter (p, ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::granular)); setPlainParameter (p, ParamIDs::layer1::grain::spacingMode, 0.0f); },
          [&] { p.getRandomiser().randomizeCurrentEngine(); }, "Randomise Granular Engine",
          { ParamIDs::layer1::grain::position, ParamIDs::layer1::grain::size, ParamIDs::layer1::grain::density, ParamIDs::layer1::grain::scanRate, ParamIDs::layer1::grain::positionJitter,
            ParamIDs::layer1::grain::pitchJitter, ParamIDs::layer1::grain::stereoSpread, ParamIDs::layer1::grain::reverseProbability } },
        { "Granular with Grain spacing shown", [&] { setPlainParameter (p, ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::granular)); setPlainParameter (p, ParamIDs::layer1::grain::spacingMode, 1.0f); },
          [&] { p.getRandomiser().randomizeCurrentEngine(); }, "Randomise Granular Engine",
          { ParamIDs::layer1::grain::position, ParamIDs::layer1::grain::size, ParamIDs::layer1::grain::density, ParamIDs::layer1::grain::scanRate, ParamIDs::layer1::grain::positionJitter,
            ParamIDs::layer1::grain::pitchJitter, ParamIDs::layer1::grain::stereoSpread, ParamIDs::layer1::grain::spacing } },
        { "Spectral, freeze left alone", set (ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::spectral)), [&] { p.getRandomiser().randomizeCurrentEngine(); }, "Randomise Spectral Engine",
          { ParamIDs::layer1::spectral::stretch, ParamIDs::layer1::spectral::windowSize, ParamIDs::layer1::spectral::smear, ParamIDs::layer1::spectral::phaseRandomness, ParamIDs::layer1::spectral::scanRate } },
        { "Transwave", set (ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::transwave)), [&] { p.getRandomiser().randomizeCurrentEngine(); }, "Randomise Transwave Engine",
          { ParamIDs::layer1::transwave::position, ParamIDs::layer1::transwave::cycle, ParamIDs::layer1::transwave::scan, ParamIDs::layer1::transwave::seam } },
    };

    ChangeWatcher watcher (p);

    // Wild shows that the controls really are reached, mild that the same limits hold when values
    // move just a little.
    for (const int amount : { 2, 0 })
    {
        p.getTheme().setRandomiseAmount (amount);

        for (const auto& c : cases)
        {
            const auto context = std::string (c.what) + (amount == 0 ? " (mild)" : " (wild)");
            // Preparation comes before the snapshot, so the switch it sets is not mistaken for the
            // randomiser's work.
            c.prepare();
            const auto before = plainValues (p);
            const int counter = p.getRandomiser().actionCount();
            // The result is dropped on purpose: this delivers anything preparation has posted and
            // resets the watcher, so the check at the end hears the randomise action alone.
            watcher.heardAfterMessages();

            c.randomise();

            const auto changed = changedBetween (before, plainValues (p));
            for (const auto& id : changed)
                EXPECT_EQ (c.mayChange.count (id), 1u) << context << ": " << id << " changed";
            // A mild move can be smaller than a control's grid step and snap back to the old
            // value, so a visible change is demanded from wild only.
            if (amount == 2)
            {
                EXPECT_FALSE (changed.empty()) << context;
            }

            // The counter goes up by one even when every value lands where it was.
            EXPECT_EQ (p.getRandomiser().actionCount(), counter + 1) << context;
            // With nothing changed there may be no new undo step, and the description could belong
            // to an earlier action.
            if (! changed.empty())
            {
                EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String (c.transaction)) << context;
            }
            // The blend lives in the namespace and not in the processor, so a value other than 1
            // left behind would still be there when the next action starts.
            EXPECT_EQ (Kelmora::randomiseBlend, 1.0f) << context << ": the blend is back";
            EXPECT_FALSE (watcher.heardAfterMessages()) << context << ": a section randomise does not broadcast";
        }
    }
}

// The delay's mode is itself randomised, and the new mode, not the old one, must decide whether
// the time or the division moves. The fixture's fresh home starts at wild, so no amount is set
// here.
TEST_F (Randomisers, DelayChoosesTimeOrDivisionAfterItsModeHasMoved)
{
    auto& p = processor;
    const std::set<std::string> delayControls { ParamIDs::layer1::delay::mode, ParamIDs::layer1::delay::time, ParamIDs::layer1::delay::division, ParamIDs::layer1::delay::modifier,
                                                ParamIDs::layer1::delay::feedback, ParamIDs::layer1::delay::pingPong, ParamIDs::layer1::delay::mix };
    // Forty rounds prove something only if both modes turn up, and above all a round that turns
    // from free to sync, since that is where the old and the new mode disagree.
    bool sawSync = false, sawFree = false, sawTurnSync = false;

    for (int round = 0; round < 40; ++round)
    {
        const auto before = plainValues (p);
        p.getRandomiser().randomizeDelay();
        const auto after = plainValues (p);
        const auto context = "round " + std::to_string (round);

        for (const auto& id : changedBetween (before, after))
            EXPECT_EQ (delayControls.count (id), 1u) << context << ": " << id << " changed";
        EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Randomise Delay");
        // Feedback is kept to the lower 86 percent of its range; the extra 0.001 allows for
        // snapping and rounding.
        EXPECT_LE (normalised (p, ParamIDs::layer1::delay::feedback), 0.86f + 1.0e-3f) << context;

        // Branches on the mode found after the action. Suppose a round turns free into sync: a
        // randomiser that had looked at the old mode would have moved the time, and the comparison
        // below would catch it.
        if (after.at (ParamIDs::layer1::delay::mode) >= 0.5f)
        {
            sawSync = true;
            sawTurnSync |= before.at (ParamIDs::layer1::delay::mode) < 0.5f;
            // Only the untouched control is checked, because a division drawn from a short list
            // may well repeat.
            EXPECT_EQ (after.at (ParamIDs::layer1::delay::time), before.at (ParamIDs::layer1::delay::time)) << context;
        }
        else
        {
            sawFree = true;
            // Here a change is demanded as well: in free mode the time must leave its old value in
            // each round, while division and modifier stay exactly as they were.
            EXPECT_NE (after.at (ParamIDs::layer1::delay::time), before.at (ParamIDs::layer1::delay::time)) << context;
            EXPECT_EQ (after.at (ParamIDs::layer1::delay::division), before.at (ParamIDs::layer1::delay::division)) << context;
            EXPECT_EQ (after.at (ParamIDs::layer1::delay::modifier), before.at (ParamIDs::layer1::delay::modifier)) << context;
        }
    }

    EXPECT_TRUE (sawSync && sawFree && sawTurnSync);
}

//==============================================================================
TEST_F (Randomisers, FilterStaysInItsWindowsAndMilderSettingsMoveBySmallShares)
{
    auto& p = processor;

    struct Window
    {
        const char* id;
        // Both limits are normalised, from 0 to 1, and not in the control's own unit.
        float low, high;
    };
    const Window windows[] { { ParamIDs::layer1::filter::cutoff, 0.4f, 0.6f },
                             { ParamIDs::layer1::filter::resonance, 0.0f, 0.5f },
                             { ParamIDs::layer1::filter::drive, 0.0f, 0.5f } };

    // WILD takes the drawn values: inside the windows, spread across them.
    for (const bool enabled : { false, true })
    {
        // The randomiser must work the same with the filter off as with it on, and must not switch
        // it.
        setPlainParameter (p, ParamIDs::layer1::filter::enabled, enabled ? 1.0f : 0.0f);
        std::map<std::string, std::pair<float, float>> spread;
        std::set<int> types;

        for (int round = 0; round < 60; ++round)
        {
            p.getRandomiser().randomizeFilter();
            for (const auto& w : windows)
            {
                const float value = normalised (p, w.id);
                // Wild jumps straight to the drawn value, so the value before the action plays no
                // part and the allowance is measured around the landing point alone.
                const float grid = gridAllowance (p, w.id, plainValue (p, w.id), plainValue (p, w.id));
                EXPECT_GE (value, w.low - grid) << w.id;
                EXPECT_LE (value, w.high + grid) << w.id;
                // The pair starts inverted, lowest at 1 and highest at 0, so the first value
                // replaces both: 0.5 gives 0.5 and 0.5. On later rounds try_emplace leaves the
                // stored pair as it is, and the references write straight into the map.
                auto& [lowest, highest] = spread.try_emplace (w.id, 1.0f, 0.0f).first->second;
                lowest = std::min (lowest, value);
                highest = std::max (highest, value);
            }
            types.insert (choiceAt (p, ParamIDs::layer1::filter::type));
            EXPECT_EQ (plainValue (p, ParamIDs::layer1::filter::enabled) >= 0.5f, enabled) << "the switch is left alone";
        }

        // Staying inside a window is not enough, as a constant would do that too. The values must
        // also reach the outer tenth at each end: for the cutoff, below 0.42 and above 0.58; for
        // resonance and drive, below 0.05 and above 0.45.
        for (const auto& w : windows)
        {
            EXPECT_LT (spread[w.id].first, w.low + 0.1f * (w.high - w.low)) << w.id;
            EXPECT_GT (spread[w.id].second, w.high - 0.1f * (w.high - w.low)) << w.id;
        }
        EXPECT_GE (types.size(), 8u) << "the type is drawn across its list";
    }

    // MILD and MEDIUM move each value that share of the way towards a target
    // inside its window; the type moves by at most one entry.
    struct Setting
    {
        int amount;
        // The fraction of the distance from the current value to the drawn target that one action
        // covers.
        float share;
    };

    for (const auto setting : { Setting { 0, 0.08f }, Setting { 1, 0.28f } })
    {
        p.getTheme().setRandomiseAmount (setting.amount);

        // The starts lie below, inside and above the windows, so values are pulled in from either
        // side as well as moved within.
        for (const float start : { 0.0f, 0.3f, 0.5f, 1.0f })
        {
            for (const auto& w : windows)
                setNormalised (p, w.id, start);
            setNormalised (p, ParamIDs::layer1::filter::type, start);

            // The controls are not reset between rounds, so each round continues from where the
            // last one landed and tests a new starting value.
            for (int round = 0; round < 5; ++round)
            {
                std::map<std::string, float> before, plainBefore;
                for (const char* id : { ParamIDs::layer1::filter::type, ParamIDs::layer1::filter::cutoff, ParamIDs::layer1::filter::resonance, ParamIDs::layer1::filter::drive })
                {
                    // Bounds are worked out on normalised values, but the grid allowance needs
                    // plain ones, so both are kept.
                    before[id] = normalised (p, id);
                    plainBefore[id] = plainValue (p, id);
                }

                p.getRandomiser().randomizeFilter();

                for (const auto& w : windows)
                {
                    // The target lies somewhere between the window's limits, so the result lies
                    // between the share of the way to the low limit and to the high one. From 1.0
                    // at 28 percent the cutoff must land between 1 - 0.28 x 0.6 = 0.832 and 1 -
                    // 0.28 x 0.4 = 0.888, still outside its window; from 0 at 8 percent, between
                    // 0.032 and 0.048.
                    const float b = before[w.id], value = normalised (p, w.id);
                    const float grid = gridAllowance (p, w.id, plainBefore[w.id], plainValue (p, w.id));
                    EXPECT_GE (value, b + setting.share * (w.low - b) - grid) << w.id << " from " << b;
                    EXPECT_LE (value, b + setting.share * (w.high - b) + grid) << w.id << " from " << b;
                }

                // The type's target may be any entry: it moves the share, then lands on an entry.
                const char* type = ParamIDs::layer1::filter::type;
                // With the target anywhere from 0 to 1, the distance is at most 1 and the move at
                // most the share itself. Snapping to a list entry can add to that, which the
                // allowance covers with one step.
                EXPECT_LE (std::abs (normalised (p, type) - before[type]),
                           setting.share + gridAllowance (p, type, plainBefore[type], plainValue (p, type)));
            }
        }
    }
}

//==============================================================================
TEST_F (Randomisers, MatrixFollowsTheEngineTheSwitchesAndTheSourcesInUse)
{
    auto& p = processor;

    struct Case
    {
        const char* what;
        MatrixSetting setting;
        // Counted from 0, so 23 is the twenty-fourth slot.
        int performanceSlot;      // -1 for none
        Source performanceSource;
        // A performance source counts as in use only when its slot is enabled. One sitting in a
        // disabled slot must not bring the group into the draw.
        bool performanceSlotEnabled;
    };

    // One source in use opens the whole group: with velocity alone planted, the mod wheel and the
    // amp envelope must turn up too. Slot 23 lies beyond the 16 that a randomised matrix may fill,
    // so the search has to cover slots past those. The transwave case has grain spacing shown,
    // which must make no difference outside the granular engine.
    const Case cases[] {
        { "Granular, Reverse % shown, free delay", { PlaybackMode::granular, false, false, false }, -1, Source::off, false },
        { "Granular, Grain spacing shown, synced delay, velocity in use", { PlaybackMode::granular, true, true, true }, 23, Source::velocity, true },
        { "Spectral, free delay, a disabled slot with the mod wheel", { PlaybackMode::spectral, false, false, false }, 4, Source::modWheel, false },
        { "Transwave, synced delay, the amp envelope in use", { PlaybackMode::transwave, true, true, true }, 0, Source::ampEnvelope, true },
    };

    MatrixSeen overall;

    for (const auto& c : cases)
    {
        // Nothing of the previous case is in use.
        for (const char* id : ParamIDs::modSlotEnabled)
            setPlainParameter (p, id, 0.0f);

        setPlainParameter (p, ParamIDs::layer1::engine::mode, plainValueOf (c.setting.engine));
        setPlainParameter (p, ParamIDs::layer1::grain::spacingMode, c.setting.spacingShown ? 1.0f : 0.0f);
        setPlainParameter (p, ParamIDs::layer1::delay::mode, plainValueOf (c.setting.delaySynced ? Kelmora::TimingMode::sync : Kelmora::TimingMode::free));
        // Starts empty for each case, since the final comparison is against this case's rules
        // alone.
        MatrixSeen seen;

        for (int round = 0; round < 50; ++round)
        {
            // Planted again in every round, because the randomiser rewrites all slots: those it
            // does not fill are cleared, and slot 23 would be among them after the first round.
            if (c.performanceSlot >= 0)
            {
                const auto k = (size_t) c.performanceSlot;
                setPlainParameter (p, ParamIDs::modSlotSource[k], (float) c.performanceSource);
                setPlainParameter (p, ParamIDs::modSlotDestination[k], (float) Kelmora::ModulationDestination::filterCutoff);
                setPlainParameter (p, ParamIDs::modSlotEnabled[k], c.performanceSlotEnabled ? 1.0f : 0.0f);
            }

            const int counter = p.getRandomiser().actionCount();
            p.getRandomiser().randomizeModulationMatrix();
            EXPECT_EQ (p.getRandomiser().actionCount(), counter + 1);
            EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Randomise Modulation Matrix");
            expectMatrixFollows (p, c.setting, seen, std::string (c.what) + ", round " + std::to_string (round));
        }

        // Everything the rules allow is drawn, not just a part of it.
        EXPECT_EQ (seen.sources, allowedSources (c.setting)) << c.what;
        // Equality works in both directions: an entry outside the rules fails, and so does a
        // permitted one that never came up in fifty rounds.
        EXPECT_EQ (seen.destinations, allowedDestinations (c.setting)) << c.what;
        overall.filledCounts.insert (seen.filledCounts.begin(), seen.filledCounts.end());
    }

    // The set is sorted, so its first and last entries are the smallest and largest number of
    // filled slots over the 200 rounds. Both ends of the permitted span must have been reached.
    EXPECT_EQ (*overall.filledCounts.begin(), 1);
    EXPECT_EQ (*overall.filledCounts.rbegin(), 16);
}

//==============================================================================
TEST_F (Randomisers, WholeInstrumentKeepsTheExcludedControlsAndAPlayableRegion)
{
    auto& p = processor;
    const char* kept[] { ParamIDs::layer1::output::gain, ParamIDs::layer1::amp::attack, ParamIDs::layer1::amp::release, ParamIDs::layer1::output::pan, ParamIDs::global::outputGain,
                         ParamIDs::layer1::sample::bypassEngine, ParamIDs::layer1::sample::playbackLoop, ParamIDs::layer1::sample::normalise, ParamIDs::layer1::sample::loop,
                         ParamIDs::layer1::sample::reloop, ParamIDs::layer1::sample::loopShift, ParamIDs::layer1::spectral::freeze };

    // Away from their defaults, so a reset would show too.
    for (const char* id : kept)
        setNormalised (p, id, normalised (p, id) > 0.5f ? 0.3f : 0.7f);

    struct Case
    {
        Strength strength;
        const char* transaction;
        // The largest part of its range by which one action may move a value; 1 sets no limit and
        // turns that check off.
        float share;
    };

    // Gathers the changed ids over all 75 rounds, as a single round need not reach every control.
    std::set<std::string> everChanged;
    ChangeWatcher watcher (p);

    // Nothing is reset between strengths, so each round starts from whatever the previous one
    // left.
    for (const auto c : { Case { Strength::mild, "Mild Mutation", 0.08f },
                          Case { Strength::medium, "Medium Mutation", 0.28f },
                          Case { Strength::wild, "Wild Randomise", 1.0f } })
    {
        for (int round = 0; round < 25; ++round)
        {
            const auto context = std::string (c.transaction) + ", round " + std::to_string (round);
            const auto before = plainValues (p);
            std::map<std::string, float> normalisedBefore;
            for (const char* id : ParamIDs::allParameterIDs)
                normalisedBefore[id] = normalised (p, id);
            const int counter = p.getRandomiser().actionCount();

            p.getRandomiser().randomizePlugin (c.strength);

            const auto after = plainValues (p);
            EXPECT_EQ (p.getRandomiser().actionCount(), counter + 1) << context;
            EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String (c.transaction)) << context;
            // Unlike the section actions, a whole-instrument action must broadcast. Reading the
            // flag also resets it for the next round.
            EXPECT_TRUE (watcher.heardAfterMessages()) << context;

            for (const char* id : kept)
                EXPECT_EQ (after.at (id), before.at (id)) << context << ": " << id;

            // Only the engine that is now chosen has its own controls moved.
            const auto engine = Kelmora::choiceAt<PlaybackMode> (choiceAt (p, ParamIDs::layer1::engine::mode));
            // The engine is read after the action, which may have changed it. If granular has just
            // given way to spectral, the grain controls must be untouched although granular was
            // active before.
            for (const char* id : ParamIDs::allParameterIDs)
            {
                const std::string s (id);
                // The group is recognised by a segment of the id, with its dots on both sides so
                // that a longer word does not match. An id outside the three groups yields no
                // group and is passed over here.
                const auto group = s.find (".grain.") != std::string::npos       ? std::optional (PlaybackMode::granular)
                                   : s.find (".spectral.") != std::string::npos  ? std::optional (PlaybackMode::spectral)
                                   : s.find (".transwave.") != std::string::npos ? std::optional (PlaybackMode::transwave)
                                                                                 : std::nullopt;
                if (group.has_value() && group != engine)
                {
                    EXPECT_EQ (after.at (id), before.at (id)) << context << ": " << id;
                }
            }

            // Mild and medium move each value by at most their share of its range.
            if (c.share < 1.0f)
            {
                for (const char* id : ParamIDs::allParameterIDs)
                {
                    // These do not move by shares. Slots are held to the matrix rules further
                    // down, and repairing the region can push its end much further: with a start
                    // of 0.7 and an end of 0.3, the end goes to 0.9.
                    if (isSlotParameter (id) || std::strcmp (id, ParamIDs::layer1::sample::start) == 0 || std::strcmp (id, ParamIDs::layer1::sample::end) == 0)
                        continue;
                    // A mild action may take 0.50 anywhere from 0.42 to 0.58, plus the allowance
                    // for snapping.
                    EXPECT_LE (std::abs (normalised (p, id) - normalisedBefore.at (id)),
                               c.share + gridAllowance (p, id, before.at (id), after.at (id)))
                        << context << ": " << id;
                }
            }

            // The two markers must be more than 0.001 apart, so merely being in order is not
            // enough.
            EXPECT_GT (after.at (ParamIDs::layer1::sample::end), after.at (ParamIDs::layer1::sample::start) + 0.001f) << context;

            MatrixSeen seen;
            // The setting is read back after the action, because the matrix has to suit the engine
            // and delay mode chosen by that same action. Performance sources are not expected,
            // since the test plants none and the randomiser must not introduce them by itself.
            expectMatrixFollows (p, { engine, p.getRandomiser().isGrainSpacingMode(), plainValue (p, ParamIDs::layer1::delay::mode) >= 0.5f, false }, seen, context);

            // Collected for the closing check, which asks that each control it lists has moved at
            // least once.
            for (const auto& id : changedBetween (before, after))
                everChanged.insert (id);
        }
    }

    // Everything else is in play: the switches of the effects, the reverb
    // engine, the sequencers, the region, tuning and reverse.
    for (const char* id : { ParamIDs::layer1::filter::enabled, ParamIDs::layer1::delay::enabled, ParamIDs::layer1::reverb::enabled, ParamIDs::layer1::reverb::engine,
                            ParamIDs::layer1::sample::start, ParamIDs::layer1::sample::end, ParamIDs::layer1::sample::reverse, ParamIDs::layer1::pitch::coarse,
                            ParamIDs::layer1::output::width, ParamIDs::seqSteps[1][15], ParamIDs::seqAuto[0], ParamIDs::wanderRetriggerAll[3], ParamIDs::layer1::engine::mode })
        EXPECT_EQ (everChanged.count (id), 1u) << id;
}

// Repair places the end 0.2 above the start, and first brings a start that is too near the end of
// the sample back to 0.65. A region that is already playable must pass through with just its mild
// moves.
TEST_F (Randomisers, RegionRepairGivesAnEndAboveTheStart)
{
    auto& p = processor;

    struct Case
    {
        const char* what;
        float start, end;                   // plain, before a mild mutation
        // Plain values. Where both are the same, the start must land on that exact point.
        float lowestStart, highestStart;    // where the start may land
        bool repaired;
    };

    // A mild mutation moves the markers by at most 0.08 of their ranges
    // (0.0792 and 0.0792), so these starts and ends stay on their side.
    const Case cases[] {
        { "start near the end of the sample, end near its start", 0.99f, 0.01f, 0.65f, 0.65f, true },
        { "start above the end, not near the end of the sample", 0.7f, 0.3f, 0.62f, 0.78f, true },
        { "a playable region is left as mutated", 0.3f, 0.7f, 0.22f, 0.38f, false },
    };

    for (const auto& c : cases)
    {
        for (int round = 0; round < 10; ++round)
        {
            // Both markers are set again in each round, since the previous one has moved or
            // repaired them.
            setPlainParameter (p, ParamIDs::layer1::sample::start, c.start);
            setPlainParameter (p, ParamIDs::layer1::sample::end, c.end);
            p.getRandomiser().randomizePlugin (Strength::mild);

            const float start = plainValue (p, ParamIDs::layer1::sample::start), end = plainValue (p, ParamIDs::layer1::sample::end);
            EXPECT_GE (start, c.lowestStart - 1.0e-5f) << c.what;
            EXPECT_LE (start, c.highestStart + 1.0e-5f) << c.what;
            if (c.repaired)
            {
                // Measured from the start as it came out, not from the one put in, because the
                // mutation has moved it.
                EXPECT_NEAR (end, std::min (start + 0.2f, 1.0f), 1.0e-5f) << c.what;
            }
            else
            {
                // The end may differ by its own mild move only; a repair would have tied it to the
                // start instead.
                EXPECT_NEAR (end, c.end, 0.0792f + 1.0e-5f) << c.what;
            }
        }
    }

    // WILD draws both markers anywhere; the region always comes out playable.
    for (int round = 0; round < 60; ++round)
    {
        // Rounds follow on from each other without a reset, so the rule is tested from sixty
        // different drawn states.
        p.getRandomiser().randomizePlugin (Strength::wild);
        EXPECT_GT (plainValue (p, ParamIDs::layer1::sample::end), plainValue (p, ParamIDs::layer1::sample::start) + 0.001f);
    }
}
