// What the editor's buttons, the logo menu and the sample chooser do, with
// synthesised mouse input on the (virtual) screen.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "support/EditorTestSupport.h"
#include "support/FileDialogs.h"
#include "support/RawFileNames.h"
#include "ui/KelmTheme.h"

#include <map>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using Kelmora::EditorScaling;

namespace
{
// The value is on the host's scale of 0 to 1, not in the parameter's own unit. The id has to
// exist: the pointer from getParameter is used without a check.
float normalisedValue (KelmoraAudioProcessor& p, const char* id)
{
    return p.getParameterState().getParameter (id)->getValue();
}

// This is on the same 0 to 1 scale as normalisedValue, so the two can be compared directly.
float defaultValue (KelmoraAudioProcessor& p, const char* id)
{
    return p.getParameterState().getParameter (id)->getDefaultValue();
}

/** Waits until the parameter state has recorded its changes in the undo history. */
bool undoRecorded (KelmoraAudioProcessor& p)
{
    // JUCE's parameter state hands changes to the undo manager from a timer, so the message loop
    // has to run for them to arrive. An older step would satisfy the condition at once, which is
    // why a test that waits for a particular step clears the history first.
    return runMessageLoopUntil ([&] { return p.getUndoManager().canUndo(); }, 60000);
}

/** The popup menu window that shows, or nullptr. */
juce::Component* openMenuWindow()
{
    // JUCE gives its popup menu windows the name "menu". The search covers the whole desktop, so a
    // menu left open by an earlier step would be found as well.
    return findOnDesktop<juce::Component> ([] (juce::Component& c) { return c.getName() == "menu"; });
}

/** A right click in the middle of the logo of a window shown at scale 1, as
    a user opens the randomise menu; the menu's window, or nullptr when none
    opened. */
juce::Component* rightClickLogo (EditorHarness& h)
{
    auto& editor = *h.editor;
    // The logo's bounds are in the editor's own units, which equal pixels only at scale 1. At
    // scale 2 the point has to be doubled, as the test of the menu itself does.
    const auto logoPoint = editor.getLogoBounds().getCentre();
    h.mouse.press (editor, logoPoint, SyntheticMouse::right);
    h.mouse.release (editor, logoPoint);
    return openMenuWindow();
}

} // namespace

//==============================================================================
TEST (EditorActions, InitAndUndoThroughTheEditorChangeTheProcessorsState)
{
    EditorHarness h;
    auto& editor = h.open();
    h.showOnDesktop();
    auto& p = *h.processor;
    const char* coarse = ParamIDs::layer1::pitch::coarse;
    const char* master = ParamIDs::global::outputGain;

    p.getParameterState().getParameter (coarse)->setValueNotifyingHost (0.8f);
    p.getParameterState().getParameter (master)->setValueNotifyingHost (0.3f);
    // The values are read back instead of taking 0.8 and 0.3 for granted, since a parameter with
    // steps may settle on a value nearby. The undo further down is compared with these.
    const float coarseSet = normalisedValue (p, coarse), masterSet = normalisedValue (p, master);
    // Waiting before the clearing matters: changes not yet recorded would reach the history
    // afterwards and mix with the step made by INIT.
    ASSERT_TRUE (undoRecorded (p));
    p.getUndoManager().clearUndoHistory();

    // INIT: every parameter to its default, as one undo step.
    h.mouse.clickCentre (h.button ("INIT"));
    EXPECT_FLOAT_EQ (normalisedValue (p, coarse), defaultValue (p, coarse));
    EXPECT_FLOAT_EQ (normalisedValue (p, master), defaultValue (p, master));
    EXPECT_EQ (p.getDocument().getStatusText(), "Loaded Init preset.");
    ASSERT_TRUE (undoRecorded (p));
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Init");

    // Undo brings the values back and leaves the button showing undo.
    h.mouse.clickCentre (h.button ("Undo / Redo"));
    EXPECT_NEAR (normalisedValue (p, coarse), coarseSet, 1.0e-5f);
    EXPECT_NEAR (normalisedValue (p, master), masterSet, 1.0e-5f);
    EXPECT_FALSE (h.button ("Undo / Redo").getToggleState());

    // Redo on the right button, and the button lights for six ticks.
    h.mouse.clickCentre (h.button ("Undo / Redo"), SyntheticMouse::right);
    EXPECT_FLOAT_EQ (normalisedValue (p, coarse), defaultValue (p, coarse));
    EXPECT_TRUE (h.button ("Undo / Redo").getToggleState());
    // The light comes on with the click itself, not with a tick. It is still on after five ticks,
    // and the sixth puts it out.
    h.tick (5);
    EXPECT_TRUE (h.button ("Undo / Redo").getToggleState());
    h.tick();
    EXPECT_FALSE (h.button ("Undo / Redo").getToggleState());

    // Nothing left to redo: the flash still shows, nothing changes.
    h.mouse.clickCentre (h.button ("Undo / Redo"), SyntheticMouse::right);
    EXPECT_TRUE (h.button ("Undo / Redo").getToggleState());
    EXPECT_FLOAT_EQ (normalisedValue (p, coarse), defaultValue (p, coarse));
    juce::ignoreUnused (editor);
}

TEST (EditorActions, InitRightClickKeepsTheSampleAndLeftClickClearsIt)
{
    EditorHarness h;
    h.open();
    h.showOnDesktop();
    const auto file = h.loadSample ("Keep Me.wav");
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // the change broadcast is posted
    EXPECT_EQ (h.sampleName().getText(), "Keep Me");

    h.mouse.clickCentre (h.button ("INIT"), SyntheticMouse::right);
    // The document is up to date as soon as the click returns, so it is checked at once. The name
    // in the window follows a posted broadcast and is checked only after the message loop has run.
    EXPECT_EQ (h.processor->getDocument().sample().getLoadedFile(), file);
    EXPECT_EQ (h.processor->getDocument().getStatusText(), "Loaded Init preset; sample retained.");

    h.mouse.clickCentre (h.button ("INIT"));
    // An empty juce::File stands for no sample.
    EXPECT_EQ (h.processor->getDocument().sample().getLoadedFile(), juce::File());
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (h.sampleName().getText(), "No sample loaded");
}

//==============================================================================
TEST (EditorActions, LoadSampleWithAFileLoadsIt)
{
    // The test works on JUCE's own chooser, a component that it can find and operate. A dialog of
    // the operating system could not be reached in this way, so the test stops if the other kind
    // would be used.
    const KelmoraTest::ScopedFrameworkFileDialog frameworkDialog;
    ASSERT_TRUE (frameworkDialog.isTheOne());

    EditorHarness h;
    h.open();
    h.showOnDesktop();
    // The file lies in a folder of its own, away from where the chooser starts, so that the check
    // at the end can see the browse directory move.
    const auto file = h.folder.getChildFile ("Drones").getChildFile ("Low Drone.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (1, 44100, 44100.0, 55.0, 0.4f)).wasOk());

    // Content folders are made once per process; this test's fresh home needs its own.
    ASSERT_TRUE (h.processor->getDocument().sample().getBrowseDirectory().createDirectory().wasOk());

    h.mouse.clickCentre (h.button ("LOAD SAMPLE"));
    auto* dialog = findOnDesktop<juce::FileChooserDialogBox>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Load a Kelmora source sample");

    auto* browser = findComponent<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot().getFullPathName(), h.processor->getDocument().sample().getBrowseDirectory().getFullPathName());

    // The chooser offers audio files only.
    EXPECT_TRUE (browser->isFileSuitable (file));
    EXPECT_FALSE (browser->isFileSuitable (h.folder.getChildFile ("notes.txt")));

    browser->setFileName (file.getFullPathName());
    auto* open = findComponent<juce::TextButton> (*dialog, [] (juce::TextButton& b) { return b.getButtonText() == "Open"; });
    ASSERT_NE (open, nullptr);
    // The button becomes usable only after the chooser has taken in the file name. A click before
    // that would do nothing.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return open->isEnabled(); }, 60000));
    open->triggerClick();

    // Both conditions are needed: the right file has to be there and its loading has to be over
    // before the name and the folder are checked. JUCE's triggerClick only posts the click, so
    // nothing has happened yet when this wait begins.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return h.processor->getDocument().sample().getLoadedFile() == file && ! h.processor->getDocument().sample().isLoading(); }, 60000));
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (h.sampleName().getText(), "Low Drone");
    // A loaded sample takes the browse directory along: the next chooser would start in "Drones".
    EXPECT_EQ (h.processor->getDocument().sample().getBrowseDirectory(), file.getParentDirectory());
    EXPECT_EQ (findOnDesktop<juce::FileChooserDialogBox>(), nullptr);
}

TEST (EditorActions, AChooserLeftOpenWhenTheEditorClosesLoadsNothing)
{
    const KelmoraTest::ScopedFrameworkFileDialog frameworkDialog;
    ASSERT_TRUE (frameworkDialog.isTheOne());

    EditorHarness h;
    h.open();
    h.showOnDesktop();
    // The file is real, readable audio. If a load did start, it could succeed and be noticed, so
    // an empty result at the end is not down to a bad file.
    const auto file = h.folder.getChildFile ("Late.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (1, 4410, 44100.0, 440.0, 0.4f)).wasOk());

    h.mouse.clickCentre (h.button ("LOAD SAMPLE"));
    auto* dialog = findOnDesktop<juce::FileChooserDialogBox>();
    ASSERT_NE (dialog, nullptr);
    // The name is filled in but Open is not pressed, so the chooser is still waiting when the
    // editor goes.
    findComponent<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; })->setFileName (file.getFullPathName());
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    h.closeEditor();
    EXPECT_TRUE (runMessageLoopUntil ([] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }));
    // Anything that the closing chooser posted gets its turn here. Without this a late load could
    // begin after the checks and go unseen.
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    EXPECT_EQ (h.processor->getDocument().sample().getLoadedFile(), juce::File());
    EXPECT_FALSE (h.processor->getDocument().sample().isLoading());
}

TEST (EditorActions, ADroppedAudioFileLoadsAndShowsInTheWaveform)
{
    EditorHarness h;
    auto& editor = h.open();
    const auto file = h.folder.getChildFile ("Dropped Choir.aiff");
    ASSERT_TRUE (writeAudioFile (file, makeSine (2, 22050, 44100.0, 196.0, 0.4f)).wasOk());

    auto* panel = findComponent<Kelmora::SampleWaveformPanel> (editor, [] (auto&) { return true; });
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getFile(), juce::File());

    const juce::StringArray files { file.getFullPathName() };
    ASSERT_TRUE (panel->isInterestedInFileDrag (files));
    // The drop is made by calling the panel's own handlers, in the order in which a drag would
    // reach them, so the window need not be on the desktop.
    panel->filesDropped (files, panel->getWidth() / 2, panel->getHeight() / 2);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return h.processor->getDocument().sample().getLoadedFile() == file && ! h.processor->getDocument().sample().isLoading(); }, 60000));
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (panel->getFile(), file);
    EXPECT_EQ (h.sampleName().getText(), "Dropped Choir");

    // Clearing the sample empties the waveform.
    h.processor->getDocument().sample().clear();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (panel->getFile(), juce::File());

    // A file named in Latin-1 is taken by the drop, and refused by the
    // instrument with the reason, naming it; nothing loads.
    const auto latin = KelmoraTest::fileNamedInBytes (h.folder.getFolder(), "Vieux caf\xe9.wav", [] (const juce::File& f)
    {
        EXPECT_TRUE (writeAudioFile (f, makeSine (1, 4410, 44100.0, 220.0, 0.4f)).wasOk());
    });
    KelmoraTest::ScopedRawRemoval removal;
    removal.add (latin);
    const juce::StringArray latinDrop { KelmoraTest::stringOfBytes (latin) };
    ASSERT_TRUE (panel->isInterestedInFileDrag (latinDrop));
    panel->filesDropped (latinDrop, panel->getWidth() / 2, panel->getHeight() / 2);
    // There is no wait before this check: the refusal has to come within the drop itself, before
    // any loading begins.
    EXPECT_FALSE (h.processor->getDocument().sample().isLoading());
    // The message shows the name in readable form: the byte e9 on the disk appears as the same
    // letter in UTF-8, which is the two bytes c3 a9.
    EXPECT_EQ (h.processor->getDocument().getStatusText(),
               "Sample not loaded: \"" + h.folder.getFolder().getFullPathName() + juce::String::fromUTF8 ("/Vieux caf\xc3\xa9.wav")
               + "\": its name is in an encoding other than UTF-8, which the plug-in cannot read; rename the file to use it.");
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (panel->getFile(), juce::File());
    EXPECT_EQ (h.sampleName().getText(), "No sample loaded");
}

//==============================================================================
TEST (EditorActions, ClearClearsTheSampleWithUndo)
{
    EditorHarness h;
    h.open();
    h.showOnDesktop();
    const auto file = h.loadSample ("Bell.wav");
    // With the history empty, the step found after the click can only come from CLEAR.
    h.processor->getUndoManager().clearUndoHistory();

    h.mouse.clickCentre (h.button ("CLEAR"));
    EXPECT_EQ (h.processor->getDocument().sample().getLoadedFile(), juce::File());
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (h.sampleName().getText(), "No sample loaded");
    EXPECT_EQ (h.processor->getUndoManager().getUndoDescription(), "Clear sample");

    h.mouse.clickCentre (h.button ("Undo / Redo"));
    // Undo restores the sample by loading the file again, which takes time. The file and the end
    // of loading are therefore waited for before the name is read.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return h.processor->getDocument().sample().getLoadedFile() == file && ! h.processor->getDocument().sample().isLoading(); }, 60000));
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_EQ (h.sampleName().getText(), "Bell");
}

TEST (EditorActions, ClearsRightButtonTogglesDiscoAndKeepsTheSample)
{
    EditorHarness h;
    auto& editor = h.open();
    h.showOnDesktop();
    const auto file = h.loadSample();
    auto& clear = h.button ("CLEAR");

    h.mouse.clickCentre (clear, SyntheticMouse::right);
    EXPECT_TRUE (h.processor->getDisco().enabled.load());
    // The click switches disco on in the processor. The message and the colours are checked after
    // a tick of the editor.
    h.tick();
    EXPECT_EQ (h.status().getText(), "ZIVAD AROREZ IS IN THE HOUSE  (right-click CLEAR to send it home)");
    EXPECT_TRUE (KelmTheme::discoActive()) << "this window drives the colours";

    // A second right-click within the message's time: the second message, for a full 2.5 s.
    h.tick (10);
    h.mouse.clickCentre (clear, SyntheticMouse::right);
    EXPECT_FALSE (h.processor->getDisco().enabled.load());
    // The 2.5 s of a message are 50 ticks, so a tick stands for 50 ms. If the second message only
    // used up what was left of the first one's time, it would be gone 10 ticks early. Here it
    // lasts through tick 50 and goes with tick 51.
    h.tick (50);
    EXPECT_EQ (h.status().getText(), "Zivad Arorez has gone home.");
    EXPECT_FALSE (KelmTheme::discoActive());
    h.tick();
    EXPECT_NE (h.status().getText(), "Zivad Arorez has gone home.");
    EXPECT_EQ (h.processor->getDocument().sample().getLoadedFile(), file);

    // A left click while disco is on ends it and clears the sample in one go.
    h.mouse.clickCentre (clear, SyntheticMouse::right);
    h.tick();
    ASSERT_TRUE (KelmTheme::discoActive());
    h.mouse.clickCentre (clear);
    EXPECT_FALSE (h.processor->getDisco().enabled.load());
    // No tick lies between the click and this check: a left click gives the colours back at once,
    // and only the message waits for the next tick.
    EXPECT_FALSE (KelmTheme::discoActive());
    EXPECT_EQ (h.processor->getDocument().sample().getLoadedFile(), juce::File());
    h.tick();
    EXPECT_EQ (h.status().getText(), "Zivad Arorez has gone home.");
    juce::ignoreUnused (editor);
}

// discoActive belongs to no particular window: all editors in the process share the colours. One
// window at a time drives them, and it has to give them back when it closes, or they would stay
// switched with nobody to end them.
TEST (EditorActions, AWindowClosedDuringDiscoHandsTheColoursBack)
{
    EditorHarness h;
    h.open();
    h.processor->getDisco().enabled = true;
    h.tick();
    EXPECT_TRUE (KelmTheme::discoActive());

    // A second window waits its turn.
    std::unique_ptr<juce::AudioProcessorEditor> second (h.processor->createEditor());
    dynamic_cast<KelmoraAudioProcessorEditor&> (*second).timerCallback();

    h.closeEditor();
    // The second window has already ticked, but it does not inherit the colours at this moment.
    // They are free until its next tick, although disco is still enabled.
    EXPECT_FALSE (KelmTheme::discoActive());

    // Disco lives in the processor: the remaining window picks the colours up.
    dynamic_cast<KelmoraAudioProcessorEditor&> (*second).timerCallback();
    EXPECT_TRUE (KelmTheme::discoActive());
    // This window closes while disco is still on, so it is the closing that must release the
    // colours and not the switch.
    second.reset();
    EXPECT_FALSE (KelmTheme::discoActive());
    h.processor->getDisco().enabled = false;
}

//==============================================================================
TEST (EditorActions, BannerCollapsesAndExpandsOverNineTicks)
{
    EditorHarness h (EditorScaling::compact);
    auto& editor = h.open (980, 750);
    h.showOnDesktop();
    auto& toggle = *findBannerToggle (editor);
    auto& loadSample = h.button ("LOAD SAMPLE");

    EXPECT_EQ (toggle.getButtonText(), "^");
    // Until the first click the name covers both directions. After that it says what the next
    // click will do.
    EXPECT_EQ (toggle.getName(), "Collapse or expand the Kelmora banner");

    // The order matters: the second round starts from the collapsed banner that the first one
    // leaves.
    for (const bool collapsing : { true, false })
    {
        SCOPED_TRACE (collapsing ? "collapsing" : "expanding");
        h.mouse.clickCentre (toggle);
        // The text and the name change with the click, before the banner has moved at all.
        EXPECT_EQ (toggle.getButtonText(), collapsing ? "v" : "^");
        EXPECT_EQ (toggle.getName(), collapsing ? "Expand the Kelmora banner" : "Collapse the Kelmora banner");

        for (int tick = 1; tick <= 9; ++tick)
        {
            h.tick();
            // Each tick adds 0.12. Eight ticks make 0.96 and the ninth would make 1.08, which is
            // cut to 1; hence nine ticks for the whole way.
            const float share = juce::jmin (1.0f, 0.12f * (float) tick);
            const float collapse = collapsing ? share : 1.0f - share;
            // The height runs from 132 open to 69 collapsed. The first collapsing tick gives 132 -
            // 7.56 = 124.44 and so 124, the eighth 71.52 and so 72. The button below stays 2 px
            // under the banner at every step, so the layout has to follow each tick.
            const int banner = juce::roundToInt (132.0f + (69.0f - 132.0f) * collapse);
            EXPECT_NEAR (editor.getBannerCollapse(), collapse, 1.0e-5f);
            EXPECT_EQ (editor.getBannerHeight(), banner);
            EXPECT_EQ (loadSample.getY(), banner + 2);
        }

        // This comparison is exact, unlike the one within the loop: the movement must end on the
        // limit itself and not merely near it.
        EXPECT_EQ (editor.getBannerCollapse(), collapsing ? 1.0f : 0.0f);
    }
}

//==============================================================================
TEST (EditorActions, TheLogosRightButtonOpensTheRandomiseMenu)
{
    EditorHarness h (EditorScaling::compact);
    // The window is twice 980 by 750, so everything is drawn at scale 2. The logo's bounds stay in
    // unscaled units, and each point taken from them is doubled before the mouse uses it.
    auto& editor = h.open (1960, 1500);
    h.showOnDesktop();

    const auto logo = editor.getLogoBounds();
    ASSERT_FALSE (logo.isEmpty());

    // A left click on the logo, a right click in the banner beside it and one
    // on a knob open nothing.
    h.mouse.click (editor, (logo.getCentre().toFloat() * 2.0f).toInt());
    EXPECT_EQ (openMenuWindow(), nullptr);
    // Two units left of the logo, four pixels on the screen, is close enough to notice a click
    // area that is larger than the logo.
    const juce::Point<int> besideTheLogo (logo.getX() - 2, logo.getCentreY());
    h.mouse.click (editor, besideTheLogo * 2, SyntheticMouse::right);
    EXPECT_EQ (openMenuWindow(), nullptr);
    h.mouse.clickCentre (findKnob (editor, "PAN")->slider, SyntheticMouse::right);
    EXPECT_EQ (openMenuWindow(), nullptr);

    // The right button over the logo, in real pixels at scale 2.
    h.mouse.press (editor, (logo.getCentre().toFloat() * 2.0f).toInt(), SyntheticMouse::right);
    // The menu is looked for before the button is released: the press alone has to open it.
    auto* menu = openMenuWindow();
    ASSERT_NE (menu, nullptr);
    h.mouse.release (editor, (logo.getCentre().toFloat() * 2.0f).toInt());

    // A section header and three coloured items.
    EXPECT_EQ (menu->getNumChildComponents(), 4);
    const auto image = render (*menu, 1.0f);
    keepForInspection (image, "editor-logo-menu");
    EXPECT_TRUE (menu->isVisible());

    juce::PopupMenu::dismissAllActiveMenus();
    // The window goes only when the message loop runs. A menu left behind would be found by the
    // next search for one.
    EXPECT_TRUE (runMessageLoopUntil ([] { return openMenuWindow() == nullptr; }));
}

TEST (EditorActions, AMenuChoiceRandomisesTheWholeInstrument)
{
    struct Case
    {
        // This is the position among the menu's children, where 0 is the header. The choices are
        // therefore 1 to 3, and the test takes the first and the last.
        int item;
        const char* transaction;
    };

    for (const Case c : { Case { 1, "Mild Mutation" }, Case { 3, "Wild Randomise" } })
    {
        SCOPED_TRACE (c.transaction);
        EditorHarness h (EditorScaling::compact);
        h.open (980, 750);
        h.showOnDesktop();
        const int randomised = h.processor->getRandomiser().actionCount();

        auto* menu = rightClickLogo (h);
        ASSERT_NE (menu, nullptr);
        ASSERT_EQ (menu->getNumChildComponents(), 4);
        auto* item = menu->getChildComponent (c.item);

        // A menu takes a choice only once it has been open a moment.
        juce::Thread::sleep (300);
        h.mouse.click (*item, item->getLocalBounds().getCentre());
        // This waits for any change of the count, not for one more. The exact check comes after
        // the queued messages have run, so a choice acted on twice is caught.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return h.processor->getRandomiser().actionCount() != randomised; }, 60000));
        // The menu window goes on the message loop's next round after the choice.
        EXPECT_TRUE (runMessageLoopUntil ([] { return openMenuWindow() == nullptr; }));
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

        EXPECT_EQ (h.processor->getRandomiser().actionCount(), randomised + 1);
        EXPECT_EQ (h.processor->getUndoManager().getUndoDescription(), c.transaction);
    }
}

TEST (EditorActions, AMenuChoiceAfterTheEditorClosedIsDropped)
{
    EditorHarness h (EditorScaling::compact);
    h.open (980, 750);
    h.showOnDesktop();
    // The whole parameter state is kept as text, so that one comparison at the end covers every
    // value in it.
    const auto before = h.processor->getParameterState().copyState().createXml()->toString();
    const int randomised = h.processor->getRandomiser().actionCount();

    auto* menu = rightClickLogo (h);
    ASSERT_NE (menu, nullptr);
    ASSERT_EQ (menu->getNumChildComponents(), 4);
    auto* wild = menu->getChildComponent (3);

    // The menu is a window of its own and has to outlive the editor here, as the item found above
    // is clicked afterwards. Its choice then finds no editor to act for.
    h.closeEditor();

    // The user picks "Wild" in the menu still on the screen.
    juce::Thread::sleep (300);
    h.mouse.click (*wild, wild->getLocalBounds().getCentre());

    // The menu goes, and whatever its choice posted has come round on the
    // message loop before the instrument is looked at.
    EXPECT_TRUE (runMessageLoopUntil ([] { return openMenuWindow() == nullptr; }));
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    // The count shows that no randomise ran, and the text below that nothing else altered a
    // parameter either.
    EXPECT_EQ (h.processor->getRandomiser().actionCount(), randomised);
    EXPECT_EQ (h.processor->getParameterState().copyState().createXml()->toString(), before);
}

//==============================================================================
TEST (EditorActions, JostleMovesTheKnobRowInOneGestureEachAndEndsThemOnClose)
{
    // Counts how often a gesture begins and ends for each parameter index. The size of a map is
    // the number of different parameters touched, and its values are the numbers of calls.
    struct Gestures : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begun[index]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ended[index]; }
        std::map<int, int> begun, ended;
    };

    const char* knobRow[] { ParamIDs::layer1::pitch::coarse, ParamIDs::layer1::pitch::fine, ParamIDs::layer1::amp::attack, ParamIDs::layer1::amp::release,
                            ParamIDs::layer1::output::gain, ParamIDs::layer1::output::pan, ParamIDs::layer1::output::width, ParamIDs::layer1::sample::reloop,
                            ParamIDs::global::outputGain };

    EditorHarness h;
    auto& editor = h.open();
    Gestures gestures;
    h.processor->addListener (&gestures);

    std::vector<float> from;
    // The values are stored in the order of knobRow, so the same index finds the old value again
    // below.
    for (const char* id : knobRow)
        from.push_back (normalisedValue (*h.processor, id));

    editor.jostleMainControls();
    // All nine gestures are open at once when the call returns, before any tick and with none of
    // them ended.
    EXPECT_EQ (gestures.begun.size(), 9u);
    EXPECT_TRUE (gestures.ended.empty());

    // After 0.9 s every value sits at its target, within 0.1 of where it was.
    juce::Thread::sleep (950);
    // The jostle runs on real time and not on a number of ticks: after the sleep a single tick is
    // enough to finish all nine.
    h.tick();
    EXPECT_EQ (gestures.ended.size(), 9u);

    for (size_t i = 0; i < std::size (knobRow); ++i)
    {
        // The limit is on the 0 to 1 scale: a knob at 0.5 may end between 0.4 and 0.6. The small
        // extra allows for float rounding.
        EXPECT_LE (std::abs (normalisedValue (*h.processor, knobRow[i]) - from[i]), 0.1f + 1.0e-6f) << knobRow[i];
        EXPECT_EQ (gestures.begun[h.processor->getParameterState().getParameter (knobRow[i])->getParameterIndex()], 1);
    }

    // A jostle under way when the window closes ends its gestures there.
    editor.jostleMainControls();
    // One tick at once leaves the second jostle unfinished, so its gestures are still open when
    // the editor closes.
    h.tick();
    h.closeEditor();

    // The counts now cover both jostles. A parameter whose gesture never ended would get a count
    // of 0 from the map and fail, as would one that ended twice.
    for (const auto& [index, count] : gestures.begun)
        EXPECT_EQ (gestures.ended[index], count);

    // gestures is declared after the harness and so destroyed before it. The listener has to be
    // taken off first, or the processor would keep a pointer to an object that is gone.
    h.processor->removeListener (&gestures);
}
