#pragma once

// What every control page shares: the tick that follows its parameters while
// it shows, the catch-up as it is shown, and the MOD buttons of its knobs.

#include "ui/EditorTick.h"
#include "ui/controls/ControlPageHost.h"
#include "ui/controls/QuickMod.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Kelmora
{
class LabeledSlider;

/** A page's life: once follow() is called, the page's poll runs on a tick
    while the page is shown in its tree, and each time the page is made
    visible it runs at once and every MOD button on the page is relit, so a
    page catches up as it is shown. Lives as the page's last member (it goes
    first, before what the poll reads). Message thread only. */
class PageLife : private juce::ComponentListener
{
public:
    explicit PageLife (juce::Component& page);
    ~PageLife() override;

    /** Calls poll hz times a second from now on (see EditorTick), and when
        the page is made visible. */
    void follow (int hz, std::function<void()> poll);

private:
    void componentVisibilityChanged (juce::Component&) override;

    juce::Component& page;
    std::function<void()> poll;
    EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE (PageLife)
};

/** The MOD button of a knob: it routes to the destination that moves the
    knob's parameter (from the parameter table), and the knob shows that
    destination's live modulation as its ring from now on. The knob must
    be made before the button. */
ModulationQuickButton modButtonFor (const ControlPageHost& host, LabeledSlider& knob);

/** The destination that moves a knob's parameter; none when no destination does. */
ModulationDestination destinationOf (const LabeledSlider& knob);
} // namespace Kelmora
