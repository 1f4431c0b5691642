#pragma once

// Mouse input for editor tests, delivered the way a window system delivers
// it: through the window's peer. The framework's own mouse state (which
// buttons are down, which component is under the mouse, double clicks)
// follows, so components see exactly what a user's mouse would give them.

#include <juce_gui_basics/juce_gui_basics.h>

namespace KelmoraTest
{

/** Puts a component on the desktop (under Xvfb in the test run) for its
    lifetime, so it has a peer for mouse input and paints like a window. A
    component deleted first (an editor closing while its window is open)
    took its window with it: nothing is left to remove then. */
class ScopedDesktopWindow
{
public:
    explicit ScopedDesktopWindow (juce::Component& c, juce::Rectangle<int> bounds = { 40, 40, 400, 300 })
        : component (&c)
    {
        c.setBounds (bounds);
        c.addToDesktop (0);
        c.setVisible (true);
    }

    ~ScopedDesktopWindow()
    {
        if (auto* c = component.getComponent(); c != nullptr && c->isOnDesktop())
            c->removeFromDesktop();
    }

private:
    juce::Component::SafePointer<juce::Component> component;
    JUCE_DECLARE_NON_COPYABLE (ScopedDesktopWindow)
};

class SyntheticMouse
{
public:
    static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
    static constexpr auto right = juce::ModifierKeys::rightButtonModifier;

    /** Moves the mouse (no button down) to a point of a component. */
    void moveTo (juce::Component& target, juce::Point<int> local)
    {
        send (target, local, juce::ModifierKeys());
    }

    void press (juce::Component& target, juce::Point<int> local, int button = left, int extraModifiers = 0)
    {
        send (target, local, juce::ModifierKeys());
        held = juce::ModifierKeys (button | extraModifiers);
        send (target, local, held);
    }

    /** Moves with the pressed button still down. */
    void dragTo (juce::Component& target, juce::Point<int> local)
    {
        send (target, local, held);
    }

    void release (juce::Component& target, juce::Point<int> local)
    {
        held = juce::ModifierKeys (held.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers);
        send (target, local, held);
        held = juce::ModifierKeys();
        // Keep the next press from counting as the second click of a double click.
        time += 1000;
    }

    void click (juce::Component& target, juce::Point<int> local, int button = left, int extraModifiers = 0)
    {
        press (target, local, button, extraModifiers);
        release (target, local);
    }

    void doubleClick (juce::Component& target, juce::Point<int> local)
    {
        press (target, local);
        held = juce::ModifierKeys();
        send (target, local, held);
        press (target, local);
        release (target, local);
    }

    void clickCentre (juce::Component& target, int button = left, int extraModifiers = 0)
    {
        click (target, target.getLocalBounds().getCentre(), button, extraModifiers);
    }

private:
    void send (juce::Component& target, juce::Point<int> local, juce::ModifierKeys mods)
    {
        auto* peer = target.getPeer();
        jassert (peer != nullptr); // the target must be inside a desktop window

        if (peer == nullptr)
            return;

        const auto inPeer = peer->getComponent().getLocalPoint (&target, local.toFloat());
        juce::ModifierKeys::currentModifiers = mods;
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::ModifierKeys held;
    juce::int64 time = juce::Time::currentTimeMillis();
};

} // namespace KelmoraTest
