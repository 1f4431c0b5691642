// The window's frame and its parts, bound to the processor: the window's
// size, sample and status; the banner's logo menu; the top bar's undo, Init
// and sample buttons; the status line's readings; and disco.

#include "ui/EditorHosts.h"

#include "core/PluginProcessor.h"

namespace Kelmora
{
// The conversion to the base class needs the processor's full type, while ui/EditorHosts.h only
// declares its name.
juce::AudioProcessor& audioProcessorOf (KelmoraAudioProcessor& processor)
{
    return processor;
}

juce::AudioProcessorValueTreeState& parameterStateOf (KelmoraAudioProcessor& processor)
{
    return processor.getParameterState();
}

KelmoraAudioProcessorEditor::Host editorWindowHost (KelmoraAudioProcessor& processor)
{
    // The functions below copy this pointer and do not own the processor, which must therefore
    // outlive each copy of the Host. They go through it when called, so they read the state of
    // that moment.
    auto* p = &processor;
    KelmoraAudioProcessorEditor::Host host;

    host.openingSize = [p]
    {
        // Has to run before the getters, so that they can return the size read from disk.
        p->restoreLastEditorSizeFromDisk();
        return juce::Point<int> (p->getLastEditorWidth(), p->getLastEditorHeight());
    };

    // Leaves the disk alone, unlike keepSize below, which records the size and then saves it.
    host.reportSize = [p] (int width, int height) { p->setLastEditorSize (width, height); };

    host.keepSize = [p] (int width, int height)
    {
        p->setLastEditorSize (width, height);
        p->saveLastEditorSizeToDisk();
    };

    host.loadedSample = [p] { return p->getDocument().sample().getLoadedFile(); };
    // The processor itself as a plain pointer, not a function and not owned by the Host.
    host.changes = p;
    host.releaseTargetWindows = [p] { p->getMidiManager().model().resetTargetWindows(); };
    return host;
}

EditorBanner::Host editorBannerHost (KelmoraAudioProcessor& processor)
{
    auto* p = &processor;
    EditorBanner::Host host;

    host.randomiseWholeInstrument = [p] (int strength)
    {
        // The limit keeps the cast within the three strengths the banner documents: 7 would count
        // as 2, and -1 as 0.
        p->getRandomiser().randomizePlugin (static_cast<Randomiser::Strength> (juce::jlimit (0, 2, strength)));
    };

    return host;
}

EditorTopBar::Host editorTopBarHost (KelmoraAudioProcessor& processor)
{
    auto* p = &processor;
    EditorTopBar::Host host;

    host.undo = [p] { p->getDocument().undoSteps().undo(); };
    host.redo = [p] { p->getDocument().undoSteps().redo(); };
    host.loadInit = [p] (bool keepSample) { p->getDocument().presets().loadInit (keepSample, true); };
    host.sampleBrowseFolder = [p] { return p->getDocument().sample().getBrowseDirectory(); };

    host.loadSample = [p] (const NameBytes::Named& named)
    {
        // Only a usable name changes the remembered folder. loadNamed() is called in either case,
        // so a bad name is left for it to deal with.
        if (named.ok())
            p->getDocument().sample().rememberBrowseDirectory (named.file.getParentDirectory());

        p->getDocument().sample().loadNamed (named);
    };

    host.clearSample = [p] { p->getDocument().sample().clearWithUndo(); };
    return host;
}

StatusLine::Host statusLineHost (KelmoraAudioProcessor& processor)
{
    auto* p = &processor;
    StatusLine::Host host;

    host.statusText = [p] { return p->getDocument().getStatusText(); };
    host.spectralBufferFill = [p] { return p->getLayerEngine().getSpectralBufferFill(); };
    // hasUpdate() is asked only while automatic checks are on; with them off, the status line
    // hears of no update.
    host.updateAvailable = [p] { return p->getUpdateService().automaticEnabled.load() && p->getUpdateService().hasUpdate(); };
    host.consumeSpectralUnderrun = [p] { return p->getLayerEngine().consumeSpectralUnderrunFlag(); };
    host.sampleLoading = [p] { return p->getDocument().sample().isLoading(); };
    host.limiterReductionDb = [p] { return p->getLimiter().getGainReductionDb(); };
    return host;
}

DiscoAnimator::Host discoHost (KelmoraAudioProcessor& processor)
{
    auto* p = &processor;
    DiscoAnimator::Host host;

    // Switch and levels are read by separate calls, so bass and treble may come from slightly
    // different moments.
    host.enabled = [p] { return p->getDisco().enabled.load(); };
    host.setEnabled = [p] (bool on) { p->getDisco().enabled = on; };
    host.bass = [p] { return p->getDisco().bass.load(); };
    host.treble = [p] { return p->getDisco().treble.load(); };
    return host;
}
} // namespace Kelmora
