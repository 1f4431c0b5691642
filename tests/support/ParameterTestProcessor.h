/*
 * Registers a parameter layout with an audio processor whose callbacks do nothing, so parameter
 * values change only through the state object or the parameters themselves, not through audio,
 * MIDI or programs.
 */
#pragma once

#include "core/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KelmoraTest
{
// A bare processor that owns a parameter state, for tests of the parameters
// alone. By default it carries the instrument's full layout and no undo history.
class ParameterTestProcessor : public juce::AudioProcessor
{
public:
    // The layout is taken by value and moved on because it owns its parameters and cannot be
    // copied. A given undo manager is only pointed to, so it must outlive this processor.
    explicit ParameterTestProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout = Kelmora::ParameterLayout::create(),
                                     juce::UndoManager* undoManager = nullptr)
        : parameters (*this, undoManager, "KELMORA_STATE", std::move (layout))
    {
    }

    const juce::String getName() const override { return "ParameterTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Saving writes nothing and loading ignores its data, so a round trip through these two leaves
    // every parameter as it was.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Destroyed before the base class, which owns the registered parameters, so its listeners
    // detach while those still exist.
    juce::AudioProcessorValueTreeState parameters;
};
} // namespace KelmoraTest
