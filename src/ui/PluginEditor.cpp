#include "ui/PluginEditor.h"
#include "core/PluginProcessor.h"

KelmoraAudioProcessorEditor::KelmoraAudioProcessorEditor (KelmoraAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    processor.restoreLastEditorSizeFromDisk();
    // Taken before the limits are set: setting them resizes (and reports) the window.
    const int width = processor.lastEditorWidth, height = processor.lastEditorHeight;
    processor.addChangeListener (this);
    setResizable (true, true);
    setResizeLimits (980, 750, 3200, 2160);
    setSize (width, height);
}

KelmoraAudioProcessorEditor::~KelmoraAudioProcessorEditor()
{
    processor.removeChangeListener (this);
    // Target windows come from this window's views: with the window gone,
    // every controller works on the full range again.
    processor.midiManager.resetTargetWindows();
    processor.setLastEditorSize (getWidth(), getHeight());
    processor.saveLastEditorSizeToDisk();
}

void KelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff14161a));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText ("Kelmora", getLocalBounds(), juce::Justification::centred);
    g.setFont (15.0f);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.drawText (processor.getStatusText(), getLocalBounds().removeFromBottom (32).reduced (12, 0),
                juce::Justification::centredLeft);
}

void KelmoraAudioProcessorEditor::resized()
{
    processor.setLastEditorSize (getWidth(), getHeight());
}

void KelmoraAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}
