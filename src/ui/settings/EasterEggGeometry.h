#pragma once

// Directions of the easter-egg overlay's moths and grubs: an angle of 0
// points up and angles grow clockwise, so the direction of angle a is
// (sin a, -cos a) and the heading of a vector (x, y) is atan2 (x, -y).
// Also the clamp of a point into an area that the moths' goals share.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace Kelmora::EasterEggGeometry
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

inline juce::Point<float> direction (float angle)
{
    return { std::sin (angle), -std::cos (angle) };
}

inline float heading (juce::Point<float> v)
{
    return std::atan2 (v.x, -v.y);
}

/** An angle difference brought into -pi..pi. */
inline float wrap (float a)
{
    while (a > pi)
        a -= twoPi;

    while (a < -pi)
        a += twoPi;

    return a;
}

/** The nearest point of an area; an empty area (a line or a point) still
    clamps each coordinate into its span. */
inline juce::Point<float> clampInto (juce::Point<float> p, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return { juce::jlimit (area.getX(), area.getRight(), p.x), juce::jlimit (area.getY(), area.getBottom(), p.y) };

    return area.getConstrainedPoint (p);
}
} // namespace Kelmora::EasterEggGeometry
