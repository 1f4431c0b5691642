/*
 * Owns the layers over the editor's content and keeps them in order. The constructor builds and
 * connects them, attach() adds them to the host, and layout() both places and restacks them.
 * Opening a layer ends in layout() too, since only visible layers are raised there. The learn
 * overlay exists only with a learn Host, so its uses test for null.
 */
#include "ui/EditorOverlays.h"

#include "core/EmbeddedFiles.h"
#include "ui/EditorScaling.h"

namespace Kelmora
{
EditorOverlays::EditorOverlays (juce::Component& hostComponent, Setup setup)
    : host (hostComponent)
{
    Manual::Source manual;
    manual.htmlFileName = setup.manualFileName;

    if (const auto embedded = findEmbeddedFile (setup.manualFileName.toRawUTF8()); embedded.data != nullptr)
    {
        manual.htmlData = embedded.data;
        // The size is signed; a negative one would turn into a huge unsigned number without the
        // limit.
        manual.htmlSize = (juce::uint64) juce::jmax (0, embedded.size);
    }

    // The viewer is laid out in the window's real pixels, never scaled.
    manualViewer = std::make_unique<ManualViewer> (setup.productName, std::move (manual));
    manualViewer->getProperties().set (EditorScaling::unscaledProperty(), true);
    manualViewer->setTransform ({});
    manualViewer->showOnStatusBar = setup.showStatus;

    if (setup.learnHost.has_value())
        learnController = std::make_unique<KelmoraMidi::LearnController> (*setup.learnHost);

    SettingsPanel::Context context;
    context.productName = setup.productName;
    context.aboutText = setup.aboutText;
    context.midiHost = setup.midiPageHost;
    context.updatesHost = setup.updatesHost;
    // Holds a copy of the function and calls it only when the assignments are asked for; without
    // one the list is empty.
    context.autoCcAssignments = [ids = setup.autoCcIds]
    {
        return ids != nullptr ? buildAutoCcTemplate (ids()) : std::vector<KelmoraMidi::AutoAssignment>();
    };
    context.autoCcDescription = setup.autoCcDescription;
    context.onHelp = [this] { openManual(); };

    settingsPanel = std::make_unique<SettingsPanel> (std::move (context));

    // Set after the panel exists, as it captures the bare pointer. The destructor removes the
    // controller before the panel, so the pointer stays valid for the controller's lifetime.
    if (learnController != nullptr)
        learnController->onNotice = [panel = settingsPanel.get()] (const juce::String& text) { panel->midiNotice (text); };

    if (setup.updatesHost.has_value())
        setup.updatesHost->maybeAutomaticCheck();
}

EditorOverlays::~EditorOverlays()
{
    // The learn overlay goes first: it cancels a learn still armed.
    learnController.reset();
    manualViewer.reset();
    settingsPanel.reset();
}

void EditorOverlays::attach()
{
    if (attached)
        return;

    // Set before layout() is called below, which would otherwise only store the area and return.
    attached = true;
    host.addChildComponent (*settingsPanel);
    host.addChildComponent (*manualViewer);

    if (learnController != nullptr)
        host.addAndMakeVisible (*learnController);

    // Uses the area from an earlier layout() call, or the whole host if none with a real size has
    // come yet.
    layout (contentBounds.getWidth() > 0 && contentBounds.getHeight() > 0 ? contentBounds : host.getLocalBounds());
}

void EditorOverlays::layout (juce::Rectangle<int> bounds)
{
    // Stored even before attaching, for attach() and the opening methods to reuse.
    contentBounds = bounds;

    if (! attached)
        return;

    settingsPanel->setBounds (bounds);
    // Ignores the area passed in: the viewer is not scaled, so it takes the host's own bounds.
    manualViewer->setBounds (host.getLocalBounds());

    if (learnController != nullptr)
        learnController->setBounds (bounds);

    // Above the preset browser: the panel, the viewer over it, the learn
    // overlay over both.
    if (settingsPanel->isVisible())
        settingsPanel->toFront (false);

    if (manualViewer->isVisible())
        manualViewer->toFront (false);

    if (learnController != nullptr)
        learnController->toFront (false);
}

void EditorOverlays::showSettings (const juce::String& tabName)
{
    // Opened first, because layout() brings the panel forward only if it is already visible.
    settingsPanel->open (tabName);
    layout (contentBounds);
}

void EditorOverlays::openManual()
{
    manualViewer->open();
    layout (contentBounds);
}

void EditorOverlays::midiLearnRequested (const juce::String& parameterId, juce::Component& knob)
{
    // Without a learn Host the request is dropped silently.
    if (learnController != nullptr)
        learnController->request (parameterId, knob);
}

bool EditorOverlays::anyLayerOpen() const
{
    return settingsPanel->isVisible() || manualViewer->isVisible();
}
} // namespace Kelmora
