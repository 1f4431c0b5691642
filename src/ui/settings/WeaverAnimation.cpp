/*
 * Draws a logo being woven as cloth, stitch by stitch, and then a loose thread that curls away
 * from the last stitch. The ticker's callback watches whether the component is showing; becoming
 * visible calls restart(), which makes a blank image and starts the clock. Each later tick passes
 * the elapsed time to advanceTo(), which adds only the warp threads and stitches that have fallen
 * due, so the cloth builds up in the image. paint() copies that image and draws the moving parts,
 * shuttle and loose thread, on top without storing them. The progress counters, the image and the
 * thread's path belong together and are reset together.
 */
#include "ui/settings/WeaverAnimation.h"

#include "ui/KelmTheme.h"

#include <cmath>

namespace Kelmora
{
namespace
{
constexpr float gridRatio = 3.4736843f;   // 132 / 38
constexpr int minimumHeight = 36;
constexpr int idleRate = 2;
constexpr int weavingRate = 30;
constexpr double warpSeconds = 2.5;
constexpr double weftStartSeconds = 2.0;
// With 38 rows the weft takes 22.8 seconds and ends at 24.8, just before whole repaints begin at
// 25.0 and the loose thread at 25.2. The thread is fully grown at 29.2, before the end at 29.4. A
// change to one of these times needs the others checked.
constexpr double rowSeconds = 0.6;
constexpr double wholeRepaintSeconds = 25.0;
constexpr double threadStartSeconds = 25.2;
constexpr double endSeconds = 29.4;
constexpr int strayPoints = 121;
constexpr int repaintMargin = 8;

juce::Colour cyan()    { return KelmTheme::themed (juce::Colour (0xff57d8ff), -1); }
juce::Colour magenta() { return KelmTheme::themed (juce::Colour (0xffff55db), -1); }

// Cubic curve through a at t = 0 and d at t = 1; b and c only pull it.
juce::Point<float> bezier (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> d, float t)
{
    const float u = 1.0f - t;
    return a * (u * u * u) + b * (3.0f * u * u * t) + c * (3.0f * u * t * t) + d * (t * t * t);
}
} // namespace

WeaverAnimation::WeaverAnimation()
{
    setInterceptsMouseClicks (false, false);
    ticker.start (idleRate, [this] { timerCallback(); });
}

WeaverAnimation::~WeaverAnimation() = default;

//==============================================================================
void WeaverAnimation::setWeaveArea (juce::Rectangle<int> r)
{
    // Fits the grid's shape inside r and centres it. An area of 600 x 100 has ratio 6, so the
    // cloth becomes 347 x 100, moved right by 126; 300 x 200 has ratio 1.5 and gives 300 x 86,
    // moved down by 57.
    const float ratio = r.getHeight() < 2 ? 1.0f : (float) r.getWidth() / (float) juce::jmax (r.getHeight(), 1);
    auto fitted = r;

    if (ratio > gridRatio)
    {
        const int width = juce::roundToInt ((float) r.getHeight() * gridRatio);
        fitted = { r.getX() + (r.getWidth() - width) / 2, r.getY(), width, r.getHeight() };
    }
    else
    {
        const int height = juce::roundToInt ((float) r.getWidth() / gridRatio);
        fitted = { r.getX(), r.getY() + (r.getHeight() - height) / 2, r.getWidth(), height };
    }

    // A fit never grows past the area it was given: an area too low for the
    // smallest cloth (its ratio taken as 1 when it is almost flat) is empty.
    if (fitted.getHeight() < minimumHeight || r.getHeight() < minimumHeight)
        fitted = {};

    // An unchanged area must not restart the animation, so a repeated layout leaves the weaving
    // where it is.
    if (fitted == weaveArea)
        return;

    weaveArea = fitted;

    // While hidden only the area is stored; the callback calls restart() once the component shows.
    if (wasShowing)
        restart();
}

void WeaverAnimation::restart()
{
    weaveImage = {};
    warpDrawn = 0;
    weftDrawn = 0;
    strayPath.clear();

    // With no area the image stays invalid, which makes both advanceTo() and paint() return early.
    if (weaveArea.getWidth() <= 0 || weaveArea.getHeight() <= 0)
    {
        animating = false;
        return;
    }

    // The image is held in physical pixels to stay sharp on dense displays: a 347 x 100 cloth at
    // scale 2 gets 694 x 200 pixels. The limit of 3 bounds its memory.
    pixelScale = juce::jlimit (1.0f, 3.0f, juce::Component::getApproximateScaleFactorForComponent (this));
    weaveImage = juce::Image (juce::Image::ARGB,
                              juce::jmax (1, juce::roundToInt ((float) weaveArea.getWidth() * pixelScale)),
                              juce::jmax (1, juce::roundToInt ((float) weaveArea.getHeight() * pixelScale)),
                              true);

    // The loose thread: from the last stitch (the left end of the bottom
    // row) down and to the left, then up past the cloth and out at the top.
    const auto area = weaveArea.toFloat();
    const float cellHeight = area.getHeight() / (float) rows;
    const float w = (float) getWidth(), h = (float) getHeight();
    const juce::Point<float> a { area.getX(), area.getY() + 37.5f * cellHeight };
    const juce::Point<float> b { a.x - 70.0f, a.y + 30.0f };
    const juce::Point<float> d { 0.62f * w, area.getY() - 40.0f };
    // c lies halfway between b and d, and e continues the same line beyond d. Both curves
    // therefore have the same direction where they meet at d, and the thread shows no corner
    // there.
    const juce::Point<float> c { (b.x + d.x) * 0.5f, (b.y + d.y) * 0.5f };
    const juce::Point<float> e = d + (d - b) * 0.4f;
    const juce::Point<float> f { 0.3f * w, 0.18f * h };
    const juce::Point<float> g { 0.55f * w, -60.0f };

    strayPath.reserve ((size_t) strayPoints);

    for (int i = 0; i < strayPoints; ++i)
    {
        const float u = (float) i / (float) (strayPoints - 1);
        // The first half of u runs along the first curve and the second half along the other.
        // Point 60 of 0 to 120 has u = 0.5 and lands on d, the start of the second curve.
        auto p = u < 0.5f ? bezier (a, b, c, d, 2.0f * u) : bezier (d, e, f, g, 2.0f * u - 1.0f);
        // A small ripple of about six and a half waves. It is zero at u = 0, so the thread still
        // starts exactly on the last stitch.
        p.y += 2.2f * std::sin (41.0f * u);
        strayPath.push_back (p);
    }

    startSeconds = clock();
    elapsedSeconds = 0.0;
    animating = true;
    ticker.start (weavingRate, [this] { timerCallback(); });
    repaint();
}

void WeaverAnimation::resized()
{
    // The loose thread's path depends on the component's own size, so a resize needs a restart
    // even when the weave area stays the same.
    if (wasShowing)
        restart();
}

//==============================================================================
void WeaverAnimation::timerCallback()
{
    const bool showing = isShowing();

    // Only a change of visibility acts here: showing starts the weaving from the beginning, hiding
    // stops it. The ticker keeps running while hidden, because this check is what notices the next
    // showing.
    if (showing != wasShowing)
    {
        wasShowing = showing;

        if (showing)
        {
            restart();
        }
        else
        {
            animating = false;
            ticker.start (idleRate, [this] { timerCallback(); });
        }

        return;
    }

    if (! animating)
        return;

    // Progress follows the clock and not the number of ticks, so after a late tick advanceTo()
    // catches up on everything due.
    elapsedSeconds = clock() - startSeconds;
    advanceTo (elapsedSeconds);

    // The final state is still drawn and repainted on this tick; afterwards the finished picture
    // stays and ticks return early.
    if (elapsedSeconds > endSeconds)
    {
        animating = false;
        ticker.start (idleRate, [this] { timerCallback(); });
    }

    // During weaving only the cloth and a margin for the shuttle's glow change. The loose thread
    // runs outside the cloth, so from then on the whole component is repainted.
    if (elapsedSeconds > wholeRepaintSeconds)
        repaint();
    else
        repaint (weaveArea.expanded (repaintMargin));
}

//==============================================================================
void WeaverAnimation::stitchCell (int stitch, int& row, int& column) noexcept
{
    // The weft runs back and forth: even rows go left to right, odd rows right to left. With 132
    // columns, stitch 140 is step 8 of row 1 and lands in column 123; the last stitch of row 37
    // lands in column 0, where the loose thread begins.
    row = stitch / columns;
    const int step = stitch % columns;
    column = (row % 2 == 0) ? step : columns - 1 - step;
}

void WeaverAnimation::advanceTo (double seconds)
{
    if (! weaveImage.isValid())
        return;

    // The grid is fetched once and its address kept, so what logoGrid() returns must outlive this
    // component.
    if (logo == nullptr)
        logo = &logoGrid();

    const auto area = weaveArea.toFloat();
    const float ax = area.getX(), ay = area.getY();
    const float cw = area.getWidth() / (float) columns;
    const float ch = area.getHeight() / (float) rows;
    const auto threadColour = cyan();

    juce::Graphics g (weaveImage);
    // Lets the drawing below use component coordinates: the cloth's corner moves to the image's
    // origin, then everything is scaled to image pixels.
    g.addTransform (juce::AffineTransform::translation (-ax, -ay).scaled (pixelScale));

    // Warp: the 132 threads, left to right over the first 2.5 seconds.
    const int warpDue = juce::jlimit (0, columns, (int) (seconds / warpSeconds * columns));
    g.setColour (threadColour.withAlpha (0.07f));

    // The counter carries on from the previous tick. The colours are translucent, so drawing a
    // thread twice would make it denser.
    for (; warpDrawn < warpDue; ++warpDrawn)
        g.fillRect (juce::Rectangle<float> (ax + (float) warpDrawn * cw + 0.5f * cw - 0.16f * cw, ay, 0.32f * cw, area.getHeight()));

    // Weft: one row every 0.6 seconds from 2 seconds on.
    const int weftDue = juce::jlimit (0, numStitches, (int) ((seconds - weftStartSeconds) / rowSeconds * columns));

    for (; weftDrawn < weftDue; ++weftDrawn)
    {
        int row = 0, column = 0;
        stitchCell (weftDrawn, row, column);

        const auto index = (size_t) (row * columns + column);
        const float weight = logo->weights[index];
        const auto cellColour = logo->colours[index];
        // Over and under alternate like a chessboard, giving a plain weave.
        const bool underWarp = (column + row) % 2 == 1;

        // Cells with weight above 0.04 take the logo's colour, with alpha rising with weight: 0.5
        // gives 0.59 and 1 gives full opacity. The others get faint thread colour, so the cloth is
        // visible around the logo too.
        auto base = weight > 0.04f ? cellColour.withAlpha (0.82f * weight + 0.18f) : threadColour.withAlpha (0.06f);

        if (underWarp)
            base = base.withMultipliedAlpha (0.65f);

        const float height = underWarp ? 0.5f * ch : 0.66f * ch;
        const juce::Point<float> centre { ax + (float) column * cw + 0.5f * cw, ay + (float) row * ch + 0.5f * ch };

        g.setColour (base);
        // The extra 0.6 makes neighbouring stitches overlap slightly, so that no gaps show along
        // the row.
        g.fillRoundedRectangle (juce::Rectangle<float> (cw + 0.6f, height).withCentre (centre), 0.45f * height);

        if (! underWarp && weight > 0.3f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.22f * weight));
            g.fillRect (juce::Rectangle<float> (0.8f * cw, juce::jmax (0.14f * height, 0.6f))
                            .withCentre (centre)
                            .translated (0.0f, -0.22f * height));
        }

        // The warp piece is drawn after the weft so that it covers it, which makes the weft appear
        // to pass beneath.
        if (underWarp)
        {
            g.setColour (weight > 0.04f ? cellColour.withAlpha (0.7f * weight + 0.12f) : threadColour.withAlpha (0.1f));
            g.fillRoundedRectangle (juce::Rectangle<float> (0.5f * cw, ch + 0.6f).withCentre (centre), 0.225f * cw);
        }
    }
}

juce::Rectangle<float> WeaverAnimation::cellBounds (int row, int column) const
{
    const auto area = weaveArea.toFloat();
    const float cw = area.getWidth() / (float) columns;
    const float ch = area.getHeight() / (float) rows;
    return { area.getX() + (float) column * cw, area.getY() + (float) row * ch, cw, ch };
}

juce::Point<float> WeaverAnimation::strayPoint (float fraction) const
{
    if (strayPath.empty())
        return {};

    const int n = (int) strayPath.size();
    const float p = juce::jlimit (0.0f, 1.0f, fraction) * (float) (n - 1);
    const int i = (int) std::floor (p);
    // At fraction 1 there is no following point, so the last one is used twice. Otherwise the two
    // neighbours are blended: 0.33 of 121 points gives position 39.6, which is 60 percent of the
    // way from point 39 to 40.
    const int next = juce::jmin (i + 1, n - 1);
    const float t = p - (float) i;
    return strayPath[(size_t) i] + (strayPath[(size_t) next] - strayPath[(size_t) i]) * t;
}

//==============================================================================
void WeaverAnimation::paint (juce::Graphics& g)
{
    if (! weaveImage.isValid() || weaveArea.getWidth() < 1 || weaveArea.getHeight() < 1)
        return;

    const auto area = weaveArea.toFloat();
    g.drawImage (weaveImage, area, juce::RectanglePlacement::stretchToFit);

    const auto threadColour = cyan();

    // The shuttle on the stitch woven next.
    if (animating && weftDrawn >= 1 && weftDrawn < numStitches)
    {
        int row = 0, column = 0;
        stitchCell (weftDrawn, row, column);
        const auto cell = cellBounds (row, column);
        // The lower limit keeps the shuttle visible when the cells are tiny.
        const float q = juce::jmax (0.7f * cell.getHeight(), 2.5f);
        const auto centre = cell.getCentre();

        g.setColour (threadColour.withAlpha (0.25f));
        g.fillEllipse (juce::Rectangle<float> (3.6f * q, 3.6f * q).withCentre (centre));
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillEllipse (juce::Rectangle<float> (q, q).withCentre (centre));
    }

    // The loose thread, growing over four seconds.
    if (elapsedSeconds > threadStartSeconds && ! strayPath.empty())
    {
        const float grow = juce::jlimit (0.0f, 1.0f, (float) (elapsedSeconds - threadStartSeconds) * 0.25f);
        // Eases the growth in and out. One second after the start grow is 0.25 and f about 0.156,
        // so the line runs through point 18 and on to a tip at 18.75.
        const float f = grow * grow * (3.0f - 2.0f * grow);
        const int n = (int) strayPath.size();
        const int last = juce::jmax ((int) ((float) (n - 1) * f), 1);

        juce::Path thread;
        thread.startNewSubPath (strayPath.front());

        for (int i = 1; i <= last && i < n; ++i)
            thread.lineTo (strayPath[(size_t) i]);

        const auto tip = strayPoint (f);
        // The interpolated tip lets the thread grow smoothly instead of jumping from point to
        // point.
        thread.lineTo (tip);

        const juce::PathStrokeType wide (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const juce::PathStrokeType fine (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        g.setColour (threadColour.withAlpha (0.2f));
        g.strokePath (thread, wide);
        g.setColour (threadColour.interpolatedWith (magenta(), f).withAlpha (0.9f));
        g.strokePath (thread, fine);

        // The bright tip disappears once the thread is fully grown.
        if (f < 1.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (tip));
        }
    }
}
} // namespace Kelmora
