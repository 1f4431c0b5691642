#pragma once

#include "core/ParameterSnapshot.h"
#include "dsp/FilterProcessor.h"
#include "dsp/ReverbProcessor.h"
#include "dsp/StereoDelayProcessor.h"

namespace Kelmora
{
/** The layer's effects: filter, then stereo delay, then reverb, each in place
    on the layer's buffer once per chunk. It also carries impulse-response
    requests from the message thread to the reverb and its read-backs back.

    Non-finite samples never reach the effects: the chain replaces them by 0
    before the filter, so one bad chunk upstream cannot leave an effect's state
    poisoned. */
class LayerEffectsChain
{
public:
    LayerEffectsChain() = default;

    //==============================================================================
    // Audio thread (prepare and reset from the host's prepare and release calls).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void process (juce::AudioBuffer<float>& buffer, const LayerParameterSnapshot& snapshot, double bpm) noexcept;

    //==============================================================================
    // Message thread.
    void requestImpulseResponse (const juce::File& file, bool stereo, double seconds, float matchGain,
                                 double fileSampleRate = 0.0);
    void clearImpulseResponse();

    //==============================================================================
    // Any thread.
    int getCurrentImpulseResponseSize() const noexcept { return reverb.getCurrentImpulseResponseSize(); }
    bool hasImpulseResponse() const noexcept { return reverb.hasImpulseResponse(); }

    FilterProcessor filter;
    StereoDelayProcessor delay;
    ReverbProcessor reverb;

private:
    JUCE_DECLARE_NON_COPYABLE (LayerEffectsChain)
};
} // namespace Kelmora
