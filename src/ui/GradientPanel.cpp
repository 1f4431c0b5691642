/*
 * Fills a rounded rectangle with a two-colour gradient, either from a picture kept between calls
 * or straight through the graphics context. The work is split by what it depends on: measure turns
 * the shape into a table index and an edge coverage per pixel, and compose turns those and the
 * colours into the image. The picture method runs whichever is out of date, with measure first
 * because compose reads the arrays, size and entry count it leaves.
 */
#include "ui/GradientPanel.h"

namespace Kelmora
{
namespace
{
// The colour table's size and each pixel's index into it follow the
// framework's linear gradient fill: at most 256 entries (three a pixel of
// the line's length), and a fixed-point place along the line with 12
// fraction bits, worked out row by row.
constexpr int placeBits = 12;

int tableSize (juce::Point<float> start, juce::Point<float> end)
{
    return juce::jlimit (1, 256, 3 * (int) start.getDistanceFrom (end));
}
} // namespace

void GradientPanel::drawDirectly (juce::Graphics& g, const Shape& shape, const Look& look)
{
    if (! look.under.isTransparent())
    {
        g.setColour (look.under);
        g.fillRect (shape.bounds);
    }

    g.setGradientFill (juce::ColourGradient (look.start, shape.startPoint, look.end, shape.endPoint, false));
    g.fillRoundedRectangle (shape.panel, shape.cornerSize);
}

void GradientPanel::draw (juce::Graphics& g, const Shape& shape, const Look& look)
{
    if (shape.bounds.isEmpty())
        return;

    // At another scale the picture would have to be resampled. A line shorter than one unit is
    // kept away from measure, which divides by the line's extent.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || shape.startPoint.getDistanceFrom (shape.endPoint) < 1.0f)
    {
        drawDirectly (g, shape, look);
        return;
    }

    const auto& image = picture (shape, look);
    g.setColour (juce::Colours::black);   // the picture is drawn whole, at full opacity
    g.drawImageAt (image, shape.bounds.getX(), shape.bounds.getY());
}

const juce::Image& GradientPanel::picture (const Shape& shape, const Look& look)
{
    // The flag is for the first call, when a default shape would compare equal although nothing
    // was measured. Dropping the picture makes compose run even if the colours are unchanged.
    if (! measured || shape != measuredShape)
    {
        measure (shape);
        composed = {};
    }

    if (! composed.isValid() || look != composedLook)
        compose (look);

    return composed;
}

void GradientPanel::measure (const Shape& shape)
{
    measuredShape = shape;
    measured = true;

    const int width = shape.bounds.getWidth(), height = shape.bounds.getHeight();
    const auto origin = shape.bounds.getPosition().toFloat();
    const auto p1 = shape.startPoint - origin, p2 = shape.endPoint - origin;

    numEntries = tableSize (p1, p2);
    places.assign ((size_t) juce::jmax (0, width * height), 0);

    const auto place = [this] (int value) { return (juce::uint8) juce::jlimit (0, numEntries - 1, value >> placeBits); };
    const auto entries = (double) ((juce::int64) numEntries << placeBits);
    auto* out = places.data();

    // A vertical line gives a whole row one index. From y 0 to 50 there are 150 entries, so scale
    // is 150 * 4096 / 50 = 12288 and row 10 gets 122880 >> 12 = 30.
    if (std::abs (p1.x - p2.x) < 0.001f)
    {
        const int scale = juce::roundToInt (entries / (double) (p2.y - p1.y));
        const int start = juce::roundToInt (p1.y * (float) scale);

        for (int y = 0; y < height; ++y, out += width)
            std::fill (out, out + width, place (y * scale - start));
    }
    else if (std::abs (p1.y - p2.y) < 0.001f)
    {
        const int scale = juce::roundToInt (entries / (double) (p2.x - p1.x));
        const int start = juce::roundToInt (p1.x * (float) scale);

        for (int y = 0; y < height; ++y, out += width)
            for (int x = 0; x < width; ++x)
                out[x] = place (x * scale - start);
    }
    else
    {
        // Pixels of equal colour lie on lines at right angles to the gradient's, and grad is how
        // far such a line moves in x per row. yTerm is the row where the one through the start
        // point meets x = 0. From (0, 0) to (30, 40) the divisor for scale is 83.3, scale is 7373,
        // and pixel (15, 20) gets index 75 of 150.
        double grad = (p2.getY() - p1.y) / (double) (p1.x - p2.x);
        const double yTerm = p1.getY() - p1.x / grad;
        const int scale = juce::roundToInt (entries / (yTerm * grad - (p2.y * grad - p2.x)));
        grad *= scale;

        for (int y = 0; y < height; ++y, out += width)
        {
            const int start = juce::roundToInt ((y - yTerm) * grad);

            for (int x = 0; x < width; ++x)
                out[x] = place (x * scale - start);
        }
    }

    // The rounded edge, as the framework's fill of the same path covers it.
    juce::Image mask (juce::Image::SingleChannel, juce::jmax (1, width), juce::jmax (1, height), true);
    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (shape.panel - origin, shape.cornerSize);
    }

    coverage.assign (places.size(), 0);
    inside.assign ((size_t) juce::jmax (0, height), {});
    const juce::Image::BitmapData bits (mask, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
    {
        auto* row = coverage.data() + (size_t) (y * width);

        for (int x = 0; x < width; ++x)
            row[x] = *bits.getPixelPointer (x, y);

        // Coverages 0, 128, 255, 255, 255, 90 give the run 2 to 5, the end being exclusive. A row
        // without a whole pixel gives an empty run at width, so composeInto blends all of it.
        const auto first = std::find (row, row + width, (juce::uint8) 255);
        const auto end = std::find_if (first, row + width, [] (juce::uint8 c) { return c != 255; });
        inside[(size_t) y] = { (int) (first - row), (int) (end - row) };
    }
}

void GradientPanel::compose (const Look& look)
{
    composedLook = look;

    const int width = measuredShape.bounds.getWidth(), height = measuredShape.bounds.getHeight();
    const bool opaqueGradient = look.start.isOpaque() && look.end.isOpaque();
    // Over an opaque colour the picture has no transparent pixel, and a picture
    // without alpha is copied rather than blended.
    const auto format = opaqueGradient && look.under.isOpaque() ? juce::Image::RGB : juce::Image::ARGB;

    // The new image is not cleared and an old one is simply written over, because composeInto sets
    // every pixel.
    if (! composed.isValid() || composed.getFormat() != format || composed.getWidth() != width || composed.getHeight() != height)
        composed = juce::Image (format, width, height, false);

    juce::HeapBlock<juce::PixelARGB> table ((size_t) numEntries);
    juce::ColourGradient (look.start, 0.0f, 0.0f, look.end, 1.0f, 1.0f, false).createLookupTable (table.get(), numEntries);

    const juce::Image::BitmapData data (composed, juce::Image::BitmapData::writeOnly);

    if (format == juce::Image::RGB)
        composeInto<juce::PixelRGB> (data, table.get(), opaqueGradient);
    else
        composeInto<juce::PixelARGB> (data, table.get(), opaqueGradient);
}

template <class Pixel>
void GradientPanel::composeInto (const juce::Image::BitmapData& data, const juce::PixelARGB* table, bool opaqueGradient) const
{
    const int width = data.width, height = data.height;
    const auto under = composedLook.under.getPixelARGB();

    // As the framework blends a fill over what lies below: whole pixels take
    // the gradient's colour over the under colour, edge pixels their share.
    for (int y = 0; y < height; ++y)
    {
        auto* line = reinterpret_cast<Pixel*> (data.getLinePointer (y));
        const auto* place = places.data() + (size_t) (y * width);
        const auto* covered = coverage.data() + (size_t) (y * width);
        const auto blendPixel = [&] (int x)
        {
            auto pixel = under;

            if (covered[x] == 255)
                pixel.blend (table[place[x]]);
            else if (covered[x] != 0)
                pixel.blend (table[place[x]], covered[x]);

            line[x].set (pixel);
        };

        // An opaque colour replaces whatever is below, so the run of whole pixels can be copied
        // without blending. With a translucent gradient the run is empty at 0, and the last loop
        // blends the entire row.
        const auto whole = opaqueGradient ? inside[(size_t) y] : juce::Range<int>();
        int x = 0;

        for (; x < whole.getStart(); ++x)
            blendPixel (x);

        for (; x < whole.getEnd(); ++x)
            line[x].set (table[place[x]]);

        for (; x < width; ++x)
            blendPixel (x);
    }
}
} // namespace Kelmora
