#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Kelmora::PathFit
{
/** The path with `cut` characters taken out: from the end of its folders
    first ("/home/us…/Manual.html"), then from the start of the file's name
    ("…nual.html"). */
juce::String pathWithout (const juce::String& path, int cut);

/** The line, its path shortened as little as makes it fit; what follows the
    path (why something failed) is never shortened. The path is a file's
    path or address: from its first "/" after a space or a double quote, or
    from "file:///", up to the last ": " after it (the last "\": " when it
    is quoted), or the end. A line without a path, or one that does not fit
    even with its path gone, is returned as it is or as short as it gets. */
juce::String withPathShortenedToFit (const juce::String& line, const std::function<bool (const juce::String&)>& fits);

/** The line for the label, its path shortened as withPathShortenedToFit
    shortens it, so that the line followed by `after` fits the label as the
    label draws it: on one line, squeezed down to the label's smallest
    horizontal scale before anything would be cut off at its end. A label
    with no room for text gets the line as it is. */
juce::String fittedToLabel (juce::Label& label, const juce::String& line, const juce::String& after = {});
} // namespace Kelmora::PathFit
