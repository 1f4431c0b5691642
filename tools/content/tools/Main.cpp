// Kelmora's content tools: remake the committed content. (The user manual is
// built from its source at build time, by KelmoraManual.)
//
//   KelmoraContentTools artwork <resources folder>
//       the banner and the two moth pictures
//   KelmoraContentTools presets <factory content folder> <preset folder>
//       the factory presets from their designs, with the content's true hashes
//   KelmoraContentTools render <factory content folder> <preset folder> [render folder] [name filter]
//       plays every preset through the processor and prints what it measures
//   KelmoraContentTools pictures <factory content folder> <preset folder> <picture folder>
//       the user manual's pictures of the window, from the real editor (needs a display)

#include "Artwork.h"
#include "FactoryPresetTools.h"
#include "ManualPictures.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::StringArray args (argv + 1, argc - 1);
    auto path = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (args[i]); };

    if (args[0] == "artwork" && args.size() >= 2)
    {
        const auto resources = path (1);
        bool ok = KelmoraArtwork::writePng (KelmoraArtwork::banner(), resources.getChildFile ("KelmoraBanner.png"));
        ok = KelmoraArtwork::writePng (KelmoraArtwork::moth (true), resources.getChildFile ("KelmMoth_open.png")) && ok;
        ok = KelmoraArtwork::writePng (KelmoraArtwork::moth (false), resources.getChildFile ("KelmMoth_rest.png")) && ok;
        return ok ? 0 : 1;
    }

    if (args[0] == "presets" && args.size() >= 3)
        return FactoryPresetTools::writePresets (path (1), path (2)) ? 0 : 1;

    if (args[0] == "render" && args.size() >= 3)
        return FactoryPresetTools::renderPresets (path (1), path (2), args.size() > 3 && args[3].isNotEmpty() ? path (3) : juce::File(),
                                                  args.size() > 4 ? args[4] : juce::String()) ? 0 : 1;

    if (args[0] == "pictures" && args.size() >= 4)
        return ManualPictures::writePictures (path (1), path (2), path (3)) ? 0 : 1;

    std::fprintf (stderr, "usage:\n  KelmoraContentTools artwork <resources folder>\n"
                          "  KelmoraContentTools presets <factory content folder> <preset folder>\n"
                          "  KelmoraContentTools render <factory content folder> <preset folder> [render folder] [name filter]\n"
                          "  KelmoraContentTools pictures <factory content folder> <preset folder> <picture folder>\n");
    return 2;
}
