/*
 * Shows the map's slots as a scrolling list and turns clicks into edits, learn requests, scope
 * changes and map files, all through the functions in host. The map itself stays with the host:
 * rows keep just what they paint, refresh reads it again, and timerCallback calls refresh when the
 * generation, the armed slot or the map name has changed. Actions that overwrite something wait in
 * pendingAction while the status row shows a question. Menus are asynchronous and report an item
 * number to a handler, where 0 means the menu was dismissed.
 */
#include "midi/MidiSettingsPage.h"

#include "core/ContentPaths.h"
#include "midi/MidiLearnSupport.h"
#include "ui/KelmTheme.h"
#include "ui/settings/SettingsColours.h"

namespace Kelmora
{
namespace
{
using KelmoraMidi::Scope;
using KelmTheme::themed;

constexpr juce::uint32 actionColour = 0xFF86307C;   // armed LEARN, toggles on, confirm button
constexpr juce::uint32 learnColour = 0xFF145657;
constexpr juce::uint32 confirmTextColour = 0xFFFFC86A;
constexpr juce::uint32 nameTextColour = 0xFFD4FAFF;
constexpr juce::uint32 placeholderColour = 0xFF778E9F;

// Row columns from the right: CLEAR, PICKUP, INVERT, channel, LEARN, SET.
constexpr int columnWidths[] = { 60, 68, 62, 78, 70, 50 };
// Must stay the sum of columnWidths: 60 + 68 + 62 + 78 + 70 + 50 = 388. Row::textArea uses it to
// keep the text clear of the controls.
constexpr int columnsWidth = 388;
constexpr int textGap = 6;
constexpr int numberWidth = 30;
constexpr int controllerWidth = 132;

const char* const scopeTooltip =
    "MIDI map scope. GLOBAL: one map shared by every instance of this plug-in, stored in Documents. INSTANCE: stored "
    "with this DAW project only. PRESET: maps follow user presets (a preset without a map leaves the current "
    "assignments alone).";
const char* const clearAllTooltip = "Clear every MIDI assignment in the active scope (asks first). Undo restores them.";
const char* const saveMapTooltip =
    "Save the current assignments as a portable .kmmidimap file using the name in the field. Asks before overwriting.";
const char* const loadMapTooltip =
    "Load a saved .kmmidimap into the current scope. Targets that do not exist in this product are skipped.";
const char* const folderTooltip = "Open the MIDI Maps folder in Explorer / Finder.";

const char* const setTooltip =
    "SET chooses the parameter this slot controls. A slot that already has a controller is re-pointed at once; an "
    "empty slot then waits for you to move a MIDI controller.";
const char* const learnTooltip =
    "LEARN listens for the next MIDI CC or Pitch Bend message and remembers its channel. Choose a parameter with SET "
    "first. Click again to cancel.";
const char* const channelTooltip = "OMNI accepts the controller on every MIDI channel; 1-16 restrict it to one channel.";
const char* const invertTooltip = "INVERT reverses the controller: its minimum sets the parameter to maximum.";
const char* const pickupTooltip =
    "PICKUP (soft takeover): the controller must cross the parameter's current value before it takes control. Turn "
    "it off for spring-centred pitch strips.";
const char* const clearTooltip = "CLEAR removes this slot's assignment. Undo restores it.";

juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }
juce::Font plain (float height) { return juce::Font (height, juce::Font::plain); }

void styleLabel (juce::Label& label, juce::Font font, juce::Colour colour)
{
    label.setFont (font);
    label.setJustificationType (juce::Justification::centredLeft);
    KelmTheme::setColour (label, juce::Label::textColourId, colour);
}

void setButtonColour (juce::TextButton& button, juce::uint32 colour)
{
    KelmTheme::setColour (button, juce::TextButton::buttonColourId, juce::Colour (colour));
}

// Slots count from 0 in the code and from 1 on screen: slot 0 is shown as "1".
juce::String slotNumber (int slot) { return juce::String (slot + 1); }

/** "   [CC74]" or "   [PB]" for a parameter that has a controller, else empty. */
juce::String controllerSuffix (int cc)
{
    if (cc < 0)
        return {};

    // MIDI controller numbers end at 127, so 128 is free to stand for pitch bend.
    return "   [" + (cc == 128 ? juce::String ("PB") : "CC" + juce::String (cc)) + "]";
}
} // namespace

//==============================================================================
MidiSettingsPage::Row::Row (MidiSettingsPage& owner, int slot)
    : page (owner), host (owner.host), slotIndex (slot)
{
    // A combo box item id may not be 0, as that means nothing is selected. OMNI, channel 0 in a
    // slot, therefore has id 1, and channel n has id n + 1; update and push convert between the
    // two.
    channelBox.addItem ("OMNI", 1);

    for (int channel = 1; channel <= 16; ++channel)
        channelBox.addItem ("CH " + juce::String (channel), channel + 1);

    for (auto* toggle : { &invertButton, &pickupButton })
    {
        toggle->setClickingTogglesState (true);
        KelmTheme::setColour (*toggle, juce::TextButton::buttonOnColourId, juce::Colour (actionColour));
    }

    setButton.setTooltip (setTooltip);
    learnButton.setTooltip (learnTooltip);
    channelBox.setTooltip (channelTooltip);
    invertButton.setTooltip (invertTooltip);
    pickupButton.setTooltip (pickupTooltip);
    clearButton.setTooltip (clearTooltip);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &setButton, &learnButton, &channelBox, &invertButton, &pickupButton, &clearButton })
        addAndMakeVisible (c);

    setButton.onClick = [this] { page.showSetMenu (slotIndex, setButton); };
    learnButton.onClick = [this] { learnClicked(); };
    channelBox.onChange = [this] { push ("MIDI channel"); };
    invertButton.onClick = [this] { push ("MIDI invert"); };
    pickupButton.onClick = [this] { push ("MIDI pickup"); };
    clearButton.onClick = [this] { clearClicked(); };

    // Reads the slot through the host, so the page's host must be filled before its rows are made.
    update();
}

MidiSettingsPage::Row::~Row() = default;

// Copies the slot's state into the controls and into the texts that paint uses. It writes nothing
// to the map, so it can be called as often as needed.
void MidiSettingsPage::Row::update()
{
    // While this is set, push returns at once, so values placed in the controls here are not
    // written back as if the user had chosen them.
    updating = true;

    const auto slot = host.getSlot (slotIndex);
    // A negative target means an empty slot. A target without a controller is a state of its own:
    // the slot has a parameter but is not mapped yet.
    targetSet = slot.target >= 0;
    mapped = targetSet && slot.cc >= 0;
    armed = host.armedLearnSlot() == slotIndex;

    targetName = targetSet ? host.slotTargetName (slotIndex) : juce::String();
    groupText = {};

    // The index is checked before use. With an index past the end the group text stays empty,
    // while the name still comes from slotTargetName.
    if (targetSet && slot.target < (int) host.targets().size())
    {
        const auto& target = host.targets()[(size_t) slot.target];
        groupText = target.group;

        if (target.subgroup.isNotEmpty())
            groupText << " / " << target.subgroup;
    }

    controllerText = mapped ? KelmoraMidi::describeController (slot.cc, slot.channel) : juce::String();

    // The reverse of the conversion in push: channel 0 selects id 1 (OMNI), channel 5 selects id 6
    // ("CH 5").
    channelBox.setSelectedId (slot.channel + 1, juce::dontSendNotification);
    invertButton.setToggleState (slot.invert, juce::dontSendNotification);
    // An empty slot shows PICKUP as on. This is display only: the button is disabled then, and
    // push writes nothing for a slot without a target.
    pickupButton.setToggleState (slot.pickup || ! targetSet, juce::dontSendNotification);
    learnButton.setButtonText (armed ? "CANCEL" : "LEARN");
    setButtonColour (learnButton, armed ? actionColour : learnColour);

    // SET and LEARN are left out because they must stay clickable on an empty slot: SET fills it,
    // and LEARN answers with a hint to use SET first.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &channelBox, &invertButton, &pickupButton, &clearButton })
        c->setEnabled (targetSet);

    updating = false;
    repaint();
}

// Writes the channel, invert and pickup controls to the slot together, whichever of them was
// changed. The page is not refreshed here; the timer does that once it sees a new generation.
void MidiSettingsPage::Row::push (const juce::String& transactionName)
{
    if (updating)
        return;

    // Starts from the slot as the map holds it now, so the target and controller are kept and just
    // the three fields below are replaced.
    auto slot = host.getSlot (slotIndex);

    // The parameter went away meanwhile: the controls snap back, nothing is written.
    if (slot.target < 0)
    {
        update();
        return;
    }

    const int id = channelBox.getSelectedId();
    // Id 1 (OMNI) gives channel 0 and id 6 ("CH 5") gives channel 5. Id 0, nothing selected, also
    // falls back to OMNI.
    slot.channel = id >= 2 ? id - 1 : 0;
    slot.invert = invertButton.getToggleState();
    slot.pickup = pickupButton.getToggleState();

    page.endConfirm();
    // Opened before the edit, so that the change to the slot falls under this name.
    host.beginTransaction (transactionName);
    host.setSlot (slotIndex, slot);
}

// One button both arms and cancels. The host is asked which slot is armed, rather than the row's
// own flag, since a learn may have ended since the last update.
void MidiSettingsPage::Row::learnClicked()
{
    page.endConfirm();

    if (host.armedLearnSlot() == slotIndex)
    {
        host.cancelLearn();
        page.setStatus ("MIDI Learn cancelled.");
    }
    else if (host.armLearnForSlot (slotIndex))
    {
        page.setStatus ("Slot " + slotNumber (slotIndex) + ": move a MIDI controller...");
    }
    else
    {
        // The host refused to arm the slot, which the page reports as a slot without a parameter.
        page.setStatus ("Slot " + slotNumber (slotIndex) + " has no parameter yet - click SET first.");
    }

    // Refreshes the whole page, not just this row: arming here can take the learn away from
    // another row, whose button must then read LEARN again.
    page.refresh();
}

void MidiSettingsPage::Row::clearClicked()
{
    // An open question may concern the map as it was before this edit, so it is dropped first.
    page.endConfirm();
    host.clearSlot (slotIndex);
    page.refresh();
}

// The part of the row left of the controls. In a row 800 wide the content is 784, which leaves 784
// - 388 - 6 = 390 for text; a row too narrow gives 0 rather than a negative width.
juce::Rectangle<int> MidiSettingsPage::Row::textArea() const
{
    const auto content = getLocalBounds().reduced (8, 0);
    return content.withWidth (juce::jmax (0, content.getWidth() - columnsWidth - textGap));
}

juce::String MidiSettingsPage::Row::parameterText() const
{
    if (! targetSet)
        return "(empty - click SET)";

    // A target "Cutoff" in group "Filter" and subgroup "A" reads "Filter / A:  Cutoff"; without a
    // group the name stands alone.
    return groupText.isNotEmpty() ? groupText + ":  " + targetName : targetName;
}

juce::String MidiSettingsPage::Row::controllerColumnText() const
{
    // Comes before the mapped test, so a slot that already has a controller also shows the prompt
    // while it is being learned again.
    if (armed)
        return "MOVE A CONTROLLER...";

    return mapped ? controllerText : juce::String ("-");
}

void MidiSettingsPage::Row::resized()
{
    auto content = getLocalBounds().reduced (8, 0);
    // Listed from right to left, in the same order as columnWidths: the loop pairs the two by
    // index, so a control added or moved here needs the same change there, and in the page's
    // column headings.
    juce::Component* controls[] = { &clearButton, &pickupButton, &invertButton, &channelBox, &learnButton, &setButton };

    for (size_t i = 0; i < std::size (controls); ++i)
        controls[i]->setBounds (content.removeFromRight (columnWidths[i]).reduced (2, 4));
}

void MidiSettingsPage::Row::paint (juce::Graphics& g)
{
    const auto band = getLocalBounds().toFloat().reduced (1.0f);

    // Shades every second row, starting with the one numbered 2 on screen.
    if (slotIndex % 2 == 1)
    {
        g.setColour (juce::Colours::white.withAlpha (0.035f));
        g.fillRoundedRectangle (band, 4.0f);
    }

    if (armed)
    {
        const auto accent = KelmoraMidi::learnAccent();
        g.setColour (accent.withAlpha (0.1f));
        g.fillRoundedRectangle (band, 4.0f);
        g.setColour (accent.withAlpha (0.75f));
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.5f), 4.0f, 1.2f);
    }

    // Empty rows are dimmed, unless they are armed; the factor scales the alpha of the three texts
    // below.
    const float d = targetSet || armed ? 1.0f : 0.45f;
    auto text = textArea();

    g.setFont (bold (11.5f));
    g.setColour (themed (juce::Colour (SettingsColours::softText), -1).withAlpha (0.75f * d));
    g.drawText (slotNumber (slotIndex), text.withWidth (juce::jmin (numberWidth, text.getWidth())),
                juce::Justification::centredLeft, false);

    // The controller column takes up to 132 pixels from the right end of the text, but leaves the
    // slot number its 30 first. With 390 pixels of text it gets the full 132; with 100 it gets 70.
    const int controllerColumn = juce::jmax (0, juce::jmin (controllerWidth, text.getWidth() - numberWidth));
    const auto controllerArea = text.withTrimmedLeft (text.getWidth() - controllerColumn);
    g.setColour (KelmoraMidi::learnAccent().brighter (0.25f).withAlpha (0.95f * d));
    g.drawFittedText (controllerColumnText(), controllerArea, juce::Justification::centredLeft, 1, 0.75f);

    // The parameter gets what lies between the number and the controller column, less a gap of 8.
    // For text from 8 to 398 the controller starts at 266, so the parameter runs from 38 to 258.
    // In a narrow row the right edge stops at the left one and the width becomes 0.
    const auto parameterArea = text.withTrimmedLeft (juce::jmin (numberWidth, text.getWidth()))
                                   .withRight (juce::jmax (text.getX() + numberWidth, controllerArea.getX() - 8));
    g.setFont (bold (12.5f));
    g.setColour (juce::Colours::white.withAlpha (0.9f * d));
    g.drawFittedText (parameterText(), parameterArea, juce::Justification::centredLeft, 1, 0.75f);
}

//==============================================================================
MidiSettingsPage::MidiSettingsPage (Host h, Options o)
    : host (std::move (h)), options (std::move (o))
{
    titleLabel.setText ("MIDI MAPPING", juce::dontSendNotification);
    styleLabel (titleLabel, bold (17.0f), juce::Colour (SettingsColours::cyan));

    descriptionLabel.setText ("Right-click a knob to MIDI Learn it, or use SET on a slot to reach any parameter (sync "
                              "divisions, loop points and other controls whose right-click has another job). Up to "
                                  + juce::String (numSlots) + " parameters can be mapped at once.",
                              juce::dontSendNotification);
    styleLabel (descriptionLabel, plain (12.5f), juce::Colours::white.withAlpha (0.8f));
    descriptionLabel.setMinimumHorizontalScale (0.8f);

    styleLabel (statusLabel, plain (12.0f), juce::Colour (SettingsColours::cyan));

    styleLabel (confirmLabel, bold (12.5f), juce::Colour (confirmTextColour));
    confirmLabel.setMinimumHorizontalScale (0.7f);

    scopeButton.setTooltip (scopeTooltip);
    autoCcButton.setTooltip (options.autoCcDescription);
    clearAllButton.setTooltip (clearAllTooltip);
    saveMapButton.setTooltip (saveMapTooltip);
    loadMapButton.setTooltip (loadMapTooltip);
    folderButton.setTooltip (folderTooltip);
    // The confirm button's text is set by confirm for each question; its colour is the same for
    // all of them and is set once here.
    setButtonColour (confirmButton, actionColour);

    mapNameEditor.setMultiLine (false);
    KelmTheme::setColour (mapNameEditor, juce::TextEditor::backgroundColourId, juce::Colour (0xFF111A2F));
    KelmTheme::setColour (mapNameEditor, juce::TextEditor::textColourId, juce::Colour (nameTextColour));
    KelmTheme::setColour (mapNameEditor, juce::TextEditor::outlineColourId, juce::Colour (0xFF4396AE));
    mapNameEditor.setTooltip ("Name used by SAVE MAP. Maps are stored in Documents / Pallowen Audio / Kelmora / MIDI Maps / "
                              + ContentPaths::midiMaps().getFileName());

    // Called directly because the placeholder and the colour of the typed text are set nowhere
    // else; without this call they would wait for the first theme change.
    themeChanged();
    // Vertical bar only: a row wider than the viewport is cut off at the right, not scrolled.
    rowsViewport.setScrollBarsShown (true, false, false, false);

    for (auto* label : { &titleLabel, &descriptionLabel, &statusLabel })
        addAndMakeVisible (label);

    // Added hidden: these three share the bottom row with the status text and appear when confirm
    // asks something.
    addChildComponent (confirmLabel);
    addChildComponent (confirmButton);
    addChildComponent (cancelButton);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &scopeButton, &autoCcButton, &clearAllButton, &mapNameEditor, &saveMapButton, &loadMapButton,
             &folderButton, &rowsViewport })
        addAndMakeVisible (c);

    // The false leaves ownership with the page: rowsContainer is a member and must not be deleted
    // by the viewport.
    rowsViewport.setViewedComponent (&rowsContainer, false);

    for (int i = 0; i < numSlots; ++i)
    {
        // Each row reads its slot while it is being built, which works because host was moved into
        // place in the initialiser list.
        rows[(size_t) i] = std::make_unique<Row> (*this, i);
        rowsContainer.addAndMakeVisible (*rows[(size_t) i]);
    }

    scopeButton.onClick = [this] { showScopeMenu(); };
    autoCcButton.onClick = [this] { askAutoCc(); };
    clearAllButton.onClick = [this] { askClearAll(); };
    saveMapButton.onClick = [this] { saveMap(); };
    loadMapButton.onClick = [this] { showLoadMenu(); };
    folderButton.onClick = [this] { host.openMapFolder(); };
    confirmButton.onClick = [this] { confirmClicked(); };
    cancelButton.onClick = [this] { endConfirm(); };

    // Needs the rows to exist, as it updates each of them. The ticker starts after it, so the
    // first tick compares against values that have been read.
    refresh();
    ticker.start (10, [this] { timerCallback(); }, this);
}

MidiSettingsPage::~MidiSettingsPage()
{
    // Stopped first, so no tick reaches the page while its members are being destroyed.
    ticker.stop();
    // Takes the container out of the viewport before either member is destroyed.
    rowsViewport.setViewedComponent (nullptr, false);
}

void MidiSettingsPage::themeChanged()
{
    // The field keeps the colours its text was typed in: give it the new ones.
    mapNameEditor.setTextToShowWhenEmpty ("Map name (e.g. KeyStep 37)", themed (juce::Colour (placeholderColour), -1));
    mapNameEditor.applyColourToAllText (themed (juce::Colour (nameTextColour), -1), true);
}

//==============================================================================
void MidiSettingsPage::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

// Brings everything on the page in line with the map. Methods that change the map call it at the
// end for an immediate update; changes from elsewhere reach it through timerCallback.
void MidiSettingsPage::refresh()
{
    for (auto& row : rows)
        row->update();

    // Remembers what is now on screen; timerCallback compares these two, and shownMapName, with
    // the host to decide whether to refresh again.
    seenGeneration = host.generation();
    seenArmedSlot = host.armedLearnSlot();
    scopeButton.setButtonText ("SCOPE: " + KelmoraMidi::scopeName (host.scope()));

    // Never overwrite what the user is typing.
    const auto name = host.mapName();

    // While the field has the focus, shownMapName keeps its old value. The timer therefore still
    // sees a difference and tries again until the focus has left, and the host's name then goes
    // in. Text typed but not saved stays in the field as long as the host's name does not change.
    if (name != shownMapName && ! mapNameEditor.hasKeyboardFocus (true))
    {
        shownMapName = name;
        mapNameEditor.setText (name, false);
    }

    repaint();
}

void MidiSettingsPage::timerCallback()
{
    // A hidden page does no work and leaves a notice with the host, so the user sees it once the
    // page is showing again.
    if (! isShowing())
        return;

    // What a map file write had to drop, said where the user looks.
    if (const auto notice = host.takeFileNotice(); notice.isNotEmpty())
        setStatus (notice);

    // Catches changes made outside the page, such as undo, a learn from a knob or a restored
    // project, and the edits made by push.
    if (host.generation() != seenGeneration || host.armedLearnSlot() != seenArmedSlot
        || host.mapName() != shownMapName)
        refresh();
}

void MidiSettingsPage::visibilityChanged()
{
    if (isVisible() && isShowing())
    {
        // The timer does nothing while the page is hidden, so the rows may be out of date by now.
        refresh();
        return;
    }

    // Leaving the page for another tab drops the question and any learn.
    endConfirm();

    // Cancels whichever slot is armed, even if the learn was started from a knob and not from this
    // page.
    if (host.armedLearnSlot() >= 0)
        host.cancelLearn();
}

//==============================================================================
void MidiSettingsPage::confirm (const juce::String& message, const juce::String& buttonText, std::function<void()> action)
{
    // A question asked while another is open replaces it: the earlier action is dropped without
    // being run.
    pendingAction = std::move (action);
    confirmLabel.setText (message, juce::dontSendNotification);
    confirmButton.setButtonText (buttonText);
    confirmLabel.setVisible (true);
    confirmButton.setVisible (true);
    cancelButton.setVisible (true);
    // The status label covers the same row, so it has to go while the question shows. Text set
    // meanwhile is kept and appears when the question ends.
    statusLabel.setVisible (false);
    resized();
}

void MidiSettingsPage::endConfirm()
{
    // The label's visibility tells whether a question is open, so callers can end one without
    // checking first.
    if (! confirmLabel.isVisible())
        return;

    // Drops the action along with whatever it captured; CANCEL goes this way too, so a question
    // turned down has no effect.
    pendingAction = nullptr;
    confirmLabel.setVisible (false);
    confirmButton.setVisible (false);
    cancelButton.setVisible (false);
    statusLabel.setVisible (true);
}

void MidiSettingsPage::confirmClicked()
{
    // Taken out before endConfirm, which clears pendingAction and would otherwise throw the action
    // away unrun. The member is then set to null by hand, because a moved-from std::function is
    // not certain to be empty.
    auto action = std::move (pendingAction);
    pendingAction = nullptr;
    // Closed before the action runs, so the status line is visible again for the message the
    // action leaves.
    endConfirm();

    if (action != nullptr)
        action();

    refresh();
}

void MidiSettingsPage::askAutoCc()
{
    confirm ("AUTO CC replaces the first slots. " + options.autoCcDescription, "ASSIGN", [this]
    {
        int written = 0;

        // A product may come without automatic assignments; the count then stays 0 and the map is
        // left as it is.
        if (options.autoCcAssignments != nullptr)
            written = host.autoAssign (options.autoCcAssignments());

        setStatus ("AUTO CC assigned " + juce::String (written) + " controllers. Undo restores the previous map.");
    });
}

void MidiSettingsPage::askClearAll()
{
    // The question names the scope, since clearing the GLOBAL map reaches further than this
    // instance.
    const auto scope = host.scope();
    auto question = "Clear all " + juce::String (numSlots) + " slots of the " + KelmoraMidi::scopeName (scope) + " map?";

    if (scope == Scope::GLOBAL)
        question << " Other instances share this map.";

    confirm (question, "CLEAR ALL", [this]
    {
        host.clearAll();
        // The name described the assignments just cleared, so it goes with them; the field follows
        // when confirmClicked refreshes.
        host.setMapName ({});
        setStatus ("All MIDI assignments cleared.");
    });
}

//==============================================================================
void MidiSettingsPage::showMenu (juce::PopupMenu menu, juce::Component& anchor,
                                 std::function<void (MidiSettingsPage&, int)> handler)
{
    // The call returns at once and the answer comes later, when the page may already be gone. The
    // SafePointer turns null in that case and the answer is dropped. Handlers get the page as an
    // argument, so they need not capture it, and must cope with 0 for a dismissed menu.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor),
                        [safeThis = juce::Component::SafePointer<MidiSettingsPage> (this), handler = std::move (handler)] (int result)
                        {
                            if (auto* page = safeThis.getComponent())
                                handler (*page, result);
                        });
}

// The item numbers 1 to 4 are what scopeMenuChosen tests, so the two must change together. The
// current scope is ticked.
juce::PopupMenu MidiSettingsPage::buildScopeMenu() const
{
    const auto scope = host.scope();
    juce::PopupMenu menu;
    menu.addSectionHeader ("MIDI MAPPING SCOPE");
    menu.addItem (1, "GLOBAL  -  shared by every " + host.productName + " instance", true, scope == Scope::GLOBAL);
    menu.addItem (2, "INSTANCE  -  stored with this DAW project only", true, scope == Scope::INSTANCE);
    menu.addItem (3, "PRESET  -  maps are recalled with user presets", true, scope == Scope::PRESET);
    menu.addSeparator();
    menu.addItem (4, "Copy the current map to GLOBAL (scope unchanged)");
    return menu;
}

void MidiSettingsPage::showScopeMenu()
{
    endConfirm();
    showMenu (buildScopeMenu(), scopeButton, [] (MidiSettingsPage& page, int result) { page.scopeMenuChosen (result); });
}

// Acts on the item numbers of buildScopeMenu; 0, a dismissed menu, matches no branch and changes
// nothing.
void MidiSettingsPage::scopeMenuChosen (int result)
{
    const auto current = host.scope();

    if (result == 1)
    {
        if (current == Scope::GLOBAL)
            return;

        // Without a saved global map there is nothing to choose between, so the scope changes at
        // once. With one, a second menu asks which of the two maps should win.
        if (! host.hasSavedGlobalMap())
        {
            changeScope (Scope::GLOBAL, true);
            return;
        }

        juce::PopupMenu menu;
        menu.addSectionHeader ("A GLOBAL MAP ALREADY EXISTS");
        menu.addItem (1, "Use the existing GLOBAL map");
        menu.addItem (2, "Replace GLOBAL with the current map");
        menu.addItem (3, "Cancel - keep the current scope");
        showMenu (menu, scopeButton, [] (MidiSettingsPage& page, int choice) { page.existingGlobalMenuChosen (choice); });
    }
    else if (result == 2 || result == 3)
    {
        const auto scope = result == 2 ? Scope::INSTANCE : Scope::PRESET;

        // Choosing the scope already in use does nothing, so the status line does not report a
        // change that did not happen.
        if (scope != current)
            changeScope (scope, true);
    }
    else if (result == 4)
    {
        confirm ("Replace the shared GLOBAL map with the current assignments?", "SET GLOBAL",
                 [safeThis = juce::Component::SafePointer<MidiSettingsPage> (this)]
                 {
                     auto* page = safeThis.getComponent();

                     if (page == nullptr)
                         return;

                     juce::String error;

                     // Copies the map without touching the scope. A failure is shown with the
                     // reason the host put into error.
                     if (page->host.copyCurrentToGlobal (error))
                         page->setStatus ("Current map copied to GLOBAL.");
                     else
                         page->setStatus ("Global save failed: " + error);
                 });
    }
}

// The flag tells the host which map wins: true loads the saved global map, false keeps the current
// one and replaces the global map with it. Cancel (3) and a dismissed menu (0) leave scope and
// maps alone.
void MidiSettingsPage::existingGlobalMenuChosen (int result)
{
    if (result == 1)
        changeScope (Scope::GLOBAL, true);
    else if (result == 2)
        changeScope (Scope::GLOBAL, false);
}

void MidiSettingsPage::changeScope (Scope scope, bool loadExisting)
{
    host.setScope (scope, loadExisting);
    setStatus ("Mapping scope changed to " + KelmoraMidi::scopeName (scope) + ".");
    refresh();
}

//==============================================================================
void MidiSettingsPage::saveMap()
{
    endConfirm();

    // Taken now and captured by value below, so typing while the overwrite question is open does
    // not change which file is written.
    const auto name = mapNameEditor.getText().trim();

    if (name.isEmpty())
    {
        setStatus ("Enter a map name before saving.");
        return;
    }

    auto save = [this, name]
    {
        juce::String error;

        // Overwriting is allowed here because this runs either after the user agreed to it or when
        // no map of that name was found.
        if (! host.saveMap (name, true, error))
        {
            setStatus ("Save failed: " + error);
            return;
        }

        // The name is read back because the host may have stored it in a cleaned form. Both the
        // field and shownMapName are set directly, since refresh leaves the field alone while it
        // has the focus.
        shownMapName = host.mapName();
        mapNameEditor.setText (shownMapName, false);
        // Taken here so it can follow the "Saved" message; left to the timer, it would replace
        // that message at the next tick.
        const auto notice = host.takeFileNotice();
        setStatus ("Saved " + shownMapName + "." + "kmmidimap" + "." + (notice.isNotEmpty() ? " " + notice : juce::String()));
    };

    if (host.mapExists (name))
        confirm ("The map '" + name + "' already exists. Overwrite it?", "OVERWRITE", std::move (save));
    else
        save();
}

juce::PopupMenu MidiSettingsPage::buildLoadMenu (const juce::StringArray& names) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("LOAD MIDI MAP INTO " + KelmoraMidi::scopeName (host.scope()));

    // Item ids start at 1, since 0 is what a dismissed menu returns; loadMenuChosen subtracts the
    // 1 again.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i]);

    return menu;
}

void MidiSettingsPage::showLoadMenu()
{
    endConfirm();

    const auto names = host.savedMapNames();

    if (names.isEmpty())
    {
        setStatus ("No saved maps found. Save a map first, or copy .kmmidimap files into the MIDI Maps folder.");
        return;
    }

    // The handler keeps its own copy of the list, so an item number still means the same map if
    // files come or go while the menu is open.
    showMenu (buildLoadMenu (names), loadMapButton, [names] (MidiSettingsPage& page, int result) { page.loadMenuChosen (names, result); });
}

void MidiSettingsPage::loadMenuChosen (const juce::StringArray& names, int result)
{
    // Item 3 is names[2]. A dismissed menu gives -1 here, which fails the test.
    if (! juce::isPositiveAndBelow (result - 1, names.size()))
        return;

    const auto name = names[result - 1];
    auto load = [safeThis = juce::Component::SafePointer<MidiSettingsPage> (this), name]
    {
        auto* page = safeThis.getComponent();

        if (page == nullptr)
            return;

        juce::String error;

        if (page->host.loadMap (name, error))
            page->setStatus ("Loaded " + name + ".");
        else
            page->setStatus ("Load failed: " + error);

        // Done here as well as in confirmClicked, because outside GLOBAL scope the load runs
        // directly, without a question.
        page->refresh();
    };

    // In GLOBAL scope a load also changes the map of other instances, so it asks first; in the
    // other scopes it runs at once.
    if (host.scope() == Scope::GLOBAL)
        confirm ("Load '" + name + "' and replace the GLOBAL map shared by other instances?", "LOAD", std::move (load));
    else
        load();
}

//==============================================================================
juce::PopupMenu MidiSettingsPage::buildSetMenu (int slot) const
{
    const int current = host.getSlot (slot).target;
    const auto& targets = host.targets();

    juce::StringArray groups;

    // Groups and subgroups appear in the order in which the targets first name them. The
    // comparison is case-sensitive, like the == tests below; if it ignored case, targets whose
    // group differs only in case would find no menu.
    for (const auto& target : targets)
        groups.addIfNotAlreadyThere (target.group, false);

    juce::PopupMenu root;
    root.addSectionHeader ("SLOT " + slotNumber (slot) + ": CHOOSE A PARAMETER");

    for (const auto& group : groups)
    {
        juce::StringArray subgroups;

        for (const auto& target : targets)
            if (target.group == group)
                subgroups.addIfNotAlreadyThere (target.subgroup, false);

        juce::PopupMenu groupMenu;

        for (const auto& subgroup : subgroups)
        {
            // A submenu is made when the group has at least two subgroups and this one has a name.
            // Subgroups "" and "A" put the first one's targets straight into the group menu and
            // nest "A"; a group with "A" alone stays flat.
            const bool nested = subgroups.size() >= 2 && subgroup.isNotEmpty();
            juce::PopupMenu subgroupMenu;
            auto& items = nested ? subgroupMenu : groupMenu;

            for (size_t i = 0; i < targets.size(); ++i)
            {
                const auto& target = targets[i];

                if (target.group == group && target.subgroup == subgroup)
                    items.addItem ((int) i + 1, target.name + controllerSuffix (host.ccForParameter (target.id)),
                                   true, (int) i == current);
            }

            if (nested)
                groupMenu.addSubMenu (subgroup, subgroupMenu);
        }

        root.addSubMenu (group, groupMenu);
    }

    return root;
}

void MidiSettingsPage::showSetMenu (int slot, juce::Component& anchor)
{
    endConfirm();
    showMenu (buildSetMenu (slot), anchor, [slot] (MidiSettingsPage& page, int result) { page.setMenuChosen (slot, result); });
}

void MidiSettingsPage::setMenuChosen (int slot, int result)
{
    // The index is checked against the list as it is now, not as it was when the menu opened; 0 is
    // a dismissed menu.
    if (result <= 0 || ! juce::isPositiveAndBelow (result - 1, (int) host.targets().size()))
        return;

    // A copy, so the name and id stay valid for the messages below whatever the assignment does to
    // the list.
    const auto target = host.targets()[(size_t) (result - 1)];

    if (host.assignTargetToSlot (slot, target.id, true))
    {
        // The slot is read again after the assignment: without a controller it is waiting for one,
        // while a slot that had one already works with the new target.
        if (host.getSlot (slot).cc < 0)
            setStatus ("Slot " + slotNumber (slot) + ": move a MIDI controller for " + target.name + "...");
        else
            setStatus ("Slot " + slotNumber (slot) + " now controls " + target.name + ". Undo restores it.");
    }
    else
    {
        setStatus ("That parameter can't be assigned.");
    }

    refresh();
}

//==============================================================================
void MidiSettingsPage::resized()
{
    auto inner = getLocalBounds().reduced (18, 10);
    // Takes what is left when a row is too short: asking for 96 of 50 pixels gives 50, and the
    // controls placed after it get a width of 0. Controls are placed from the right, so the title,
    // name field and message get the remainder.
    const auto take = [] (juce::Rectangle<int>& from, int width) { return from.removeFromRight (juce::jmin (width, from.getWidth())); };

    auto titleRow = inner.removeFromTop (juce::jmin (32, inner.getHeight()));
    clearAllButton.setBounds (take (titleRow, 96).reduced (2));
    autoCcButton.setBounds (take (titleRow, 86).reduced (2));
    scopeButton.setBounds (take (titleRow, 150).reduced (2));
    titleLabel.setBounds (titleRow);

    descriptionLabel.setBounds (inner.removeFromTop (juce::jmin (36, inner.getHeight())));

    auto mapRow = inner.removeFromTop (juce::jmin (32, inner.getHeight()));
    folderButton.setBounds (take (mapRow, 76).reduced (2));
    loadMapButton.setBounds (take (mapRow, 96).reduced (2));
    saveMapButton.setBounds (take (mapRow, 96).reduced (2));
    mapNameEditor.setBounds (mapRow.reduced (2, 3));

    auto statusRow = inner.removeFromBottom (juce::jmin (30, inner.getHeight()));
    // The status text gets the whole row before the buttons are cut from it. The overlap does no
    // harm, as the status and the question are not visible together.
    statusLabel.setBounds (statusRow);
    cancelButton.setBounds (take (statusRow, 86).reduced (2));
    confirmButton.setBounds (take (statusRow, 110).reduced (2));
    confirmLabel.setBounds (statusRow);

    inner.removeFromTop (juce::jmin (4, inner.getHeight()));
    listHeaderArea = inner.removeFromTop (juce::jmin (20, inner.getHeight()));
    rowsViewport.setBounds (inner.reduced (1, 2));

    // The scroll bar's width is set aside so that it does not cover the CLEAR buttons. Below
    // minimumRowWidth the rows stop shrinking and are cut off at the right.
    const int rowWidth = juce::jmax (minimumRowWidth, rowsViewport.getWidth() - rowsViewport.getScrollBarThickness());
    // The container is as tall as all its rows together, which is what gives the viewport
    // something to scroll.
    rowsContainer.setSize (rowWidth, rowHeight * numSlots);

    for (int i = 0; i < numSlots; ++i)
        rows[(size_t) i]->setBounds (0, rowHeight * i, rowWidth, rowHeight);
}

void MidiSettingsPage::paint (juce::Graphics& g)
{
    // The frame lies one pixel outside the viewport, so the rows do not paint over it.
    const auto list = rowsViewport.getBounds().expanded (1).toFloat();
    g.setColour (themed (juce::Colour (0xFF070A14), -1));
    g.fillRoundedRectangle (list, 5.0f);
    g.setColour (themed (juce::Colour (SettingsColours::panelLine), -1).withAlpha (0.8f));
    g.drawRoundedRectangle (list, 5.0f, 1.0f);

    // The same side margin as in a row, and the scroll bar's width taken off, so that the headings
    // stand over the columns they name.
    auto header = listHeaderArea.reduced (8, 0);
    header.removeFromRight (juce::jmin (rowsViewport.getScrollBarThickness(), header.getWidth()));

    g.setFont (bold (10.5f));
    g.setColour (themed (juce::Colour (SettingsColours::softText), -1).withAlpha (0.8f));

    const auto column = [&header] (int width) { return header.removeFromRight (juce::jmin (width, header.getWidth())); };
    // Walks the row's columns from the right. CLEAR, PICKUP, INVERT and LEARN carry their names on
    // their buttons, so their widths are taken off without a heading; leaving one out would shift
    // every heading to its left.
    column (columnWidths[0]);
    column (columnWidths[1]);
    column (columnWidths[2]);
    g.drawText ("CHANNEL", column (columnWidths[3]), juce::Justification::centred, true);
    column (columnWidths[4]);
    g.drawText ("TARGET", column (columnWidths[5]), juce::Justification::centred, true);
    column (textGap);
    g.drawText ("CONTROLLER", column (controllerWidth), juce::Justification::centredLeft, true);
    g.drawText ("#", header.removeFromLeft (juce::jmin (numberWidth, header.getWidth())), juce::Justification::centredLeft, true);
    g.drawText ("PARAMETER", header, juce::Justification::centredLeft, true);
}
} // namespace Kelmora
