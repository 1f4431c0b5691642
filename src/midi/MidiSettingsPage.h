#pragma once

#include "midi/MidiMapModel.h"
#include "midi/MidiMapStore.h"
#include "ui/EditorTick.h"
#include "ui/KelmTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace Kelmora
{
/** The MIDI page of the settings panel: the 32 slots of the controller map as
    rows (parameter, controller, SET, LEARN, channel, INVERT, PICKUP, CLEAR)
    under a header with the scope, AUTO CC, CLEAR ALL and the map files.

    Every action reports in the status line at the bottom. Actions that
    replace or overwrite something ask first in a confirm strip that takes
    the status line's place; at most one question stands at a time.

    The page keeps no copy of the map: ten times a second, while it shows, it
    compares the map's generation, the armed learn slot and the map name with
    what it last showed, and redraws only when one of them changed. Menus
    open asynchronously and do nothing once the page is gone. It reaches the
    map only through its Host (bound to a map in midi/MidiPageHost.cpp).
    Message thread only. */
class MidiSettingsPage : public juce::Component,
                         public KelmTheme::Themeable
{
public:
    /** What the page asks of the controller map. Every function is called
        on the message thread. Each starts as a harmless stand-in for a map
        that has nothing: no targets, empty slots, no learn, the INSTANCE
        scope, no saved maps, every action refused or skipped; a binder
        replaces them, and none may be set empty. */
    struct Host
    {
        /** The product, as the scope menu names it ("shared by every ... instance"). */
        juce::String productName;

        /** Every mappable parameter, in the map's order. */
        std::function<const std::vector<KelmoraMidi::Target>&()> targets = []() -> const std::vector<KelmoraMidi::Target>&
        {
            static const std::vector<KelmoraMidi::Target> none;
            return none;
        };
        /** Raised after every change of the slots; polled ten times a second. */
        std::function<int()> generation = [] { return 0; };
        std::function<KelmoraMidi::Slot (int slot)> getSlot = [] (int) { return KelmoraMidi::Slot {}; };
        /** The display name of the slot's target, empty without one. */
        std::function<juce::String (int slot)> slotTargetName = [] (int) { return juce::String(); };
        /** The controller of the slot that maps the parameter, -1 when none. */
        std::function<int (const juce::String& parameterId)> ccForParameter = [] (const juce::String&) { return -1; };

        /** Begins a named undo step for the setSlot that follows. */
        std::function<void (const juce::String& name)> beginTransaction = [] (const juce::String&) {};
        std::function<void (int slot, KelmoraMidi::Slot)> setSlot = [] (int, KelmoraMidi::Slot) {};
        /** Empties the slot as one undo step. */
        std::function<void (int slot)> clearSlot = [] (int) {};
        /** Empties every slot as one undo step. */
        std::function<void()> clearAll = [] {};
        /** Gives the slot a target as one undo step, arming learn when asked
            and the slot has no controller; false for an unknown target. */
        std::function<bool (int slot, const juce::String& parameterId, bool armLearnIfNoController)> assignTargetToSlot =
            [] (int, const juce::String&, bool) { return false; };
        /** Writes the auto-CC entries as one undo step; how many were written. */
        std::function<int (const std::vector<KelmoraMidi::AutoAssignment>&)> autoAssign =
            [] (const std::vector<KelmoraMidi::AutoAssignment>&) { return 0; };

        /** The slot learn waits for, -1 when none. */
        std::function<int()> armedLearnSlot = [] { return -1; };
        /** Arms learn for the slot's target; false when it has none. */
        std::function<bool (int slot)> armLearnForSlot = [] (int) { return false; };
        std::function<void()> cancelLearn = [] {};

        std::function<KelmoraMidi::Scope()> scope = [] { return KelmoraMidi::Scope::INSTANCE; };
        std::function<void (KelmoraMidi::Scope, bool loadExisting)> setScope = [] (KelmoraMidi::Scope, bool) {};
        std::function<bool()> hasSavedGlobalMap = [] { return false; };
        /** Replaces the global map with this one; false with the reason. */
        std::function<bool (juce::String& error)> copyCurrentToGlobal = [] (juce::String&) { return false; };

        std::function<juce::String()> mapName = [] { return juce::String(); };
        std::function<void (const juce::String&)> setMapName = [] (const juce::String&) {};
        std::function<bool (const juce::String& name)> mapExists = [] (const juce::String&) { return false; };
        std::function<juce::StringArray()> savedMapNames = [] { return juce::StringArray(); };
        /** Saves the map under the name; false with the reason. */
        std::function<bool (const juce::String& name, bool overwrite, juce::String& error)> saveMap =
            [] (const juce::String&, bool, juce::String&) { return false; };
        /** Loads a listed map; false with the reason. */
        std::function<bool (const juce::String& name, juce::String& error)> loadMap =
            [] (const juce::String&, juce::String&) { return false; };
        /** What a map file write last had to tell the user, once; empty when nothing. */
        std::function<juce::String()> takeFileNotice = [] { return juce::String(); };
        /** Opens the maps folder in the file manager. */
        std::function<bool()> openMapFolder = [] { return false; };
    };

    /** What the page is given besides the map. */
    struct Options
    {
        /** The auto-CC template, asked for each time AUTO CC is confirmed; may be empty. */
        std::function<std::vector<KelmoraMidi::AutoAssignment>()> autoCcAssignments;
        /** AUTO CC's tooltip and the tail of its question. */
        juce::String autoCcDescription;
    };

    /** One slot of the map. */
    class Row : public juce::Component
    {
    public:
        Row (MidiSettingsPage& page, int slot);
        ~Row() override;

        /** Reads the slot and writes the controls, without notification. */
        void update();
        /** Writes the row's channel, invert and pickup into the slot as one
            undo step of that name. */
        void push (const juce::String& transactionName);

        void paint (juce::Graphics&) override;
        void resized() override;

        int getSlotIndex() const noexcept { return slotIndex; }
        bool hasTarget() const noexcept { return targetSet; }
        bool isMapped() const noexcept { return mapped; }
        bool isArmed() const noexcept { return armed; }
        const juce::String& getTargetName() const noexcept { return targetName; }
        const juce::String& getGroupText() const noexcept { return groupText; }
        const juce::String& getControllerText() const noexcept { return controllerText; }

        /** The texts the row draws in its parameter and controller columns. */
        juce::String parameterText() const;
        juce::String controllerColumnText() const;

        juce::TextButton setButton { "SET" };
        juce::TextButton learnButton { "LEARN" };
        juce::TextButton invertButton { "INVERT" };
        juce::TextButton pickupButton { "PICKUP" };
        juce::TextButton clearButton { "CLEAR" };
        juce::ComboBox channelBox;

    private:
        void learnClicked();
        void clearClicked();
        /** The part of the row left of the controls: slot number, parameter, controller. */
        juce::Rectangle<int> textArea() const;

        MidiSettingsPage& page;
        const Host& host;
        const int slotIndex;
        bool targetSet = false;
        bool mapped = false;
        bool armed = false;
        bool updating = false;
        juce::String targetName, groupText, controllerText;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    MidiSettingsPage (Host host, Options options);

    static constexpr int numSlots = KelmoraMidi::MapModel::numSlots;
    ~MidiSettingsPage() override;

    /** Shows the text in the status line at once (also while the confirm
        strip hides the line). */
    void setStatus (const juce::String& text);

    /** Redraws every row and the header state from the map. */
    void refresh();

    /** Opens (or replaces) the confirm strip: the question, a button naming
        the action, and CANCEL. Only that button runs the action. */
    void confirm (const juce::String& message, const juce::String& buttonText, std::function<void()> action);
    /** Closes the confirm strip and drops its action. */
    void endConfirm();

    /** Switches the scope and reports it. */
    void changeScope (KelmoraMidi::Scope scope, bool loadExisting);

    void showScopeMenu();
    void saveMap();
    void showLoadMenu();
    void showSetMenu (int slot, juce::Component& anchor);

    /** The menus as they are shown, and what each choice does. */
    juce::PopupMenu buildScopeMenu() const;
    juce::PopupMenu buildSetMenu (int slot) const;
    juce::PopupMenu buildLoadMenu (const juce::StringArray& names) const;
    void scopeMenuChosen (int result);
    void existingGlobalMenuChosen (int result);
    void setMenuChosen (int slot, int result);
    void loadMenuChosen (const juce::StringArray& names, int result);

    //==========================================================================
    juce::String getStatusText() const { return statusLabel.getText(); }
    bool isConfirmOpen() const { return confirmLabel.isVisible(); }
    juce::String getConfirmText() const { return confirmLabel.getText(); }
    juce::String getConfirmButtonText() const { return confirmButton.getButtonText(); }
    Row& getRow (int slot) const { return *rows[(size_t) slot]; }
    juce::Viewport& getRowsViewport() noexcept { return rowsViewport; }
    juce::TextEditor& getMapNameEditor() noexcept { return mapNameEditor; }
    juce::Rectangle<int> getListHeaderArea() const noexcept { return listHeaderArea; }

    /** The name field's placeholder and typed text in the theme's colours. */
    void themeChanged() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int rowHeight = 32;
    static constexpr int minimumRowWidth = 700;

private:
    void timerCallback();
    void confirmClicked();
    void askAutoCc();
    void askClearAll();
    /** Shows a menu under a control of this page; the choice reaches the
        handler only while the page exists. */
    void showMenu (juce::PopupMenu menu, juce::Component& anchor, std::function<void (MidiSettingsPage&, int)> handler);

    const Host host;
    Options options;

    juce::Label titleLabel;
    juce::Label descriptionLabel;
    juce::Label statusLabel;
    juce::Label confirmLabel;
    juce::TextButton scopeButton;
    juce::TextButton autoCcButton { "AUTO CC" };
    juce::TextButton clearAllButton { "CLEAR ALL" };
    juce::TextButton saveMapButton { "SAVE MAP" };
    juce::TextButton loadMapButton { "LOAD MAP" };
    juce::TextButton folderButton { "FOLDER" };
    juce::TextButton confirmButton;
    juce::TextButton cancelButton { "CANCEL" };
    juce::TextEditor mapNameEditor;
    juce::Viewport rowsViewport;
    juce::Component rowsContainer;
    std::array<std::unique_ptr<Row>, numSlots> rows;
    std::function<void()> pendingAction;
    juce::Rectangle<int> listHeaderArea;
    juce::String shownMapName;
    int seenGeneration = -1;
    int seenArmedSlot = -2;

    Kelmora::EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSettingsPage)
};
} // namespace Kelmora
