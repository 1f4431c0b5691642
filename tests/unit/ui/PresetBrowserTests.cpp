// The preset browser driven as a user drives it: synthesised mouse clicks and
// key presses through the window's peer, on a real processor with fresh user
// content or on a recording host with a table of presets.

#include <gtest/gtest.h>

#include "core/ContentPaths.h"
#include "core/ParamIDs.h"
#include "support/FakeOpener.h"
#include "support/PresetBrowserRig.h"
#include "support/RawFileNames.h"
#include "support/RenderProbe.h"

#include <algorithm>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using Kelmora::PresetBrowser;
using Mode = PresetBrowser::Mode;

namespace
{
// The processor tests tell sounds apart by this one parameter. A preset is saved while it has a
// value of its own, so reading it back after a click shows which preset is sounding.
const char* const gainId = ParamIDs::layer1::output::gain;

/** Every type and folder depth, in the order a scan gives them. */
std::vector<Kelmora::PresetEntry> mixedPresets()
{
    // The two flags after the folder are factory and pack; with both false the entry is a user
    // preset. That gives 4 factory, 1 pack and 2 user presets, the counts the status line is
    // checked for. Pads2 is there so that a folder filter matching "Pads" as a bare text prefix
    // would wrongly let Night Pad through.
    return { entry ("Glass Bells", "", true, false),
             entry ("Warm Pad", "Pads", true, false),
             entry ("Deep Drone", "Pads/Dark", true, false),
             entry ("Soft Keys", "Keys", true, false),
             entry ("Tape Choir", "Vintage", false, true),
             entry ("Night Pad", "Pads2", false, false),
             entry ("Sketch", "", false, false) };
}

// Builds a press that carries no text character, as for keys that act rather than type. Presses
// meant to enter text give the character as the third argument instead.
juce::KeyPress keyCode (int code, int modifiers = 0) { return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0); }

/** The processor with two user presets and a broken file, set to a sound of
    its own that no preset holds. */
struct AuditionRig : ProcessorBrowser
{
    // The order matters. Saving stores the parameter's value at that moment, so Alpha holds 0.2
    // and Beta 0.4, and 0.7 is set only after both are written and is therefore in neither file.
    AuditionRig()
    {
        setParameter (gainId, 0.2f);
        alpha = saveUserPreset ("Pads/Alpha");
        setParameter (gainId, 0.4f);
        beta = saveUserPreset ("Beta");
        broken = userFolder().getChildFile ("Broken.kmpreset");
        // The preset extension gets the file listed like the others, while its content makes
        // loading fail.
        broken.replaceWithText ("this is not a preset");

        // Saving made Beta the current preset. Going to Init afterwards leaves no current file, so
        // the browser opens on the Init row and a cancel has to bring back an empty file as well
        // as the sound.
        processor.getDocument().presets().loadInit (false, false);
        setParameter (gainId, 0.7f);
        // Messages queued by the changes above are delivered before the snapshot, so that nothing
        // they still do can make a later comparison differ.
        runMessageLoopUntilQueuedMessagesRan();
        before = state();
    }

    // Compares the trees by content, properties and children included. Comparing with == would
    // only ask whether both refer to the same tree object.
    bool stateIsAsBefore() { return state().isEquivalentTo (before); }

    juce::File alpha, beta, broken;
    juce::ValueTree before;
};

/** The processor with a user preset "good" loaded, and beside it three files
    holding the same preset under names that are not UTF-8, which the
    plug-in lists and refuses: a\xafb and caf\xe9 among the user presets, and
    Ab\xeeme among the factory presets, where it sorts right after Init. */
struct RefusedRig : ProcessorBrowser
{
    RefusedRig()
    {
        setParameter (gainId, 0.4f);
        good = saveUserPreset ("good");

        // Writes the same valid preset under a name given as raw bytes. As the content is good, a
        // failure to load can only come from the name. An empty path reports that the file could
        // not be made; the path is kept as bytes so that the removal finds exactly this file.
        const auto copyOfGood = [this] (const juce::File& folder, const std::string& nameBytes)
        {
            const auto path = fileNamedInBytes (folder, nameBytes, [this] (const juce::File& f) { EXPECT_TRUE (good.copyFileTo (f)); });
            EXPECT_FALSE (path.empty()) << nameBytes;
            removal.add (path);
        };

        // The literal is split because a hex escape takes in all hex digits that follow it:
        // without the gap the letter b would become part of the escape. The next name needs no
        // split, since a full stop is not a hex digit.
        copyOfGood (Kelmora::ContentPaths::userPresets(), "a\xaf" "b.kmpreset");
        copyOfGood (Kelmora::ContentPaths::userPresets(), "caf\xe9.kmpreset");
        // The list shows this file without the "Factory - " in front, so the tests look for its
        // row by the rest of the name.
        copyOfGood (Kelmora::ContentPaths::factoryPresets(), "Factory - Ab\xee" "me.kmpreset");

        // Loading "good" last makes it the current preset, which the browser is expected to select
        // on opening and to return to on cancel.
        EXPECT_TRUE (processor.getDocument().presets().load (good, true));
        runMessageLoopUntilQueuedMessagesRan();
        before = state();
    }

    // Members of a derived struct are destroyed before its base, so the files with raw names are
    // removed while the ProcessorBrowser part still exists. Moving this into an object that
    // outlives the base would turn that order round.
    ScopedRawRemoval removal; // goes before the content folders do
    juce::File good;
    juce::ValueTree before;
};

/** The rows that show the dot of the sounding preset, as the list paints
    them, joined by " | ". */
juce::String rowsWithTheDot (BrowserWindow& w)
{
    // Rows are painted at the list's real row size, because the dot is looked for at a fixed place
    // within the row.
    const int width = w.list().getVisibleRowWidth(), height = w.list().getRowHeight();
    juce::StringArray names;

    for (int i = 0; i < (int) w.browser->getRows().size(); ++i)
    {
        // Paints the row straight into an image of its own instead of reading the window, so rows
        // scrolled out of view are checked too. The real selection state is passed on because it
        // is part of how a row is painted.
        const auto image = renderWith (width, height, 1.0f, [&] (juce::Graphics& g)
                                       { w.browser->paintListBoxItem (i, g, width, height, w.list().isRowSelected (i)); });

        // Samples one point, 15.5 from the left and halfway down, and allows a channel distance
        // below 12 from the dot's colour. If the dot moves or changes colour in the list's
        // painting, this point and colour must follow, or the dot goes unseen.
        if (channelDistance (image.at (15.5f, (float) height * 0.5f), juce::Colour (0xffffe49b)) < 12)
            names.add (w.browser->getRows()[(size_t) i].name);
    }

    // With no dot on any row the result is an empty string, which some cases expect.
    return names.joinIntoString (" | ");
}
} // namespace

//==============================================================================
TEST (PresetBrowser, FreshUserFolderListsInitThenTheThirtyFactoryPresetsInTheProcessorsOrder)
{
    ProcessorBrowser rig;
    auto& w = rig.openWindow();
    w.browser->showLoad();

    const auto presets = rig.processor.getDocument().presets().getAvailable();
    const auto& rows = w.browser->getRows();

    ASSERT_EQ (presets.size(), 30u) << "the factory presets";
    // The browser adds the Init row itself, so it has one row more than the processor has presets.
    // This is an ASSERT because the loop below indexes rows up to presets.size().
    ASSERT_EQ (rows.size(), presets.size() + 1);
    EXPECT_EQ (rows[0].name, "Init");
    EXPECT_TRUE (rows[0].isDefault && rows[0].factory && rows[0].file == juce::File());

    int factory = 0;
    // Row 0 is Init, so preset i is compared with row i + 1: preset 0 with row 1, and preset 29
    // with row 30.
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (rows[i + 1].name, presets[i].name);
        EXPECT_EQ (rows[i + 1].file, presets[i].file);
        EXPECT_TRUE (rows[i + 1].factory) << "a fresh user folder holds only the factory presets";
        EXPECT_FALSE (rows[i + 1].isDefault);
        factory += presets[i].factory ? 1 : 0;
    }

    // Opening on Init selects the Init row without loading anything.
    EXPECT_EQ (w.list().getSelectedRow (0), 0);
    EXPECT_FALSE (w.browser->isAuditioning());
    EXPECT_EQ (factory, 30);
    // The Init row is marked as factory yet is not counted here: the list has 31 rows and the line
    // says 30 factory.
    EXPECT_EQ (w.browser->getStatusText(), "30 factory, 0 pack, 0 user presets");
}

//==============================================================================
TEST (PresetBrowser, FiltersFolderAndSearchNarrowTheList)
{
    // One combination of the three filters. An empty folder means all folders and an empty query
    // means no search; the expected rows are in list order.
    struct Case
    {
        PresetBrowser::Filter filter;
        const char* folder;
        const char* query;
        juce::StringArray expected;
    };

    using F = PresetBrowser::Filter;
    // Init counts as a factory entry at the top level, so it shows under all and factory, but goes
    // as soon as a folder, packs or user is chosen. "dark" finds Deep Drone through its folder
    // alone, and "  INIT " shows that blanks around the query are ignored.
    const std::vector<Case> cases {
        { F::all, "", "", { "Init", "Glass Bells", "Warm Pad", "Deep Drone", "Soft Keys", "Tape Choir", "Night Pad", "Sketch" } },
        { F::factory, "", "", { "Init", "Glass Bells", "Warm Pad", "Deep Drone", "Soft Keys" } },
        { F::packs, "", "", { "Tape Choir" } },
        { F::user, "", "", { "Night Pad", "Sketch" } },
        { F::all, "Pads", "", { "Warm Pad", "Deep Drone" } },       // sub-folders stay, Pads2 and Init go
        { F::all, "Pads/Dark", "", { "Deep Drone" } },
        { F::all, "", "pad", { "Warm Pad", "Deep Drone", "Night Pad" } }, // names and folders, any case
        { F::all, "", "  INIT ", { "Init" } },
        { F::all, "", "dark", { "Deep Drone" } },
        { F::user, "", "pad", { "Night Pad" } },
        { F::factory, "Pads", "drone", { "Deep Drone" } },
    };

    RecordingHost host;
    host.presets = mixedPresets();
    // One window serves all the cases, so the filters of one case are still set when the next
    // begins. Each case therefore sets all three.
    BrowserWindow w (host.make());
    w.browser->showLoad();

    // Indexed with the filter's enum value, so the names must stay in the order of the
    // enumerators.
    const char* buttonOf[] = { "all", "factory", "packs", "user" };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (buttonOf[(int) c.filter]) + " / " + c.folder + " / " + c.query);
        w.click (buttonOf[(int) c.filter]);

        auto& folderBox = w.part<juce::ComboBox> ("folderFilter");
        const int folderIndex = w.browser->getFolders().indexOf (c.folder);
        // Item id 1 is "All folders" and folder i has id i + 2. Under factory the folders are
        // Keys, Pads and Pads/Dark, so "Pads" has index 1 and id 3. An empty folder is not found,
        // gives -1 and so picks id 1. The type button has to be clicked first, because the folder
        // choices follow it.
        folderBox.setSelectedId (folderIndex >= 0 ? folderIndex + 2 : 1, juce::sendNotificationSync);

        auto& search = w.part<juce::TextEditor> ("search");
        w.mouse.clickCentre (search);
        w.retype (search, c.query);
        EXPECT_EQ (search.getText(), juce::String (c.query));

        EXPECT_EQ (w.rowNames(), c.expected);

        // The four type buttons exclude each other: just the one clicked last may be on.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (w.part<juce::Button> (buttonOf[i]).getToggleState(), i == (int) c.filter);

        // The counts stay; the number shown follows the filters.
        const juce::String counts ("4 factory, 1 pack, 2 user presets");
        // Eight rows are the seven presets and Init, that is nothing filtered out, and then the
        // suffix is left off. The shown number counts the Init row while the type counts do not:
        // the factory filter has 4 factory presets but gives "(5 shown)".
        EXPECT_EQ (w.browser->getStatusText(),
                   c.expected.size() == 8 ? counts : counts + "  (" + juce::String (c.expected.size()) + " shown)");
    }

    EXPECT_EQ (host.count ("load"), 0) << "filtering loads nothing";
}

// A list box keeps its selection as a row number, and filtering renumbers the rows. The browser
// has to find the same preset at its new row without taking that as a fresh choice. Deep Drone
// starts at row 3, becomes row 0 while "DEE" is typed, and is row 3 again when the text is gone.
TEST (PresetBrowser, SearchKeepsTheSelectedPresetWithoutLoadingItAgain)
{
    RecordingHost host;
    host.presets = mixedPresets();
    BrowserWindow w (host.make());
    w.browser->showLoad();

    w.clickRow ("Deep Drone");
    ASSERT_EQ (host.count ("load Deep Drone"), 1);

    auto& search = w.part<juce::TextEditor> ("search");
    w.mouse.clickCentre (search);
    w.type ("DEE", search);
    EXPECT_EQ (w.rowNames(), juce::StringArray ({ "Deep Drone" }));
    EXPECT_EQ (w.list().getSelectedRow (0), 0);

    const auto backspace = keyCode (juce::KeyPress::backspaceKey);
    // Three presses, one for each letter of "DEE", bring the query back to empty.
    w.keys ({ backspace, backspace, backspace }, &search);
    EXPECT_EQ (w.list().getSelectedRow (0), w.rowOf ("Deep Drone")) << "still selected with every row back";

    // With no rows left there is nothing to select, and that must not count as a choice either.
    w.type ("zzz", search);
    EXPECT_TRUE (w.browser->getRows().empty());
    EXPECT_EQ (w.list().getNumSelectedRows(), 0);

    // The count for "load" takes in calls such as "load Deep Drone", so a reload of any preset
    // during the search would raise it.
    EXPECT_EQ (host.count ("load"), 1) << "the selection survives without a second load";
    EXPECT_EQ (host.count ("begin"), 1);
}

TEST (PresetBrowser, FolderChoicesIncludeEveryParentAndFollowTheTypeFilter)
{
    RecordingHost host;
    host.presets = mixedPresets();
    // A user preset three folders deep. Under the user filter, Pads and Pads/Dark hold no user
    // preset directly and are offered only as its parents.
    host.presets.push_back (entry ("Abyss", "Pads/Dark/Deeper", false, false));
    BrowserWindow w (host.make());
    w.browser->showLoad();

    EXPECT_EQ (w.browser->getFolders(), juce::StringArray ({ "Keys", "Pads", "Pads/Dark", "Pads/Dark/Deeper", "Pads2", "Vintage" }));

    auto& folderBox = w.part<juce::ComboBox> ("folderFilter");
    // Six folders and "All folders".
    EXPECT_EQ (folderBox.getNumItems(), 7);
    EXPECT_EQ (folderBox.getItemText (0), "All folders");
    EXPECT_TRUE (folderBox.isEnabled());

    // A chosen folder stays chosen while the type filter still lists it.
    folderBox.setSelectedId (w.browser->getFolders().indexOf ("Pads/Dark") + 2, juce::sendNotificationSync);
    // The choice has to be kept by name, not by position. Without Keys in the list, Pads/Dark
    // moves from index 2 to index 1, so keeping the old item id would switch to Pads/Dark/Deeper.
    w.click ("user");
    EXPECT_EQ (w.browser->getFolders(), juce::StringArray ({ "Pads", "Pads/Dark", "Pads/Dark/Deeper", "Pads2" }));
    EXPECT_EQ (folderBox.getText(), "Pads/Dark");
    EXPECT_EQ (w.rowNames(), juce::StringArray ({ "Abyss" }));

    w.click ("packs");
    // A folder that drops out of the choices falls back to "All folders"; otherwise the pack list
    // would be empty because of a folder that can no longer be seen.
    EXPECT_EQ (folderBox.getSelectedId(), 1) << "Pads/Dark holds no pack";
    EXPECT_EQ (w.rowNames(), juce::StringArray ({ "Tape Choir" }));
}

TEST (PresetBrowser, PacksWithoutPackPresetsLeaveTheListEmpty)
{
    RecordingHost host;
    // The only folder belongs to a user preset, so under packs no folder is left to choose and the
    // folder box is disabled.
    host.presets = { entry ("Glass Bells", "", true, false), entry ("Sketch", "Ideas", false, false) };
    BrowserWindow w (host.make());
    w.browser->showLoad();
    w.click ("packs");

    EXPECT_TRUE (w.browser->getRows().empty());
    EXPECT_FALSE (w.part<juce::ComboBox> ("folderFilter").isEnabled());
    // The plural depends on the number: "1 user preset" here, but "0 user presets" with none.
    EXPECT_EQ (w.browser->getStatusText(), "1 factory, 0 pack, 1 user preset  (0 shown)");

    // LOAD with nothing selected says so and stays.
    w.click ("load");
    EXPECT_EQ (w.browser->getMode(), Mode::load);
    EXPECT_EQ (w.browser->getStatusText(), "Select a preset first.");
    // Not even "begin" may be recorded: without a selection LOAD must not start an audition that
    // nothing would end.
    EXPECT_TRUE (host.calls.empty());
}

//==============================================================================
TEST (PresetBrowser, AuditionOnClickLoadsEachRowAndCancelRestoresTheEarlierState)
{
    AuditionRig rig;
    auto& w = rig.openWindow();
    w.browser->showLoad();
    EXPECT_EQ (w.list().getSelectedRow (0), 0) << "the current preset is Init";
    // The editor carries this property while the browser is open, in load and in save mode, and
    // loses it on closing.
    EXPECT_TRUE (w.editor.getProperties()[Kelmora::OverlayGate::property()]);

    w.clickRow ("Alpha");
    EXPECT_NEAR (rig.parameter (gainId), 0.2f, 1.0e-4f);
    EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), rig.alpha);
    // The blanks after the name are part of the check: more text follows on the same line and is
    // left open here.
    EXPECT_TRUE (w.browser->getStatusText().startsWith ("AUDITIONING:  Alpha     "));

    w.clickRow ("Beta");
    EXPECT_NEAR (rig.parameter (gainId), 0.4f, 1.0e-4f);

    w.clickRow ("Init");
    // Compared with the parameter's own default, since Init is a reset to defaults and has no file
    // with a value to expect.
    EXPECT_EQ (rig.parameter (gainId), rig.processor.getParameterState().getParameter (gainId)->getDefaultValue());
    EXPECT_TRUE (w.browser->isAuditionedInit());

    // The arrow keys take the same road.
    w.key (keyCode (juce::KeyPress::downKey), &w.list());
    // The click on Init left row 0 selected, so one press of Down reaches row 1, the first row
    // with a file, and loads it just as a click would.
    EXPECT_EQ (w.list().getSelectedRow (0), 1);
    EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), w.browser->getRows()[1].file);

    EXPECT_TRUE (w.key (keyCode (juce::KeyPress::escapeKey)));
    EXPECT_EQ (w.browser->getMode(), Mode::hidden);
    EXPECT_FALSE (w.browser->isVisible());
    EXPECT_FALSE (w.editor.getProperties()[Kelmora::OverlayGate::property()]);
    // Cancel goes back to the state from before the first audition, with gain at 0.7, not to the
    // preset heard before the last one. Four presets were loaded in between.
    EXPECT_TRUE (rig.stateIsAsBefore());
    EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), juce::File());
    EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
}

TEST (PresetBrowser, ClickingTheAuditionedRowAgainLoadsNothing)
{
    RecordingHost host;
    host.presets = mixedPresets();
    BrowserWindow w (host.make());
    w.browser->showLoad();

    w.clickRow ("Warm Pad");
    w.clickRow ("Warm Pad");
    w.clickRow ("Sketch");
    w.clickRow ("Init");

    // "begin" comes once, ahead of the first load, and not again for the later ones: the way back
    // is recorded for the whole series. The second click on Warm Pad adds nothing, while Init is
    // loaded like any other row when another preset is sounding.
    EXPECT_EQ (host.calls, (std::vector<juce::String> { "begin", "load Warm Pad", "load Sketch", "load Init" }));
}

TEST (PresetBrowser, EveryWayOfKeepingCommitsTheSelectedPreset)
{
    enum class Way { loadButton, doubleClick, returnKey };

    for (auto way : { Way::loadButton, Way::doubleClick, Way::returnKey })
    {
        SCOPED_TRACE ((int) way);
        // A fresh processor for each way, because keeping a preset changes what the next round
        // would start from.
        AuditionRig rig;
        auto& w = rig.openWindow();
        w.browser->showLoad();

        w.clickRow ("Beta");
        ASSERT_TRUE (rig.processor.getDocument().presets().isAuditioning());

        // The three ways must end the same. The double-click lands on a row that is already
        // selected and sounding, and Return is sent to the list, where the focus is after choosing
        // a row.
        if (way == Way::loadButton)
            w.click ("load");
        else if (way == Way::doubleClick)
            w.mouse.doubleClick (w.list(), w.list().getRowPosition (w.rowOf ("Beta"), true).getCentre());
        else
            EXPECT_TRUE (w.key (keyCode (juce::KeyPress::returnKey), &w.list()));

        EXPECT_EQ (w.browser->getMode(), Mode::hidden);
        EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
        // The kept preset becomes the new starting point: neither the audition nor the keeping may
        // leave an undo step behind.
        EXPECT_FALSE (rig.processor.getUndoManager().canUndo());
        EXPECT_NEAR (rig.parameter (gainId), 0.4f, 1.0e-4f);
        EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), rig.beta);
        EXPECT_EQ (rig.processor.getDocument().presets().getCurrentName(), "Beta");
        EXPECT_FALSE (w.editor.getProperties()[Kelmora::OverlayGate::property()]);
    }
}

TEST (PresetBrowser, WithAuditionOffAClickOnlySelectsAndLoadLoadsAndKeeps)
{
    AuditionRig rig;
    auto& w = rig.openWindow();
    w.browser->showLoad();

    // The toggle starts on, so one click turns it off. The ASSERT stops here if that ever changes,
    // as the rest would then test the opposite setting.
    w.click ("audition");
    ASSERT_FALSE (w.part<juce::Button> ("audition").getToggleState());

    w.clickRow ("Alpha");
    EXPECT_EQ (w.list().getSelectedRow (0), w.rowOf ("Alpha"));
    EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
    EXPECT_TRUE (rig.stateIsAsBefore());

    // Nothing has been loaded yet, so this press has to load the selected preset and then also
    // keep it, leaving no audition open.
    w.click ("load");
    EXPECT_EQ (w.browser->getMode(), Mode::hidden);
    EXPECT_NEAR (rig.parameter (gainId), 0.2f, 1.0e-4f);
    EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), rig.alpha);
    EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
}

// A preset that fails to load on LOAD is not kept, nor is anything auditioned
// before it: the browser stays open, says why, and CANCEL still goes back.
TEST (PresetBrowser, ABrokenPresetOnLoadKeepsTheBrowserOpenAndTheWayBack)
{
    for (const bool auditionOnClick : { false, true })
    {
        SCOPED_TRACE (auditionOnClick ? "audition on click" : "audition off");
        AuditionRig rig;
        auto& w = rig.openWindow();
        w.browser->showLoad();

        // With audition off nothing has been loaded when LOAD is pressed. With it on, Alpha is
        // already sounding, and the failure of Broken must neither replace it nor commit it.
        if (! auditionOnClick)
            w.click ("audition");
        else
            w.clickRow ("Alpha");

        // The sound to compare with differs by round: with audition off it is the rig's own sound,
        // otherwise it is Alpha. Either way cancel must go back to the rig's own.
        const auto soundBeforeLoad = rig.state();
        w.clickRow ("Broken");
        w.click ("load");

        EXPECT_EQ (w.browser->getMode(), Mode::load);
        EXPECT_TRUE (w.browser->isVisible());
        EXPECT_EQ (w.list().getSelectedRow (0), w.rowOf ("Broken"));
        EXPECT_TRUE (w.browser->getStatusText().startsWith ("Could not load \"Broken\": "));
        // The document reports the reason behind its own prefix. The browser words its message
        // differently but must carry the same reason, so the prefix is cut off before comparing.
        EXPECT_TRUE (w.browser->getStatusText().contains (
            rig.processor.getDocument().getStatusText().fromFirstOccurrenceOf ("Preset load failed: ", false, false)));
        // This holds with audition off too: pressing LOAD opens the audition before trying the
        // file, and the failure leaves it open so that CANCEL still has something to return to.
        EXPECT_TRUE (rig.processor.getDocument().presets().isAuditioning()) << "the way back is still open";
        EXPECT_TRUE (rig.state().isEquivalentTo (soundBeforeLoad)) << "nothing changed the sound";
        EXPECT_TRUE (w.editor.getProperties()[Kelmora::OverlayGate::property()]);

        // Another preset takes the status line back.
        w.clickRow ("Beta");
        EXPECT_FALSE (w.browser->getStatusText().contains ("Could not load"));
        // Goes back to the failing row so that cancel is pressed with the refused preset selected,
        // not with Beta, which could be loaded.
        w.clickRow ("Broken");

        w.click ("cancel");
        EXPECT_EQ (w.browser->getMode(), Mode::hidden);
        EXPECT_TRUE (rig.stateIsAsBefore());
        EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
    }
}

// The failed LOAD leaves an audition open. The second one has to load Beta within it and then
// commit, instead of being blocked by the earlier failure.
TEST (PresetBrowser, AfterAFailedLoadAnotherPresetCanStillBeKept)
{
    AuditionRig rig;
    auto& w = rig.openWindow();
    w.browser->showLoad();
    w.click ("audition");

    w.clickRow ("Broken");
    w.click ("load");
    ASSERT_EQ (w.browser->getMode(), Mode::load);

    w.clickRow ("Beta");
    w.click ("load");
    EXPECT_EQ (w.browser->getMode(), Mode::hidden);
    EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), rig.beta);
    EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
}

// Presets the plug-in refuses (named outside UTF-8) are each their own row:
// choosing one never counts as the one already sounding, shows no dot, and
// the reason shown is always the selected row's. Keeping one (LOAD, a
// double-click or Return) keeps the browser open with that reason, keeps
// nothing auditioned before it, and CANCEL still goes back.
TEST (PresetBrowser, RefusedPresetsAreToldApartAndNeverKept)
{
    // The names as the rows show them: a byte outside UTF-8 appears as the character with that
    // code. 0xAF becomes U+00AF, written c2 af in UTF-8, 0xE9 becomes U+00E9 and 0xEE becomes
    // U+00EE.
    const auto shown = [] (const char* utf8) { return juce::String::fromUTF8 (utf8); };
    const auto aMacronB = shown ("a\xc2\xaf" "b"), cafe = shown ("caf\xc3\xa9"), abime = shown ("Ab\xc3\xae" "me");

    // Each case ends on a refused preset; the checks after the loop over the chosen rows depend on
    // that.
    struct Case
    {
        const char* name;
        bool userList;               // the USER list, else ALL
        juce::StringArray chosen;    // in turn; each after the first lies right below the one before
        juce::String sounding;       // the row with the dot once the refused ones were chosen
        juce::String search;         // typed at the end; the selection stays on the same row
        juce::StringArray listedThen;
    };

    // In the user list the two refused names sort before "good", so they are rows 0 and 1. In the
    // full list Init is row 0 and the refused factory preset row 1. An empty "sounding" expects no
    // dot on any row, "good" included; in the second case the dot stays on Init, which did load.
    // The search "a" matches both refused names but not "good".
    const Case cases[] {
        { "two refused presets", true, { aMacronB, cafe }, {}, "a", { aMacronB, cafe } },
        { "Init, then a refused preset", false, { "Init", abime }, "Init", {}, {} },
        { "one refused preset", true, { aMacronB }, {}, {}, {} },
    };

    enum class Way { clicksThenLoad, clicksThenDoubleClick, keysThenReturn };

    for (const auto& c : cases)
    {
        for (const auto way : { Way::clicksThenLoad, Way::clicksThenDoubleClick, Way::keysThenReturn })
        {
            SCOPED_TRACE (juce::String (c.name) + ", way " + juce::String ((int) way));
            RefusedRig rig;
            auto& w = rig.openWindow();
            w.browser->showLoad();

            if (c.userList)
                w.click ("user");

            ASSERT_EQ (w.list().getSelectedRow (0), w.rowOf ("good")) << "the current preset";
            const auto currentName = [&] { return rig.processor.getDocument().presets().getCurrentName(); };

            // The selected row's own reason: the refusal naming its file.
            const auto expectReasonOf = [&] (const juce::String& name)
            {
                EXPECT_EQ (w.list().getSelectedRow (0), w.rowOf (name));
                const auto text = w.browser->getStatusText();
                EXPECT_TRUE (text.startsWith ("Could not load \"" + name + "\": The preset file cannot be used: \"")) << text;
                EXPECT_TRUE (text.contains (name + ".kmpreset\": its name is in an encoding other than UTF-8")) << text;
            };

            juce::ValueTree sound;

            for (int i = 0; i < c.chosen.size(); ++i)
            {
                const auto& name = c.chosen[i];
                const bool refused = name != "Init";
                // Taken before each choice, not once: Init does change the sound, so the refusal
                // after it must be compared with Init's state. After the loop this still holds the
                // state before the last choice, which a refusal leaves as it was.
                sound = rig.state();

                // Home goes to row 0 and each Down one row further, so the keys reach the wanted
                // rows only if these lie directly below each other from the top. The ASSERTs check
                // that before the key is sent.
                if (way == Way::keysThenReturn)
                {
                    if (i > 0)
                        ASSERT_EQ (w.rowOf (name), w.rowOf (c.chosen[i - 1]) + 1);
                    else
                        ASSERT_EQ (w.rowOf (name), 0);

                    w.key (keyCode (i == 0 ? juce::KeyPress::homeKey : juce::KeyPress::downKey), &w.list());
                }
                else
                {
                    w.clickRow (name);
                }

                if (refused)
                {
                    expectReasonOf (name);
                    EXPECT_TRUE (rig.state().isEquivalentTo (sound)) << "a refusal changes nothing";
                }
            }

            const auto last = c.chosen[c.chosen.size() - 1];
            // Noted before the attempt to keep, to show afterwards that the refused preset has not
            // become the current one.
            const auto soundingName = currentName();
            EXPECT_EQ (rowsWithTheDot (w), c.sounding);

            if (way == Way::clicksThenLoad)
                w.click ("load");
            else if (way == Way::clicksThenDoubleClick)
                w.mouse.doubleClick (w.list(), w.list().getRowPosition (w.rowOf (last), true).getCentre());
            else
                EXPECT_TRUE (w.key (keyCode (juce::KeyPress::returnKey), &w.list()));

            EXPECT_EQ (w.browser->getMode(), Mode::load) << "nothing was kept";
            // If the browser closed after all, the expectation above has already failed, and the
            // remaining steps would click on parts that are hidden.
            if (! w.browser->isVisible())
                continue;

            EXPECT_TRUE (w.editor.getProperties()[Kelmora::OverlayGate::property()]);
            expectReasonOf (last);
            EXPECT_TRUE (rig.state().isEquivalentTo (sound));
            EXPECT_EQ (currentName(), soundingName);
            EXPECT_TRUE (rig.processor.getDocument().presets().isAuditioning()) << "the way back is still open";
            EXPECT_EQ (rowsWithTheDot (w), c.sounding);

            // Typing in the search box rebuilds the rows. The reason must stay, because the
            // refused preset is still the selected one.
            if (c.search.isNotEmpty())
            {
                auto& search = w.part<juce::TextEditor> ("search");
                w.mouse.clickCentre (search);
                w.type (c.search, search);
                EXPECT_EQ (w.rowNames().joinIntoString (" | "), c.listedThen.joinIntoString (" | "));
                expectReasonOf (last);
            }

            w.click ("cancel");
            EXPECT_EQ (w.browser->getMode(), Mode::hidden);
            // Even after Init was auditioned, cancel returns to "good", which was loaded before
            // the browser opened.
            EXPECT_TRUE (rig.state().isEquivalentTo (rig.before));
            EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), rig.good);
            EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
        }
    }
}

// With AUDITION ON CLICK off a refused preset is tried only when kept, and
// its reason shows only while it is the selected row.
TEST (PresetBrowser, WithAuditionOffARefusalShowsOnlyOnItsOwnRow)
{
    const auto aMacronB = juce::String::fromUTF8 ("a\xc2\xaf" "b"), cafe = juce::String::fromUTF8 ("caf\xc3\xa9");

    for (const bool byKeys : { false, true })
    {
        SCOPED_TRACE (byKeys ? "keys" : "clicks");
        RefusedRig rig;
        auto& w = rig.openWindow();
        w.browser->showLoad();
        w.click ("user");
        w.click ("audition");
        ASSERT_FALSE (w.part<juce::Button> ("audition").getToggleState());

        // Makes one choice in either way: clicks use the name and keys use the key code, so both
        // must lead to the same row. The check at the end confirms that they did.
        const auto choose = [&] (const juce::String& name, int key)
        {
            if (byKeys)
                w.key (keyCode (key), &w.list());
            else
                w.clickRow (name);

            EXPECT_EQ (w.list().getSelectedRow (0), w.rowOf (name));
        };

        // Tries to keep the selected preset and returns whether the browser is still open; the
        // callers leave the round if it is not.
        const auto keep = [&]
        {
            if (byKeys)
                EXPECT_TRUE (w.key (keyCode (juce::KeyPress::returnKey), &w.list()));
            else
                w.click ("load");

            EXPECT_EQ (w.browser->getMode(), Mode::load) << "nothing was kept";
            return w.browser->isVisible();
        };

        choose (aMacronB, juce::KeyPress::homeKey);
        // The refused files are counted and listed like others: 30 factory presets and one refused
        // make 31, and "good" with two refused ones makes 3. The user filter shows those 3.
        EXPECT_EQ (w.browser->getStatusText(), "31 factory, 0 pack, 3 user presets  (3 shown)") << "nothing tried yet";
        if (! keep())
            continue;

        EXPECT_TRUE (w.browser->getStatusText().startsWith ("Could not load \"" + aMacronB + "\": ")) << w.browser->getStatusText();

        choose (cafe, juce::KeyPress::downKey);
        // Moving to a row that has not been tried brings the counts back, although the failed
        // attempt on the row above was the last thing to happen.
        EXPECT_EQ (w.browser->getStatusText(), "31 factory, 0 pack, 3 user presets  (3 shown)") << "not the reason of another row";
        if (! keep())
            continue;

        EXPECT_TRUE (w.browser->getStatusText().startsWith ("Could not load \"" + cafe + "\": ")) << w.browser->getStatusText();
        EXPECT_TRUE (w.browser->getStatusText().contains (cafe + ".kmpreset\"")) << w.browser->getStatusText();

        // Neither failed attempt changed the sound, so the state is the same before and after
        // cancel. Cancel still has to end the audition that the attempts opened.
        EXPECT_TRUE (rig.state().isEquivalentTo (rig.before));
        w.click ("cancel");
        EXPECT_TRUE (rig.state().isEquivalentTo (rig.before));
        EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
    }
}

TEST (PresetBrowser, ClosingTheWindowKeepsTheAuditionedPreset)
{
    AuditionRig rig;
    auto& w = rig.openWindow();
    w.browser->showLoad();
    w.clickRow ("Alpha");
    // This destroys the window and the browser in it, so w must not be used below; the checks go
    // through the processor only. Unlike Esc, closing the window commits: Alpha stays loaded and
    // the audition is over.
    rig.window.reset();

    EXPECT_FALSE (rig.processor.getDocument().presets().isAuditioning());
    EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), rig.alpha);
    EXPECT_NEAR (rig.parameter (gainId), 0.2f, 1.0e-4f);
    EXPECT_FALSE (rig.processor.getPreviewNote().isRequested());
}

//==============================================================================
TEST (PresetBrowser, EscAndOutsideClicksCancelInLoadModeAndCloseInSaveMode)
{
    // What is opened, whether two presets are auditioned first, what is then done, and what the
    // host must have been asked for in total, the auditions included.
    struct Case
    {
        const char* name;
        bool saveMode;
        bool audition;
        std::function<void (BrowserWindow&)> act;
        bool staysOpen;
        std::vector<juce::String> expectedCalls;
    };

    // A point near the browser's top left corner, outside the card. The next helper clicks 8
    // inside the card's top right corner, on its bare background, which must not count as outside.
    auto outside = [] (BrowserWindow& w) { w.mouse.click (*w.browser, { 30, 20 }); };
    auto cardBackground = [] (BrowserWindow& w)
    {
        const auto card = w.browser->getCardArea();
        w.mouse.click (*w.browser, { card.getRight() - 8, card.getY() + 8 });
    };
    auto esc = [] (BrowserWindow& w) { w.key (keyCode (juce::KeyPress::escapeKey)); };
    // Esc is sent to the text box itself, which has the focus and gets the key first; it must
    // still close the browser.
    auto escInSearch = [] (BrowserWindow& w)
    {
        w.mouse.clickCentre (w.part<juce::Component> ("search"));
        w.key (keyCode (juce::KeyPress::escapeKey), &w.part<juce::Component> ("search"));
    };
    auto escInName = [] (BrowserWindow& w)
    {
        w.mouse.clickCentre (w.part<juce::Component> ("name"));
        w.key (keyCode (juce::KeyPress::escapeKey), &w.part<juce::Component> ("name"));
    };

    // "cancel" is expected only where "begin" was recorded: with nothing auditioned there is
    // nothing to undo, and save mode makes no such calls at all.
    const std::vector<Case> cases {
        { "load: outside after auditions", false, true, outside, false, { "begin", "load Warm Pad", "load Sketch", "cancel" } },
        { "load: outside, nothing auditioned", false, false, outside, false, {} },
        { "load: card background", false, true, cardBackground, true, { "begin", "load Warm Pad", "load Sketch" } },
        { "load: Esc", false, true, esc, false, { "begin", "load Warm Pad", "load Sketch", "cancel" } },
        { "load: Esc in the search box", false, true, escInSearch, false, { "begin", "load Warm Pad", "load Sketch", "cancel" } },
        { "save: outside", true, false, outside, false, {} },
        { "save: card background", true, false, cardBackground, true, {} },
        { "save: Esc", true, false, esc, false, {} },
        { "save: Esc in the name box", true, false, escInName, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryFolder folder;
        RecordingHost host;
        host.presets = mixedPresets();
        host.userFolder = folder.getFolder();
        BrowserWindow w (host.make());

        if (c.saveMode)
        {
            w.browser->showSave();
        }
        else
        {
            w.browser->showLoad();
            if (c.audition)
            {
                w.clickRow ("Warm Pad");
                w.clickRow ("Sketch");
            }
        }

        // Attached after the browser has been opened and the rows clicked, so it counts only what
        // the action causes: one change for a close, none if the browser stays open.
        int stateChanges = 0;
        w.browser->onStateChanged = [&] { ++stateChanges; };
        c.act (w);

        EXPECT_EQ (w.browser->isVisible(), c.staysOpen);
        EXPECT_EQ (w.browser->getMode() != Mode::hidden, c.staysOpen);
        EXPECT_EQ (stateChanges, c.staysOpen ? 0 : 1);
        EXPECT_EQ (host.calls, c.expectedCalls);
        EXPECT_TRUE (host.saved.empty()) << "closing never saves";
        EXPECT_EQ ((bool) w.editor.getProperties()[Kelmora::OverlayGate::property()], c.staysOpen);
    }
}

// Keys typed while the browser is open are all taken: none reaches the window
// behind it, and none goes on to the host, wherever the keyboard focus is.
TEST (PresetBrowser, KeysDoNotReachTheWindowOrTheHostWhileOpen)
{
    // A sample of keys that others might want: text, space, undo, a function key, Tab and moving
    // keys. Command and Ctrl are both listed because they are separate modifiers on macOS;
    // elsewhere JUCE treats them as one. Return and Esc are left out, as they keep or close.
    const juce::KeyPress keys[] = {
        juce::KeyPress ('a', 0, 'a'), juce::KeyPress (' ', 0, ' '),
        keyCode ('z', juce::ModifierKeys::commandModifier), keyCode ('z', juce::ModifierKeys::ctrlModifier),
        keyCode (juce::KeyPress::F1Key), keyCode (juce::KeyPress::tabKey), keyCode (juce::KeyPress::deleteKey),
        keyCode (juce::KeyPress::upKey), keyCode (juce::KeyPress::leftKey), keyCode (juce::KeyPress::pageDownKey),
    };

    RecordingHost host;
    host.presets = mixedPresets();
    TemporaryFolder folder;
    host.userFolder = folder.getFolder();
    BrowserWindow w (host.make());

    for (const bool saveMode : { false, true })
    {
        for (const bool focusLost : { false, true })
        {
            SCOPED_TRACE (juce::String (saveMode ? "save" : "load") + (focusLost ? ", focus lost" : ", focus in the browser"));

            if (saveMode)
                w.browser->showSave();
            else
                w.browser->showLoad();

            // Without any focused component a key press does not pass through the browser's own
            // parts, so this round checks that the browser catches it all the same.
            if (focusLost)
                juce::Component::unfocusAllComponents();
            else
                EXPECT_TRUE (w.focus (w.part<juce::Component> (saveMode ? "name" : "list")));

            for (const auto& press : keys)
            {
                EXPECT_TRUE (w.key (press)) << press.getTextDescription();
                EXPECT_TRUE (w.browser->isVisible()) << press.getTextDescription();
            }

            EXPECT_TRUE (w.editor.keysSeen.isEmpty());
            // Key up and down changes travel separately from key presses, so they are counted
            // separately.
            EXPECT_EQ (w.editor.keyStatesSeen, 0);
            w.browser->close();
        }
    }

    // Once closed, keys go their usual way again.
    EXPECT_FALSE (w.key (juce::KeyPress ('a', 0, 'a')));
    EXPECT_EQ (w.editor.keysSeen.size(), 1);
    EXPECT_EQ (host.count ("commit"), 0);
    EXPECT_TRUE (host.saved.empty());
}

TEST (PresetBrowser, PreviewNoteIsRememberedAndReleasedByEveryWayOfClosing)
{
    AuditionRig rig;
    auto& w = rig.openWindow();
    auto& toggle = w.part<juce::Button> ("preview");

    w.browser->showLoad();
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_FALSE (rig.processor.getPreviewNote().isRequested());

    w.click ("preview");
    // Two separate facts: "remembered" is the user's choice and outlives the browser, while
    // "requested" asks for the note now and holds only while the browser is open.
    EXPECT_TRUE (rig.processor.getPreviewNote().isRemembered());
    EXPECT_TRUE (rig.processor.getPreviewNote().isRequested());

    // Each way starts with the browser open in load mode and must close it. The last one keeps
    // Beta, so later steps would run on that preset; it has to stay last only as long as nothing
    // after it expects the rig's own sound.
    const std::function<void()> ways[] = {
        [&] { w.key (keyCode (juce::KeyPress::escapeKey)); },
        [&] { w.click ("cancel"); },
        [&] { w.mouse.click (*w.browser, { 10, 10 }); },
        [&] { w.clickRow ("Beta"); w.click ("load"); },
    };

    for (const auto& close : ways)
    {
        close();
        EXPECT_EQ (w.browser->getMode(), Mode::hidden);
        EXPECT_FALSE (rig.processor.getPreviewNote().isRequested()) << "closing releases the note";
        EXPECT_TRUE (rig.processor.getPreviewNote().isRemembered());

        // Opens the browser again for the next way, and shows that the remembered choice is
        // applied without another click on the toggle.
        w.browser->showLoad();
        EXPECT_TRUE (toggle.getToggleState());
        EXPECT_TRUE (rig.processor.getPreviewNote().isRequested()) << "the note sounds again at the next opening";
    }

    // The loop leaves the browser open, so this click turns the note off while it is requested and
    // must clear both the choice and the request.
    w.click ("preview");
    EXPECT_FALSE (rig.processor.getPreviewNote().isRemembered());
    EXPECT_FALSE (rig.processor.getPreviewNote().isRequested());
}

//==============================================================================
TEST (PresetBrowser, OpenFolderCreatesTheUserFolderAndHandsItToTheOpenerAsOneArgument)
{
    // Quotes, a command substitution and spaces in the path: the opener gets
    // it whole, and nothing of it is run.
    TemporaryFolder temp;
    // Only names the folder; nothing creates it here, so finding it afterwards shows that the
    // button did.
    const auto folder = temp.getFolder().getChildFile ("My \"Presets\" $(touch ran) `touch ran`");
    FakeOpener opener;

    RecordingHost host;
    host.userFolder = folder;
    BrowserWindow w (host.make());
    w.browser->showLoad();
    w.click ("openFolder");

    EXPECT_EQ (opener.opened(), folder.getFullPathName());
    EXPECT_TRUE (folder.isDirectory());
    // If a shell ran either command in the name, a file called "ran" would appear. It is looked
    // for beside the folder and in the working directory, where a relative path would put it.
    EXPECT_FALSE (temp.getChildFile ("ran").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("ran").exists());
}

TEST (PresetBrowser, SaveProposesANameFromTheCurrentPreset)
{
    // Names that stand for no preset of the user's own give the default. The "Factory - " prefix
    // is cut in any case and with any blanks around the rest, but "Init" is matched exactly, so
    // "init" is kept as a name.
    const std::pair<const char*, const char*> cases[] = {
        { "", "New Kelmora Preset" },
        { "Init", "New Kelmora Preset" },
        { "Restored Session", "New Kelmora Preset" },
        { "Factory - Warm Pad", "Warm Pad" },
        { "factory -   Glass Bells ", "Glass Bells" },
        { "My Pad", "My Pad" },
        { "init", "init" },
    };

    for (const auto& [current, proposed] : cases)
    {
        SCOPED_TRACE (current);
        RecordingHost host;
        host.presetName = current;
        BrowserWindow w (host.make());
        w.browser->showSave();

        EXPECT_EQ (w.part<juce::TextEditor> ("name").getText(), juce::String (proposed));
        EXPECT_FALSE (w.browser->isReplaceArmed());
        // Save mode uses the same button as load mode, with another caption, which is why the save
        // tests click "load".
        EXPECT_EQ (w.part<juce::Button> ("load").getButtonText(), "SAVE");
    }
}

TEST (PresetBrowser, SafeNameCleansTypedPaths)
{
    const juce::String a95 = juce::String::repeatedString ("a", 95);
    const juce::String x120 = juce::String::repeatedString ("x", 120);

    // Slashes split the path, and empty, "." and ".." parts are dropped, so "a//b/../c" becomes
    // "a/b/c". Forbidden characters become "_" and runs of "_" shrink to one. Each part is trimmed
    // and cut at 96 characters: 95 letters and " bcd" are cut after the blank, which is then
    // trimmed too, leaving 95.
    const std::pair<juce::String, juce::String> cases[] = {
        { "  Dark:Pad?  ", "Dark_Pad_" },
        { "a//b/../c", "a/b/c" },
        { "Pads\\Dark", "Pads_Dark" },
        { "<>|\"*", "_" },
        { "x__y", "x_y" },
        { "a_*b", "a_b" },
        { "./.././", "" },
        { "  /  ", "" },
        { " Pads / Dark Drone ", "Pads/Dark Drone" },
        { a95 + " bcd", a95 },
        { "Pads/" + x120, "Pads/" + x120.substring (0, 96) },
        { "..hidden/.", "..hidden" },
    };

    for (const auto& [typed, clean] : cases)
        EXPECT_EQ (PresetBrowser::safeName (typed), clean) << typed;
}

TEST (PresetBrowser, SavesIntoTheChosenFolderAndTheFileAppearsInTheList)
{
    ProcessorBrowser rig;
    rig.setParameter (gainId, 0.3f);
    rig.saveUserPreset ("Keys/Soft");
    // Saved last, so it is the current preset and decides which folder and name the save view
    // proposes.
    const auto dark = rig.saveUserPreset ("Pads/Dark/Old Drone");

    auto& w = rig.openWindow();
    w.browser->showSave();

    EXPECT_EQ (w.browser->getSaveFolders(), juce::StringArray ({ "Keys", "Pads", "Pads/Dark" }));
    auto& folderBox = w.part<juce::ComboBox> ("saveFolder");
    EXPECT_EQ (folderBox.getText(), "Pads/Dark") << "the current preset's folder";
    EXPECT_EQ (w.part<juce::TextEditor> ("name").getText(), "Old Drone");
    EXPECT_EQ (w.browser->getStatusText(), "Saves to:  " + dark.getParentDirectory().getFullPathName());

    // The name is selected when the box takes the focus, so typing replaces it.
    auto& name = w.part<juce::TextEditor> ("name");
    // Return is sent in the same run as the text, so the name must be up to date by the time the
    // key arrives. The typed text is cleaned to "Dark_Pad_" before saving.
    auto presses = BrowserWindow::typed ("  Dark:Pad?  ");
    presses.push_back (keyCode (juce::KeyPress::returnKey));
    w.keys (presses, &name);

    const auto saved = dark.getParentDirectory().getChildFile ("Dark_Pad_.kmpreset");
    EXPECT_EQ (w.browser->getMode(), Mode::hidden);
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (rig.processor.getDocument().presets().getCurrentFile(), saved);

    // The preset just saved is now the current one, so Pads/Dark is chosen again. A slash in the
    // name makes a folder below the chosen one, which is created on saving.
    w.browser->showSave();
    w.type ("Fresh/New One", name);
    w.click ("load");
    EXPECT_TRUE (rig.userFolder().getChildFile ("Pads/Dark/Fresh/New One.kmpreset").existsAsFile());

    w.browser->showLoad();
    const int row = w.rowOf ("New One");
    // A missing row gives a negative number, which must not reach the cast to size_t below.
    ASSERT_GE (row, 0);
    EXPECT_EQ (w.browser->getRows()[(size_t) row].folder, "Pads/Dark/Fresh");
    EXPECT_FALSE (w.browser->getRows()[(size_t) row].factory || w.browser->getRows()[(size_t) row].pack);
    EXPECT_GE (w.rowOf ("Dark_Pad_"), 0);
    w.browser->cancel();
}

TEST (PresetBrowser, TopLevelOrOutsideCurrentPresetsLeaveTheTopLevelChosen)
{
    ProcessorBrowser rig;
    rig.saveUserPreset ("Pads/Dark/Drone");
    // Saved after Drone, so the current preset lies at the top level while a folder Pads/Dark
    // exists to be chosen by mistake.
    const auto top = rig.saveUserPreset ("Top");
    auto& w = rig.openWindow();

    w.browser->showSave();
    EXPECT_EQ (w.part<juce::ComboBox> ("saveFolder").getSelectedId(), 1);
    EXPECT_EQ (w.part<juce::ComboBox> ("saveFolder").getText(), "User presets (top level)");
    w.browser->close();

    TemporaryFolder elsewhere;
    // Lies in folders called Pads/Dark too, but outside the user folder. Only the place counts,
    // not a matching end of the path, so the top level must stay chosen.
    ASSERT_TRUE (rig.processor.getDocument().presets().save (elsewhere.getChildFile ("Pads/Dark/Away.kmpreset")));
    w.browser->showSave();
    EXPECT_EQ (w.part<juce::ComboBox> ("saveFolder").getSelectedId(), 1);
    w.browser->close();
    juce::ignoreUnused (top);
}

TEST (PresetBrowser, ReplaceTakesTwoPressesAndAnyEditDisarmsIt)
{
    ProcessorBrowser rig;
    rig.setParameter (gainId, 0.25f);
    // Gives the folder box a second entry to switch to. Alpha is saved after it and so is the name
    // proposed.
    rig.saveUserPreset ("Pads/Other");
    const auto alpha = rig.saveUserPreset ("Alpha");
    const auto firstBytes = alpha.loadFileAsString();
    // Changed after saving, so that a replaced file must differ from the first bytes.
    rig.setParameter (gainId, 0.75f);

    auto& w = rig.openWindow();
    auto& button = w.part<juce::Button> ("load");
    auto& folderBox = w.part<juce::ComboBox> ("saveFolder");
    w.browser->showSave();
    ASSERT_EQ (w.part<juce::TextEditor> ("name").getText(), "Alpha");

    // The first press on an existing name: it arms the button and asks, and the file must still be
    // as it was. It can be called again only once the button is disarmed, as a second press in a
    // row overwrites.
    auto press = [&]
    {
        w.click ("load");
        EXPECT_EQ (w.browser->getMode(), Mode::save) << "the first press only asks";
        EXPECT_TRUE (w.browser->isReplaceArmed());
        EXPECT_EQ (button.getButtonText(), "REPLACE");
        EXPECT_EQ (w.browser->getStatusText(), "\"Alpha\" already exists. Press REPLACE to overwrite it, or change the name.");
        EXPECT_EQ (alpha.loadFileAsString(), firstBytes);
    };

    auto expectDisarmed = [&]
    {
        EXPECT_FALSE (w.browser->isReplaceArmed());
        EXPECT_EQ (button.getButtonText(), "SAVE");
        EXPECT_TRUE (w.browser->getStatusText().startsWith ("Saves to:  "));
    };

    press();
    auto& name = w.part<juce::TextEditor> ("name");
    // End first drops the selection; otherwise the "!" would replace the whole name instead of
    // giving "Alpha!".
    w.keys ({ keyCode (juce::KeyPress::endKey), juce::KeyPress ('!', 0, '!') }, &name);
    expectDisarmed();
    w.keys ({ keyCode (juce::KeyPress::endKey), keyCode (juce::KeyPress::backspaceKey) }, &name);
    // The name is "Alpha" again, which exists, yet the button stays disarmed: the earlier press
    // does not count for a name that was edited in between.
    expectDisarmed();

    press();
    // Id 2 is Pads and id 1 the top level. Going there and back ends at the same target file, and
    // the next press must still ask again.
    folderBox.setSelectedId (2, juce::sendNotificationSync);
    expectDisarmed();
    folderBox.setSelectedId (1, juce::sendNotificationSync);

    press();
    w.click ("load");
    EXPECT_EQ (w.browser->getMode(), Mode::hidden);
    EXPECT_NE (alpha.loadFileAsString(), firstBytes);
    EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Saved preset: Alpha");

    w.browser->showLoad();
    const auto names = w.rowNames();
    // Overwriting must not leave a second entry for the same preset in the list.
    EXPECT_EQ (std::count (names.begin(), names.end(), juce::String ("Alpha")), 1) << "listed once";
    w.browser->cancel();
}

TEST (PresetBrowser, SaveFailuresStayOpenAndSaySo)
{
    TemporaryFolder folder;
    RecordingHost host;
    host.userFolder = folder.getFolder();
    auto record = host.make();
    // Replaces the host's save with one that fails without writing, so the browser's handling of
    // the failure is tested without needing a folder that cannot be written to.
    record.savePreset = [] (const juce::File&) { return false; };
    BrowserWindow w (std::move (record));
    w.browser->showSave();

    auto& name = w.part<juce::TextEditor> ("name");
    // Nothing usable is left of this path. It must be refused with a reason before any save is
    // tried, not saved under an empty name.
    name.setText (" / .. / ", true);
    w.click ("load");
    EXPECT_EQ (w.browser->getStatusText(), "\"..\" cannot be saved: A name cannot be \".\", \"..\" or only full stops.");
    EXPECT_EQ (w.browser->getMode(), Mode::save);

    // A valid name that does not exist yet, so there is no question about replacing and the first
    // press goes straight to the failing save. The message gives the full path, and the browser
    // stays open for another try.
    name.setText ("Keeper", true);
    w.click ("load");
    EXPECT_EQ (w.browser->getStatusText(), "Could not save to " + folder.getFolder().getChildFile ("Keeper.kmpreset").getFullPathName());
    EXPECT_EQ (w.browser->getMode(), Mode::save);
    EXPECT_TRUE (w.browser->isVisible());
}
