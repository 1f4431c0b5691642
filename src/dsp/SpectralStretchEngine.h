#pragma once

#include "dsp/PlaybackEngine.h"

#include <memory>

namespace Kelmora
{
/** The playback engine of the Spectral mode. It plays one note at a time.

    A renderer thread of its own reads overlapping frames of the loop region
    at the note's pitch, smears their magnitudes and randomises their phases
    in the frequency domain, resynthesises them by overlap-add and writes the
    result ahead of playback into a ring. The audio thread only copies from
    the ring, applies the note's envelope and ramps out the jumps where new
    material starts. The frames move through the region at the scan rate
    divided by the stretch, so the sound can be slowed down up to 200 times
    or frozen on one spot without changing its pitch.

    The ring has exactly one writer per index: the renderer advances the
    write index, the audio thread the read index. Emptying the ring is a
    request that the renderer answers; until it does, the audio thread plays
    nothing from the ring, so no material from before the request is heard.

    In non-realtime mode (a host bounce that runs faster than real time) the
    audio thread waits for the renderer to have a chunk's material ready
    instead of running dry; in real time it never waits.

    Threads: `process`, `processSilent`, `setSample`, `reset`,
    `stopForTransport` and `setNonRealtime` on the audio thread; `prepare` on
    the host's thread while no audio is processed; `getBufferFill` and
    `consumeUnderrunFlag` from any thread (the editor's timer). */
class SpectralStretchEngine final : public PlaybackEngine
{
public:
    SpectralStretchEngine();
    ~SpectralStretchEngine() override;

    /** Also starts the renderer thread the first time. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels) override;
    void reset() override;
    void setSample (std::shared_ptr<const SampleData> sample) override;
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                  const LayerParameterSnapshot& snapshot) override;
    void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) override;
    float getPlayheadPosition() const override;

    /** The host transport stopped: every note is dropped and the rendering
        restarts from the region's start with an empty ring. What was sounding
        is ramped out over 8 ms. */
    void stopForTransport() noexcept;

    /** Whether the host renders faster than real time. While set, `process`
        waits until the renderer has the chunk's material ready instead of
        running dry. A renderer that makes no progress for 250 ms is given up
        on: the chunk runs dry as in real time, and later chunks wait again
        only once the renderer has moved. */
    void setNonRealtime (bool nonRealtime) noexcept;

    /** How full the render-ahead ring is against what the renderer keeps in
        it, 0..1. Exactly 1 while no note sounds and while the renderer is not
        running; 0 from a note-on until the renderer has answered it. */
    float getBufferFill() const noexcept;

    /** True when the audio thread ran dry since the last call (a note-on,
        which empties the ring on purpose, does not count). Clears the flag. */
    bool consumeUnderrunFlag() noexcept;

    /** The renderer thread's name. Linux keeps 15 characters of a thread
        name, so the operating system shows it as "Kelmora spectra". */
    static constexpr const char* rendererThreadName = "Kelmora spectral renderer";

    struct Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (SpectralStretchEngine)
};
}
