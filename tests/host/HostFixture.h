#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "host/HostStateBytes.h"
#include "support/TestMessageLoop.h"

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

// Runs this host's message loop until every call posted before this one has
// run: the host's own, and while an editor of the instance is on screen, the
// instance's too. From the moment its view is attached the instance's
// framework runs its posted calls on the host's loop, through a descriptor
// that loop polls beside the one of its own queue; each turn of the loop
// polls every descriptor once and serves all that are ready, so the turn that
// runs a marker posted here also serves the instance's queue, ready since
// before the marker was posted. (With no editor attached the instance runs
// its posted calls on a thread of its own.) False after a minute (only a
// broken build).
inline bool runPostedCalls() { return KelmoraTest::runMessageLoopUntilQueuedMessagesRan(); }

// JUCE's hosting embeds the instance's view in an XEmbedComponent that
// answers each resize of the view's window, an event from the display, with a
// call it posts to itself holding a plain pointer. So a window of this host
// closes the editor only once the embedding has let its client go, after
// which no such call can be posted, and the calls posted before have run.
// False when they did not run (only a broken build).
inline bool letTheViewGo (juce::AudioProcessorEditor& editor)
{
   #if JUCE_LINUX || JUCE_BSD
    for (auto* child : editor.getChildren())
        if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (child))
            embedding->removeClient();
   #endif

    return runPostedCalls();
}

// The instance's editor in a window of this host, on screen, as a host opens
// it; `shown` once what the view posted as it went on screen (the instance
// applies its size again) has run, as it has before a user could act. It
// closes as letTheViewGo says.
struct HostedEditorWindow
{
    explicit HostedEditorWindow (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;

        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        shown = runPostedCalls();
    }

    ~HostedEditorWindow()
    {
        if (editor == nullptr)
            return;

        EXPECT_TRUE (letTheViewGo (*editor)) << "the calls posted before the window closed did not run";
        window.clearContentComponent();
        editor.reset();
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window { "Kelmora", juce::Colours::black, 0 };
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE (HostedEditorWindow)
};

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
