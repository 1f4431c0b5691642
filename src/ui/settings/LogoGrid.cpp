/*
 * Reduces the embedded banner to per-cell colours and weights, so that later users read plain
 * arrays instead of decoding pixels. The first call of logoGrid() decodes the image and hands it
 * to the constructor, which averages the pixels under each cell. A banner that is missing or can't
 * be decoded still yields a full-size grid, all black with zero weights.
 */
#include "ui/settings/LogoGrid.h"

#include "core/EmbeddedFiles.h"

#include <cmath>

namespace Kelmora
{
namespace
{
juce::Image decodeBanner()
{
    const auto file = findEmbeddedFile ("KelmoraBanner.png");

    if (file.data == nullptr || file.size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (file.data, file.size);
}
} // namespace

LogoGrid::LogoGrid (const juce::Image& banner)
    : colours ((size_t) numCells, juce::Colours::black),
      weights ((size_t) numCells, 0.0f)
{
    if (! banner.isValid())
        return;

    const int width = banner.getWidth();
    const int height = banner.getHeight();
    const float cellWidth = (float) width / (float) columns;
    const float cellHeight = (float) height / (float) rows;
    const juce::Image::BitmapData pixels (banner, juce::Image::BitmapData::readOnly);

    for (int r = 0; r < rows; ++r)
    {
        const int y0 = (int) std::floor ((float) r * cellHeight);
        // Neighbouring cells share this rounded edge, so no row is skipped or counted twice; the
        // clamp keeps float rounding from reading past the image.
        const int y1 = juce::jmin ((int) std::floor ((float) (r + 1) * cellHeight), height);

        for (int c = 0; c < columns; ++c)
        {
            const int x0 = (int) std::floor ((float) c * cellWidth);
            const int x1 = juce::jmin ((int) std::floor ((float) (c + 1) * cellWidth), width);

            // A picture smaller than the grid leaves some cells without pixels: at width 66,
            // column 0 spans 0 to 0. Skipping them keeps their defaults and avoids dividing by a
            // zero count below.
            if (x1 <= x0 || y1 <= y0)
                continue;

            float red = 0.0f, green = 0.0f, blue = 0.0f, brightest = 0.0f;
            int count = 0;

            for (int y = y0; y < y1; y += 2)
            {
                for (int x = x0; x < x1; x += 2)
                {
                    // As the picture shows over black: its soft edges fade out.
                    const auto px = pixels.getPixelColour (x, y);
                    const float alpha = px.getFloatAlpha();
                    red += px.getFloatRed() * alpha;
                    green += px.getFloatGreen() * alpha;
                    blue += px.getFloatBlue() * alpha;
                    brightest = juce::jmax (brightest, px.getBrightness() * alpha);
                    ++count;
                }
            }

            const float n = (float) count;
            const auto average = juce::Colour::fromFloatRGBA (red / n, green / n, blue / n, 1.0f);
            const float averageBrightness = average.getBrightness();
            // Maps a blend of 0.3 to 0 and 0.64 to 1, then smooths it. Average 0.5 with brightest
            // 0.8 blends to 0.62, giving x = 0.94 and weight 0.99.
            const float x = juce::jlimit (0.0f, 1.0f, (averageBrightness * 0.6f + brightest * 0.4f - 0.3f) / 0.34f);
            const float weight = x * x * (3.0f - 2.0f * x);

            const int index = r * columns + c;
            weights[(size_t) index] = weight;
            // Lifts dark cells for display: brightness 0.5 becomes 0.855, and averages above about
            // 0.61 reach the cap.
            colours[(size_t) index] = average.withMultipliedSaturation (1.25f)
                                             .withBrightness (juce::jmin (averageBrightness * 1.35f + 0.18f, 1.0f));

            if (weight > 0.9f && averageBrightness > 0.62f)
                brightCells.push_back (index);
        }
    }
}

const LogoGrid& logoGrid()
{
    // Built by the first caller; any other thread arriving meanwhile waits.
    static const LogoGrid grid (decodeBanner());
    return grid;
}
} // namespace Kelmora
