/*
 * Drives a modal overlay in which presets are listed, narrowed down, heard, and then kept or
 * dropped. A scan fills entries, the type, folder and text filters copy the matching ones into
 * rows, and the list box shows rows by index, so a row number holds only until the next filtering.
 * Selecting a row can hand its entry to the host's loadEntry, and the host's commitAudition or
 * cancelAudition then settles the result. currentMode decides which controls are shown and what
 * keys, clicks and buttons do, while auditioning records that a load has been tried since the
 * browser opened.
 */
#include "ui/PresetBrowser.h"

#include "core/ProcessLaunch.h"
#include "ui/KelmTheme.h"

namespace Kelmora
{
namespace
{
using KelmTheme::themed;

const juce::Colour white = juce::Colours::white;

constexpr int rowHeight = 30;

const juce::String loadHint ("Click a preset (or use the arrow keys) to hear it. LOAD, Enter or a double-click keeps it; "
                             "CANCEL or Esc returns to the sound you had before.");
// auditionRow() looks for this at the start of the host's status text and cuts it off. If the
// owner's wording differs, the failure is still shown, but without its reason.
const juce::String loadFailurePrefix ("Preset load failed: ");

void styleTextBox (juce::TextEditor& box, const juce::String& placeholder)
{
    box.setMultiLine (false);
    box.setFont (juce::Font (14.0f));
    box.setJustification (juce::Justification::centredLeft);
    box.setTextToShowWhenEmpty (placeholder, white.withAlpha (0.35f));
    KelmTheme::setColour (box, juce::TextEditor::backgroundColourId, juce::Colour (0xff090d1e));
    KelmTheme::setColour (box, juce::TextEditor::outlineColourId, juce::Colour (0xff315183));
    KelmTheme::setColour (box, juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff57d8ff));
}

/** Whether two rows are the same preset. The Init row is told by its flag, a
    preset file the plug-in cannot use by its path's bytes (it has no file,
    and its shown name may be another's), every other preset by its file. */
bool samePreset (const PresetEntry& a, const PresetEntry& b)
{
    // With Init on either side only the flags count: Init against Init is true, Init against a
    // file is false.
    if (a.isDefault || b.isDefault)
        return a.isDefault == b.isDefault;

    const bool refused = a.unusable.isNotEmpty();

    if (refused != b.unusable.isNotEmpty())
        return false;

    // Refused presets all have an empty file, so comparing files would make any two of them look
    // the same.
    return refused ? a.unusableBytes == b.unusableBytes : a.file == b.file;
}

void styleLabel (juce::Label& label, juce::Font font, juce::Colour colour)
{
    label.setFont (font);
    label.setJustificationType (juce::Justification::centredLeft);
    // Drops the label's default inset, so the text starts at the very edge of the bounds set in
    // resized().
    label.setBorderSize ({});
    // Presses on a label belong to the card behind it.
    label.setInterceptsMouseClicks (false, false);
    KelmTheme::setColour (label, juce::Label::textColourId, colour);
}
} // namespace

//==============================================================================
PresetBrowser::PresetBrowser (Host hostToUse)
    : host (std::move (hostToUse))
{
    styleLabel (title, juce::Font (18.0f, juce::Font::bold), juce::Colour (0xff57d8ff));
    styleLabel (hint, juce::Font (12.5f), white.withAlpha (0.74f));
    styleLabel (status, juce::Font (12.0f, juce::Font::bold), white.withAlpha (0.82f));
    styleLabel (folderLabel, juce::Font (13.0f), juce::Colour (0xffa8c9ea));
    folderLabel.setText ("Folder", juce::dontSendNotification);

    styleTextBox (searchBox, "Search");
    styleTextBox (nameBox, "Preset name");
    nameBox.setSelectAllWhenFocused (true);

    folderFilter.setTooltip ("Show only the presets in one folder (and its sub-folders).");
    saveFolderBox.setTooltip ("The user folder to save into. A name such as Pads/Dark Drone also creates folders.");

    KelmTheme::setColour (list, juce::ListBox::backgroundColourId, juce::Colour (0xff090d1e));
    KelmTheme::setColour (list, juce::ListBox::outlineColourId, juce::Colour (0xff4b3a80));
    list.setOutlineThickness (1);
    list.setRowHeight (rowHeight);

    for (auto* button : { &allButton, &factoryButton, &packsButton, &userButton })
    {
        // A click must not flip these by itself: applyFilter() sets their lit state from filter,
        // so exactly one of the four is lit, even when the lit one is clicked again.
        button->setClickingTogglesState (false);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff1d6f8a));
    }

    auditionToggle.setToggleState (true, juce::dontSendNotification);
    auditionToggle.setTooltip ("On: clicking a preset (or moving with the arrow keys) loads it so it can be heard. "
                               "Off: clicking only selects; LOAD loads it.");
    previewToggle.setTooltip ("Holds middle C while the browser is open, so presets can be heard without a keyboard. "
                              "Stays chosen for the next time the browser is opened, until the plug-in is closed.");
    openFolderButton.setTooltip ("Show the user preset folder.");
    refreshButton.setTooltip ("Look for presets added to the folders since the browser was opened.");

    // Names tests and accessibility can find the parts by.
    title.setComponentID ("title");
    hint.setComponentID ("hint");
    status.setComponentID ("status");
    searchBox.setComponentID ("search");
    nameBox.setComponentID ("name");
    list.setComponentID ("list");
    allButton.setComponentID ("all");
    factoryButton.setComponentID ("factory");
    packsButton.setComponentID ("packs");
    userButton.setComponentID ("user");
    auditionToggle.setComponentID ("audition");
    previewToggle.setComponentID ("preview");
    openFolderButton.setComponentID ("openFolder");
    refreshButton.setComponentID ("refresh");
    loadButton.setComponentID ("load");
    cancelButton.setComponentID ("cancel");
    folderFilter.setComponentID ("folderFilter");
    saveFolderBox.setComponentID ("saveFolder");
    folderLabel.setComponentID ("folderLabel");

    // Clicking a button leaves the keyboard focus where it was (the list, the
    // search or the name), so the arrow keys and typing go on working.
    for (auto* button : std::initializer_list<juce::Button*> {
             &allButton, &factoryButton, &packsButton, &userButton, &auditionToggle, &previewToggle,
             &openFolderButton, &refreshButton, &loadButton, &cancelButton })
        button->setMouseClickGrabsKeyboardFocus (false);

    for (auto* child : std::initializer_list<juce::Component*> {
             &title, &hint, &status, &searchBox, &nameBox, &list, &allButton, &factoryButton, &packsButton,
             &userButton, &auditionToggle, &previewToggle, &openFolderButton, &refreshButton, &loadButton,
             &cancelButton, &folderFilter, &saveFolderBox, &folderLabel })
        addAndMakeVisible (child);

    searchBox.onTextChange = [this] { applyFilter(); };
    // Return only moves the focus to the list; a second Return there reaches returnKeyPressed()
    // and keeps the preset.
    searchBox.onReturnKey = [this] { list.grabKeyboardFocus(); };
    // A focused text editor consumes Escape by default, so handleKey() would not see it. The same
    // holds for the name box below.
    searchBox.onEscapeKey = [this] { if (currentMode == Mode::load) cancel(); };
    nameBox.onReturnKey = [this] { if (currentMode == Mode::save) save(); };
    nameBox.onEscapeKey = [this] { if (currentMode == Mode::save) close(); };
    nameBox.onTextChange = [this] { disarmReplace(); };
    folderFilter.onChange = [this] { applyFilter(); };
    saveFolderBox.onChange = [this] { disarmReplace(); };

    allButton.onClick = [this] { setFilter (Filter::all); };
    factoryButton.onClick = [this] { setFilter (Filter::factory); };
    packsButton.onClick = [this] { setFilter (Filter::packs); };
    userButton.onClick = [this] { setFilter (Filter::user); };

    previewToggle.onClick = [this]
    {
        // The toggle button has already flipped when onClick runs, so this is the new state.
        const bool on = previewToggle.getToggleState();

        if (host.setPreviewRemembered)
            host.setPreviewRemembered (on);

        setPreviewNote (on);
    };

    openFolderButton.onClick = [this]
    {
        if (! host.userPresetDirectory)
            return;

        const auto folder = host.userPresetDirectory();

        // An empty File stands for "no folder known", and the click then does nothing.
        if (folder != juce::File())
            openFolderInFileManager (folder);
    };

    refreshButton.onClick = [this] { rescan(); };

    loadButton.onClick = [this]
    {
        if (currentMode == Mode::load)
            commit();
        else if (currentMode == Mode::save)
            save();
    };

    cancelButton.onClick = [this]
    {
        if (currentMode == Mode::load)
            cancel();
        else
            close();
    };

    setVisible (false);
    setWantsKeyboardFocus (true);
}

PresetBrowser::~PresetBrowser()
{
    // Closing the window keeps what is being auditioned.
    if (currentMode == Mode::load && auditioning && host.commitAudition)
        host.commitAudition();

    // hide() does not run on this path, so the note and the key listener are undone here.
    // parentKeys is a member, and the parent would otherwise keep a pointer to it after it is
    // gone.
    setPreviewNote (false);
    watchParentKeys (false);
    // The list has this object as its model, so it is detached before the members are destroyed.
    list.setModel (nullptr);
}

//==============================================================================
void PresetBrowser::showLoad()
{
    // Must be set before rescan(): getNumRows() answers 0 in any other mode, so the list would
    // take up no rows and the selection below would find nothing to select.
    currentMode = Mode::load;
    auditioning = false;
    auditionedFile = juce::File();
    auditionedInit = false;
    failedValid = false;

    title.setText (host.productName.toUpperCase() + "  PRESET BROWSER", juce::dontSendNotification);
    hint.setText (loadHint, juce::dontSendNotification);
    loadButton.setButtonText ("LOAD");

    // Sent without a change message, so filtering runs once, in rescan(), and not for the search
    // box as well. The type and folder filters are not reset and carry over from the last opening.
    searchBox.setText ({}, false);
    rescan();

    const bool remembered = host.previewRemembered ? host.previewRemembered() : false;
    // The host already knows this choice, so the toggle is set silently and the note is started by
    // hand on the next line.
    previewToggle.setToggleState (remembered, juce::dontSendNotification);
    setPreviewNote (remembered);

    const auto currentFile = host.currentPresetFile ? host.currentPresetFile() : juce::File();
    const auto currentName = host.currentPresetName ? host.currentPresetName() : juce::String();
    int current = -1;

    // Stops at the first match and compares against the filtered rows. If the current preset is
    // hidden by a filter that carried over, current stays -1 and nothing is selected.
    for (size_t i = 0; i < rows.size() && current < 0; ++i)
        if ((currentFile != juce::File() && currentFile == rows[i].file)
            || (rows[i].isDefault && currentName == "Init"))
            current = (int) i;

    // This preset is what the plug-in already holds. An ordinary selection would count as a click
    // and load it again, losing any edits made since.
    selectWithoutAudition (current);
    open();
    // Comes after open(), because a component that is not showing cannot take the keyboard focus.
    list.grabKeyboardFocus();
}

void PresetBrowser::open()
{
    updateStatus();

    if (auto* parent = getParentComponent())
        OverlayGate::setCovered (*parent, true);

    watchParentKeys (true);
    setVisible (true);
    toFront (false);
    // Called by hand because the layout and the visible controls depend on currentMode, and a
    // change of mode alone does not change the bounds.
    resized();
}

//==============================================================================
void PresetBrowser::rescan()
{
    entries.clear();

    // Init has no file for a scan to find, so it is made here and goes in first. A scan that
    // returns 12 presets gives 13 entries, with Init at index 0; without scanPresets, Init is the
    // only one.
    PresetEntry init;
    init.name = "Init";
    init.factory = true;
    init.isDefault = true;
    entries.push_back (init);

    if (host.scanPresets)
        for (const auto& entry : host.scanPresets())
            entries.push_back (entry);

    // Has to come before applyFilter(), which reads the folder chosen in the box that is rebuilt
    // here.
    rebuildFolderFilter();
    applyFilter();
}

void PresetBrowser::setFilter (Filter newFilter)
{
    filter = newFilter;
    rebuildFolderFilter();
    applyFilter();
}

bool PresetBrowser::passesFilter (const PresetEntry& entry) const
{
    switch (filter)
    {
        case Filter::factory: return entry.factory;
        case Filter::packs:   return entry.pack;
        // User presets have no flag of their own: whatever is neither factory nor pack counts as
        // one. Init is flagged as factory, so it shows under ALL and FACTORY.
        case Filter::user:    return ! entry.factory && ! entry.pack;
        case Filter::all:     break;
    }

    return true;
}

void PresetBrowser::rebuildFolderFilter()
{
    // Index 0 is "All folders" and -1 is no selection, so only a real folder is remembered. It is
    // kept by name, because its index can change when the list is rebuilt.
    const auto remembered = folderFilter.getSelectedItemIndex() > 0 ? folderFilter.getText() : juce::String();

    folders.clear();

    for (const auto& entry : entries)
    {
        // Only presets of the chosen type contribute, so the box does not offer folders that would
        // come up empty under that type.
        if (! passesFilter (entry))
            continue;

        // The folder and every folder above it.
        for (auto folder = entry.folder; folder.isNotEmpty();
             folder = folder.containsChar ('/') ? folder.upToLastOccurrenceOf ("/", false, false) : juce::String())
            folders.addIfNotAlreadyThere (folder);
    }

    folders.sortNatural();

    folderFilter.clear (juce::dontSendNotification);
    folderFilter.addItem ("All folders", 1);

    // Combo box item IDs must not be 0, and 1 is taken by "All folders", so folders[0] gets ID 2,
    // folders[1] gets ID 3, and so on.
    for (int i = 0; i < folders.size(); ++i)
        folderFilter.addItem (folders[i], i + 2);

    const auto index = remembered.isNotEmpty() ? folders.indexOf (remembered) : -1;
    // A remembered folder that no longer occurs, for instance after switching from USER to
    // FACTORY, falls back to "All folders".
    folderFilter.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);
    folderFilter.setEnabled (! folders.isEmpty());
}

void PresetBrowser::applyFilter()
{
    allButton.setToggleState (filter == Filter::all, juce::dontSendNotification);
    factoryButton.setToggleState (filter == Filter::factory, juce::dontSendNotification);
    packsButton.setToggleState (filter == Filter::packs, juce::dontSendNotification);
    userButton.setToggleState (filter == Filter::user, juce::dontSendNotification);

    const int selected = selectedRow();
    const bool haveRemembered = juce::isPositiveAndBelow (selected, (int) rows.size());
    // A copy, not a reference, because rows is cleared below while this is still needed to find
    // the preset again.
    const auto remembered = haveRemembered ? rows[(size_t) selected] : PresetEntry();

    const auto query = searchBox.getText().trim();
    const auto folder = folderFilter.getSelectedItemIndex() > 0 ? folderFilter.getText() : juce::String();

    rows.clear();

    for (const auto& entry : entries)
    {
        if (! passesFilter (entry))
            continue;

        // The added slash keeps to whole folder names: choosing "Pads" lets through "Pads" and
        // "Pads/Dark" but not "Pads2".
        if (folder.isNotEmpty() && entry.folder != folder && ! entry.folder.startsWith (folder + "/"))
            continue;

        // The text may match the name or the folder path, so typing "pads" also finds presets with
        // other names inside a Pads folder.
        if (query.isNotEmpty() && ! entry.name.containsIgnoreCase (query) && ! entry.folder.containsIgnoreCase (query))
            continue;

        rows.push_back (entry);
    }

    {
        // When the list shrinks or is deselected it reports a selection change. Without this
        // guard, a preset that merely took over an old row number could be loaded.
        const juce::ScopedValueSetter<bool> quiet (suppressSelection, true);
        list.updateContent();
        list.deselectAllRows();
    }

    if (haveRemembered)
    {
        for (size_t i = 0; i < rows.size(); ++i)
        {
            // The preset is found again at its new row number. If the filters hide it, nothing is
            // selected; what is sounding goes on sounding, but commit() will ask for a selection.
            if (samePreset (rows[i], remembered))
            {
                selectWithoutAudition ((int) i);
                break;
            }
        }
    }

    // The rows can hold other presets even when their number is unchanged, so the list is redrawn
    // in any case.
    list.repaint();
    updateStatus();
}

int PresetBrowser::selectedRow() const
{
    // Gives -1 when nothing is selected, so callers check the range before using it as an index.
    return list.getSelectedRow (0);
}

void PresetBrowser::selectWithoutAudition (int row)
{
    // The list calls selectedRowsChanged() from inside selectRow(), so a guard that lasts for this
    // scope covers it. The status is still updated by that call; only the load is skipped.
    const juce::ScopedValueSetter<bool> quiet (suppressSelection, true);

    if (juce::isPositiveAndBelow (row, (int) rows.size()))
        list.selectRow (row);
    else
        list.deselectAllRows();
}

//==============================================================================
bool PresetBrowser::isAuditioned (const PresetEntry& entry) const
{
    // A preset the plug-in refuses never loads, so it is never the one
    // sounding; and no other row is told by an empty file.
    if (! auditioning || entry.unusable.isNotEmpty())
        return false;

    // Init loads with an empty file, so its own flag tells it apart. The check for an empty file
    // matters after a failed first load, when auditionedFile is still empty too.
    return entry.isDefault ? auditionedInit : (entry.file != juce::File() && entry.file == auditionedFile);
}

void PresetBrowser::auditionRow (int row)
{
    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || ! host.loadEntry)
        return;

    // A copy, so the entry stays valid if one of the callbacks below leads to a rescan that
    // rebuilds rows.
    const auto entry = rows[(size_t) row];

    // Saves a second load, for example on a double-click, where the first click has already loaded
    // the preset.
    if (isAuditioned (entry))
        return;

    // Runs once per opening, before the first load. Clicking A and then B calls beginAudition,
    // loads A and then loads B, so cancelling goes back to the sound from before A, not to A.
    if (! auditioning && host.beginAudition)
        host.beginAudition();

    // Set before the result is known: even when the first load fails, cancel() must still close
    // the audition that beginAudition opened.
    auditioning = true;

    if (host.loadEntry (entry))
    {
        // Updated only on success. After a failed load these still name the last preset that did
        // load, and the dot stays on its row.
        auditionedFile = entry.file;
        auditionedInit = entry.isDefault;
        failedValid = false;
    }
    else
    {
        // The state is what it was; say so while this preset stays selected.
        auto reason = host.statusText ? host.statusText() : juce::String();
        // "Preset load failed: file is damaged" becomes "file is damaged". A status text without
        // the prefix is about something else, so it is dropped and the message ends in a full stop
        // instead.
        reason = reason.startsWith (loadFailurePrefix) ? reason.substring (loadFailurePrefix.length()).trim() : juce::String();

        failedValid = true;
        // The whole entry is kept, not its row number, so updateStatus() can still recognise it
        // after filtering has moved it.
        failedEntry = entry;
        failedText = "Could not load \"" + entry.name + "\"" + (reason.isNotEmpty() ? ": " + reason : juce::String ("."))
                   + "  Choose another preset, or CANCEL to go back.";
    }

    // Moves the dot from the row that was sounding to the new one.
    list.repaint();
    updateStatus();

    if (onStateChanged)
        onStateChanged();
}

void PresetBrowser::commit()
{
    const int selected = selectedRow();

    if (! juce::isPositiveAndBelow (selected, (int) rows.size()))
    {
        status.setText ("Select a preset first.", juce::dontSendNotification);
        return;
    }

    // A copy, because auditionRow() calls out to the host and to onStateChanged, and the entry is
    // compared again after it.
    const auto entry = rows[(size_t) selected];

    // Needed when audition on click is off, or when the selection was restored without loading, so
    // the selected row is not the one sounding.
    if (! isAuditioned (entry))
        auditionRow (selected);

    // A preset that did not load is not kept, and neither is whatever was
    // auditioned before it: the browser stays open with the failure shown,
    // and CANCEL still returns to the state from before the first audition.
    if (host.loadEntry && ! isAuditioned (entry))
        return;

    if (auditioning && host.commitAudition)
        host.commitAudition();

    // Cleared before hide(), so a listener called from there already sees the audition as over.
    auditioning = false;
    hide();
}

void PresetBrowser::cancel()
{
    // If nothing was auditioned, no state was set aside and the sound is unchanged, so there is
    // nothing to go back to.
    if (auditioning && host.cancelAudition)
        host.cancelAudition();

    auditioning = false;
    hide();
}

void PresetBrowser::close()
{
    // Unlike commit() and cancel(), this settles no audition; the buttons and keys here use it
    // only outside load mode.
    hide();
}

void PresetBrowser::hide()
{
    // Set first, so that any key or list callback arriving during the steps below finds the
    // browser closed.
    currentMode = Mode::hidden;
    failedValid = false;
    setPreviewNote (false);
    watchParentKeys (false);
    setVisible (false);

    if (auto* parent = getParentComponent())
    {
        OverlayGate::setCovered (*parent, false);
        parent->repaint();
    }

    // Comes last, so the listener sees the browser hidden and the parent uncovered.
    if (onStateChanged)
        onStateChanged();
}

void PresetBrowser::setPreviewNote (bool shouldSound)
{
    // A release can arrive with no note held: hide() sends one even with the preview off, and the
    // destructor may send another. The host's function has to accept that.
    if (host.previewNote)
        host.previewNote (shouldSound);
}

void PresetBrowser::updateStatus()
{
    if (currentMode == Mode::load)
    {
        const int selected = selectedRow();
        // The failure is tied to the preset it belongs to: selecting another row brings the counts
        // back, and returning to the failed one without a new load shows the message again.
        const bool showFailure = failedValid && juce::isPositiveAndBelow (selected, (int) rows.size())
                              && samePreset (rows[(size_t) selected], failedEntry);

        KelmTheme::setColour (status, juce::Label::textColourId,
                              showFailure ? juce::Colour (0xffffb84d) : white.withAlpha (0.82f));

        if (showFailure)
        {
            status.setText (failedText, juce::dontSendNotification);
            return;
        }

        int factoryCount = 0, packCount = 0, userCount = 0;

        // Counts entries, not rows, so the totals do not change with the filters. Init is left out
        // of the three totals.
        for (const auto& entry : entries)
        {
            if (entry.isDefault)
                continue;

            if (entry.factory)
                ++factoryCount;
            else if (entry.pack)
                ++packCount;
            else
                ++userCount;
        }

        juce::String text;

        // Until something has loaded there is nothing to name.
        if (auditioning && (auditionedInit || auditionedFile != juce::File()))
            text << "AUDITIONING:  " << (auditionedInit ? juce::String ("Init") : auditionedFile.getFileNameWithoutExtension())
                 << "     ";

        text << factoryCount << " factory, " << packCount << " pack, " << userCount << " user preset"
             << (userCount == 1 ? "" : "s");

        // Both sizes include Init here. With Init, 10 factory, 2 pack and 1 user preset there are
        // 14 entries; the USER filter leaves one row, giving "10 factory, 2 pack, 1 user preset
        // (1 shown)".
        if (rows.size() < entries.size())
            text << "  (" << (int) rows.size() << " shown)";

        status.setText (text, juce::dontSendNotification);
    }
    else if (currentMode == Mode::save)
    {
        KelmTheme::setColour (status, juce::Label::textColourId, white.withAlpha (0.82f));

        // While a replace is armed, the text already in the status line is left alone.
        if (! replaceArmed)
            status.setText ("Saves to:  " + saveFolder().getFullPathName(), juce::dontSendNotification);
    }
}

//==============================================================================
int PresetBrowser::getNumRows()
{
    return currentMode == Mode::load ? (int) rows.size() : 0;
}

void PresetBrowser::selectedRowsChanged (int lastRowSelected)
{
    // A load needs all four: a change not made by the code itself, load mode, audition on click,
    // and a real row. The row is -1 when the selection was cleared.
    if (! suppressSelection && currentMode == Mode::load && auditionToggle.getToggleState()
        && juce::isPositiveAndBelow (lastRowSelected, (int) rows.size()))
        auditionRow (lastRowSelected);

    // Runs even when no load does, so the failure message appears and goes with the selection.
    updateStatus();
}

void PresetBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // commit() works on the selected row, which the first click of the pair has already set; the
    // row passed in is only checked.
    if (juce::isPositiveAndBelow (row, (int) rows.size()))
        commit();
}

void PresetBrowser::returnKeyPressed (int)
{
    commit();
}

//==============================================================================
void PresetBrowser::watchParentKeys (bool shouldWatch)
{
    // Removing first means a repeated call never leaves the listener added twice. It is taken off
    // the component it was added to, even if the browser has since moved to another parent, and
    // the safe pointer is null if that component has been deleted.
    if (watchedParent != nullptr)
        watchedParent->removeKeyListener (&parentKeys);

    watchedParent = shouldWatch ? getParentComponent() : nullptr;

    if (watchedParent != nullptr)
        watchedParent->addKeyListener (&parentKeys);
}

bool PresetBrowser::keyPressed (const juce::KeyPress& key)
{
    return handleKey (key);
}

bool PresetBrowser::handleKey (const juce::KeyPress& key)
{
    // With the browser closed, keys must pass on to the editor and the host as usual.
    if (currentMode == Mode::hidden)
        return false;

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        if (currentMode == Mode::load)
            cancel();
        else
            hide();

        return true;
    }

    // Nothing typed while the browser is open reaches the window behind it.
    return true;
}

bool PresetBrowser::keyStateChanged (bool)
{
    // Matches handleKey(): key-down and key-up changes are swallowed for as long as the browser is
    // open.
    return currentMode != Mode::hidden;
}

void PresetBrowser::mouseDown (const juce::MouseEvent& e)
{
    // Only a press on the dimmed area around the card closes the browser. Labels let presses
    // through to this component, and the card test keeps those from counting as outside.
    if (e.eventComponent != this || cardArea.contains (e.getPosition()))
        return;

    if (currentMode == Mode::load)
        cancel();
    else
        hide();
}

//==============================================================================
void PresetBrowser::resized()
{
    const int width = getWidth(), height = getHeight();
    const bool loadMode = currentMode == Mode::load;

    // Between the limits the width follows the window without a jump: 560 gives 520, 800 gives 720
    // and 1200 gives 820. The load card's height works the same way, so a window 600 high gives
    // 530; the save card is always 290.
    const int cardWidth = width < 600 ? 520 : (width < 900 ? width - 80 : 820);
    const int cardHeight = ! loadMode ? 290 : (height < 450 ? 380 : (height < 750 ? height - 70 : 680));

    cardArea = { width / 2 - cardWidth / 2, height / 2 - cardHeight / 2, cardWidth, cardHeight };

    auto inner = cardArea.reduced (22, 18);
    title.setBounds (inner.removeFromTop (28));
    hint.setBounds (inner.removeFromTop (36));
    inner.removeFromTop (6);

    // The button strip is cut from the bottom first, so the status line ends up directly above it.
    // Cancel is likewise cut from the right before the load button, which puts it in the corner.
    auto strip = inner.removeFromBottom (38);
    status.setBounds (inner.removeFromBottom (28));

    cancelButton.setBounds (strip.removeFromRight (104).reduced (3));
    loadButton.setBounds (strip.removeFromRight (112).reduced (3));

    if (loadMode)
    {
        openFolderButton.setBounds (strip.removeFromLeft (116).reduced (3));
        refreshButton.setBounds (strip.removeFromLeft (92).reduced (3));
        strip.removeFromLeft (8);
        auditionToggle.setBounds (strip.removeFromLeft (170).reduced (3, 6));
        previewToggle.setBounds (strip.removeFromLeft (140).reduced (3, 6));

        auto top = inner.removeFromTop (32);
        allButton.setBounds (top.removeFromLeft (80).reduced (2));
        factoryButton.setBounds (top.removeFromLeft (100).reduced (2));
        packsButton.setBounds (top.removeFromLeft (80).reduced (2));
        userButton.setBounds (top.removeFromLeft (80).reduced (2));

        // Search takes half of what the four type buttons leave, at most 220, and the folder box
        // shares the rest. On an 820 card, 776 inside leaves 436: search gets 218, the gap 6, and
        // the folder box 202 of the remaining 212. On a 520 card they get 68 and 52.
        searchBox.setBounds (top.removeFromRight (juce::jmin (top.getWidth() / 2, 220)).reduced (2));
        top.removeFromRight (juce::jmin (6, top.getWidth()));
        const int left = top.getWidth();
        folderFilter.setBounds (top.removeFromRight (left >= 230 ? 220 : juce::jmax (0, left - 10)).reduced (2));

        inner.removeFromTop (6);
        list.setBounds (inner.reduced (0, 2));
    }
    else
    {
        auto top = inner.removeFromTop (32);
        folderLabel.setBounds (top.removeFromLeft (60));
        saveFolderBox.setBounds (top.reduced (0, 2));
        inner.removeFromTop (8);
        nameBox.setBounds (inner.removeFromTop (38));
    }

    // Neither set is shown while the mode is hidden, since loadMode and saveMode are then both
    // false.
    const bool saveMode = currentMode == Mode::save;

    for (auto* child : std::initializer_list<juce::Component*> {
             &searchBox, &list, &allButton, &factoryButton, &packsButton, &userButton, &auditionToggle,
             &previewToggle, &openFolderButton, &refreshButton, &folderFilter })
        child->setVisible (loadMode);

    for (auto* child : std::initializer_list<juce::Component*> { &nameBox, &saveFolderBox, &folderLabel })
        child->setVisible (saveMode);
}

void PresetBrowser::paint (juce::Graphics& g)
{
    g.fillAll (themed (juce::Colours::black.withAlpha (0.74f)));

    const auto card = cardArea.toFloat();
    g.setColour (themed (0xff0e142c));
    g.fillRoundedRectangle (card, 12.0f);

    g.setColour (themed (0xff57d8ff).withAlpha (0.95f));
    // Inset by half a pixel on each side to keep the outline close to the card's edge. The lower
    // limit of 0 covers an empty cardArea, whose width less one would be negative.
    g.drawRoundedRectangle ({ card.getX() + 0.5f, card.getY() + 0.5f,
                              juce::jmax (0.0f, card.getWidth() - 1.0f), juce::jmax (0.0f, card.getHeight() - 1.0f) },
                            12.0f, 1.5f);
}

void PresetBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // A list box may ask for a row past the end of the model, so the index is checked before use.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;

    const auto& entry = rows[(size_t) row];

    if (rowIsSelected)
    {
        g.setColour (themed (0xff4f3b93));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) (width - 4), (float) (height - 4), 5.0f);
    }
    else if (row % 2 == 1)
    {
        g.setColour (themed (white.withAlpha (0.035f)));
        g.fillRect (0, 0, width, height);
    }

    juce::Rectangle<int> content (12, 0, juce::jmax (width - 24, 0), height);

    // Type tag.
    juce::String tag;
    juce::Colour tagColour;

    // Init also has its factory flag set, so it has to be tested first or it would be tagged
    // FACTORY.
    if (entry.isDefault)       { tag = "DEFAULT"; tagColour = themed (0xff57d8ff).withAlpha (0.65f); }
    else if (entry.factory)    { tag = "FACTORY"; tagColour = themed (0xff57d8ff).withAlpha (0.65f); }
    else if (entry.pack)       { tag = "PACK";    tagColour = themed (0xffffb84d).withAlpha (0.8f); }
    else                       { tag = "USER";    tagColour = themed (0xffff55db).withAlpha (0.75f); }

    const auto tagArea = content.removeFromRight (juce::jmin (80, content.getWidth()));
    g.setColour (tagColour);
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.drawText (tag, tagArea, juce::Justification::centredRight, true);

    // The dot of the preset that is sounding.
    if (isAuditioned (entry))
    {
        g.setColour (themed (0xffffe49b));
        // The dot spans x from 12 to 19, inside the 14 pixels cut off below. Text therefore starts
        // at 26 whether or not a row has the dot, and names do not shift when it moves.
        g.fillEllipse (12.0f, (float) height * 0.5f - 3.5f, 7.0f, 7.0f);
    }

    content.removeFromLeft (14);

    if (entry.folder.isNotEmpty())
    {
        // "Pads/Dark" is drawn as "Pads  /  Dark  /  ", ahead of the name.
        const auto prefix = entry.folder.replace ("/", "  /  ") + "  /  ";
        const juce::Font font (12.0f);
        const int wanted = juce::roundToInt (font.getStringWidthFloat (prefix)) + 2;
        // The folder gets at most half of the space, so a long path is cut short before it can
        // push the name out. In a row 400 wide, 282 is left after the margins, tag and dot, so the
        // folder takes up to 141.
        const int prefixWidth = juce::jmin (wanted, content.getWidth() / 2, content.getWidth());

        g.setColour (themed (white.withAlpha (0.45f)));
        g.setFont (font);
        g.drawText (prefix, content.removeFromLeft (prefixWidth), juce::Justification::centredLeft, true);
    }

    g.setColour (themed (rowIsSelected ? white : white.withAlpha (0.86f)));
    g.setFont (juce::Font (13.5f, rowIsSelected ? juce::Font::bold : juce::Font::plain));
    g.drawText (entry.name, content, juce::Justification::centredLeft, true);
}

} // namespace Kelmora
