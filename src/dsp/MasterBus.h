#pragma once

#include "dsp/MasterSafetyLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Kelmora
{
// The instrument's master bus after the layer, in the order the processor
// runs it once per chunk: the output-gain ramp, the declick of transport
// jumps, the safety limiter and the disco level follower. Allocates only in
// prepare().
class MasterBus
{
public:
    // The declick and the level follower start from rest; the gain ramp takes
    // the new rate and jumps to the level it was heading for.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Sets the output gain to this level at once, without a ramp.
    void setOutputGainNow (float outputGainDb);

    // Forgets the declick memory and clears the limiter (processing stopped).
    void reset();

    // Scales every channel by the output gain (silence at -100 dB and below),
    // ramping linearly over 25 ms to a new level.
    void applyOutputGain (juce::AudioBuffer<float>& buffer, float outputGainDb) noexcept;

    // Fades the step between the previous chunk's last sample and this chunk
    // out over 2 ms (smoothstep) when startFade is set; a running fade carries
    // on across chunks.
    void declick (juce::AudioBuffer<float>& buffer, bool startFade) noexcept;

    void limit (juce::AudioBuffer<float>& buffer) noexcept { limiter.process (buffer); }

    struct Levels
    {
        float bass = 0.0f;
        float treble = 0.0f;
    };

    // Follows the decaying peaks of the bands below and above 160 Hz of the
    // chunk's mid signal. Returns false (and follows nothing) for a chunk
    // without channels. Non-finite peaks start again from 0.
    bool followLevels (const juce::AudioBuffer<float>& buffer, Levels& levels) noexcept;

    int getLatencySamples() const noexcept { return limiter.getLookaheadSamples(); }

    // Public: the editor shows its gain reduction.
    MasterSafetyLimiter limiter;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain;

    int declickLength = 0;
    int declickSpan = 0;
    int declickRemaining = 0;
    float declickOffset[2] {};
    float lastOutputSample[2] {};
    bool haveLastOutput = false;

    float meterLowpassCoefficient = 0.02f;
    float meterDecay = 0.999f;
    float meterLowpassState = 0.0f;
    float bassPeak = 0.0f;
    float treblePeak = 0.0f;
};
} // namespace Kelmora
