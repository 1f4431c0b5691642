/*
 * Builds a row of labelled sliders from one table of captions and parameter ids. The table's order
 * decides everything else: the constructor makes one knob per entry, parameterIds lists the ids in
 * that order, and addTo and setBounds walk the knobs by the same index, so rectangle i places
 * entry i.
 */
#include "ui/KnobRow.h"

#include "core/ParamIDs.h"
#include "core/ParameterModulation.h"

namespace Kelmora
{
namespace
{
struct KnobSpec
{
    const char* caption;
    const char* parameterId;
};

// The knob row, left to right.
constexpr KnobSpec knobSpecs[] {
    { "COARSE", ParamIDs::layer1::pitch::coarse },
    { "FINE", ParamIDs::layer1::pitch::fine },
    { "ATTACK", ParamIDs::layer1::amp::attack },
    { "RELEASE", ParamIDs::layer1::amp::release },
    { "LAYER", ParamIDs::layer1::output::gain },
    { "PAN", ParamIDs::layer1::output::pan },
    { "WIDTH", ParamIDs::layer1::output::width },
    { "RELOOP", ParamIDs::layer1::sample::reloop },
    { "MASTER", ParamIDs::global::outputGain },
};
// Loops run to the knob count and index the table, so an entry added or dropped without changing
// the count must stop the build.
static_assert (std::size (knobSpecs) == KnobRow::numKnobs);

// Zero-based place of RELOOP in the table, counting from COARSE at 0; it has to follow if entries
// move.
constexpr int reloopKnobIndex = 7;

constexpr const char* reloopTooltip =
    "RELOOP. Controls the loop-boundary crossfade length. 0 keeps the 5 ms default; 1 crossfades 70% of the loop. "
    "This control is intentionally excluded from randomisation and modulation.";
} // namespace

KnobRow::KnobRow (juce::AudioProcessorValueTreeState& state, const ModulationReadBack& readBack)
{
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i] = std::make_unique<LabeledSlider> (state, knobSpecs[i].parameterId, knobSpecs[i].caption);

    knobs[reloopKnobIndex]->slider.setTooltip (reloopTooltip);

    // Parameters that map to no destination get no ring.
    for (size_t i = 0; i < knobs.size(); ++i)
        if (const auto destination = ParameterTable::modulationDestinationOf (knobSpecs[i].parameterId);
            destination != ModulationDestination::none)
            knobs[i]->setModulationDisplay (readBack, destination);
}

KnobRow::~KnobRow() = default;

std::vector<juce::String> KnobRow::parameterIds()
{
    std::vector<juce::String> ids;

    for (const auto& spec : knobSpecs)
        ids.push_back (spec.parameterId);

    return ids;
}

void KnobRow::addTo (juce::Component& editor)
{
    for (auto& knob : knobs)
        editor.addAndMakeVisible (*knob);
}

void KnobRow::setBounds (const std::array<juce::Rectangle<int>, numKnobs>& bounds)
{
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (bounds[i]);
}
} // namespace Kelmora
