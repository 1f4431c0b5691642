#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/DisplayEventCatchUp.h"
#include "ui/EditorAnimators.h"
#include "ui/EditorBanner.h"
#include "ui/EditorOverlays.h"
#include "ui/EditorScaling.h"
#include "ui/EditorTick.h"
#include "ui/EditorTopBar.h"
#include "ui/KelmLookAndFeel.h"
#include "ui/KnobRow.h"
#include "midi/MidiLearnSupport.h"
#include "ui/KelmTheme.h"
#include "ui/PresetBrowser.h"
#include "ui/SampleWaveformPanel.h"
#include "ui/StatusHints.h"
#include "ui/StatusLine.h"
#include "ui/controls/ControlTabs.h"

#include <functional>
#include <memory>

class KelmoraAudioProcessor;

namespace Kelmora
{
class EasterEggOverlay;
}

/** Kelmora's window: from top to bottom the banner with the logo, a row of
    buttons with the sample name, the waveform, the nine layer knobs, the
    control tabs and the status line with the limiter readout.

    The window is a frame: each of those is a part of its own (EditorBanner,
    EditorTopBar, SampleWaveformPanel, KnobRow, ControlTabs, StatusLine), with
    disco and the jostle as animators stepped by the window's tick. The frame
    builds the parts, giving each the Host its binder fills from the processor
    (ui/EditorHosts.h), and keeps the scaling, the layout, the workspace
    toggle and the overlays.

    The content is laid out in a logical area and drawn through one scale
    transform (COMPACT and RELAXED) or reflowed at the real size (CLASSIC).
    The window opens at the size kept in the per-user size file (or the
    processor's last size), reports every resize back, and writes the size
    file when it closes. Message thread only. */
class KelmoraAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public KelmoraMidi::LearnHost,
                                    private KelmTheme::Manager::Listener,
                                    private juce::ChangeListener
{
public:
    /** What the window itself needs of the instrument. Called on the message
        thread; the binder (ui/EditorFrameHosts.cpp) sets every one. */
    struct Host
    {
        /** The size to open at: the one kept in the per-user size file, or the
            processor's last size. */
        std::function<juce::Point<int>()> openingSize;
        /** Every layout reports the window's size. */
        std::function<void (int width, int height)> reportSize;
        /** The window closes: keeps its size, in the processor and in the size file. */
        std::function<void (int width, int height)> keepSize;
        /** The loaded sample's file; one that does not exist when none is loaded. */
        std::function<juce::File()> loadedSample;
        /** The instrument's change messages: each one shows the sample and the
            status afresh. */
        juce::ChangeBroadcaster* changes = nullptr;
        /** The window closes: every controller works on the full range again. */
        std::function<void()> releaseTargetWindows;
    };

    explicit KelmoraAudioProcessorEditor (KelmoraAudioProcessor&);
    ~KelmoraAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** The map that knobs in this window learn into. */
    const KelmoraMidi::LearnController::Host* midiLearnHost() override;
    /** A learnable knob's right-click. */
    void midiLearnRequested (const juce::String& parameterId, juce::Component& knob) override;

    /** Points the waveform at the loaded sample, shows its name and the status text. */
    void refreshFromProcessor();

    /** The parts of the window. */
    Kelmora::EditorBanner& getBanner() noexcept { return banner; }
    Kelmora::EditorTopBar& getTopBar() noexcept { return topBar; }
    Kelmora::KnobRow& getKnobRow() noexcept { return knobRow; }
    Kelmora::StatusLine& getStatusLine() noexcept { return statusLine; }

    /** Banner geometry in logical pixels. */
    int getExpandedBannerHeight() const { return banner.getExpandedHeight(); }
    int getBannerHeight() const { return banner.getHeight(); }
    juce::Rectangle<int> getLogoBounds() const { return banner.getLogoBounds(); }

    /** Sets where the banner animates to; the timer moves it there. */
    void setBannerCollapsed (bool shouldBeCollapsed) { banner.setCollapsed (shouldBeCollapsed); }
    bool isBannerCollapsed() const noexcept { return banner.isCollapsed(); }
    /** 0 expanded .. 1 collapsed, as the animation stands. */
    float getBannerCollapse() const noexcept { return banner.getCollapse(); }

    /** Applies the "smallLogo" setting: a small logo keeps the banner collapsed
        and hides its toggle. */
    void applySmallLogo();

    /** True while the control tabs show the MODULATION page. */
    bool isWorkspaceExpandableTabSelected() const;
    float getWorkspaceExpansion() const noexcept { return workspaceExpansion; }

    const Kelmora::EditorScaling& getScaling() const noexcept { return scaling; }

    /** The preset overlay that LOAD and SAVE open; null only if it could not be made. */
    Kelmora::PresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }

    /** Nudges the nine knob-row parameters to nearby random values over 0.9 s,
        one host gesture per parameter. */
    void jostleMainControls() { jostle.start(); }
    /** Shakes the logo for 0.7 s. */
    void startLogoShake() { banner.startShake(); }

    /** One tick of the 20 Hz timer: animations, status line, hints, limiter readout. */
    void timerCallback();

    /** The settings panel and the learn overlay; null only if they could not be made. */
    Kelmora::EditorOverlays* getOverlays() const noexcept { return overlays.get(); }

    /** The moths and the loose thread over the window; null only if it could not be made. */
    Kelmora::EasterEggOverlay* getEasterEggOverlay() const noexcept { return eggOverlay.get(); }

    /** The tooltip window, once help mode or a settings change made it. */
    Kelmora::HelpTooltipWindow* getHelpTooltipWindow() const noexcept { return helpTooltips.get(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void uiSettingsChanged (bool coloursChanged) override;

    void updateTooltipWindow();
    void openPresetBrowser (bool saveMode);
    void toggleWorkspace();
    int currentScalingMode() const;
    void createEasterEggOverlay();

    KelmoraAudioProcessor& processor;
    const Host windowHost;
    juce::SharedResourcePointer<KelmTheme::Manager> themeManager;
    Kelmora::EditorScaling scaling;
    int lookAndFeelRefreshTicks = 0;
    int lastScalingMode = -1;
    bool sizeReappliedOnScreen = false;

    Kelmora::KelmLookAndFeel lookAndFeel;
    Kelmora::EditorBanner banner;
    Kelmora::EditorTopBar topBar;
    juce::TextButton workspaceToggle { "^" };
    std::unique_ptr<Kelmora::PresetBrowser> presetBrowser;
    Kelmora::SampleWaveformPanel waveformPanel;
    Kelmora::ControlTabs controlTabs;
    Kelmora::KnobRow knobRow;
    Kelmora::StatusLine statusLine;
    std::unique_ptr<Kelmora::HelpTooltipWindow> helpTooltips;
    std::unique_ptr<Kelmora::EditorOverlays> overlays;
    std::unique_ptr<Kelmora::EasterEggOverlay> eggOverlay;
    Kelmora::DiscoAnimator disco;
    Kelmora::JostleAnimator jostle;
    bool workspaceExpanded = false;
    float workspaceExpansion = 0.0f;
    Kelmora::EditorTick ticker;
    Kelmora::DisplayEventCatchUp displayEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessorEditor)
};
