#include "ui/PluginEditor.h"

#include "core/EmbeddedFiles.h"
#include "core/ParamIDs.h"
#include "core/ParameterModulation.h"
#include "core/PluginProcessor.h"
#include "ui/settings/EasterEggOverlay.h"
#include "ui/EditorHosts.h"
#include "ui/EditorLayout.h"

#include <cmath>

namespace
{
using Kelmora::EditorLayout;
using Kelmora::EditorScaling;
namespace ParamIDs = Kelmora::ParamIDs;

struct KnobSpec
{
    const char* caption;
    const char* parameterId;
};

// The knob row, left to right. The same parameters, in this order, are the
// ones a jostle moves. A knob whose parameter a matrix destination moves
// shows that destination's modulation ring.
constexpr KnobSpec knobSpecs[] {
    { "COARSE", ParamIDs::layer1::pitch::coarse },
    { "FINE", ParamIDs::layer1::pitch::fine },
    { "ATTACK", ParamIDs::layer1::amp::attack },
    { "RELEASE", ParamIDs::layer1::amp::release },
    { "LAYER", ParamIDs::layer1::output::gain },
    { "PAN", ParamIDs::layer1::output::pan },
    { "WIDTH", ParamIDs::layer1::output::width },
    { "RELOOP", ParamIDs::layer1::sample::reloop },
    { "MASTER", ParamIDs::global::outputGain },
};
static_assert (std::size (knobSpecs) == EditorLayout::numKnobs);

constexpr int reloopKnobIndex = 7;

constexpr const char* reloopTooltip =
    "RELOOP. Controls the loop-boundary crossfade length. 0 keeps the 5 ms default; 1 crossfades 70% of the loop. "
    "This control is intentionally excluded from randomisation and modulation.";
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
constexpr const char* bannerTooltip = "Collapse or expand the Kelmora logo banner.";
constexpr const char* workspaceTooltip =
    "Expand or contract the Modulation workspace by animating the sample waveform out of the way. Layer controls remain visible.";
constexpr const char* loadSampleTooltip = "Load a WAV, AIFF or FLAC source sample.";
constexpr const char* clearTooltip = "Clear the currently loaded sample.";

constexpr const char* discoOnMessage = "ZIVAD AROREZ IS IN THE HOUSE  (right-click CLEAR to send it home)";
constexpr const char* discoOffMessage = "Zivad Arorez has gone home.";

constexpr juce::uint32 statusColour = 0xff91a9ca;
constexpr juce::uint32 hintColour = 0xff65eaff;
constexpr juce::uint32 discoColour = 0xffff55db;

constexpr int discoMessageLength = 50;   // ticks, 2.5 s
constexpr int undoFlashLength = 6;       // ticks, 0.3 s
constexpr float bannerStep = 0.12f;
constexpr float workspaceStep = 0.14f;
constexpr int modulationTabIndex = 4;

using KelmTheme::themed;

double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

juce::Image loadBannerImage()
{
    const auto file = Kelmora::findEmbeddedFile ("KelmoraBanner.png");

    if (file.data == nullptr)
        return {};

    return juce::ImageCache::getFromMemory (file.data, file.size);
}

Kelmora::EmbeddedFile icon (const char* name)
{
    return Kelmora::findEmbeddedFile (name);
}

/** Moves a value toward a target by at most a step; returns how far it moved. */
float stepToward (float& value, float target, float step)
{
    const float before = value;
    value = target > value ? juce::jmin (target, value + step) : juce::jmax (target, value - step);
    return std::abs (value - before);
}

void styleLabel (juce::Label& label, const juce::String& name, juce::uint32 colour, float fontHeight,
                 juce::Justification justification)
{
    label.setName (name);
    KelmTheme::setColour (label, juce::Label::textColourId, juce::Colour (colour));
    label.setFont (juce::Font (fontHeight));
    label.setJustificationType (justification);
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

//==============================================================================
KelmoraAudioProcessorEditor::KelmoraAudioProcessorEditor (KelmoraAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      bannerImage (loadBannerImage()),
      helpButton ("Help", icon ("help_question_active.svg").data, icon ("help_question_active.svg").size),
      waveformPanel (p.getParameterState(), Kelmora::sampleWaveformPanelHost (p)),
      controlTabs (p.getParameterState(), Kelmora::controlTabsHost (p))
{
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i] = std::make_unique<Kelmora::LabeledSlider> (p.getParameterState(), knobSpecs[i].parameterId, knobSpecs[i].caption);

    setLookAndFeel (&lookAndFeel);

    const auto undoIcon = icon ("undo_left_square.svg");
    const auto redoIcon = icon ("undo_right_round_square.svg");
    undoRedoButton = std::make_unique<Kelmora::SvgIconButton> ("Undo / Redo", undoIcon.data, undoIcon.size);
    undoRedoButton->setAlternateSvg (redoIcon.data, redoIcon.size);
    undoRedoButton->setIconScale (0.82f);

    // The size to open at is read first: setting the limits lays the empty
    // window out, and every layout reports its size to the processor.
    processor.restoreLastEditorSizeFromDisk();
    const int openWidth = processor.getLastEditorWidth();
    const int openHeight = processor.getLastEditorHeight();

    setResizable (true, true);
    setResizeLimits (EditorScaling::minWidth, EditorScaling::minHeight, EditorScaling::maxWidth, EditorScaling::maxHeight);
    setSize (openWidth, openHeight);

    // Some hosts size the window themselves once it is open: apply the size
    // and the scaling mode again when the message loop next runs.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<KelmoraAudioProcessorEditor> (this),
                                      openWidth, openHeight]
    {
        if (auto* editor = safeThis.getComponent())
        {
            editor->setSize (openWidth, openHeight);
            EditorScaling::configure (*editor, editor->currentScalingMode());
        }
    });

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &loadButton, &saveButton, &initButton, undoRedoButton.get(), &settingsButton, &helpButton,
             &bannerToggle, &loadSampleButton, &clearButton, &sampleLabel, &waveformPanel })
        addAndMakeVisible (c);

    for (auto& knob : knobs)
        addAndMakeVisible (*knob);

    addAndMakeVisible (controlTabs);
    addAndMakeVisible (workspaceToggle);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (limiterLabel);

    // The layers over the content: the settings panel and the learn overlay.
    overlays = std::make_unique<Kelmora::EditorOverlays> (*this, Kelmora::editorOverlaysSetup (processor));
    overlays->attach();

    themeManager->listeners.add (this);

    lastScalingMode = currentScalingMode();
    EditorScaling::configure (*this, lastScalingMode);
    resized();

    bannerToggle.setButtonText ("^");
    bannerToggle.setName ("Collapse or expand the Kelmora banner");
    bannerToggle.setTooltip (bannerTooltip);

    settingsButton.setTooltip (settingsTooltip);
    settingsButton.onClick = [this]
    {
        if (overlays != nullptr)
            overlays->showSettings ({});
    };

    helpButton.setTooltip (helpTooltip);
    const auto helpOffIcon = icon ("help_question_normal.svg");
    helpButton.setAlternateSvg (helpOffIcon.data, helpOffIcon.size);
    helpButton.setFramed (true);
    helpButton.setIconScale (0.8f);
    helpButton.setClickingTogglesState (true);
    helpButton.onClick = [this] { updateTooltipWindow(); };
    helpButton.onRightClick = [this]
    {
        if (overlays != nullptr)
            overlays->openManual();
    };

    undoRedoButton->setTooltip (undoTooltip);
    undoRedoButton->onClick = [this]
    {
        undoRedoButton->setToggleState (false, juce::dontSendNotification);
        processor.getDocument().undoSteps().undo();
    };
    undoRedoButton->onRightClick = [this]
    {
        processor.getDocument().undoSteps().redo();
        undoRedoButton->setToggleState (true, juce::dontSendNotification);
        undoFlashTicks = undoFlashLength;
    };

    initButton.setTooltip (initTooltip);
    initButton.onClick = [this] { processor.getDocument().presets().loadInit (false, true); };
    initButton.onRightClick = [this] { processor.getDocument().presets().loadInit (true, true); };

    loadSampleButton.setTooltip (loadSampleTooltip);
    clearButton.setTooltip (clearTooltip);

    knobs[reloopKnobIndex]->slider.setTooltip (reloopTooltip);

    workspaceToggle.setButtonText ("^");
    workspaceToggle.setName ("Expand the Modulation workspace");
    workspaceToggle.setTooltip (workspaceTooltip);
    workspaceToggle.setVisible (false);

    styleLabel (sampleLabel, "Sample name", 0xffd9ebff, 15.0f, juce::Justification::centredLeft);
    styleLabel (statusLabel, "Status", statusColour, 13.0f, juce::Justification::centredLeft);
    styleLabel (limiterLabel, "Limiter", statusColour, 13.0f, juce::Justification::centredRight);

    for (size_t i = 0; i < knobs.size(); ++i)
        if (const auto destination = Kelmora::ParameterTable::modulationDestinationOf (knobSpecs[i].parameterId);
            destination != Kelmora::ModulationDestination::none)
            knobs[i]->setModulationDisplay (Kelmora::modulationReadBack (processor), destination);

    bannerToggle.onClick = [this] { setBannerCollapsed (! bannerCollapsed); };
    workspaceToggle.onClick = [this] { toggleWorkspace(); };
    loadSampleButton.onClick = [this] { openSampleChooser(); };
    clearButton.onClick = [this] { clearSampleClicked(); };
    loadButton.onClick = [this] { openPresetBrowser (false); };
    saveButton.onClick = [this] { openPresetBrowser (true); };
    loadButton.setTooltip (loadTooltip);
    saveButton.setTooltip (saveTooltip);

    // The preset overlay, hidden over the content until LOAD or SAVE opens it.
    presetBrowser = std::make_unique<Kelmora::PresetBrowser> (Kelmora::presetBrowserHost (processor));
    addChildComponent (*presetBrowser);

    processor.addChangeListener (this);
    refreshFromProcessor();
    applySmallLogo();

    clearButton.onRightClick = [this] { toggleDisco(); };

    createEasterEggOverlay();

    resized();
    ticker.start (20, [this] { timerCallback(); });
}

KelmoraAudioProcessorEditor::~KelmoraAudioProcessorEditor()
{
    ticker.stop();

    // Gives bitten labels their colours back while they still exist.
    eggOverlay.reset();

    processor.setLastEditorSize (getWidth(), getHeight());
    processor.saveLastEditorSizeToDisk();

    themeManager->listeners.remove (this);
    processor.removeChangeListener (this);

    // Target windows come from this window's views: with the window gone,
    // every controller works on the full range again.
    processor.getMidiManager().model().resetTargetWindows();

    endJostle();

    if (discoClaimed)
    {
        discoClaimed = false;
        KelmTheme::clearDisco (this);
        themeManager->broadcast (true);
    }

    setLookAndFeel (nullptr);

    overlays.reset();
    helpTooltips.reset();
    sampleChooser.reset();
}

//==============================================================================
int KelmoraAudioProcessorEditor::currentScalingMode() const
{
    return themeManager->settings.scalingMode;
}

int KelmoraAudioProcessorEditor::getExpandedBannerHeight() const
{
    return EditorLayout::expandedBannerHeight (scaling.logicalBounds.getHeight());
}

int KelmoraAudioProcessorEditor::getBannerHeight() const
{
    return EditorLayout::bannerHeight (scaling.logicalBounds.getHeight(), bannerCollapse);
}

juce::Rectangle<int> KelmoraAudioProcessorEditor::getLogoBounds() const
{
    const int banner = juce::jmin (scaling.logicalBounds.getHeight(), getBannerHeight());
    return EditorLayout::logoBounds (scaling.logicalBounds.getWidth(), banner,
                                     bannerImage.getWidth(), bannerImage.getHeight(), bannerImage.isValid());
}

void KelmoraAudioProcessorEditor::setBannerCollapsed (bool shouldBeCollapsed)
{
    if (shouldBeCollapsed == bannerCollapsed)
        return;

    bannerCollapsed = shouldBeCollapsed;
    bannerToggle.setButtonText (bannerCollapsed ? "v" : "^");
    bannerToggle.setName (bannerCollapsed ? "Expand the Kelmora banner" : "Collapse the Kelmora banner");
}

bool KelmoraAudioProcessorEditor::isWorkspaceExpandableTabSelected() const
{
    return controlTabs.getCurrentTabIndex() == modulationTabIndex;
}

//==============================================================================
void KelmoraAudioProcessorEditor::resized()
{
    processor.setLastEditorSize (getWidth(), getHeight());
    scaling.update (*this, currentScalingMode());

    EditorLayout::Input input;
    input.width = scaling.logicalBounds.getWidth();
    input.height = scaling.logicalBounds.getHeight();
    input.bannerCollapse = bannerCollapse;
    input.workspaceExpansion = workspaceExpansion;
    input.bannerToggleVisible = bannerToggle.isVisible();

    const auto layout = EditorLayout::compute (input);

    loadSampleButton.setBounds (layout.loadSample);
    clearButton.setBounds (layout.clear);
    sampleLabel.setBounds (layout.sampleLabel);
    loadButton.setBounds (layout.load);
    saveButton.setBounds (layout.save);
    initButton.setBounds (layout.init);
    bannerToggle.setBounds (layout.bannerToggle);
    helpButton.setBounds (layout.help);
    settingsButton.setBounds (layout.settings);

    if (undoRedoButton != nullptr)
        undoRedoButton->setBounds (layout.undoRedo);

    waveformPanel.setVisible (layout.waveformVisible);
    waveformPanel.setBounds (layout.waveform);

    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (layout.knobs[i]);

    statusLabel.setBounds (layout.status);
    limiterLabel.setBounds (layout.limiter);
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

    const int width = scaling.logicalBounds.getWidth();
    const int banner = juce::jmin (scaling.logicalBounds.getHeight(), getBannerHeight());

    paintBanner (g, width, banner);

    g.addTransform (juce::AffineTransform::scale (scaling.scale));
    g.setColour (themed (0xff3d7aa5).withAlpha (0.35f));
    g.drawLine (0.0f, (float) banner, (float) width, (float) banner, 1.0f);
}

void KelmoraAudioProcessorEditor::paintBanner (juce::Graphics& g, int width, int banner) const
{
    if (banner <= 0 || width <= 0)
        return;

    // A picture that failed to decode leaves the banner empty but for its line.
    if (! bannerImage.isValid())
        return;

    // Drawn in the window's own pixels: the logo comes from an image made at
    // the size it shows, so each repaint (twenty a second while the disco
    // colours cycle) copies it instead of scaling the whole picture again.
    const float scale = scaling.scale;
    const juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (juce::Rectangle<float> ((float) width * scale, (float) banner * scale).getSmallestIntegerContainer());

    auto logo = getLogoBounds().toFloat();
    const double t = nowSeconds() - shakeStartSeconds;

    if (t >= 0.0 && t < 0.7)
    {
        const double d = 1.0 - t / 0.7;
        logo = logo.translated ((float) (std::sin (71.0 * t) * 4.0 * d), (float) (std::cos (53.0 * t) * 2.5 * d));
    }

    const float pixels = scale * g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& image = softenedLogo (juce::roundToInt (logo.getWidth() * pixels), juce::roundToInt (logo.getHeight() * pixels));
    if (image.isValid())
        g.drawImageTransformed (image, juce::AffineTransform::scale (scale / pixels)
                                           .translated ((float) juce::roundToInt (logo.getX() * scale),
                                                        (float) juce::roundToInt (logo.getY() * scale)));
}

const juce::Image& KelmoraAudioProcessorEditor::softenedLogo (int pixelWidth, int pixelHeight) const
{
    if (pixelWidth <= 0 || pixelHeight <= 0)
    {
        softenedLogoCache = {};
        return softenedLogoCache;
    }

    if (softenedLogoCache.isValid() && softenedLogoCache.getWidth() == pixelWidth && softenedLogoCache.getHeight() == pixelHeight)
        return softenedLogoCache;

    juce::Image image (juce::Image::ARGB, pixelWidth, pixelHeight, true);
    {
        juce::Graphics g (image);
        g.drawImage (bannerImage, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    // The picture's edges soften into the background: bands of a tenth of its
    // width at the sides and 14 % of its height at the top and bottom, each
    // fading linearly from the background at the edge to nothing inside.
    // Fading the picture's own coverage gives the same pixels over any
    // background colour as drawing those bands over it.
    const auto fadeIn = [] (float position, float band)
    {
        return juce::jlimit (0.0f, 1.0f, position / band);
    };

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixelHeight; ++y)
    {
        const float v = ((float) y + 0.5f) / (float) pixelHeight;
        const float vertical = fadeIn (v, 0.14f) * fadeIn (1.0f - v, 0.14f);

        for (int x = 0; x < pixelWidth; ++x)
        {
            const float u = ((float) x + 0.5f) / (float) pixelWidth;
            const float keep = vertical * fadeIn (u, 0.1f) * fadeIn (1.0f - u, 0.1f);
            if (keep < 1.0f)
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->multiplyAlpha (keep);
        }
    }

    softenedLogoCache = image;
    return softenedLogoCache;
}

//==============================================================================
void KelmoraAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    const juce::Point<int> logical (juce::roundToInt (e.position.x / scaling.scale),
                                    juce::roundToInt (e.position.y / scaling.scale));

    if (getLogoBounds().contains (logical) && e.mods.isRightButtonDown())
        showLogoMenu (e.getScreenPosition());
}

void KelmoraAudioProcessorEditor::showLogoMenu (juce::Point<int> screenPosition)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel.get());
    menu.addSectionHeader ("Randomise the whole plug-in");
    menu.addColouredItem (1, "Mild  -  small nudges", themed (0xff57d8ff));
    menu.addColouredItem (2, "Medium  -  noticeable changes", themed (0xff9d78ff));
    menu.addColouredItem (3, "Wild  -  anything goes", themed (0xffff55db));

    // The callback keeps the menu's look-and-feel alive for as long as the
    // menu is open, which may be longer than this window.
    menu.showMenuAsync (Kelmora::KelmMenuLookAndFeel::optionsAt (screenPosition),
                        [safeThis = juce::Component::SafePointer<KelmoraAudioProcessorEditor> (this),
                         keepLook = menuLookAndFeel] (int result)
                        {
                            juce::ignoreUnused (keepLook);

                            if (auto* editor = safeThis.getComponent(); editor != nullptr && result >= 1 && result <= 3)
                                editor->randomiseWholeInstrument (result - 1);
                        });
}

void KelmoraAudioProcessorEditor::randomiseWholeInstrument (int strength)
{
    processor.getRandomiser().randomizePlugin (static_cast<Kelmora::Randomiser::Strength> (juce::jlimit (0, 2, strength)));
}

void KelmoraAudioProcessorEditor::openSampleChooser()
{
    sampleChooser = std::make_unique<juce::FileChooser> ("Load a Kelmora source sample", processor.getDocument().sample().getBrowseDirectory(),
                                                         "*.wav;*.wave;*.aif;*.aiff;*.flac", true);

    sampleChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safeThis = juce::Component::SafePointer<KelmoraAudioProcessorEditor> (this)] (const juce::FileChooser& chooser)
                                {
                                    auto* editor = safeThis.getComponent();

                                    if (editor == nullptr)
                                        return;

                                    const auto file = chooser.getResult();

                                    if (! file.existsAsFile())
                                        return;

                                    editor->processor.getDocument().sample().rememberBrowseDirectory (file.getParentDirectory());
                                    editor->processor.getDocument().sample().loadAsync (file, {});
                                });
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

void KelmoraAudioProcessorEditor::clearSampleClicked()
{
    if (processor.getDisco().enabled.load())
    {
        processor.getDisco().enabled = false;
        discoMessageTicks = discoMessageLength;
        updateDisco();
    }

    processor.getDocument().sample().clearWithUndo();
}

void KelmoraAudioProcessorEditor::toggleDisco()
{
    processor.getDisco().enabled = ! processor.getDisco().enabled.load();
    discoMessageTicks = discoMessageLength;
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
    const auto file = processor.getDocument().sample().getLoadedFile();

    if (file.existsAsFile())
    {
        waveformPanel.setFile (file);
        sampleLabel.setText (file.getFileNameWithoutExtension(), juce::dontSendNotification);
    }
    else
    {
        waveformPanel.clearFile();
        sampleLabel.setText ("No sample loaded", juce::dontSendNotification);
    }

    statusLabel.setText (processor.getDocument().getStatusText(), juce::dontSendNotification);
}

void KelmoraAudioProcessorEditor::applySmallLogo()
{
    const bool small = themeManager->settings.smallLogo;
    bannerToggle.setVisible (! small);

    if (small)
    {
        setBannerCollapsed (true);

        if (! smallLogoApplied)
            bannerCollapse = 1.0f;
    }
    else if (smallLogoApplied)
    {
        setBannerCollapsed (false);
    }

    smallLogoApplied = small;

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

    if (settings.smallLogo != smallLogoApplied)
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
    helpTooltips->anchor = &helpButton;
    helpTooltips->helpModeActive = [this] { return helpButton.getToggleState(); };
    helpTooltips->setContentScale (scaling.scale);
}

//==============================================================================
void KelmoraAudioProcessorEditor::showStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setText (text, juce::dontSendNotification);
    KelmTheme::setColour (statusLabel, juce::Label::textColourId, colour);
}

void KelmoraAudioProcessorEditor::timerCallback()
{
    if (lookAndFeelRefreshTicks > 0 && --lookAndFeelRefreshTicks == 0)
        sendLookAndFeelChange();

    if (undoFlashTicks > 0 && --undoFlashTicks == 0 && undoRedoButton != nullptr)
        undoRedoButton->setToggleState (false, juce::dontSendNotification);

    if (stepToward (bannerCollapse, bannerCollapsed ? 1.0f : 0.0f, bannerStep) > 0.0001f)
    {
        resized();
        repaint();
    }

    const bool modulationShowing = isWorkspaceExpandableTabSelected();
    workspaceToggle.setVisible (modulationShowing);

    if (stepToward (workspaceExpansion, modulationShowing && workspaceExpanded ? 1.0f : 0.0f, workspaceStep) > 0.0001f)
        resized();

    auto& engine = processor.getLayerEngine();
    auto status = processor.getDocument().getStatusText();
    status << "   |   Spectral buffer " << juce::roundToInt (100.0f * engine.getSpectralBufferFill()) << "%";

    if (processor.getUpdateService().automaticEnabled.load() && processor.getUpdateService().hasUpdate())
        status << "   |   Update available";

    if (engine.consumeSpectralUnderrunFlag())
        status << "   |   underrun recovered";

    if (processor.getDocument().sample().isLoading())
        status << "   |   loading";

    const float reduction = processor.getLimiter().getGainReductionDb();

    // The status text, replaced by the hint for the control under the mouse
    // (the preset browser, while open, keeps the status line to itself), and
    // both by the disco message while it lasts.
    juce::String shown = status;
    auto colour = juce::Colour (statusColour);
    const bool browserOpen = presetBrowser != nullptr && presetBrowser->getMode() != Kelmora::PresetBrowser::Mode::hidden;

    if (const auto hint = browserOpen ? juce::String() : Kelmora::StatusHints::underMouse (*this); hint.isNotEmpty())
    {
        shown = hint;
        colour = juce::Colour (hintColour);
    }

    if (discoMessageTicks > 0)
    {
        --discoMessageTicks;
        shown = processor.getDisco().enabled.load() ? discoOnMessage : discoOffMessage;
        colour = juce::Colour (discoColour);
    }

    showStatus (shown, colour);

    updateDisco();
    updateJostle();

    const double shakeAge = nowSeconds() - shakeStartSeconds;

    if (shakeAge >= 0.0 && shakeAge < 0.8)
        repaint (getLocalBounds().getX(), getLocalBounds().getY(), getWidth(),
                 juce::jmax (0, juce::roundToInt ((float) getBannerHeight() * scaling.scale) + 6));

    const auto readout = Kelmora::StatusHints::limiterReadout (reduction);
    limiterLabel.setText (readout.text, juce::dontSendNotification);
    KelmTheme::setColour (limiterLabel, juce::Label::textColourId, readout.colour);
}

//==============================================================================
void KelmoraAudioProcessorEditor::updateDisco()
{
    if (processor.getDisco().enabled.load())
    {
        if (! KelmTheme::claimDisco (this))
            return;

        discoClaimed = true;

        const float bassTarget = juce::jlimit (0.0f, 1.0f, 2.5f * processor.getDisco().bass.load());
        const float trebleTarget = juce::jlimit (0.0f, 1.0f, 4.0f * processor.getDisco().treble.load());
        auto& bass = discoLevels[0];
        auto& treble = discoLevels[1];
        bass += (bassTarget - bass) * (bassTarget > bass ? 0.7f : 0.18f);
        treble += (trebleTarget - treble) * (trebleTarget > treble ? 0.7f : 0.22f);

        discoPhase += 0.003f + 0.045f * bass + 0.015f * treble;
        discoPhase -= std::floor (discoPhase);
        const float p = discoPhase;

        const KelmTheme::FamilyValues offsets { p, 2.0f * p + 0.3f * bass, 0.45f * treble - p, 1.5f * p, 0.5f * p };
        const float gain = 0.75f * treble + 0.7f;
        const KelmTheme::FamilyValues gains { gain, gain, gain, gain, 2.2f * bass + 1.0f };

        KelmTheme::setDisco (this, offsets, gains);
        themeManager->broadcast (true);
    }
    else if (discoClaimed)
    {
        discoClaimed = false;
        KelmTheme::clearDisco (this);
        themeManager->broadcast (true);
    }
}

void KelmoraAudioProcessorEditor::jostleMainControls()
{
    endJostle();

    for (const auto& spec : knobSpecs)
    {
        if (auto* parameter = processor.getParameterState().getParameter (spec.parameterId))
        {
            const float from = parameter->getValue();
            const float r = juce::Random::getSystemRandom().nextFloat();
            const float to = juce::jlimit (0.0f, 1.0f, from + (r - 0.5f) * 0.2f);
            parameter->beginChangeGesture();
            jostleItems.push_back ({ parameter, from, to });
        }
    }

    jostleStartSeconds = nowSeconds();
}

void KelmoraAudioProcessorEditor::updateJostle()
{
    if (jostleItems.empty())
        return;

    const float p = (float) juce::jlimit (0.0, 1.0, (nowSeconds() - jostleStartSeconds) / 0.9);
    const float s = p * p * (3.0f - 2.0f * p);

    for (size_t i = 0; i < jostleItems.size(); ++i)
    {
        const auto& item = jostleItems[i];
        float value = item.from + (item.to - item.from) * s;

        if (p < 1.0f)
            value += std::sin (1.9f * (float) i + 22.0f * p) * 0.035f * (1.0f - p);

        item.parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }

    if (p >= 1.0f)
        endJostle();
}

void KelmoraAudioProcessorEditor::endJostle()
{
    for (const auto& item : jostleItems)
        item.parameter->endChangeGesture();

    jostleItems.clear();
}

void KelmoraAudioProcessorEditor::startLogoShake()
{
    shakeStartSeconds = nowSeconds();
}
