// The auto-CC template and its one-step assignment.

#include "core/ParamIDs.h"
#include "midi/AutoCcTemplate.h"
#include "ui/EditorOverlays.h"
#include "support/MidiMapTestSupport.h"

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;

namespace
{
// Rows stand in template order, so on an empty map row i is also what slot i must hold.
// Controllers 23 and 28 appear twice because one controller may drive two slots, and the numbers
// jump from 31 to 102 for the last row.
const std::pair<const char*, int> expectedTemplate[] = {
    { ParamIDs::layer1::filter::cutoff, 20 }, { ParamIDs::layer1::filter::resonance, 21 }, { ParamIDs::layer1::delay::mix, 22 },
    { ParamIDs::layer1::delay::time, 23 }, { ParamIDs::layer1::delay::division, 23 }, { ParamIDs::layer1::reverb::mix, 24 },
    { ParamIDs::layer1::reverb::size, 25 }, { ParamIDs::layer1::pitch::coarse, 26 }, { ParamIDs::layer1::output::pan, 27 },
    { ParamIDs::layer1::grain::scanRate, 28 }, { ParamIDs::layer1::spectral::scanRate, 28 }, { ParamIDs::layer1::grain::size, 29 },
    { ParamIDs::layer1::grain::density, 30 }, { ParamIDs::layer1::spectral::stretch, 31 }, { ParamIDs::layer1::spectral::smear, 102 },
};
} // namespace

TEST (MidiAutoCcTemplate, FilledPlacesInOrderWithTheirControllers)
{
    const auto entries = Kelmora::buildAutoCcTemplate (Kelmora::editorAutoCcIds());
    // Stops the test on a wrong size, because the loop below indexes the expected table with the
    // position in entries and would read past its fifteen rows.
    ASSERT_EQ (entries.size(), std::size (expectedTemplate));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].parameterId, expectedTemplate[i].first) << i;
        EXPECT_EQ (entries[i].cc, expectedTemplate[i].second) << i;
    }

    // Two spare places filled and one place emptied give 15 + 2 - 1 = 16 entries. An empty place
    // leaves no gap: without the delay mix, the delay time moves up from index 3 to 2 and the
    // spares land on 14 and 15.
    auto spare = Kelmora::editorAutoCcIds();
    spare.spareCc103 = ParamIDs::layer1::filter::drive;
    spare.spareCc104 = ParamIDs::layer1::delay::feedback;
    spare.delayMix = nullptr;
    const auto more = Kelmora::buildAutoCcTemplate (spare);
    ASSERT_EQ (more.size(), 16u);
    EXPECT_EQ (more[2].parameterId, ParamIDs::layer1::delay::time);
    EXPECT_EQ (more[14].cc, 103);
    EXPECT_EQ (more[15].parameterId, ParamIDs::layer1::delay::feedback);
    EXPECT_EQ (more[15].cc, 104);

    EXPECT_TRUE (Kelmora::buildAutoCcTemplate ({}).empty());
}

using MidiAutoCc = MidiMapFixture;

TEST_F (MidiAutoCc, OnAnEmptyMapFillsTheFirstSlots)
{
    EXPECT_EQ (manager->model().autoAssign (Kelmora::buildAutoCcTemplate (Kelmora::editorAutoCcIds())), 15);
    for (int i = 0; i < 15; ++i)
    {
        const auto s = manager->model().getSlot (i);
        EXPECT_EQ (manager->model().slotTargetId (i), expectedTemplate[i].first) << i;
        EXPECT_EQ (s.cc, expectedTemplate[i].second) << i;
        EXPECT_EQ (s.channel, 0);
        EXPECT_TRUE (s.pickup && s.enabled && ! s.invert);
    }
    EXPECT_EQ (manager->model().getSlot (15).target, -1);
    // All fifteen slots are written as one undoable step, not one step per slot.
    EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Auto CC"));

    // One controller 23 moves both the delay time and the division.
    setValue (ParamIDs::layer1::delay::time, 1.0f);
    setValue (ParamIDs::layer1::delay::division, plainValueOf (Kelmora::DelayDivision::half));
    // The slots have pickup, so the first message may do no more than record which side the
    // controller is on. Going from 127 to 0 covers the whole range, so both slots have met or
    // crossed their value by the second message.
    send (cc (1, 23, 127));
    send (cc (1, 23, 0));
    EXPECT_NEAR (value (ParamIDs::layer1::delay::time), 0.0f, 1.0e-6f);
    EXPECT_NEAR (value (ParamIDs::layer1::delay::division), 0.0f, 1.0e-6f);
}

TEST_F (MidiAutoCc, MovesTemplateParametersAndKeepsTheRestThenUndoes)
{
    // Every slot taken: 20 holds the cutoff on CC 74, 25 the delay mix.
    for (int i = 0; i < 32; ++i)
        manager->model().setSlot (i, makeSlot (i, 0, target (ParamIDs::lfoRate[0]) + i));
    // Slot 20 differs from the template in controller, channel and inversion, so the checks on
    // slot 0 show that the template's settings replace the old ones instead of moving along with
    // the parameter.
    manager->model().setSlot (20, makeSlot (74, 3, target (ParamIDs::layer1::filter::cutoff), true));
    manager->model().setSlot (25, makeSlot (75, 0, target (ParamIDs::layer1::delay::mix)));
    // Armed just so that the check after autoAssign can show that the assignment cancels a waiting
    // learn.
    ASSERT_TRUE (manager->learn().armForSlot (31));
    const auto before = manager->library().createStateTree (false);
    // Starts a transaction of its own, so that the single undo below takes back the assignment and
    // not the setup above.
    undo.beginNewTransaction ("before");

    EXPECT_EQ (manager->model().autoAssign (Kelmora::buildAutoCcTemplate (Kelmora::editorAutoCcIds())), 15);
    EXPECT_EQ (manager->learn().armedSlot(), -1);
    EXPECT_EQ (manager->model().getSlot (0).cc, 20);
    EXPECT_EQ (manager->model().slotTargetId (0), ParamIDs::layer1::filter::cutoff);
    EXPECT_FALSE (manager->model().getSlot (0).invert);
    // The cutoff and the delay mix now sit in slots 0 and 2, and their former slots are emptied so
    // that neither parameter stays mapped twice.
    EXPECT_EQ (manager->model().getSlot (20).target, -1);
    EXPECT_EQ (manager->model().getSlot (25).target, -1);
    for (int i = 15; i < 32; ++i)
        if (i != 20 && i != 25)
            EXPECT_EQ (manager->model().getSlot (i).target, target (ParamIDs::lfoRate[0]) + i) << i;

    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (manager->library().createStateTree (false).isEquivalentTo (before));
    EXPECT_EQ (manager->model().getSlot (20).cc, 74);
}

TEST_F (MidiAutoCc, UnknownEntriesAreSkippedAndTheMapEndsAtThirtyTwo)
{
    std::vector<KelmoraMidi::AutoAssignment> entries { { "nope", 5 }, { ParamIDs::layer1::filter::cutoff, 300 }, { ParamIDs::layer1::filter::drive, -4 } };
    // The unknown id takes no slot, while 300 and -4 are kept and clamped to 128 and 0. That
    // leaves 30 slots for these 40 entries, so slot 31 holds target 100 + 29 = 129.
    for (int i = 0; i < 40; ++i)
        entries.push_back ({ manager->model().targets()[(size_t) (100 + i)].id, 40 + i });

    EXPECT_EQ (manager->model().autoAssign (entries), 32);
    EXPECT_EQ (manager->model().getSlot (0).cc, 128);
    EXPECT_EQ (manager->model().getSlot (1).cc, 0);
    EXPECT_EQ (manager->model().getSlot (31).target, 129);

    // An empty list assigns nothing, adds no second undo step and leaves the full map as it is.
    EXPECT_EQ (manager->model().autoAssign ({}), 0);
    EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ({ "Auto CC" }));
    EXPECT_EQ (manager->model().mappingCount(), 32);
}
