#include "ui/PluginEditor.h"
#include "core/PluginProcessor.h"

KelmoraAudioProcessorEditor::KelmoraAudioProcessorEditor (KelmoraAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (1120, 850);
}

KelmoraAudioProcessorEditor::~KelmoraAudioProcessorEditor() = default;

void KelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff14161a));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText ("Kelmora", getLocalBounds(), juce::Justification::centred);
}

void KelmoraAudioProcessorEditor::resized() {}
