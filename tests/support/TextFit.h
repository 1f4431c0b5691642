#pragma once

// Whether the texts of a component tree are shown whole, laid out as the
// look-and-feel draws them: no character lost to an ellipsis or cut at an
// edge, and type no smaller than 9 px.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace KelmoraTest
{
/** Whether a text, laid out as the look-and-feel draws it (fitted into an
    area, wrapped onto lines and squeezed as far as the framework allows), is
    shown whole, inside the area, in type of at least 9 px: no character lost
    to an ellipsis or cut at an edge. */
inline ::testing::AssertionResult drawnWhole (const juce::String& what, const juce::Font& font, const juce::String& text,
                                              juce::Rectangle<int> area, int maxLines, float minimumHorizontalScale = 0.0f)
{
    if (text.isEmpty())
        return ::testing::AssertionSuccess();

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                          juce::Justification::centredLeft, maxLines, minimumHorizontalScale);

    int shown = 0;
    float smallest = 1000.0f;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& g = glyphs.getGlyph (i);

        if (g.isWhitespace())
            continue;

        ++shown;
        smallest = juce::jmin (smallest, g.getBounds().getHeight());   // the line height of its type

        if (! area.toFloat().expanded (0.5f).contains (g.getBounds()))
            return ::testing::AssertionFailure() << what << " \"" << text << "\" leaves " << area.toString();
    }

    const int characters = text.removeCharacters (" \t\n").length();

    if (shown != characters)
        return ::testing::AssertionFailure() << what << " \"" << text << "\" shows " << shown << " of " << characters << " characters in " << area.toString();

    if (smallest < 9.0f)
        return ::testing::AssertionFailure() << what << " \"" << text << "\" shrinks to " << smallest << " px in " << area.toString();

    return ::testing::AssertionSuccess();
}

/** Every text of a control and its children, as the look-and-feel lays it out. */
inline void expectTextShownWhole (juce::Component& c)
{
    if (! c.isVisible() || c.getWidth() == 0)
        return;

    if (auto* label = dynamic_cast<juce::Label*> (&c))
    {
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        const auto font = label->getFont();
        EXPECT_TRUE (drawnWhole ("label", font, label->getText(), area,
                                 juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), label->getMinimumHorizontalScale()));
    }
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
    {
        const float fontSize = juce::jmin (15.0f, (float) toggle->getHeight() * 0.75f);
        const auto area = toggle->getLocalBounds().withTrimmedLeft (juce::roundToInt (fontSize * 1.1f) + 10).withTrimmedRight (2);
        EXPECT_TRUE (drawnWhole ("switch", juce::Font (fontSize), toggle->getButtonText(), area, 10));
    }
    else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
    {
        const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
        const int yIndent = juce::jmin (4, button->proportionOfHeight (0.3f));
        const int indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + juce::jmin (button->getHeight(), button->getWidth()) / 4);
        EXPECT_TRUE (drawnWhole ("button", font, button->getButtonText(),
                                 { indent, yIndent, button->getWidth() - 2 * indent, button->getHeight() - 2 * yIndent }, 2));
    }

    for (auto* child : c.getChildren())
        expectTextShownWhole (*child);
}
} // namespace KelmoraTest
