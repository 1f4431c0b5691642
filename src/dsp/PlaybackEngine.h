#pragma once

#include "core/ParameterSnapshot.h"
#include "core/SampleData.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace Kelmora
{
/** Frames of a sample an engine can read: a sample whose buffer is shorter
    than its stated length plays only what its buffer holds. 0 without a
    sample. */
inline int64_t readableFrames (const SampleData* sample) noexcept
{
    if (sample == nullptr || sample->buffer.getNumChannels() <= 0)
        return 0;
    return std::max<int64_t> (0, std::min<int64_t> (sample->lengthInSamples, sample->buffer.getNumSamples()));
}

/** The interface through which the engine router drives each playback engine.
    Everything runs on the audio thread. */
class PlaybackEngine
{
public:
    virtual ~PlaybackEngine() = default;

    /** Called before any processing and again when the format changes, with
        the rate, the largest chunk and the channel count (an engine uses what
        it needs of them). Frees every voice. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    /** Frees every voice. */
    virtual void reset() = 0;

    /** Takes the new sample (which may be empty) and drops the previous one.
        Every sounding voice stops at once. The layer's sample slot keeps every
        published sample alive, so dropping a reference here never frees one. */
    virtual void setSample (std::shared_ptr<const SampleData> sample) = 0;

    /** Handles the chunk's MIDI, then adds the chunk's sound into `buffer`,
        which the router hands over cleared. A buffer without samples (a
        host's empty block) still has its MIDI handled; nothing is rendered. */
    virtual void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                          const LayerParameterSnapshot& snapshot) = 0;

    /** For chunks in which the engine is not heard: handles the MIDI exactly
        as `process` does and writes nothing. Releasing voices end; held
        voices stay with their envelope at 0 so they fade in again. */
    virtual void processSilent (const juce::MidiBuffer& midi, const LayerParameterSnapshot& snapshot) = 0;

    /** The newest sounding voice's read position as a share of the sample,
        0..1, or -1 when nothing sounds. */
    virtual float getPlayheadPosition() const = 0;
};
}
