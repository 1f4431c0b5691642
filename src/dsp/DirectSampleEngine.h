#pragma once

#include "dsp/PlaybackEngine.h"

#include <memory>

namespace Kelmora
{
/** Plays the loop region as a pitched sampler with up to eight voices: note 60
    plays the sample at its recorded speed, whatever the output rate. */
class DirectSampleEngine final : public PlaybackEngine
{
public:
    DirectSampleEngine();
    ~DirectSampleEngine() override;

    void prepare (double sampleRate, int maximumBlockSize, int numChannels) override;
    void reset() override;
    void setSample (std::shared_ptr<const SampleData> sample) override;
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                  const LayerParameterSnapshot& snapshot) override;
    void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) override;
    float getPlayheadPosition() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (DirectSampleEngine)
};
}
