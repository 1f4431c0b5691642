#pragma once

#include "dsp/PlaybackEngine.h"

#include <memory>

namespace Kelmora
{
/** The playback engine of the Spectral mode. It plays one note at a time.

    A renderer thread of its own reads overlapping frames of the loop region
    at the note's pitch, smears their magnitudes, carries each partial's phase
    on from frame to frame at the rate the source moves it (so stretching
    keeps the pitch) and blends in random phases, resynthesises the frames by
    overlap-add and writes the result ahead of playback into a ring. The
    frames move through the region at the scan rate divided by the stretch,
    so the sound can be slowed down up to 200 times or frozen on one spot
    without changing its pitch.

    The audio thread copies from the ring, applies the note's envelope and
    ramps out the jumps where new material starts. When the material a chunk
    needs has not been rendered yet (a new note, a host calling faster than
    real time, a busy machine) the audio thread renders the missing hops
    itself, with buffers allocated in advance, no lock and no waiting; the
    renderer thread then carries on ahead of it (see SpectralTimeline). So
    the sound is the same whatever the pace of the host.

    Threads: `process`, `processSilent`, `setSample`, `reset` and
    `stopForTransport` on the audio thread; `prepare` on the host's thread
    while no audio is processed; `getBufferFill` and `consumeUnderrunFlag`
    from any thread (the editor's timer). */
class SpectralStretchEngine final : public PlaybackEngine
{
public:
    SpectralStretchEngine();
    ~SpectralStretchEngine() override;

    /** Also starts the renderer thread the first time. */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void setSample (std::shared_ptr<const SampleData> sample) override;
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                  const LayerParameterSnapshot& snapshot) override;
    void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) override;
    float getPlayheadPosition() const override;

    /** The host transport stopped: every note is dropped, and the next note
        starts from the region's start with nothing of the old material. What
        was sounding is ramped out over 8 ms. */
    void stopForTransport() noexcept;

    /** How much is rendered ahead against what the renderer keeps ahead,
        0..1. Exactly 1 while no note sounds and while the renderer is not
        running; 0 while a held note has no sample to render. */
    float getBufferFill() const noexcept;

    /** True when the audio thread ran short of material since the last call
        although a sample was there to render. Clears the flag. */
    bool consumeUnderrunFlag() noexcept;

    /** How many hops the audio thread has rendered itself. Audio thread (or
        the thread that calls `process`). */
    int64_t getHopsRenderedOnAudioThread() const noexcept;

    /** How many passes the renderer thread has made: looks at what the audio
        thread wants, each ending in a rendered hop or a wait. Any thread.
        Once it has risen by two after a call, the renderer has looked at what
        that call asked for. */
    uint64_t getRendererPassCount() const noexcept;

    /** The renderer thread's name. Linux keeps 15 characters of a thread
        name, so the operating system shows it as "Kelmora spectra". */
    static constexpr const char* rendererThreadName = "Kelmora spectral renderer";

    struct Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (SpectralStretchEngine)
};
}
