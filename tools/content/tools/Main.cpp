// Kelmora's content tools: remake the embedded pictures.
//
//   KelmoraContentTools artwork <resources folder> <manual pictures folder>

#include "Artwork.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args[0] == "artwork" && args.size() >= 2)
    {
        const juce::File resources (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));
        bool ok = KelmoraArtwork::writePng (KelmoraArtwork::banner(), resources.getChildFile ("KelmoraBanner.png"));
        ok = KelmoraArtwork::writePng (KelmoraArtwork::moth (true), resources.getChildFile ("KelmMoth_open.png")) && ok;
        ok = KelmoraArtwork::writePng (KelmoraArtwork::moth (false), resources.getChildFile ("KelmMoth_rest.png")) && ok;
        return ok ? 0 : 1;
    }

    std::fprintf (stderr, "usage: KelmoraContentTools artwork <resources folder> <manual pictures folder>\n");
    return 2;
}
