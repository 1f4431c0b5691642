// The MIDI page in the real editor's settings panel: its rows, the SET menu,
// the header actions and the confirm strip, clicked with a synthesised mouse.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/ContentPaths.h"
#include "midi/MidiPageHost.h"
#include "support/FakeOpener.h"
#include "support/MidiEditorRig.h"
#include "support/MidiMapTestSupport.h"
#include "support/TickWitness.h"

#include <functional>

using namespace KelmoraTest;
namespace ParamIDs = Kelmora::ParamIDs;
using Kelmora::MidiSettingsPage;
using KelmoraMidi::Scope;

namespace
{
// The tests tell maps apart by which of these ids a slot holds, so they have to stay three
// different parameters. Several expected texts also spell out their display names, such as
// "Cutoff" and "Layer Pan".
const char* const cutoffId = ParamIDs::layer1::filter::cutoff;
const char* const resonanceId = ParamIDs::layer1::filter::resonance;
const char* const panId = ParamIDs::layer1::output::pan;

// Compared whole with the strip's text: a change to the template's controllers or to the wording
// has to be made here as well.
const juce::String autoCcQuestion =
    "AUTO CC replaces the first slots. Assigns CC20-31 and CC102 to filter cutoff and resonance, delay mix and "
    "time/division, reverb mix and size, coarse pitch, pan, granular/spectral scan, grain size, grain density, spectral "
    "stretch and spectral smear.";

/** One item of a menu, found by walking it and its submenus. */
struct MenuEntry
{
    // Empty for an item of the top level; the first LFO's rate, two levels down, has {
    // "MODULATION", "LFO 1" }.
    juce::StringArray path;   // the submenus leading to it
    juce::String text;
    // A dismissed juce menu answers 0, so an item that can be chosen needs another id. The
    // parameter items use their target index + 1 for that reason.
    int id = 0;
    bool ticked = false;
    bool header = false;
    bool submenu = false;
};

// Goes depth first and adds an item before the contents of its submenu, so the list reads like the
// menu from top to bottom with everything unfolded.
void walk (const juce::PopupMenu& menu, const juce::StringArray& path, std::vector<MenuEntry>& out)
{
    // The iterator stays on one level unless told otherwise. The descent is made by hand below,
    // because the iterator would not say which submenus lead to an item.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ path, item.text, item.itemID, item.isTicked, item.isSectionHeader, item.subMenu != nullptr });

        if (item.subMenu != nullptr)
        {
            // A copy, so that the items following this submenu on the same level still get the
            // shorter path.
            auto deeper = path;
            deeper.add (item.text);
            walk (*item.subMenu, deeper, out);
        }
    }
}

// Headers and submenu titles are entries too. Tests that count choosable items have to filter them
// out by their flags.
std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    walk (menu, {}, out);
    return out;
}

/** The page's map files, written as the instrument writes them. */
juce::File mapFile (const juce::String& name)
{
    // The name is used as it stands, so a caller passes what the page makes of a typed name: "My
    // Map v2final", not "My Map: v2/final".
    return Kelmora::ContentPaths::midiMaps().getChildFile (name + ".kmmidimap");
}

// juce gives its popup windows the name "menu", which is all there is to recognise them by from
// outside. Null means that no menu is open.
juce::Component* openMenuWindow()
{
    return findOnDesktop<juce::Component> ([] (juce::Component& c) { return c.getName() == "menu"; });
}

/** Dismisses every menu and runs the message loop until their windows are gone. */
void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    // The windows go while messages are handled, not inside the call above. One left behind would
    // satisfy the next test for an open menu without anything having opened it.
    runMessageLoopUntil ([] { return openMenuWindow() == nullptr; });
}

//==============================================================================
/** The editor with its settings panel open on the MIDI page. */
class MidiPage : public ::testing::Test
{
protected:
    // A fatal check, because the tests click with a mouse and a page that isn't showing can't be
    // hit.
    void SetUp() override
    {
        rig = std::make_unique<MidiEditorRig>();
        rig->openSettings();
        ASSERT_TRUE (page().isShowing());
    }

    // Menus go first, while the editor they were opened from still exists.
    void TearDown() override
    {
        closeMenus();
        rig.reset();
    }

    // These helpers ask the rig on every call, so they stay right when a test replaces it halfway.
    // A reference kept from before the replacement would point into the old, destroyed editor.
    MidiSettingsPage& page() const { return rig->page(); }
    KelmoraMidi::Manager& map() const { return rig->map(); }
    MidiSettingsPage::Row& row (int slot) const { return page().getRow (slot); }
    /** The showing button with this text (the confirm strip's comes first). */
    juce::Button& button (const juce::String& text) const
    {
        // The text must belong to a button that is showing, since the result is dereferenced at
        // once. Asking for isShowing passes over the confirm strip's buttons while the strip is
        // closed.
        return *findComponent<juce::TextButton> (page(), [&] (juce::TextButton& b) { return b.getButtonText() == text && b.isShowing(); });
    }

    // The button is looked up anew for each click, so the same text can reach two buttons in turn:
    // the first "CLEAR ALL" opens the strip, the second presses the strip's own button.
    void click (const juce::String& text) { rig->click (button (text)); }
    void click (juce::Component& c) { rig->click (c); }

    // The index into the model's targets. The SET menu's id for the same parameter is one higher.
    int target (const juce::String& id) const { return map().model().targetIndexForId (id); }

    // Writes straight to the model, past the page's controls, and refreshes so the row shows the
    // slot without waiting for a tick. Controller -1 means none yet and channel 0 is OMNI. The
    // edit can be undone, so tests that look at the history clear it afterwards.
    void mapSlot (int slot, int controller, const juce::String& id, int channel = 0)
    {
        map().model().setSlot (slot, makeSlot (controller, channel, target (id)));
        page().refresh();
    }

    /** Types into the map-name field as a user would, focus included. */
    void typeName (const juce::String& text)
    {
        // The click gives the field the focus; selecting everything then makes the insertion
        // replace the old text instead of adding to it.
        auto& field = page().getMapNameEditor();
        click (field);
        field.selectAll();
        field.insertTextAtCaret (text);
    }

    /** A second page beside MIDI, to switch tabs to. */
    juce::Button& otherTab()
    {
        // The page is added once per rig: later calls find it, and a new rig starts without it. An
        // empty component is enough, since the tests need somewhere to switch to and nothing more.
        if (rig->panel().getTab ("UI") == nullptr)
            rig->panel().addPage ("UI", std::make_unique<juce::Component>(), {});

        return *rig->panel().getTab ("UI");
    }

    // Tests that run a table of cases replace this for each case, so that scope, files and history
    // from one case don't reach the next.
    std::unique_ptr<MidiEditorRig> rig;
};
} // namespace

//==============================================================================
TEST_F (MidiPage, AFreshPageShowsThirtyTwoDimmedEmptyRows)
{
    EXPECT_EQ (button ("SCOPE: INSTANCE").getButtonText(), "SCOPE: INSTANCE");

    for (int i = 0; i < KelmoraMidi::Manager::numSlots; ++i)
    {
        SCOPED_TRACE (i);
        auto& r = row (i);
        EXPECT_FALSE (r.hasTarget());
        EXPECT_EQ (r.parameterText(), "(empty - click SET)");
        EXPECT_EQ (r.controllerColumnText(), "-");
        // The box's ids are the slot's channel + 1, as juce keeps 0 for no selection: OMNI is
        // channel 0 and id 1, channel 16 is id 17.
        EXPECT_EQ (r.channelBox.getSelectedId(), 1);
        EXPECT_EQ (r.channelBox.getText(), "OMNI");
        EXPECT_FALSE (r.invertButton.getToggleState());
        EXPECT_TRUE (r.pickupButton.getToggleState());
        EXPECT_EQ (r.learnButton.getButtonText(), "LEARN");

        // These four change an existing assignment, and an empty row has none. The casts give the
        // list one element type, since the controls are of different classes.
        for (juce::Component* c : { (juce::Component*) &r.channelBox, (juce::Component*) &r.invertButton,
                                    (juce::Component*) &r.pickupButton, (juce::Component*) &r.clearButton })
            EXPECT_FALSE (c->isEnabled());

        // LEARN stays enabled although there is nothing to learn for yet: clicking it answers with
        // a hint to use SET first.
        EXPECT_TRUE (r.setButton.isEnabled());
        EXPECT_TRUE (r.learnButton.isEnabled());
    }

    // The last row starts at 31 * 32 = 992, so the rows lie directly under one another with no
    // gap.
    EXPECT_EQ (row (31).getBounds(), juce::Rectangle<int> (0, 31 * 32, row (31).getWidth(), 32));

    // A slot with a parameter but no controller is drawn at full strength.
    mapSlot (2, -1, cutoffId);
    EXPECT_EQ (row (2).parameterText(), "FILTER:  Cutoff");
    EXPECT_EQ (row (2).controllerColumnText(), "-");
    EXPECT_TRUE (row (2).clearButton.isEnabled());

    // Brightness is multiplied by alpha so that text faded by transparency counts as darker, just
    // like text in a darker colour. The sampled area, 200 by 24 from (40, 4), stays inside the 32
    // pixels of the row.
    const auto brightest = [] (MidiSettingsPage::Row& r)
    {
        const auto image = render (r, 1.0f);
        return largestPixel (image, juce::Rectangle<float> (40.0f, 4.0f, 200.0f, 24.0f), 1.0f,
                             [] (juce::Colour c) { return c.getBrightness() * c.getFloatAlpha(); });
    };

    // Row 0 is still empty and row 2 has just got its parameter. The limits of 0.6 and 0.8 leave a
    // gap, so a small change of colour doesn't turn the result but a missing dimming does.
    const float dimmed = brightest (row (0)), full = brightest (row (2));
    keepForInspection (render (row (2), 1.0f), "midi-page-row-set");
    EXPECT_LT (dimmed, 0.6f);
    EXPECT_GT (full, 0.8f);
}

TEST_F (MidiPage, LayoutAtTheRelaxedSize)
{
    // The rectangles below hold for this size alone, so the test stops here if the panel gives the
    // page another one.
    ASSERT_EQ (page().getBounds().getWidth(), 1212);
    ASSERT_EQ (page().getBounds().getHeight(), 804);

    EXPECT_EQ (button ("SCOPE: INSTANCE").getBounds(), juce::Rectangle<int> (864, 12, 146, 28));
    EXPECT_EQ (button ("SAVE MAP").getBounds(), juce::Rectangle<int> (928, 80, 92, 28));
    EXPECT_EQ (page().getMapNameEditor().getBounds(), juce::Rectangle<int> (20, 81, 904, 26));
    EXPECT_EQ (page().getListHeaderArea(), juce::Rectangle<int> (18, 114, 1176, 20));
    EXPECT_EQ (page().getRowsViewport().getBounds(), juce::Rectangle<int> (19, 136, 1174, 626));

    auto& viewport = page().getRowsViewport();
    // 32 rows of 32 pixels need 1024 and the viewport is 626 high, so the vertical scroll bar is
    // there and takes its thickness from the rows' width.
    EXPECT_EQ (row (0).getWidth(), 1174 - viewport.getScrollBarThickness());
    EXPECT_FALSE (viewport.isHorizontalScrollBarShown());

    // Narrower than 700: the rows keep 700 and are clipped.
    page().setSize (600, 804);
    EXPECT_EQ (row (0).getWidth(), 700);
    EXPECT_FALSE (viewport.isHorizontalScrollBarShown());
}

TEST_F (MidiPage, TheSetMenuGroupsNestsMarksAndTicks)
{
    // Slot 0 is the one the menu is built for; slots 5 and 6 are there to show that other slots'
    // controllers appear without a tick. 128 is one past the highest CC number and is shown as PB.
    mapSlot (0, 21, resonanceId);
    mapSlot (5, 74, cutoffId);
    mapSlot (6, 128, panId);

    // Built without being opened, so its items can be read directly. The slot decides the header's
    // number, counted from 1, and which item is ticked.
    const auto items = entries (page().buildSetMenu (0));
    ASSERT_FALSE (items.empty());
    EXPECT_TRUE (items.front().header);
    EXPECT_EQ (items.front().text, "SLOT 1: CHOOSE A PARAMETER");

    // The groups in the order the targets first name them.
    juce::StringArray expectedGroups, groups;

    // Taken from the targets rather than written out, so a new group needs no change here. The
    // comparison respects case.
    for (const auto& t : map().model().targets())
        expectedGroups.addIfNotAlreadyThere (t.group, false);

    // A submenu with an empty path is a group; one found deeper is a subgroup and would spoil the
    // comparison.
    for (const auto& e : items)
        if (e.path.isEmpty() && e.submenu)
            groups.add (e.text);

    EXPECT_EQ (groups, expectedGroups);

    // Finds a parameter's item by its id, target index + 1, and skips submenus, which are not
    // choices. The pointer leads into items, so that list must not change while it is used; null
    // means the parameter is missing from the menu.
    const auto find = [&items] (const juce::String& id, const KelmoraMidi::Manager& m) -> const MenuEntry*
    {
        for (const auto& e : items)
            if (e.id == m.model().targetIndexForId (id) + 1 && ! e.submenu)
                return &e;

        return nullptr;
    };

    // Controllers follow the names; only the slot's own parameter is ticked.
    EXPECT_EQ (find (cutoffId, map())->text, "Cutoff   [CC74]");
    EXPECT_EQ (find (panId, map())->text, "Layer Pan   [PB]");
    EXPECT_TRUE (find (resonanceId, map())->ticked);
    EXPECT_EQ (std::count_if (items.begin(), items.end(), [] (const MenuEntry& e) { return e.ticked; }), 1);
    // An unmapped parameter shows its bare name, without spaces or brackets after it.
    EXPECT_EQ (find (ParamIDs::layer1::filter::drive, map())->text, map().model().targets()[(size_t) target (ParamIDs::layer1::filter::drive)].name);

    // Every target once, with id index + 1.
    EXPECT_EQ (std::count_if (items.begin(), items.end(), [] (const MenuEntry& e) { return ! e.submenu && ! e.header; }),
               (long) map().model().targets().size());

    // The LOOP group lists its items directly; MODULATION nests its subgroups.
    const auto loop = find (ParamIDs::layer1::sample::loop, map());
    EXPECT_EQ (loop->path, juce::StringArray ({ "LOOP" }));
    EXPECT_TRUE (loop->text.startsWith ("Loop Region"));

    const auto* lfoRate = find (ParamIDs::lfoRate[0], map());
    // Stops here when the item is missing, because the next line reads through the pointer.
    ASSERT_NE (lfoRate, nullptr);
    EXPECT_EQ (lfoRate->path, juce::StringArray ({ "MODULATION", "LFO 1" }));

    for (const auto& e : items)
        if (e.path.size() == 1 && e.path[0] == "MODULATION")
            EXPECT_TRUE (e.submenu) << e.text;

    // The SET button opens the menu under it.
    click (row (0).setButton);
    // The menu is left open on purpose; TearDown closes it.
    EXPECT_NE (openMenuWindow(), nullptr);
}

TEST_F (MidiPage, SetChoicesReportAndUndo)
{
    // Slot 1 has a controller and slot 0 has none, which is what decides between re-pointing at
    // once and waiting for a controller.
    mapSlot (1, 20, resonanceId);
    // Drops the step made by the setup, so the description read below can come from the menu
    // choice alone.
    map().model().getUndoManager().clearUndoHistory();

    // An empty slot waits for a controller.
    page().setMenuChosen (0, target (cutoffId) + 1);
    EXPECT_EQ (page().getStatusText(), "Slot 1: move a MIDI controller for Cutoff...");
    // The armed slot is kept by the learn object, not the row. The row's CANCEL button and its
    // text must follow from it.
    EXPECT_EQ (map().learn().armedSlot(), 0);
    EXPECT_TRUE (row (0).isArmed());
    EXPECT_EQ (row (0).learnButton.getButtonText(), "CANCEL");
    EXPECT_EQ (row (0).controllerColumnText(), "MOVE A CONTROLLER...");

    // A slot with a controller is re-pointed at once; one undo points it back.
    page().setMenuChosen (1, target (panId) + 1);
    EXPECT_EQ (page().getStatusText(), "Slot 2 now controls Layer Pan. Undo restores it.");
    EXPECT_EQ (map().model().getSlot (1).target, target (panId));
    // The step is named by the parameter's id, while the status line uses the display name.
    EXPECT_EQ (map().model().getUndoManager().getUndoDescription(), "Set MIDI target: layer1.output.pan");
    map().model().getUndoManager().undo();
    EXPECT_EQ (map().model().getSlot (1).target, target (resonanceId));

    // Nothing for dismissal or an id out of the list; a slot out of range fails.
    page().setStatus ("before");
    page().setMenuChosen (2, 0);
    // Valid ids run from 1 to the number of targets, so this is the first one past the end.
    page().setMenuChosen (2, (int) map().model().targets().size() + 1);
    EXPECT_EQ (page().getStatusText(), "before");
    // Id 1 is a valid parameter, so the refusal comes from slot 40, which lies past the last slot,
    // 31.
    page().setMenuChosen (40, 1);
    EXPECT_EQ (page().getStatusText(), "That parameter can't be assigned.");
}

TEST_F (MidiPage, ChannelInvertAndPickupAreOneNamedUndoStepEach)
{
    // The edit works a real control of the row and the check looks at the one field it should
    // change. The loop then verifies that controller and target came through untouched.
    struct Case
    {
        const char* transaction;
        std::function<void (MidiSettingsPage::Row&, MidiEditorRig&)> edit;
        std::function<bool (const KelmoraMidi::Slot&)> edited;
    };

    // The channel box notifies synchronously, so the slot is already written when the call
    // returns. The ids 17 and 1 must arrive as channels 16 and 0.
    const Case cases[] = {
        { "MIDI channel", [] (auto& r, auto&) { r.channelBox.setSelectedId (17, juce::sendNotificationSync); },
          [] (const KelmoraMidi::Slot& s) { return s.channel == 16; } },
        { "MIDI channel", [] (auto& r, auto&) { r.channelBox.setSelectedId (1, juce::sendNotificationSync); },
          [] (const KelmoraMidi::Slot& s) { return s.channel == 0; } },
        { "MIDI invert", [] (auto& r, auto& rig) { rig.click (r.invertButton); },
          [] (const KelmoraMidi::Slot& s) { return s.invert; } },
        { "MIDI pickup", [] (auto& r, auto& rig) { rig.click (r.pickupButton); },
          [] (const KelmoraMidi::Slot& s) { return ! s.pickup; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.transaction);
        // Channel 4 differs from both channels chosen above, so either choice is a real change.
        // Each case starts from this same slot again.
        mapSlot (0, 30, cutoffId, 4);
        map().model().getUndoManager().clearUndoHistory();
        const auto before = map().model().getSlot (0);

        c.edit (row (0), *rig);

        const auto after = map().model().getSlot (0);
        EXPECT_TRUE (c.edited (after));
        EXPECT_EQ (after.cc, 30);
        EXPECT_EQ (after.target, target (cutoffId));
        EXPECT_EQ (map().model().getUndoManager().getUndoDescription(), c.transaction);

        map().model().getUndoManager().undo();
        // The packed form compares the slots as a whole instead of field by field.
        EXPECT_EQ (KelmoraMidi::pack (map().model().getSlot (0)), KelmoraMidi::pack (before));
        // One undo has to empty the history: a second step left over would mean that the edit was
        // split in two.
        EXPECT_FALSE (map().model().getUndoManager().canUndo());
    }

    // A slot whose parameter went away meanwhile snaps back and writes nothing.
    map().model().setSlot (3, {});
    auto& emptyRow = row (3);
    // Sets the button without telling the row, which leaves the control at odds with the empty
    // slot. The push is then made by hand, as a late click would do it.
    emptyRow.invertButton.setToggleState (true, juce::dontSendNotification);
    map().model().getUndoManager().clearUndoHistory();
    emptyRow.push ("MIDI invert");
    EXPECT_FALSE (emptyRow.invertButton.getToggleState());
    EXPECT_FALSE (map().model().getUndoManager().canUndo());
    EXPECT_EQ (map().model().getSlot (3).target, -1);
}

TEST_F (MidiPage, LearnAndClearOnARow)
{
    click (row (2).learnButton);
    EXPECT_EQ (page().getStatusText(), "Slot 3 has no parameter yet - click SET first.");
    EXPECT_EQ (map().learn().armedSlot(), -1);

    // A parameter without a controller is the state LEARN is meant for: there is something to
    // learn and nothing assigned yet.
    mapSlot (1, -1, cutoffId);
    click (row (1).learnButton);
    EXPECT_EQ (page().getStatusText(), "Slot 2: move a MIDI controller...");
    EXPECT_EQ (row (1).learnButton.getButtonText(), "CANCEL");

    // The same button cancels while its slot is armed, and the slot keeps its parameter, so the
    // next click can arm it again.
    click (row (1).learnButton);
    EXPECT_EQ (page().getStatusText(), "MIDI Learn cancelled.");
    EXPECT_EQ (map().learn().armedSlot(), -1);

    // Armed from the page, completed by a controller: the notice lands in the status line.
    click (row (1).learnButton);
    rig->controller (5, 33, 90);
    // Runs the learn poll by hand rather than waiting for its timer. The controller sent above was
    // channel 5, CC 33, value 90; channel and number show up in the notice.
    rig->learn().timerCallback();
    EXPECT_EQ (page().getStatusText(), "MIDI LEARNED: Cutoff = CC 33 (ch 5)");
    // The notice reaches the status line by itself, but the row's text is read here without
    // waiting for a tick.
    page().refresh();
    EXPECT_EQ (row (1).getControllerText(), "CC 33 (ch 5)");

    map().model().getUndoManager().clearUndoHistory();
    click (row (1).clearButton);
    EXPECT_FALSE (row (1).hasTarget());
    EXPECT_EQ (map().model().getUndoManager().getUndoDescription(), "Delete MIDI assignment");
}

TEST_F (MidiPage, SwitchingTabsCancelsLearnAndTheQuestionButClosingThePanelKeepsThem)
{
    // Slot 0 is a finished mapping that has to survive everything below. Slot 1 has no controller
    // yet, so there is something to learn.
    mapSlot (0, 20, cutoffId);
    mapSlot (1, -1, resonanceId);

    // Closing the panel: both stay, and are there when it opens again.
    click (row (1).learnButton);
    click ("CLEAR ALL");
    ASSERT_TRUE (page().isConfirmOpen());
    rig->panel().close();
    // The ticks that could drop them come round twice with the panel closed:
    // the page's (10 Hz; it idles while the panel is hidden) and the learn
    // overlay's (15 Hz), both due in a 5 Hz witness's slots.
    ASSERT_TRUE (TickWitness (5).waitForCalls (2));
    EXPECT_EQ (map().learn().armedSlot(), 1);
    rig->openSettings();
    EXPECT_TRUE (page().isConfirmOpen());
    EXPECT_EQ (map().learn().armedSlot(), 1);

    // Another tab: the question and the learn go, whichever armed it.
    click (otherTab());
    EXPECT_FALSE (page().isShowing());
    EXPECT_FALSE (page().isConfirmOpen());
    EXPECT_EQ (map().learn().armedSlot(), -1);

    // Goes back to MIDI before closing, so that the panel opens on this page again and the later
    // tab click is a real switch.
    click (*rig->panel().getTab ("MIDI"));
    rig->panel().close();
    // Arms the learn from the knob instead of from a row, to show that the page also cancels a
    // learn it didn't start.
    rig->rightClick (rig->knob ("PAN").slider);
    ASSERT_EQ (map().learn().armedParameter(), panId);
    rig->openSettings();
    click (otherTab());
    EXPECT_EQ (map().learn().armedSlot(), -1);
    // Cutoff alone counts: resonance in slot 1 has no controller, and the cancelled learns gave
    // none to any slot.
    EXPECT_EQ (map().model().mappingCount(), 1);
}

TEST_F (MidiPage, TypingInTheNameFieldIsNeverOverwritten)
{
    auto& field = page().getMapNameEditor();

    // Other test processes on the same display may take the window's focus
    // away while the message loop runs: the field is typed into again until
    // it holds the focus. The check then runs at once, as the page's timer
    // would, without handing control back.
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        typeName ("Typed by hand");
        return field.hasKeyboardFocus (true);
    }, 60000)) << "the window never held the keyboard focus";

    // The model changes behind the field's back, and the refresh is called directly so that it
    // runs while the field still has the focus.
    map().model().setMapName ("Elsewhere");
    page().refresh();
    EXPECT_EQ (field.getText(), "Typed by hand");

    // Once the field lets go of the focus, the page's next tick (10 Hz) shows the map's name.
    TickWitness pageTick (10);
    // The witness runs at the page's own rate. Once the two are in step, a single call of the
    // witness means the page has ticked as well.
    ASSERT_TRUE (pageTick.waitUntilInStep());
    juce::Component::unfocusAllComponents();
    ASSERT_TRUE (pageTick.waitForCalls (1));
    EXPECT_TRUE (field.getText().startsWith ("Elsewhere")) << field.getText();
}

//==============================================================================
TEST_F (MidiPage, TheConfirmStripAnswersEveryEvent)
{
    // Has to be in place before the FOLDER case clicks its button, and lives until the end of the
    // test.
    FakeOpener opener;

    using T = std::remove_reference_t<decltype (*this)>;

    struct Case
    {
        const char* name;
        // The event gets the test object as an argument, so the table needs no captures. It has to
        // be the test's own class: the helpers are protected and can't be reached through a plain
        // MidiPage reference.
        std::function<void (T&)> event;
        bool open;                 // the strip afterwards
        juce::String question;     // when open
    };

    // Every case starts with the CLEAR ALL question standing. Afterwards the strip is closed,
    // shows another question, or still shows the first one; the question text tells the last two
    // apart.
    const Case cases[] = {
        { "the confirm button runs the action", [] (T& t) { t.click ("CLEAR ALL"); }, false, {} },
        { "CANCEL", [] (T& t) { t.click ("CANCEL"); }, false, {} },
        { "AUTO CC replaces the question", [] (T& t) { t.click ("AUTO CC"); }, true, autoCcQuestion },
        { "copy to GLOBAL replaces it", [] (T& t) { t.page().scopeMenuChosen (4); }, true,
          "Replace the shared GLOBAL map with the current assignments?" },
        { "SAVE MAP over an existing map replaces it", [] (T& t) { t.typeName ("Existing"); t.click ("SAVE MAP"); }, true,
          "The map 'Existing' already exists. Overwrite it?" },
        { "a map chosen in GLOBAL scope replaces it",
          [] (T& t) { t.map().library().setScope (Scope::GLOBAL, false); t.page().loadMenuChosen ({ "Existing" }, 1); }, true,
          "Load 'Existing' and replace the GLOBAL map shared by other instances?" },
        { "opening the scope menu closes it", [] (T& t) { t.click (t.button ("SCOPE: INSTANCE")); closeMenus(); }, false, {} },
        { "SAVE MAP with a new name closes it", [] (T& t) { t.typeName ("Brand New"); t.click ("SAVE MAP"); }, false, {} },
        { "LOAD MAP closes it", [] (T& t) { t.click ("LOAD MAP"); closeMenus(); }, false, {} },
        { "SET closes it", [] (T& t) { t.click (t.row (0).setButton); closeMenus(); }, false, {} },
        { "LEARN closes it", [] (T& t) { t.click (t.row (0).learnButton); }, false, {} },
        { "CLEAR on a row closes it", [] (T& t) { t.click (t.row (0).clearButton); }, false, {} },
        { "a channel closes it", [] (T& t) { t.row (0).channelBox.setSelectedId (3, juce::sendNotificationSync); }, false, {} },
        { "INVERT closes it", [] (T& t) { t.click (t.row (0).invertButton); }, false, {} },
        { "PICKUP closes it", [] (T& t) { t.click (t.row (0).pickupButton); }, false, {} },
        { "another tab closes it", [] (T& t) { t.click (t.otherTab()); }, false, {} },
        { "closing the panel leaves it", [] (T& t) { t.rig->panel().close(); }, true, "Clear all 32 slots of the INSTANCE map?" },
        { "FOLDER leaves it", [] (T& t) { t.click ("FOLDER"); }, true, "Clear all 32 slots of the INSTANCE map?" },
        { "typing leaves it", [] (T& t) { t.typeName ("Something"); }, true, "Clear all 32 slots of the INSTANCE map?" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Destroyed before the new rig is built. With the assignment alone, the new editor would
        // be made while the old one still existed.
        rig.reset();
        rig = std::make_unique<MidiEditorRig>();
        rig->openSettings();
        // Slot 0 gives the row controls something to act on. Slot 20 is touched by none of the row
        // events, so it can show whether the clearing ran.
        mapSlot (0, 20, cutoffId);
        mapSlot (20, 40, panId);
        juce::String error;
        // The overwrite and load cases need a saved map under this name.
        ASSERT_TRUE (map().library().saveMap ("Existing", false, error));
        page().setStatus ("before");

        click ("CLEAR ALL");
        ASSERT_TRUE (page().isConfirmOpen());
        EXPECT_EQ (page().getConfirmText(), "Clear all 32 slots of the INSTANCE map?");
        EXPECT_EQ (page().getConfirmButtonText(), "CLEAR ALL");

        c.event (*this);

        EXPECT_EQ (page().isConfirmOpen(), c.open);

        if (c.open)
            EXPECT_EQ (page().getConfirmText(), c.question);

        // The CLEAR ALL question ran only when its own button was pressed.
        const bool cleared = std::string (c.name) == "the confirm button runs the action";
        // Pan vanishes from slot 20 when CLEAR ALL runs and in no other case; a replaced or
        // dropped question must not carry out its action.
        EXPECT_EQ (map().model().slotForParameter (panId) == -1, cleared);

        if (std::string (c.name) == "CANCEL")
            EXPECT_EQ (page().getStatusText(), "before");
    }

    // The second question alone runs: CLEAR ALL, then AUTO CC, then ASSIGN.
    rig.reset();
    rig = std::make_unique<MidiEditorRig>();
    rig->openSettings();
    // Pan starts in slot 20 on CC 40, outside the template's place for it, so the move to CC 27
    // can be seen below.
    mapSlot (20, 40, panId);
    click ("CLEAR ALL");
    click ("AUTO CC");
    click ("ASSIGN");
    EXPECT_FALSE (page().isConfirmOpen());
    EXPECT_EQ (page().getStatusText(), "AUTO CC assigned 15 controllers. Undo restores the previous map.");
    EXPECT_EQ (map().model().ccForParameter (panId), 27);
    EXPECT_EQ (map().model().getSlot (20).target, -1);   // the template took pan from slot 20
    // The 15 of the template and nothing else: had pan stayed in slot 20 too, there would be 16.
    EXPECT_EQ (map().model().mappingCount(), 15);

    // A notice that arrives while a question stands shows once the strip closes.
    click ("CLEAR ALL");
    rig->panel().midiNotice ("MIDI LEARNED: Layer Pan = CC 27 (omni)");
    EXPECT_TRUE (page().isConfirmOpen());
    click ("CANCEL");
    EXPECT_EQ (page().getStatusText(), "MIDI LEARNED: Layer Pan = CC 27 (omni)");
}

TEST_F (MidiPage, ScopeTransitions)
{
    // The current map holds cutoff in slot 0 and the prepared global file holds pan there. Which
    // of them is found in the map and in the file afterwards tells which side won.
    struct Case
    {
        const char* name;
        Scope from;
        bool globalFile;
        std::vector<int> choices;   // scope menu, then the existing-global-map menu
        Scope to;
        const char* mapAfter;       // the parameter slot 0 holds afterwards
        const char* fileAfter;      // the parameter slot 0 of the global file holds, or null for no file
        juce::String status;
    };

    const juce::String unchanged = "before";
    // Using the existing map ends with pan on both sides, replacing it with cutoff on both, and
    // cancelling leaves cutoff in the map and pan in the file. The cases that start in GLOBAL
    // expect cutoff in the file as well, because mapping the slot has already written it there.
    const Case cases[] = {
        { "GLOBAL without a file: the map becomes the global map", Scope::INSTANCE, false, { 1 }, Scope::GLOBAL, cutoffId, cutoffId,
          "Mapping scope changed to GLOBAL." },
        { "GLOBAL, use the existing map", Scope::INSTANCE, true, { 1, 1 }, Scope::GLOBAL, panId, panId, "Mapping scope changed to GLOBAL." },
        { "GLOBAL, replace it with the current map", Scope::PRESET, true, { 1, 2 }, Scope::GLOBAL, cutoffId, cutoffId,
          "Mapping scope changed to GLOBAL." },
        { "GLOBAL, cancel", Scope::INSTANCE, true, { 1, 3 }, Scope::INSTANCE, cutoffId, panId, unchanged },
        { "GLOBAL, dismissed", Scope::INSTANCE, true, { 1, 0 }, Scope::INSTANCE, cutoffId, panId, unchanged },
        { "the current scope changes nothing", Scope::INSTANCE, false, { 2 }, Scope::INSTANCE, cutoffId, nullptr, unchanged },
        { "GLOBAL again changes nothing", Scope::GLOBAL, true, { 1 }, Scope::GLOBAL, cutoffId, cutoffId, unchanged },
        { "PRESET keeps the map", Scope::INSTANCE, false, { 3 }, Scope::PRESET, cutoffId, nullptr, "Mapping scope changed to PRESET." },
        { "INSTANCE keeps the map", Scope::GLOBAL, true, { 2 }, Scope::INSTANCE, cutoffId, cutoffId, "Mapping scope changed to INSTANCE." },
        { "dismissed", Scope::INSTANCE, false, { 0 }, Scope::INSTANCE, cutoffId, nullptr, unchanged },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.reset();
        rig = std::make_unique<MidiEditorRig>();
        rig->openSettings();

        const auto globalFile = map().library().globalMapFile();

        if (c.globalFile)
            writeMapFile (globalFile, { slotElement (0, 30, panId) });

        // The starting scope, without touching the global file.
        map().library().restoreScope (c.from);
        // Comes after the scope is set, so a GLOBAL start sends this edit to the shared file and
        // the other starts leave the file alone.
        mapSlot (0, 20, cutoffId);

        page().setStatus (unchanged);
        page().scopeMenuChosen (c.choices[0]);

        if (c.choices.size() > 1)
        {
            // The second question is a menu of its own under the scope button.
            EXPECT_NE (openMenuWindow(), nullptr);
            // Dismissing the real menu chooses nothing. The answer is then given directly to the
            // function that takes the menu's result.
            closeMenus();
            page().existingGlobalMenuChosen (c.choices[1]);
        }

        EXPECT_EQ (map().library().scope(), c.to);
        EXPECT_EQ (map().model().slotTargetId (0), c.mapAfter);
        EXPECT_EQ (page().getStatusText(), c.status);
        // The lookup is the real check: a button with this text has to be showing, so its label
        // must have followed the scope, or stayed when nothing changed.
        EXPECT_EQ (button ("SCOPE: " + KelmoraMidi::MapLibrary::scopeName (c.to)).getButtonText(),
                   "SCOPE: " + KelmoraMidi::MapLibrary::scopeName (c.to));

        if (c.fileAfter == nullptr)
        {
            // Choosing the current scope, PRESET or nothing at all must not create a global file.
            EXPECT_FALSE (globalFile.exists());
        }
        else
        {
            const auto xml = juce::XmlDocument::parse (globalFile);
            ASSERT_NE (xml, nullptr);
            // The file has a root element around the mappings; the first child of the mappings is
            // slot 0 here.
            EXPECT_EQ (xml->getChildByName ("KELMORA_MIDI_MAPPINGS")->getChildElement (0)->getStringAttribute ("targetId"), c.fileAfter);
        }

        // A change writes the preference.
        if (c.status != unchanged)
            EXPECT_EQ (juce::XmlDocument::parse (map().library().preferenceFile())->getStringAttribute ("scope"),
                       KelmoraMidi::MapLibrary::scopeName (c.to));
    }

    // Copy to GLOBAL asks first, even without a global file, and keeps the scope.
    rig.reset();
    rig = std::make_unique<MidiEditorRig>();
    rig->openSettings();
    mapSlot (0, 20, cutoffId);
    page().scopeMenuChosen (4);
    EXPECT_EQ (page().getConfirmButtonText(), "SET GLOBAL");
    click ("SET GLOBAL");
    EXPECT_EQ (page().getStatusText(), "Current map copied to GLOBAL.");
    // The copy writes the shared file and nothing more: this instance doesn't start following it.
    EXPECT_EQ (map().library().scope(), Scope::INSTANCE);
    EXPECT_TRUE (map().library().globalMapFile().existsAsFile());

    // The scope menu: its header, texts and ticks.
    const auto items = entries (page().buildScopeMenu());
    // Header, three scopes, one entry in between that isn't checked, and the copy item, which is
    // why the last one is at index 5.
    ASSERT_EQ (items.size(), 6u);
    EXPECT_EQ (items[0].text, "MIDI MAPPING SCOPE");
    EXPECT_EQ (items[1].text, "GLOBAL  -  shared by every Kelmora instance");
    EXPECT_EQ (items[2].text, "INSTANCE  -  stored with this DAW project only");
    EXPECT_EQ (items[3].text, "PRESET  -  maps are recalled with user presets");
    EXPECT_EQ (items[5].text, "Copy the current map to GLOBAL (scope unchanged)");
    EXPECT_EQ (items[5].id, 4);
    EXPECT_FALSE (items[1].ticked);
    EXPECT_TRUE (items[2].ticked);
    EXPECT_FALSE (items[5].ticked);

    // The scope button opens the menu under it.
    click (button ("SCOPE: INSTANCE"));
    EXPECT_NE (openMenuWindow(), nullptr);
}

TEST_F (MidiPage, SaveMapTrimsAsksBeforeOverwritingAndCancelWritesNothing)
{
    mapSlot (0, 20, cutoffId);
    // The outer spaces are trimmed and the colon and slash dropped, which gives "My Map v2final".
    // File, status line, name field and model must all end up with that form.
    typeName ("  My Map: v2/final  ");
    click ("SAVE MAP");

    const auto file = mapFile ("My Map v2final");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (page().getStatusText(), "Saved My Map v2final.kmmidimap.");
    EXPECT_EQ (page().getMapNameEditor().getText(), "My Map v2final");
    EXPECT_EQ (map().model().mapName(), "My Map v2final");

    juce::MemoryBlock saved;
    // The bytes are kept to compare with after CANCEL, which must leave the file as it was, and
    // after OVERWRITE, which must not.
    file.loadFileAsData (saved);

    // The map changes; saving under the same name asks first.
    mapSlot (1, 21, resonanceId);
    typeName ("  My Map: v2/final  ");
    click ("SAVE MAP");
    ASSERT_TRUE (page().isConfirmOpen());
    // The question quotes the name as typed, trimmed but with its colon and slash, although the
    // file it was matched with is named "My Map v2final".
    EXPECT_EQ (page().getConfirmText(), "The map 'My Map: v2/final' already exists. Overwrite it?");
    EXPECT_EQ (page().getConfirmButtonText(), "OVERWRITE");

    click ("CANCEL");
    juce::MemoryBlock afterCancel;
    file.loadFileAsData (afterCancel);
    EXPECT_EQ (afterCancel, saved);
    // Still the text of the first save: neither the question nor the cancel put anything in its
    // place.
    EXPECT_EQ (page().getStatusText(), "Saved My Map v2final.kmmidimap.");

    // Nothing is typed again: the cancel left the field alone, so the same question comes up.
    click ("SAVE MAP");
    click ("OVERWRITE");
    juce::MemoryBlock overwritten;
    file.loadFileAsData (overwritten);
    // Slot 1 was added between the saves, so an overwrite that really took place gives different
    // bytes.
    EXPECT_NE (overwritten, saved);
    EXPECT_EQ (page().getStatusText(), "Saved My Map v2final.kmmidimap.");
}

TEST_F (MidiPage, LoadListsTheSavedMapsButNeverTheGlobalOne)
{
    // With no maps there is nothing to list, so the status line answers and no menu may open.
    click ("LOAD MAP");
    EXPECT_EQ (page().getStatusText(), "No saved maps found. Save a map first, or copy .kmmidimap files into the MIDI Maps folder.");
    EXPECT_EQ (openMenuWindow(), nullptr);

    // Each file has its own controller number, 11 to 14, so the number found after loading says
    // which file was read. "A+B" and "AB" differ by one character that a careless name match could
    // lose.
    writeMapFile (mapFile ("A+B"), { slotElement (0, 11, panId) });
    writeMapFile (mapFile ("AB"), { slotElement (0, 12, cutoffId) });
    writeMapFile (mapFile ("Global-Kelmora"), { slotElement (0, 13, resonanceId) });
    writeMapFile (mapFile ("global-test"), { slotElement (0, 14, resonanceId) });

    const auto names = map().library().savedMapNames();
    // Both names beginning with "global-" are left out, whatever their case.
    EXPECT_EQ (names, juce::StringArray ({ "A+B", "AB" }));

    const auto items = entries (page().buildLoadMenu (names));
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].text, "LOAD MIDI MAP INTO INSTANCE");
    EXPECT_EQ (items[1].text, "A+B");
    EXPECT_EQ (items[1].id, 1);
    EXPECT_EQ (items[2].text, "AB");

    click ("LOAD MAP");
    EXPECT_NE (openMenuWindow(), nullptr);
    closeMenus();

    // "A+B" loads A+B, not AB, at once in INSTANCE scope.
    page().loadMenuChosen (names, 1);
    EXPECT_FALSE (page().isConfirmOpen());
    EXPECT_EQ (page().getStatusText(), "Loaded A+B.");
    EXPECT_EQ (map().model().ccForParameter (panId), 11);
    EXPECT_EQ (map().model().slotForParameter (cutoffId), -1);
    EXPECT_EQ (row (0).getTargetName(), "Layer Pan");

    // Dismissed or out of the list: nothing.
    page().loadMenuChosen (names, 0);
    // The two names have ids 1 and 2, so 3 is the first one past the list.
    page().loadMenuChosen (names, 3);
    EXPECT_EQ (page().getStatusText(), "Loaded A+B.");

    // In GLOBAL scope LOAD asks first.
    map().library().setScope (Scope::GLOBAL, false);
    // The map is shared in this scope, so the choice opens the strip and nothing is loaded until
    // LOAD is clicked.
    page().loadMenuChosen (names, 2);
    EXPECT_EQ (page().getConfirmButtonText(), "LOAD");
    click ("LOAD");
    EXPECT_EQ (page().getStatusText(), "Loaded AB.");
    EXPECT_EQ (map().model().ccForParameter (cutoffId), 12);
}

TEST_F (MidiPage, ClearAllInEveryScopeAndItsUndo)
{
    struct Case
    {
        Scope scope;
        juce::String question;
    };

    const Case cases[] = {
        { Scope::INSTANCE, "Clear all 32 slots of the INSTANCE map?" },
        { Scope::GLOBAL, "Clear all 32 slots of the GLOBAL map? Other instances share this map." },
        { Scope::PRESET, "Clear all 32 slots of the PRESET map?" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.question);
        map().library().setScope (c.scope, false);
        mapSlot (0, 20, cutoffId);
        mapSlot (1, 21, panId);
        // Gives the map a name so that the clearing can be seen to empty it.
        map().model().setMapName ("Named");
        map().model().getUndoManager().clearUndoHistory();

        click ("CLEAR ALL");
        EXPECT_EQ (page().getConfirmText(), c.question);
        click ("CLEAR ALL");   // the strip's button this time

        EXPECT_EQ (map().model().mappingCount(), 0);
        EXPECT_EQ (map().model().mapName(), juce::String());
        EXPECT_EQ (page().getStatusText(), "All MIDI assignments cleared.");
        EXPECT_EQ (map().model().getUndoManager().getUndoDescription(), "Clear MIDI assignments");

        map().model().getUndoManager().undo();
        EXPECT_EQ (map().model().mappingCount(), 2);
        // The undo brings back both assignments but not the name, which stays empty.
        EXPECT_EQ (map().model().mapName(), juce::String());
    }
}

TEST_F (MidiPage, StatusTextsOfTheRemainingOutcomes)
{
    using T = std::remove_reference_t<decltype (*this)>;

    struct Case
    {
        const char* name;
        std::function<void (T&)> act;
        juce::String status;
    };


    // These cases share one rig and run in order, so what one leaves behind is there for the next.
    // Each has to end with the strip closed, which the loop checks.
    const Case cases[] = {
        { "an empty name", [] (T& t) { t.typeName ("   "); t.click ("SAVE MAP"); }, "Enter a map name before saving." },
        { "a name the file system keeps nothing of", [] (T& t) { t.typeName (":/*"); t.click ("SAVE MAP"); },
          "Save failed: Enter a MIDI map name." },
        { "a map that went away before it was chosen", [] (T& t) { t.page().loadMenuChosen ({ "Gone" }, 1); },
          "Load failed: The MIDI map does not exist." },
        { "a global file that cannot be written",
          [] (T& t)
          {
              // A folder with something in it stands where the file would go.
              t.map().library().globalMapFile().getChildFile ("keep").create();
              // Copying to GLOBAL asks first, so the failure shows up after SET GLOBAL is clicked.
              // The strip closes all the same and leaves the error in the status line.
              t.page().scopeMenuChosen (4);
              t.click ("SET GLOBAL");
          },
          "Global save failed: Could not write the global MIDI map: a folder named \"Global-Kelmora.kmmidimap\" is in its place." },
        { "a map file whose place a folder takes",
          [] (T& t)
          {
              // Creating the inner file also creates a folder named like the map file, with
              // something in it.
              t.map().library().mapFolder().getChildFile ("Blocked.kmmidimap/keep").create();
              t.typeName ("Blocked");
              t.click ("SAVE MAP");
              // The folder counts as an existing map of that name, so SAVE MAP asks first and the
              // write fails after the answer.
              t.click ("OVERWRITE");
          },
          "Save failed: Could not write the MIDI map: a folder named \"Blocked.kmmidimap\" is in its place." },
        { "AUTO CC", [] (T& t) { t.click ("AUTO CC"); t.click ("ASSIGN"); },
          "AUTO CC assigned 15 controllers. Undo restores the previous map." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.act (*this);
        EXPECT_EQ (page().getStatusText(), c.status);
        EXPECT_FALSE (page().isConfirmOpen());
    }

    // A page without a template assigns nothing and says so.
    MidiSettingsPage bare (Kelmora::midiSettingsPageHost (map()), {});
    bare.setBounds (0, 0, 1212, 804);
    // The page needs a window of its own here, as it isn't inside the editor and a mouse click has
    // to land on something showing.
    ScopedDesktopWindow window (bare, { 0, 0, 1212, 804 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    rig->click (*findButton (bare, "AUTO CC"));
    // The space at the end is where the list of parameters would follow; without a template the
    // list is empty.
    EXPECT_EQ (bare.getConfirmText(), "AUTO CC replaces the first slots. ");
    rig->click (*findButton (bare, "ASSIGN"));
    EXPECT_EQ (bare.getStatusText(), "AUTO CC assigned 0 controllers. Undo restores the previous map.");
}

// A CLEAR in GLOBAL scope rewrites the global map; when that write has to
// drop unknown entries past what a map file keeps, the status line says so.
TEST_F (MidiPage, AGlobalWriteThatDropsUnknownEntriesSaysSoInTheStatusLine)
{
    const auto file = map().library().globalMapFile();
    writeMapFile (file, { slotElement (0, 20, cutoffId), slotElement (1, 21, resonanceId) });
    // The 10 is the length of "<MIDI_SLOT", so the attribute goes in right behind the name of the
    // first slot's element.
    auto text = file.loadFileAsString();
    const auto at = text.indexOf ("<MIDI_SLOT") + 10;
    // Inside single quotes a double quote stands as one byte, but juce writes it back as the six
    // bytes of &quot;. The 200,000 bytes read would come to 1,200,000 when written, so the file
    // can be loaded and yet not be rewritten with its unknown attribute.
    text = text.substring (0, at) + " x='" + juce::String::repeatedString ("\"", 200000) + "'" + text.substring (at);
    ASSERT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    // Takes over the map in the file; the check on row 1 below makes sure it was loaded before
    // anything is cleared.
    map().library().setScope (Scope::GLOBAL, true);
    page().refresh();
    ASSERT_TRUE (row (1).isMapped());

    // The write happens in the click; the page's next tick (10 Hz) shows what it had to drop.
    TickWitness pageTick (10);
    ASSERT_TRUE (pageTick.waitUntilInStep());
    // Clears slot 1 and not slot 0, whose element carries the large attribute. Slot 0 must lose
    // the attribute and keep its assignment.
    click (row (1).clearButton);
    ASSERT_TRUE (pageTick.waitForCalls (1));
    EXPECT_EQ (page().getStatusText(), "The global MIDI map held more unknown entries than it can keep: they were dropped. "
                                       "Every assignment was kept.");
    EXPECT_LE (file.getSize(), (juce::int64) KelmoraMidi::MapFile::maxFileBytes);
    EXPECT_TRUE (row (0).isMapped());
}

//==============================================================================
TEST (MidiPageHost, BuiltWithoutAManager)
{
    // A Host of plain functions over a map of two slots is all the page needs.
    const std::vector<KelmoraMidi::Target> targets { { "a", "Alpha", "FILTER", {} }, { "b", "Beta", "DELAY", "TIME" } };
    // Slots 2 and up stay at their defaults, which means no target, so the page shows them as
    // empty rows.
    std::array<KelmoraMidi::Slot, MidiSettingsPage::numSlots> slots;
    slots[0] = makeSlot (74, 2, 0);
    slots[1] = makeSlot (-1, 0, 1);
    // The page can tell from this number that the map changed, so a Host function that edits a
    // slot has to raise it.
    int generation = 0, armed = -1;
    juce::String mapName = "Stage";
    juce::StringArray calls;

    // The functions hold references to the locals above, so those are declared before the page and
    // outlive it.
    MidiSettingsPage::Host host;
    host.productName = "Kelmora";
    // The return type is spelled out because a lambda would otherwise return a copy, and the page
    // would be given a reference to a vector already gone.
    host.targets = [&]() -> const std::vector<KelmoraMidi::Target>& { return targets; };
    host.generation = [&] { return generation; };
    host.getSlot = [&] (int slot) { return slots[(size_t) slot]; };
    // Works for a slot with a target alone: an empty one has -1, which is no index into the list.
    host.slotTargetName = [&] (int slot) { return targets[(size_t) slots[(size_t) slot].target].name; };
    host.armedLearnSlot = [&] { return armed; };
    host.armLearnForSlot = [&] (int slot)
    {
        armed = slot;
        calls.add ("arm " + juce::String (slot));
        return true;
    };
    host.clearSlot = [&] (int slot)
    {
        slots[(size_t) slot] = {};
        ++generation;
        calls.add ("clear " + juce::String (slot));
    };
    // Records the call and reports success without changing the slot. The page's text for slot 2
    // can therefore come only from the chosen target and this answer.
    host.assignTargetToSlot = [&] (int slot, const juce::String& id, bool armLearn)
    {
        calls.add ("assign " + juce::String (slot) + " " + id + (armLearn ? " armed" : ""));
        return true;
    };
    host.scope = [] { return Scope::PRESET; };
    host.mapName = [&] { return mapName; };

    MidiSettingsPage page (host, {});
    page.setBounds (0, 0, 1212, 804);
    ScopedDesktopWindow window (page, { 0, 0, 1212, 804 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    EXPECT_NE (findButton (page, "SCOPE: PRESET"), nullptr);
    EXPECT_EQ (page.getMapNameEditor().getText(), "Stage");
    EXPECT_EQ (page.getRow (0).parameterText(), "FILTER:  Alpha");
    EXPECT_EQ (page.getRow (0).controllerColumnText(), "CC 74 (ch 2)");
    EXPECT_EQ (page.getRow (1).getGroupText(), "DELAY / TIME");
    EXPECT_FALSE (page.getRow (2).hasTarget());

    page.getRow (1).learnButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // the click is posted
    EXPECT_TRUE (page.getRow (1).isArmed());
    EXPECT_EQ (page.getStatusText(), "Slot 2: move a MIDI controller...");

    page.getRow (0).clearButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_FALSE (page.getRow (0).hasTarget()) << "the page redraws from the Host after the edit";

    // Id 2 is target index 1, Beta, and slot 2 is shown as "Slot 3". The slot has no controller,
    // so the page asks for the learn to be armed along with it.
    page.setMenuChosen (2, 2);
    EXPECT_EQ (page.getStatusText(), "Slot 3: move a MIDI controller for Beta...");
    // The complete list in order: an extra call, such as a second arming for slot 2, would show up
    // here.
    EXPECT_EQ (calls, juce::StringArray ({ "arm 1", "clear 0", "assign 2 b armed" }));

    // The page's own stand-ins answer where the Host was left unfilled.
    page.showLoadMenu();
    EXPECT_EQ (page.getStatusText(), "No saved maps found. Save a map first, or copy .kmmidimap files into the MIDI Maps folder.");
}
