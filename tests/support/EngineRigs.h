#pragma once

// Rigs for the sound tests of the layer and the playback engines: a layer
// engine or one playback engine prepared at an output rate and rendered in
// fixed chunks, with a snapshot the test may change before any chunk. Free of
// test assertions.

#include "dsp/KelmLayerEngine.h"
#include "support/EngineTestSupport.h"

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace KelmoraTest
{
/** A chunk's MIDI by the chunk's index. */
using MidiAt = std::function<juce::MidiBuffer (int)>;
/** A change to the parameters before the chunk of the given index. */
using Change = std::function<void (Kelmora::LayerParameterSnapshot&, int)>;

/** The given MIDI in the first chunk, none after it. */
inline MidiAt atFirstChunk (juce::MidiBuffer midi)
{
    return [midi] (int index) { return index == 0 ? midi : juce::MidiBuffer(); };
}

/** A layer engine holding a sample (none when empty). The constructor renders
    `settleSamples` without notes first, so the router's fade to the heard
    engine and any first glides are over before a test plays. */
struct LayerEngineRig
{
    using MidiAt = KelmoraTest::MidiAt;
    using Change = KelmoraTest::Change;

    LayerEngineRig (double outputRate, std::shared_ptr<const Kelmora::SampleData> sample,
                    const Kelmora::LayerParameterSnapshot& start, int chunkSize, int settleSamples)
        : rate (outputRate), chunk (chunkSize), snapshot (start)
    {
        layer.prepare ({ rate, (juce::uint32) chunk, 2 });
        if (sample != nullptr)
            layer.submitSample (std::move (sample));
        render (settleSamples);
    }

    /** Renders `total` samples; `midiAt` and `change` get the chunk's index
        counted from the first chunk of this call. */
    Recording render (int total, const MidiAt& midiAt = {}, const Change& change = {})
    {
        return renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int index)
        {
            if (change)
                change (snapshot, index);
            layer.process (buffer, midi, snapshot, bpm, false);
        }, midiAt);
    }

    Recording render (double seconds, const MidiAt& midiAt = {}, const Change& change = {})
    {
        return render ((int) std::lround (seconds * rate), midiAt, change);
    }

    static MidiAt atFirstChunk (juce::MidiBuffer midi) { return KelmoraTest::atFirstChunk (std::move (midi)); }

    double rate;
    int chunk;
    double bpm = 120.0;
    Kelmora::LayerParameterSnapshot snapshot;
    Kelmora::KelmLayerEngine layer;
};

/** One playback engine on its own, holding a sample (none when empty). Every
    chunk's playhead read-back is kept in `playheads`. */
template <typename Engine>
struct PlaybackEngineRig
{
    using MidiAt = KelmoraTest::MidiAt;
    using Change = KelmoraTest::Change;

    PlaybackEngineRig (double outputRate, std::shared_ptr<const Kelmora::SampleData> sample,
                       const Kelmora::LayerParameterSnapshot& start, int chunkSize)
        : rate (outputRate), chunk (chunkSize), snapshot (start)
    {
        engine.prepare ({ rate, (juce::uint32) chunk, 2 });
        if (sample != nullptr)
            engine.setSample (std::move (sample));
    }

    /** Renders `total` samples; `midiAt` and `change` get the chunk's index
        counted from the first chunk of this call. */
    Recording render (int total, const MidiAt& midiAt = {}, const Change& change = {})
    {
        return renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int index)
        {
            if (change)
                change (snapshot, index);
            engine.process (buffer, midi, snapshot);
            playheads.push_back (engine.getPlayheadPosition());
        }, midiAt);
    }

    /** `chunks` chunks in which the engine is not heard: processSilent, as
        the router calls it while another engine is heard. `midiAt` gets the
        chunk's index counted from the first chunk of this call. */
    void renderSilent (int chunks, const MidiAt& midiAt = {})
    {
        for (int index = 0; index < chunks; ++index)
        {
            engine.processSilent (midiAt ? midiAt (index) : juce::MidiBuffer(), snapshot);
            playheads.push_back (engine.getPlayheadPosition());
        }
    }

    static MidiAt atFirstChunk (juce::MidiBuffer midi) { return KelmoraTest::atFirstChunk (std::move (midi)); }

    double rate;
    int chunk;
    Kelmora::LayerParameterSnapshot snapshot;
    Engine engine;
    std::vector<float> playheads;
};
} // namespace KelmoraTest
