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

// The instance decodes a sample it is given in the background; a note sounds
// once the sample is in use. Plays a short note, lets it go and lets its
// release end, with the message loop running in between, until one sounds.
// False when none has sounded after a minute.
inline bool waitUntilANoteSounds (juce::AudioPluginInstance& plugin, int note = 60)
{
    const int block = juce::jmax (1, plugin.getBlockSize());
    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), block);
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    for (;;)
    {
        float loudest = 0.0f;
        for (int i = 0; i < 60; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            if (i == 20)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            buffer.clear();
            plugin.processBlock (buffer, midi);
            if (i < 20)
                loudest = juce::jmax (loudest, buffer.getMagnitude (0, block));
        }
        if (loudest > 0.01f)
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (10);
    }
}

// A random normalised value that survives any snapping: on the grid for
// stepped parameters.
inline float randomGridValue (juce::AudioProcessorParameter& p, juce::Random& random)
{
    const int steps = p.getNumSteps();
    if (steps > 1 && steps <= 1000)
        return (float) random.nextInt (steps) / (float) (steps - 1);
    return random.nextFloat();
}
