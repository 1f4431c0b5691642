#pragma once

// The reference patch of the sound tests: the Direct engine in front, filter
// off, delay and reverb silent, a 1 ms attack and 10 ms release, centre pan,
// played with a mono sample of constant 0.1. A held note 60 settles at
// 0.1 x 0.72 (Direct voice gain) x sqrt(0.5) (centre pan) on both channels.
// Tests of other engines and effects change only what they measure.

#include "core/ParamIDs.h"
#include "support/EngineTestSupport.h"
#include "support/ProcessorSound.h"

namespace KelmoraTest
{
inline constexpr float baselineDcValue = 0.1f;
inline constexpr float baselineLayerLevel = 0.0509117f;

/** The reference patch as the layer engine reads it. */
inline Kelmora::LayerParameterSnapshot baselineSnapshot()
{
    auto s = directSnapshot();
    s.attack = 0.001f;
    s.release = 0.01f;
    s.filter.enabled = false;
    s.delay.mix = 0.0f;
    s.reverb.mix = 0.0f;
    s.outputPan = 0.0f;
    s.outputWidth = 1.0f;
    s.outputGain = 0.0f;
    return s;
}

/** A mono sample of constant 0.1. */
inline juce::AudioBuffer<float> makeBaselineDcAudio (int numSamples = 441000)
{
    return makeConstantAudio (numSamples, { baselineDcValue });
}

/** Sets the reference patch on a whole processor through its parameters. */
inline void useBaselinePatch (KelmoraAudioProcessor& processor)
{
    useDirectEngine (processor);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::filter::enabled, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::delay::mix, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::reverb::mix, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::output::pan, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::output::width, 1.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::output::gain, 0.0f);
}

// The Granular form of the reference patch: the Granular engine heard, every
// grain in the middle with no jitter and no spacing, one 100 ms grain every
// two seconds. The first grain of note 60 on the constant sample peaks at
// 0.1 x cos (pi / 4) (grain pan) x 0.32 (Granular voice gain) x 2.818383
// (the router's +9 dB) x cos (pi / 4) (centre pan) on both channels.
inline constexpr float granularFirstGrainPeak = 0.0450941f;

/** The Granular reference patch as the layer engine reads it. */
inline Kelmora::LayerParameterSnapshot granularBaselineSnapshot()
{
    auto s = baselineSnapshot();
    s.bypassEngine = false;
    s.engineMode = Kelmora::PlaybackMode::granular;
    s.grainStereoSpread = 0.0f;
    s.grainPositionJitter = 0.0f;
    s.grainPitchJitter = 0.0f;
    s.grainReverseProbability = 0.0f;
    s.grainSpacingMode = false;
    s.grainDensity = 0.5f;
    s.grainSize = 100.0f;
    return s;
}

/** Sets the Granular reference patch on a whole processor through its parameters. */
inline void useGranularBaselinePatch (KelmoraAudioProcessor& processor)
{
    useBaselinePatch (processor);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::sample::bypassEngine, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::granular));
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::grain::stereoSpread, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::grain::positionJitter, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::grain::pitchJitter, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::grain::reverseProbability, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::grain::spacingMode, 0.0f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::grain::density, 0.5f);
    setPlainParameter (processor, Kelmora::ParamIDs::layer1::grain::size, 100.0f);
}
} // namespace KelmoraTest
