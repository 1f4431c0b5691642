/*
 * Works out the window's geometry from its size and two animation values, keeping no state between
 * calls. compute() goes from top to bottom: each section takes the height it wants or what is
 * left, whichever is smaller, and passes the rest on. The order of the steps therefore decides
 * which sections shrink first in a low window. The banner helpers are separate so that the banner
 * can find its own height and logo with the same formulas.
 */
#include "ui/EditorLayout.h"

namespace Kelmora
{
namespace
{
using Bounds = juce::Rectangle<int>;

/** A cell shrunk by 2 px on every side, never below zero size. */
Bounds inset (Bounds cell)
{
    return { cell.getX() + 2, cell.getY() + 2, juce::jmax (0, cell.getWidth() - 4), juce::jmax (0, cell.getHeight() - 4) };
}

/** A 38 x 38 button centred horizontally in a cell taken from the right of the row. */
Bounds squareButtonFromRight (Bounds& row, int top)
{
    // The row is passed by reference and gets shorter by 42 px with each call, so the calls place
    // the buttons from right to left.
    const auto cell = row.removeFromRight (38);
    row.removeFromRight (4);
    return { cell.getX() + (cell.getWidth() - 38) / 2, top, 38, 38 };
}
} // namespace

int EditorLayout::expandedBannerHeight (int logicalHeight)
{
    // Halfway, at 915, t is 0.5 and the height 132 + 44 = 176.
    const float t = juce::jlimit (0.0f, 1.0f, (float) (logicalHeight - 750) / 330.0f);
    return juce::roundToInt (132.0f + 88.0f * t);
}

int EditorLayout::collapsedBannerHeight (int expandedHeight)
{
    // An expanded 132 gives 69 and 220 gives 114; the floor of 68 matters only for smaller
    // arguments.
    return juce::jmax (68, juce::roundToInt (0.52f * (float) expandedHeight));
}

int EditorLayout::bannerHeight (int logicalHeight, float collapse)
{
    const int expanded = expandedBannerHeight (logicalHeight);
    const int collapsed = collapsedBannerHeight (expanded);
    // At logical height 750 and collapse 0.25 this is 132 - 63 * 0.25, rounded to 116.
    return juce::roundToInt ((float) expanded + (float) (collapsed - expanded) * juce::jlimit (0.0f, 1.0f, collapse));
}

juce::Rectangle<int> EditorLayout::logoBounds (int width, int banner, int imageWidth, int imageHeight, bool haveImage)
{
    if (! haveImage || imageWidth <= 0 || imageHeight <= 0)
        return { 0, 0, width, banner };

    // The tightest of three limits wins. A 1000 x 500 picture in a banner of 1000 x 132 is held by
    // the height: m is about 0.322, the logo 322 x 161 and its top at 66 - 80 = -14, outside the
    // banner.
    const float m = juce::jmin ((float) banner * 1.22f / (float) imageHeight,
                                (float) width * 0.7f / (float) imageWidth,
                                0.54f);
    const int w = juce::roundToInt ((float) imageWidth * m);
    const int h = juce::roundToInt ((float) imageHeight * m);
    return { width / 2 - w / 2, banner / 2 - h / 2, w, h };
}

EditorLayout EditorLayout::compute (const Input& in)
{
    EditorLayout out;
    const int W = in.width, H = in.height;

    out.banner = juce::jmin (H, bannerHeight (H, in.bannerCollapse));
    const int B = out.banner;
    const int columnWidth = juce::jmax (0, W - 24);
    int left = juce::jmax (0, H - B);

    // Top row.
    const int R = juce::jmin (left, 42);
    Bounds row (12, B, columnWidth, R);

    out.loadSample = inset (row.removeFromLeft (130));
    out.clear = inset (row.removeFromLeft (80));
    row.removeFromLeft (8);

    const int buttonTop = B + (R - 38) / 2;

    // A hidden toggle takes no room, so the other buttons move 42 px to the right.
    if (in.bannerToggleVisible)
        out.bannerToggle = squareButtonFromRight (row, buttonTop);

    out.help = squareButtonFromRight (row, buttonTop);
    out.settings = squareButtonFromRight (row, buttonTop);
    out.undoRedo = squareButtonFromRight (row, buttonTop);

    // Measured before the preset block is cut off, because the label gets what the block leaves,
    // less 8 px. At width 1000 with the toggle shown, 590 is free and the label is 360 wide.
    const int free = row.getWidth();
    auto block = row.removeFromRight (juce::jmin (free, 222));
    out.load = inset (block.removeFromLeft (68));
    out.save = inset (block.removeFromLeft (86));
    out.init = inset (block.removeFromLeft (58));
    out.sampleLabel = { row.getX(), B + 2, juce::jmax (0, free - juce::jmin (free, 222) - 8), juce::jmax (0, R - 4) };

    left -= R;
    int top = B + R;

    // Waveform panel, folded away as the workspace expands.
    const float open = 1.0f - in.workspaceExpansion;
    const int G = juce::roundToInt (146.0f * open);

    // A strip under 5 px is dropped altogether. It then uses no height or gap, so the knobs follow
    // the top row directly.
    if (G < 5)
    {
        out.waveformVisible = false;
        out.waveform = {};
    }
    else
    {
        const int height = juce::jmin (G, left);
        out.waveform = { 12, top, columnWidth, height };
        left -= height;
        top += height;

        const int gap = juce::jmin (juce::roundToInt (4.0f * open), left);
        left -= gap;
        top += gap;
    }

    // Knob row.
    const int K = juce::jmin (left, 122);
    // Whole pixels only: a column of 976 gives cells of 108 and leaves 4 px unused at the right.
    const int cell = columnWidth / numKnobs;

    for (int i = 0; i < numKnobs; ++i)
        out.knobs[(size_t) i] = { 15 + i * cell, top + 3, juce::jmax (0, cell - 6), juce::jmax (0, K - 6) };

    const int belowKnobs = left - K;

    // Status row at the bottom of the logical area.
    const int statusHeight = juce::jmin (belowKnobs, 27);
    // Counted up from the bottom edge, so the row stays there whatever the sections above take.
    const int statusTop = H - statusHeight;
    const int readout = juce::jmin (columnWidth, 158);
    out.status = { 16, statusTop, juce::jmax (0, columnWidth - readout - 8), statusHeight };
    out.limiter = { 12 + columnWidth - readout + 4, statusTop, juce::jmax (0, readout - 8), statusHeight };

    // The full 27 px of the status row and 3 px above and below are kept free, even when the row
    // itself had to shrink.
    out.tabs = { 12, top + K + 3, columnWidth, juce::jmax (0, belowKnobs - 27 - 6) };
    // Lies over the top right corner of the tabs, so it has to be in front of them to be seen.
    out.workspaceToggle = { 12 + columnWidth - 38, top + K + 1, 38, 38 };
    return out;
}
} // namespace Kelmora
