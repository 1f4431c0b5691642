#pragma once

#include <juce_core/juce_core.h>

// Writing the factory presets from their designs, and rendering presets
// through the processor to measure how they sound.
namespace FactoryPresetTools
{
/** Writes "Factory - <title>.kmpreset" for every design into outFolder, with
    the true hashes and sizes of the factory files under contentFolder.
    Returns false when a referenced file is missing. */
bool writePresets (const juce::File& contentFolder, const juce::File& outFolder);

/** Loads every preset in presetFolder (whose name contains filter) into a
    processor, with the factory content installed in a fresh content folder,
    plays a phrase and prints its measurements. With renderFolder, writes each
    render as a WAV file there. Returns false when a preset fails to load. */
bool renderPresets (const juce::File& contentFolder, const juce::File& presetFolder,
                    const juce::File& renderFolder, const juce::String& filter);
}
