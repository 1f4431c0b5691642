/*
 * Runs a page's poll on a tick and again whenever the page turns visible, then relights its MOD
 * buttons; modButtonFor() makes such a button and gives its knob the matching ring.
 */
#include "ui/controls/PageLife.h"

#include "core/ParameterModulation.h"
#include "ui/controls/ParameterControls.h"

namespace Kelmora
{
PageLife::PageLife (juce::Component& pageToFollow)
    : page (pageToFollow)
{
    page.addComponentListener (this);
}

PageLife::~PageLife()
{
    // The tick's callback reads poll through this, so it ends before the members go.
    ticker.stop();
    page.removeComponentListener (this);
}

void PageLife::follow (int hz, std::function<void()> pollToRun)
{
    poll = std::move (pollToRun);
    ticker.start (hz, [this] { poll(); }, &page);
}

// Only the page on show follows its parameters and lights its MOD buttons;
// a page catches up as it is shown.
void PageLife::componentVisibilityChanged (juce::Component&)
{
    if (! page.isVisible())
        return;

    // Still null when the page is shown before follow().
    if (poll != nullptr)
        poll();

    // Looks at direct children only; a button nested deeper stays as it is.
    for (auto* child : page.getChildren())
        if (auto* button = dynamic_cast<ModulationQuickButton*> (child))
            button->refreshLit();
}

//==============================================================================
ModulationDestination destinationOf (const LabeledSlider& knob)
{
    return ParameterTable::modulationDestinationOf (knob.getParameterId().toStdString());
}

ModulationQuickButton modButtonFor (const ControlPageHost& host, LabeledSlider& knob)
{
    const auto destination = destinationOf (knob);
    jassert (destination != ModulationDestination::none);

    // Without this callback the button is still made, only the ring is missing.
    if (host.showModulation != nullptr)
        host.showModulation (knob, destination);

    return ModulationQuickButton (host.modulation, destination);
}
} // namespace Kelmora
