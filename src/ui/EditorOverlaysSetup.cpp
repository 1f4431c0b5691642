// The overlays' record, bound to the processor's MIDI map and update service.

#include "core/PluginProcessor.h"
#include "ui/EditorOverlays.h"

namespace Kelmora
{
AutoCcIds editorAutoCcIds()
{
    AutoCcIds ids;
    ids.filterCutoff = "layer1.filter.cutoff";
    ids.filterResonance = "layer1.filter.resonance";
    ids.delayMix = "layer1.delay.mix";
    ids.delayTime = "layer1.delay.time";
    ids.delayDivision = "layer1.delay.division";
    ids.reverbMix = "layer1.reverb.mix";
    ids.reverbSize = "layer1.reverb.size";
    ids.pitchCoarse = "layer1.pitch.coarse";
    ids.outputPan = "layer1.output.pan";
    ids.grainScanRate = "layer1.grain.scanRate";
    ids.spectralScanRate = "layer1.spectral.scanRate";
    ids.grainSize = "layer1.grain.size";
    ids.grainDensity = "layer1.grain.density";
    ids.spectralStretch = "layer1.spectral.stretch";
    ids.spectralSmear = "layer1.spectral.smear";
    return ids;
}

EditorOverlays::Setup editorOverlaysSetup (KelmoraAudioProcessor& processor)
{
    EditorOverlays::Setup setup;
    setup.productName = "Kelmora";
    setup.manualFileName = "Kelmora-Frenn-User-Manual.html";
    setup.midiManager = &processor.midiManager;
    setup.updateService = &processor.updateService;

    setup.autoCcIds = editorAutoCcIds;

    setup.autoCcDescription =
        "Assigns CC20-31 and CC102 to filter cutoff and resonance, delay mix and time/division, reverb mix and size, "
        "coarse pitch, pan, granular/spectral scan, grain size, grain density, spectral stretch and spectral smear.";

    return setup;
}
} // namespace Kelmora
