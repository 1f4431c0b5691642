#pragma once

// Which areas of a window ask to be painted again, and what other programs
// on the same display did to it meanwhile.

#include <juce_gui_basics/juce_gui_basics.h>

#include <typeinfo>
#include <vector>

namespace KelmoraTest
{
/** Records every area of a window that asks to be painted again. Set on the
    window itself, which paints through its peer, so it only listens. */
struct RepaintRecorder final : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { areas.push_back (everything); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}

    int countWithin (juce::Rectangle<int> region) const
    {
        int count = 0;
        for (const auto& a : areas)
            count += a.intersects (region) ? 1 : 0;
        return count;
    }

    juce::Rectangle<int> everything { 0, 0, 1 << 20, 1 << 20 };
    std::vector<juce::Rectangle<int>> areas;
};

/** What a window's screen shows: the window painted whole once, then only
    the areas it has asked to have painted again since, as its peer paints
    them. Set on the window itself, which paints through its peer, so it only
    listens. */
struct ScreenCopy final : public juce::CachedComponentImage
{
    explicit ScreenCopy (juce::Component& w)
        : window (w), image (w.createComponentSnapshot (w.getLocalBounds(), false))
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { dirty.add (window.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { dirty.add (area); return true; }
    void releaseResources() override {}

    /** Paints the areas asked for since the last update onto the copy. */
    const juce::Image& update()
    {
        if (! dirty.isEmpty())
        {
            const auto fresh = window.createComponentSnapshot (window.getLocalBounds(), false);

            for (const auto& area : dirty)
                image.clear (area);

            juce::Graphics g (image);
            g.reduceClipRegion (dirty);
            g.drawImageAt (fresh, 0, 0);
            dirty.clear();
        }

        return image;
    }

    juce::Component& window;
    juce::Image image;
    juce::RectangleList<int> dirty;
};

/** Counts what other programs on the same display cause in a window: the
    pointer's comings, goings and moves, and the keyboard focus moving (a
    window that gets the focus back gives it to its first control). */
struct OutsideActivity final : public juce::MouseListener,
                               private juce::FocusChangeListener
{
    OutsideActivity() { juce::Desktop::getInstance().addFocusChangeListener (this); }
    ~OutsideActivity() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }

    void mouseEnter (const juce::MouseEvent& e) override { note ("pointer entered", e.eventComponent); }
    void mouseExit (const juce::MouseEvent& e) override { note ("pointer left", e.eventComponent); }
    void mouseMove (const juce::MouseEvent& e) override { note ("pointer moved over", e.eventComponent); }
    void mouseDown (const juce::MouseEvent& e) override { note ("button pressed on", e.eventComponent); }
    void mouseUp (const juce::MouseEvent& e) override { note ("button released on", e.eventComponent); }
    // The framework also calls this when nothing changed for the process's
    // controls (a window of it going, or the display's focus going to
    // another process while no control held the keyboard focus): only a
    // move of the keyboard focus counts.
    void globalFocusChanged (juce::Component* c) override
    {
        if (c != focused.getComponent())
            note ("keyboard focus moved to", c);

        focused = c;
    }

    void clear()
    {
        events = 0;
        seen.clear();
        focused = juce::Component::getCurrentlyFocusedComponent();
    }

    /** What came, for a failure message. */
    juce::String describe() const { return seen.joinIntoString ("; "); }

    int events = 0;
    juce::StringArray seen;

private:
    juce::Component::SafePointer<juce::Component> focused { juce::Component::getCurrentlyFocusedComponent() };

    void note (const char* what, const juce::Component* c)
    {
        ++events;
        seen.add (juce::String (what) + " " + (c == nullptr ? juce::String ("nothing")
                                                              : "\"" + c->getName() + "\" (" + juce::String (typeid (*c).name()) + ")"));
    }
};
} // namespace KelmoraTest
