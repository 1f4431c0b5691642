// The logo grid and the woven logo of the ABOUT page: how the weave area is
// fitted, what is woven by when and in which order, how a run starts and
// stops with the page, what a missing banner gives, and which part of the
// page a tick repaints.

#include <gtest/gtest.h>

#include "support/SyntheticMouse.h"
#include "support/TestMessageLoop.h"
#include "ui/settings/LogoGrid.h"
#include "ui/settings/WeaverAnimation.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace KelmoraTest;
using Kelmora::LogoGrid;
using Kelmora::WeaverAnimation;

namespace
{
/** A grid whose every cell is bright white (weight 1). */
const LogoGrid& whiteGrid()
{
    static const LogoGrid grid = []
    {
        juce::Image picture (juce::Image::ARGB, LogoGrid::columns * 4, LogoGrid::rows * 4, true);
        juce::Graphics (picture).fillAll (juce::Colours::white);
        return LogoGrid (picture);
    }();

    return grid;
}

/** A weaver 700 x 300 whose cloth is exactly 660 x 190 at (20, 55): cells of 5 x 5. */
struct Loom
{
    Loom (const LogoGrid& grid = whiteGrid())
    {
        weaver.setGrid (grid);
        weaver.clock = [this] { return now; };
        weaver.setBounds (0, 0, 700, 300);
        weaver.setWeaveArea ({ 20, 0, 660, 300 });
    }

    /** The cloth's pixel at a cell's centre (the image is at scale 1 here). */
    juce::Colour cellPixel (int row, int column) const
    {
        return weaver.getWeaveImage().getPixelAt (column * 5 + 2, row * 5 + 2);
    }

    bool stitched (int row, int column) const { return cellPixel (row, column).getAlpha() > 128; }

    double now = 0.0;
    WeaverAnimation weaver;
};

/** Records what a component asks to have repainted. */
struct RepaintProbe : public juce::CachedComponentImage
{
    explicit RepaintProbe (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { areas.push_back (owner.getLocalBounds()); return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}

    juce::Component& owner;
    std::vector<juce::Rectangle<int>> areas;
};
} // namespace

//==============================================================================
TEST (WovenLogo, TheWeaveAreaIsFittedToTheGridShape)
{
    struct Case
    {
        juce::Rectangle<int> given, fitted;
    };

    const Case cases[] = {
        { { 10, 20, 660, 300 }, { 10, 75, 660, 190 } },     // too tall: 190 high, moved down by 55
        { { 10, 20, 700, 100 }, { 186, 20, 347, 100 } },    // too wide: 347 wide, moved right by 176
        { { 0, 0, 132, 38 }, { 0, 0, 132, 38 } },           // exactly the shape
        { { 0, 0, 125, 100 }, { 0, 32, 125, 36 } },         // fits to 36: the lowest cloth there is
        { { 0, 0, 120, 300 }, {} },                         // fits to 35: nothing
        { { 0, 0, 500, 20 }, {} },                          // too low from the start
        { { 0, 0, 500, 0 }, {} },                           // no height at all
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given.toString());
        WeaverAnimation weaver;
        weaver.setWeaveArea (c.given);
        EXPECT_EQ (weaver.getWeaveArea(), c.fitted);
    }
}

TEST (WovenLogo, NothingIsWovenWithoutAnArea)
{
    Loom loom;
    loom.weaver.setWeaveArea ({ 0, 0, 100, 30 });
    loom.weaver.restart();

    EXPECT_FALSE (loom.weaver.isAnimating());
    EXPECT_FALSE (loom.weaver.getWeaveImage().isValid());
    loom.weaver.advanceTo (10.0);
    EXPECT_EQ (loom.weaver.getWeftDrawn(), 0);
}

TEST (WovenLogo, WarpThenWeftRowByRowInAlternatingDirections)
{
    Loom loom;
    ASSERT_EQ (loom.weaver.getWeaveArea(), juce::Rectangle<int> (20, 55, 660, 190));
    loom.weaver.restart();
    ASSERT_TRUE (loom.weaver.getWeaveImage().isValid());
    EXPECT_EQ (loom.weaver.getStrayPath().size(), 121u);

    struct Step
    {
        double seconds;
        int warp, weft;
    };

    // Each step continues the cloth of the one before.
    const Step steps[] = {
        { 1.0, 52, 0 },
        { 2.0, 105, 0 },         // no stitch yet
        { 2.5, 132, 110 },       // every warp thread
        { 2.6, 132, 132 },       // the first row complete
        { 2.9, 132, 198 },       // half of the second row
        { 24.79, 132, 5013 },
        { 24.8, 132, 5016 },     // the last stitch
        { 28.0, 132, 5016 },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.seconds);
        loom.weaver.advanceTo (s.seconds);
        EXPECT_EQ (loom.weaver.getWarpDrawn(), s.warp);
        EXPECT_EQ (loom.weaver.getWeftDrawn(), s.weft);

        if (s.seconds == 2.6)
        {
            for (int column = 0; column < 132; ++column)
                EXPECT_TRUE (loom.stitched (0, column)) << column;

            EXPECT_FALSE (loom.stitched (1, 131));
        }

        if (s.seconds == 2.9)
        {
            // The second row runs right to left: its right half is woven.
            EXPECT_TRUE (loom.stitched (1, 131));
            EXPECT_TRUE (loom.stitched (1, 66));
            EXPECT_FALSE (loom.stitched (1, 65));
            EXPECT_FALSE (loom.stitched (1, 0));
            EXPECT_FALSE (loom.stitched (2, 0));
        }

        if (s.seconds == 24.79)
        {
            // Row 37 runs right to left too: only its left end is missing.
            EXPECT_TRUE (loom.stitched (37, 3));
            EXPECT_FALSE (loom.stitched (37, 0));
        }

        if (s.seconds == 24.8)
            EXPECT_TRUE (loom.stitched (37, 0));
    }

    // The loose thread starts at the last stitch's row, at the cloth's left
    // edge, and leaves the component above its top.
    const auto area = loom.weaver.getWeaveArea().toFloat();
    EXPECT_NEAR (loom.weaver.strayPoint (0.0f).x, area.getX(), 1.0e-3f);
    EXPECT_NEAR (loom.weaver.strayPoint (0.0f).y, loom.weaver.cellBounds (37, 0).getCentreY(), 1.0e-3f);
    EXPECT_LT (loom.weaver.strayPoint (1.0f).y, 0.0f);
    EXPECT_EQ (loom.weaver.cellBounds (37, 0), juce::Rectangle<float> (20.0f, 55.0f + 37.0f * 5.0f, 5.0f, 5.0f));
}

TEST (WovenLogo, WithoutTheBannerTheClothIsCyanOnBlack)
{
    const LogoGrid blank { juce::Image() };

    ASSERT_EQ (blank.colours.size(), (size_t) LogoGrid::numCells);
    EXPECT_TRUE (std::all_of (blank.colours.begin(), blank.colours.end(), [] (juce::Colour c) { return c == juce::Colours::black; }));
    EXPECT_TRUE (std::all_of (blank.weights.begin(), blank.weights.end(), [] (float w) { return w == 0.0f; }));
    EXPECT_TRUE (blank.brightCells.empty());

    Loom loom (blank);
    loom.weaver.restart();
    loom.weaver.advanceTo (3.0);

    // A faint cyan stitch, never a cell colour.
    for (const auto cell : { juce::Point<int> (0, 0), juce::Point<int> (0, 1), juce::Point<int> (1, 100) })
    {
        const auto px = loom.cellPixel (cell.x, cell.y);
        EXPECT_GT (px.getAlpha(), 0);
        EXPECT_LT (px.getAlpha(), 80);
        EXPECT_NEAR (px.getHue() * 360.0f, juce::Colour (0xff57d8ff).getHue() * 360.0f, 6.0f);
    }
}

TEST (WovenLogo, TheBannerGridIsBuiltOnceForEveryThread)
{
    std::vector<const LogoGrid*> seen (6, nullptr);
    std::vector<std::thread> threads;
    std::atomic<bool> go { false };

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&, i]
        {
            while (! go.load())
                std::this_thread::yield();

            seen[i] = &Kelmora::logoGrid();
        });

    go = true;

    for (auto& t : threads)
        t.join();

    for (auto* grid : seen)
        EXPECT_EQ (grid, seen.front());

    // The banner's bright lettering gives bright cells, in ascending order.
    const auto& grid = *seen.front();
    ASSERT_EQ (grid.weights.size(), (size_t) LogoGrid::numCells);
    EXPECT_GT (grid.brightCells.size(), 20u);
    EXPECT_TRUE (std::is_sorted (grid.brightCells.begin(), grid.brightCells.end()));

    for (const int index : grid.brightCells)
    {
        EXPECT_GT (grid.weights[(size_t) index], 0.9f);
        EXPECT_GT (grid.colours[(size_t) index].getBrightness(), 0.62f);
    }

    // And dark background: not every cell belongs to the logo.
    EXPECT_GT (std::count_if (grid.weights.begin(), grid.weights.end(), [] (float w) { return w < 0.05f; }), 500);
}

//==============================================================================
// The page comes and goes: each return weaves from an empty cloth.
TEST (WovenLogo, HidingStopsAndShowingWeavesAgain)
{
    juce::Component page;
    Loom loom;
    page.addAndMakeVisible (loom.weaver);
    ScopedDesktopWindow window (page, { 40, 40, 700, 300 });
    loom.weaver.setBounds (page.getLocalBounds());

    EXPECT_EQ (loom.weaver.getTimerRate(), 2);
    loom.weaver.timerCallback();   // the tick that sees it showing
    EXPECT_TRUE (loom.weaver.isAnimating());
    EXPECT_EQ (loom.weaver.getTimerRate(), 30);

    loom.now = 10.0;
    loom.weaver.timerCallback();
    EXPECT_EQ (loom.weaver.getWeftDrawn(), 1760);

    loom.weaver.setVisible (false);
    loom.weaver.timerCallback();
    EXPECT_FALSE (loom.weaver.isAnimating());
    EXPECT_EQ (loom.weaver.getTimerRate(), 2);

    loom.weaver.setVisible (true);
    loom.weaver.timerCallback();
    EXPECT_TRUE (loom.weaver.isAnimating());
    EXPECT_EQ (loom.weaver.getWarpDrawn(), 0);
    EXPECT_EQ (loom.weaver.getWeftDrawn(), 0);
    EXPECT_FALSE (loom.stitched (0, 0));

    loom.now = 10.5;
    loom.weaver.timerCallback();
    EXPECT_EQ (loom.weaver.getWarpDrawn(), 26);
    EXPECT_EQ (loom.weaver.getWeftDrawn(), 0);

    // A new size while showing starts over too.
    loom.now = 20.0;
    loom.weaver.timerCallback();
    loom.weaver.setWeaveArea ({ 20, 0, 600, 300 });
    EXPECT_EQ (loom.weaver.getWeftDrawn(), 0);
    EXPECT_EQ (loom.weaver.getElapsedSeconds(), 0.0);

    // At the end it rests at 2 Hz with the last picture kept.
    loom.now = 20.0 + 29.5;
    loom.weaver.timerCallback();
    EXPECT_FALSE (loom.weaver.isAnimating());
    EXPECT_EQ (loom.weaver.getTimerRate(), 2);
    EXPECT_EQ (loom.weaver.getWeftDrawn(), 5016);
    EXPECT_TRUE (loom.weaver.getWeaveImage().isValid());
}

TEST (WovenLogo, TicksRepaintOnlyTheClothUntilTheThreadAppears)
{
    juce::Component page;
    Loom loom;
    page.addAndMakeVisible (loom.weaver);
    ScopedDesktopWindow window (page, { 40, 40, 700, 300 });
    loom.weaver.setBounds (page.getLocalBounds());
    runMessageLoopUntil ([&] { return loom.weaver.isShowing(); }, 60000);
    loom.weaver.timerCallback();   // showing: a run starts (and repaints everything once)
    ASSERT_TRUE (loom.weaver.isAnimating());

    auto& probe = *new RepaintProbe (loom.weaver);
    loom.weaver.setCachedComponentImage (&probe);   // the weaver owns it
    probe.areas.clear();                            // installing it repaints everything once
    const auto allowed = loom.weaver.getWeaveArea().expanded (8);

    for (double t = 0.1; t < 25.0; t += 0.7)
    {
        loom.now = t;
        loom.weaver.timerCallback();
    }

    ASSERT_FALSE (probe.areas.empty());

    for (const auto& area : probe.areas)
        EXPECT_TRUE (allowed.contains (area)) << area.toString();

    probe.areas.clear();
    loom.now = 26.0;
    loom.weaver.timerCallback();
    ASSERT_EQ (probe.areas.size(), 1u);
    EXPECT_EQ (probe.areas.front(), loom.weaver.getLocalBounds());
}
