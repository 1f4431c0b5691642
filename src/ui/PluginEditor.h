#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KelmoraAudioProcessor;

// The plug-in window. Until the full editor arrives it shows the instrument's
// name and the status line, and keeps the size rules: it opens at the size kept
// in the per-user size file (or the processor's last size), reports every
// resize back, and writes the size file when it closes.
class KelmoraAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::ChangeListener
{
public:
    explicit KelmoraAudioProcessorEditor (KelmoraAudioProcessor&);
    ~KelmoraAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    KelmoraAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessorEditor)
};
