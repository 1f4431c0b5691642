// Builds Kelmora's user manual from its source:
//
//   KelmoraManual <manual source> <manual file>
//
// Every <img src="figure:NAME"> of the source becomes the figure, drawn now
// with the framework's software renderer, and every <img src="picture:NAME">
// the picture of the window pictures/NAME.png beside the source (made by
// tools/manual-pictures.sh); both are inlined as base64 PNG data, and the
// source's note to its editors is left out, so the manual the plug-in embeds
// is one self-contained document. The build runs this; it needs no display.

#include "../tools/Artwork.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
/** The largest picture of the window the manual takes, in bytes. */
constexpr juce::int64 maxPictureBytes = 150 * 1024;

juce::String dataUri (const void* data, size_t size)
{
    return "data:image/png;base64," + juce::Base64::toBase64 (data, size);
}

/** Inlines every picture the manual names from the pictures folder. Each is
    a PNG file of at most maxPictureBytes that decodes. */
juce::String withPictures (juce::String html, const juce::File& folder, bool& ok)
{
    const juce::String prefix ("src=\"picture:");

    for (int at = html.indexOf (prefix); at >= 0; at = html.indexOf (at + 1, prefix))
    {
        const auto start = at + prefix.length();
        const auto name = html.substring (start, html.indexOfChar (start, '"'));
        const auto file = folder.getChildFile (name + ".png");

        juce::MemoryBlock png;
        if (! name.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-") || name.isEmpty()
            || ! file.existsAsFile() || file.getSize() > maxPictureBytes || ! file.loadFileAsData (png)
            || ! juce::ImageFileFormat::loadFrom (png.getData(), png.getSize()).isValid())
        {
            std::fprintf (stderr, "the picture %s is missing, unreadable or larger than %d bytes: %s\n",
                          name.toRawUTF8(), (int) maxPictureBytes, file.getFullPathName().toRawUTF8());
            ok = false;
            return {};
        }

        html = html.substring (0, at) + "src=\"" + dataUri (png.getData(), png.getSize()) + html.substring (start + name.length());
    }

    return html;
}

juce::String builtManual (juce::String html, const juce::File& pictures, bool& ok)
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
        html = html.replace ("src=\"figure:" + name + "\"", "src=\"" + dataUri (png.getData(), png.getDataSize()) + "\"");
    }

    if (html.contains ("src=\"figure:"))
    {
        std::fprintf (stderr, "the manual names a figure that is not drawn\n");
        ok = false;
        return {};
    }

    return withPictures (html, pictures, ok);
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
    const auto html = builtManual (source.loadFileAsString(), source.getSiblingFile ("pictures"), ok);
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
