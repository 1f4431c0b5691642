// The overlays' record, bound to the processor's MIDI map and update service.

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "ui/EditorOverlays.h"

namespace Kelmora
{
AutoCcIds editorAutoCcIds()
{
    AutoCcIds ids;
    ids.filterCutoff = ParamIDs::layer1::filter::cutoff;
    ids.filterResonance = ParamIDs::layer1::filter::resonance;
    ids.delayMix = ParamIDs::layer1::delay::mix;
    ids.delayTime = ParamIDs::layer1::delay::time;
    ids.delayDivision = ParamIDs::layer1::delay::division;
    ids.reverbMix = ParamIDs::layer1::reverb::mix;
    ids.reverbSize = ParamIDs::layer1::reverb::size;
    ids.pitchCoarse = ParamIDs::layer1::pitch::coarse;
    ids.outputPan = ParamIDs::layer1::output::pan;
    ids.grainScanRate = ParamIDs::layer1::grain::scanRate;
    ids.spectralScanRate = ParamIDs::layer1::spectral::scanRate;
    ids.grainSize = ParamIDs::layer1::grain::size;
    ids.grainDensity = ParamIDs::layer1::grain::density;
    ids.spectralStretch = ParamIDs::layer1::spectral::stretch;
    ids.spectralSmear = ParamIDs::layer1::spectral::smear;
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
