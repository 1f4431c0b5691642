// Builds Kelmora's user manual from its source:
//
//   KelmoraManual <manual source> <manual file>
//
// Every <img src="figure:NAME"> of the source becomes the figure, drawn now
// with the framework's software renderer and inlined as base64 PNG data, and
// the source's note to its editors is left out, so the manual the plug-in
// embeds is one self-contained document. The build runs this; it needs no
// display.

#include "../tools/Artwork.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
juce::String builtManual (juce::String html, bool& ok)
{
    // The source's note to its editors stays out of the built manual.
    if (html.contains ("<!--"))
        html = html.upToFirstOccurrenceOf ("<!--", false, false) + html.fromFirstOccurrenceOf ("-->", false, false).trimCharactersAtStart ("\n");

    for (const auto& name : KelmoraArtwork::figureNames())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        if (! format.writeImageToStream (KelmoraArtwork::figure (name), png))
        {
            std::fprintf (stderr, "could not draw the figure %s\n", name.toRawUTF8());
            ok = false;
            return {};
        }
        html = html.replace ("src=\"figure:" + name + "\"",
                             "src=\"data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getDataSize()) + "\"");
    }

    if (html.contains ("src=\"figure:"))
    {
        std::fprintf (stderr, "the manual names a figure that is not drawn\n");
        ok = false;
    }

    return html;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <manual source> <manual file>\n", argv[0]);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto source = here.getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto target = here.getChildFile (juce::String::fromUTF8 (argv[2]));

    if (! source.existsAsFile())
    {
        std::fprintf (stderr, "no manual source at %s\n", source.getFullPathName().toRawUTF8());
        return 1;
    }

    bool ok = true;
    const auto html = builtManual (source.loadFileAsString(), ok);
    if (! ok)
        return 1;

    // Written whole under a temporary name and then moved into place, so an
    // interrupted build never leaves half a manual to be embedded.
    if (! target.getParentDirectory().createDirectory())
        return 1;
    const juce::TemporaryFile temporary (target);
    if (! temporary.getFile().replaceWithText (html, false, false, "\n") || ! temporary.overwriteTargetFileWithTemporary())
    {
        std::fprintf (stderr, "could not write %s\n", target.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
