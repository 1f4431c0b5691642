// The map's undo steps inside the processor's one history: each named step
// is one action, apart from the parameter changes around it.

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "midi/AutoCcTemplate.h"
#include "ui/EditorOverlays.h"
#include "support/MidiMapTestSupport.h"

#include <functional>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;

// A knob moved just before a map edit (its change still held back by the
// parameter state) stays moved when that edit is undone, and the edit comes
// back whole: every named step of the map, the page's own steps included.
TEST (MidiMapUndo, UndoingAMapStepKeepsTheKnobMovedBeforeIt)
{
    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    auto& map = processor.getMidiManager();
    auto& knob = *processor.getParameterState().getParameter (ParamIDs::layer1::filter::drive);
    const int cutoff = map.model().targetIndexForId (ParamIDs::layer1::filter::cutoff);

    struct Case
    {
        juce::String step;
        std::function<void()> edit;
    };
    const Case cases[] = {
        { "Delete MIDI assignment", [&] { map.model().clearSlot (0); } },
        { "Clear MIDI assignments", [&] { map.model().clearAll(); } },
        { "Disable MIDI assignment", [&] { map.model().setSlotEnabled (0, false); } },
        { juce::String ("Set MIDI target: ") + ParamIDs::layer1::filter::resonance, [&] { map.model().assignTargetToSlot (1, ParamIDs::layer1::filter::resonance, false); } },
        { "Auto CC", [&] { map.model().autoAssign ({ { ParamIDs::layer1::delay::mix, 60 } }); } },
        { "Delete MIDI assignment", [&] { map.model().unlearnParameter (ParamIDs::layer1::filter::cutoff); } },
        { juce::String ("MIDI Learn: ") + ParamIDs::layer1::delay::time, [&]
          {
              const int slot = map.learn().armForParameter (ParamIDs::layer1::delay::time);
              map.learn().publishLearnResult (map.learn().takeArmedSlotForAudio(), 2, 33);
              juce::String id;
              int controller = 0, channel = 0;
              ASSERT_TRUE (slot >= 0 && map.learn().pollResult (id, controller, channel));
          } },
        { "MIDI pickup", [&]
          {
              map.model().beginTransaction ("MIDI pickup");
              map.model().setSlot (0, makeSlot (20, 0, cutoff, false, false));
          } },
    };

    for (const auto& c : cases)
    {
        map.model().clearAll();
        map.model().setSlot (0, makeSlot (20, 0, cutoff));
        map.model().setSlot (1, makeSlot (21, 3, map.model().targetIndexForId (ParamIDs::layer1::reverb::mix), true));
        processor.getUndoManager().clearUndoHistory();
        const auto mapBefore = map.library().createStateTree (false);

        const float moved = knob.getValue() < 0.5f ? 0.8f : 0.2f;
        knob.setValueNotifyingHost (moved);
        c.edit();
        ASSERT_FALSE (map.library().createStateTree (false).isEquivalentTo (mapBefore)) << c.step;
        EXPECT_EQ (processor.getUndoManager().getUndoDescriptions()[0], c.step);

        processor.getDocument().undoSteps().undo();
        EXPECT_TRUE (map.library().createStateTree (false).isEquivalentTo (mapBefore)) << c.step;
        EXPECT_EQ (map.model().getSlot (0).cc, 20) << c.step;
        EXPECT_FLOAT_EQ (knob.getValue(), moved) << c.step;
    }
}

//==============================================================================
using MidiMapGlobalWrites = MidiMapFixture;

// In GLOBAL scope the shared file is written once per step, once per undo and
// once per redo, however many slots and properties the step touched, and an
// undo brings the file back as it was.
TEST_F (MidiMapGlobalWrites, OneWritePerStepUndoAndRedo)
{
    const auto writesOf = [this] (const std::function<void()>& action)
    {
        const int start = manager->library().globalFileWrites();
        action();
        return manager->library().globalFileWrites() - start;
    };

    // Auto CC on an empty map, and on a full one where it moves two of the
    // template's parameters out of their slots.
    for (const bool full : { false, true })
    {
        manager->library().setScope (KelmoraMidi::Scope::INSTANCE, false);
        manager->model().clearAll();
        if (full)
        {
            for (int i = 0; i < 32; ++i)
                manager->model().setSlot (i, makeSlot (i, 0, target (ParamIDs::lfoRate[0]) + i));
            manager->model().setSlot (20, makeSlot (74, 3, target (ParamIDs::layer1::filter::cutoff), true));
            manager->model().setSlot (25, makeSlot (75, 0, target (ParamIDs::layer1::delay::mix)));
        }
        manager->library().setScope (KelmoraMidi::Scope::GLOBAL, false);
        undo.clearUndoHistory();

        juce::MemoryBlock before, after;
        ASSERT_TRUE (globalPath().loadFileAsData (before));
        EXPECT_EQ (writesOf ([&] { manager->model().autoAssign (Kelmora::buildAutoCcTemplate (Kelmora::editorAutoCcIds())); }), 1);
        EXPECT_EQ (writesOf ([&] { undo.undo(); }), 1) << "full " << full;
        ASSERT_TRUE (globalPath().loadFileAsData (after));
        EXPECT_EQ (after, before);
        EXPECT_EQ (writesOf ([&] { undo.redo(); }), 1) << "full " << full;
        EXPECT_EQ (manager->model().slotTargetId (0), ParamIDs::layer1::filter::cutoff);
    }

    EXPECT_EQ (writesOf ([&] { manager->model().beginTransaction ("MIDI pickup");
                               manager->model().setSlot (0, makeSlot (20, 0, target (ParamIDs::layer1::filter::cutoff), false, false)); }), 1);
    EXPECT_EQ (writesOf ([&] { undo.undo(); }), 1);
    EXPECT_EQ (writesOf ([&] { manager->model().clearAll(); }), 1);
    EXPECT_EQ (writesOf ([&] { undo.undo(); }), 1);
    EXPECT_EQ (writesOf ([&] { undo.redo(); }), 1);
    EXPECT_EQ (manager->model().mappingCount(), 0);
}
