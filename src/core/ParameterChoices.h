#pragma once

// The values of the choice parameters by name, each enum beside the texts its
// parameter lists. A choice parameter stores the index of its entry; the
// enumerators name those indices in list order, and every list is checked
// here, at compile time, to hold one text per enumerator.
//
// The parameter table's choice rows list these texts, and a row that fills a
// snapshot field of one of these enums must list that enum's texts (checked
// in core/ParameterTable.h). The snapshot holds the enums, so code that reads
// a choice compares it with names, and a number in their place does not
// compile. Code that reads a choice parameter's raw value turns it into its
// enum with choiceAt.

#include "core/ParameterCounts.h"

#include <array>
#include <cstddef>
#include <type_traits>

namespace Kelmora
{
enum class PlaybackMode : int { granular, spectral, transwave };
enum class FftWindow : int { samples2048, samples4096, samples8192 };
enum class FilterType : int { lp12, lp24, bp12, hp12, hp24, bp24, notch12, notch24, combPlus, combMinus };
enum class TimingMode : int { free, sync };
enum class DelayDivision : int { whole, half, quarter, eighth, sixteenth, thirtySecond, sixtyFourth };
enum class Feel : int { straight, dotted, triplet };
enum class ReverbEngine : int { algorithmic, convolution };
enum class ReverbModel : int { room, hall, plate, cavern, voidModel };
enum class LfoShape : int { sine, triangle, sawUp, sawDown, square, sampleAndHold, smoothRandom };
enum class LongDivision : int
{
    whole, half, quarter, eighth, sixteenth, thirtySecond, sixtyFourth, bars2, bars4, bars8, bars16, bars32, bars64
};
// Shortest first, unlike the other division lists.
enum class StepRate : int { sixtyFourth, thirtySecond, sixteenth, eighth, quarter, half };
enum class TranswaveMorph : int { step, linear, spectral };

// The texts of a choice's entries, in index order: one per enumerator up to
// and including the last one.
template <auto last, typename... Texts>
constexpr std::array<const char*, sizeof... (Texts)> choiceTexts (Texts... texts) noexcept
{
    static_assert (std::is_enum_v<decltype (last)>);
    static_assert ((std::size_t) last + 1 == sizeof... (texts), "one text per enumerator");
    return { texts... };
}

// The texts a choice's parameter lists; empty for a type that is not a choice.
template <typename Choice>
inline constexpr std::array<const char*, 0> choiceNames {};

template <> inline constexpr auto choiceNames<PlaybackMode> = choiceTexts<PlaybackMode::transwave> ("Granular", "Spectral", "Transwave");
template <> inline constexpr auto choiceNames<FftWindow> = choiceTexts<FftWindow::samples8192> ("2048", "4096", "8192");
template <> inline constexpr auto choiceNames<FilterType> = choiceTexts<FilterType::combMinus> (
    "LP 12", "LP 24", "BP 12", "HP 12", "HP 24", "BP 24", "Notch 12", "Notch 24", "Comb +", "Comb -");
template <> inline constexpr auto choiceNames<TimingMode> = choiceTexts<TimingMode::sync> ("Free", "Sync");
template <> inline constexpr auto choiceNames<DelayDivision> = choiceTexts<DelayDivision::sixtyFourth> (
    "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64");
template <> inline constexpr auto choiceNames<Feel> = choiceTexts<Feel::triplet> ("Straight", "Dotted", "Triplet");
template <> inline constexpr auto choiceNames<ReverbEngine> = choiceTexts<ReverbEngine::convolution> ("Algorithmic", "Convolution");
template <> inline constexpr auto choiceNames<ReverbModel> = choiceTexts<ReverbModel::voidModel> ("Room", "Hall", "Plate", "Cavern", "Void");
template <> inline constexpr auto choiceNames<LfoShape> = choiceTexts<LfoShape::smoothRandom> (
    "Sine", "Triangle", "Saw Up", "Saw Down", "Square", "Sample & Hold", "Smooth Random");
template <> inline constexpr auto choiceNames<LongDivision> = choiceTexts<LongDivision::bars64> (
    "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "2 bars", "4 bars", "8 bars", "16 bars", "32 bars", "64 bars");
template <> inline constexpr auto choiceNames<StepRate> = choiceTexts<StepRate::half> ("1/64", "1/32", "1/16", "1/8", "1/4", "1/2");
template <> inline constexpr auto choiceNames<TranswaveMorph> = choiceTexts<TranswaveMorph::spectral> ("Step", "Linear", "Spectral");

template <typename Choice>
concept ChoiceValue = std::is_enum_v<Choice> && choiceNames<Choice>.size() > 0;

// The index a parameter stores for a choice; for reading the tables that
// hold a value per entry.
template <ChoiceValue Choice>
constexpr int indexOf (Choice choice) noexcept { return (int) choice; }

// The choice at a stored index (a parameter keeps its index in range).
template <ChoiceValue Choice>
constexpr Choice choiceAt (int index) noexcept { return (Choice) index; }

// A choice as its parameter's plain value.
template <ChoiceValue Choice>
constexpr float plainValueOf (Choice choice) noexcept { return (float) (int) choice; }

// The last entry of a choice's list.
template <ChoiceValue Choice>
inline constexpr Choice lastChoice = (Choice) (choiceNames<Choice>.size() - 1);
} // namespace Kelmora

// The lists under the names the parameter table's rows and the pages use.
namespace Kelmora::ParameterLayout
{
inline constexpr auto& playbackModeNames = choiceNames<PlaybackMode>;
inline constexpr auto& fftWindowNames = choiceNames<FftWindow>;
inline constexpr auto& filterTypeNames = choiceNames<FilterType>;
inline constexpr auto& timingModeNames = choiceNames<TimingMode>;
inline constexpr auto& delayDivisionNames = choiceNames<DelayDivision>;
inline constexpr auto& feelNames = choiceNames<Feel>;
inline constexpr auto& reverbEngineNames = choiceNames<ReverbEngine>;
inline constexpr auto& reverbModelNames = choiceNames<ReverbModel>;
inline constexpr auto& lfoShapeNames = choiceNames<LfoShape>;
inline constexpr auto& longDivisionNames = choiceNames<LongDivision>;
inline constexpr auto& stepRateNames = choiceNames<StepRate>;
inline constexpr auto& transwaveMorphNames = choiceNames<TranswaveMorph>;

// A sequencer's length is a count of steps rather than a named entry: its
// index is the count less the fewest steps.
inline constexpr int fewestSteps = 2;
inline constexpr std::array<const char*, 15> stepCountNames {
    "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
};

static_assert (stepCountNames.size() == ParamIDs::sequencerStepCount - fewestSteps + 1);
} // namespace Kelmora::ParameterLayout
