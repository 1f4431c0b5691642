#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace Kelmora::ParameterLayout
{
// Builds the instrument's 281 host-automatable parameters in their creation
// order, which is also the order the host sees.
juce::AudioProcessorValueTreeState::ParameterLayout create();

// The magnitude value text of continuous floats: three decimals below 100,
// two below 1000, one from 1000 on, chosen from the value before rounding.
// The maximum length a host asks for is ignored.
juce::String magnitudeText (float value, int maximumLength);

// Choice lists, entries in index order (the index is what a parameter stores).
inline constexpr std::array<const char*, 3> playbackModeNames { "Granular", "Spectral", "Transwave" };
inline constexpr std::array<const char*, 3> fftWindowNames { "2048", "4096", "8192" };
inline constexpr std::array<const char*, 10> filterTypeNames {
    "LP 12", "LP 24", "BP 12", "HP 12", "HP 24", "BP 24", "Notch 12", "Notch 24", "Comb +", "Comb -",
};
inline constexpr std::array<const char*, 2> timingModeNames { "Free", "Sync" };
inline constexpr std::array<const char*, 7> delayDivisionNames { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
inline constexpr std::array<const char*, 3> feelNames { "Straight", "Dotted", "Triplet" };
inline constexpr std::array<const char*, 2> reverbEngineNames { "Algorithmic", "Convolution" };
inline constexpr std::array<const char*, 5> reverbModelNames { "Room", "Hall", "Plate", "Cavern", "Void" };
inline constexpr std::array<const char*, 7> lfoShapeNames {
    "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Sample & Hold", "Smooth Random",
};
inline constexpr std::array<const char*, 13> longDivisionNames {
    "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "2 bars", "4 bars", "8 bars", "16 bars", "32 bars", "64 bars",
};
// Shortest first, unlike the other division lists.
inline constexpr std::array<const char*, 6> stepRateNames { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2" };
// Index = step count - 2.
inline constexpr std::array<const char*, 15> stepCountNames {
    "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
};
inline constexpr std::array<const char*, 3> transwaveMorphNames { "Step", "Linear", "Spectral" };
} // namespace Kelmora::ParameterLayout
