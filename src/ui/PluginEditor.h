#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KelmoraAudioProcessor;

// The plug-in window. Until the full editor arrives it shows the instrument's
// name and keeps the size rules: it opens at the processor's last size and
// reports every resize back.
class KelmoraAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KelmoraAudioProcessorEditor (KelmoraAudioProcessor&);
    ~KelmoraAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    KelmoraAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelmoraAudioProcessorEditor)
};
