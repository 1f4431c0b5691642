/*
 * Pins down the plugin's parameter set as a host and the modulation matrix see it. A tab-separated
 * table is read once and compared row by row with the parameters of a live processor. Further
 * tests tie the identifier constants, their walk order and the family arrays to the same set, then
 * check skew factors, modulation destinations, choice lists and value texts. Tests on the fixture
 * look parameters up by identifier in a processor built for that test, while the ParameterTable
 * tests read the compile-time table without a processor. Many checks rest on exact counts, so
 * adding a parameter means updating several of them together.
 */
#include <gtest/gtest.h>

#include "core/ModulationIds.h"
#include "core/ParamIDs.h"
#include "core/ParameterModulation.h"
#include "core/ParameterLayout.h"
#include "support/ParameterTestProcessor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace ParamIDs = Kelmora::ParamIDs;
using Kelmora::ModulationDestination;

namespace
{
// One row of tests/data/parameters.tsv: the parameter table in host order.
struct ExpectedParameter
{
    // Counts from 1, so row i of the loaded table has to carry i + 1.
    int position = 0;
    // Cells stay text and are converted where they are compared, because their meaning depends on
    // the kind. For a choice, end holds the choice names joined by "|" and defaultValue is an
    // index. For a float, skew is either "1" or a number with eight decimals.
    juce::String identifier, name, kind, start, end, step, skew, defaultValue, unit, defaultText;
};

// A missing or empty file gives an empty table, which the size check in the table test then
// reports. The separator is a tab and no quote characters are set, so quotes in a cell are
// ordinary text and an empty cell, such as a missing unit, still counts towards the eleven.
std::vector<ExpectedParameter> loadParameterTable()
{
    const juce::File file (juce::String (KELMORA_TEST_DATA_DIR) + "/parameters.tsv");
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();

    std::vector<ExpectedParameter> rows;
    for (int i = 1; i < lines.size(); ++i) // line 0 is the header
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], "\t", "");
        if (cells.size() != 11)
        {
            // A non-fatal failure, so the remaining lines are still read and several malformed
            // ones show up in a single run.
            ADD_FAILURE() << "malformed line " << i + 1 << ": " << lines[i];
            continue;
        }
        rows.push_back ({ cells[0].getIntValue(), cells[1], cells[2], cells[3], cells[4], cells[5],
                          cells[6], cells[7], cells[8], cells[9], cells[10] });
    }
    return rows;
}

// Loaded on the first call and kept in a function-local static, so later callers share the same
// rows.
const std::vector<ExpectedParameter>& parameterTable()
{
    static const auto rows = loadParameterTable();
    return rows;
}

// Parameters that are not ranged have no identifier to report here and are skipped, which would
// shift the later entries. The caller therefore compares the size before it compares positions.
std::vector<juce::String> creationOrder (const juce::AudioProcessor& processor)
{
    std::vector<juce::String> ids;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.push_back (ranged->getParameterID());
    return ids;
}

// GoogleTest builds a new fixture object for each test, so each test starts with a fresh processor
// at its defaults.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Takes a plain value such as 20000 for a cutoff, but goes through the normalised 0 to 1 form
    // because that is what getText expects. The text thus also reflects the rounding and snapping
    // of the parameter's range.
    juce::String textAt (const char* id, float plainValue, int maximumLength = 1024)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (plainValue), maximumLength);
    }

    KelmoraTest::ParameterTestProcessor processor;
};
} // namespace

TEST_F (ParameterLayoutTest, EveryParameterMatchesTheTranscribedTable)
{
    const auto& table = parameterTable();
    const auto& created = processor.getParameters();
    // Both sizes are asserted first, since the loop below indexes the created parameters with the
    // table's row number.
    ASSERT_EQ (table.size(), 281u);
    ASSERT_EQ (created.size(), 281);

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        SCOPED_TRACE ("position " + juce::String (row.position) + " " + row.identifier);
        // Stops at the first row out of sequence. After a skipped or misplaced row, the
        // comparisons that follow would set a parameter against the wrong line.
        ASSERT_EQ (row.position, (int) i + 1);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (created[(int) i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), row.identifier);
        EXPECT_EQ (ranged->getName (1024), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getLabel(), row.unit);
        // The default is passed on in its normalised form, so this covers the text conversion as
        // well as the default itself.
        EXPECT_EQ (ranged->getText (ranged->getDefaultValue(), 1024), row.defaultText);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_FALSE (ranged->isOrientationInverted());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        if (row.kind == "float")
        {
            auto* p = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (p, nullptr);
            const auto& range = p->getNormalisableRange();
            // Exact float comparison is intended: the bounds and the step have to be the very
            // values that the table's text parses to.
            EXPECT_EQ (range.start, row.start.getFloatValue());
            EXPECT_EQ (range.end, row.end.getFloatValue());
            EXPECT_EQ (range.interval, row.step.getFloatValue());
            EXPECT_FALSE (range.symmetricSkew);

            // A linear range has a skew of exactly 1. Other factors are long fractions, so they
            // are compared as text rounded to the eight decimals that the table holds.
            if (row.skew == "1")
                EXPECT_EQ (range.skew, 1.0f);
            else
                EXPECT_EQ (juce::String::formatted ("%.8f", (double) range.skew), row.skew);

            const auto expectedDefault = row.defaultValue.getFloatValue();
            // The default has been through the skewed mapping and back, so it may be off by a
            // rounding error. The tolerance is relative above 1 and absolute below: a default of
            // 20000 may differ by 0.2, one of 0.25 by 0.00001.
            EXPECT_NEAR (range.convertFrom0to1 (ranged->getDefaultValue()), expectedDefault,
                         1.0e-5f * std::max (1.0f, std::abs (expectedDefault)));
        }
        else if (row.kind == "choice")
        {
            auto* p = dynamic_cast<juce::AudioParameterChoice*> (ranged);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->choices.joinIntoString ("|"), row.end);
            // A choice's normalised default is its index divided by the number of choices minus
            // one. With 14 choices, index 3 is stored as 3/13, and multiplying by 13 and rounding
            // gives 3 again.
            EXPECT_EQ (juce::roundToInt (ranged->getDefaultValue() * (float) (p->choices.size() - 1)),
                       row.defaultValue.getIntValue());
        }
        else
        {
            // Any other kind in the table ends the test here instead of being taken for a bool.
            ASSERT_EQ (row.kind, "bool");
            auto* p = dynamic_cast<juce::AudioParameterBool*> (ranged);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (ranged->getDefaultValue(), row.defaultValue.getFloatValue());
        }
    }
}

// Two orders exist side by side: the one in which the host sees the parameters, and the one in
// which allParameterIDs lists them. They hold the same identifiers, but the three layer outputs
// sit at different places.
TEST_F (ParameterLayoutTest, WalkOrderMovesTheLayerOutputsBehindTheReverb)
{
    const auto created = creationOrder (processor);
    const auto& walk = Kelmora::ParamIDs::allParameterIDs;
    ASSERT_EQ (created.size(), walk.size());

    // Positions 50 to 52 (1-based) are the three layer outputs, while the host
    // sees the first LFO there.
    EXPECT_STREQ (walk[49], ParamIDs::layer1::output::gain);
    EXPECT_STREQ (walk[50], ParamIDs::layer1::output::pan);
    EXPECT_STREQ (walk[51], ParamIDs::layer1::output::width);
    EXPECT_EQ (created[49], ParamIDs::lfoShape[0]);

    // A permutation of the creation order without duplicates...
    std::set<juce::String> walkSet (walk.begin(), walk.end());
    // Sets drop duplicates, so an unchanged size proves that the walk has none. With equal sets
    // and equal lengths, the two orders must then be permutations of each other.
    std::set<juce::String> createdSet (created.begin(), created.end());
    EXPECT_EQ (walkSet.size(), walk.size());
    EXPECT_EQ (walkSet, createdSet);

    // ...that agrees with it everywhere else: 1-49 and from 158 on in place,
    // creation positions 50-154 moved to 53-157.
    for (size_t i = 0; i < 49; ++i)
        EXPECT_EQ (juce::String (walk[i]), created[i]) << i + 1;
    // Index 49 of the creation order meets index 52 of the walk, and index 153 meets 156. Creation
    // indices 154 to 156 are left out of these loops. As everything else matches and the sets are
    // equal, they can only be the three layer outputs.
    for (size_t i = 49; i < 154; ++i)
        EXPECT_EQ (juce::String (walk[i + 3]), created[i]) << i + 1;
    for (size_t i = 157; i < walk.size(); ++i)
        EXPECT_EQ (juce::String (walk[i]), created[i]) << i + 1;
}

// Ties an array index to the number or name a user reads: lfoRate[2] has to belong to the
// parameter called "LFO 3 Rate". Two swapped entries in a family array would pass a check on the
// set of identifiers but fail here.
TEST_F (ParameterLayoutTest, FamilyTablesNameTheirMembers)
{
    namespace P = Kelmora::ParamIDs;

    // ids and prefixes run in parallel, and the expected name is the member's prefix, a space and
    // the shared caption.
    struct Family
    {
        std::vector<const char*> ids;
        std::vector<juce::String> prefixes;
        juce::String caption;
    };

    const std::vector<juce::String> lfo { "LFO 1", "LFO 2", "LFO 3", "LFO 4" };
    const std::vector<juce::String> wander { "Wander", "Ramble", "Meander", "Deviate" };
    std::vector<juce::String> slots;
    for (int n = 1; n <= 24; ++n)
        slots.push_back ("Mod Slot " + juce::String (n));

    // Copies each table into a vector, so that families with 2, 4 and 24 members fit the same
    // struct.
    auto ids = [] (const auto& table) { return std::vector<const char*> (table.begin(), table.end()); };

    const Family families[] {
        { ids (P::lfoShape), lfo, "Shape" },
        { ids (P::lfoMode), lfo, "Timing" },
        { ids (P::lfoRate), lfo, "Rate" },
        { ids (P::lfoDivision), lfo, "Division" },
        { ids (P::lfoModifier), lfo, "Feel" },
        { ids (P::lfoPhase), lfo, "Phase" },
        { ids (P::lfoUnipolar), lfo, "Unipolar" },
        { ids (P::lfoRetrigger), lfo, "Note Retrigger" },
        { ids (P::lfoPlaySync), lfo, "Play Sync" },
        { ids (P::lfoFade), lfo, "Fade In" },
        { ids (P::lfoRandomSmoothness), lfo, "Smooth Random" },
        { ids (P::wanderMode), wander, "Timing" },
        { ids (P::wanderRateAll), wander, "Rate" },
        { ids (P::wanderDivision), wander, "Division" },
        { ids (P::wanderModifier), wander, "Feel" },
        { ids (P::wanderSmoothnessAll), wander, "Smoothness" },
        { ids (P::wanderRangeAll), wander, "Range" },
        { ids (P::wanderUnipolarAll), wander, "Unipolar" },
        { ids (P::wanderRetriggerAll), wander, "Note Retrigger" },
        { ids (P::modSlotEnabled), slots, "Enabled" },
        { ids (P::modSlotSource), slots, "Source" },
        { ids (P::modSlotDestination), slots, "Destination" },
        { ids (P::modSlotAmount), slots, "Amount" },
        { ids (P::seqAuto), { "Step Seq 1", "Step Seq 2" }, "Auto Random" },
        { ids (P::seqLength), { "Step Seq 1", "Step Seq 2" }, "Length" },
    };

    for (const auto& family : families)
    {
        // The loop indexes prefixes with the position in ids, so the sizes have to agree first.
        ASSERT_EQ (family.ids.size(), family.prefixes.size());
        for (size_t m = 0; m < family.ids.size(); ++m)
            EXPECT_EQ (parameter (family.ids[m]).getName (1024), family.prefixes[m] + " " + family.caption);
    }

    // Handled apart from the families because the name carries two numbers: seqSteps[1][4] is
    // "Step Seq 2 Step 5".
    for (size_t q = 0; q < 2; ++q)
        for (size_t k = 0; k < 16; ++k)
            EXPECT_EQ (parameter (P::seqSteps[q][k]).getName (1024),
                       "Step Seq " + juce::String (q + 1) + " Step " + juce::String (k + 1));
}

// The constant of a single parameter spells its identifier: its scopes,
// joined by dots, are the identifier. Together with the family tables the
// constants name every parameter once.
TEST_F (ParameterLayoutTest, NamedConstantsSpellTheirIdentifiers)
{
    struct Named
    {
        const char* constant;
        const char* spelling;
    };

// The preprocessor turns the scope names themselves into the expected text. NAMED3 (layer1,
// filter, cutoff) pairs the constant ParamIDs::layer1::filter::cutoff with "layer1.filter.cutoff",
// so a constant that holds another parameter's identifier fails the comparison.
#define NAMED2(a, b) Named { ParamIDs::a::b, #a "." #b }
#define NAMED3(a, b, c) Named { ParamIDs::a::b::c, #a "." #b "." #c }

    const Named singles[] {
        NAMED2 (global, outputGain),
        NAMED3 (layer1, engine, mode),
        NAMED3 (layer1, sample, start), NAMED3 (layer1, sample, end), NAMED3 (layer1, sample, loop),
        NAMED3 (layer1, sample, reverse), NAMED3 (layer1, sample, normalise), NAMED3 (layer1, sample, bypassEngine),
        NAMED3 (layer1, sample, playbackLoop), NAMED3 (layer1, sample, reloop), NAMED3 (layer1, sample, loopShift),
        NAMED3 (layer1, pitch, coarse), NAMED3 (layer1, pitch, fine),
        NAMED3 (layer1, amp, attack), NAMED3 (layer1, amp, release),
        NAMED3 (layer1, grain, position), NAMED3 (layer1, grain, size), NAMED3 (layer1, grain, density),
        NAMED3 (layer1, grain, scanRate), NAMED3 (layer1, grain, positionJitter), NAMED3 (layer1, grain, pitchJitter),
        NAMED3 (layer1, grain, reverseProbability), NAMED3 (layer1, grain, stereoSpread),
        NAMED3 (layer1, grain, spacing), NAMED3 (layer1, grain, spacingMode),
        NAMED3 (layer1, spectral, stretch), NAMED3 (layer1, spectral, windowSize), NAMED3 (layer1, spectral, smear),
        NAMED3 (layer1, spectral, phaseRandomness), NAMED3 (layer1, spectral, scanRate),
        NAMED3 (layer1, spectral, freeze),
        NAMED3 (layer1, filter, enabled), NAMED3 (layer1, filter, type), NAMED3 (layer1, filter, cutoff),
        NAMED3 (layer1, filter, resonance), NAMED3 (layer1, filter, drive),
        NAMED3 (layer1, delay, enabled), NAMED3 (layer1, delay, mode), NAMED3 (layer1, delay, time),
        NAMED3 (layer1, delay, division), NAMED3 (layer1, delay, modifier), NAMED3 (layer1, delay, feedback),
        NAMED3 (layer1, delay, pingPong), NAMED3 (layer1, delay, mix),
        NAMED3 (layer1, reverb, enabled), NAMED3 (layer1, reverb, engine), NAMED3 (layer1, reverb, model),
        NAMED3 (layer1, reverb, size), NAMED3 (layer1, reverb, damping), NAMED3 (layer1, reverb, width),
        NAMED3 (layer1, reverb, mix), NAMED3 (layer1, reverb, trim), NAMED3 (layer1, reverb, normalise),
        NAMED3 (layer1, reverb, level), NAMED3 (layer1, reverb, cpuSaver),
        NAMED3 (layer1, output, gain), NAMED3 (layer1, output, pan), NAMED3 (layer1, output, width),
        NAMED3 (layer1, transwave, position), NAMED3 (layer1, transwave, cycle), NAMED3 (layer1, transwave, scan),
        NAMED3 (layer1, transwave, seam), NAMED3 (layer1, transwave, morph),
    };

#undef NAMED2
#undef NAMED3

    // A multiset rather than a set, so that an identifier named twice is kept twice and makes the
    // final comparison fail.
    std::multiset<juce::String> named;

    for (const auto& single : singles)
    {
        EXPECT_STREQ (single.constant, single.spelling);
        named.insert (single.constant);
    }

    // The parameter is generic because the tables differ in length and therefore in type.
    auto addFamily = [&named] (const auto& table)
    {
        for (const char* id : table)
            named.insert (id);
    };

    // A braced list in a range-based for needs elements of a single type, so the tables are
    // grouped by length: four members here, then the 24 modulation slots, then the two sequencers.
    for (const auto* table : { &ParamIDs::lfoShape, &ParamIDs::lfoMode, &ParamIDs::lfoRate, &ParamIDs::lfoDivision, &ParamIDs::lfoModifier, &ParamIDs::lfoPhase,
                               &ParamIDs::lfoUnipolar, &ParamIDs::lfoRetrigger, &ParamIDs::lfoPlaySync, &ParamIDs::lfoFade, &ParamIDs::lfoRandomSmoothness,
                               &ParamIDs::wanderMode, &ParamIDs::wanderRateAll, &ParamIDs::wanderDivision, &ParamIDs::wanderModifier,
                               &ParamIDs::wanderSmoothnessAll, &ParamIDs::wanderRangeAll, &ParamIDs::wanderUnipolarAll, &ParamIDs::wanderRetriggerAll })
        addFamily (*table);

    for (const auto* table : { &ParamIDs::modSlotEnabled, &ParamIDs::modSlotSource, &ParamIDs::modSlotDestination, &ParamIDs::modSlotAmount })
        addFamily (*table);

    for (const auto* table : { &ParamIDs::seqDivision, &ParamIDs::seqModifier, &ParamIDs::seqSmooth, &ParamIDs::seqBipolar, &ParamIDs::seqSync,
                               &ParamIDs::seqLength, &ParamIDs::seqAuto })
        addFamily (*table);

    for (const auto& steps : ParamIDs::seqSteps)
        addFamily (steps);

    // The sum has to come out even: 63 single constants, 44 LFO, 32 wander and 96 slot
    // identifiers, 14 sequencer settings and 32 steps make 281. A new parameter has to be added to
    // the singles or to one of the groups above.
    const std::multiset<juce::String> every (ParamIDs::allParameterIDs.begin(), ParamIDs::allParameterIDs.end());
    EXPECT_EQ (named, every);
}

// The table works out each skew at compile time; it is the single-precision
// factor the framework's own logarithm gives.
TEST (ParameterTable, SkewsAreTheSinglePrecisionFactors)
{
    int skewed = 0;

    Kelmora::ParameterTable::forEachParameter ([&] (const auto& row, std::size_t member, const auto&)
    {
        // A NaN centre marks a row without skew. A family shares one row among its members, so
        // only member 0 is looked at and each row counts once.
        if (std::isnan (row.skewCentre) || member != 0)
            return;

        // The skew is the exponent that maps the centre to 0.5. For the transwave cycle, from 16
        // to 8192 and centred on 512, the ratio is 496 / 8176, about 0.0607, and the factor about
        // 0.247. The arithmetic stays in float, as the comparison is exact.
        const float expected = std::log (0.5f) / std::log ((row.skewCentre - row.start) / (row.end - row.start));
        EXPECT_EQ (row.skew(), expected) << row.ids[0];
        ++skewed;
    });

    // Makes sure that the loop did check something. The eleven rows are the transwave cycle and
    // the ten ranges whose centres are listed in the transwave cycle test.
    EXPECT_EQ (skewed, 11);

    // The LFO rates are modulated in a range of their own, centred on 1 Hz.
    const auto& lfoRate = *Kelmora::ParameterTable::rowModulatedBy (ModulationDestination::lfo1Rate);
    // With a centre of 1 between 0.001 and 40, the ratio is about 0.025 and the skew about 0.188.
    EXPECT_EQ (lfoRate.modulatedSkew(), std::log (0.5f) / std::log ((1.0f - 0.001f) / (40.0f - 0.001f)));
    EXPECT_EQ (lfoRate.modulatedStart(), 0.001f);
    EXPECT_EQ (lfoRate.modulatedEnd(), 40.0f);
}

// Which parameter each matrix destination moves, as the table's column says.
TEST (ParameterTable, EveryDestinationMovesItsParameter)
{
    using D = ModulationDestination;
    namespace Sample = ParamIDs::layer1::sample;
    namespace Grain = ParamIDs::layer1::grain;
    namespace Spectral = ParamIDs::layer1::spectral;
    namespace Filter = ParamIDs::layer1::filter;
    namespace Delay = ParamIDs::layer1::delay;
    namespace Reverb = ParamIDs::layer1::reverb;
    namespace Output = ParamIDs::layer1::output;
    namespace Transwave = ParamIDs::layer1::transwave;

    const std::pair<D, const char*> moved[] {
        { D::grainSize, Grain::size }, { D::density, Grain::density }, { D::scan, Grain::scanRate },
        { D::position, Grain::position }, { D::positionJitter, Grain::positionJitter },
        { D::pitchJitter, Grain::pitchJitter }, { D::reversePercent, Grain::reverseProbability },
        { D::spread, Grain::stereoSpread }, { D::spectralStretch, Spectral::stretch }, { D::spectralSmear, Spectral::smear },
        { D::spectralPhaseChaos, Spectral::phaseRandomness }, { D::spectralScan, Spectral::scanRate },
        { D::filterCutoff, Filter::cutoff }, { D::filterResonance, Filter::resonance }, { D::filterDrive, Filter::drive },
        { D::delayFeedback, Delay::feedback }, { D::delayMix, Delay::mix }, { D::reverbSize, Reverb::size },
        { D::reverbDamping, Reverb::damping }, { D::reverbWidth, Reverb::width }, { D::reverbMix, Reverb::mix },
        { D::irLevel, Reverb::level }, { D::coarseTune, ParamIDs::layer1::pitch::coarse },
        { D::fineTune, ParamIDs::layer1::pitch::fine }, { D::layerGain, Output::gain }, { D::layerPan, Output::pan },
        { D::layerWidth, Output::width }, { D::lfo1Rate, ParamIDs::lfoRate[0] }, { D::lfo2Rate, ParamIDs::lfoRate[1] },
        { D::lfo3Rate, ParamIDs::lfoRate[2] }, { D::lfo4Rate, ParamIDs::lfoRate[3] }, { D::delayFreeTime, Delay::time },
        { D::grainSpacing, Grain::spacing }, { D::delaySyncedDivisions, Delay::division }, { D::loopShift, Sample::loopShift },
        { D::loopStart, Sample::start }, { D::loopEnd, Sample::end }, { D::transwavePosition, Transwave::position },
        { D::transwaveCycle, Transwave::cycle }, { D::transwaveScan, Transwave::scan },
    };

    // Every destination except none needs a line above, so a new destination fails here until its
    // parameter is listed.
    ASSERT_EQ (std::size (moved), Kelmora::modulationDestinationCount - 1);

    for (const auto& [destination, id] : moved)
        EXPECT_EQ (Kelmora::ParameterTable::modulationDestinationOf (id), destination) << id;

    // Parameters that the matrix does not move have to report none, be they single ones or members
    // of a family.
    EXPECT_EQ (Kelmora::ParameterTable::modulationDestinationOf (ParamIDs::layer1::amp::attack), D::none);
    EXPECT_EQ (Kelmora::ParameterTable::modulationDestinationOf (ParamIDs::modSlotAmount[3]), D::none);

    // The floats moved in their own range: all but the loop region, the delay
    // division (whole note values) and the LFO rates (a range of their own).
    EXPECT_EQ (Kelmora::ParameterTable::modulatedFloats.size(), 32u);
}

// The enum values double as indices into the choice lists, so the order of the names matters as
// much as their spelling. One source and one destination parameter, from different slots, stand in
// for the 24.
TEST_F (ParameterLayoutTest, ModulationNumberingMatchesTheSlotChoiceLists)
{
    auto* source = dynamic_cast<juce::AudioParameterChoice*> (&parameter (ParamIDs::modSlotSource[4]));
    auto* destination = dynamic_cast<juce::AudioParameterChoice*> (&parameter (ParamIDs::modSlotDestination[19]));
    ASSERT_NE (source, nullptr);
    ASSERT_NE (destination, nullptr);

    // The 40 real destinations plus none at the front. The size is asserted before the loop
    // indexes both lists.
    ASSERT_EQ (destination->choices.size(), 41);
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ (juce::String (Kelmora::modulationDestinationNames[(size_t) i]), destination->choices[i]);

    ASSERT_EQ (source->choices.size(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (juce::String (Kelmora::modulationSourceNames[(size_t) i]), source->choices[i]);

    const char* wanderNames[] { "Wander", "Ramble", "Meander", "Deviate" };
    // The wander sources are reached through their own number table, which has to point at the
    // matching entries of the source list.
    for (size_t w = 0; w < 4; ++w)
        EXPECT_EQ (source->choices[Kelmora::wanderSourceNumbers[w]], wanderNames[w]);
    EXPECT_EQ (source->choices[(int) Kelmora::ModulationSource::stepSeq2], "Step Seq 2");
    EXPECT_EQ (source->choices[(int) Kelmora::ModulationSource::ampEnvelope], "Amp Envelope");

    using D = Kelmora::ModulationDestination;
    EXPECT_EQ (destination->choices[(int) D::reversePercent], "Reverse %");
    EXPECT_EQ (destination->choices[(int) D::delaySyncedDivisions], "Delay Synced Divisions");
    EXPECT_EQ (destination->choices[(int) D::transwaveScan], "Transwave Scan");
    // The last of the 41 entries, so inserting a destination anywhere before it shows up here.
    EXPECT_EQ ((int) D::transwaveScan, 40);
}

// Below 100 a magnitude gets three decimals, from 100 two and from 1000 one, whatever its sign.
// The band is chosen before rounding: 99.9996 keeps three decimals and reads "100.000", while 100
// itself reads "100.00". In the same way 999.996 gives "1000.00" but 1000 gives "1000.0".
TEST_F (ParameterLayoutTest, MagnitudeTextKeepsTheDecimalsOfItsBand)
{
    struct Case
    {
        float value;
        const char* text;
    };
    const Case cases[] {
        { 0.0f, "0.000" },     { 14.0f, "14.000" },     { -0.5f, "-0.500" },
        { 99.9996f, "100.000" }, { -99.9996f, "-100.000" }, { 100.0f, "100.00" },
        { 180.0f, "180.00" },  { 999.99f, "999.99" },   { 999.996f, "1000.00" },
        { 1000.0f, "1000.0" }, { 20000.0f, "20000.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Kelmora::ParameterLayout::magnitudeText (c.value, 1024), c.text) << c.value;
}

TEST_F (ParameterLayoutTest, ParameterTextsAsAHostSeesThem)
{
    // These values go through the parameter's range and back before they are formatted, unlike the
    // direct calls in the magnitude test, so they also show that the round trip leaves the printed
    // digits alone.
    EXPECT_EQ (textAt (ParamIDs::layer1::grain::size, 180.0f), "180.00");
    EXPECT_EQ (parameter (ParamIDs::layer1::grain::size).getLabel(), "ms");
    EXPECT_EQ (textAt (ParamIDs::layer1::filter::cutoff, 20000.0f), "20000.0");
    EXPECT_EQ (textAt (ParamIDs::layer1::grain::density, 14.0f), "14.000");
    EXPECT_EQ (textAt (ParamIDs::layer1::sample::loopShift, -0.5f), "-0.500");
    EXPECT_EQ (textAt (ParamIDs::layer1::grain::position, 0.25f), "0.250");

    // The maximum length a host asks for does not cut a magnitude text.
    EXPECT_EQ (textAt (ParamIDs::layer1::filter::cutoff, 20000.0f, 2), "20000.0");
    EXPECT_EQ (textAt (ParamIDs::layer1::delay::time, 420.0f, 3), "420.00");

    // Stepped floats keep the framework's text, its decimals following the step.
    EXPECT_EQ (textAt (ParamIDs::layer1::grain::scanRate, 1.0f), "1.000");
    EXPECT_EQ (textAt (ParamIDs::layer1::pitch::coarse, 12.0f), "12");
    EXPECT_EQ (textAt (ParamIDs::layer1::pitch::fine, -12.5f), "-12.5");
    EXPECT_EQ (textAt (ParamIDs::layer1::transwave::cycle, 2048.0f), "2048");
    EXPECT_EQ (textAt (ParamIDs::global::outputGain, -3.0f), "-3.00");
}

TEST_F (ParameterLayoutTest, TranswaveCycleIsSteppedAndCentredOn512)
{
    auto& cycle = parameter (ParamIDs::layer1::transwave::cycle);
    // Can be compared exactly because the result is snapped to the range's step. The opposite
    // direction has no step to land on and needs a tolerance.
    EXPECT_EQ (cycle.convertFrom0to1 (0.5f), 512.0f);
    EXPECT_NEAR (cycle.convertTo0to1 (512.0f), 0.5f, 1.0e-5f);
    // Without snapping, 0.3 would give about 78.9, so a whole number here shows that the step is
    // applied after the skew.
    EXPECT_EQ (cycle.convertFrom0to1 (0.3f), std::round (cycle.convertFrom0to1 (0.3f)));
    EXPECT_EQ (cycle.convertFrom0to1 (0.0f), 16.0f);
    EXPECT_EQ (cycle.convertFrom0to1 (1.0f), 8192.0f);

    // Every skewed range puts its centre at mid-travel.
    const std::pair<const char*, float> centres[] {
        { ParamIDs::layer1::amp::attack, 0.2f },       { ParamIDs::layer1::amp::release, 1.0f },   { ParamIDs::layer1::grain::size, 120.0f },
        { ParamIDs::layer1::grain::density, 12.0f },   { ParamIDs::layer1::spectral::stretch, 12.0f }, { ParamIDs::layer1::filter::cutoff, 1200.0f },
        { ParamIDs::layer1::delay::time, 380.0f },     { ParamIDs::lfoRate[1], 1.0f },        { ParamIDs::lfoFade[3], 0.5f },
        { ParamIDs::wanderRateAll[3], 0.25f },
    };
    // The tolerance grows with the centre: 0.012 for the cutoff at 1200, 0.000002 for the attack
    // at 0.2.
    for (const auto& [id, centre] : centres)
        EXPECT_NEAR (parameter (id).convertFrom0to1 (0.5f), centre, centre * 1.0e-5f) << id;
}

TEST_F (ParameterLayoutTest, SequencerDefaultsAndStepRates)
{
    // The sixteen step defaults repeat a pattern of four. Step 6 has k = 5 and takes entry 1,
    // which is 2 in the first sequencer and 7 in the second.
    const float seq1[] { 7, 2, 4, 2 };
    const float seq2[] { 1, 7, 1, 4 };
    for (size_t k = 0; k < 16; ++k)
    {
        auto& s1 = parameter (Kelmora::ParamIDs::seqSteps[0][k]);
        auto& s2 = parameter (Kelmora::ParamIDs::seqSteps[1][k]);
        EXPECT_EQ (s1.convertFrom0to1 (s1.getDefaultValue()), seq1[k % 4]) << k;
        EXPECT_EQ (s2.convertFrom0to1 (s2.getDefaultValue()), seq2[k % 4]) << k;
    }

    for (const auto* id : Kelmora::ParamIDs::seqLength)
        EXPECT_EQ (parameter (id).getCurrentValueAsText(), "16");

    // The step rate list starts at "1/64" while the delay and LFO lists start at "1/1". The same
    // index therefore means different note values, and an index from one list must not be used in
    // the other.
    auto* stepRate = dynamic_cast<juce::AudioParameterChoice*> (&parameter (ParamIDs::seqDivision[0]));
    auto* delayDivision = dynamic_cast<juce::AudioParameterChoice*> (&parameter (ParamIDs::layer1::delay::division));
    auto* lfoDivision = dynamic_cast<juce::AudioParameterChoice*> (&parameter (ParamIDs::lfoDivision[0]));
    ASSERT_TRUE (stepRate != nullptr && delayDivision != nullptr && lfoDivision != nullptr);
    EXPECT_EQ (stepRate->choices[0], "1/64");
    EXPECT_EQ (delayDivision->choices[0], "1/1");
    EXPECT_EQ (lfoDivision->choices[0], "1/1");
}
