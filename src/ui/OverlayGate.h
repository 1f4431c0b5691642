#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kelmora
{
/** The "kelmOverlayOpen" mark. An overlay that covers the window (the preset
    browser) sets it on the window while it is open; the live displays inside
    (the waveform, the knobs' modulation rings) pause while the nearest
    ancestor that carries the mark says it is covered. Message thread only. */
namespace OverlayGate
{
    const juce::Identifier& property();

    /** Writes the mark straight into the component's properties, without a
        change notification. */
    void setCovered (juce::Component& component, bool covered);

    /** True when the nearest ancestor of the component that carries the mark
        carries it true; false when none carries it. */
    bool isCovered (const juce::Component& component);
}
} // namespace Kelmora
