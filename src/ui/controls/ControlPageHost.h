#pragma once

#include "ui/controls/ModUi.h"

#include <functional>
#include <memory>

namespace Kelmora
{
class LabeledSlider;

/** What every control page (ENGINE, FILTER, DELAY, REVERB) takes besides the
    parameter state: the modulation record its MOD buttons route through, and
    the binding of a knob's live modulation ring to a destination. Bound to
    the processor in the control tabs' binder. */
struct ControlPageHost
{
    std::shared_ptr<const ModUi::Context> modulation;

    /** Shows a destination's live modulation as the knob's ring from now on. */
    std::function<void (LabeledSlider& knob, ModulationDestination destination)> showModulation;
};
} // namespace Kelmora
