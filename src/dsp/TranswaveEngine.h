#pragma once

#include "dsp/PlaybackEngine.h"

#include <memory>

namespace Kelmora
{
/** Plays single cycles cut from the loaded sample. A frame of "Transwave
    Cycle" source samples, taken from the region at "Transwave Position", is
    repeated as one cycle at the note's pitch (440 Hz at note 69, whatever the
    frame's length). "Transwave Scan" moves the frame through the region by
    itself and "Transwave Seam" glides the end of every cycle into its start.
    "Transwave Morph" picks how a voice moves between neighbouring frames:
    Step jumps at cycle boundaries, Linear crossfades, Spectral rebuilds the
    cycle from the partials of both frames, band-limited to the note.

    Eight voices with the shared voice rules. Every table and spectrum is
    allocated by the constructor; the audio path neither allocates nor locks. */
class TranswaveEngine final : public PlaybackEngine
{
public:
    TranswaveEngine();
    ~TranswaveEngine() override;

    void prepare (double sampleRate, int maximumBlockSize, int numChannels) override;
    void reset() override;
    void setSample (std::shared_ptr<const SampleData> sample) override;
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                  const LayerParameterSnapshot& snapshot) override;
    void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) override;

    /** The newest voice's scan position (frame start plus the share of the
        morph towards the next frame) as a share of the sample, 0..1, or -1
        when nothing sounds. Any thread. */
    float getPlayheadPosition() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (TranswaveEngine)
};
}
