#pragma once

// Looking at rendered images: pixel reads in logical coordinates at any
// scale, colour comparisons, and an optional copy of every image for a human
// to look at (set KELMORA_TEST_IMAGES to a folder).

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <utility>

namespace KelmoraTest
{

/** A rendered image and the scale it was rendered at; reads take logical
    coordinates. */
struct Rendering
{
    juce::Image image;
    float scale = 1.0f;

    juce::Colour at (float x, float y) const
    {
        const int px = juce::jlimit (0, image.getWidth() - 1, (int) std::floor (x * scale));
        const int py = juce::jlimit (0, image.getHeight() - 1, (int) std::floor (y * scale));
        return image.getPixelAt (px, py);
    }

    juce::Colour at (juce::Point<float> p) const { return at (p.x, p.y); }

    /** The pixel on a circle around a centre, at an angle measured clockwise
        from twelve o'clock (the knobs' convention). */
    juce::Colour onCircle (juce::Point<float> centre, float radius, float angle) const
    {
        return at (centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle));
    }
};

/** Paints a component (and its children) at a scale, as the window would. */
inline Rendering render (juce::Component& component, float scale)
{
    return { component.createComponentSnapshot (component.getLocalBounds(), true, scale), scale };
}

/** Paints with a drawing function into a transparent image of a logical size. */
template <typename Paint>
Rendering renderWith (int width, int height, float scale, Paint&& paint, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale), juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return { image, scale };
}

/** Calls visit with the pixel at each logical point of an area, `step`
    logical pixels apart from its top-left corner, row by row. */
template <typename Visit>
void forEachPixel (const Rendering& r, juce::Rectangle<float> area, float step, Visit&& visit)
{
    for (float y = area.getY(); y < area.getBottom(); y += step)
        for (float x = area.getX(); x < area.getRight(); x += step)
            visit (r.at (x, y));
}

/** How many of the pixels read `step` apart over an area pass the test. */
template <typename Test>
int countPixels (const Rendering& r, juce::Rectangle<float> area, float step, Test&& passes)
{
    int count = 0;
    forEachPixel (r, area, step, [&] (juce::Colour c) { count += passes (c) ? 1 : 0; });
    return count;
}

/** How many logical pixels of an area, each read at its centre, pass the test. */
template <typename Test>
int countPixels (const Rendering& r, juce::Rectangle<int> area, Test&& passes)
{
    return countPixels (r, area.toFloat().translated (0.5f, 0.5f), 1.0f, std::forward<Test> (passes));
}

/** Whether any of the pixels read `step` apart over an area passes the test. */
template <typename Test>
bool anyPixel (const Rendering& r, juce::Rectangle<float> area, float step, Test&& passes)
{
    return countPixels (r, area, step, std::forward<Test> (passes)) > 0;
}

/** The largest measure of the pixels read `step` apart over an area; 0 when
    none measures above 0. */
template <typename Measure>
float largestPixel (const Rendering& r, juce::Rectangle<float> area, float step, Measure&& measure)
{
    float largest = 0.0f;
    forEachPixel (r, area, step, [&] (juce::Colour c) { largest = juce::jmax (largest, (float) measure (c)); });
    return largest;
}

/** Largest difference of the red, green and blue channels, 0..255. */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

/** Hue difference in turns, wrapped into 0..0.5. */
inline float hueDistance (juce::Colour a, juce::Colour b)
{
    const float d = std::abs (a.getHue() - b.getHue());
    return juce::jmin (d, 1.0f - d);
}

/** Writes the image as a PNG into the folder named by KELMORA_TEST_IMAGES, if
    set, laid over the window's dark background as it would be shown. */
inline void keepForInspection (const Rendering& rendering, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KELMORA_TEST_IMAGES", {});

    if (folder.isEmpty())
        return;

    const juce::File dir (folder);
    dir.createDirectory();
    const auto file = dir.getChildFile (name + ".png");
    file.deleteFile();

    juce::Image shown (juce::Image::RGB, rendering.image.getWidth(), rendering.image.getHeight(), true);
    {
        juce::Graphics g (shown);
        g.fillAll (juce::Colour (0xff050713));
        g.drawImageAt (rendering.image, 0, 0);
    }

    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (shown, *stream);
}

} // namespace KelmoraTest
