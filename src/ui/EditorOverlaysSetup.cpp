// The overlays' record, bound to the processor's MIDI map and update service.

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "midi/MidiPageHost.h"
#include "ui/EditorOverlays.h"
#include "ui/settings/SettingsHosts.h"

namespace Kelmora
{
namespace
{
// The ABOUT page's story.
constexpr const char* aboutStory =
    "THE WEAVER OF THE LOW ROOM\n"
    "\n"
    "Above the river mill in Kelmora there was a low room where the old weaver Ysolde kept her loom. The "
    "room was dark most of the year, and the only sound in it was the mill wheel turning below, a slow "
    "wooden breath that came up through the floorboards and into the frame of the loom.\n"
    "\n"
    "Ysolde was going deaf, and she did not mind. She said the wheel still reached her through her feet. "
    "One winter she began to weave what she felt there: a thread drawn tight for each turn of the wheel, "
    "a loose stitch where the water stumbled, a bright knot where a gull cried over the weir. The cloth "
    "grew strange. Held up to the lamp it looked like a picture of sound, long bands that swelled and "
    "thinned and broke into glittering grains.\n"
    "\n"
    "The moths found it first. They came in through the cracked shutter and settled on the brightest "
    "knots, and where they rested the pattern seemed to shift, as if a note had been held a little "
    "longer. Ysolde let them stay. She said a cloth nobody touches is only a drawing of cloth.\n"
    "\n"
    "When the mill closed, her grandson carried the loom to the city. He never learned to weave, but he "
    "learned to listen. He took one small sound at a time, a bowl, a breath, a door, and stretched it, "
    "scattered it into grains, folded it back on itself, until it filled a room the way the wheel had "
    "filled hers.\n"
    "\n"
    "He called the method after the town. If you leave it running long enough, they say, a moth will come "
    "to rest on the brightest part of the picture, and somewhere a single thread works itself loose and "
    "drifts up and out of the frame, back towards the river.";
} // namespace

// Gathers the parameter ids for the automatic CC assignment into a fresh record at each call. Each
// id belongs to layer 1, so no other layer's control is named here. The fifteen ids stand behind
// thirteen entries in autoCcDescription, because two pairs share an entry there.
AutoCcIds editorAutoCcIds()
{
    AutoCcIds ids;
    ids.filterCutoff = ParamIDs::layer1::filter::cutoff;
    ids.filterResonance = ParamIDs::layer1::filter::resonance;
    ids.delayMix = ParamIDs::layer1::delay::mix;
    // Delay time and division are two parameters but a single entry, "time/division", in the
    // description.
    ids.delayTime = ParamIDs::layer1::delay::time;
    ids.delayDivision = ParamIDs::layer1::delay::division;
    ids.reverbMix = ParamIDs::layer1::reverb::mix;
    ids.reverbSize = ParamIDs::layer1::reverb::size;
    ids.pitchCoarse = ParamIDs::layer1::pitch::coarse;
    ids.outputPan = ParamIDs::layer1::output::pan;
    // The second pair: both scan rates stand behind the one entry "granular/spectral scan".
    ids.grainScanRate = ParamIDs::layer1::grain::scanRate;
    ids.spectralScanRate = ParamIDs::layer1::spectral::scanRate;
    ids.grainSize = ParamIDs::layer1::grain::size;
    ids.grainDensity = ParamIDs::layer1::grain::density;
    ids.spectralStretch = ParamIDs::layer1::spectral::stretch;
    ids.spectralSmear = ParamIDs::layer1::spectral::smear;
    return ids;
}

// Fills the record from the processor's services and the constants in this namespace. The
// processor must outlive the returned record and its copies, since showStatus keeps a bare pointer
// to it.
EditorOverlays::Setup editorOverlaysSetup (KelmoraAudioProcessor& processor)
{
    EditorOverlays::Setup setup;
    setup.productName = "Kelmora";
    setup.manualFileName = "Kelmora-Frenn-User-Manual.html";
    setup.aboutText = aboutStory;
    // This host and the MIDI page's are made from the same manager, so the two do not work on
    // separate maps.
    setup.learnHost = KelmoraMidi::learnControllerHost (processor.getMidiManager());
    setup.midiPageHost = midiSettingsPageHost (processor.getMidiManager());
    setup.updatesHost = updatesPageHost (processor.getUpdateService());

    // The function itself is stored, not its result: no ids are gathered until it is called.
    setup.autoCcIds = editorAutoCcIds;
    // The document is asked for again at each message, so the closure holds on to nothing but the
    // processor's address.
    setup.showStatus = [p = &processor] (const juce::String& text) { p->getDocument().setStatusMessage (text); };

    // Written by hand, so it has to change together with editorAutoCcIds. CC20-31 is twelve
    // controllers and CC102 the thirteenth, one for each entry listed.
    setup.autoCcDescription =
        "Assigns CC20-31 and CC102 to filter cutoff and resonance, delay mix and time/division, reverb mix and size, "
        "coarse pitch, pan, granular/spectral scan, grain size, grain density, spectral stretch and spectral smear.";

    return setup;
}
} // namespace Kelmora
