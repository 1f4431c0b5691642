/*
 * Paints popup menus, from the gradient panel to rows, separators and section headers, and
 * supplies the font, border and row sizes that JUCE lays them out with. The row drawing uses fixed
 * column widths, so those and the sizes returned here have to be changed together. No state is
 * kept between calls; colours pass through themed() in each paint and follow the theme when a menu
 * is next painted.
 */
#include "ui/KelmMenuLookAndFeel.h"

#include "ui/KelmTheme.h"

namespace Kelmora
{
using KelmTheme::themed;

void KelmMenuLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width, h = (float) height;

    g.setGradientFill (juce::ColourGradient (themed (0xff0e142c), 0.0f, 0.0f,
                                             themed (0xff070a16), 0.0f, h, false));
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (themed (0xff57d8ff).withAlpha (0.9f), 0.0f, 0.0f,
                                             themed (0xff9d78ff).withAlpha (0.9f), w, h, false));
    // The edge is drawn inside the bounds, within the 6 px that getPopupMenuBorderSize() keeps
    // free of rows.
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.5f);
}

// Width is handed out from the outside in: tick column and gap at the left, arrow and then
// shortcut at the right, and the text gets what remains. The icon argument is not drawn.
void KelmMenuLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                             bool hasSubMenu, const juce::String& text,
                                             const juce::String& shortcutKeyText,
                                             const juce::Drawable*, const juce::Colour* textColour)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        const float middle = (float) (y + h / 2);
        const float left = (float) (x + 6), right = (float) (x + w - 6);
        juce::ColourGradient line (themed (0xff57d8ff).withAlpha (0.0f), left, middle,
                                   themed (0xffff55db).withAlpha (0.0f), right, middle, false);
        // Both end colours have alpha 0, so without this middle stop the line would be invisible;
        // with it the line fades in and out again.
        line.addColour (0.5, themed (0xff9d78ff).withAlpha (0.55f));
        g.setGradientFill (line);
        g.fillRect (juce::Rectangle<float> (left, middle - 0.5f, (float) (w - 12), 1.0f));
        return;
    }

    if (isActive && isHighlighted)
    {
        const auto box = juce::Rectangle<float> ((float) (x + 3), (float) (y + 1),
                                                 (float) juce::jmax (w - 6, 0), (float) juce::jmax (h - 2, 0));
        g.setGradientFill (juce::ColourGradient (themed (0xff57d8ff).withAlpha (0.3f), box.getX(), box.getY(),
                                                 themed (0xffff55db).withAlpha (0.22f), box.getRight(), box.getY(), false));
        g.fillRoundedRectangle (box, 5.0f);

        // Inset by half a pixel, so that the 1 px stroke stays within the filled box.
        const auto outlineBox = juce::Rectangle<float> (box.getX() + 0.5f, box.getY() + 0.5f,
                                                        juce::jmax (box.getWidth() - 1.0f, 0.0f),
                                                        juce::jmax (box.getHeight() - 1.0f, 0.0f));
        g.setColour (themed (0xff57d8ff).withAlpha (0.75f));
        g.drawRoundedRectangle (outlineBox, 5.0f, 1.0f);
    }

    // Columns: tick, gap, then the text with the shortcut and the sub-menu arrow at its right.
    const int left = x + 12;
    // Each width is capped by what remains, so no column becomes negative. A row 220 px wide gives
    // 196 of content and leaves 196 - 16 - 6 = 174; a row 30 px wide gives a 6 px tick column, no
    // gap and no text.
    const int contentWidth = juce::jmax (w - 24, 0);
    const int contentHeight = juce::jmax (h, 0);
    const int tickWidth = juce::jmin (contentWidth, 16);
    const int gap = juce::jmin (contentWidth - tickWidth, 6);
    int rest = contentWidth - tickWidth - gap;

    const float tickX = (float) left + (float) tickWidth * 0.5f;
    const float tickY = (float) y + (float) contentHeight * 0.5f;

    // An item with a colour shows it as a ringed dot in place of the tick; its text stays white.
    if (textColour != nullptr)
    {
        g.setColour (textColour->withAlpha (isActive ? 1.0f : 0.4f));
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ tickX, tickY }));
        g.setColour (textColour->withAlpha (0.35f));
        g.drawEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre ({ tickX, tickY }), 1.0f);
    }
    else if (isTicked)
    {
        juce::Path tick;
        tick.startNewSubPath (tickX - 4.0f, tickY);
        tick.lineTo (tickX - 1.0f, tickY + 3.5f);
        tick.lineTo (tickX + 4.5f, tickY - 4.0f);
        g.setColour (themed (0xff57d8ff));
        g.strokePath (tick, juce::PathStrokeType (1.8f));
    }

    // The arrow is taken off before the shortcut, which therefore ends to its left. From 174 px,
    // 14 for the arrow and up to 80 for the shortcut leave 80 for the text.
    if (hasSubMenu)
    {
        const int arrowWidth = juce::jmin (rest, 14);
        const float ax = (float) (left + contentWidth - arrowWidth) + (float) arrowWidth * 0.5f;
        const float ay = tickY;

        juce::Path arrow;
        arrow.startNewSubPath (ax - 2.5f, ay - 4.5f);
        arrow.lineTo (ax + 2.5f, ay);
        arrow.lineTo (ax - 2.5f, ay + 4.5f);
        g.setColour (isHighlighted ? juce::Colours::white : themed (0xff57d8ff));
        g.strokePath (arrow, juce::PathStrokeType (1.6f));
        rest -= arrowWidth;
    }

    const int textX = left + tickWidth + gap;

    if (shortcutKeyText.isNotEmpty())
    {
        const int shortcutWidth = juce::jmin (rest, 80);
        g.setFont (juce::Font (12.0f));
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawText (shortcutKeyText, textX + rest - shortcutWidth, y, shortcutWidth, contentHeight,
                    juce::Justification::centredRight, true);
        rest -= shortcutWidth;
    }

    if (rest > 0)
    {
        const float alpha = ! isActive ? 0.35f : (isHighlighted ? 1.0f : 0.88f);
        g.setFont (getPopupMenuFont());
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.drawFittedText (text, textX, y, rest, contentHeight, juce::Justification::centredLeft, 1);
    }
}

void KelmMenuLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName)
{
    const int x = area.getX(), y = area.getY();
    const int contentWidth = juce::jmax (area.getWidth() - 24, 0);
    const int contentHeight = juce::jmax (area.getHeight(), 0);
    const auto accent = themed (0xff57d8ff);

    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.setColour (accent);
    // The lowest 3 px are kept for the line below, so the bottom-aligned text sits directly on top
    // of it.
    g.drawText (sectionName.toUpperCase(), x + 12, y, contentWidth, contentHeight - 3,
                juce::Justification::bottomLeft, true);

    const float lineX = (float) (x + 12);
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.6f), lineX, 0.0f,
                                             accent.withAlpha (0.0f), lineX + (float) contentWidth, 0.0f, false));
    g.fillRect (juce::Rectangle<float> (lineX, (float) (y + contentHeight - 3), (float) contentWidth, 1.0f));
}

// Serves both the row text drawn here and the stock size calculation, so the measured width fits
// the drawn text.
juce::Font KelmMenuLookAndFeel::getPopupMenuFont()
{
    return juce::Font (15.0f);
}

void KelmMenuLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                     int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 60;
        idealHeight = 9;
        return;
    }

    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, false, juce::jmax (standardMenuItemHeight, 28),
                                                     idealWidth, idealHeight);
    // The row drawing puts 12 + 16 + 6 = 34 px before the text and 12 after it, plus up to 14 for
    // an arrow, so a row must be wider than its text.
    idealWidth += 30;
    idealHeight = juce::jmax (idealHeight, 28);
}

int KelmMenuLookAndFeel::getPopupMenuBorderSize()
{
    return 6;
}

// The 1 by 1 target area anchors the menu to the point itself rather than to a component. These
// options do not carry the look-and-feel, which has to be set on the menu.
juce::PopupMenu::Options KelmMenuLookAndFeel::optionsAt (juce::Point<int> screenPoint)
{
    return juce::PopupMenu::Options()
        .withTargetScreenArea ({ screenPoint.x, screenPoint.y, 1, 1 })
        .withMinimumWidth (220)
        .withStandardItemHeight (28);
}
} // namespace Kelmora
