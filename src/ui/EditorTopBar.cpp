/*
 * Turns clicks on the row of buttons into calls to the instrument (host) or to the editor (the
 * on... functions). The constructor wires the handlers once, but they look up the on... functions
 * at click time, so the editor can assign those after construction. The bar has no timer: the
 * editor drives tick(), which ends the flash a redo starts through undoFlashTicks. A sample choice
 * runs through the file dialog and comes back later as a call to host.loadSample.
 */
#include "ui/EditorTopBar.h"

#include "core/EmbeddedFiles.h"
#include "core/NameBytes.h"
#include "ui/KelmTheme.h"

namespace Kelmora
{
namespace
{
constexpr const char* loadTooltip = "Open the preset browser. Click a preset to hear it; LOAD keeps it, CANCEL goes back.";
constexpr const char* saveTooltip = "Save the current state as a user preset.";
constexpr const char* initTooltip =
    "Left-click returns the complete plugin to Init. Right-click returns to Init while retaining the currently loaded sample.";
constexpr const char* undoTooltip = "Left-click Undo. Right-click Redo.";
constexpr const char* settingsTooltip =
    "SETTINGS. Opens the Settings panel: MIDI mapping, updates, the user manual and About.";
constexpr const char* helpTooltip =
    "HELP. Left-click turns expanded tooltips on or off: a fuller description pops up when the mouse rests on a control "
    "(the short hint is always in the status bar). Right-click opens the Kelmora user manual (also in Settings > HELP).";
constexpr const char* loadSampleTooltip = "Load a WAV, AIFF or FLAC source sample.";
constexpr const char* clearTooltip = "Clear the currently loaded sample.";

// Counted in calls of tick(), so the 0.3 s holds at 20 ticks a second; at 10 it would last 0.6 s.
constexpr int undoFlashLength = 6;   // ticks, 0.3 s

EmbeddedFile icon (const char* name)
{
    return findEmbeddedFile (name);
}

// Calling an empty std::function throws, so an unset one is passed over. Functions that take an
// argument are tested in their own handlers.
void call (const std::function<void()>& f)
{
    if (f)
        f();
}
} // namespace

// The handlers capture this and read host at each click, so the bar has to stay where it was
// built. undoRedoButton is created in the body and must exist before the lines that configure it.
EditorTopBar::EditorTopBar (Host h)
    : host (std::move (h)),
      helpButton ("Help", icon ("help_question_active.svg").data, icon ("help_question_active.svg").size)
{
    const auto undoIcon = icon ("undo_left_square.svg");
    const auto redoIcon = icon ("undo_right_round_square.svg");
    undoRedoButton = std::make_unique<SvgIconButton> ("Undo / Redo", undoIcon.data, undoIcon.size);
    undoRedoButton->setAlternateSvg (redoIcon.data, redoIcon.size);
    undoRedoButton->setIconScale (0.82f);

    settingsButton.setTooltip (settingsTooltip);
    settingsButton.onClick = [this] { call (onSettings); };

    helpButton.setTooltip (helpTooltip);
    const auto helpOffIcon = icon ("help_question_normal.svg");
    helpButton.setAlternateSvg (helpOffIcon.data, helpOffIcon.size);
    helpButton.setFramed (true);
    helpButton.setIconScale (0.8f);
    // The button's toggle state is the only record of help mode. It flips before onClick runs, so
    // isHelpModeOn() already gives the new value inside onHelpMode.
    helpButton.setClickingTogglesState (true);
    helpButton.onClick = [this] { call (onHelpMode); };
    helpButton.onRightClick = [this] { call (onManual); };

    undoRedoButton->setTooltip (undoTooltip);
    undoRedoButton->onClick = [this]
    {
        // Ends a redo flash still showing. Without dontSendNotification a change of state would
        // count as a click and run this handler again.
        undoRedoButton->setToggleState (false, juce::dontSendNotification);
        call (host.undo);
    };
    undoRedoButton->onRightClick = [this]
    {
        call (host.redo);
        undoRedoButton->setToggleState (true, juce::dontSendNotification);
        // Another redo during the flash sets the count back to six, so the flash runs its full
        // length from the latest one.
        undoFlashTicks = undoFlashLength;
    };

    initButton.setTooltip (initTooltip);
    initButton.onClick = [this] { if (host.loadInit) host.loadInit (false); };
    initButton.onRightClick = [this] { if (host.loadInit) host.loadInit (true); };

    loadSampleButton.setTooltip (loadSampleTooltip);
    clearButton.setTooltip (clearTooltip);

    sampleLabel.setName ("Sample name");
    KelmTheme::setColour (sampleLabel, juce::Label::textColourId, juce::Colour (0xffd9ebff));
    sampleLabel.setFont (juce::Font (15.0f));
    sampleLabel.setJustificationType (juce::Justification::centredLeft);
    // Clicks on the name pass through to whatever lies behind the label.
    sampleLabel.setInterceptsMouseClicks (false, false);

    loadSampleButton.onClick = [this] { openSampleChooser(); };
    clearButton.onClick = [this]
    {
        call (onClearSample);
        call (host.clearSample);
    };
    clearButton.onRightClick = [this] { call (onClearRightClick); };
    loadButton.onClick = [this] { if (onPresetBrowser) onPresetBrowser (false); };
    saveButton.onClick = [this] { if (onPresetBrowser) onPresetBrowser (true); };
    loadButton.setTooltip (loadTooltip);
    saveButton.setTooltip (saveTooltip);
}

// Closing drops the dialog's callback while host, which that callback uses through this, still
// exists.
EditorTopBar::~EditorTopBar()
{
    sampleDialog.close();
}

// The editor becomes the parent but not the owner: the controls stay members of this bar. The
// banner's toggle belongs to the caller, and setBounds() does not place it.
void EditorTopBar::addTo (juce::Component& editor, juce::Component& bannerToggle)
{
    // The list's type is spelled out because the pointers are of different button classes and have
    // no common type to deduce.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &loadButton, &saveButton, &initButton, undoRedoButton.get(), &settingsButton, &helpButton,
             &bannerToggle, &loadSampleButton, &clearButton, &sampleLabel })
        editor.addAndMakeVisible (c);
}

void EditorTopBar::setBounds (const Bounds& b)
{
    loadSampleButton.setBounds (b.loadSample);
    clearButton.setBounds (b.clear);
    sampleLabel.setBounds (b.sampleLabel);
    loadButton.setBounds (b.load);
    saveButton.setBounds (b.save);
    initButton.setBounds (b.init);
    helpButton.setBounds (b.help);
    settingsButton.setBounds (b.settings);
    undoRedoButton->setBounds (b.undoRedo);
}

// Only the last extension is dropped: "bowl.take2.wav" shows as "bowl.take2". The file is not
// looked up on disk.
void EditorTopBar::showSample (const juce::File& loadedFile)
{
    sampleLabel.setText (loadedFile == juce::File() ? juce::String ("No sample loaded") : loadedFile.getFileNameWithoutExtension(),
                         juce::dontSendNotification);
}

void EditorTopBar::tick()
{
    // The first test keeps the count from going below zero. After a redo sets it to 6, the sixth
    // tick brings it to 0 and resets the button once; later ticks do nothing.
    if (undoFlashTicks > 0 && --undoFlashTicks == 0)
        undoRedoButton->setToggleState (false, juce::dontSendNotification);
}

void EditorTopBar::openSampleChooser()
{
    // Without a host function the folder is an empty file, and the dialog then opens in the user's
    // home.
    const auto folder = host.sampleBrowseFolder ? host.sampleBrowseFolder() : juce::File();
    sampleDialog.open ({ "Load a Kelmora source sample", folder, "*.wav;*.wave;*.aif;*.aiff;*.flac" },
                       [this] (const std::optional<NameBytes::Named>& answer)
                       {
                           // Cancelled, or gone since it was chosen. The dialog goes with
                           // this bar, and never answers after that.
                           if (! answer.has_value() || (answer->ok() && ! answer->file.existsAsFile()))
                               return;

                           // An answer that is not ok also gets here, since the existence check
                           // applies to usable names alone. The host receives it with its reason,
                           // so it can tell the user.
                           if (host.loadSample)
                               host.loadSample (*answer);
                       });
}
} // namespace Kelmora
