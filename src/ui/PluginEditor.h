#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/EditorOverlays.h"
#include "ui/EditorScaling.h"
#include "ui/EditorTick.h"
#include "ui/IconButtons.h"
#include "ui/KelmLookAndFeel.h"
#include "ui/KelmMenuLookAndFeel.h"
#include "midi/MidiLearnSupport.h"
#include "ui/KelmTheme.h"
#include "ui/PresetBrowser.h"
#include "ui/SampleWaveformPanel.h"
#include "ui/StatusHints.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/ParameterControls.h"

#include <array>
#include <memory>
#include <vector>

class KelmoraAudioProcessor;

namespace Kelmora
{
class EasterEggOverlay;
}

/** Kelmora's window: from top to bottom the banner with the logo, a row of
    buttons with the sample name, the waveform, the nine layer knobs, the
    control tabs and the status line with the limiter readout.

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
    explicit KelmoraAudioProcessorEditor (KelmoraAudioProcessor&);
    ~KelmoraAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The map that knobs in this window learn into. */
    const KelmoraMidi::LearnController::Host* midiLearnHost() override;
    /** A learnable knob's right-click. */
    void midiLearnRequested (const juce::String& parameterId, juce::Component& knob) override;

    /** Points the waveform at the loaded sample, shows its name and the status text. */
    void refreshFromProcessor();

    /** Banner geometry in logical pixels. */
    int getExpandedBannerHeight() const;
    int getBannerHeight() const;
    juce::Rectangle<int> getLogoBounds() const;

    /** Sets where the banner animates to; the timer moves it there. */
    void setBannerCollapsed (bool shouldBeCollapsed);
    bool isBannerCollapsed() const noexcept { return bannerCollapsed; }
    /** 0 expanded .. 1 collapsed, as the animation stands. */
    float getBannerCollapse() const noexcept { return bannerCollapse; }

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
    void jostleMainControls();
    /** Shakes the logo for 0.7 s. */
    void startLogoShake();

    /** One tick of the 20 Hz timer: animations, status line, hints, limiter readout. */
    void timerCallback();

    /** The settings panel and the learn overlay; null only if they could not be made. */
    Kelmora::EditorOverlays* getOverlays() const noexcept { return overlays.get(); }

    /** The moths and the loose thread over the window; null only if it could not be made. */
    Kelmora::EasterEggOverlay* getEasterEggOverlay() const noexcept { return eggOverlay.get(); }

    /** The tooltip window, once help mode or a settings change made it. */
    Kelmora::HelpTooltipWindow* getHelpTooltipWindow() const noexcept { return helpTooltips.get(); }

private:
    struct JostleItem
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        float from = 0.0f;
        float to = 0.0f;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void uiSettingsChanged (bool coloursChanged) override;

    void updateTooltipWindow();
    void showLogoMenu (juce::Point<int> screenPosition);
    void randomiseWholeInstrument (int strength);
    void openSampleChooser();
    void openPresetBrowser (bool saveMode);
    void toggleWorkspace();
    void clearSampleClicked();
    void toggleDisco();
    void updateDisco();
    void updateJostle();
    void endJostle();
    void showStatus (const juce::String& text, juce::Colour colour);
    void paintBanner (juce::Graphics&, int width, int bannerHeight) const;
    const juce::Image& softenedLogo (int pixelWidth, int pixelHeight) const;
    int currentScalingMode() const;
    void createEasterEggOverlay();

    bool smallLogoApplied = false;
    KelmoraAudioProcessor& processor;
    juce::SharedResourcePointer<KelmTheme::Manager> themeManager;
    Kelmora::EditorScaling scaling;
    int lookAndFeelRefreshTicks = 0;
    bool discoClaimed = false;
    float discoPhase = 0.0f;
    std::array<float, 2> discoLevels { 0.0f, 0.0f };
    int discoMessageTicks = 0;
    double shakeStartSeconds = -10.0;
    std::vector<JostleItem> jostleItems;
    double jostleStartSeconds = -10.0;
    int lastScalingMode = -1;

    Kelmora::KelmLookAndFeel lookAndFeel;
    juce::Image bannerImage;
    // The logo at the size it was last drawn, its edges already faded out
    // (the fade is in its alpha, so it needs no redraw when colours change).
    mutable juce::Image softenedLogoCache;
    juce::TextButton loadButton { "LOAD" };
    juce::TextButton saveButton { "SAVE" };
    Kelmora::DualClickTextButton initButton { "INIT" };
    std::unique_ptr<Kelmora::SvgIconButton> undoRedoButton;
    Kelmora::CogButton settingsButton { "Settings" };
    Kelmora::SvgIconButton helpButton;
    juce::TextButton bannerToggle { "^" };
    juce::TextButton workspaceToggle { "^" };
    std::unique_ptr<Kelmora::PresetBrowser> presetBrowser;
    juce::SharedResourcePointer<Kelmora::KelmMenuLookAndFeel> menuLookAndFeel;
    juce::TextButton loadSampleButton { "LOAD SAMPLE" };
    Kelmora::DualClickTextButton clearButton { "CLEAR" };
    juce::Label sampleLabel;
    Kelmora::SampleWaveformPanel waveformPanel;
    std::array<std::unique_ptr<Kelmora::LabeledSlider>, 9> knobs;
    Kelmora::ControlTabs controlTabs;
    juce::Label statusLabel;
    juce::Label limiterLabel;
    std::unique_ptr<juce::FileChooser> sampleChooser;
    std::unique_ptr<Kelmora::HelpTooltipWindow> helpTooltips;
    std::unique_ptr<Kelmora::EditorOverlays> overlays;
    std::unique_ptr<Kelmora::EasterEggOverlay> eggOverlay;
    int undoFlashTicks = 0;
    bool bannerCollapsed = false;
    float bannerCollapse = 0.0f;
    bool workspaceExpanded = false;
    float workspaceExpansion = 0.0f;
    Kelmora::EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessorEditor)
};
