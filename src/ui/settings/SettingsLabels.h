#pragma once

#include "ui/KelmTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kelmora
{
/** A settings page's fixed label: its text, font and alignment, the mouse
    passing through, and its text colour following the theme. */
inline void styleSettingsLabel (juce::Label& label, const juce::String& text, juce::Font font, juce::Colour colour,
                                juce::Justification justification = juce::Justification::centredLeft)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setJustificationType (justification);
    label.setInterceptsMouseClicks (false, false);
    KelmTheme::setColour (label, juce::Label::textColourId, colour);
}
} // namespace Kelmora
