// The processor's randomisers as the control pages and the logo menu use them:
// what each one may touch, the filter's windows and the bounded moves of the
// milder settings, the matrix rules, the whole-instrument exclusions and region
// repair, one undo step per action, the grain-spacing switch, sequences that
// repeat in another process, and randomised patches that play safely.

#include <gtest/gtest.h>

#include "core/ModulationIds.h"
#include "core/ParamIDs.h"
#include "core/ParameterLayout.h"
#include "core/PluginProcessor.h"
#include "dsp/MasterSafetyLimiter.h"
#include "support/ContentTestFolders.h"
#include "support/ParameterTestProcessor.h"
#include "support/ProcessorDocuments.h"
#include "support/ProcessorSound.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <set>

namespace
{
using KelmoraTest::normalised;
using KelmoraTest::plainValue;
using KelmoraTest::setNormalised;
using Strength = Kelmora::Randomiser::Strength;
using KelmoraTest::runMessageLoopFor;
using KelmoraTest::setPlainParameter;
namespace ParamIDs = Kelmora::ParamIDs;

// Rounds instead of casting alone, because a choice held as a float may come back as 2.9999, which
// a plain cast would turn into entry 2 instead of 3.
int choiceAt (KelmoraAudioProcessor& p, const char* id)
{
    return (int) std::lround (plainValue (p, id));
}

// Every parameter's plain value, in walk order.
std::map<std::string, float> plainValues (KelmoraAudioProcessor& p)
{
    std::map<std::string, float> values;
    for (const char* id : ParamIDs::allParameterIDs)
        values[id] = plainValue (p, id);
    return values;
}

// Compares the floats exactly, so a change of a single grid step counts. Both maps must hold the
// same IDs, as two results of plainValues do; at() throws for an ID that the second one lacks.
std::set<std::string> changedBetween (const std::map<std::string, float>& before, const std::map<std::string, float>& after)
{
    std::set<std::string> changed;
    for (const auto& [id, value] : before)
        if (after.at (id) != value)
            changed.insert (id);
    return changed;
}

// The tolerance is absolute for values up to 1 and relative above: a value of 0.4 may differ by
// 0.00001, a value of 120 by 0.0012. A failed size check leaves only this helper, not the test
// that called it.
void expectSameValues (const std::map<std::string, float>& actual, const std::map<std::string, float>& expected,
                       const std::string& context)
{
    ASSERT_EQ (actual.size(), ParamIDs::parameterCount);
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-5f * std::max (1.0f, std::abs (value))) << id << " " << context;
}

// Tells whether the ID is the switch, source, destination or amount of a matrix slot. The
// comparison is by text, as one side is a std::string.
bool isSlotParameter (const std::string& id)
{
    for (size_t k = 0; k < ParamIDs::modSlotCount; ++k)
        for (const char* slot : { ParamIDs::modSlotEnabled[k], ParamIDs::modSlotSource[k],
                                  ParamIDs::modSlotDestination[k], ParamIDs::modSlotAmount[k] })
            if (id == slot)
                return true;
    return false;
}

// How far a parameter may land from where a move of the given share of its
// range would put it: one grid step around either value, and float rounding.
float gridAllowance (KelmoraAudioProcessor& p, const char* id, float plainBefore, float plainAfter)
{
    auto* parameter = p.getParameterState().getParameter (id);
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        return 1.0e-6f; // a bool keeps the value it was given

    // A skewed range has steps of different normalised width along its travel, so the step is
    // measured to both neighbours of both values and the widest one counts. On a linear range from
    // 0 to 10 with interval 1 this gives 0.1. With an interval of 0 only the rounding share is
    // left. The clamp keeps a neighbour from leaving the range at either end.
    const auto& range = parameter->getNormalisableRange();
    float step = 0.0f;
    for (const float x : { plainBefore, plainAfter })
        for (const float d : { -range.interval, range.interval })
            step = std::max (step, std::abs (range.convertTo0to1 (juce::jlimit (range.start, range.end, x + d))
                                             - range.convertTo0to1 (x)));
    return step + 1.0e-5f;
}

// Records whether the processor broadcast a change.
struct ChangeWatcher final : public juce::ChangeListener
{
    explicit ChangeWatcher (KelmoraAudioProcessor& p) : processor (p) { processor.addChangeListener (this); }
    ~ChangeWatcher() override { processor.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { heard = true; }

    // Runs every message posted so far, then tells whether a change was heard.
    bool heardAfterMessages()
    {
        // Change broadcasts arrive as posted messages. This marker is posted behind them, so once
        // it has run, the earlier ones have been delivered. The flag is shared with the lambda,
        // which keeps it alive even if the lambda runs after this function has returned.
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        KelmoraTest::runMessageLoopUntil ([&] { return *done; });
        // Reading the answer also clears it, so the next call reports only changes that came after
        // this one.
        return std::exchange (heard, false);
    }

    KelmoraAudioProcessor& processor;
    bool heard = false;
};

//==============================================================================
// The matrix rules, from the user's side: what the engine, the spacing switch
// and the delay mode listen to, and which sources are on offer.
struct MatrixSetting
{
    int engine;               // 0 Granular, 1 Spectral, 2 Transwave
    // Decides between two destinations that exclude each other: 33 when the spacing is shown, 7
    // when it is not.
    bool spacingShown;
    bool delaySynced;
    // True when one of the sources 6, 7 and 8 was in use by an enabled slot before the draw; a
    // disabled slot does not count.
    bool performanceSourcesOffered;
};

// Source 0 is missing on purpose: it marks an empty slot, and a filled slot must never hold it.
std::set<int> allowedSources (const MatrixSetting& s)
{
    std::set<int> sources { 1, 2, 3, 4, 5, 9, 10, 11 };
    if (s.performanceSourcesOffered)
        sources.insert ({ 6, 7, 8 });
    return sources;
}

// The first set holds for each engine; the engine and the delay mode then add their own. Granular
// with spacing shown and a synced delay allows 17 + 8 + 1 = 26 destinations, Spectral 17 + 4 + 1 =
// 22, Transwave 17 + 3 + 1 = 21.
std::set<int> allowedDestinations (const MatrixSetting& s)
{
    std::set<int> destinations { 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 27, 28, 29, 30, 31 };
    if (s.engine == 0)
        destinations.insert ({ 1, 2, 3, 4, 5, 6, 8, s.spacingShown ? 33 : 7 });
    if (s.engine == 1)
        destinations.insert ({ 9, 10, 11, 12 });
    if (s.engine == 2)
        destinations.insert ({ 38, 39, 40 });
    // As with the spacing, one of the two is offered and never both, so a draw cannot aim at the
    // delay control that the present mode does not use.
    destinations.insert (s.delaySynced ? 34 : 32);
    return destinations;
}

// Collected over many rounds, so that a test can ask not only whether each draw was allowed but
// also whether the allowed entries were all reached.
struct MatrixSeen
{
    std::set<int> sources, destinations, filledCounts;
};

// Checks the matrix as the rules demand and notes what it holds.
void expectMatrixFollows (KelmoraAudioProcessor& p, const MatrixSetting& setting, MatrixSeen& seen, const std::string& context)
{
    const auto sources = allowedSources (setting);
    const auto destinations = allowedDestinations (setting);

    // Counts the enabled slots from the first one up to the first gap. An enabled slot behind a
    // gap is not counted and then fails the check for empty slots below, so the matrix must be
    // filled from the front without holes.
    size_t filled = 0;
    while (filled < ParamIDs::modSlotCount && plainValue (p, ParamIDs::modSlotEnabled[filled]) >= 0.5f)
        ++filled;

    EXPECT_GE (filled, 1u) << context;
    EXPECT_LE (filled, 16u) << context;
    seen.filledCounts.insert ((int) filled);

    for (size_t k = 0; k < ParamIDs::modSlotCount; ++k)
    {
        const int source = choiceAt (p, ParamIDs::modSlotSource[k]);
        const int destination = choiceAt (p, ParamIDs::modSlotDestination[k]);
        // The amount may be negative; in a filled slot its size must be at least 0.12, so no route
        // is drawn too weak to matter.
        const float amount = plainValue (p, ParamIDs::modSlotAmount[k]);
        const auto slot = context + ", slot " + std::to_string (k + 1);

        if (k < filled)
        {
            EXPECT_EQ (sources.count (source), 1u) << slot << ": source " << source;
            EXPECT_EQ (destinations.count (destination), 1u) << slot << ": destination " << destination;
            EXPECT_GE (std::abs (amount), 0.12f - 1.0e-6f) << slot;
            seen.sources.insert (source);
            seen.destinations.insert (destination);
        }
        else
        {
            // Slots behind the filled ones must be cleared completely, not just switched off: a
            // source or amount left over from an earlier matrix fails here.
            EXPECT_LT (plainValue (p, ParamIDs::modSlotEnabled[k]), 0.5f) << slot;
            EXPECT_EQ (source, 0) << slot;
            EXPECT_EQ (destination, 0) << slot;
            EXPECT_EQ (amount, 0.0f) << slot;
        }
    }
}

//==============================================================================
// A fixed sequence of every kind of randomise action, at every setting.
void runRandomiseSequence (KelmoraAudioProcessor& p)
{
    // 2 is wild, 1 medium and 0 mild. The setting governs the section actions, while
    // randomizePlugin goes by the strength it is given.
    p.getTheme().setRandomiseAmount (2);
    p.getRandomiser().randomizePlugin (Strength::wild);
    p.getRandomiser().randomizeLfo (0);
    p.getRandomiser().randomizeLfo (3);
    p.getRandomiser().randomizeWander (1);
    p.getRandomiser().randomizeFilter();
    p.getRandomiser().randomizeDelay();
    p.getRandomiser().randomizeReverb();
    p.getRandomiser().randomizeCurrentEngine();
    p.getRandomiser().randomizeModulationMatrix();
    p.getRandomiser().toggleGrainSpacingMode();
    p.getTheme().setRandomiseAmount (1);
    p.getRandomiser().randomizeCurrentEngine();
    p.getRandomiser().randomizeFilter();
    p.getRandomiser().randomizeWander (3);
    p.getTheme().setRandomiseAmount (0);
    p.getRandomiser().randomizeDelay();
    p.getRandomiser().randomizeLfo (2);
    // Run while the setting is still mild, so the strength passed in and the stored setting differ
    // here.
    p.getRandomiser().randomizePlugin (Strength::medium);
    p.getRandomiser().randomizePlugin (Strength::mild);
    p.getTheme().setRandomiseAmount (2);
    p.getRandomiser().randomizeReverb();
    p.getRandomiser().randomizePlugin (Strength::wild);
    p.getRandomiser().randomizeCurrentEngine();
}

// Written before each value by the child process and looked for by parseValueLines, which is how
// the values are told apart from the test framework's own output. The trailing space belongs to
// it.
constexpr const char* valueLinePrefix = "randomised-value ";

// Each parameter's normalised value, exactly, as its bit pattern.
std::map<std::string, std::string> exactValues (KelmoraAudioProcessor& p)
{
    // Hex text crosses the process boundary without the rounding that printing a decimal would
    // bring: 0.5 becomes 3f000000 and 1.0 becomes 3f800000. Two values match only if each bit
    // does.
    std::map<std::string, std::string> values;
    for (const char* id : ParamIDs::allParameterIDs)
    {
        const float value = normalised (p, id);
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        values[id] = juce::String::toHexString ((int) bits).toStdString();
    }
    return values;
}

// Turns the child's printed lines back into the map that exactValues built. A line made of the
// prefix, an ID and 3f000000 is split at the first space after the prefix, so an ID must not
// contain one. Other lines are skipped, and output without such lines gives an empty map.
std::map<std::string, std::string> parseValueLines (const juce::String& output)
{
    std::map<std::string, std::string> values;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (valueLinePrefix))
        {
            const auto rest = line.substring ((int) std::strlen (valueLinePrefix));
            values[rest.upToFirstOccurrenceOf (" ", false, false).toStdString()]
                = rest.fromFirstOccurrenceOf (" ", false, false).trim().toStdString();
        }
    return values;
}

//==============================================================================
// Every test gets its own home (so the shared settings start at WILD) and its
// own content folders.
class Randomisers : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Puts the shared setting back to wild, then lets pending messages run while the processor
        // still exists.
        processor.getTheme().setRandomiseAmount (2);
        runMessageLoopFor (20);
    }

    // Members are built in this order and destroyed in reverse, so the home and the content
    // folders are there before the processor starts and remain until it is gone.
    KelmoraTest::ScopedFreshHome home;
    KelmoraTest::ScopedContentFolders content;
    KelmoraAudioProcessor processor;
};
} // namespace

//==============================================================================
TEST_F (Randomisers, EachSectionTouchesOnlyItsOwnControls)
{
    auto& p = processor;

    // One row of the table: prepare puts the instrument into the wanted mode, randomise acts,
    // transaction is the name expected in the undo history, and mayChange lists the only IDs that
    // may differ afterwards.
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> randomise;
        const char* transaction;
        std::set<std::string> mayChange;
    };

    // Returns a function to be run later, once per pass. The ID and value are copied into it and
    // only the processor is held by reference, so the row does not depend on this call's
    // arguments.
    const auto set = [&] (const char* id, float plainValue) { return [&p, id, plainValue] { setPlainParameter (p, id, plainValue); }; };
    const auto nothing = [] {};

    // The mode set by prepare decides which control is allowed: a free LFO may move its rate, a
    // synced one its division, never the other. The rows with indices such as -1, 7 and 12 show
    // that an index outside 0 to 3 is clamped to the nearest end.
    const Case cases[] {
        { "LFO 1, free: shape and rate", set (ParamIDs::lfoMode[0], 0.0f), [&] { p.getRandomiser().randomizeLfo (0); },
          "Randomise LFO 1", { ParamIDs::lfoShape[0], ParamIDs::lfoRate[0] } },
        { "LFO 1, synced: shape and division", set (ParamIDs::lfoMode[0], 1.0f), [&] { p.getRandomiser().randomizeLfo (0); },
          "Randomise LFO 1", { ParamIDs::lfoShape[0], ParamIDs::lfoDivision[0] } },
        { "an index below the range is LFO 1", set (ParamIDs::lfoMode[0], 0.0f), [&] { p.getRandomiser().randomizeLfo (-1); },
          "Randomise LFO 1", { ParamIDs::lfoShape[0], ParamIDs::lfoRate[0] } },
        { "an index above the range is LFO 4", set (ParamIDs::lfoMode[3], 1.0f), [&] { p.getRandomiser().randomizeLfo (7); },
          "Randomise LFO 4", { ParamIDs::lfoShape[3], ParamIDs::lfoDivision[3] } },
        { "Wander, free: its rate", set (ParamIDs::wanderMode[0], 0.0f), [&] { p.getRandomiser().randomizeWander (0); },
          "Randomise Wander", { ParamIDs::wanderRateAll[0] } },
        { "Meander, synced: its division", set (ParamIDs::wanderMode[2], 1.0f), [&] { p.getRandomiser().randomizeWander (2); },
          "Randomise Meander", { ParamIDs::wanderDivision[2] } },
        { "an index above the range is Deviate", set (ParamIDs::wanderMode[3], 0.0f), [&] { p.getRandomiser().randomizeWander (12); },
          "Randomise Deviate", { ParamIDs::wanderRateAll[3] } },
        { "an index below the range is Wander", set (ParamIDs::wanderMode[0], 1.0f), [&] { p.getRandomiser().randomizeWander (-3); },
          "Randomise Wander", { ParamIDs::wanderDivision[0] } },
        { "the filter, not its switch", nothing, [&] { p.getRandomiser().randomizeFilter(); },
          "Randomise Filter", { ParamIDs::layer1::filter::type, ParamIDs::layer1::filter::cutoff, ParamIDs::layer1::filter::resonance, ParamIDs::layer1::filter::drive } },
        { "the algorithmic reverb and the mix", set (ParamIDs::layer1::reverb::engine, 0.0f), [&] { p.getRandomiser().randomizeReverb(); },
          "Randomise Reverb", { ParamIDs::layer1::reverb::model, ParamIDs::layer1::reverb::size, ParamIDs::layer1::reverb::damping, ParamIDs::layer1::reverb::width, ParamIDs::layer1::reverb::mix } },
        { "the convolution reverb and the mix", set (ParamIDs::layer1::reverb::engine, 1.0f), [&] { p.getRandomiser().randomizeReverb(); },
          "Randomise Reverb", { ParamIDs::layer1::reverb::trim, ParamIDs::layer1::reverb::normalise, ParamIDs::layer1::reverb::level, ParamIDs::layer1::reverb::cpuSaver, ParamIDs::layer1::reverb::mix } },
        { "Granular with Reverse % shown", [&] { setPlainParameter (p, ParamIDs::layer1::engine::mode, 0.0f); setPlainParameter (p, ParamIDs::layer1::grain::spacingMode, 0.0f); },
          [&] { p.getRandomiser().randomizeCurrentEngine(); }, "Randomise Granular Engine",
          { ParamIDs::layer1::grain::position, ParamIDs::layer1::grain::size, ParamIDs::layer1::grain::density, ParamIDs::layer1::grain::scanRate, ParamIDs::layer1::grain::positionJitter,
            ParamIDs::layer1::grain::pitchJitter, ParamIDs::layer1::grain::stereoSpread, ParamIDs::layer1::grain::reverseProbability } },
        { "Granular with Grain spacing shown", [&] { setPlainParameter (p, ParamIDs::layer1::engine::mode, 0.0f); setPlainParameter (p, ParamIDs::layer1::grain::spacingMode, 1.0f); },
          [&] { p.getRandomiser().randomizeCurrentEngine(); }, "Randomise Granular Engine",
          { ParamIDs::layer1::grain::position, ParamIDs::layer1::grain::size, ParamIDs::layer1::grain::density, ParamIDs::layer1::grain::scanRate, ParamIDs::layer1::grain::positionJitter,
            ParamIDs::layer1::grain::pitchJitter, ParamIDs::layer1::grain::stereoSpread, ParamIDs::layer1::grain::spacing } },
        { "Spectral, freeze left alone", set (ParamIDs::layer1::engine::mode, 1.0f), [&] { p.getRandomiser().randomizeCurrentEngine(); }, "Randomise Spectral Engine",
          { ParamIDs::layer1::spectral::stretch, ParamIDs::layer1::spectral::windowSize, ParamIDs::layer1::spectral::smear, ParamIDs::layer1::spectral::phaseRandomness, ParamIDs::layer1::spectral::scanRate } },
        { "Transwave", set (ParamIDs::layer1::engine::mode, 2.0f), [&] { p.getRandomiser().randomizeCurrentEngine(); }, "Randomise Transwave Engine",
          { ParamIDs::layer1::transwave::position, ParamIDs::layer1::transwave::cycle, ParamIDs::layer1::transwave::scan, ParamIDs::layer1::transwave::seam } },
    };

    // Section actions must leave this watcher silent; the whole-instrument test expects the
    // opposite.
    ChangeWatcher watcher (p);

    for (const int amount : { 2, 0 })
    {
        p.getTheme().setRandomiseAmount (amount);

        for (const auto& c : cases)
        {
            const auto context = std::string (c.what) + (amount == 0 ? " (mild)" : " (wild)");
            // Has to come before the snapshot, or the mode changes made here would be counted as
            // changes of the randomiser.
            c.prepare();
            const auto before = plainValues (p);
            const int counter = p.getRandomiser().actionCount();
            // Discards a broadcast that preparing may have caused, so the check at the end hears
            // only the action itself.
            watcher.heardAfterMessages();

            c.randomise();

            const auto changed = changedBetween (before, plainValues (p));
            for (const auto& id : changed)
                EXPECT_EQ (c.mayChange.count (id), 1u) << context << ": " << id << " changed";
            // Only wild must move something. A mild move covers a small share of the way and may
            // land back on the same grid step, which leaves no change to find.
            if (amount == 2)
            {
                EXPECT_FALSE (changed.empty()) << context;
            }

            EXPECT_EQ (p.getRandomiser().actionCount(), counter + 1) << context;
            // An action without a change need not leave a step in the history, so its name is
            // looked for only when something moved.
            if (! changed.empty())
            {
                EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String (c.transaction)) << context;
            }
            // Milder settings work through this shared blend; if an action left it below 1, the
            // next one would be weakened as well.
            EXPECT_EQ (Kelmora::randomiseBlend, 1.0f) << context << ": the blend is back";
            EXPECT_FALSE (watcher.heardAfterMessages()) << context << ": a section randomise does not broadcast";
        }
    }
}

TEST_F (Randomisers, DelayChoosesTimeOrDivisionAfterItsModeHasMoved)
{
    auto& p = processor;
    // The mode itself is among the controls that may change, so time and division have to be
    // judged by the mode after the action, not before.
    const std::set<std::string> delayControls { ParamIDs::layer1::delay::mode, ParamIDs::layer1::delay::time, ParamIDs::layer1::delay::division, ParamIDs::layer1::delay::modifier,
                                                ParamIDs::layer1::delay::feedback, ParamIDs::layer1::delay::pingPong, ParamIDs::layer1::delay::mix };
    // These guard against an empty pass: without them 40 rounds in a single mode would satisfy the
    // checks inside the loop.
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
        // The limit is on the normalised value; the extra 0.001 leaves room for the parameter's
        // own rounding.
        EXPECT_LE (normalised (p, ParamIDs::layer1::delay::feedback), 0.86f + 1.0e-3f) << context;

        if (after.at (ParamIDs::layer1::delay::mode) >= 0.5f)
        {
            sawSync = true;
            // The telling round is one that goes from free to synced. Had the choice been made
            // from the old mode, the time would have moved here and the next check would fail.
            sawTurnSync |= before.at (ParamIDs::layer1::delay::mode) < 0.5f;
            EXPECT_EQ (after.at (ParamIDs::layer1::delay::time), before.at (ParamIDs::layer1::delay::time)) << context;
        }
        else
        {
            sawFree = true;
            // In free mode the time must really be drawn anew, while division and modifier stay
            // exactly as they were.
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

    // The bounds are normalised positions, not plain units: 0.4 to 0.6 for the cutoff is the
    // middle fifth of its travel.
    struct Window
    {
        const char* id;
        float low, high;
    };
    const Window windows[] { { ParamIDs::layer1::filter::cutoff, 0.4f, 0.6f },
                             { ParamIDs::layer1::filter::resonance, 0.0f, 0.5f },
                             { ParamIDs::layer1::filter::drive, 0.0f, 0.5f } };

    // WILD takes the drawn values: inside the windows, spread across them.
    for (const bool enabled : { false, true })
    {
        setPlainParameter (p, ParamIDs::layer1::filter::enabled, enabled ? 1.0f : 0.0f);
        // Holds the lowest and highest value seen for each control. A pair starts at 1 and 0, so
        // the first value replaces both.
        std::map<std::string, std::pair<float, float>> spread;
        std::set<int> types;

        for (int round = 0; round < 60; ++round)
        {
            p.getRandomiser().randomizeFilter();
            for (const auto& w : windows)
            {
                const float value = normalised (p, w.id);
                // A wild draw lands on its target, so only the grid around that one value matters
                // and it is passed for both positions.
                const float grid = gridAllowance (p, w.id, plainValue (p, w.id), plainValue (p, w.id));
                EXPECT_GE (value, w.low - grid) << w.id;
                EXPECT_LE (value, w.high + grid) << w.id;
                auto& [lowest, highest] = spread.try_emplace (w.id, 1.0f, 0.0f).first->second;
                lowest = std::min (lowest, value);
                highest = std::max (highest, value);
            }
            types.insert (choiceAt (p, ParamIDs::layer1::filter::type));
            EXPECT_EQ (plainValue (p, ParamIDs::layer1::filter::enabled) >= 0.5f, enabled) << "the switch is left alone";
        }

        for (const auto& w : windows)
        {
            // The extremes must reach the outer tenths of the window. For the cutoff that means a
            // lowest value below 0.42 and a highest above 0.58; for resonance and drive, below
            // 0.05 and above 0.45. A generator stuck near the middle would fail.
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
        // The part of the way from the old value to the target that one action covers.
        float share;
    };

    for (const auto setting : { Setting { 0, 0.08f }, Setting { 1, 0.28f } })
    {
        p.getTheme().setRandomiseAmount (setting.amount);

        // Starts inside and outside the windows. From outside, a mild move only comes closer and
        // is not expected to arrive, so the bounds depend on the start and not on the window
        // alone.
        for (const float start : { 0.0f, 0.3f, 0.5f, 1.0f })
        {
            for (const auto& w : windows)
                setNormalised (p, w.id, start);
            setNormalised (p, ParamIDs::layer1::filter::type, start);

            for (int round = 0; round < 5; ++round)
            {
                // Taken anew in each round, because the five rounds build on one another. The
                // plain values are needed as well, since gridAllowance measures its steps from
                // them.
                std::map<std::string, float> before, plainBefore;
                for (const char* id : { ParamIDs::layer1::filter::type, ParamIDs::layer1::filter::cutoff, ParamIDs::layer1::filter::resonance, ParamIDs::layer1::filter::drive })
                {
                    before[id] = normalised (p, id);
                    plainBefore[id] = plainValue (p, id);
                }

                p.getRandomiser().randomizeFilter();

                for (const auto& w : windows)
                {
                    const float b = before[w.id], value = normalised (p, w.id);
                    const float grid = gridAllowance (p, w.id, plainBefore[w.id], plainValue (p, w.id));
                    // The bounds are those of a move towards the window's two edges. Mild from 1.0
                    // on the cutoff gives 1 + 0.08 * (0.4 - 1) = 0.952 up to 1 + 0.08 * (0.6 - 1)
                    // = 0.968; medium from 0 gives 0.112 to 0.168.
                    EXPECT_GE (value, b + setting.share * (w.low - b) - grid) << w.id << " from " << b;
                    EXPECT_LE (value, b + setting.share * (w.high - b) + grid) << w.id << " from " << b;
                }

                // The type's target may be any entry: it moves the share, then lands on an entry.
                const char* type = ParamIDs::layer1::filter::type;
                // A target can be at most the full travel away, so the distance is at most the
                // share itself, plus one entry for landing on the list.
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
        // The slot that holds a performance source before each draw. Its enabled flag decides
        // whether sources 6 to 8 are then on offer: the row with the disabled mod wheel slot
        // expects them not to be.
        int performanceSlot;      // -1 for none
        int performanceSource;
        bool performanceSlotEnabled;
    };

    const Case cases[] {
        { "Granular, Reverse % shown, free delay", { 0, false, false, false }, -1, 0, false },
        { "Granular, Grain spacing shown, synced delay, velocity in use", { 0, true, true, true }, 23, 6, true },
        { "Spectral, free delay, a disabled slot with the mod wheel", { 1, false, false, false }, 4, 7, false },
        { "Transwave, synced delay, the amp envelope in use", { 2, true, true, true }, 0, 8, true },
    };

    // Joins the fill counts of the four cases, as a single case is not required to reach both 1
    // and 16.
    MatrixSeen overall;

    for (const auto& c : cases)
    {
        // Nothing of the previous case is in use.
        for (const char* id : ParamIDs::modSlotEnabled)
            setPlainParameter (p, id, 0.0f);

        // Set before the first draw, as the matrix reads the engine, the spacing switch and the
        // delay mode as it finds them.
        setPlainParameter (p, ParamIDs::layer1::engine::mode, (float) c.setting.engine);
        setPlainParameter (p, ParamIDs::layer1::grain::spacingMode, c.setting.spacingShown ? 1.0f : 0.0f);
        setPlainParameter (p, ParamIDs::layer1::delay::mode, c.setting.delaySynced ? 1.0f : 0.0f);
        MatrixSeen seen;

        for (int round = 0; round < 50; ++round)
        {
            // Repeated in each round because the draw rewrites the whole matrix. Slot index 23
            // lies beyond the 16 that can be filled, so it is cleared every time and the source
            // would no longer be in use for the next round.
            if (c.performanceSlot >= 0)
            {
                const auto k = (size_t) c.performanceSlot;
                setPlainParameter (p, ParamIDs::modSlotSource[k], (float) c.performanceSource);
                // Destination 13 is allowed with each engine and delay mode, so the prepared slot
                // is a valid one in every case.
                setPlainParameter (p, ParamIDs::modSlotDestination[k], 13.0f);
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
        // Equality in both directions: nothing forbidden appeared, and 50 rounds were enough to
        // reach each allowed entry.
        EXPECT_EQ (seen.destinations, allowedDestinations (c.setting)) << c.what;
        overall.filledCounts.insert (seen.filledCounts.begin(), seen.filledCounts.end());
    }

    // The set is sorted, so its first and last entries are the smallest and largest number of
    // slots filled.
    EXPECT_EQ (*overall.filledCounts.begin(), 1);
    EXPECT_EQ (*overall.filledCounts.rbegin(), 16);
}

//==============================================================================
TEST_F (Randomisers, WholeInstrumentKeepsTheExcludedControlsAndAPlayableRegion)
{
    auto& p = processor;
    // These must come through even a wild action unchanged. The list covers levels, envelope times
    // and the way the sample is played, which a new patch is not meant to take over.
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
        // The largest part of its range that a value may move; 1 means no bound, and the distance
        // check is skipped.
        float share;
    };

    std::set<std::string> everChanged;
    ChangeWatcher watcher (p);

    for (const auto c : { Case { Strength::mild, "Mild Mutation", 0.08f },
                          Case { Strength::medium, "Medium Mutation", 0.28f },
                          Case { Strength::wild, "Wild Randomise", 1.0f } })
    {
        for (int round = 0; round < 25; ++round)
        {
            const auto context = std::string (c.transaction) + ", round " + std::to_string (round);
            const auto before = plainValues (p);
            // A second snapshot in normalised form: the shares are parts of the normalised range,
            // while the checks for unchanged controls compare plain values.
            std::map<std::string, float> normalisedBefore;
            for (const char* id : ParamIDs::allParameterIDs)
                normalisedBefore[id] = normalised (p, id);
            const int counter = p.getRandomiser().actionCount();

            p.getRandomiser().randomizePlugin (c.strength);

            const auto after = plainValues (p);
            EXPECT_EQ (p.getRandomiser().actionCount(), counter + 1) << context;
            EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String (c.transaction)) << context;
            // Unlike a section action, the whole-instrument one must broadcast. Asking also clears
            // the flag for the next round.
            EXPECT_TRUE (watcher.heardAfterMessages()) << context;

            for (const char* id : kept)
                EXPECT_EQ (after.at (id), before.at (id)) << context << ": " << id;

            // Only the engine that is now chosen has its own controls moved.
            const int engine = choiceAt (p, ParamIDs::layer1::engine::mode);
            for (const char* id : ParamIDs::allParameterIDs)
            {
                const std::string s (id);
                // Sorts an ID by the engine name inside it, numbered like the engine choice; -1
                // stands for controls that belong to none of the three.
                const int group = s.find (".grain.") != std::string::npos       ? 0
                                  : s.find (".spectral.") != std::string::npos  ? 1
                                  : s.find (".transwave.") != std::string::npos ? 2
                                                                                : -1;
                if (group >= 0 && group != engine)
                {
                    EXPECT_EQ (after.at (id), before.at (id)) << context << ": " << id;
                }
            }

            // Mild and medium move each value by at most their share of its range.
            if (c.share < 1.0f)
            {
                for (const char* id : ParamIDs::allParameterIDs)
                {
                    // Slots are drawn by the matrix rules and may jump, for example from empty to
                    // a full route. The start and end may be moved further by the region repair.
                    // Neither follows the share, so both are left out.
                    if (isSlotParameter (id) || std::strcmp (id, ParamIDs::layer1::sample::start) == 0 || std::strcmp (id, ParamIDs::layer1::sample::end) == 0)
                        continue;
                    EXPECT_LE (std::abs (normalised (p, id) - normalisedBefore.at (id)),
                               c.share + gridAllowance (p, id, before.at (id), after.at (id)))
                        << context << ": " << id;
                }
            }

            // The region must be longer than 0.001 and not merely the right way round, even when
            // both markers were drawn close together.
            EXPECT_GT (after.at (ParamIDs::layer1::sample::end), after.at (ParamIDs::layer1::sample::start) + 0.001f) << context;

            MatrixSeen seen;
            // The setting is built from the values after the action, so the matrix must fit the
            // engine, spacing and delay mode of the new patch. The last member is false because
            // nothing in this test puts a performance source in use.
            expectMatrixFollows (p, { engine, p.getRandomiser().isGrainSpacingMode(), plainValue (p, ParamIDs::layer1::delay::mode) >= 0.5f, false }, seen, context);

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

TEST_F (Randomisers, RegionRepairGivesAnEndAboveTheStart)
{
    auto& p = processor;

    struct Case
    {
        const char* what;
        // The order of the fields matters for the rows below: start, end, the two limits for the
        // resulting start, then whether a repair is expected.
        float start, end;                   // plain, before a mild mutation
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

    // In the first row the start stays at 0.9108 or above, is moved to 0.65, and the end becomes
    // 0.85. In the second the start stays at 0.6208 or above and the end at 0.3792 or below, so
    // they are crossed each time. In the third the same numbers swap roles and the region stays
    // playable.
    for (const auto& c : cases)
    {
        for (int round = 0; round < 10; ++round)
        {
            // Both markers are put back in each round, or the small moves would add up and carry
            // them out of the limits worked out above.
            setPlainParameter (p, ParamIDs::layer1::sample::start, c.start);
            setPlainParameter (p, ParamIDs::layer1::sample::end, c.end);
            p.getRandomiser().randomizePlugin (Strength::mild);

            const float start = plainValue (p, ParamIDs::layer1::sample::start), end = plainValue (p, ParamIDs::layer1::sample::end);
            EXPECT_GE (start, c.lowestStart - 1.0e-5f) << c.what;
            EXPECT_LE (start, c.highestStart + 1.0e-5f) << c.what;
            if (c.repaired)
            {
                // A repaired region is 0.2 long: a start of 0.65 gives an end of 0.85. The cap of
                // 1 keeps a late start from pushing the end past the sample.
                EXPECT_NEAR (end, std::min (start + 0.2f, 1.0f), 1.0e-5f) << c.what;
            }
            else
            {
                // Without a repair the end has only made its own mild move, at most 0.0792 from
                // where the row put it.
                EXPECT_NEAR (end, c.end, 0.0792f + 1.0e-5f) << c.what;
            }
        }
    }

    // WILD draws both markers anywhere; the region always comes out playable.
    for (int round = 0; round < 60; ++round)
    {
        p.getRandomiser().randomizePlugin (Strength::wild);
        EXPECT_GT (plainValue (p, ParamIDs::layer1::sample::end), plainValue (p, ParamIDs::layer1::sample::start) + 0.001f);
    }
}

//==============================================================================
TEST_F (Randomisers, OneUndoRevertsEachActionAndRedoBringsItBack)
{
    auto& p = processor;

    // Each action is paired with the name its step must carry, for undo and for redo.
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
        { "Randomise Granular Engine", [&] { setPlainParameter (p, ParamIDs::layer1::engine::mode, 0.0f); p.getRandomiser().randomizeCurrentEngine(); } },
        { "Show Grain Spacing", [&] { setPlainParameter (p, ParamIDs::layer1::grain::spacingMode, 0.0f); p.getRandomiser().toggleGrainSpacingMode(); } },
    };

    for (const auto& c : cases)
    {
        // A knob move just before, not yet written into the history: it
        // stays a step of its own.
        p.getUndoManager().beginNewTransaction();
        // Jumps to the other side of the middle, so the knob moves in each case: a value of 0.75
        // goes to 0.25 and the next case takes it back.
        setNormalised (p, ParamIDs::layer1::pitch::fine, normalised (p, ParamIDs::layer1::pitch::fine) > 0.5f ? 0.25f : 0.75f);
        const auto afterKnob = plainValues (p);

        c.act();
        const auto randomised = plainValues (p);
        // Without a change the undo check below would hold even if undo did nothing.
        EXPECT_FALSE (changedBetween (afterKnob, randomised).empty()) << c.transaction;
        EXPECT_EQ (p.getUndoManager().getUndoDescription(), juce::String (c.transaction));

        p.getDocument().undo();
        expectSameValues (plainValues (p), afterKnob, std::string ("undo of ") + c.transaction);

        // A host reading the state in between writes every pending value
        // into it: the undone values add no step and keep the redo.
        juce::MemoryBlock hostState;
        p.getStateInformation (hostState);
        EXPECT_TRUE (p.getUndoManager().canRedo()) << c.transaction;
        EXPECT_EQ (p.getUndoManager().getRedoDescription(), juce::String (c.transaction));

        p.getDocument().redo();
        expectSameValues (plainValues (p), randomised, std::string ("redo of ") + c.transaction);

        // The first undo takes back the action and the second the knob. If the action had
        // swallowed the pending knob move, a single step would have held both.
        p.getDocument().undo();
        p.getDocument().undo();
        EXPECT_NE (plainValue (p, ParamIDs::layer1::pitch::fine), afterKnob.at (ParamIDs::layer1::pitch::fine)) << c.transaction << ": the knob move is its own step";
        // Redoes the knob alone, so the next case begins from the knob's new position with the
        // action still undone.
        p.getDocument().redo();
        expectSameValues (plainValues (p), afterKnob, std::string ("knob redone after ") + c.transaction);
    }
}

// The randomiser on its own, on a bare parameter state with an undo history
// of the test's: given the instrument's seed it draws what the instrument
// draws, each action is one named step of that history, and the whole
// randomiser and the switch report their change once each.
TEST_F (Randomisers, WorksOnABareParameterStateAndDrawsWhatTheInstrumentDraws)
{
    // Declared before the parameter state that receives its address, so that it is destroyed after
    // it.
    juce::UndoManager history;
    KelmoraTest::ParameterTestProcessor bare (Kelmora::ParameterLayout::create(), &history);
    juce::CriticalSection lock;
    int changes = 0;
    // The seed has to equal the instrument's for the draws to match. The first function supplies
    // the randomise setting, fixed at 2 for wild, and the second counts the reported changes.
    Kelmora::Randomiser randomiser (bare.parameters, history, lock, juce::Random { 0x4b656c6d },
                                    [] { return 2; }, [&] { ++changes; });

    // Each action takes the randomiser as an argument, so the same list can be run on the bare one
    // and on the instrument's.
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
        // Overwritten before each action, so after the loop these hold the state and the step name
        // from just before the last one, the delay.
        beforeLast = bareValues();
        stepBeforeLast = history.getUndoDescription();
        // Both randomisers perform each action in the same order, which keeps their generators in
        // step; one extra draw on either side would shift what follows.
        act (randomiser);
        act (processor.getRandomiser());
    }

    // Compared without a tolerance: equal seeds and equal actions must give the same float for
    // each parameter.
    for (const char* id : ParamIDs::allParameterIDs)
        EXPECT_EQ (bare.parameters.getParameter (id)->getValue(), normalised (processor, id)) << id;

    // Six actions ran, but the spacing switch is not counted as a randomise, which leaves five.
    EXPECT_EQ (randomiser.actionCount(), 5);
    // One report comes from the whole-instrument action and one from the switch; the four section
    // actions add none.
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (history.getUndoDescription(), "Randomise Delay");

    // The last action must have moved something, or the undo below would prove nothing.
    ASSERT_NE (bareValues(), beforeLast);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (history.getUndoDescription(), stepBeforeLast);
    expectSameValues (bareValues(), beforeLast, "after one undo");
}

TEST_F (Randomisers, SpacingSwitchIsOneUndoStepAndNoRandomise)
{
    auto& p = processor;
    ChangeWatcher watcher (p);
    // Both controls that share the switch get values of their own, so a switch that reset or
    // converted one of them would show up among the changes.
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
    // The step is named after what the switch now shows, so the two directions carry different
    // names.
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Show Reverse");
    EXPECT_TRUE (watcher.heardAfterMessages());
    EXPECT_EQ (p.getRandomiser().actionCount(), counter) << "the switch is no randomise";
    // Two switches bring back the full set of values, but they remain two separate steps in the
    // history, which the undos below take apart.
    expectSameValues (plainValues (p), before, "after two switches");

    // Two steps back: on, then off again.
    p.getDocument().undo();
    EXPECT_TRUE (p.getRandomiser().isGrainSpacingMode());
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Show Grain Spacing");
    p.getDocument().undo();
    EXPECT_FALSE (p.getRandomiser().isGrainSpacingMode());
    // With both steps taken back, the top of the history is something older.
    EXPECT_NE (p.getUndoManager().getUndoDescription(), "Show Grain Spacing");
}

//==============================================================================
// Run only as the other process of the next test: prints the values that the
// fixed sequence leaves behind in a fresh instance.
TEST_F (Randomisers, DISABLED_SequenceInAnotherProcess)
{
    // The DISABLED_ prefix makes the test framework skip this in a normal run; the parent asks for
    // it with a flag and a filter. The fixture gives it a fresh instance, just as the parent has.
    runRandomiseSequence (processor);
    for (const auto& [id, bits] : exactValues (processor))
        std::cout << valueLinePrefix << id << " " << bits << std::endl;
}

TEST_F (Randomisers, SequencesRepeatExactlyInSeparateProcesses)
{
    // Starts this same executable again with a filter for the one disabled test and returns the
    // values it printed. The checks inside are EXPECTs because an ASSERT cannot be used in a
    // function that returns a value.
    const auto runInAnotherProcess = []
    {
        juce::ChildProcess child;
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        const bool started = child.start (juce::StringArray { self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                                              "--gtest_filter=Randomisers.DISABLED_SequenceInAnotherProcess" },
                                          juce::ChildProcess::wantStdOut);
        EXPECT_TRUE (started);
        // The output is read to its end before waiting for the exit; a child that filled the pipe
        // with no one reading could stall. If it never started, the text is empty and the count
        // check below fails.
        const auto output = started ? child.readAllProcessOutput() : juce::String();
        EXPECT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        return parseValueLines (output);
    };

    const auto first = runInAnotherProcess();
    const auto second = runInAnotherProcess();
    // Two empty maps would also be equal, so the number of values is checked first.
    ASSERT_EQ (first.size(), ParamIDs::parameterCount);
    EXPECT_EQ (first, second);

    // This process gives the same again, and the sequence did change things.
    auto& p = processor;
    // Taken before the sequence runs, as the starting point for counting what it moved.
    const auto defaults = exactValues (p);
    runRandomiseSequence (p);
    EXPECT_EQ (exactValues (p), first);

    // More than half of the parameters must have left their defaults; otherwise equal results
    // could simply mean that little was randomised.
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
    // A fixed seed makes the sample the same in each run. The noise goes into the second channel
    // only, between -0.2 and 0.2, so the two channels differ.
    auto noise = juce::Random (7);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.addSample (1, i, 0.2f * (noise.nextFloat() * 2.0f - 1.0f));
    const auto sample = files.getChildFile ("Randomised.wav");
    ASSERT_TRUE (KelmoraTest::writeAudioFile (sample, audio, rate, 16).wasOk());
    ASSERT_TRUE (KelmoraTest::loadSampleAndWait (p, sample));

    // No inputs and two outputs, with the same rate and block size that prepareToPlay gets next.
    p.setPlayConfigDetails (0, 2, rate, block);
    p.prepareToPlay (rate, block);

    // Seven actions against three strengths: as 3 and 7 share no factor, each of the 21 pairs
    // turns up once in 21 patches, and 300 patches go through them 14 times.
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

        // Notes run from 36 to 83. As 7 and 48 share no factor, 48 patches in a row play each of
        // these notes once; patch 7 gives 36 + 49 % 48 = 37.
        const int note = 36 + (patch * 7) % 48;
        // Six blocks are 1536 samples, about 35 ms. The note ends in the middle of the fifth,
        // after 1152 samples, so the release is heard too. Nothing is reset between patches, so
        // the next one is randomised while the sound of this one may still be fading.
        for (int b = 0; b < 6; ++b)
        {
            juce::MidiBuffer midi;
            // The velocity runs from 30 to 127, so it never reaches 0, which MIDI would take as a
            // note-off.
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (30 + patch % 98)), 0);
            if (b == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), block / 2);

            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float x = buffer.getSample (c, i);
                    // Checked before the maximum is taken: std::max with a NaN as its second
                    // argument returns the first, so a bad sample would leave no trace in the
                    // loudest value.
                    ASSERT_TRUE (std::isfinite (x)) << "patch " << patch;
                    loudest = std::max (loudest, std::abs (x));
                }
        }
    }

    EXPECT_LE (loudest, Kelmora::MasterSafetyLimiter::ceiling + 1.0e-6f);
    // Silence would also stay below the ceiling, so at least one patch has to be clearly audible.
    EXPECT_GT (loudest, 0.01f) << "the patches were heard";
    p.releaseResources();
}
