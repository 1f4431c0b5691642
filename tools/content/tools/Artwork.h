#pragma once

#include <juce_graphics/juce_graphics.h>

// The plug-in's pictures, drawn with the framework's software renderer from
// paths of our own: the banner, the two moths and the manual's figures.
namespace KelmoraArtwork
{
juce::Image banner();                 // 1584 x 458, transparent around the logo
juce::Image moth (bool wingsOpen);    // 128 x 128, seen from above, head up

/** The manual's figures by file name (PNG), drawn at the given width. */
juce::Image figure (const juce::String& name);
juce::StringArray figureNames();

/** Writes an image as PNG. */
bool writePng (const juce::Image& image, const juce::File& file);
}
