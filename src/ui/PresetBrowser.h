#pragma once

#include "ui/OverlayGate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

class KelmoraAudioProcessor;

namespace Kelmora
{
/** One row of the preset browser. */
struct PresetEntry
{
    juce::String name;
    juce::File file;           ///< empty for the Init row
    bool factory = false;      ///< lies in the factory preset folder (the Init row counts as factory)
    bool isDefault = false;    ///< true only for the Init row
    juce::String folder;       ///< folder relative to its preset root, "/"-separated; empty at top level
    bool pack = false;         ///< lies in the pack preset folder
    juce::String unusable;     ///< why the preset cannot be loaded (its file name), with file empty; empty otherwise
    std::string unusableBytes; ///< with unusable: the path's bytes, which tell such presets apart; empty otherwise
};

/** The modal preset overlay of the editor window: it lists every preset with
    a type filter, a folder filter and a search, auditions the clicked preset
    at once (LOAD keeps it, CANCEL goes back to the sound from before the
    browser opened), and saves the current state into the user folders with a
    two-step REPLACE for existing files.

    It is its own list model. The editor owns one for its whole life as a
    hidden child over its content and opens it with showLoad() or showSave().
    It is not "always on top": it brings itself to the front of its siblings
    when it opens, so layers the editor raises later (the settings panel and
    what lies over it) stay above it. While it is open it marks its parent with
    "kelmOverlayOpen" and takes every key, so none reaches the editor or the
    host behind it. Message thread only. */
class PresetBrowser : public juce::Component,
                      public juce::ListBoxModel
{
public:
    enum class Filter { all = 0, factory = 1, packs = 2, user = 3 };
    enum class Mode { hidden = 0, load = 1, save = 2 };

    /** What the browser needs of its owner. Every function may be empty: an
        empty action is skipped and an empty getter gives an empty value. Only
        auditions need loadEntry. */
    struct Host
    {
        juce::String productName;                              ///< "Kelmora"
        juce::String presetExtension;                          ///< ".kmpreset"
        std::function<std::vector<PresetEntry>()> scanPresets; ///< the Factory, Packs and User presets
        std::function<juce::File()> userPresetDirectory;
        std::function<juce::String()> currentPresetName;
        std::function<juce::File()> currentPresetFile;
        std::function<void()> beginAudition;                   ///< keep the state to return to
        std::function<bool (const PresetEntry&)> loadEntry;    ///< load a row; true on success
        std::function<void()> commitAudition;                  ///< keep what was auditioned
        std::function<void()> cancelAudition;                  ///< go back to the kept state
        std::function<bool (const juce::File&)> savePreset;
        std::function<void (bool)> previewNote;                ///< hold (true) or release middle C
        std::function<bool()> previewRemembered;
        std::function<void (bool)> setPreviewRemembered;
        /** The owner's status text, read after a load failed to say why
            ("Preset load failed: " and the reason). */
        std::function<juce::String()> statusText;
    };

    explicit PresetBrowser (Host host);
    ~PresetBrowser() override;

    /** Called after every audition attempt, after commit, cancel and close,
        and after a successful save. */
    std::function<void()> onStateChanged;

    //==========================================================================
    void showLoad();
    void showSave();

    void rescan();
    void setFilter (Filter);
    bool passesFilter (const PresetEntry&) const;
    void rebuildFolderFilter();
    void applyFilter();
    void auditionRow (int row);
    /** Keeps the selected preset (loading it first when it is not the one
        auditioned last) and closes. A preset that does not load, one the
        plug-in refuses among them, keeps the browser open with its failure
        shown, and keeps nothing auditioned before it; CANCEL still goes back. */
    void commit();
    void cancel();
    void close();
    void updateStatus();
    void setPreviewNote (bool shouldSound);

    void rebuildSaveFolders();
    juce::File saveFolder() const;
    /** Typed text as a clean relative preset path such as "Pads/Dark Drone":
        no reserved characters, no runs of underscores, no empty, "." or ".."
        parts, each part trimmed and at most 96 characters. */
    static juce::String safeName (juce::String text);
    void save();

    //==========================================================================
    Mode getMode() const noexcept { return currentMode; }
    Filter getFilter() const noexcept { return filter; }
    const std::vector<PresetEntry>& getEntries() const noexcept { return entries; }
    const std::vector<PresetEntry>& getRows() const noexcept { return rows; }
    const juce::StringArray& getFolders() const noexcept { return folders; }
    const juce::StringArray& getSaveFolders() const noexcept { return saveFolders; }
    bool isAuditioning() const noexcept { return auditioning; }
    const juce::File& getAuditionedFile() const noexcept { return auditionedFile; }
    bool isAuditionedInit() const noexcept { return auditionedInit; }
    bool isReplaceArmed() const noexcept { return replaceArmed; }
    juce::Rectangle<int> getCardArea() const noexcept { return cardArea; }
    juce::String getStatusText() const { return status.getText(); }

    //==========================================================================
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;

    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool isAuditioned (const PresetEntry&) const;
    void hide();
    void open();
    void disarmReplace();
    int selectedRow() const;
    void selectWithoutAudition (int row);
    bool handleKey (const juce::KeyPress&);

    /** While the browser is open it listens to its parent's keys too, so a
        key aimed at the window behind it (focus left on a control there, or
        on the window itself) is taken as well. */
    struct ParentKeys final : public juce::KeyListener
    {
        explicit ParentKeys (PresetBrowser& b) : browser (b) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return browser.handleKey (key); }
        bool keyStateChanged (bool, juce::Component*) override { return browser.currentMode != Mode::hidden; }
        PresetBrowser& browser;
    };

    void watchParentKeys (bool shouldWatch);

    Host host;
    ParentKeys parentKeys { *this };
    juce::Component::SafePointer<juce::Component> watchedParent;

    Mode currentMode = Mode::hidden;
    Filter filter = Filter::all;
    std::vector<PresetEntry> entries;
    std::vector<PresetEntry> rows;
    bool auditioning = false;
    juce::File auditionedFile;
    bool auditionedInit = false;
    bool replaceArmed = false;
    bool suppressSelection = false;
    juce::Rectangle<int> cardArea;
    juce::StringArray folders;
    juce::StringArray saveFolders;

    // The row whose load failed last and why; shown while that row is selected.
    bool failedValid = false;
    PresetEntry failedEntry;
    juce::String failedText;

    juce::Label title, hint, status;
    juce::TextEditor searchBox, nameBox;
    juce::ListBox list { "Presets", this };
    juce::TextButton allButton { "ALL" }, factoryButton { "FACTORY" }, packsButton { "PACKS" }, userButton { "USER" };
    juce::ToggleButton auditionToggle { "AUDITION ON CLICK" }, previewToggle { "PREVIEW NOTE" };
    juce::TextButton openFolderButton { "OPEN FOLDER" }, refreshButton { "REFRESH" };
    juce::TextButton loadButton { "LOAD" }, cancelButton { "CANCEL" };
    juce::ComboBox folderFilter, saveFolderBox;
    juce::Label folderLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

/** The browser's record bound to a processor's preset operations, as the
    editor hands it over. The processor must outlive the browser. */
PresetBrowser::Host presetBrowserHost (KelmoraAudioProcessor& processor);

} // namespace Kelmora
