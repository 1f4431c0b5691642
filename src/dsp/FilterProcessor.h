#pragma once

#include "core/ParameterSnapshot.h"
#include "dsp/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace Kelmora
{
/** The first stage of the layer's effects: a tanh drive followed by one of ten
    filter types, in place on the layer's buffer once per chunk.

    The types: LP 12, LP 24, BP 12, HP 12, HP 24, BP 24 (state-variable; the
    24 dB types run two in series), Notch 12, Notch 24 (a state-variable
    notch, one or two stages), Comb + and Comb - (an interpolated feedback
    comb; the negative one at half the delay, so both have their first peak
    at the tune).

    Cutoff, resonance and drive glide over 25 ms in per-chunk steps; the comb's
    delay glides per sample over 30 ms. Every corner frequency stays between
    10 Hz and 0.49 of the sample rate, so no setting can make the filter
    unstable, and a state that turns non-finite anyway is reset at once.
    Audio thread only; allocates only in prepare(). */
class FilterProcessor
{
public:
    FilterProcessor() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    /** Clears the audio state; the smoothers and the comb's write position stay. */
    void reset();

    /** One chunk, in place. Disabled: the chunk is untouched and nothing moves. */
    void process (juce::AudioBuffer<float>& buffer, const FilterParameters& parameters) noexcept;

    void configureFilter (juce::dsp::StateVariableTPTFilter<float>& filter, FilterType type, float cutoff, float resonance) noexcept;
    void processNotch (juce::AudioBuffer<float>& buffer, float frequency, float q, int stages) noexcept;
    void processComb (juce::AudioBuffer<float>& buffer, float tune, float feedback, bool negative) noexcept;

    /** The highest corner or notch frequency at the prepared rate. */
    float getHighestCorner() const noexcept { return 0.49f * (float) sampleRate; }

private:
    float limitCorner (float frequency) const noexcept;

    // Per stage: first integrator left, right; second integrator left, right.
    std::array<std::array<float, 4>, 2> notchState {};
    std::vector<float> combLeft, combRight;
    int combWriteIndex = 0;
    LinearRamp combDelay { 44.1f };
    double sampleRate = 44100.0;
    juce::dsp::StateVariableTPTFilter<float> filterA, filterB;
    LinearRamp smoothedCutoff { 20000.0f };
    LinearRamp smoothedResonance { 0.7f };
    LinearRamp smoothedDrive { 1.0f };
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (FilterProcessor)
};
} // namespace Kelmora
