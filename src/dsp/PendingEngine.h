#pragma once

#include "dsp/PlaybackEngine.h"

namespace Kelmora
{
/** Holds the place of a playback engine that is not part of the instrument
    yet (Granular, Spectral, Transwave). It takes part in routing like any
    engine, makes no sound and reports no playhead. It also answers the
    Spectral engine's extra calls, so the router is already wired for it. */
class PendingEngine final : public PlaybackEngine
{
public:
    void prepare (double, int, int) override {}
    void reset() override {}
    void setSample (std::shared_ptr<const SampleData>) override {}
    void process (juce::AudioBuffer<float>&, const juce::MidiBuffer&, const LayerParameterSnapshot&) override {}
    void processSilent (const juce::MidiBuffer&, const LayerParameterSnapshot&) override {}
    float getPlayheadPosition() const override { return -1.0f; }

    // The Spectral engine's transport stop, ring fill and underrun flag.
    void stopForTransport() noexcept {}
    float getBufferFill() const noexcept { return 0.0f; }
    bool consumeUnderrunFlag() noexcept { return false; }
};
}
