#pragma once

#include "midi/MidiMapping.h"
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
    open asynchronously and do nothing once the page is gone. Message thread
    only. */
class MidiSettingsPage : public juce::Component,
                         public KelmTheme::Themeable
{
public:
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
        KelmoraMidi::Manager& manager;
        const int slotIndex;
        bool targetSet = false;
        bool mapped = false;
        bool armed = false;
        bool updating = false;
        juce::String targetName, groupText, controllerText;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    MidiSettingsPage (KelmoraMidi::Manager& manager, Options options);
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

    KelmoraMidi::Manager& manager;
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
    std::array<std::unique_ptr<Row>, KelmoraMidi::Manager::numSlots> rows;
    std::function<void()> pendingAction;
    juce::Rectangle<int> listHeaderArea;
    juce::String shownMapName;
    int seenGeneration = -1;
    int seenArmedSlot = -2;

    Kelmora::EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSettingsPage)
};
} // namespace Kelmora
