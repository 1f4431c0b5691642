// The map model: slot words, targets and their groups, edits with their undo
// steps, the tree listener, learn arming and the learn hand-over.

#include "core/ParamIDs.h"
#include "support/MidiMapTestSupport.h"

#include <thread>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using KelmoraMidi::Slot;

namespace
{
// getUndoDescriptions lists the step that the next undo would take back first, so index 0 is the
// newest transaction. The tests rely on that order when they read entry [0] or compare the whole
// list.
juce::StringArray transactionNames (juce::UndoManager& undo)
{
    juce::StringArray names;
    for (const auto& n : undo.getUndoDescriptions())
        names.add (n);
    return names;
}
} // namespace

TEST (MidiSlotWord, PackClampsAndUnpackReverses)
{
    // 0xC000 is the word of an empty slot. Later tests compare against it instead of checking the
    // target alone, so an emptied slot must also have its controller, channel and flags back at
    // their defaults.
    EXPECT_EQ (KelmoraMidi::pack (Slot {}), 0xC000u);

    // Out-of-range fields are clamped, not masked: 200 becomes 128, channel 40 becomes 16 and
    // target -5 becomes -1. Controller 128 is valid because it stands for pitch bend, as the learn
    // tests below show.
    const auto clamped = KelmoraMidi::unpack (KelmoraMidi::pack (makeSlot (200, 40, -5)));
    EXPECT_EQ (clamped.cc, 128);
    EXPECT_EQ (clamped.channel, 16);
    EXPECT_EQ (clamped.target, -1);

    // A word of zero bits has to read as "no controller, no target, flags off". It therefore
    // differs from the default slot, whose word has two bits set.
    const auto zero = KelmoraMidi::unpack (0);
    EXPECT_EQ (zero.cc, -1);
    EXPECT_EQ (zero.channel, 0);
    EXPECT_EQ (zero.target, -1);
    EXPECT_FALSE (zero.invert || zero.pickup || zero.enabled);

    // Every field survives a round trip at its extremes, and the top bits stay clear.
    for (const auto& s : { makeSlot (0, 0, 0, true, false, false), makeSlot (128, 16, 0xFFFFFE, false, true, true),
                           makeSlot (74, 3, 28, true, true, false), makeSlot (-1, -4, 20000000) })
    {
        const auto word = KelmoraMidi::pack (s);
        const auto back = KelmoraMidi::unpack (word);
        // The ranges fill 40 bits exactly: 130 controller values need 8 bits, 17 channel values 5,
        // the 2^24 target values from -1 to 0xFFFFFE need 24, and the flags take 3. Widening one
        // of these fields would break this check.
        EXPECT_EQ (word >> 40, 0u);
        EXPECT_EQ (back.cc, juce::jlimit (-1, 128, s.cc));
        EXPECT_EQ (back.channel, juce::jlimit (0, 16, s.channel));
        // The last row asks for target 20000000, which is beyond the field, so the expected value
        // is 16777214 (0xFFFFFE).
        EXPECT_EQ (back.target, juce::jlimit (-1, 0xFFFFFE, s.target));
        EXPECT_EQ (back.invert, s.invert);
        EXPECT_EQ (back.pickup, s.pickup);
        EXPECT_EQ (back.enabled, s.enabled);
    }
}

using MidiMapModel = MidiMapFixture;

TEST_F (MidiMapModel, FreshManagerHasTheInstrumentsTargetsAndAnEmptyMap)
{
    // The count is tied to the plugin's parameter layout and has to change with it. ASSERT stops
    // the test here, because the next line reads the first target.
    ASSERT_EQ (manager->model().targets().size(), 281u);
    EXPECT_EQ (manager->model().targets()[0].id, ParamIDs::global::outputGain);
    EXPECT_EQ (manager->model().generation(), 1);
    EXPECT_EQ (manager->model().mappingCount(), 0);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (KelmoraMidi::pack (manager->model().getSlot (i)), 0xC000u) << i;
    EXPECT_EQ (manager->library().scope(), KelmoraMidi::Scope::INSTANCE);

    // Identifiers are found in the parameters' order; the loop toggle reads as the loop region.
    for (int i = 0; i < (int) manager->model().targets().size(); ++i)
        EXPECT_EQ (manager->model().targetIndexForId (manager->model().targets()[(size_t) i].id), i);
    EXPECT_EQ (manager->model().targetIndexForId ("layer9.nothing"), -1);
    EXPECT_EQ (manager->model().targets()[(size_t) target (ParamIDs::layer1::sample::loop)].name, "Loop Region");
    EXPECT_EQ (manager->model().targets()[(size_t) target (ParamIDs::layer1::filter::cutoff)].name, "Cutoff");
}

// Grouping is judged from the identifier's text, so the rows mix real parameters with bare
// strings. Array positions count from 0 while the labels count from 1: lfoRate[2] gives "LFO 3"
// and seqSteps[1] gives "STEP SEQ 2". A sequencer identifier without a number belongs to the first
// one, and a lone "mod" is too short to be modulation.
TEST_F (MidiMapModel, GroupNamesOfTheInstrumentsIdentifiers)
{
    struct Row { const char* id; const char* group; const char* subgroup; };
    const Row rows[] = {
        { ParamIDs::global::outputGain, "MIX / MASTER", "" },
        { ParamIDs::layer1::sample::start, "LOOP", "" },
        { ParamIDs::layer1::sample::end, "LOOP", "" },
        { ParamIDs::layer1::sample::loop, "LOOP", "" },
        { ParamIDs::layer1::sample::playbackLoop, "LOOP", "" },
        { ParamIDs::layer1::sample::reloop, "LOOP", "" },
        { ParamIDs::layer1::sample::loopShift, "LOOP", "" },
        { ParamIDs::layer1::sample::reverse, "SAMPLE / PITCH / ENVELOPE", "" },
        { ParamIDs::layer1::sample::normalise, "SAMPLE / PITCH / ENVELOPE", "" },
        { ParamIDs::layer1::sample::bypassEngine, "SAMPLE / PITCH / ENVELOPE", "" },
        { ParamIDs::layer1::pitch::coarse, "SAMPLE / PITCH / ENVELOPE", "" },
        { ParamIDs::layer1::amp::release, "SAMPLE / PITCH / ENVELOPE", "" },
        { ParamIDs::layer1::engine::mode, "ENGINE", "" },
        { ParamIDs::layer1::grain::size, "ENGINE", "" },
        { ParamIDs::layer1::spectral::smear, "ENGINE", "" },
        { ParamIDs::layer1::filter::cutoff, "FILTER", "" },
        { ParamIDs::layer1::delay::mix, "DELAY", "" },
        { ParamIDs::layer1::reverb::size, "REVERB", "" },
        { ParamIDs::layer1::output::pan, "LAYER LEVEL / PAN", "" },
        { ParamIDs::lfoRate[2], "MODULATION", "LFO 3" },
        { ParamIDs::wanderRateAll[0], "MODULATION", "WANDER" },
        { ParamIDs::wanderRateAll[1], "MODULATION", "RAMBLE" },
        { ParamIDs::modSlotAmount[11], "MODULATION", "MATRIX" },
        { ParamIDs::seqSteps[1][4], "MODULATION", "STEP SEQ 2" },
        { "mod.seq.length", "MODULATION", "STEP SEQ 1" },
        { "mod", "OTHER", "" },
        { "layer1.mix.level", "LAYER LEVEL / PAN", "" },
        { "master.width", "MIX / MASTER", "" },
        { "performance.modWheel", "PERFORMANCE", "" },
        { "", "OTHER", "" },
    };
    for (const auto& row : rows)
    {
        // Declared inside the loop so that both strings start empty for the row. A result left
        // over from the row before could otherwise hide a call that sets nothing.
        juce::String group, subgroup;
        manager->model().describeParameterId (row.id, group, subgroup);
        EXPECT_EQ (group, row.group) << row.id;
        EXPECT_EQ (subgroup, row.subgroup) << row.id;
    }

    // Every real parameter has a group, and the targets carry the same names.
    for (const auto& t : manager->model().targets())
    {
        juce::String group, subgroup;
        manager->model().describeParameterId (t.id, group, subgroup);
        EXPECT_EQ (t.group, group) << t.id;
        EXPECT_EQ (t.subgroup, subgroup) << t.id;
        // A new parameter whose identifier matches no grouping rule shows up here as "OTHER",
        // which is the sign that describeParameterId needs a rule for it.
        EXPECT_NE (t.group, "OTHER") << t.id;
    }
}

// With more than one layer in the parameter set, the layer takes the group's place and the
// functional group moves down into the subgroup. A former subgroup is joined on behind a colon, as
// in "MODULATION: LFO 2". The test builds its own processor because the fixture's instrument files
// its targets without layer names.
TEST (MidiMapGroups, ASecondLayerFilesTargetsUnderTheirLayer)
{
    ScopedFreshHome home;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "layer1.mix.level", 1 }, "Level", 0.0f, 1.0f, 0.5f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "layer2.filter.cutoff", 1 }, "Cutoff", 0.0f, 1.0f, 0.5f));
    // Layer 7 is expected under "LAYER D", so a high number ends at the fourth letter. Wrapping
    // around four letters would give C instead, since (7 - 1) % 4 is 2.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "layer7.mod.lfo2.rate", 1 }, "Rate", 0.0f, 1.0f, 0.5f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParamIDs::layer1::sample::loop, 1 }, "Loop", true));
    ParameterTestProcessor twoLayers (std::move (layout));
    juce::UndoManager undo;
    // The manager is declared last and so destroyed first, while the processor, the undo manager
    // and the home it was built with still exist. Keep this order.
    KelmoraMidi::Manager manager (twoLayers, undo, "Kelmora", "Kelmora");

    ASSERT_EQ (manager.model().targets().size(), 4u);
    const std::pair<const char*, const char*> expected[] = {
        { "LAYER A", "LAYER LEVEL / PAN" },
        { "LAYER B", "FILTER" },
        { "LAYER D", "MODULATION: LFO 2" },
        { "LAYER A", "LOOP" },
    };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (manager.model().targets()[i].group, expected[i].first) << manager.model().targets()[i].id;
        EXPECT_EQ (manager.model().targets()[i].subgroup, expected[i].second) << manager.model().targets()[i].id;
    }
    // The parameter was created with the name "Loop", so the label comes from the identifier and
    // replaces the parameter's own name.
    EXPECT_EQ (manager.model().targets()[3].name, "Loop Region");
}

TEST_F (MidiMapModel, SetSlotWritesTheTreeAndTheWordsAsOneStep)
{
    const int cutoff = target (ParamIDs::layer1::filter::cutoff);
    const auto before = manager->model().generation();

    // An index outside 0..31 is ignored. The unchanged generation shows that nothing was written,
    // not even an identical map.
    manager->model().setSlot (32, makeSlot (20, 0, cutoff));
    manager->model().setSlot (-1, makeSlot (20, 0, cutoff));
    EXPECT_EQ (manager->model().generation(), before);
    EXPECT_EQ (manager->model().mappingCount(), 0);

    // setSlot opens no transaction of its own; its changes join the current one. A caller that
    // wants a separately named undo step has to begin it first.
    undo.beginNewTransaction ("MIDI channel");
    // Controller 300 and channel 99 are clamped on the way in, to 128 and 16, so what getSlot
    // returns can differ from what was passed.
    manager->model().setSlot (4, makeSlot (300, 99, cutoff, true, false, true));
    const auto s = manager->model().getSlot (4);
    EXPECT_EQ (s.cc, 128);
    EXPECT_EQ (s.channel, 16);
    EXPECT_EQ (s.target, cutoff);
    EXPECT_TRUE (s.invert);
    EXPECT_FALSE (s.pickup);
    EXPECT_EQ (manager->model().slotTargetId (4), ParamIDs::layer1::filter::cutoff);
    EXPECT_EQ (manager->model().slotTargetName (4), "Cutoff");
    EXPECT_EQ (manager->model().mappingCount(), 1);
    // The test asks for a larger generation and not for an exact one, because one setSlot writes
    // several properties and may raise the number more than once.
    EXPECT_GT (manager->model().generation(), before);

    // The child carries its properties in their fixed order.
    const auto state = manager->library().createStateTree (false);
    ASSERT_EQ (state.getNumChildren(), 1);
    const auto child = state.getChild (0);
    const char* order[] = { "index", "cc", "channel", "invert", "pickup", "enabled", "targetId" };
    ASSERT_EQ (child.getNumProperties(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (child.getPropertyName (i).toString(), order[i]);

    // A target without a controller is stored, shown, and not counted.
    manager->model().setSlot (5, makeSlot (-1, 0, target (ParamIDs::layer1::filter::resonance)));
    EXPECT_EQ (manager->model().slotTargetId (5), ParamIDs::layer1::filter::resonance);
    EXPECT_EQ (manager->model().mappingCount(), 1);
    // -1 here means that the parameter has a slot but no controller. The same value comes back for
    // a parameter that is unknown, so slotForParameter is needed to tell the two apart.
    EXPECT_EQ (manager->model().ccForParameter (ParamIDs::layer1::filter::resonance), -1);

    // No valid target empties the slot.
    manager->model().setSlot (4, makeSlot (20, 0, 9999));
    EXPECT_EQ (KelmoraMidi::pack (manager->model().getSlot (4)), 0xC000u);
    EXPECT_EQ (manager->model().slotTargetId (4), "");
    // Reads outside the slot range are answered with an empty slot or an empty string, so callers
    // need no range check of their own.
    EXPECT_EQ (manager->model().getSlot (-3).target, -1);
    EXPECT_EQ (manager->model().slotTargetName (40), "");
}

// Nine edits end up under five names. The setSlot calls join whichever step is open, the two
// unchanged enables leave no trace, and the undo manager stores a transaction once an action is
// performed in it, so clearing empty slot 3 adds no entry.
TEST_F (MidiMapModel, EditsAreUndoableUnderTheirNames)
{
    const int cutoff = target (ParamIDs::layer1::filter::cutoff);
    undo.beginNewTransaction ("MIDI invert");
    manager->model().setSlot (0, makeSlot (20, 0, cutoff));
    manager->model().setSlotEnabled (0, false);
    manager->model().setSlotEnabled (0, false); // unchanged: nothing
    manager->model().setSlotEnabled (7, true);  // unmapped: nothing
    manager->model().setSlotEnabled (0, true);
    manager->model().clearSlot (3);             // already empty: still a step
    manager->model().clearSlot (0);
    // No transaction is begun here on purpose: the write joins the "Delete MIDI assignment" step
    // opened by clearSlot (0), so a single undo later takes back both.
    manager->model().setSlot (1, makeSlot (21, 0, cutoff));
    manager->model().clearAll();

    EXPECT_EQ (transactionNames (undo),
               juce::StringArray ({ "Clear MIDI assignments", "Delete MIDI assignment", "Enable MIDI assignment",
                                    "Disable MIDI assignment", "MIDI invert" }));
    EXPECT_EQ (manager->model().mappingCount(), 0);

    // Undo walks the map back through the listener, step by step.
    ASSERT_TRUE (undo.undo()); // clear all
    EXPECT_EQ (manager->model().getSlot (1).cc, 21);
    ASSERT_TRUE (undo.undo()); // clear slot 0 (and the later setSlot of slot 1 belonged to it)
    EXPECT_EQ (manager->model().getSlot (0).cc, 20);
    EXPECT_EQ (manager->model().getSlot (1).target, -1);
    ASSERT_TRUE (undo.undo()); // enable
    EXPECT_FALSE (manager->model().getSlot (0).enabled);
    ASSERT_TRUE (undo.undo()); // disable
    EXPECT_TRUE (manager->model().getSlot (0).enabled);
    ASSERT_TRUE (undo.undo()); // the first write
    EXPECT_EQ (manager->model().mappingCount(), 0);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (manager->model().getSlot (0).cc, 20);
}

// The tree is put together by hand, without an undo manager, to hold what a saved state might
// contain: duplicates, unknown targets, wrong types and numbers out of range. Restoring has to
// turn each into a defined slot or leave it without effect.
TEST_F (MidiMapModel, FirstChildOfAnIndexDrivesTheSlotAndSetSlotEditsIt)
{
    juce::ValueTree map ("KELMORA_MIDI_MAPPINGS");
    map.appendChild (slotElement (3, 20, ParamIDs::layer1::filter::cutoff), nullptr);
    map.appendChild (slotElement (3, 21, ParamIDs::layer1::filter::resonance), nullptr);
    map.appendChild (slotElement (4, 500, ParamIDs::layer1::delay::mix, -7), nullptr);
    map.appendChild (slotElement (5, 22, "layer1.not.a.parameter"), nullptr);
    map.appendChild (slotElement (40, 23, ParamIDs::layer1::delay::time), nullptr);
    // These properties are text, which is how a ValueTree read from XML carries them. They have to
    // be converted first and clamped after: "99" ends as channel 16, and "0" has to read as false.
    auto stringly = slotElement (6, 0, ParamIDs::layer1::reverb::mix);
    stringly.setProperty ("cc", "24", nullptr);
    stringly.setProperty ("channel", "99", nullptr);
    stringly.setProperty ("invert", "1", nullptr);
    stringly.setProperty ("pickup", "0", nullptr);
    map.appendChild (stringly, nullptr);
    // 1.0e300 does not fit an int, and converting it directly would be undefined behaviour in C++.
    // The limits have to be applied while the value is still a double, which gives 128 for the
    // controller and 0 for the channel.
    auto huge = slotElement (8, 0, ParamIDs::layer1::reverb::size);
    huge.setProperty ("cc", 1.0e300, nullptr);
    huge.setProperty ("channel", -1.0e300, nullptr);
    map.appendChild (huge, nullptr);
    // Forty digits overflow an int parser, yet the result still has to saturate at 128 and 0 and
    // not wrap to some value in range. The index "   9 slots" reads as 9, with leading spaces
    // skipped and trailing text ignored, and " yes" counts as true.
    auto digits = slotElement (9, 0, ParamIDs::layer1::reverb::damping);
    digits.setProperty ("cc", juce::String::repeatedString ("9", 40), nullptr);
    digits.setProperty ("channel", "-" + juce::String::repeatedString ("7", 40), nullptr);
    digits.setProperty ("invert", juce::String::repeatedString ("1", 40), nullptr);
    digits.setProperty ("pickup", " yes", nullptr);
    digits.setProperty ("index", "   9 slots", nullptr);
    map.appendChild (digits, nullptr);
    // A child without an index must not fall into slot 0. The mapping count of 5 below covers
    // this, since slots 3, 4, 6, 8 and 9 already make up that number.
    juce::ValueTree noIndex ("MIDI_SLOT");
    noIndex.setProperty ("cc", 25, nullptr);
    noIndex.setProperty ("targetId", ParamIDs::layer1::reverb::size, nullptr);
    map.appendChild (noIndex, nullptr);
    manager->library().restoreStateTree (map, false);

    EXPECT_EQ (manager->model().slotTargetId (3), ParamIDs::layer1::filter::cutoff);
    EXPECT_EQ (manager->model().getSlot (3).cc, 20);
    EXPECT_EQ (manager->model().getSlot (4).cc, 128);
    EXPECT_EQ (manager->model().getSlot (4).channel, 0);
    EXPECT_EQ (manager->model().getSlot (5).target, -1); // unknown target: empty, but kept
    const auto s6 = manager->model().getSlot (6);
    EXPECT_EQ (s6.cc, 24);
    EXPECT_EQ (s6.channel, 16);
    EXPECT_TRUE (s6.invert);
    EXPECT_FALSE (s6.pickup);
    EXPECT_EQ (manager->model().getSlot (8).cc, 128);
    EXPECT_EQ (manager->model().getSlot (8).channel, 0);
    const auto s9 = manager->model().getSlot (9);
    EXPECT_EQ (s9.cc, 128);
    EXPECT_EQ (s9.channel, 0);
    EXPECT_TRUE (s9.invert);
    EXPECT_TRUE (s9.pickup);
    EXPECT_EQ (manager->model().mappingCount(), 5);
    // The second child of index 3 is read no more; the rest stay, the slot
    // with an unknown target and those that name no slot among them.
    const auto stored = manager->library().createStateTree (false);
    // Nine children went in and one duplicate came out. Index 4 has therefore moved up from
    // position 2 to position 1.
    EXPECT_EQ (stored.getNumChildren(), 8);
    EXPECT_EQ ((int) stored.getChild (1)["index"], 4);

    manager->model().setSlot (3, makeSlot (30, 2, target (ParamIDs::layer1::filter::cutoff)));
    // Child 0 still belongs to slot 3 and now carries controller 30, so setSlot changed the
    // existing child in place and did not append a second one.
    EXPECT_EQ ((int) manager->library().createStateTree (false).getChild (0)["cc"], 30);

    // Cleared, the slot stays empty through a save and a restore.
    manager->model().clearSlot (3);
    // This is why the duplicate has to go on restore: if the second child of index 3 were still
    // stored, clearing the slot would let controller 21 and the resonance take it over at the next
    // load.
    manager->library().restoreStateTree (manager->library().createStateTree (false), false);
    EXPECT_EQ (manager->model().getSlot (3).target, -1);
    EXPECT_EQ (manager->model().slotTargetId (4), ParamIDs::layer1::delay::mix);
}

// A move empties the slot that held the target and keeps the controller, channel, invert and
// pickup of the receiving slot. The enabled flag is the exception: slot 5 starts disabled and
// comes out enabled.
TEST_F (MidiMapModel, AssigningATargetMovesItAndMayArmLearn)
{
    const int cutoff = target (ParamIDs::layer1::filter::cutoff);
    manager->model().setSlot (2, makeSlot (20, 0, cutoff));
    manager->model().setSlot (5, makeSlot (-1, 4, target (ParamIDs::layer1::delay::mix), true, false, false));

    // An unknown identifier and a slot index past 31 are both refused with false. The ASSERT after
    // them starts from an untouched map, with cutoff still in slot 2.
    EXPECT_FALSE (manager->model().assignTargetToSlot (5, "nope", true));
    EXPECT_FALSE (manager->model().assignTargetToSlot (32, ParamIDs::layer1::filter::cutoff, true));
    ASSERT_TRUE (manager->model().assignTargetToSlot (5, ParamIDs::layer1::filter::cutoff, true));

    EXPECT_EQ (manager->model().getSlot (2).target, -1);
    const auto s5 = manager->model().getSlot (5);
    EXPECT_EQ (s5.target, cutoff);
    EXPECT_EQ (s5.cc, -1);
    EXPECT_EQ (s5.channel, 4);
    EXPECT_TRUE (s5.invert);
    EXPECT_FALSE (s5.pickup);
    EXPECT_TRUE (s5.enabled);
    // Learn is armed because slot 5 has no controller yet and the last argument asked for it.
    EXPECT_EQ (manager->learn().armedSlot(), 5);
    EXPECT_EQ (manager->learn().armedParameter(), ParamIDs::layer1::filter::cutoff);
    EXPECT_EQ (transactionNames (undo)[0], "Set MIDI target: layer1.filter.cutoff");

    // With a controller in the slot, no learn is armed.
    manager->learn().cancel();
    manager->model().setSlot (6, makeSlot (40, 0, -1));
    manager->model().setSlot (7, makeSlot (41, 0, target (ParamIDs::layer1::reverb::mix)));
    ASSERT_TRUE (manager->model().assignTargetToSlot (7, ParamIDs::layer1::reverb::size, true));
    EXPECT_EQ (manager->learn().armedSlot(), -1);
    EXPECT_EQ (manager->model().getSlot (7).cc, 41);
    EXPECT_EQ (manager->model().slotTargetId (7), ParamIDs::layer1::reverb::size);

    // One undo step brings both slots back.
    ASSERT_TRUE (undo.undo());
    // The first undo took back the assignment to slot 7. This one takes back the move, which
    // touched slots 2 and 5 together, along with the setSlot calls that had joined the same step.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (manager->model().getSlot (2).target, cutoff);
    EXPECT_EQ (manager->model().slotTargetId (5), ParamIDs::layer1::delay::mix);
}

TEST_F (MidiMapModel, ArmingPicksASlotTogglesAndKnowsAFullMap)
{
    EXPECT_EQ (manager->learn().armForParameter ("nope"), -1);
    // Slot 3 has no target, so there is nothing that a controller could be learned for. The caller
    // gets false and has to assign a target first.
    EXPECT_FALSE (manager->learn().armForSlot (3));
    EXPECT_FALSE (manager->learn().armForSlot (32));

    manager->model().setSlot (9, makeSlot (-1, 0, target (ParamIDs::layer1::filter::cutoff)));
    // A slot that already holds the parameter wins over a free one with a lower number: 9 is
    // chosen although slot 0 is empty. This keeps one parameter from spreading over several slots.
    EXPECT_EQ (manager->learn().armForParameter (ParamIDs::layer1::filter::cutoff), 9);
    EXPECT_EQ (manager->learn().armedSlot(), 9);
    // Arming the same parameter again switches the learn off and returns -2. Callers have to tell
    // this apart from -1, which means that nothing could be armed.
    EXPECT_EQ (manager->learn().armForParameter (ParamIDs::layer1::filter::cutoff), -2);
    EXPECT_EQ (manager->learn().armedSlot(), -1);
    EXPECT_EQ (manager->learn().armedParameter(), "");

    EXPECT_EQ (manager->learn().armForParameter (ParamIDs::layer1::delay::mix), 0); // first slot without a target
    // A second arm replaces the first without a cancel in between: the learn for the delay mix in
    // slot 0 gives way to slot 9.
    EXPECT_TRUE (manager->learn().armForSlot (9));
    EXPECT_EQ (manager->learn().armedParameter(), ParamIDs::layer1::filter::cutoff);

    // A controller written into the slot being learned ends the learn.
    manager->model().setSlot (9, makeSlot (33, 0, target (ParamIDs::layer1::filter::cutoff)));
    EXPECT_EQ (manager->learn().armedSlot(), -1);

    // Fills the 32 slots with targets 100 to 131, which also pushes cutoff out of slot 9. With no
    // holder and no free slot left, arming has nowhere to go and returns -1.
    for (int i = 0; i < 32; ++i)
        manager->model().setSlot (i, makeSlot (i, 0, 100 + i));
    EXPECT_EQ (manager->learn().armForParameter (ParamIDs::layer1::filter::cutoff), -1);
}

TEST_F (MidiMapModel, LearnTakesPitchBendOnChannelThreeAndMovesNothing)
{
    setValue (ParamIDs::layer1::filter::cutoff, 0.25f);
    setValue (ParamIDs::layer1::delay::mix, 0.25f);
    // Slot 0 already maps pitch bend on channel 0, which matches every channel. It would react to
    // the bend below if the captured message were also applied to the map.
    manager->model().setSlot (0, makeSlot (128, 0, target (ParamIDs::layer1::delay::mix), false, false));
    manager->model().setSlot (7, makeSlot (-1, 0, target (ParamIDs::layer1::filter::cutoff), true, false));
    ASSERT_TRUE (manager->learn().armForSlot (7));

    juce::MidiBuffer chunk;
    // The note comes first in the chunk but cannot be learned, so the capture has to pass over it
    // and take the bend at position 5.
    chunk.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
    chunk.addEvent (bend (3, 12000), 5);
    const auto copy = chunk;
    manager->processMidi (chunk);

    // The captured message drove nothing, not even the slot mapping pitch bend.
    EXPECT_FLOAT_EQ (value (ParamIDs::layer1::filter::cutoff), 0.25f);
    EXPECT_FLOAT_EQ (value (ParamIDs::layer1::delay::mix), 0.25f);
    // Capturing a message does not consume it: the chunk leaves processMidi with as many events as
    // it had on entry.
    EXPECT_EQ (chunk.getNumEvents(), copy.getNumEvents());

    juce::String id;
    int controller = -1, channel = -1;
    // The slot is written in pollResult, not in processMidi. The audio side hands over only the
    // capture, and the tree edit with its undo step happens where the result is polled.
    ASSERT_TRUE (manager->learn().pollResult (id, controller, channel));
    EXPECT_EQ (id, ParamIDs::layer1::filter::cutoff);
    EXPECT_EQ (controller, 128);
    EXPECT_EQ (channel, 3);
    const auto s = manager->model().getSlot (7);
    EXPECT_EQ (s.cc, 128);
    EXPECT_EQ (s.channel, 3);
    EXPECT_TRUE (s.invert); // the slot's own flags stay
    EXPECT_FALSE (s.pickup);
    EXPECT_EQ (transactionNames (undo)[0], "MIDI Learn: layer1.filter.cutoff");
    // A result is delivered once. A second poll has to return false, or the same learn would be
    // stored again as another undo step.
    EXPECT_FALSE (manager->learn().pollResult (id, controller, channel));

    // Learned on channel 3 only: the next bend there moves the cutoff, one on channel 4 does not.
    send (bend (4, 0));
    EXPECT_FLOAT_EQ (value (ParamIDs::layer1::filter::cutoff), 0.25f);
    // 16383 is the top of the 14-bit bend range and scales to 1.0, which the slot's invert flag
    // turns into 0.0.
    send (bend (3, 16383));
    EXPECT_NEAR (value (ParamIDs::layer1::filter::cutoff), 0.0f, 1.0e-6f); // inverted
}

TEST_F (MidiMapModel, LearnEncodesSlotChannelAndControllerAndDropsACancelledCapture)
{
    // Slot 7, pitch bend on channel 3.
    manager->model().setSlot (7, makeSlot (-1, 0, target (ParamIDs::layer1::filter::cutoff)));
    ASSERT_TRUE (manager->learn().armForSlot (7));
    EXPECT_EQ (manager->learn().takeArmedSlotForAudio(), 7);
    // Taking the armed slot also disarms the audio side, so one arm captures one message. The
    // second call therefore finds -1.
    EXPECT_EQ (manager->learn().takeArmedSlotForAudio(), -1);
    // The arguments are slot, channel, controller, whereas pollResult hands back the controller
    // before the channel. Both are plain ints, so the compiler will not notice a swap.
    manager->learn().publishLearnResult (7, 3, 128);
    juce::String id;
    int controller = 0, channel = 0;
    ASSERT_TRUE (manager->learn().pollResult (id, controller, channel));
    EXPECT_EQ (controller, 128);
    EXPECT_EQ (channel, 3);

    // Captured, then cancelled before the message thread looked: dropped.
    manager->model().setSlot (4, makeSlot (-1, 0, target (ParamIDs::layer1::delay::mix)));
    ASSERT_TRUE (manager->learn().armForSlot (4));
    send (cc (2, 7, 90));
    manager->learn().cancel();
    EXPECT_FALSE (manager->learn().pollResult (id, controller, channel));
    EXPECT_EQ (manager->model().getSlot (4).cc, -1);

    // Any controller number counts, channel-mode controllers included.
    ASSERT_TRUE (manager->learn().armForSlot (4));
    // Controller 123 arrives with value 0, so neither its number nor a zero value may keep it from
    // being learned.
    send (cc (16, 123, 0));
    ASSERT_TRUE (manager->learn().pollResult (id, controller, channel));
    EXPECT_EQ (controller, 123);
    EXPECT_EQ (channel, 16);
}

// The audio thread takes the armed slot and publishes its capture in two
// steps. A re-arm of another slot in between must neither write the new
// target into the old slot nor swallow the next controller.
TEST_F (MidiMapModel, ARearmBetweenTheAudioThreadsTwoStepsKeepsTheNewLearn)
{
    setValue (ParamIDs::layer1::filter::resonance, 0.5f);
    manager->model().setSlot (0, makeSlot (-1, 0, target (ParamIDs::layer1::filter::cutoff)));
    manager->model().setSlot (3, makeSlot (-1, 0, target (ParamIDs::layer1::filter::resonance), false, false));

    ASSERT_TRUE (manager->learn().armForSlot (0));
    const int taken = manager->learn().takeArmedSlotForAudio();       // audio, first step
    ASSERT_EQ (taken, 0);
    ASSERT_EQ (manager->learn().armForParameter (ParamIDs::layer1::filter::resonance), 3); // message thread re-arms
    manager->learn().publishLearnResult (taken, 1, 20);               // audio, second step

    juce::String id;
    int controller = 0, channel = 0;
    // The published slot 0 no longer matches the armed slot 3, so the capture is thrown away. The
    // poll must not end the newer learn while doing so, hence the check that slot 3 is still
    // armed.
    EXPECT_FALSE (manager->learn().pollResult (id, controller, channel));
    EXPECT_EQ (manager->model().getSlot (0).cc, -1);
    EXPECT_EQ (manager->model().slotTargetId (0), ParamIDs::layer1::filter::cutoff);
    EXPECT_EQ (manager->learn().armedSlot(), 3);

    // The next controller completes the learn that is armed now ...
    send (cc (1, 21, 90));
    ASSERT_TRUE (manager->learn().pollResult (id, controller, channel));
    EXPECT_EQ (id, ParamIDs::layer1::filter::resonance);
    EXPECT_EQ (manager->model().getSlot (3).cc, 21);
    // ... and the one after it drives the new assignment.
    send (cc (1, 21, 0));
    // Value 0 moves the resonance from 0.5 to 0.0, which shows that this message reached the map
    // and was not captured again.
    EXPECT_NEAR (value (ParamIDs::layer1::filter::resonance), 0.0f, 1.0e-6f);
}

// Two unmapped parameters arm the same free slot: a re-arm between the two
// steps then completes with the slot it expects, and must leave nothing armed
// on the audio side to swallow the next controller.
TEST_F (MidiMapModel, ALearnStoredAfterARearmOfTheSameSlotSwallowsNoController)
{
    setValue (ParamIDs::layer1::filter::resonance, 0.5f);
    // Arming writes nothing into the slot. Slot 0 is still free when the resonance is armed next,
    // so both parameters are given the same slot.
    ASSERT_EQ (manager->learn().armForParameter (ParamIDs::layer1::filter::cutoff), 0);
    const int taken = manager->learn().takeArmedSlotForAudio();
    ASSERT_EQ (manager->learn().armForParameter (ParamIDs::layer1::filter::resonance), 0);
    manager->learn().publishLearnResult (taken, 1, 21);

    juce::String id;
    int controller = 0, channel = 0;
    ASSERT_TRUE (manager->learn().pollResult (id, controller, channel));
    // The slot number alone cannot tell the two arms apart, so the capture counts for the
    // parameter armed last. Completing it also has to clear the audio side's arm, which the second
    // armForParameter had set anew.
    EXPECT_EQ (id, ParamIDs::layer1::filter::resonance);
    EXPECT_EQ (manager->learn().armedSlot(), -1);

    // Rewrites the slot with channel 0 and with invert and pickup off, so that value 0 maps
    // straight to 0.0. If an arm were left over, the next message would be captured and the
    // resonance would stay at 0.5.
    manager->model().setSlot (0, makeSlot (21, 0, target (ParamIDs::layer1::filter::resonance), false, false));
    send (cc (1, 21, 0));
    EXPECT_NEAR (value (ParamIDs::layer1::filter::resonance), 0.0f, 1.0e-6f);
}

TEST_F (MidiMapModel, PerParameterQueriesAndUnlearn)
{
    const int cutoff = target (ParamIDs::layer1::filter::cutoff);
    manager->model().setSlot (9, makeSlot (-1, 5, cutoff));
    manager->model().setSlot (12, makeSlot (74, 2, target (ParamIDs::layer1::delay::mix)));
    manager->model().setSlot (13, makeSlot (75, 0, target (ParamIDs::layer1::delay::mix)));

    int channel = -1;
    EXPECT_EQ (manager->model().slotForParameter (ParamIDs::layer1::filter::cutoff), 9);
    // The channel is filled in although the slot has no controller and the call returns -1. The
    // return value alone says whether there is a mapping.
    EXPECT_EQ (manager->model().ccForParameter (ParamIDs::layer1::filter::cutoff, &channel), -1);
    EXPECT_EQ (channel, 5);
    EXPECT_EQ (manager->model().ccForParameter ("nope", &channel), -1);
    EXPECT_EQ (manager->model().slotForParameter (ParamIDs::layer1::reverb::mix), -1);
    EXPECT_EQ (manager->model().ccForParameter (ParamIDs::layer1::delay::mix, &channel), 74);
    EXPECT_EQ (channel, 2);

    const auto steps = undo.getNumActionsInCurrentTransaction();
    EXPECT_FALSE (manager->model().unlearnParameter (ParamIDs::layer1::filter::cutoff));
    // The count also shows that no new transaction was begun, since it would then read 0. A
    // refused unlearn must leave the undo history as it was.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), steps);

    ASSERT_EQ (manager->learn().armForParameter (ParamIDs::layer1::delay::mix), 12);
    EXPECT_TRUE (manager->model().unlearnParameter (ParamIDs::layer1::delay::mix));
    // Removing the assignment ends a learn that was waiting on the same slot. Otherwise the next
    // controller would be stored into a slot that has just been emptied.
    EXPECT_EQ (manager->learn().armedSlot(), -1);
    EXPECT_EQ (manager->model().getSlot (12).target, -1);
    EXPECT_EQ (manager->model().slotForParameter (ParamIDs::layer1::delay::mix), 13); // only the first holder goes
    EXPECT_EQ (transactionNames (undo)[0], "Delete MIDI assignment");
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (manager->model().getSlot (12).cc, 74);
}

TEST_F (MidiMapModel, TargetWindowsClampAndFallBackToTheFullRange)
{
    // Measures how far one controller move carries the parameter. The message with value 100 sets
    // the reference, the parameter is then put at 0.5, and the step to 110 is read. A full-range
    // window jumps to 110/127, while a narrower one adds 10/127 times its width.
    const auto relativeStep = [this] (float lo, float hi)
    {
        manager->model().setTargetWindow (ParamIDs::layer1::sample::start, lo, hi);
        send (cc (1, 30, 100));
        setValue (ParamIDs::layer1::sample::start, 0.5f);
        send (cc (1, 30, 110));
        return value (ParamIDs::layer1::sample::start) - 0.5f;
    };
    manager->model().setSlot (0, makeSlot (30, 0, target (ParamIDs::layer1::sample::start), false, false));
    manager->model().setTargetWindow ("nope", 0.2f, 0.4f);

    // The jump expected without a window: 110/127 is about 0.866, so the parameter moves by about
    // 0.366.
    const float absolute = 110.0f / 127.0f - 0.5f;
    EXPECT_NEAR (relativeStep (0.3f, 0.300005f), absolute, 1.0e-5f); // too narrow: 0..1
    EXPECT_NEAR (relativeStep (0.6f, 0.2f), absolute, 1.0e-5f);      // upside down: 0..1
    // Bounds are clamped to 0..1 before the width is taken, so -1..0.1 becomes 0..0.1 and the step
    // is 10/127 * 0.1, about 0.0079. The next line ends at 0.9..1 and gives the same step.
    EXPECT_NEAR (relativeStep (-1.0f, 0.1f), 10.0f / 127.0f * 0.1f, 1.0e-5f);
    EXPECT_NEAR (relativeStep (0.9f, 7.0f), 10.0f / 127.0f * 0.1f, 1.0e-5f);
    // NaN compares false with everything, so a plain clamp or order test can let it through. One
    // NaN bound is enough to fall back to the full range.
    EXPECT_NEAR (relativeStep (NAN, 0.5f), absolute, 1.0e-5f);
    EXPECT_NEAR (relativeStep (0.0f, 0.9995f), absolute, 1.0e-5f);    // 0.999 or wider: absolute

    manager->model().setTargetWindow (ParamIDs::layer1::sample::start, 0.2f, 0.4f);
    manager->model().resetTargetWindows();
    setValue (ParamIDs::layer1::sample::start, 0.5f);
    send (cc (1, 30, 100));
    EXPECT_NEAR (value (ParamIDs::layer1::sample::start), 100.0f / 127.0f, 1.0e-5f);
}

// The host may take the state on its own thread while the map is being
// edited, undone and redone on the message thread.
TEST_F (MidiMapModel, StateTreeTakenOnAnotherThreadDuringEditsIsWhole)
{
    std::atomic<bool> stop { false };
    std::atomic<int> taken { 0 }, broken { 0 };
    // The thread only counts what it finds, and the check follows after the join. Do not add an
    // ASSERT between here and the join: it returns from the test, and destroying a joinable
    // std::thread terminates the program.
    std::thread host ([&]
    {
        while (! stop.load())
        {
            // Between the steps of an undo a slot may lack some of its
            // properties for a moment; what is copied is always a map.
            const auto state = manager->library().createStateTree (false);
            for (const auto& child : state)
                if (! child.hasType ("MIDI_SLOT") || ! child.hasProperty ("index"))
                    ++broken;
            if (! state.hasType ("KELMORA_MIDI_MAPPINGS") || state.getNumChildren() > 32
                || state["scopeAtSave"].toString() != "INSTANCE")
                ++broken;
            ++taken;
        }
    });

    for (int round = 0; round < 300; ++round)
    {
        undo.beginNewTransaction ("MIDI channel");
        // The steps 32, 128, 17 and 200 keep the slot, controller, channel and target (20 to 219)
        // in range while combining them differently from round to round.
        manager->model().setSlot (round % 32, makeSlot (round % 128, round % 17, 20 + round % 200));
        manager->model().setMapName ("Map " + juce::String (round));
        if (round % 7 == 0)
            undo.undo();
        if (round % 11 == 0)
            undo.redo();
        if (round % 50 == 49)
            manager->model().clearAll();
    }
    // The edits may finish before the other thread has run at all. Waiting for 50 copies
    // guarantees that the check below rests on real work.
    while (taken.load() < 50)
        std::this_thread::yield();
    stop = true;
    host.join();
    EXPECT_EQ (broken.load(), 0);
}

// The audio thread applies the map while the message thread edits it, arms
// and completes learns, publishes windows and replaces the whole map: they
// share only atomics (checked under ThreadSanitizer).
TEST_F (MidiMapModel, AudioAndMessageThreadsShareOnlyAtomics)
{
    for (int i = 0; i < 32; ++i)
        manager->model().setSlot (i, makeSlot (20 + i, 0, target (ParamIDs::layer1::filter::cutoff) + i, i % 2 == 0, i % 3 != 0));

    std::atomic<bool> stop { false };
    std::atomic<int> chunks { 0 };
    std::thread audio ([&]
    {
        juce::MidiBuffer chunk;
        for (int k = 0; ! stop.load(); ++k)
        {
            chunk.clear();
            // Controllers 20 to 51 are the ones the slots start with, so these messages hit live
            // mappings. Channels 1 to 16 are covered in each chunk, and the positions rise from 0
            // to 15 before the bend at 20.
            for (int m = 0; m < 16; ++m)
                chunk.addEvent (cc (1 + m, 20 + (k + m) % 32, (k * 5 + m * 9) % 128), m);
            chunk.addEvent (bend (1, (k * 331) % 16384), 20);
            manager->processMidi (chunk);
            ++chunks;
        }
    });

    juce::String id;
    int controller = 0, channel = 0, learned = 0;
    for (int round = 0; round < 400; ++round)
    {
        manager->model().setSlot (round % 32, makeSlot (20 + round % 32, round % 17, target (ParamIDs::layer1::filter::cutoff) + round % 40));
        manager->model().setTargetWindow (ParamIDs::layer1::filter::cutoff, 0.1f * (float) (round % 5), 0.6f);
        // Arms a slot in every tenth round. An arm that went unanswered is replaced by the next
        // one, so missed captures do not pile up.
        if (round % 10 == 0)
            manager->learn().armForSlot (round % 32);
        if (manager->learn().pollResult (id, controller, channel))
            ++learned;
        // Four times in the run the map is replaced by its own serialised copy, so the audio
        // thread also meets a complete rewrite and not just single slots.
        if (round % 100 == 99)
        {
            juce::String error;
            manager->library().applyMapTree (manager->library().serialisedMapTree(), error);
        }
        std::this_thread::yield();
    }
    while (chunks.load() < 100)
        std::this_thread::yield();
    // Under load the audio thread may have started too late to answer any of
    // the rounds' arms: one more arm, answered while it runs, must be learned.
    if (learned == 0)
    {
        manager->learn().armForSlot (0);
        // The limit of ten seconds turns a learn that never completes into a failure of the last
        // check and not into a hang.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (learned == 0 && juce::Time::getMillisecondCounter() < deadline)
        {
            if (manager->learn().pollResult (id, controller, channel))
                ++learned;
            std::this_thread::yield();
        }
    }
    stop = true;
    audio.join();
    EXPECT_GT (learned, 0);
}
