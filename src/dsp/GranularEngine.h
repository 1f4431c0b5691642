#pragma once

#include "dsp/PlaybackEngine.h"

#include <memory>

namespace Kelmora
{
/** Rebuilds the loaded sample from short Hann-windowed grains. Each of eight
    voices owns a read head that scans the region while the key is held and
    launches grains from its own pool of 24 slots; every grain reads the
    sample at the note's pitch with its own random offset, pitch deviation,
    direction and stereo place. Grain length is in output time, so pitch
    never changes it. */
class GranularEngine final : public PlaybackEngine
{
public:
    GranularEngine();
    ~GranularEngine() override;

    void prepare (double sampleRate, int maximumBlockSize, int numChannels) override;
    void reset() override;
    void setSample (std::shared_ptr<const SampleData> sample) override;
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                  const LayerParameterSnapshot& snapshot) override;
    void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) override;
    float getPlayheadPosition() const override;

    /** Every voice's generator starts from the system's randomness. This
        restarts them from a known seed instead (voice i from seed + i), so a
        render can be repeated exactly: for tests and offline comparisons. */
    void seedRandomness (juce::int64 seed) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (GranularEngine)
};
}
