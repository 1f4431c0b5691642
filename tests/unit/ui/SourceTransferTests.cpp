// Copying, swapping and timing copies between modulation sources, through
// the processor: what is written, how many gestures the host sees, and the
// one named undo step each drop makes. Drops on a tab go through the tab's
// drop-target interface with a real payload.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/ModTransfers.h"

using namespace KelmoraTest;
using namespace Kelmora::ModUi;
using Kelmora::Feel;
using Kelmora::LfoShape;
using Kelmora::LongDivision;
using Kelmora::StepRate;
using Kelmora::TimingMode;
namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
/** Counts the change gestures the host sees. */
struct GestureCounter final : public juce::AudioProcessorListener
{
    // Both are pure virtual in the listener interface, so they must be here. A bare value change,
    // such as setPlain() makes, is not counted.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Counts the start of a gesture and not its end, so a parameter written inside one gesture
    // adds one.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    int begun = 0;
};

class SourceTransfers : public ::testing::Test
{
protected:
    SourceTransfers()
    {
        processor.addListener (&gestures);
    }

    // Members are destroyed in reverse order, gestures before processor, so the processor would be
    // left pointing at a dead listener if it were not removed here first.
    ~SourceTransfers() override
    {
        processor.removeListener (&gestures);
    }

    // Takes a value in the parameter's own units and normalises it to 0..1 for the host call. The
    // id must belong to an existing parameter. No gesture is opened, so set-up writes leave the
    // gesture count alone.
    void setPlain (const char* id, float value)
    {
        auto* p = processor.getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float plain (const char* id) { return processor.getParameterState().getRawParameterValue (id)->load(); }

    /** Ends the set-up as its own undo step, as a user's earlier edits would be. */
    void settle()
    {
        // copyState() writes waiting parameter values into the state tree, and that is when the
        // undo manager records them. The named transaction must therefore be open before it. The
        // unnamed one after it makes the next change start another step, while "set-up" stays the
        // current description.
        processor.getUndoManager().beginNewTransaction ("set-up");
        processor.getParameterState().copyState();
        processor.getUndoManager().beginNewTransaction();
        gestures.begun = 0;
    }

    // Values come in the order of parameterIdsFor(), so the lists of two sources of one kind can
    // be compared whole.
    std::vector<float> values (SourceRef source)
    {
        std::vector<float> v;
        for (const auto* id : parameterIdsFor (*context, source))
            v.push_back (plain (id));
        return v;
    }

    // Declared before the processor, so the fresh home exists when the processor is built and
    // outlasts it.
    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    // Built from the processor and its state, so it has to stay below the processor in this list.
    std::shared_ptr<const Context> context = Kelmora::makeModulationContext (processor.getParameterState(), processor);
    GestureCounter gestures;
};

// Indices count from zero, as the undo names below show: wander 1 is "Ramble", wander 3 is
// "Deviate" and stepSequencer 1 is "Step Seq 2".
const SourceRef ramble { SourceKind::wander, 1 }, deviate { SourceKind::wander, 3 };
const SourceRef lfo1 { SourceKind::lfo, 0 };
const SourceRef seq1 { SourceKind::stepSequencer, 0 }, seq2 { SourceKind::stepSequencer, 1 };
} // namespace

TEST_F (SourceTransfers, ARightDragOfRambleOntoDeviateSwapsThemInOneStep)
{
    // Every one of the eight parameters differs between the two.
    const float rambleValues[] { 1, 0.3f, 4, 2, 0.1f, 0.2f, 1, 1 };
    const float deviateValues[] { 0, 2.5f, 9, 1, 0.9f, 0.8f, 0, 0 };
    const auto rambleIds = parameterIdsFor (*context, ramble);
    const auto deviateIds = parameterIdsFor (*context, deviate);
    ASSERT_EQ (rambleIds.size(), 8u);

    for (size_t i = 0; i < 8; ++i)
    {
        setPlain (rambleIds[i], rambleValues[i]);
        setPlain (deviateIds[i], deviateValues[i]);
    }

    settle();
    // Read back after the writes instead of reusing the arrays, so rounding in the 0..1 conversion
    // cannot upset the exact comparisons below.
    const auto before = std::make_pair (values (ramble), values (deviate));

    // A knob turned just before (its change not yet recorded) keeps its own step.
    processor.getUndoManager().beginNewTransaction();
    setPlain (ParamIDs::lfoRate[0], 7.0f);

    applyDrop (*context, ramble, deviate, true);

    EXPECT_EQ (values (ramble), before.second);
    EXPECT_EQ (values (deviate), before.first);
    // Both sides of a swap are written: 2 sources x 8 parameters = 16 gestures.
    EXPECT_EQ (gestures.begun, 16) << "every value written, each in its gesture";
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Swap Ramble and Deviate");

    processor.getDocument().undoSteps().undo();
    EXPECT_EQ (values (ramble), before.first);
    EXPECT_EQ (values (deviate), before.second);
    EXPECT_NEAR (plain (ParamIDs::lfoRate[0]), 7.0f, 1.0e-4f) << "one undo took the whole swap and nothing else";

    // This takes back the knob's own step and leaves the set-up as the latest one. Two redos are
    // then needed, first the knob and then the swap.
    processor.getDocument().undoSteps().undo();
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "set-up");
    processor.getDocument().undoSteps().redo();

    processor.getDocument().undoSteps().redo();
    EXPECT_EQ (values (ramble), before.second);
}

TEST_F (SourceTransfers, StepSeq1DroppedOnTheSeq2TabCopiesAllOfIt)
{
    const auto& s1 = context->sequencers[0];
    setPlain (s1.division, plainValueOf (StepRate::quarter));
    setPlain (s1.modifier, plainValueOf (Feel::triplet));
    setPlain (s1.smooth, 0.4f);
    setPlain (s1.bipolar, 0);
    setPlain (s1.length, 5);
    setPlain (s1.autoPattern, 1);
    // The steps get 0 to 7 twice over, so step index 10 holds 2 and neighbours always differ; a
    // copy shifted by one step would show.
    for (int i = 0; i < 16; ++i)
        setPlain (s1.steps[(size_t) i], (float) (i % 8));

    // The SEQ 2 tab of the real workspace takes the drop through its interface.
    Kelmora::ControlTabs tabs (processor.getParameterState(), Kelmora::controlTabsHost (processor));
    auto& workspace = tabs.modulationPage.getWorkspace();
    // Tab indices count from zero. The cast gives null if the button is no drop target, and the
    // assertion then ends the test before the pointer is used.
    auto* seq2Tab = dynamic_cast<juce::DragAndDropTarget*> (workspace.getTabBar().getTabButton (9));
    ASSERT_NE (seq2Tab, nullptr);

    // Called after the tabs are built, so the gestures counted from here on belong to the drop.
    settle();
    const auto before = values (seq2);
    const juce::DragAndDropTarget::SourceDetails payload (MiniDisplay::describe (seq1, false), &workspace.miniDisplay (8), {});
    ASSERT_TRUE (seq2Tab->isInterestedInDragSource (payload));
    seq2Tab->itemDropped (payload);

    EXPECT_EQ (values (seq2), values (seq1));
    // The six settings and sixteen steps set above make 22. The 23rd gesture is for a parameter
    // this test left alone, so the copy does not stop at values that were edited.
    EXPECT_EQ (gestures.begun, 23);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "Copy Step Seq 1 to Step Seq 2");

    processor.getDocument().undoSteps().undo();
    EXPECT_EQ (values (seq2), before);

    // A source's own tab, and the MATRIX tab, refuse it.
    for (int tab : { 8, 10 })
        EXPECT_FALSE (dynamic_cast<juce::DragAndDropTarget*> (workspace.getTabBar().getTabButton (tab))->isInterestedInDragSource (payload)) << tab;
}

TEST_F (SourceTransfers, BetweenKindsOnlyTheSharedTimingIsCopied)
{
    // One row of the table. The expected list names values that must stay put as well as values
    // that must follow the source.
    struct Case
    {
        const char* what;
        SourceRef from, to;
        std::vector<std::pair<const char*, float>> setUp;
        std::vector<std::pair<const char*, float>> expected;   // after the drop
        const char* undoName;
    };

    const auto& l1 = context->lfos[0];
    const auto& s2 = context->sequencers[1];
    const auto& s1 = context->sequencers[0];
    const auto& w = context->wanders[0];

    // Polarity is stored the opposite way round in the two kinds, so bipolar 0 on a sequencer
    // becomes unipolar 1 on an LFO, and the reverse. An eighth step rate arrives as the eighth
    // LongDivision, while an LFO at two bars leaves the sequencer's sixteenth as it was.
    const Case cases[] {
        { "Step Seq 2 at 1/8 dotted onto LFO 1: synced timing, polarity and play sync; the rate and the shape stay",
          seq2, lfo1,
          { { s2.division, plainValueOf (StepRate::eighth) }, { s2.modifier, plainValueOf (Feel::dotted) }, { s2.bipolar, 0 },
            { s2.sync, 1 }, { l1.mode, plainValueOf (TimingMode::free) }, { l1.rate, 3.3f },
            { l1.division, plainValueOf (LongDivision::bars8) }, { l1.shape, plainValueOf (LfoShape::square) }, { l1.playSync, 0 },
            { l1.unipolar, 0 } },
          { { l1.mode, plainValueOf (TimingMode::sync) }, { l1.division, plainValueOf (LongDivision::eighth) },
            { l1.modifier, plainValueOf (Feel::dotted) }, { l1.unipolar, 1 }, { l1.playSync, 1 }, { l1.rate, 3.3f },
            { l1.shape, plainValueOf (LfoShape::square) } },
          "Copy Step Seq 2 timing to LFO 1" },
        { "an LFO at 2 bars onto a sequencer: the step rate stays, feel, polarity and play sync follow",
          lfo1, seq1,
          { { l1.mode, plainValueOf (TimingMode::sync) }, { l1.division, plainValueOf (LongDivision::bars2) },
            { l1.modifier, plainValueOf (Feel::triplet) }, { l1.unipolar, 1 }, { l1.playSync, 0 },
            { s1.division, plainValueOf (StepRate::sixteenth) }, { s1.modifier, plainValueOf (Feel::straight) }, { s1.bipolar, 1 },
            { s1.sync, 1 } },
          { { s1.division, plainValueOf (StepRate::sixteenth) }, { s1.modifier, plainValueOf (Feel::triplet) }, { s1.bipolar, 0 },
            { s1.sync, 0 } },
          "Copy LFO 1 timing to Step Seq 1" },
        { "a free LFO onto Wander also copies its division and rate",
          lfo1, { SourceKind::wander, 0 },
          { { l1.mode, plainValueOf (TimingMode::free) }, { l1.rate, 2.0f }, { l1.division, plainValueOf (LongDivision::sixteenth) },
            { l1.retrigger, 1 }, { w.division, plainValueOf (LongDivision::bars16) }, { w.retrigger, 0 } },
          { { w.mode, plainValueOf (TimingMode::free) }, { w.rate, 2.0f }, { w.division, plainValueOf (LongDivision::sixteenth) },
            { w.retrigger, 1 } },
          "Copy LFO 1 timing to Wander" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row starts from the init preset, otherwise the LFO and sequencer values left by the
        // row before would leak into the next one.
        processor.getDocument().presets().loadInit (true, false);

        for (const auto& [id, value] : c.setUp)
            setPlain (id, value);

        settle();
        const auto sourceBefore = values (c.from);
        applyDrop (*context, c.from, c.to, true);   // the swap flag makes no difference between kinds

        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (plain (id), value, 1.0e-4f) << id;

        // An unchanged source shows that this was a copy, although the swap flag was passed as
        // true.
        EXPECT_EQ (values (c.from), sourceBefore);
        EXPECT_EQ (processor.getUndoManager().getUndoDescription(), c.undoName);
    }
}

TEST_F (SourceTransfers, ADropOnItselfDoesNothing)
{
    setPlain (context->lfos[0].rate, 1.5f);
    settle();
    // Despite its name this holds the number of actions in the current transaction. settle() has
    // just asked for a new one, so it is 0, and an edit recorded by a drop would raise it.
    const int transactions = processor.getUndoManager().getNumActionsInCurrentTransaction();

    // Three kinds, both values of the flag and both entry points: 3 x 2 x 2 = 12 calls, none of
    // which may leave a trace.
    for (const auto source : { lfo1, ramble, seq2 })
    {
        for (const bool swap : { false, true })
        {
            applyDrop (*context, source, source, swap);
            transferSource (*context, source, source, swap);
        }
    }

    EXPECT_EQ (gestures.begun, 0);
    EXPECT_EQ (processor.getUndoManager().getUndoDescription(), "set-up");
    EXPECT_EQ (processor.getUndoManager().getNumActionsInCurrentTransaction(), transactions);

    // A mini display does not take its own drag, and takes its sibling's.
    MiniDisplay display (context, seq2);
    // Acceptance depends on the source named in the payload: the refused one is the display's own,
    // the accepted one differs in its index and carries the other flag value.
    EXPECT_FALSE (display.isInterestedInDragSource ({ MiniDisplay::describe (seq2, false), nullptr, {} }));
    EXPECT_TRUE (display.isInterestedInDragSource ({ MiniDisplay::describe (seq1, true), nullptr, {} }));
}
