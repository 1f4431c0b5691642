/*
 * Stores a flag among a component's properties and finds it again from any depth below by climbing
 * the parents.
 */
#include "ui/OverlayGate.h"

namespace Kelmora
{
const juce::Identifier& OverlayGate::property()
{
    static const juce::Identifier id ("kelmOverlayOpen");
    return id;
}

void OverlayGate::setCovered (juce::Component& component, bool covered)
{
    component.getProperties().set (property(), covered);
}

bool OverlayGate::isCovered (const juce::Component& component)
{
    // Starts at the parent, so a component's own mark does not count; a nearer false hides an
    // outer true.
    for (auto* ancestor = component.getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        if (const auto* value = ancestor->getProperties().getVarPointer (property()))
            return (bool) *value;

    return false;
}
} // namespace Kelmora
