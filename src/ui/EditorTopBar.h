#pragma once

#include "core/NameBytes.h"
#include "ui/FileDialog.h"
#include "ui/IconButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Kelmora
{
/** The row of buttons under the banner: LOAD SAMPLE and CLEAR with the
    sample's name on the left; LOAD, SAVE and INIT, undo and redo, SETTINGS
    and HELP on the right.

    Its controls are children of the editor, added and placed by it, so they
    are scaled with the rest of the content. The buttons that open something
    the editor owns (the preset browser, the settings panel, the manual, the
    tooltips) call the editor through the on... functions. Message thread only. */
class EditorTopBar
{
public:
    /** What the top bar needs of the instrument. Missing functions do nothing. */
    struct Host
    {
        /** Undo and redo, one step each. */
        std::function<void()> undo, redo;
        /** Returns the whole instrument to Init, keeping the loaded sample or not. */
        std::function<void (bool keepSample)> loadInit;
        /** The folder the sample chooser opens in. */
        std::function<juce::File()> sampleBrowseFolder;
        /** A sample the user chose: remembers its folder and loads it in the
            background; or says why the plug-in refuses it. */
        std::function<void (const NameBytes::Named&)> loadSample;
        /** Clears the sample, one undo step. */
        std::function<void()> clearSample;
    };

    explicit EditorTopBar (Host host);
    ~EditorTopBar();

    /** LOAD (false) and SAVE (true). */
    std::function<void (bool saveMode)> onPresetBrowser;
    /** SETTINGS. */
    std::function<void()> onSettings;
    /** HELP's left-click, after it switched help mode over. */
    std::function<void()> onHelpMode;
    /** HELP's right-click. */
    std::function<void()> onManual;
    /** CLEAR's left-click, just before the sample is cleared. */
    std::function<void()> onClearSample;
    /** CLEAR's right-click. */
    std::function<void()> onClearRightClick;

    /** Adds the controls to the editor in this order: LOAD, SAVE, INIT, undo
        and redo, SETTINGS, HELP, the banner's toggle (which sits at the row's
        right end), LOAD SAMPLE, CLEAR and the sample's name. */
    void addTo (juce::Component& editor, juce::Component& bannerToggle);

    /** Places the controls in the editor's logical pixels. */
    struct Bounds
    {
        juce::Rectangle<int> loadSample, clear, sampleLabel;
        juce::Rectangle<int> load, save, init;
        juce::Rectangle<int> help, settings, undoRedo;
    };
    void setBounds (const Bounds&);

    /** Shows the loaded sample's name; an empty file shows that none is loaded. */
    void showSample (const juce::File& loadedFile);

    /** One tick of the editor: ends the redo flash. */
    void tick();

    /** True while help mode is on. */
    bool isHelpModeOn() const { return helpButton.getToggleState(); }
    juce::Component& getHelpButton() noexcept { return helpButton; }
    /** LOAD SAMPLE's file dialog. */
    FileDialog& getSampleDialog() noexcept { return sampleDialog; }

private:
    void openSampleChooser();

    const Host host;
    juce::TextButton loadButton { "LOAD" };
    juce::TextButton saveButton { "SAVE" };
    DualClickTextButton initButton { "INIT" };
    std::unique_ptr<SvgIconButton> undoRedoButton;
    CogButton settingsButton { "Settings" };
    SvgIconButton helpButton;
    juce::TextButton loadSampleButton { "LOAD SAMPLE" };
    DualClickTextButton clearButton { "CLEAR" };
    juce::Label sampleLabel;
    FileDialog sampleDialog;
    int undoFlashTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (EditorTopBar)
};
} // namespace Kelmora
