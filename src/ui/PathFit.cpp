/*
 * Shortens a file path inside a message until a caller's test accepts the line. fittedToLabel
 * supplies a test that measures text for a label, withPathShortenedToFit finds the path and
 * searches for the smallest cut, and pathWithout makes each candidate.
 */
#include "ui/PathFit.h"

namespace Kelmora::PathFit
{
juce::String pathWithout (const juce::String& path, int cut)
{
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    if (cut <= 0)
        return path;

    const int lastSlash = juce::jmax (path.lastIndexOfChar ('/'), 0);

    // For "/home/user/Manual.html" the last slash is at 10: a cut of 3 gives
    // "/home/u…/Manual.html", and a cut of 14 uses up the folders and 4 more, leaving "…ual.html".
    if (cut < lastSlash)
        return path.substring (0, lastSlash - cut) + ellipsis + path.substring (lastSlash);

    const auto name = path.substring (lastSlash);
    const int kept = juce::jmax (name.length() - (cut - lastSlash), 0);
    return ellipsis + name.substring (name.length() - kept);
}

juce::String withPathShortenedToFit (const juce::String& line, const std::function<bool (const juce::String&)>& fits)
{
    if (fits (line))
        return line;

    // The first "/" after a space or a double quote, or an address.
    int start = -1;

    for (int i = line.indexOfChar ('/'); i >= 0 && start < 0; i = line.indexOfChar (i + 1, '/'))
        if (i > 0 && (line[i - 1] == ' ' || line[i - 1] == '"'))
            start = i;

    const int address = line.indexOf ("file:///");

    // Whichever begins earlier in the line wins.
    if (address >= 0 && (start < 0 || address < start))
        start = address;

    if (start < 0)
        return line;

    const bool quoted = start > 0 && line[start - 1] == '"';
    int end = quoted ? line.lastIndexOf ("\": ") : line.lastIndexOf (": ");

    // No separator, or only one before the path as in "Note: see /a/b", means the path runs to the
    // end.
    if (end <= start)
        end = line.length();

    const auto before = line.substring (0, start);
    const auto path = line.substring (start, end);
    const auto after = line.substring (end);
    const auto shortened = [&] (int cut) { return before + pathWithout (path, cut) + after; };

    // The fewest characters taken out that make it fit: the width falls as
    // more are taken out.
    int low = 1, high = path.length();

    // Halves the range low..high, which holds the answer. Cut 0 has already failed, hence the
    // start at 1; the full length is never tested, so a line that cannot fit ends with just the
    // ellipsis for its path.
    while (low < high)
    {
        const int middle = (low + high) / 2;

        if (fits (shortened (middle)))
            high = middle;
        else
            low = middle + 1;
    }

    return shortened (high);
}

juce::String fittedToLabel (juce::Label& label, const juce::String& line, const juce::String& after)
{
    auto& look = label.getLookAndFeel();
    const auto font = look.getLabelFont (label);
    const auto width = (float) look.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).getWidth();
    auto scale = label.getMinimumHorizontalScale();

    // As the framework fits text: 0 stands for its default.
    if (scale <= 0.0f)
        scale = juce::Font::getDefaultMinimumHorizontalScaleFactor();

    if (width <= 0.0f)
        return line;

    return withPathShortenedToFit (line, [&] (const juce::String& candidate)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, (candidate + after).trim(), 0.0f, 0.0f);
        // At a scale of 0.7 and a width of 200, text 280 wide counts as 196 and fits, while 290
        // counts as 203 and does not.
        return glyphs.getBoundingBox (0, -1, true).getWidth() * scale < width;
    });
}
} // namespace Kelmora::PathFit
