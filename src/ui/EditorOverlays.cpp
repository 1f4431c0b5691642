#include "ui/EditorOverlays.h"

#include "ui/settings/KelmUpdate.h"

namespace Kelmora
{
EditorOverlays::EditorOverlays (juce::Component& hostComponent, Setup setup)
    : host (hostComponent)
{
    if (setup.midiManager != nullptr)
        learnController = std::make_unique<KelmoraMidi::LearnController> (*setup.midiManager);

    SettingsPanel::Context context;
    context.productName = setup.productName;
    context.aboutText = setup.aboutText;
    context.midiManager = setup.midiManager;
    context.updateService = setup.updateService;
    context.autoCcAssignments = [ids = setup.autoCcIds]
    {
        return ids != nullptr ? buildAutoCcTemplate (ids()) : std::vector<KelmoraMidi::AutoAssignment>();
    };
    context.autoCcDescription = setup.autoCcDescription;
    context.onHelp = [this] { openManual(); };

    settingsPanel = std::make_unique<SettingsPanel> (std::move (context));

    if (learnController != nullptr)
        learnController->onNotice = [panel = settingsPanel.get()] (const juce::String& text) { panel->midiNotice (text); };

    if (setup.updateService != nullptr)
        setup.updateService->maybeAutomaticCheck();
}

EditorOverlays::~EditorOverlays()
{
    // The learn overlay goes first: it cancels a learn still armed.
    learnController.reset();
    settingsPanel.reset();
}

void EditorOverlays::attach()
{
    if (attached)
        return;

    attached = true;
    host.addChildComponent (*settingsPanel);

    if (learnController != nullptr)
        host.addAndMakeVisible (*learnController);

    layout (contentBounds.getWidth() > 0 && contentBounds.getHeight() > 0 ? contentBounds : host.getLocalBounds());
}

void EditorOverlays::layout (juce::Rectangle<int> bounds)
{
    contentBounds = bounds;

    if (! attached)
        return;

    settingsPanel->setBounds (bounds);

    if (learnController != nullptr)
        learnController->setBounds (bounds);

    // Above the preset browser, the learn overlay above the panel.
    if (settingsPanel->isVisible())
        settingsPanel->toFront (false);

    if (learnController != nullptr)
        learnController->toFront (false);
}

void EditorOverlays::showSettings (const juce::String& tabName)
{
    settingsPanel->open (tabName);
    layout (contentBounds);
}

void EditorOverlays::openManual()
{
    // The window has no manual viewer yet: HELP and the Help button's
    // right-click do nothing until it has one.
}

void EditorOverlays::midiLearnRequested (const juce::String& parameterId, juce::Component& knob)
{
    if (learnController != nullptr)
        learnController->request (parameterId, knob);
}

bool EditorOverlays::anyLayerOpen() const
{
    return settingsPanel->isVisible();
}
} // namespace Kelmora
