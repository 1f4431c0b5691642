/*
 * Supplies the fixture and helpers for tests that run a randomiser action and judge it by the
 * parameters it leaves behind. A test takes a snapshot of the values, runs an action on the
 * fixture's processor and compares a second snapshot, or hands the processor to the matrix check.
 * That check derives the permitted sources and destinations from a small description of the
 * settings, so the expectation does not come from the randomiser itself. Broadcasts arrive as
 * messages, so listening for them means running the message loop. Another pair of helpers writes
 * values as exact bit patterns and reads such text back.
 */
#pragma once

// The randomisers' test rig: a fresh instance per test with its own home and
// content folders, the values the parameters hold, and the matrix rules the
// randomisers must follow.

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

namespace RandomiserTest
{
using KelmoraTest::normalised;
using KelmoraTest::plainValue;
using KelmoraTest::setNormalised;
using Strength = Kelmora::Randomiser::Strength;
using KelmoraTest::setPlainParameter;
namespace ParamIDs = Kelmora::ParamIDs;

// Rounds instead of truncating, so a choice that comes back as 2.9999998 reads as 3 and not 2.
inline int choiceAt (KelmoraAudioProcessor& p, const char* id)
{
    return (int) std::lround (plainValue (p, id));
}

// Every parameter's plain value, in walk order.
inline std::map<std::string, float> plainValues (KelmoraAudioProcessor& p)
{
    // Keyed by id so that two snapshots can be matched with at(); iterating the map follows the
    // string order of the ids.
    std::map<std::string, float> values;
    for (const char* id : ParamIDs::allParameterIDs)
        values[id] = plainValue (p, id);
    return values;
}

// Compares without tolerance, so even a difference in the last bit counts as a change. Both
// snapshots must cover the same ids: one missing from the second makes at() throw, and one found
// only there goes unnoticed.
inline std::set<std::string> changedBetween (const std::map<std::string, float>& before, const std::map<std::string, float>& after)
{
    std::set<std::string> changed;
    for (const auto& [id, value] : before)
        if (after.at (id) != value)
            changed.insert (id);
    return changed;
}

// The count is checked first because the loop walks the expected ids and would not see surplus
// ones; a failed ASSERT leaves this helper, not the calling test. The tolerance is absolute up to
// a magnitude of 1 and relative above it: 0.5 may differ by 0.00001, 2000 by 0.02.
inline void expectSameValues (const std::map<std::string, float>& actual, const std::map<std::string, float>& expected,
                       const std::string& context)
{
    ASSERT_EQ (actual.size(), ParamIDs::parameterCount);
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-5f * std::max (1.0f, std::abs (value))) << id << " " << context;
}

inline bool isSlotParameter (const std::string& id)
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
inline float gridAllowance (KelmoraAudioProcessor& p, const char* id, float plainBefore, float plainAfter)
{
    auto* parameter = p.getParameterState().getParameter (id);
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        return 1.0e-6f; // a bool keeps the value it was given

    // On a skewed range one interval covers a different normalised distance at each place, so the
    // step is measured around both values and the largest wins. On a linear range of 0 to 100 with
    // interval 1 the step is 0.01. Clamping keeps the neighbour inside the range, and at either
    // end the inward side still gives a full step. An interval of 0 leaves just the rounding
    // margin.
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
    // Listens for as long as it lives, so it must be destroyed before the processor it refers to.
    explicit ChangeWatcher (KelmoraAudioProcessor& p) : processor (p) { processor.addChangeListener (this); }
    ~ChangeWatcher() override { processor.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { heard = true; }

    // Runs every message posted so far, then tells whether a change was heard.
    bool heardAfterMessages()
    {
        // Messages run in the order they were posted, so once this marker has run, a broadcast
        // posted before it has been delivered. The flag is shared with the callback, which can
        // then still write to it should it run after this method has returned.
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        KelmoraTest::runMessageLoopUntil ([&] { return *done; });
        // Clears the flag while reading it, so the next call reports only what came after this
        // one.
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
    Kelmora::PlaybackMode engine;
    // Matters for the granular engine alone, where it puts grain spacing on offer in place of
    // Reverse %.
    bool spacingShown;
    bool delaySynced;
    // Covers velocity, the mod wheel and the amp envelope together; they are offered as a group.
    bool performanceSourcesOffered;
};

inline std::set<int> numbersOf (std::initializer_list<Kelmora::ModulationSource> sources)
{
    std::set<int> numbers;
    for (const auto source : sources)
        numbers.insert ((int) source);
    return numbers;
}

inline std::set<int> numbersOf (std::initializer_list<Kelmora::ModulationDestination> destinations)
{
    std::set<int> numbers;
    for (const auto destination : destinations)
        numbers.insert ((int) destination);
    return numbers;
}

// Gives eight sources, or eleven with the performance group. Off is not among them, so a filled
// slot without a source breaks the rules.
inline std::set<int> allowedSources (const MatrixSetting& s)
{
    using S = Kelmora::ModulationSource;
    auto sources = numbersOf ({ S::lfo1, S::lfo2, S::lfo3, S::lfo4, S::wander, S::ramble, S::meander, S::deviate });
    if (s.performanceSourcesOffered)
        sources.merge (numbersOf ({ S::velocity, S::modWheel, S::ampEnvelope }));
    return sources;
}

// Seventeen destinations are common to all engines and exactly one delay time is added at the end.
// With the engine's own, that makes 26 for granular, 22 for spectral and 21 for transwave.
inline std::set<int> allowedDestinations (const MatrixSetting& s)
{
    using D = Kelmora::ModulationDestination;
    using Kelmora::PlaybackMode;
    auto destinations = numbersOf ({ D::filterCutoff, D::filterResonance, D::filterDrive, D::delayFeedback, D::delayMix,
                                     D::reverbSize, D::reverbDamping, D::reverbWidth, D::reverbMix, D::irLevel, D::coarseTune,
                                     D::fineTune, D::layerWidth, D::lfo1Rate, D::lfo2Rate, D::lfo3Rate, D::lfo4Rate });
    if (s.engine == PlaybackMode::granular)
        destinations.merge (numbersOf ({ D::grainSize, D::density, D::scan, D::position, D::positionJitter, D::pitchJitter,
                                         D::spread, s.spacingShown ? D::grainSpacing : D::reversePercent }));
    if (s.engine == PlaybackMode::spectral)
        destinations.merge (numbersOf ({ D::spectralStretch, D::spectralSmear, D::spectralPhaseChaos, D::spectralScan }));
    if (s.engine == PlaybackMode::transwave)
        destinations.merge (numbersOf ({ D::transwavePosition, D::transwaveCycle, D::transwaveScan }));
    destinations.insert ((int) (s.delaySynced ? D::delaySyncedDivisions : D::delayFreeTime));
    return destinations;
}

struct MatrixSeen
{
    // These grow over repeated checks and are not cleared by them, so a test can ask at the end
    // whether everything allowed has turned up.
    std::set<int> sources, destinations, filledCounts;
};

// Checks the matrix as the rules demand and notes what it holds.
inline void expectMatrixFollows (KelmoraAudioProcessor& p, const MatrixSetting& setting, MatrixSeen& seen, const std::string& context)
{
    const auto sources = allowedSources (setting);
    const auto destinations = allowedDestinations (setting);

    // Counts the unbroken run of enabled slots from the first one. Slots must be packed without
    // gaps: with slots 1, 2 and 4 enabled the run is 2, and slot 4 then fails as one that should
    // be empty.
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
        const float amount = plainValue (p, ParamIDs::modSlotAmount[k]);
        const auto slot = context + ", slot " + std::to_string (k + 1);

        if (k < filled)
        {
            EXPECT_EQ (sources.count (source), 1u) << slot << ": source " << source;
            EXPECT_EQ (destinations.count (destination), 1u) << slot << ": destination " << destination;
            // The sign is free but the depth must be noticeable: -0.3 passes, 0.05 does not. The
            // small slack absorbs float rounding at the limit.
            EXPECT_GE (std::abs (amount), 0.12f - 1.0e-6f) << slot;
            seen.sources.insert (source);
            seen.destinations.insert (destination);
        }
        else
        {
            // Slots after the run must be fully cleared, not just switched off, so nothing from an
            // earlier matrix lingers in them.
            EXPECT_LT (plainValue (p, ParamIDs::modSlotEnabled[k]), 0.5f) << slot;
            EXPECT_EQ (source, 0) << slot;
            EXPECT_EQ (destination, 0) << slot;
            EXPECT_EQ (amount, 0.0f) << slot;
        }
    }
}

//==============================================================================
// A fixed sequence of every kind of randomise action, at every setting.
inline void runRandomiseSequence (KelmoraAudioProcessor& p)
{
    // The order matters, since milder actions move on from the values the previous action left.
    // The amount is 2 for wild, 1 for medium and 0 for mild and governs the section actions;
    // randomizePlugin is given its strength directly.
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
    p.getRandomiser().randomizePlugin (Strength::medium);
    p.getRandomiser().randomizePlugin (Strength::mild);
    p.getTheme().setRandomiseAmount (2);
    p.getRandomiser().randomizeReverb();
    p.getRandomiser().randomizePlugin (Strength::wild);
    p.getRandomiser().randomizeCurrentEngine();
}

// The closing space is part of the prefix, so the id begins right after it.
constexpr const char* valueLinePrefix = "randomised-value ";

// Each parameter's normalised value, exactly, as its bit pattern.
inline std::map<std::string, std::string> exactValues (KelmoraAudioProcessor& p)
{
    std::map<std::string, std::string> values;
    for (const char* id : ParamIDs::allParameterIDs)
    {
        const float value = normalised (p, id);
        // Copying the bytes is the defined way to view a float as an integer. Text made from them
        // loses nothing to decimal rounding: 0.5 becomes 3f000000.
        juce::uint32 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        values[id] = juce::String::toHexString ((int) bits).toStdString();
    }
    return values;
}

inline std::map<std::string, std::string> parseValueLines (const juce::String& output)
{
    std::map<std::string, std::string> values;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (valueLinePrefix))
        {
            // What remains is the id, one space and the value. A repeated id keeps its last value,
            // and lines without the prefix are skipped.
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
    // Runs while the members still exist: the amount goes back to wild, then queued messages are
    // delivered before the processor is destroyed.
    void TearDown() override
    {
        processor.getTheme().setRandomiseAmount (2);
        KelmoraTest::runMessageLoopUntilQueuedMessagesRan();
    }

    // Members are built in this order and destroyed in reverse, so both folder guards are in place
    // before the processor starts and outlast it.
    KelmoraTest::ScopedFreshHome home;
    KelmoraTest::ScopedContentFolders content;
    KelmoraAudioProcessor processor;
};
} // namespace RandomiserTest
