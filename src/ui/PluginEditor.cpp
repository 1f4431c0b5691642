#include "ui/PluginEditor.h"
#include "core/PluginProcessor.h"

KelmoraAudioProcessorEditor::KelmoraAudioProcessorEditor (KelmoraAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setResizable (true, true);
    setResizeLimits (980, 750, 3200, 2160);
    setSize (processor.lastEditorWidth, processor.lastEditorHeight);
}

KelmoraAudioProcessorEditor::~KelmoraAudioProcessorEditor()
{
    processor.setLastEditorSize (getWidth(), getHeight());
}

void KelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff14161a));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText ("Kelmora", getLocalBounds(), juce::Justification::centred);
}

void KelmoraAudioProcessorEditor::resized()
{
    processor.setLastEditorSize (getWidth(), getHeight());
}
