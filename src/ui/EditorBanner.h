#pragma once

#include "ui/EditorScaling.h"
#include "ui/KelmMenuLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Kelmora
{
/** The banner across the top of the editor: the logo with its edges softened
    into the background, the line under it, the toggle that collapses it and
    the animation that follows the toggle, the logo's shake, and the logo's
    right-click menu that randomises the whole instrument.

    It is drawn by the editor's paint() and its toggle is one of the editor's
    own children, so it is scaled and laid out with the rest of the content.
    It reads the editor's scaling for its geometry. Message thread only. */
class EditorBanner
{
public:
    /** What the banner needs of the instrument. */
    struct Host
    {
        /** The logo menu's choice: 0 mild, 1 medium, 2 wild; one undo step.
            Missing: the menu does nothing. */
        std::function<void (int strength)> randomiseWholeInstrument;
    };

    /** The scaling is the editor's, which outlives the banner. */
    EditorBanner (const EditorScaling& scaling, Host host);
    ~EditorBanner();

    /** The collapse toggle; the editor adds it and places it in the top row. */
    juce::TextButton& getToggle() noexcept { return toggle; }

    /** Banner geometry in logical pixels. */
    int getExpandedHeight() const;
    int getHeight() const;
    juce::Rectangle<int> getLogoBounds() const;

    /** Sets where the banner animates to; stepAnimation() moves it there. */
    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    /** 0 expanded .. 1 collapsed, as the animation stands. */
    float getCollapse() const noexcept { return collapse; }

    /** One step of the collapse animation; true when the banner moved (the
        editor then lays out and repaints). */
    bool stepAnimation();

    /** Applies the "smallLogo" setting: a small logo keeps the banner collapsed
        and hides the toggle. The editor lays itself out afterwards. */
    void applySmallLogo (bool small);
    /** The small-logo setting as last applied. */
    bool isSmallLogoApplied() const noexcept { return smallLogoApplied; }

    /** Shakes the logo for 0.7 s. */
    void startShake();
    /** True while a shake is under way, and for a moment after, so that its
        last position is painted over. */
    bool isShaking() const;

    /** Paints the logo and the line under the banner; the graphics context is
        the editor's, in real pixels. */
    void paint (juce::Graphics&) const;

    /** A mouse press on the editor at a logical point: a right-click on the
        logo opens the logo menu. */
    void mouseDown (juce::Point<int> logical, const juce::MouseEvent&);

private:
    void showLogoMenu (juce::Point<int> screenPosition);
    void paintLogo (juce::Graphics&, int width, int bannerHeight) const;
    const juce::Image& softenedLogo (int pixelWidth, int pixelHeight) const;

    const EditorScaling& scaling;
    const Host host;
    juce::Image bannerImage;
    // The logo at the size it was last drawn, its edges already faded out
    // (the fade is in its alpha, so it needs no redraw when colours change).
    mutable juce::Image softenedLogoCache;
    juce::SharedResourcePointer<KelmMenuLookAndFeel> menuLookAndFeel;
    juce::TextButton toggle { "^" };
    bool collapsed = false;
    float collapse = 0.0f;
    bool smallLogoApplied = false;
    double shakeStartSeconds = -10.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EditorBanner)
    JUCE_DECLARE_NON_COPYABLE (EditorBanner)
};
} // namespace Kelmora
