#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Kelmora
{
/** A rounded panel filled with a two-colour linear gradient, drawn from a
    picture kept between repaints.

    Drawing a diagonal gradient works out every pixel's place along the
    gradient; over a large panel that is most of a repaint. The panel keeps
    that place (the index into the gradient's colour table) and its rounded
    edge's coverage for each pixel of its size, so new colours only look up a
    new table: the picture is composed again only when the colours, the size
    or the shape change, and otherwise copied. The pixels are those the
    framework's own gradient fill gives.

    The picture is used where the drawing maps one unit to one pixel (a window
    at scale 1); any other scale draws the gradient directly, as before.
    Message thread only. */
class GradientPanel
{
public:
    struct Look
    {
        juce::Colour start, end;   ///< the gradient's colours at its start and end points
        juce::Colour under;        ///< every pixel outside the rounded panel; transparent leaves them to what lies below

        bool operator== (const Look& other) const noexcept
        {
            return start == other.start && end == other.end && under == other.under;
        }
        bool operator!= (const Look& other) const noexcept { return ! operator== (other); }
    };

    struct Shape
    {
        juce::Rectangle<int> bounds;          ///< the area the panel owns, in the component
        juce::Rectangle<float> panel;         ///< the rounded rectangle inside it
        float cornerSize = 0.0f;
        juce::Point<float> startPoint, endPoint;   ///< the gradient's line, in the component

        bool operator== (const Shape& other) const noexcept
        {
            return bounds == other.bounds && panel == other.panel && cornerSize == other.cornerSize
                && startPoint == other.startPoint && endPoint == other.endPoint;
        }
        bool operator!= (const Shape& other) const noexcept { return ! operator== (other); }
    };

    /** Fills the shape's bounds: the under colour, then the gradient panel. */
    void draw (juce::Graphics&, const Shape&, const Look&);

    /** The picture of the shape in these colours, one pixel per unit, made
        again only if the colours or the shape differ from the last ones. */
    const juce::Image& picture (const Shape&, const Look&);

    /** Draws the shape without the picture (what draw() does at other scales). */
    static void drawDirectly (juce::Graphics&, const Shape&, const Look&);

private:
    void measure (const Shape&);
    void compose (const Look&);
    template <class Pixel>
    void composeInto (const juce::Image::BitmapData&, const juce::PixelARGB* table, bool opaqueGradient) const;

    Shape measuredShape;
    bool measured = false;
    int numEntries = 1;
    std::vector<juce::uint8> places;     // the colour table's index at each pixel
    std::vector<juce::uint8> coverage;   // how much of each pixel the rounded panel covers
    std::vector<juce::Range<int>> inside; // each row's run of wholly covered pixels

    Look composedLook;
    juce::Image composed;
};
} // namespace Kelmora
