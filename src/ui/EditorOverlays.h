#pragma once

#include "midi/AutoCcTemplate.h"
#include "midi/MidiLearnSupport.h"
#include "ui/settings/ManualViewer.h"
#include "ui/settings/SettingsPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class KelmoraAudioProcessor;

namespace Kelmora
{
/** The layers over the editor's content: the settings panel and the manual
    viewer (each hidden until opened) and, always in front and never taking
    the mouse, the MIDI-learn overlay with its notices.

    The editor builds one from a Setup while it is constructed, attaches it
    once, and lays it out on every resize: the settings panel and the learn
    overlay cover the logical content area and are scaled with it, the manual
    viewer covers the whole window in real pixels. Every layout brings the
    open panel, then the open viewer, then the learn overlay above everything
    else, the preset browser included. The editor destroys it first when it
    closes. Message thread only. */
class EditorOverlays
{
public:
    /** What the editor hands over. */
    struct Setup
    {
        juce::String productName;                      ///< "Kelmora"
        juce::String manualFileName;                   ///< the embedded user manual
        juce::String aboutText;                        ///< the ABOUT page's text
        std::optional<KelmoraMidi::LearnController::Host> learnHost; ///< the map knobs learn into; none: no learn overlay
        std::optional<MidiSettingsPage::Host> midiPageHost;        ///< the MIDI page's map; none: no MIDI page
        std::optional<UpdatesPage::Host> updatesHost;               ///< the update service; none: no update check, no UPDATES page
        std::function<AutoCcIds()> autoCcIds;          ///< the auto-CC template's parameters; may be empty
        juce::String autoCcDescription;                ///< AUTO CC's tooltip and question
        std::function<void (const juce::String&)> showStatus; ///< a line for the status bar; may be empty
    };

    /** Builds the layers and runs the update service's automatic check
        policy; adds nothing to the host yet. */
    EditorOverlays (juce::Component& host, Setup setup);
    ~EditorOverlays();

    /** Adds the layers to the host, once. */
    void attach();

    /** Places the layers over the host's logical content area. Before
        attach() it only remembers the area. */
    void layout (juce::Rectangle<int> bounds);

    /** Opens the settings panel on the named page (empty: the page shown last). */
    void showSettings (const juce::String& tabName);

    /** Opens the user manual: in the window, or in the default browser where
        no web view can be shown. */
    void openManual();

    /** A learnable knob's right-click. */
    void midiLearnRequested (const juce::String& parameterId, juce::Component& knob);

    /** True while the settings panel or the manual viewer is open; the learn
        overlay does not count. */
    bool anyLayerOpen() const;

    SettingsPanel& getSettingsPanel() const noexcept { return *settingsPanel; }
    ManualViewer& getManualViewer() const noexcept { return *manualViewer; }
    /** Null when the window was given no learn Host. */
    KelmoraMidi::LearnController* getLearnController() const noexcept { return learnController.get(); }

private:
    juce::Component& host;
    std::unique_ptr<SettingsPanel> settingsPanel;
    std::unique_ptr<ManualViewer> manualViewer;
    std::unique_ptr<KelmoraMidi::LearnController> learnController;
    juce::Rectangle<int> contentBounds;
    bool attached = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorOverlays)
};

/** The parameters the editor puts into the auto-CC template's places. */
AutoCcIds editorAutoCcIds();

/** The overlays' record filled from a processor, as the editor hands it over:
    the MIDI parts bound to its map, the UPDATES page to its update service.
    The processor must outlive the overlays. */
EditorOverlays::Setup editorOverlaysSetup (KelmoraAudioProcessor& processor);

} // namespace Kelmora
