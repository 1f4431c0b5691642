#pragma once

#include "ui/EditorTick.h"
#include "ui/settings/LogoGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace Kelmora
{
/** The logo woven like cloth on the ABOUT page: the 132 warp threads appear
    left to right in the first 2.5 seconds, then from 2 seconds on the weft
    is stitched cell by cell, 220 stitches a second, the rows running left to
    right and right to left in turn, until the last stitch at 24.8 seconds;
    from 25.2 seconds a loose thread grows from the last stitch up and out of
    the picture, and at 29.4 seconds the animation rests.

    The cloth is drawn into an image at the display's scale, a few stitches a
    tick, never redrawn whole; until 25 seconds only the weave area (plus a
    margin of 8) is repainted. Each time the component starts showing it
    weaves again from an empty cloth. It takes no mouse clicks. Message
    thread only. */
class WeaverAnimation : public juce::Component
{
public:
    static constexpr int columns = LogoGrid::columns;
    static constexpr int rows = LogoGrid::rows;
    static constexpr int numStitches = LogoGrid::numCells;

    WeaverAnimation();
    ~WeaverAnimation() override;

    /** Fits the area to the grid's shape (132:38), centred in it; an area
        that fits to less than 36 pixels high is empty. A new area restarts
        the weaving while the component shows. */
    void setWeaveArea (juce::Rectangle<int> area);

    /** Starts a run from an empty cloth (nothing runs while the area is empty). */
    void restart();

    /** Draws everything due by that many seconds into the cloth. */
    void advanceTo (double seconds);

    /** A cell of the weave area, in the component's coordinates. */
    juce::Rectangle<float> cellBounds (int row, int column) const;

    /** The point at a fraction (0..1) along the loose thread; (0, 0) before a run. */
    juce::Point<float> strayPoint (float fraction) const;

    //==========================================================================
    juce::Rectangle<int> getWeaveArea() const noexcept { return weaveArea; }
    const juce::Image& getWeaveImage() const noexcept { return weaveImage; }
    float getPixelScale() const noexcept { return pixelScale; }
    bool isAnimating() const noexcept { return animating; }
    double getElapsedSeconds() const noexcept { return elapsedSeconds; }
    int getWarpDrawn() const noexcept { return warpDrawn; }
    int getWeftDrawn() const noexcept { return weftDrawn; }
    const std::vector<juce::Point<float>>& getStrayPath() const noexcept { return strayPath; }
    /** The timer's rate: 30 a second while weaving, else 2. */
    int getTimerRate() const noexcept { return ticker.getRateHz(); }

    /** The cells' colours and weights; the process's logo grid unless set.
        The grid must outlive the animation. */
    void setGrid (const LogoGrid& grid) noexcept { logo = &grid; }

    /** The time in seconds the animation runs by (the high-resolution
        millisecond counter). Tests set their own. */
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; } };

    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback();

private:
    /** The stitch's row and column: rows alternate direction. */
    static void stitchCell (int stitch, int& row, int& column) noexcept;

    juce::Rectangle<int> weaveArea;
    juce::Image weaveImage;
    float pixelScale = 1.0f;
    bool wasShowing = false;
    bool animating = false;
    double startSeconds = 0.0;
    double elapsedSeconds = 0.0;
    int warpDrawn = 0;
    int weftDrawn = 0;
    std::vector<juce::Point<float>> strayPath;
    const LogoGrid* logo = nullptr;

    EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WeaverAnimation)
};
} // namespace Kelmora
