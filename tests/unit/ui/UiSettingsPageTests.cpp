// The settings panel's UI page in the real editor on the (virtual) screen:
// every setting button's cycle as "ui-settings.xml" stores it, the colour
// sliders, changes from elsewhere, colour profiles, colour schemes, the
// layout, and the palette icon.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/FakeOpener.h"
#include "support/ThemeFixture.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/UiSettingsPage.h"

#include "core/EmbeddedFiles.h"

using namespace KelmoraTest;
using Kelmora::UiSettingsPage;

namespace
{
/** The editor in RELAXED at its design size with the settings panel open on UI. */
class UiPageRig
{
public:
    // The window is opened and shown before the settings, and the message loop then runs so that
    // pending layout and updates are done before a test reads bounds or clicks.
    UiPageRig()
    {
        harness.open (1280, 940);
        harness.showOnDesktop();
        harness.editor->getOverlays()->showSettings ("UI");
        runMessageLoopUntilQueuedMessagesRan();
    }

    // The editor is closed before the harness member is destroyed.
    ~UiPageRig() { harness.closeEditor(); }

    // Looked up anew on each call and dereferenced directly, so the settings panel must hold its
    // UI page.
    UiSettingsPage& page() const
    {
        return *dynamic_cast<UiSettingsPage*> (harness.editor->getOverlays()->getSettingsPanel().getPage ("UI"));
    }

    KelmTheme::Manager& manager() const { return harness.processor->getTheme(); }

    // Finds a button by the text it shows at this moment. Many texts change with a click, so keep
    // the reference if the same button is needed again.
    juce::TextButton& button (const juce::String& text) const
    {
        auto* b = findComponent<juce::TextButton> (page(), [&] (juce::TextButton& t) { return t.getButtonText() == text; });
        jassert (b != nullptr);
        return *b;
    }

    juce::String status() const { return page().getStatusLabel().getText(); }

    // Clicks the centre of the component and lets the resulting messages run, so the caller can
    // check the outcome at once.
    void click (juce::Component& c, int button = SyntheticMouse::left)
    {
        harness.mouse.click (c, c.getLocalBounds().getCentre(), button);
        runMessageLoopUntilQueuedMessagesRan();
    }

    /** The stored attribute after the page's change reached the settings file. */
    juce::String stored (const char* attribute) const
    {
        // Saves explicitly so the file is up to date before it is parsed. "(no file)" tells a
        // missing or unreadable file from a missing attribute, which gives an empty string.
        manager().save();
        const auto xml = juce::XmlDocument::parse (manager().settingsFile());
        return xml != nullptr ? xml->getStringAttribute (attribute) : juce::String ("(no file)");
    }

    juce::File profileFolder() const { return KelmTheme::Manager::colourProfileFolder(); }

    // Writes straight to the profile folder and so avoids the cleaning that a typed name goes
    // through. That allows file names which the page itself would not produce. The assertion
    // leaves this helper, not the calling test.
    void writeProfile (const juce::String& fileName, const juce::String& colours) const
    {
        juce::XmlElement xml ("KelmoraColours");
        xml.setAttribute ("formatVersion", 1);
        xml.setAttribute ("colours", colours);
        ASSERT_TRUE (xml.writeTo (profileFolder().getChildFile (fileName)));
    }

    EditorHarness harness { Kelmora::EditorScaling::relaxed };
};

// Ten numbers: five hues and then five brightness values, both in family order. In darkBlue the
// first, 100, is checked below as hues[0] and the last, 1.5, as brightness[4].
constexpr const char* darkPlusBlue = "200.00,250.00,300.00,36.07,220.00,1.000,1.000,1.000,1.000,0.500";
constexpr const char* darkBlue = "100.00,150.00,200.00,36.07,120.00,1.200,0.800,1.100,1.000,1.500";
} // namespace

//==============================================================================
TEST (UiSettingsPageInEditor, EveryButtonCyclesAndIsStored)
{
    UiPageRig rig;

    // One click: what the button must read afterwards and one attribute to look up in the file.
    struct Step
    {
        juce::String text;          // the button's text after the click
        const char* attribute;
        juce::String value;         // as "ui-settings.xml" stores it
    };

    // The steps of a cycle end on its starting text, so each row leaves its setting as it found it
    // and the next row starts from the defaults.
    struct Cycle
    {
        juce::String startText;
        std::vector<Step> steps;
    };

    // The stored numbers are positions in a list of choices, not amounts: "3 Minutes" is 0, "7
    // Minutes" 1 and "OFF" 2. The live output button runs two flags through four states: LFO
    // hidden, Wander hidden, both hidden, both shown. A step checks one of the two flags.
    const Cycle cycles[] = {
        { "SHOW LFO & WANDER LIVE OUTPUT",
          { { "HIDE LFO LIVE OUTPUT", "hideLfoLiveOutput", "1" },
            { "HIDE WANDER LIVE OUTPUT", "hideWanderLiveOutput", "1" },
            { "HIDE LFO & WANDER LIVE OUTPUT", "hideLfoLiveOutput", "1" },
            { "SHOW LFO & WANDER LIVE OUTPUT", "hideWanderLiveOutput", "0" } } },
        { "STATIC LFO DISPLAYS",
          { { "STATIC LFO DISPLAYS", "staticLfoDisplays", "1" }, { "STATIC LFO DISPLAYS", "staticLfoDisplays", "0" } } },
        { "LFO & WANDER COMPACT LAYOUT",
          { { "LFO & WANDER RELAXED LAYOUT", "relaxedSourceLayout", "1" },
            { "LFO & WANDER COMPACT LAYOUT", "relaxedSourceLayout", "0" } } },
        { "3 Minutes",
          { { "7 Minutes", "mothDelay", "1" }, { "OFF", "mothDelay", "2" }, { "1 Minute", "mothDelay", "3" },
            { "30 Seconds", "mothDelay", "4" }, { "3 Minutes", "mothDelay", "0" } } },
        { "SMALL LOGO", { { "SMALL LOGO", "smallLogo", "1" }, { "SMALL LOGO", "smallLogo", "0" } } },
        { "RANDOMISE: WILD",
          { { "RANDOMISE: MILD", "randomiseAmount", "0" }, { "RANDOMISE: MEDIUM", "randomiseAmount", "1" },
            { "RANDOMISE: WILD", "randomiseAmount", "2" } } },
        { "COLLECT SAMPLES", { { "COLLECT SAMPLES", "collectSamples", "1" }, { "COLLECT SAMPLES", "collectSamples", "0" } } },
        { "PRESET RECALL", { { "PRESET RECALL", "colourPresetRecall", "1" }, { "PRESET RECALL", "colourPresetRecall", "0" } } },
        // Last: it changes the window's size and scale.
        { "RELAXED WINDOW SCALING",
          { { "CLASSIC WINDOW SCALING", "scalingMode", "2" }, { "COMPACT WINDOW SCALING", "scalingMode", "0" },
            { "RELAXED WINDOW SCALING", "scalingMode", "1" } } },
    };

    for (const auto& cycle : cycles)
    {
        SCOPED_TRACE (cycle.startText);
        // Held as a pointer because the text used to find the button changes with the first click.
        auto* button = &rig.button (cycle.startText);
        EXPECT_TRUE (button->getTooltip().isNotEmpty());
        // Some buttons keep their text and show their state by being on or off; for these the
        // toggle state must agree with the stored value as well.
        const bool toggle = button->getClickingTogglesState();

        for (const auto& step : cycle.steps)
        {
            SCOPED_TRACE (step.text);
            rig.click (*button);
            EXPECT_EQ (button->getButtonText(), step.text);
            EXPECT_EQ (rig.stored (step.attribute), step.value);

            if (toggle)
                EXPECT_EQ (button->getToggleState(), step.value == "1");
        }
    }

    // The button can be found by this text because its cycle above has come back to RELAXED.
    EXPECT_EQ (rig.button ("RELAXED WINDOW SCALING").getTooltip(),
               "Click to change how the window resizes. COMPACT and RELAXED zoom the whole interface; CLASSIC reflows the panels "
               "into the window (Kelmora's original behaviour).");
}

TEST (UiSettingsPageInEditor, SlidersShowHueOrBrightness)
{
    UiPageRig rig;
    auto& page = rig.page();
    auto& cyan = *page.getSlider (0);

    EXPECT_EQ (page.getFamilyLabel (0).getText(), "CYAN ELEMENTS");
    EXPECT_NEAR (cyan.getValue(), KelmTheme::defaultHue (0), 0.5);
    EXPECT_EQ (cyan.getTooltip(), "Hue of the cyan elements: value arcs, outlines, labels, LFO displays and sample layer A. "
                                  "Double-click restores the default; right-click switches to a brightness slider.");

    // A click a quarter along the bar sets the hue there.
    const auto bar = cyan.barBounds();
    // Clicks through the harness, since the rig's own click goes to the centre and this one needs
    // a chosen point on the bar.
    rig.harness.mouse.click (cyan, { juce::roundToInt (bar.getX() + 0.25f * bar.getWidth()), juce::roundToInt (bar.getCentreY()) });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    // A quarter of the 360 degrees is 90. The tolerance allows for rounding the click to a whole
    // pixel.
    EXPECT_NEAR (rig.manager().settings.hues[0], 90.0f, 0.6f);
    // Kept to show that changes of brightness leave the hue alone, and for the last check after
    // switching back.
    const float hue = rig.manager().settings.hues[0];

    // Right-click: brightness, the hue kept.
    rig.click (cyan, SyntheticMouse::right);
    EXPECT_TRUE (cyan.showsBrightness());
    EXPECT_EQ (rig.manager().settings.hues[0], hue);
    EXPECT_EQ (page.getFamilyLabel (0).getText(), "CYAN ELEMENTS  BRIGHTNESS 100%");
    EXPECT_DOUBLE_EQ (cyan.getMinimum(), 0.5);
    EXPECT_DOUBLE_EQ (cyan.getMaximum(), 1.5);
    EXPECT_DOUBLE_EQ (cyan.getValue(), 1.0);
    EXPECT_TRUE (cyan.getTooltip().startsWith ("Brightness of the cyan elements (100% = the designed look)."));

    // One pixel inside the right end, so the click still lands on the bar. On a range of 0.5 to
    // 1.5 that gives nearly 1.5.
    rig.harness.mouse.click (cyan, { juce::roundToInt (bar.getRight() - 1.0f), juce::roundToInt (bar.getCentreY()) });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_GT (rig.manager().settings.brightness[0], 1.45f);
    EXPECT_EQ (rig.manager().settings.hues[0], hue);
    // Built from the value that was actually set, because the exact percentage depends on the
    // width of the bar in pixels.
    const auto brighter = "CYAN ELEMENTS  BRIGHTNESS " + juce::String (juce::roundToInt (rig.manager().settings.brightness[0] * 100.0f)) + "%";
    // Waits for the label instead of reading it at once; if it does not change in time, the check
    // after it reports the text that was there.
    runMessageLoopUntil ([&] { return page.getFamilyLabel (0).getText() == brighter; }, 60000);
    EXPECT_EQ (page.getFamilyLabel (0).getText(), brighter);

    // A double-click restores 100 % (its first press has moved the value).
    rig.harness.mouse.doubleClick (cyan, { juce::roundToInt (bar.getX() + 0.2f * bar.getWidth()), juce::roundToInt (bar.getCentreY()) });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_FLOAT_EQ (rig.manager().settings.brightness[0], 1.0f);
    // The theme holds colour broadcasts back up to 25 ms: the label follows then.
    runMessageLoopUntil ([&] { return page.getFamilyLabel (0).getText() == "CYAN ELEMENTS  BRIGHTNESS 100%"; }, 60000);
    EXPECT_EQ (page.getFamilyLabel (0).getText(), "CYAN ELEMENTS  BRIGHTNESS 100%");

    // The background's brightness runs from 0 to 2.
    rig.click (*page.getSlider (4), SyntheticMouse::right);
    EXPECT_DOUBLE_EQ (page.getSlider (4)->getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ (page.getSlider (4)->getMaximum(), 2.0);

    // And back to the hue.
    rig.click (cyan, SyntheticMouse::right);
    EXPECT_FALSE (cyan.showsBrightness());
    EXPECT_EQ (page.getFamilyLabel (0).getText(), "CYAN ELEMENTS");
    // The hue set by the first click has come through the brightness changes and shows again on
    // the slider.
    EXPECT_NEAR (cyan.getValue(), hue, 0.01);
}

TEST (UiSettingsPageInEditor, AnotherPagesChangeMovesTheSlidersWithoutASetterCall)
{
    UiPageRig rig;
    auto& page = rig.page();
    auto& manager = rig.manager();
    // Registered before the change is made, so its list of calls starts with what the other page
    // causes.
    RecordingListener heard (manager);

    // The theme's clock held still, long after any broadcast so far: the
    // change goes out at once, and a colour change sent back after it would
    // be held.
    struct HeldClock
    {
        explicit HeldClock (KelmTheme::Manager& m) : manager (m), was (m.clock)
        {
            // Read once and captured by value, so the new clock gives the same time on each call:
            // a minute past the present. That is far enough for the first broadcast to go out and
            // still enough for a second one to be held.
            const double later = was() + 60000.0;
            manager.clock = [later] { return later; };
        }
        // Puts the real clock back when the test's scope ends, while the manager still exists.
        ~HeldClock() { manager.clock = was; }

        KelmTheme::Manager& manager;
        std::function<double()> was;
    } held (manager);

    // Another instance's page in the same process shares the Manager.
    UiSettingsPage other;
    // Sent synchronously, so the other page's slider reports the change before this line returns.
    other.getSlider (2)->setValue (123.0, juce::sendNotificationSync);
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    // The rig's own page has followed, though nobody called a setter on it.
    EXPECT_NEAR (page.getSlider (2)->getValue(), 123.0, 1.0e-6);
    EXPECT_FLOAT_EQ (manager.settings.hues[2], 123.0f);

    // What the theme still holds goes out now: anything this page sent back
    // would come with it.
    manager.broadcast (false);
    // One true for the change and one false for the call just above. A colour change sent back by
    // this page would have made the second entry true or added a third.
    EXPECT_EQ (heard.calls, (std::vector<bool> { true, false })) << "the change itself; nothing came back from this page";
}

TEST (UiSettingsPageInEditor, NoAmberRowAndTheLayoutOfARelaxedWindow)
{
    UiPageRig rig;
    auto& page = rig.page();
    // The pixel positions below hold for this page size, so the test stops here if the size
    // differs.
    ASSERT_EQ (page.getBounds().getWidth(), 1212);
    ASSERT_EQ (page.getBounds().getHeight(), 804);

    // Family 3 still has an index and a label object, but no slider, and its label has not been
    // added to the page. Loops over the families therefore have to skip 3.
    EXPECT_EQ (page.getSlider (3), nullptr);
    EXPECT_EQ (page.getFamilyLabel (3).getParentComponent(), nullptr);

    juce::StringArray rows;
    int previousY = 0;

    for (int f : { 0, 1, 2, 4 })
    {
        auto& label = page.getFamilyLabel (f);
        rows.add (label.getText());
        // Compares with the row above, so the rows must run down the page in this order; their
        // exact positions are left open.
        EXPECT_GT (label.getY(), previousY);
        EXPECT_GE (label.getHeight(), 30);
        EXPECT_LE (label.getHeight(), 52);
        EXPECT_EQ (label.getWidth(), 230);
        previousY = label.getY();
    }

    EXPECT_EQ (rows, juce::StringArray ({ "CYAN ELEMENTS", "PURPLE ELEMENTS", "MAGENTA ELEMENTS", "BACKGROUND" }));

    // Row 1 at y 66 in cells of 294, each button inset by 3 and 2.
    const juce::String firstRow[] { "SHOW LFO & WANDER LIVE OUTPUT", "STATIC LFO DISPLAYS", "LFO & WANDER COMPACT LAYOUT",
                                    "RELAXED WINDOW SCALING" };

    // The second button has the cell at x 18 + 294 = 312, which the inset turns into x 315, y 68
    // and a size of 288 x 30. The fourth cell ends at 18 + 4 x 294 = 1194 and so leaves the same
    // 18 on the right of the 1212 wide page.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (rig.button (firstRow[i]).getBounds(), juce::Rectangle<int> (18 + 294 * i, 66, 294, 34).reduced (3, 2)) << i;

    // The second row starts below the first one's 34 and a gap of 4, and the button sits 2 lower
    // by its inset: y 106.
    EXPECT_EQ (rig.button ("3 Minutes").getY(), 66 + 34 + 4 + 2);

    // The scheme buttons: 42 wide at x 30 + 46 k, in the card's bottom row.
    for (int slot = 0; slot < KelmTheme::numPaletteSlots; ++slot)
    {
        const auto b = page.getPaletteButton (slot).getBounds();
        EXPECT_EQ (b.getWidth(), 42);
        EXPECT_EQ (b.getHeight(), 42);
        // A step of 46 for buttons 42 wide leaves 4 between neighbours.
        EXPECT_EQ (b.getX(), 30 + 46 * slot);
    }

    // The centre lies 8 + 22 = 30 above the bottom of the card, so a button 42 high ends 9 above
    // it.
    EXPECT_EQ (page.getPaletteButton (0).getBounds().getCentreY(), page.getColourCard().getBottom() - 8 - 22);
    EXPECT_TRUE (page.getColourCard().contains (page.getSlider (4)->getBounds()));
}

//==============================================================================
TEST (UiSettingsPageInEditor, ColourProfilesSaveAndLoadWithTheirStatuses)
{
    UiPageRig rig;
    auto& page = rig.page();
    auto& name = page.getProfileNameEditor();

    EXPECT_EQ (name.getTextToShowWhenEmpty(), "Colour profile name");

    // LOAD with nothing saved: a message and no menu.
    rig.page().showLoadMenu();
    // The status line is the only answer here, so the user is told why no menu opens.
    EXPECT_EQ (rig.status(), "NO SAVED COLOUR PROFILES");

    struct Save
    {
        juce::String typed, status;
    };

    // Three outcomes: blanks count as no name at all, a name made up of characters that cleaning
    // removes fails with the general message, and outer blanks are trimmed before the file is
    // named.
    const Save saves[] = {
        { "   ", "ENTER A COLOUR PROFILE NAME BEFORE SAVING" },
        { "/*?<>", "THE COLOUR PROFILE COULD NOT BE SAVED" },
        { "  Night Shift  ", "SAVED COLOUR PROFILE: Night Shift" },
    };

    for (const auto& s : saves)
    {
        name.setText (s.typed, false);
        rig.click (rig.button ("SAVE"));
        EXPECT_EQ (rig.status(), s.status) << s.typed;
    }

    EXPECT_TRUE (rig.profileFolder().getChildFile ("Night Shift.kmcolours").existsAsFile());

    // Two files whose names differ only by a character a typed name loses.
    rig.writeProfile ("Dark+Blue.kmcolours", darkPlusBlue);
    // Cleaning turns "Dark+Blue" into "DarkBlue", so with both files present a load through the
    // wrong route would open the wrong one and show its hue of 100 instead of 200.
    rig.writeProfile ("DarkBlue.kmcolours", darkBlue);
    ASSERT_TRUE (rig.profileFolder().getChildFile ("Broken.kmcolours").replaceWithText ("not a profile"));

    const auto names = KelmTheme::Manager::colourProfileNames();
    // The broken file is listed too: the list goes by file names, and the contents are read when a
    // profile is loaded.
    EXPECT_EQ (names, juce::StringArray ({ "Broken", "Dark+Blue", "DarkBlue", "Night Shift" }));

    // The menu lists them under its header, then the folder item.
    juce::StringArray items;
    juce::Array<int> ids;

    const auto menu = page.buildLoadMenu (names);

    // Flattens the menu into two parallel lists, with headers in brackets and separators as
    // dashes, so the order can be compared in one go. next() has to be called before the first
    // item is read.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        items.add (item.isSectionHeader ? "[" + item.text + "]" : item.isSeparator ? juce::String ("---") : item.text);
        ids.add (item.itemID);
    }

    EXPECT_EQ (items, juce::StringArray ({ "[LOAD COLOUR PROFILE]", "Broken", "Dark+Blue", "DarkBlue", "Night Shift", "---",
                                           "Open the Colour Presets folder" }));
    // The header takes position 0 in the list, but the ids of the names count from 1, so an id
    // chosen from the menu stands for names[id - 1]. The folder item has an id far beyond them, so
    // it cannot clash with a name.
    EXPECT_EQ (ids[1], 1);
    EXPECT_EQ (ids[4], 4);
    EXPECT_EQ (ids[6], 10000);

    // Reads the settings afresh on each call, so the checks see the colours after the latest load.
    const auto hues = [&] { return rig.manager().settings.hues; };

    // Each listed file loads itself, not the one its cleaned name would open.
    page.loadMenuChosen (names, 2);
    EXPECT_EQ (rig.status(), "LOADED COLOUR PROFILE: Dark+Blue");
    EXPECT_EQ (name.getText(), "Dark+Blue");
    EXPECT_FLOAT_EQ (hues()[0], 200.0f);

    page.loadMenuChosen (names, 3);
    EXPECT_EQ (rig.status(), "LOADED COLOUR PROFILE: DarkBlue");
    EXPECT_FLOAT_EQ (hues()[0], 100.0f);
    EXPECT_FLOAT_EQ (rig.manager().settings.brightness[4], 1.5f);

    // A file that cannot be read changes the status and leaves the colours of the last good load
    // in place.
    page.loadMenuChosen (names, 1);
    EXPECT_EQ (rig.status(), "COULD NOT READ Broken");
    EXPECT_FLOAT_EQ (hues()[0], 100.0f);

    // Nothing chosen, or an id past the list: nothing happens.
    page.loadMenuChosen (names, 0);
    // JUCE gives 0 when a menu is dismissed, and 9 lies past the four names. Neither may touch the
    // status left by the failed load.
    page.loadMenuChosen (names, 9);
    EXPECT_EQ (rig.status(), "COULD NOT READ Broken");

    // A typed name is still cleaned (SAVE's rule), and a listed name cannot leave the folder.
    EXPECT_TRUE (rig.manager().loadColourProfile ("Dark+Blue"));
    EXPECT_FLOAT_EQ (hues()[0], 100.0f);
    // A listed name is used without cleaning, so a name with a path in it has to be refused
    // outright, and so has an empty one.
    EXPECT_FALSE (rig.manager().loadListedColourProfile ("../Frenn/Dark+Blue"));
    EXPECT_FALSE (rig.manager().loadListedColourProfile (""));

    // Made before the folder item is chosen, so that the request to open the folder ends up here,
    // where the test can read it.
    FakeOpener opener;
    page.loadMenuChosen (names, 10000);
    EXPECT_EQ (opener.opened(), rig.profileFolder().getFullPathName());
}

TEST (UiSettingsPageInEditor, SchemesStoreApplyAndClear)
{
    UiPageRig rig;
    auto& page = rig.page();
    auto& manager = rig.manager();

    // A fresh home has the four seeded schemes and empty slots after them.
    ASSERT_TRUE (manager.paletteStored (2));
    ASSERT_FALSE (manager.paletteStored (5));
    auto& five = page.getPaletteButton (5);
    // The tooltip tells the user what a click will do, so it has to change once the slot is
    // filled.
    EXPECT_EQ (five.getTooltip(), "COLOUR SCHEME 5: empty. Left-click stores the current colours here.");

    // A left-click has two meanings: on an empty slot it stores the current colours, on a filled
    // one it applies the stored ones.
    rig.click (five);
    EXPECT_EQ (rig.status(), "CURRENT COLOURS STORED ON COLOUR SCHEME 5");
    EXPECT_TRUE (manager.paletteStored (5));
    EXPECT_TRUE (manager.paletteMatchesCurrent (5));
    EXPECT_TRUE (five.getTooltip().startsWith ("COLOUR SCHEME 5: left-click applies these stored colours"));

    // A matching scheme's outline is drawn opaque and wide; another's faint and thin.
    const auto outlineAlpha = [&five] { return five.createComponentSnapshot (five.getLocalBounds()).getPixelAt (21, 0).getAlpha(); };
    // Measured now, while scheme 5 still matches the current colours; after scheme 2 is applied
    // the same pixel gives the value for a scheme that does not match.
    const int matchingAlpha = outlineAlpha();

    rig.click (page.getPaletteButton (2));
    EXPECT_EQ (rig.status(), "COLOUR SCHEME 2 APPLIED");
    EXPECT_TRUE (manager.paletteMatchesCurrent (2));
    EXPECT_FALSE (manager.paletteMatchesCurrent (5));
    EXPECT_GT (matchingAlpha, outlineAlpha() + 60);

    rig.click (five, SyntheticMouse::right);
    EXPECT_EQ (rig.status(), "COLOUR SCHEME 5 CLEARED");
    EXPECT_FALSE (manager.paletteStored (5));
    rig.click (five, SyntheticMouse::right);
    EXPECT_EQ (rig.status(), "COLOUR SCHEME 5 IS ALREADY EMPTY");

    // The factory scheme: applied, never cleared.
    rig.click (page.getPaletteButton (0), SyntheticMouse::right);
    EXPECT_EQ (rig.status(), "THE FACTORY COLOUR SCHEME CANNOT BE CLEARED");
    // The refused right-click has not applied the factory colours either: scheme 2 is still the
    // current one.
    EXPECT_TRUE (manager.paletteMatchesCurrent (2));

    rig.click (page.getPaletteButton (0));
    EXPECT_EQ (rig.status(), "FACTORY COLOUR SCHEME APPLIED");
    EXPECT_TRUE (manager.paletteMatchesCurrent (0));
    EXPECT_EQ (page.getPaletteButton (0).getTooltip(),
               "FACTORY COLOUR SCHEME: left-click restores Kelmora's original colours. This button is fixed and cannot be stored "
               "over or cleared.");

    // The dice: every slider, or everything but the background.
    auto* dice = findButton (page, "Randomise colours");
    ASSERT_NE (dice, nullptr);
    rig.click (*dice, SyntheticMouse::right);
    EXPECT_EQ (rig.status(), "ELEMENT COLOURS RANDOMISED");
    // The factory scheme was applied just before, so the background still having its default hue
    // shows that a right-click on the dice leaves it out.
    EXPECT_FLOAT_EQ (manager.settings.hues[4], KelmTheme::defaultHue (4));
    EXPECT_FALSE (manager.paletteMatchesCurrent (0));

    rig.click (*dice);
    // The new colours are random, so the status is checked and no particular hue.
    EXPECT_EQ (rig.status(), "COLOURS RANDOMISED");
}

TEST (UiSettingsPage, ThePaletteIconIsFourStrokes)
{
    const auto file = Kelmora::findEmbeddedFile ("circle_heat.svg");
    ASSERT_NE (file.data, nullptr);
    // The size is passed along because embedded data need not end in a NUL.
    const auto icon = Kelmora::loadPaletteIcon (juce::String::fromUTF8 (file.data, file.size));

    // The strokes are examined only if the icon was accepted, so the test ends here otherwise.
    ASSERT_TRUE (icon.valid);
    EXPECT_FLOAT_EQ (icon.strokeWidth, 2.0f);
    EXPECT_NEAR (icon.circle.getBounds().getWidth(), 18.0f, 0.5f);
    EXPECT_NEAR (icon.circle.getBounds().getCentreY(), 12.0f, 0.5f);
    // The three inner strokes lie one above the other, 3.5 units apart, with the middle one at the
    // height of the circle's centre.
    EXPECT_NEAR (icon.top.getBounds().getCentreY(), 8.5f, 0.6f);
    EXPECT_NEAR (icon.middle.getBounds().getCentreY(), 12.0f, 0.1f);
    EXPECT_NEAR (icon.bottom.getBounds().getCentreY(), 15.5f, 0.6f);

    // Three strokes, or no path at all, give the four-bar fallback.
    EXPECT_FALSE (Kelmora::loadPaletteIcon ("<path d=\"M1 1L2 2M3 3L4 4M5 5L6 6\" stroke-width=\"3\"/>").valid);
    EXPECT_FALSE (Kelmora::loadPaletteIcon ("<svg/>").valid);
    // The stroke width is still read from a path with a single stroke.
    EXPECT_FLOAT_EQ (Kelmora::loadPaletteIcon ("<path d=\"M1 1L2 2\" stroke-width=\"3\"/>").strokeWidth, 3.0f);
}
