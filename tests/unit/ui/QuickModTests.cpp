// Quick MOD in the real editor: which slot a destination's box edits, what
// opening, picking, switching and clearing write (and what they do not), the
// button's light, the undo steps, the box's layout, and a box left open while
// the editor and the processor go.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/TickWitness.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/QuickMod.h"

#include <array>

using namespace KelmoraTest;
using Kelmora::ModulationDestination;
using Kelmora::ModulationQuickButton;
using Kelmora::QuickModEditor;
namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
struct Slot
{
    float enabled = 0.0f, source = 0.0f, destination = 0.0f, amount = 0.0f;

    bool operator== (const Slot& o) const
    {
        return enabled == o.enabled && source == o.source && destination == o.destination && std::abs (amount - o.amount) < 1.0e-4f;
    }
};

std::ostream& operator<< (std::ostream& os, const Slot& s)
{
    return os << "{enabled " << s.enabled << ", source " << s.source << ", destination " << s.destination << ", amount " << s.amount << "}";
}

class QuickMod : public ::testing::Test
{
protected:
    QuickMod()
    {
        h.open (1280, 940);
        h.showOnDesktop();
        tabs = findComponent<Kelmora::ControlTabs> (*h.editor, [] (auto&) { return true; });
    }

    ~QuickMod() override
    {
        // Close any box before the window goes, as a user's click would, and
        // wait until it has gone.
        for (auto* b : { &button (ModulationDestination::filterCutoff) })
        {
            if (auto* box = b->getOpenCallOut())
                box->dismiss();

            runMessageLoopUntil ([b] { return b->getOpenCallOut() == nullptr; }, 60000);
        }
    }

    void setPlain (const juce::String& id, float plain)
    {
        auto* p = h.processor->getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float plain (const juce::String& id) { return h.processor->getParameterState().getRawParameterValue (id)->load(); }

    void setSlot (int slot, Slot s)
    {
        setPlain (ParamIDs::modSlotEnabled[(size_t) slot], s.enabled);
        setPlain (ParamIDs::modSlotSource[(size_t) slot], s.source);
        setPlain (ParamIDs::modSlotDestination[(size_t) slot], s.destination);
        setPlain (ParamIDs::modSlotAmount[(size_t) slot], s.amount);
    }

    Slot slot (int index)
    {
        return { plain (ParamIDs::modSlotEnabled[(size_t) index]), plain (ParamIDs::modSlotSource[(size_t) index]),
                 plain (ParamIDs::modSlotDestination[(size_t) index]), plain (ParamIDs::modSlotAmount[(size_t) index]) };
    }

    std::array<Slot, 24> allSlots()
    {
        std::array<Slot, 24> slots;
        for (int i = 0; i < 24; ++i)
            slots[(size_t) i] = slot (i);
        return slots;
    }

    /** A page's MOD button, on whichever page (only the current page is a child of the tabs). */
    ModulationQuickButton& button (ModulationDestination d)
    {
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            if (auto* b = findComponent<ModulationQuickButton> (*tabs->getTabContentComponent (i), [d] (ModulationQuickButton& m) { return m.getDestination() == d; }))
                return *b;

        throw std::runtime_error ("no MOD button for the destination");
    }

    /** Clicks a page's MOD button as a user would and returns the box it opened. */
    QuickModEditor& open (ModulationDestination d, int tab = 1)
    {
        tabs->setCurrentTabIndex (tab);
        runMessageLoopUntilQueuedMessagesRan();
        auto& b = button (d);
        h.mouse.clickCentre (b);
        runMessageLoopUntilQueuedMessagesRan();   // the box opens in the click; what it posted has run

        if (auto* box = b.getOpenEditor())
            return *box;

        throw std::runtime_error ("the MOD button opened no box");
    }

    /** The box still open for a destination, fetched again after the message
        loop ran. A call-out closes by itself once the process is no longer the
        foreground one, which happens when a window of another process on the
        same display takes the focus: the process then comes to the front again
        and the box is reopened, showing the slot as it now stands. A box that
        closed while the process stayed in front is a fault. */
    QuickModEditor& liveBox (ModulationDestination d)
    {
        auto& b = button (d);
        auto* callOut = b.getOpenCallOut();

        if (callOut != nullptr && callOut->isCurrentlyModal() && b.getOpenEditor() != nullptr)
            return *b.getOpenEditor();

        if (juce::Process::isForegroundProcess())
            throw std::runtime_error ("the box closed by itself");

        runMessageLoopUntil ([&] { return b.getOpenCallOut() == nullptr; }, 60000);
        becomeForegroundApplication();
        return open (d);
    }

    /** A press outside the box, which closes it; the box goes once the loop runs. */
    void dismissByClickingOutside (ModulationDestination d)
    {
        h.mouse.click (*h.editor, { 5, h.editor->getHeight() - 5 });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return button (d).getOpenCallOut() == nullptr; }, 60000));
    }

    /** Picks a source as the list's menu does (the popup itself is a separate window). */
    static void pick (QuickModEditor& box, int source)
    {
        box.sourceList.setSelectedId (source + 1, juce::sendNotificationSync);
    }

    EditorHarness h;
    Kelmora::ControlTabs* tabs = nullptr;
};

constexpr auto cutoff = ModulationDestination::filterCutoff;
constexpr float cutoffNumber = (float) ModulationDestination::filterCutoff;
} // namespace

//==============================================================================
TEST_F (QuickMod, WhichSlotTheBoxEdits)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, Slot>> slots;   // set before opening
        int expectedSlot;                          // -1: the message
        bool shownBound;
        int shownSource;
        float shownAmount;
    };

    std::vector<std::pair<int, Slot>> allBusy;
    for (int i = 0; i < 24; ++i)
        allBusy.push_back ({ i, { 1.0f, 1.0f, 5.0f, 0.2f } });

    const Case cases[] {
        { "nothing routed: the first slot, shown reset", {}, 0, false, 0, 0.0f },
        { "a live route to the destination is edited as it is",
          { { 0, { 1, 2, 5, 0.3f } }, { 4, { 1, 3, cutoffNumber, -0.5f } } }, 4, true, 3, -0.5f },
        { "a disabled route on the destination is reused before an earlier empty slot",
          { { 6, { 0, 2, cutoffNumber, 0.4f } } }, 6, true, 2, 0.4f },
        { "a half-built slot is skipped for one never touched",
          { { 0, { 1, 0, 0, 0.3f } }, { 1, { 0, 4, 0, 0 } } }, 2, false, 0, 0.0f },
        { "with no untouched slot, the first unused one", [] {
              std::vector<std::pair<int, Slot>> s;
              for (int i = 0; i < 24; ++i)
                  s.push_back ({ i, i == 9 ? Slot { 0, 2, 7, 0.1f } : Slot { 1, 1, 5, 0.2f } });
              return s;
          }(), 9, false, 0, 0.0f },
        { "every slot busy elsewhere: only the message", allBusy, -1, false, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int i = 0; i < 24; ++i)
            setSlot (i, {});
        for (const auto& [index, s] : c.slots)
            setSlot (index, s);

        h.processor->getParameterState().copyState();
        const auto before = allSlots();
        const auto historyBefore = h.processor->getUndoManager().getNumActionsInCurrentTransaction();
        auto& box = open (cutoff);

        EXPECT_EQ (box.getSlot(), c.expectedSlot);
        EXPECT_EQ (box.title.getText(), "QUICK MOD: Filter Cutoff");

        if (c.expectedSlot < 0)
        {
            EXPECT_EQ (box.getWidth(), 390);
            EXPECT_EQ (box.getHeight(), 110);
            EXPECT_TRUE (box.message.isShowing());
            EXPECT_EQ (box.message.getText(), "All 24 modulation slots are in use. Clear a matrix slot first.");
            EXPECT_EQ (EditorHarness::designedColour (box.message), juce::Colour (0xffffa84d));
            EXPECT_FALSE (box.sourceList.isShowing());
        }
        else
        {
            EXPECT_EQ (box.getWidth(), 430);
            EXPECT_EQ (box.getHeight(), 220);
            EXPECT_EQ (box.isBound(), c.shownBound);
            EXPECT_EQ (box.sourceList.getSelectedId(), c.shownSource + 1);
            EXPECT_NEAR (box.depthSlider.getValue(), c.shownAmount, 1.0e-4);
            EXPECT_EQ (box.enabledSwitch().getToggleState(), c.shownBound && slot (c.expectedSlot).enabled >= 0.5f);
        }

        // Opening and closing writes nothing.
        dismissByClickingOutside (cutoff);
        EXPECT_EQ (allSlots(), before);
        h.processor->getParameterState().copyState();
        EXPECT_EQ (h.processor->getUndoManager().getNumActionsInCurrentTransaction(), historyBefore);
    }
}

TEST_F (QuickMod, TheFirstSourcePickWritesTheRouteAndLightsTheButton)
{
    setSlot (0, { 1, 0, 0, 0.3f });   // half-built, left alone
    auto& mod = button (cutoff);
    EXPECT_FALSE (mod.getToggleState());
    EXPECT_EQ (mod.getTooltip(), "Quickly assign a modulation source and signed depth to Filter Cutoff.");

    auto& box = open (cutoff);
    ASSERT_EQ (box.getSlot(), 1);

    // The button polls 8 times a second: its next tick after the pick lights
    // it. A witness in step with it counts that tick, and no later one.
    TickWitness nextTick (8);
    ASSERT_TRUE (nextTick.waitUntilInStep());
    EXPECT_FALSE (mod.getToggleState());

    pick (box, 1);
    EXPECT_EQ (slot (1), (Slot { 1, 1, cutoffNumber, 0 }));
    EXPECT_EQ (slot (0), (Slot { 1, 0, 0, 0.3f }));
    EXPECT_TRUE (box.isBound());
    EXPECT_TRUE (box.enabledSwitch().getToggleState());

    ASSERT_TRUE (nextTick.waitForCalls (1));
    EXPECT_TRUE (mod.getToggleState()) << "lit on the button's next tick";

    // "Off" switches the route off, and the button goes dark.
    pick (liveBox (cutoff), 0);
    EXPECT_EQ (slot (1), (Slot { 0, 0, cutoffNumber, 0 }));
    EXPECT_FALSE (liveBox (cutoff).enabledSwitch().getToggleState());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! mod.getToggleState(); }, 60000));

    // Its depth and switch are bound now: a drag on the depth moves the amount.
    auto& bound = liveBox (cutoff);
    ASSERT_EQ (bound.getSlot(), 1);
    pick (bound, 9);
    auto& depth = bound.depthSlider;
    h.mouse.press (depth, { 10, depth.getHeight() / 2 });
    h.mouse.dragTo (depth, { depth.getWidth() - 80, depth.getHeight() / 2 });
    h.mouse.release (depth, { depth.getWidth() - 80, depth.getHeight() / 2 });
    EXPECT_GT (slot (1).amount, 0.1f);
    EXPECT_NEAR (bound.depthSlider.getValue(), slot (1).amount, 1.0e-4);
}

TEST_F (QuickMod, EachFirstChangeOfAFreshBoxWritesTheResetFirst)
{
    struct Case
    {
        const char* what;
        std::function<void (SyntheticMouse&, QuickModEditor&)> change;
        Slot expected;
    };

    const Case cases[] {
        { "the enabled switch", [] (SyntheticMouse& mouse, QuickModEditor& box) { mouse.clickCentre (box.enabledSwitch()); },
          { 1, 0, cutoffNumber, 0 } },
        { "the depth, dragged", [] (SyntheticMouse& mouse, QuickModEditor& box)
          {
              auto& d = box.depthSlider;
              mouse.press (d, { 10, d.getHeight() / 2 });
              mouse.dragTo (d, { 40, d.getHeight() / 2 });
              mouse.release (d, { 40, d.getHeight() / 2 });
          },
          { 0, 0, cutoffNumber, -999 } },
        { "the depth, double-clicked back to 0", [] (SyntheticMouse& mouse, QuickModEditor& box) { mouse.doubleClick (box.depthSlider, { 30, 12 }); },
          { 0, 0, cutoffNumber, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setSlot (0, { 0, 0, 0, 0 });
        auto& box = open (cutoff);
        ASSERT_FALSE (box.isBound());

        c.change (h.mouse, box);

        EXPECT_TRUE (box.isBound());
        auto written = slot (0);
        if (c.expected.amount == -999)
        {
            EXPECT_LT (written.amount, -0.5f) << "the drag moved the bound depth";
            written.amount = -999;
        }
        EXPECT_EQ (written, c.expected);
        dismissByClickingOutside (cutoff);
    }
}

TEST_F (QuickMod, TheBoxsWritesAreOneUndoStepOfTheirOwn)
{
    auto& undo = h.processor->getUndoManager();
    const juce::String cutoffId (Kelmora::ParamIDs::layer1::filter::cutoff);

    // A knob gesture before the box: its own step, not yet recorded by the state.
    undo.beginNewTransaction();
    auto* knob = h.processor->getParameterState().getParameter (cutoffId);
    knob->beginChangeGesture();
    knob->setValueNotifyingHost (0.3f);
    knob->endChangeGesture();

    auto& box = open (cutoff);
    pick (box, 2);
    ASSERT_EQ (slot (0), (Slot { 1, 2, cutoffNumber, 0 }));
    dismissByClickingOutside (cutoff);

    // One undo takes the route away and leaves the knob's change.
    h.processor->getDocument().undoSteps().undo();
    EXPECT_EQ (slot (0), Slot {});
    EXPECT_NEAR (knob->getValue(), 0.3f, 1.0e-6f);

    h.processor->getDocument().undoSteps().undo();
    EXPECT_NE (knob->getValue(), 0.3f);

    // A fresh box's first depth drag and the destination it needed are one step.
    h.processor->getDocument().undoSteps().redo();
    h.processor->getDocument().undoSteps().redo();
    undo.beginNewTransaction();
    setSlot (0, {});
    h.processor->getParameterState().copyState();
    undo.beginNewTransaction();
    auto& again = open (cutoff);
    ASSERT_EQ (again.getSlot(), 0);
    auto& d = again.depthSlider;
    h.mouse.press (d, { 10, d.getHeight() / 2 });
    h.mouse.dragTo (d, { d.getWidth() - 60, d.getHeight() / 2 });
    h.mouse.release (d, { d.getWidth() - 60, d.getHeight() / 2 });
    dismissByClickingOutside (cutoff);
    ASSERT_EQ (slot (0).destination, cutoffNumber);
    ASSERT_GT (slot (0).amount, 0.0f);

    h.processor->getDocument().undoSteps().undo();
    EXPECT_EQ (slot (0), Slot {});
}

TEST_F (QuickMod, TheUnipolarSwitchFollowsTheSource)
{
    setPlain (ParamIDs::wanderUnipolarAll[1], 0.0f);
    setPlain (ParamIDs::lfoUnipolar[1], 1.0f);

    struct Case
    {
        int source;
        bool enabled, ticked;
        const char* parameter;   // written by a click, or null
    };

    const Case cases[] {
        { 8, false, true, nullptr },                 // Amp Envelope
        { 6, false, true, nullptr },                 // Velocity
        { 7, false, true, nullptr },                 // Mod Wheel
        { 12, false, false, nullptr },               // Step Seq 1
        { 0, false, false, nullptr },                // Off
        { 9, true, false, ParamIDs::wanderUnipolarAll[1] },   // Ramble
        { 2, true, true, ParamIDs::lfoUnipolar[1] },      // LFO 2
        { 5, true, false, ParamIDs::wanderUnipolarAll[0] },   // Wander
    };

    auto& box = open (cutoff);
    EXPECT_EQ (box.unipolarSwitch.getButtonText(), "Unipolar source");
    EXPECT_EQ (box.unipolarSwitch.getTooltip(),
               "Changes the selected LFO or Wander source globally. Velocity, Mod Wheel and Amp Envelope are already unipolar.");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        pick (box, c.source);
        EXPECT_EQ (box.unipolarSwitch.isEnabled(), c.enabled);
        EXPECT_EQ (box.unipolarSwitch.getToggleState(), c.ticked);

        if (c.parameter != nullptr)
        {
            const float before = plain (c.parameter);
            h.mouse.clickCentre (box.unipolarSwitch);
            EXPECT_EQ (plain (c.parameter), before >= 0.5f ? 0.0f : 1.0f);
            EXPECT_EQ (box.unipolarSwitch.getToggleState(), before < 0.5f);
        }
    }
}

TEST_F (QuickMod, ClearRouteEmptiesTheSlotAndCloses)
{
    tabs->setCurrentTabIndex (1);   // only a page on show lights its buttons
    setSlot (3, { 1, 4, cutoffNumber, 0.7f });
    auto& mod = button (cutoff);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return mod.getToggleState(); }, 60000));

    auto& box = open (cutoff);
    ASSERT_EQ (box.getSlot(), 3);
    EXPECT_EQ (box.clearButton.getButtonText(), "CLEAR ROUTE");
    h.mouse.clickCentre (box.clearButton);

    EXPECT_EQ (slot (3), Slot {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return mod.getOpenCallOut() == nullptr; }, 60000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! mod.getToggleState(); }, 60000));

    // On a fresh slot the box only showed as reset, nothing to clear: it closes.
    setSlot (0, { 1, 0, 0, 0.5f });
    auto& fresh = open (cutoff);
    h.mouse.clickCentre (fresh.clearButton);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return mod.getOpenCallOut() == nullptr; }, 60000));
    EXPECT_EQ (slot (0), (Slot { 1, 0, 0, 0.5f }));
}

TEST_F (QuickMod, NoOwnLfoForAnLfoRate)
{
    // No page has a knob for the LFO rates yet: a button of its own, alone on the desktop.
    ModulationQuickButton lfo3Rate (Kelmora::makeModulationContext (h.processor->getParameterState(), *h.processor),
                                    ModulationDestination::lfo3Rate);
    ScopedDesktopWindow window (lfo3Rate, { 100, 100, 60, 24 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    h.mouse.clickCentre (lfo3Rate);
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    auto* box = lfo3Rate.getOpenEditor();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->title.getText(), "QUICK MOD: LFO 3 Rate");
    EXPECT_LT (box->sourceList.indexOfItemId (4), 0) << "no LFO 3";

    for (const int id : { 1, 2, 3, 5, 6, 13 })
        EXPECT_GE (box->sourceList.indexOfItemId (id), 0) << id;

    lfo3Rate.getOpenCallOut()->dismiss();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return lfo3Rate.getOpenCallOut() == nullptr; }, 60000));
}

TEST_F (QuickMod, BoxLayout)
{
    auto& box = open (cutoff);
    EXPECT_EQ (box.title.getBounds(), juce::Rectangle<int> (12, 12, 406, 26));
    EXPECT_EQ (box.sourceList.getBounds(), juce::Rectangle<int> (84, 48, 246, 30));
    EXPECT_EQ (box.enabledSwitch().getBounds(), juce::Rectangle<int> (14, 86, 106, 30));
    EXPECT_EQ (box.unipolarSwitch.getBounds(), juce::Rectangle<int> (124, 86, 176, 30));
    EXPECT_EQ (box.depthSlider.getBounds(), juce::Rectangle<int> (140, 123, 276, 38));
    EXPECT_EQ (box.clearButton.getBounds(), juce::Rectangle<int> (300, 176, 116, 30));
    EXPECT_EQ (box.depthSlider.getTextBoxWidth(), 68);
    EXPECT_EQ (box.depthSlider.getTextBoxHeight(), 22);
    EXPECT_EQ (box.depthSlider.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (box.depthSlider.getTooltip(), "Positive depth follows the source; negative depth inverts it.");
    EXPECT_EQ (EditorHarness::designedColour (box.title), juce::Colour (0xff65eaff));

    // Bound, the real switch takes the stand-in's place.
    pick (box, 1);
    EXPECT_EQ (box.enabledSwitch().getBounds(), juce::Rectangle<int> (14, 86, 106, 30));

    const auto image = render (box, 2.0f);
    keepForInspection (image, "quick-mod-box");
    EXPECT_LT (image.at (380.0f, 60.0f).getBrightness(), 0.2f) << "dark background";
}

TEST (QuickModLifetime, EditorAndProcessorFreedWithTheBoxOpen)
{
    // The call-out deletes its content after the message loop runs again;
    // by then the parameters its attachments were bound to are gone.
    for (const bool bound : { false, true })
    {
        SCOPED_TRACE (bound);
        auto h = std::make_unique<EditorHarness>();
        h->open (1280, 940);
        h->showOnDesktop();
        auto* tabs = findComponent<Kelmora::ControlTabs> (*h->editor, [] (auto&) { return true; });
        tabs->setCurrentTabIndex (1);
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

        auto* mod = findComponent<ModulationQuickButton> (*h->editor, [] (ModulationQuickButton& b) { return b.getDestination() == cutoff; });
        h->mouse.clickCentre (*mod);
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        auto* box = mod->getOpenEditor();
        ASSERT_NE (box, nullptr);

        if (bound)
            box->sourceList.setSelectedId (3, juce::sendNotificationSync);

        juce::Component::SafePointer<QuickModEditor> content (box);
        h->closeEditor();
        h->processor.reset();

        EXPECT_TRUE (runMessageLoopUntil ([&] { return content == nullptr; }, 60000));
        h.reset();
    }
}
