#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <vector>

namespace Kelmora
{
// The last stage of the output: a stereo look-ahead peak limiter with a fixed
// threshold and a soft ceiling at -0.5 dBFS. Its 1.5 ms look-ahead is the
// plug-in's latency. Allocates only in prepare().
class MasterSafetyLimiter
{
public:
    static constexpr float threshold = 0.8968578f;
    static constexpr float ceiling = 0.94406086f;
    static constexpr float kneeWidth = 0.047203064f;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset();
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float applySoftCeiling (float x) const noexcept;

    // Look-ahead in samples: the latency reported to the host.
    int getLookaheadSamples() const noexcept { return lookahead; }

    // Current gain reduction in dB, written once per chunk; any thread may read it.
    float getGainReductionDb() const noexcept { return gainReductionDb.load (std::memory_order_relaxed); }

private:
    void rescanWindow() noexcept;

    double sampleRate = 0.0;
    int lookahead = 0;
    int bufferLength = 0;
    int writeIndex = 0;
    std::vector<float> lookaheadLeft, lookaheadRight, gainHistory;
    float windowMin = 1.0f;
    int windowMinAge = 0;
    float releaseCoefficient = 0.0f;
    float gain = 1.0f;
    float attackTarget = 1.0f;
    int attackSteps = 0;
    // Samples of exact silence (+0.0) in a row taken in, up to the delay
    // line's length: at that length the line holds only silence.
    int silentRun = 0;
    std::atomic<float> gainReductionDb { 0.0f };
};
} // namespace Kelmora
