#include "core/PluginProcessor.h"
#include "core/ParameterLayout.h"
#include "ui/PluginEditor.h"

KelmoraAudioProcessor::KelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "KELMORA_STATE", Kelmora::ParameterLayout::create())
{
}

KelmoraAudioProcessor::~KelmoraAudioProcessor() = default;

void KelmoraAudioProcessor::prepareToPlay (double, int) {}
void KelmoraAudioProcessor::releaseResources() {}

void KelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* KelmoraAudioProcessor::createEditor() { return new KelmoraAudioProcessorEditor (*this); }

void KelmoraAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void KelmoraAudioProcessor::setStateInformation (const void*, int) {}

bool KelmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    return layouts.inputBuses.isEmpty() || layouts.getMainInputChannelSet().isDisabled();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelmoraAudioProcessor();
}
