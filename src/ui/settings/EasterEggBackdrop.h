#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Kelmora
{
/** The editor's picture of what lies beneath the easter-egg overlay, so that
    a tick that changed nothing but the overlay's own drawing (a moth moved)
    costs the window a copy of those pixels and the overlay's paint, instead
    of a paint of every component under the moth (the overlay is transparent:
    without this, every area it repaints is painted from the editor's
    background up, the waveform and its thumbnail included).

    It is the editor's cached component image, so it hears of every area of
    the editor's tree that asks to be painted again. The areas the overlay
    asks for while it marks them as its own (OverlayOnly) show nothing new
    beneath it; any other area (a knob, the waveform, a layer opening, the
    overlay's own bounds changing) makes the picture stale there. When the
    window paints an area that only the overlay asked for, the picture is
    brought up to date there if it is stale (the editor's own paint and the
    children behind the overlay), copied to the window, and the overlay and what lies in
    front of it are painted over it as the editor's own paint paints them;
    every other area is painted as the framework paints it. The picture is kept only while the overlay goes on
    asking, and let go a few seconds after it stops.

    The picture is made at the window's pixel scale when that is a whole
    number, and only for an editor that paints its whole area opaque (this
    one fills it first), so the copy shows what a paint would show, pixel for
    pixel; otherwise every paint is the framework's.

    The framework paints through the cached image of a component inside a
    window (the Standalone's, a plug-in wrapper's); a component that is itself
    on the desktop paints without it, and then this only listens.

    Message thread only. */
class EasterEggBackdrop final : public juce::CachedComponentImage
{
public:
    EasterEggBackdrop (juce::Component& editor, juce::Component& overlay);

    /** While one lives, the areas the overlay asks to repaint are its own:
        nothing beneath them changed. */
    struct OverlayOnly
    {
        OverlayOnly();
        ~OverlayOnly();
        JUCE_DECLARE_NON_COPYABLE (OverlayOnly)
    };

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>&) override;
    void releaseResources() override;

private:
    /** The overlay's areas asked for since the last paint, within a clip. */
    juce::RectangleList<int> areasToCopy (juce::Rectangle<int> clip) const;
    void bringUpToDate (const juce::RectangleList<int>& areas);

    juce::Component& owner;
    juce::Component::SafePointer<juce::Component> overlay;
    juce::Image beneath;                        ///< the owner's area at `scale`, the overlay left out
    float scale = 0.0f;
    juce::RectangleList<int> stale;             ///< where `beneath` is out of date, owner coordinates
    juce::RectangleList<int> overlayAreas;      ///< asked for by the overlay alone since the last paint
    juce::uint32 lastOverlayRequest = 0;

    JUCE_DECLARE_NON_COPYABLE (EasterEggBackdrop)
};
} // namespace Kelmora
