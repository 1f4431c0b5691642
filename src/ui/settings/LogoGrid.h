#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace Kelmora
{
/** The banner logo as a coarse grid of 132 x 38 cells: a display colour and a
    weight (how much the cell belongs to the bright logo, 0..1) per cell, row
    by row, and the indices of the brightest cells.

    One instance per process, read from the embedded banner on first use (see
    logoGrid()); the woven logo of the ABOUT page and the idle moths share it. */
struct LogoGrid
{
    static constexpr int columns = 132;
    static constexpr int rows = 38;
    static constexpr int numCells = columns * rows;

    /** Samples a picture; an invalid one leaves every cell opaque black with
        weight 0 and no bright cells. */
    explicit LogoGrid (const juce::Image& banner);

    std::vector<juce::Colour> colours;   ///< index = row * columns + column
    std::vector<float> weights;
    std::vector<int> brightCells;        ///< weight above 0.9 and average brightness above 0.62, ascending
};

/** The process's grid, built from "KelmoraBanner.png" on the first call from
    any thread (the build is thread-safe) and kept until the process ends. */
const LogoGrid& logoGrid();
} // namespace Kelmora
