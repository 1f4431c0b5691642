// The editor's side of the easter-egg overlay: what the moths and the loose
// thread read from the window and the processor.

#include "ui/PluginEditor.h"

#include "core/PluginProcessor.h"
#include "ui/settings/EasterEggBackdrop.h"
#include "ui/settings/EasterEggOverlay.h"

void KelmoraAudioProcessorEditor::createEasterEggOverlay()
{
    using Overlay = Kelmora::EasterEggOverlay;
    Overlay::Host host;

    // The logo in the window's real pixels, where the overlay lies.
    host.logoBounds = [this]
    {
        return getLogoBounds().toFloat().transformedBy (juce::AffineTransform::scale (scaling.scale)).getSmallestIntegerContainer();
    };

    host.landingComponent = [this]() -> juce::Component* { return &waveformPanel; };
    host.randomiseCount = [this] { return processor.getRandomiser().actionCount(); };
    host.layerOpen = [this] { return overlays != nullptr && overlays->anyLayerOpen(); };

    host.tabScene = [this]
    {
        return Overlay::sceneForTab (controlTabs.getCurrentTabName(), &controlTabs);
    };

    host.threadHeld = [this] { startLogoShake(); };
    host.threadHeldLong = [this] { jostleMainControls(); };
    host.discoEnabled = [this] { return processor.getDisco().enabled.load(); };
    host.discoLevel = [this] { return juce::jlimit (0.0f, 1.0f, 2.5f * processor.getDisco().bass.load()); };
    host.mothDelaySeconds = [this] { return Overlay::mothDelayForSetting (themeManager->settings.mothDelay); };

    // In real pixels over everything, directly under the settings panel, so
    // the panel, the manual, the learn notices and the preset browser lie above.
    eggOverlay = std::make_unique<Overlay> (std::move (host));
    eggOverlay->getProperties().set (Kelmora::EditorScaling::unscaledProperty(), true);
    eggOverlay->attachTo (*this);

    if (overlays != nullptr)
        eggOverlay->toBehind (&overlays->getSettingsPanel());

    // What lies beneath the overlay, kept while moths fly (the window then
    // paints the overlay's areas from it); this editor fills its whole area
    // opaque first, as the picture needs.
    setCachedComponentImage (new Kelmora::EasterEggBackdrop (*this, *eggOverlay));
}
