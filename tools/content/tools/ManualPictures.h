#pragma once

#include <juce_core/juce_core.h>

// The user manual's pictures of the window, taken from the real editor.
namespace ManualPictures
{
/** Opens the editor on a processor with the factory content installed in a
    fresh content folder, loads factory presets from presetFolder, plays them
    and writes the manual's pictures as PNG files into outFolder. Needs a
    display (under Xvfb on a server). Returns false when a preset does not
    load or a picture cannot be written. */
bool writePictures (const juce::File& contentFolder, const juce::File& presetFolder, const juce::File& outFolder);
}
