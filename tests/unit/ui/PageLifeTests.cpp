// What every control page shares: its knobs' MOD buttons take the
// destination that moves the knob's parameter, and a page catches up (polls
// and relights its MOD buttons) as it is shown.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "support/ParameterTestProcessor.h"
#include "support/TestMessageLoop.h"
#include "support/TickWitness.h"
#include "ui/controls/PageLife.h"
#include "ui/controls/ParameterControls.h"

#include <memory>

using namespace KelmoraTest;
using Kelmora::ModulationDestination;

namespace
{
namespace P = Kelmora::ParamIDs::layer1;

void setPlain (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    auto* parameter = state.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

std::shared_ptr<Kelmora::ModUi::Context> modulationOn (juce::AudioProcessorValueTreeState& state)
{
    namespace I = Kelmora::ParamIDs;
    auto modulation = std::make_shared<Kelmora::ModUi::Context>();
    modulation->parameters = &state;

    for (size_t i = 0; i < modulation->slots.size(); ++i)
        modulation->slots[i] = { I::modSlotEnabled[i], I::modSlotSource[i], I::modSlotDestination[i], I::modSlotAmount[i] };

    return modulation;
}
} // namespace

TEST (PageLife, AKnobsModButtonTakesTheDestinationOfItsParameter)
{
    ParameterTestProcessor parameters;
    auto& state = parameters.parameters;

    std::vector<std::pair<Kelmora::LabeledSlider*, ModulationDestination>> ringsShown;
    Kelmora::ControlPageHost host;
    host.modulation = modulationOn (state);
    host.showModulation = [&] (Kelmora::LabeledSlider& knob, ModulationDestination d) { ringsShown.push_back ({ &knob, d }); };

    const struct
    {
        const char* id;
        ModulationDestination destination;
    } cases[] {
        { P::filter::cutoff, ModulationDestination::filterCutoff },
        { P::delay::time, ModulationDestination::delayFreeTime },     // the free time, whatever the timing
        { P::grain::position, ModulationDestination::position },
        { P::reverb::level, ModulationDestination::irLevel },
        { Kelmora::ParamIDs::lfoRate[2], ModulationDestination::lfo3Rate },   // a family member: its own destination
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        ringsShown.clear();
        Kelmora::LabeledSlider knob (state, c.id, "Knob");
        EXPECT_EQ (Kelmora::destinationOf (knob), c.destination);

        const auto button = Kelmora::modButtonFor (host, knob);
        EXPECT_EQ (button.getDestination(), c.destination);
        ASSERT_EQ (ringsShown.size(), 1u) << "the knob shows the same destination's ring";
        EXPECT_EQ (ringsShown[0].first, &knob);
        EXPECT_EQ (ringsShown[0].second, c.destination);
    }

    // A parameter that no destination moves.
    Kelmora::LabeledSlider seam (state, P::transwave::seam, "Seam");
    EXPECT_EQ (Kelmora::destinationOf (seam), ModulationDestination::none);
}

TEST (PageLife, APageCatchesUpAsItIsShown)
{
    ParameterTestProcessor parameters;
    auto& state = parameters.parameters;
    Kelmora::ControlPageHost host;
    host.modulation = modulationOn (state);

    struct Page : juce::Component
    {
        Page (juce::AudioProcessorValueTreeState& s, const Kelmora::ControlPageHost& h)
            : knob (s, P::filter::cutoff, "Cutoff"), mod (Kelmora::modButtonFor (h, knob))
        {
            addAndMakeVisible (knob);
            addAndMakeVisible (mod);
            setVisible (false);
            life.follow (12, [this] { ++polls; });
        }

        Kelmora::LabeledSlider knob;
        Kelmora::ModulationQuickButton mod;
        int polls = 0;
        Kelmora::PageLife life { *this };
    } page (state, host);

    ASSERT_FALSE (page.mod.getToggleState());

    // A route to the page's destination arrives while the page is hidden:
    // neither the page's tick nor the button's own looks.
    setPlain (state, Kelmora::ParamIDs::modSlotSource[0], 1.0f);
    setPlain (state, Kelmora::ParamIDs::modSlotDestination[0], (float) (int) ModulationDestination::filterCutoff);
    setPlain (state, Kelmora::ParamIDs::modSlotEnabled[0], 1.0f);
    setPlain (state, Kelmora::ParamIDs::modSlotAmount[0], 0.5f);
    // Two rounds of a 4 Hz witness: each falls in a slot of the page's 12 Hz
    // tick and of the button's 8 Hz one.
    ASSERT_TRUE (TickWitness (4).waitForCalls (2));
    EXPECT_EQ (page.polls, 0);
    EXPECT_FALSE (page.mod.getToggleState());

    // Shown: it polls and lights at once, before any tick.
    page.setVisible (true);
    EXPECT_EQ (page.polls, 1);
    EXPECT_TRUE (page.mod.getToggleState());

    // Shown, its tick follows; hidden, nothing more.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return page.polls > 1; }, 60000));
    page.setVisible (false);
    const int pollsWhenHidden = page.polls;
    ASSERT_TRUE (TickWitness (4).waitForCalls (2));
    EXPECT_EQ (page.polls, pollsWhenHidden);
}
