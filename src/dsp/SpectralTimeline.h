#pragma once

#include "dsp/SpectralHopRenderer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Kelmora
{
/** What the Spectral engine's two renderers share: the audio thread, which
    renders a hop itself when the material a chunk needs is not there yet,
    and the renderer thread, which renders ahead.

    The sound is one stream of hops. Its newest hop and everything the next
    one is computed from is one `SpectralRenderState`, the head. Either side
    renders the next hop by reading the head and writing a new version into
    one of its own states, then publishes it by exchanging the head, which
    only succeeds while the head is still the one it read: so each hop is
    claimed by exactly one side and the sides never wait for each other. A
    side marks the version it reads as held; no side writes a state that is
    the head or held by the other, so a published version never changes
    while it is read.

    The renderer thread copies the hops it claims into the ring, ahead of
    the audio thread's read index; the audio thread keeps the hops it claims
    (or takes from the head before they reach the ring) to itself. Every
    slot of the ring has one writer, the renderer thread.

    A restart (a new note, a new window size, sound resuming) is the audio
    thread publishing a fresh version that starts past everything rendered
    so far; what the ring held before is skipped. */
class SpectralTimeline
{
public:
    enum class Side
    {
        renderer = 0,
        audio = 1
    };

    static constexpr int64_t ringCapacity = 65536;
    static constexpr uint64_t ringMask = 65535;
    static constexpr int statesPerSide = 3;

    SpectralTimeline();
    ~SpectralTimeline();

    //==============================================================================
    // Versions.

    /** The head, held by `side` until `release`: nobody writes it meanwhile.
        `word` identifies the version for `publish`. */
    struct Held
    {
        const SpectralRenderState* state = nullptr;
        uint64_t word = 0;
    };
    Held hold (Side side) noexcept;
    void release (Side side) noexcept;

    /** One of `side`'s own states that is neither the head nor held: free to
        write the next version into. */
    SpectralRenderState& spare (Side side) noexcept;

    /** Makes `next` (a state of `side`) the head if the head is still the
        version `expected` names. */
    bool publish (Side side, uint64_t expected, SpectralRenderState& next) noexcept;

    /** The stream index up to which hops have been rendered: the head's end,
        raised only. Any thread. */
    uint64_t renderedTo() const noexcept { return rendered.load (std::memory_order_acquire); }

    //==============================================================================
    // The ring.
    std::vector<float> ringLeft, ringRight;

    // The audio thread's read index: it has played everything below it.
    alignas (64) std::atomic<uint64_t> readIndex { 0 };
    // The renderer thread's: the ring holds the stream's hops below it that
    // the renderer thread claimed since the last restart.
    alignas (64) std::atomic<uint64_t> ringWritten { 0 };

    //==============================================================================
    // Handed over by the audio thread, each an atomic of its own (one chunk's
    // values may reach a hop partly before and partly after it began).
    struct Parameters
    {
        std::atomic<float> start { 0.0f }, end { 1.0f };
        std::atomic<float> stretch { 1.0f }, smear { 0.25f }, phaseRandomness { 0.0f }, scanRate { 1.0f };
        std::atomic<float> pitch { 0.0f }; // note - 60
        std::atomic<FftWindow> windowSize { FftWindow::samples4096 };
        std::atomic<bool> loop { true }, playbackLoop { true }, reverse { false }, freeze { false };
        std::atomic<float> reloop { 0.0f };
        std::atomic<float> tuning { 0.0f }; // semitones
    };
    alignas (64) Parameters parameters;
    SpectralSettings readSettings() const noexcept;

    std::atomic<std::shared_ptr<const SampleData>> sample; // the newest sample, for the renderer thread
    std::atomic<bool> active { false };                    // the audio thread wants sound
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> maximumChunk { 0 };
    std::atomic<int> order { 12 };                         // of the current timeline
    std::atomic<float> playhead { -1.0f };                 // of the newest hop

    /** How much the renderer thread keeps rendered ahead of the read index
        for frames of 2^order points: four hops and 100 ms, and two of the
        largest chunks the audio thread asks for at once. */
    int64_t targetFill (int frameOrder) const noexcept;

    /** How far past the target fill the renderer thread renders in one go
        once the audio thread has woken it below the target: 30 ms. Hops
        rendered together find the transforms and buffers still in the
        cache, and the thread wakes a few times a second, not once a hop. */
    int64_t refillAmount() const noexcept;

private:
    static constexpr int numStates = 2 * statesPerSide;
    static constexpr uint64_t indexBits = 8;

    std::unique_ptr<SpectralRenderState[]> states;
    alignas (64) std::atomic<uint64_t> head { 0 };   // version << indexBits | state index
    std::atomic<int> held[2] { { -1 }, { -1 } };     // the state each side reads, or -1
    alignas (64) std::atomic<uint64_t> rendered { 0 };

    JUCE_DECLARE_NON_COPYABLE (SpectralTimeline)
};
}
