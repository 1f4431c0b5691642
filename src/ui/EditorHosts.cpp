// The editor's parts, bound to the processor.
//
// A part of the editor never includes the processor. It declares what it asks
// of the instrument as a small Host: a struct of functions (one per action or
// read-back, each documented with its thread and what a missing one does) or,
// for values read many times a second by many controls, a small read-back
// interface that the engine implements (ModulationReadBack). It takes the
// parameter state and its Host in its constructor, and keeps the Host by
// value. Its binder lives here: a function that fills the Host from the
// processor, declared in ui/EditorHosts.h and called only by the editor. A
// test builds the part with a parameter state of its own and a Host of plain
// lambdas (see the "without a processor" tests).
//
// To add a part: give it a nested `Host`, add `<Part>::Host <part>Host
// (KelmoraAudioProcessor&)` below (or beside the binder of the part that owns
// it), and let the editor (or the owning part, through its own Host) pass it
// in. A page inside the control tabs gets its Host through ControlTabs::Host,
// filled in controlTabsHost (ui/ControlTabsHost.cpp).
//
// The other binders of this shape: the preset browser's (the first,
// ui/PresetBrowserHost.cpp), the control tabs' (ui/ControlTabsHost.cpp), the
// modulation editor's record (ui/ModulationContextHost.cpp), the overlays'
// (ui/EditorOverlaysSetup.cpp), the window's own and those of its banner, top
// bar, status line and disco (ui/EditorFrameHosts.cpp), the MIDI page's and
// the learn overlay's (midi/MidiPageHost.cpp), the UPDATES page's
// (ui/settings/SettingsHosts.cpp) and the easter-egg overlay's
// (ui/settings/EasterEggOverlayHost.cpp).

#include "ui/EditorHosts.h"

#include "core/PluginProcessor.h"

namespace Kelmora
{
SampleWaveformPanel::Host sampleWaveformPanelHost (KelmoraAudioProcessor& processor)
{
    auto* p = &processor;
    SampleWaveformPanel::Host host;

    host.loadSample = [p] (const NameBytes::Named& named) { p->getDocument().sample().loadNamed (named); };
    host.playhead = [p] { return p->getLayerEngine().getSamplePlayheadPosition(); };

    host.regionOffsets = [p]
    {
        const auto offsets = p->getLayerEngine().getRegionModulationOffsets();
        return SampleWaveformPanel::RegionOffsets { offsets.start, offsets.end };
    };

    host.publishTargetWindow = [p] (const juce::String& parameterId, float lo, float hi)
    {
        p->getMidiManager().model().setTargetWindow (parameterId, lo, hi);
    };

    return host;
}

const ModulationReadBack& modulationReadBack (KelmoraAudioProcessor& processor)
{
    return processor.getLayerEngine();
}
} // namespace Kelmora
