// The modulation workspace in the real editor under Xvfb, driven by a
// synthesised mouse through the window: the small displays (click, drag,
// right press), drops on displays, tabs and matrix rows (real drags through
// the framework's drag and drop), step painting and the dice, the matrix
// rows' picks and clears, the undo steps of each, the compact arrangement and
// the tabs' right-clicks. A list's pick is made the way its popup makes it
// (the popup is a window of its own).

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "support/WorkspaceTestSupport.h"
#include "support/TickWitness.h"

using namespace KelmoraTest;
using namespace Kelmora::ModUi;

namespace
{
class ModulationWorkspace : public ::testing::Test
{
protected:
    ModulationWorkspace()
    {
        h.open (1280, 940);
        h.showOnDesktop();
        workspace = &openExpandedWorkspace (h);
        context = Kelmora::makeModulationContext (h.processor->getParameterState(), *h.processor);
    }

    void setPlain (const char* id, float value)
    {
        auto* p = h.processor->getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float plain (const char* id) { return h.processor->getParameterState().getRawParameterValue (id)->load(); }

    /** Ends what was set so far as an undo step of its own, as earlier edits would be. */
    void settle (const char* name = "set-up")
    {
        auto& undo = h.processor->getUndoManager();
        undo.beginNewTransaction (name);
        h.processor->getParameterState().copyState();
        undo.beginNewTransaction();
    }

    juce::String undoName() { return h.processor->getUndoManager().getUndoDescription(); }

    /** Has the parameter state record what its timer would record later:
        the history then holds all it ever will of what was done so far. */
    void recordPending() { h.processor->getParameterState().copyState(); }

    void show (int page)
    {
        workspace->showTab (page);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return workspace->getCurrentPage() == page && workspace->pageComponent (page)->isShowing(); }, 60000));
    }

    juce::TabBarButton& tab (int page) { return *workspace->getTabBar().getTabButton (page); }

    /** A drag with a button from one component's centre to another's, in
        steps, as a hand would move. */
    void drag (juce::Component& from, juce::Component& to, int button = SyntheticMouse::left)
    {
        const auto start = from.getLocalBounds().getCentre();
        h.mouse.press (from, start, button);
        h.mouse.dragTo (from, start + juce::Point<int> (3, 0));
        h.mouse.dragTo (from, start + juce::Point<int> (8, 2));
        runMessageLoopUntilQueuedMessagesRan();   // what the drag's start posted

        for (int i = 1; i <= 4; ++i)
        {
            const auto target = to.getLocalBounds().getCentre();
            const auto there = to.getLocalPoint (&from, start);
            h.mouse.dragTo (to, there + (target - there) * i / 4);
            runMessageLoopUntilQueuedMessagesRan();
        }

        h.mouse.release (to, to.getLocalBounds().getCentre());
        // A refused drop's image glides back before it goes; the next drag waits for it.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! workspace->isDragAndDropActive(); }, 60000));
    }

    std::vector<float> values (SourceRef source)
    {
        std::vector<float> v;
        for (const auto* id : parameterIdsFor (*context, source))
            v.push_back (plain (id));
        return v;
    }

    EditorHarness h;
    Workspace* workspace = nullptr;
    std::shared_ptr<const Context> context;
};

const SourceRef lfo2 { SourceKind::lfo, 1 }, lfo3 { SourceKind::lfo, 2 };
const SourceRef ramble { SourceKind::wander, 1 }, deviate { SourceKind::wander, 3 };
} // namespace

//==============================================================================
TEST_F (ModulationWorkspace, AMiniDisplayIsClickedDraggedOrRightPressed)
{
    setPlain (context->lfos[1].rate, 3.0f);
    setPlain (context->lfos[1].shape, plainValueOf (Kelmora::LfoShape::sawUp));
    setPlain (context->wanders[1].rate, 0.9f);
    setPlain (context->wanders[3].rate, 0.2f);
    settle();

    struct Case
    {
        const char* what;
        std::function<void()> act;
        int pageAfter;
        juce::String undoAfter;
    };

    const Case cases[] {
        { "a left click that moves 3 px opens the source's page",
          [&] { auto& d = workspace->miniDisplay (2);
                h.mouse.press (d, { 4, 4 }); h.mouse.dragTo (d, { 7, 4 }); h.mouse.release (d, { 7, 4 }); },
          2, "set-up" },
        { "a right press released in place does nothing",
          [&] { h.mouse.click (workspace->miniDisplay (5), { 6, 6 }, SyntheticMouse::right); },
          2, "set-up" },
        { "a left drag of LFO 2 onto LFO 3's display copies it and opens nothing",
          [&] { drag (workspace->miniDisplay (1), workspace->miniDisplay (2)); },
          2, "Copy LFO 2 to LFO 3" },
        { "a right drag of Ramble onto Deviate's display swaps them",
          [&] { drag (workspace->miniDisplay (5), workspace->miniDisplay (7), SyntheticMouse::right); },
          2, "Swap Ramble and Deviate" },
    };

    show (0);
    const auto rambleBefore = values (ramble), deviateBefore = values (deviate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.act();
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        recordPending();
        EXPECT_EQ (workspace->getCurrentPage(), c.pageAfter);
        EXPECT_EQ (undoName(), c.undoAfter);
    }

    EXPECT_EQ (values (lfo3), values (lfo2));
    EXPECT_EQ (values (ramble), deviateBefore);
    EXPECT_EQ (values (deviate), rambleBefore);
    EXPECT_TRUE (workspace->miniDisplay (2).isSelected());
    EXPECT_FALSE (workspace->miniDisplay (7).isDropHighlighted());
}

TEST_F (ModulationWorkspace, ADropOnASourcesOwnTabIsRefused)
{
    setPlain (context->lfos[1].rate, 3.0f);
    settle();
    show (0);

    // LFO 2 onto its own tab: nothing happens.
    drag (workspace->miniDisplay (1), tab (1));
    EXPECT_EQ (undoName(), "set-up");

    // Onto LFO 1's tab: a copy, one step.
    drag (workspace->miniDisplay (1), tab (0));
    EXPECT_EQ (undoName(), "Copy LFO 2 to LFO 1");
    EXPECT_EQ (values ({ SourceKind::lfo, 0 }), values (lfo2));
    EXPECT_EQ (workspace->getCurrentPage(), 0);
}

TEST_F (ModulationWorkspace, StepsArePaintedWithTheMouse)
{
    const auto& seq = context->sequencers[0];
    for (const auto* step : seq.steps)
        setPlain (step, 4.0f);
    settle();
    show (8);
    auto& grid = workspace->sequencerPanel (0).grid;
    const int w = grid.getWidth(), hgt = grid.getHeight();
    const int bottomRow = hgt - 2;

    struct Case
    {
        const char* what;
        juce::Point<int> at;
        int step, level;
    };

    const Case presses[] {
        { "the top row is level 7", { 2, 2 }, 0, 7 },
        { "the bottom row is level 0", { w / 16 + 2, bottomRow }, 1, 0 },
        { "x = width - 1 is step 16", { w - 1, hgt * 9 / 16 }, 15, 3 },
    };

    for (const auto& c : presses)
    {
        h.mouse.click (grid, c.at);
        EXPECT_EQ (plain (seq.steps[(size_t) c.step]), (float) c.level) << c.what;
        EXPECT_EQ (undoName(), "Edit Step Seq 1") << c.what;
    }

    // An 8-column drag along the second row from the top is one undo step.
    settle();
    std::vector<float> before;
    for (int s = 0; s < 16; ++s)
        before.push_back (plain (seq.steps[(size_t) s]));

    const int rowY = hgt * 3 / 16;
    h.mouse.press (grid, { 2, rowY });
    for (int column = 1; column < 8; ++column)
        h.mouse.dragTo (grid, { column * w / 16 + w / 32, rowY });
    h.mouse.release (grid, { 7 * w / 16 + w / 32, rowY });

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (plain (seq.steps[(size_t) s]), s < 8 ? 6.0f : before[(size_t) s]) << s;

    EXPECT_EQ (undoName(), "Edit Step Seq 1");
    h.processor->getDocument().undoSteps().undo();

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (plain (seq.steps[(size_t) s]), before[(size_t) s]) << "one undo reverts the drag, step " << s;

    // While AUTO is on, pressing and dragging change nothing.
    setPlain (seq.autoPattern, 1.0f);
    settle();
    h.mouse.press (grid, { 2, 2 });
    h.mouse.dragTo (grid, { w - 2, bottomRow });
    h.mouse.release (grid, { w - 2, bottomRow });

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (plain (seq.steps[(size_t) s]), before[(size_t) s]) << s;

    // The dice writes all 16 steps as one step, leaving the length and AUTO.
    setPlain (seq.length, 3.0f);
    settle();
    h.mouse.clickCentre (*workspace->sequencerPanel (0).diceButton);
    EXPECT_EQ (undoName(), "Randomise Step Seq 1");
    EXPECT_EQ (plain (seq.length), 3.0f);
    EXPECT_EQ (plain (seq.autoPattern), 1.0f);

    int changed = 0;
    for (int s = 0; s < 16; ++s)
        changed += plain (seq.steps[(size_t) s]) != before[(size_t) s] ? 1 : 0;

    EXPECT_GT (changed, 8);
    h.processor->getDocument().undoSteps().undo();

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (plain (seq.steps[(size_t) s]), before[(size_t) s]) << s;
}

TEST_F (ModulationWorkspace, MatrixRowsPickClearAndKeepOwnRateRoutes)
{
    show (Workspace::matrixPageNumber);
    auto& matrix = workspace->getMatrixPage();
    const auto& slot1 = context->slots[0];
    const auto& slot2 = context->slots[1];
    const auto& slot3 = context->slots[2];

    // A route loaded with its LFO's own rate still shows it.
    setPlain (slot2.source, (float) Kelmora::ModulationSource::lfo3);
    setPlain (slot2.destination, (float) Kelmora::ModulationDestination::lfo3Rate);
    ASSERT_TRUE (TickWitness (8).waitForCalls (1));   // the matrix page's tick
    EXPECT_EQ (matrix.row (1).destinationList.getSelectedId(), 31);
    EXPECT_EQ (matrix.row (1).destinationList.getText(), "LFO 3 Rate");

    // LFO 2 picked on an "LFO 2 Rate" route: the destination is cleared first,
    // the row switches on, all as one step.
    setPlain (slot1.destination, (float) Kelmora::ModulationDestination::lfo2Rate);
    settle();
    matrix.row (0).sourceList.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (plain (slot1.destination), 0.0f);
    EXPECT_EQ (plain (slot1.source), 2.0f);
    EXPECT_EQ (plain (slot1.enabled), 1.0f);
    EXPECT_EQ (matrix.row (0).destinationList.indexOfItemId (30), -1) << "LFO 2 is not offered its own rate";

    h.processor->getDocument().undoSteps().undo();
    EXPECT_EQ (plain (slot1.destination), 29.0f);
    EXPECT_EQ (plain (slot1.source), 0.0f);
    EXPECT_EQ (plain (slot1.enabled), 0.0f);
    EXPECT_EQ (undoName(), "set-up");

    // "Off" and "None" picked do not switch a route off.
    setPlain (slot3.enabled, 1.0f);
    setPlain (slot3.source, (float) Kelmora::ModulationSource::ramble);
    setPlain (slot3.destination, (float) Kelmora::ModulationDestination::filterCutoff);
    setPlain (slot3.amount, 0.4f);
    settle();
    matrix.row (2).sourceList.setSelectedId (1, juce::sendNotificationSync);
    matrix.row (2).destinationList.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plain (slot3.enabled), 1.0f);
    h.processor->getDocument().undoSteps().undo();
    h.processor->getDocument().undoSteps().undo();
    EXPECT_EQ (plain (slot3.source), 9.0f);
    EXPECT_EQ (plain (slot3.destination), 13.0f);

    // A right-click on the route switch clears the row in one step; the depth stays.
    settle();
    h.mouse.clickCentre (matrix.row (2).routeSwitch, SyntheticMouse::right);
    EXPECT_EQ (plain (slot3.enabled), 0.0f);
    EXPECT_EQ (plain (slot3.source), 0.0f);
    EXPECT_EQ (plain (slot3.destination), 0.0f);
    EXPECT_NEAR (plain (slot3.amount), 0.4f, 1.0e-6f);
    EXPECT_FALSE (matrix.row (2).routeSwitch.getToggleState());
    EXPECT_EQ (undoName(), "Clear Mod Slot 3");

    h.processor->getDocument().undoSteps().undo();
    EXPECT_EQ (plain (slot3.enabled), 1.0f);
    EXPECT_EQ (plain (slot3.source), 9.0f);
    EXPECT_EQ (plain (slot3.destination), 13.0f);
}

TEST_F (ModulationWorkspace, ADropOnARowIsOneNamedStep)
{
    const auto& slot3 = context->slots[2];
    setPlain (slot3.destination, (float) Kelmora::ModulationDestination::lfo2Rate);   // the drop of LFO 2 clears it
    setPlain (slot3.amount, -0.3f);
    settle();

    show (Workspace::matrixPageNumber);
    auto& row = workspace->getMatrixPage().row (2);
    drag (workspace->miniDisplay (1), row.sourceList);

    EXPECT_EQ (plain (slot3.source), 2.0f);
    EXPECT_EQ (plain (slot3.destination), 0.0f);
    EXPECT_EQ (plain (slot3.enabled), 1.0f);
    EXPECT_FALSE (row.sourceList.isDropHighlighted());
    EXPECT_EQ (undoName(), "Assign LFO 2 to Mod Slot 3");

    h.processor->getDocument().undoSteps().undo();
    EXPECT_EQ (plain (slot3.source), 0.0f);
    EXPECT_EQ (plain (slot3.destination), 29.0f);
    EXPECT_EQ (plain (slot3.enabled), 0.0f);
    EXPECT_EQ (undoName(), "set-up");

    h.processor->getDocument().undoSteps().redo();
    EXPECT_EQ (plain (slot3.source), 2.0f);
    EXPECT_EQ (plain (slot3.destination), 0.0f);

    // A right drag (swap) of Ramble assigns it the same way.
    drag (workspace->miniDisplay (5), workspace->getMatrixPage().row (3).sourceList, SyntheticMouse::right);
    EXPECT_EQ (plain (context->slots[3].source), 9.0f);
    EXPECT_EQ (undoName(), "Assign Ramble to Mod Slot 4");
}

TEST_F (ModulationWorkspace, TheDelayTimeRemapIsPassedOverByUndo)
{
    const auto& slot1 = context->slots[0];
    setPlain (slot1.enabled, 1.0f);
    setPlain (slot1.source, (float) Kelmora::ModulationSource::lfo1);
    setPlain (slot1.destination, (float) Kelmora::ModulationDestination::delayFreeTime);
    settle();

    // The user switches the delay to synced: one step of its own.
    auto* mode = h.processor->getParameterState().getParameter (Kelmora::ParamIDs::layer1::delay::mode);
    h.processor->getUndoManager().beginNewTransaction ("Delay synced");
    mode->beginChangeGesture();
    mode->setValueNotifyingHost (1.0f);
    mode->endChangeGesture();

    // The route follows to the synced divisions.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return plain (slot1.destination) == 34.0f; }, 60000));
    recordPending();   // nothing of the remap may reach the history
    EXPECT_EQ (undoName(), "Delay synced");

    // Undo takes the timing back; the route follows outside the history, and
    // the redo step stays.
    h.processor->getDocument().undoSteps().undo();
    EXPECT_EQ (plain (Kelmora::ParamIDs::layer1::delay::mode), plainValueOf (Kelmora::TimingMode::free));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return plain (slot1.destination) == 32.0f; }, 60000));
    recordPending();
    EXPECT_TRUE (h.processor->getUndoManager().canRedo());
    EXPECT_EQ (h.processor->getUndoManager().getRedoDescription(), "Delay synced");
    EXPECT_EQ (undoName(), "set-up");

    h.processor->getDocument().undoSteps().redo();
    EXPECT_EQ (plain (Kelmora::ParamIDs::layer1::delay::mode), plainValueOf (Kelmora::TimingMode::sync));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return plain (slot1.destination) == 34.0f; }, 60000));
    recordPending();
    EXPECT_EQ (undoName(), "Delay synced");

    // Undo goes past the timing change to what came before.
    h.processor->getDocument().undoSteps().undo();
    h.processor->getDocument().undoSteps().undo();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return plain (slot1.enabled) == 0.0f; }, 60000));
    EXPECT_EQ (plain (slot1.source), 0.0f);
}

// A restored state brings its routes and its delay timing together: a route
// it puts on the delay time its timing does not use stays where it is while
// the rows tick (a host reads the state back as it restored it). A change of
// timing after the restore moves the route as before.
TEST_F (ModulationWorkspace, ARestoredRouteOnTheOtherDelayTimeStaysWhereTheStatePutIt)
{
    const auto& slot1 = context->slots[0];
    auto& row = workspace->getMatrixPage().row (0);
    const auto* modeId = Kelmora::ParamIDs::layer1::delay::mode;
    setPlain (slot1.enabled, 1.0f);
    setPlain (slot1.source, (float) Kelmora::ModulationSource::lfo1);
    setPlain (slot1.destination, (float) Kelmora::ModulationDestination::delayFreeTime);
    row.tick();

    // Saved synced with the route on the free time (as a host may set them).
    juce::MemoryBlock saved;
    h.processor->getStateInformation (saved);
    auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    for (auto child : tree)
        if (child["id"].toString() == modeId)
            child.setProperty ("value", plainValueOf (Kelmora::TimingMode::sync), nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    h.processor->setStateInformation (stream.getData(), (int) stream.getDataSize());
    ASSERT_EQ (plain (modeId), plainValueOf (Kelmora::TimingMode::sync));
    ASSERT_EQ (plain (slot1.destination), 32.0f);
    for (int i = 0; i < 3; ++i)
        row.tick();
    EXPECT_EQ (plain (slot1.destination), 32.0f) << "kept as restored";

    // The timing changed after the restore: the route follows.
    setPlain (modeId, plainValueOf (Kelmora::TimingMode::free));
    row.tick();
    EXPECT_EQ (plain (slot1.destination), 32.0f) << "already on the free time";
    setPlain (modeId, plainValueOf (Kelmora::TimingMode::sync));
    row.tick();
    EXPECT_EQ (plain (slot1.destination), 34.0f);
}

TEST_F (ModulationWorkspace, TheRelaxedLayoutTakesTheMatrixAwayAtOnce)
{
    juce::SharedResourcePointer<KelmTheme::Manager> theme;
    show (0);
    auto& matrix = workspace->getMatrixPage();
    auto* lfoPage = workspace->pageComponent (0);

    EXPECT_TRUE (workspace->matrixUnderSourcePage());
    EXPECT_TRUE (matrix.isShowing());
    EXPECT_GT (matrix.getY(), lfoPage->getBottom());

    theme->setRelaxedSourceLayout (true);
    EXPECT_FALSE (workspace->matrixUnderSourcePage());
    EXPECT_FALSE (matrix.isShowing());
    EXPECT_EQ (lfoPage->getBottom(), workspace->getHeight());

    // The MATRIX tab still shows it, over the whole page area.
    show (Workspace::matrixPageNumber);
    EXPECT_TRUE (matrix.isShowing());
    EXPECT_EQ (matrix.getBottom(), workspace->getHeight());

    theme->setRelaxedSourceLayout (false);
    show (4);
    EXPECT_TRUE (matrix.isShowing());
    EXPECT_GT (matrix.getY(), workspace->pageComponent (4)->getBottom());
}

TEST_F (ModulationWorkspace, RightClicksOnThePageTabs)
{
    show (0);

    struct Case
    {
        int page;
        const char* undo;
    };

    const Case cases[] {
        { 2, "Randomise LFO 3" },
        { 6, "Randomise Meander" },
        { 4, "Randomise Wander" },
        { 9, "Randomise Step Seq 2" },
        { 10, "Randomise Modulation Matrix" },
    };

    int calls = 0;
    const auto handler = workspace->onHeaderRightClick;
    workspace->onHeaderRightClick = [&] (int page) { ++calls; handler (page); };

    for (const auto& c : cases)
    {
        h.mouse.clickCentre (tab (c.page), SyntheticMouse::right);
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        recordPending();
        EXPECT_EQ (undoName(), c.undo) << c.page;
        EXPECT_EQ (workspace->getCurrentPage(), 0) << "a right-click does not switch pages";
    }

    EXPECT_EQ (calls, 4) << "the SEQ tabs never reach the page handler";

    // A left click only switches pages.
    h.mouse.clickCentre (tab (6));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return workspace->getCurrentPage() == 6; }, 60000));
    EXPECT_EQ (undoName(), "Randomise Modulation Matrix");
}
