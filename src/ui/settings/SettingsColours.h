#pragma once

#include <juce_graphics/juce_graphics.h>

/** The designed colours shared by the settings panel and every page in it.
    Code that paints them passes them through KelmTheme::themed; components
    get them through KelmTheme::setColour. */
namespace Kelmora::SettingsColours
{
inline constexpr juce::uint32 cyan = 0xff65eaff;       ///< titles and status lines
inline constexpr juce::uint32 softText = 0xffa8c9ea;   ///< column headers and secondary text
inline constexpr juce::uint32 panelLine = 0xff365d8f;  ///< outlines and rules
} // namespace Kelmora::SettingsColours
