#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "host/HostStateBytes.h"

// Loads the built Kelmora.vst3 bundle through JUCE's VST3 hosting, the way a
// host does: scan the bundle, then instantiate the description it returned.
struct HostedKelmora
{
    static juce::File bundle() { return juce::File (KELMORA_VST3_BUNDLE); }

    static juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle().getFullPathName());
        return found;
    }

    static std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512)
    {
        auto found = scan();
        if (found.isEmpty())
            return {};
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }
};

// The instance's state tree, as it saves it now.
inline juce::ValueTree stateTree (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto bytes = componentBytes (hostState);
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

inline void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// A random normalised value that survives any snapping: on the grid for
// stepped parameters.
inline float randomGridValue (juce::AudioProcessorParameter& p, juce::Random& random)
{
    const int steps = p.getNumSteps();
    if (steps > 1 && steps <= 1000)
        return (float) random.nextInt (steps) / (float) (steps - 1);
    return random.nextFloat();
}
