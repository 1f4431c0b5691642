#include "ui/PluginEditor.h"

#include "ui/settings/EasterEggOverlay.h"
#include "ui/EditorHosts.h"
#include "ui/EditorLayout.h"

namespace
{
using Kelmora::EditorLayout;
using Kelmora::EditorScaling;

constexpr const char* workspaceTooltip =
    "Expand or contract the Modulation workspace by animating the sample waveform out of the way. Layer controls remain visible.";

constexpr float workspaceStep = 0.14f;
constexpr int modulationTabIndex = 4;

using KelmTheme::themed;
} // namespace

//==============================================================================
KelmoraAudioProcessorEditor::KelmoraAudioProcessorEditor (KelmoraAudioProcessor& p)
    : juce::AudioProcessorEditor (Kelmora::audioProcessorOf (p)),
      processor (p),
      windowHost (Kelmora::editorWindowHost (p)),
      banner (scaling, Kelmora::editorBannerHost (p)),
      topBar (Kelmora::editorTopBarHost (p)),
      waveformPanel (Kelmora::parameterStateOf (p), Kelmora::sampleWaveformPanelHost (p)),
      controlTabs (Kelmora::parameterStateOf (p), Kelmora::controlTabsHost (p)),
      knobRow (Kelmora::parameterStateOf (p), Kelmora::modulationReadBack (p)),
      statusLine (Kelmora::statusLineHost (p)),
      disco (Kelmora::discoHost (p)),
      jostle (Kelmora::parameterStateOf (p), Kelmora::KnobRow::parameterIds())
{
    setLookAndFeel (&lookAndFeel);

    // The size to open at is read first: setting the limits lays the empty
    // window out, and every layout reports its size to the processor.
    const auto openingSize = windowHost.openingSize();
    const int openWidth = openingSize.x;
    const int openHeight = openingSize.y;

    setResizable (true, true);
    setResizeLimits (EditorScaling::minWidth, EditorScaling::minHeight, EditorScaling::maxWidth, EditorScaling::maxHeight);
    setSize (openWidth, openHeight);

    topBar.addTo (*this, banner.getToggle());
    addAndMakeVisible (waveformPanel);
    knobRow.addTo (*this);
    addAndMakeVisible (controlTabs);
    addAndMakeVisible (workspaceToggle);
    statusLine.addTo (*this);

    // The layers over the content: the settings panel and the learn overlay.
    overlays = std::make_unique<Kelmora::EditorOverlays> (*this, Kelmora::editorOverlaysSetup (processor));
    overlays->attach();

    themeManager->listeners.add (this);

    lastScalingMode = currentScalingMode();
    EditorScaling::configure (*this, lastScalingMode);
    resized();

    topBar.onSettings = [this]
    {
        if (overlays != nullptr)
            overlays->showSettings ({});
    };
    topBar.onHelpMode = [this] { updateTooltipWindow(); };
    topBar.onManual = [this]
    {
        if (overlays != nullptr)
            overlays->openManual();
    };
    topBar.onPresetBrowser = [this] (bool saveMode) { openPresetBrowser (saveMode); };
    topBar.onClearSample = [this] { disco.sendHome(); };
    topBar.onClearRightClick = [this] { disco.toggle(); };

    workspaceToggle.setButtonText ("^");
    workspaceToggle.setName ("Expand the Modulation workspace");
    workspaceToggle.setTooltip (workspaceTooltip);
    workspaceToggle.setVisible (false);
    workspaceToggle.onClick = [this] { toggleWorkspace(); };

    // The preset overlay, hidden over the content until LOAD or SAVE opens it.
    presetBrowser = std::make_unique<Kelmora::PresetBrowser> (Kelmora::presetBrowserHost (processor));
    addChildComponent (*presetBrowser);

    if (windowHost.changes != nullptr)
        windowHost.changes->addChangeListener (this);

    refreshFromProcessor();
    applySmallLogo();

    createEasterEggOverlay();

    resized();
    ticker.start (20, [this] { timerCallback(); });
}

KelmoraAudioProcessorEditor::~KelmoraAudioProcessorEditor()
{
    ticker.stop();

    // Gives bitten labels their colours back while they still exist.
    eggOverlay.reset();

    windowHost.keepSize (getWidth(), getHeight());

    themeManager->listeners.remove (this);

    if (windowHost.changes != nullptr)
        windowHost.changes->removeChangeListener (this);

    // Target windows come from this window's views: with the window gone,
    // every controller works on the full range again.
    windowHost.releaseTargetWindows();

    jostle.end();
    disco.release();

    setLookAndFeel (nullptr);

    overlays.reset();
    helpTooltips.reset();
}

//==============================================================================
void KelmoraAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();

    // Some hosts size the window themselves once it is open: the size the
    // window went on screen with, and the scaling mode, are applied again when
    // the message loop next runs. Posted only once the window is on screen:
    // until a host has embedded it, the plug-in's framework may run posted
    // calls on a thread of its own, and a resize from there would reach into
    // the host's window from outside the host's message thread.
    if (sizeReappliedOnScreen || getPeer() == nullptr)
        return;

    sizeReappliedOnScreen = true;

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<KelmoraAudioProcessorEditor> (this),
                                      width = getWidth(), height = getHeight()]
    {
        if (auto* editor = safeThis.getComponent())
        {
            editor->setSize (width, height);
            EditorScaling::configure (*editor, editor->currentScalingMode());
        }
    });
}

int KelmoraAudioProcessorEditor::currentScalingMode() const
{
    return themeManager->settings.scalingMode;
}

bool KelmoraAudioProcessorEditor::isWorkspaceExpandableTabSelected() const
{
    return controlTabs.getCurrentTabIndex() == modulationTabIndex;
}

//==============================================================================
void KelmoraAudioProcessorEditor::resized()
{
    windowHost.reportSize (getWidth(), getHeight());
    scaling.update (*this, currentScalingMode());

    EditorLayout::Input input;
    input.width = scaling.logicalBounds.getWidth();
    input.height = scaling.logicalBounds.getHeight();
    input.bannerCollapse = banner.getCollapse();
    input.workspaceExpansion = workspaceExpansion;
    input.bannerToggleVisible = banner.getToggle().isVisible();

    const auto layout = EditorLayout::compute (input);

    topBar.setBounds ({ layout.loadSample, layout.clear, layout.sampleLabel, layout.load, layout.save, layout.init,
                        layout.help, layout.settings, layout.undoRedo });
    banner.getToggle().setBounds (layout.bannerToggle);

    waveformPanel.setVisible (layout.waveformVisible);
    waveformPanel.setBounds (layout.waveform);

    knobRow.setBounds (layout.knobs);

    statusLine.setBounds (layout.status, layout.limiter);
    controlTabs.setBounds (layout.tabs);

    workspaceToggle.setBounds (layout.workspaceToggle);
    workspaceToggle.toFront (false);

    // The preset browser covers the logical area. While it is open it stays
    // above all of the window's content (the workspace toggle included); the
    // overlay layers raised after it (the open settings panel and the learn
    // overlay) stay above the browser.
    if (presetBrowser != nullptr)
    {
        presetBrowser->setBounds (scaling.logicalBounds);

        if (presetBrowser->isVisible())
            presetBrowser->toFront (false);
    }

    if (overlays != nullptr)
        overlays->layout (scaling.logicalBounds);

    if (eggOverlay != nullptr)
        eggOverlay->setBounds (getLocalBounds());

    if (helpTooltips != nullptr)
        helpTooltips->setContentScale (scaling.scale);
}

//==============================================================================
void KelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (themed (0xff04060e));
    banner.paint (g);
}

void KelmoraAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    const juce::Point<int> logical (juce::roundToInt (e.position.x / scaling.scale),
                                    juce::roundToInt (e.position.y / scaling.scale));

    banner.mouseDown (logical, e);
}

void KelmoraAudioProcessorEditor::openPresetBrowser (bool saveMode)
{
    if (presetBrowser == nullptr)
        return;

    if (presetBrowser->getBounds() != scaling.logicalBounds)
        resized();

    if (saveMode)
        presetBrowser->showSave();
    else
        presetBrowser->showLoad();
}

void KelmoraAudioProcessorEditor::toggleWorkspace()
{
    workspaceExpanded = ! workspaceExpanded;
    workspaceToggle.setButtonText (workspaceExpanded ? "v" : "^");
    workspaceToggle.setName (workspaceExpanded ? "Contract the Modulation workspace" : "Expand the Modulation workspace");
}

//==============================================================================
const KelmoraMidi::LearnController::Host* KelmoraAudioProcessorEditor::midiLearnHost()
{
    auto* learn = overlays != nullptr ? overlays->getLearnController() : nullptr;
    return learn != nullptr ? &learn->getHost() : nullptr;
}

void KelmoraAudioProcessorEditor::midiLearnRequested (const juce::String& parameterId, juce::Component& knob)
{
    if (overlays != nullptr)
        overlays->midiLearnRequested (parameterId, knob);
}

//==============================================================================
void KelmoraAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshFromProcessor();
}

void KelmoraAudioProcessorEditor::refreshFromProcessor()
{
    const auto file = windowHost.loadedSample();

    if (file.existsAsFile())
    {
        waveformPanel.setFile (file);
        topBar.showSample (file);
    }
    else
    {
        waveformPanel.clearFile();
        topBar.showSample ({});
    }

    statusLine.showDocumentStatus();
}

void KelmoraAudioProcessorEditor::applySmallLogo()
{
    banner.applySmallLogo (themeManager->settings.smallLogo);

    if (getWidth() > 0)
        resized();
}

void KelmoraAudioProcessorEditor::uiSettingsChanged (bool coloursChanged)
{
    if (coloursChanged)
    {
        lookAndFeel.applyTheme();
        KelmTheme::retint (*this);
        lookAndFeelRefreshTicks = 3;
        repaint();
    }

    const auto& settings = themeManager->settings;

    if (settings.smallLogo != banner.isSmallLogoApplied())
        applySmallLogo();

    updateTooltipWindow();

    // A change of colours alone (the disco cycling sends twenty a second)
    // changes colours and repaints; other settings lay the window out again.
    if (settings.scalingMode != lastScalingMode)
    {
        lastScalingMode = settings.scalingMode;
        EditorScaling::configure (*this, lastScalingMode);
        resized();
    }
    else if (! coloursChanged)
    {
        resized();
    }

    repaint();
}

void KelmoraAudioProcessorEditor::updateTooltipWindow()
{
    if (helpTooltips != nullptr)
        return;

    helpTooltips = std::make_unique<Kelmora::HelpTooltipWindow> (this, 650);
    helpTooltips->anchor = &topBar.getHelpButton();
    helpTooltips->helpModeActive = [this] { return topBar.isHelpModeOn(); };
    helpTooltips->setContentScale (scaling.scale);
}

//==============================================================================
void KelmoraAudioProcessorEditor::timerCallback()
{
    if (lookAndFeelRefreshTicks > 0 && --lookAndFeelRefreshTicks == 0)
        sendLookAndFeelChange();

    topBar.tick();

    if (banner.stepAnimation())
    {
        resized();
        repaint();
    }

    const bool modulationShowing = isWorkspaceExpandableTabSelected();
    workspaceToggle.setVisible (modulationShowing);

    if (Kelmora::Animation::stepToward (workspaceExpansion, modulationShowing && workspaceExpanded ? 1.0f : 0.0f, workspaceStep) > 0.0001f)
        resized();

    // The status text, replaced by the hint for the control under the mouse
    // (the preset browser, while open, keeps the status line to itself), and
    // both by the disco message while it lasts.
    const bool browserOpen = presetBrowser != nullptr && presetBrowser->getMode() != Kelmora::PresetBrowser::Mode::hidden;
    const auto hint = browserOpen ? juce::String() : Kelmora::StatusHints::underMouse (*this);
    statusLine.update (hint, disco.takeStatusMessage());

    disco.step();
    jostle.step();

    if (banner.isShaking())
        repaint (getLocalBounds().getX(), getLocalBounds().getY(), getWidth(),
                 juce::jmax (0, juce::roundToInt ((float) getBannerHeight() * scaling.scale) + 6));

    statusLine.updateLimiter();
}
