#include "ui/EditorScaling.h"

#include <cmath>

namespace Kelmora
{
juce::Rectangle<int> EditorScaling::designBounds (int mode) noexcept
{
    if (mode == compact)
        return { 0, 0, 980, 750 };

    if (mode == relaxed)
        return { 0, 0, 1280, 940 };

    return {};
}

void EditorScaling::configure (juce::AudioProcessorEditor& editor, int mode)
{
    auto* constrainer = editor.getConstrainer();

    if (! isScaledMode (mode))
    {
        if (constrainer != nullptr)
            constrainer->setFixedAspectRatio (0.0);

        editor.setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
        return;
    }

    const auto design = designBounds (mode);
    const double exactAspect = (double) design.getWidth() / (double) design.getHeight();

    // The plug-in client checks a host's size request in single precision
    // and rounds the result up to whole pixels, so an aspect ratio a little
    // below the exact one turns 980 x 750 into 980 x 751. The ratio given is
    // the nearest single-precision value not below the exact one: a height
    // computed from a width then never exceeds the exact height, and every
    // size on the ratio comes back as asked.
    auto aspectFloat = (float) exactAspect;
    if ((double) aspectFloat < exactAspect)
        aspectFloat = std::nextafter (aspectFloat, 2.0f * aspectFloat);
    const auto aspect = (double) aspectFloat;

    // Setting the limits may already move the window (through the old aspect
    // ratio); the width it had when asked is the one kept.
    const int currentWidth = editor.getWidth();

    // When the narrowest window lies on the ratio (980 x 750), its height
    // computed from that width ends a hair below the exact height; the lower
    // limit sits one pixel under it so that check does not clamp the request.
    // No window can be that short: the ratio sets the height from a width of
    // at least the minimum.
    int lowestHeight = juce::roundToInt ((double) minWidth / exactAspect);
    if ((minWidth * design.getHeight()) % design.getWidth() == 0)
        --lowestHeight;

    editor.setResizeLimits (minWidth, lowestHeight, maxWidth, juce::roundToInt ((double) maxWidth / exactAspect));

    if ((constrainer = editor.getConstrainer()) != nullptr)
        constrainer->setFixedAspectRatio (aspect);

    const int width = juce::jlimit (minWidth, maxWidth, currentWidth);
    editor.setSize (width, juce::roundToInt ((double) width / exactAspect));
}

void EditorScaling::update (juce::Component& component, int mode)
{
    juce::AffineTransform transform;

    if (! isScaledMode (mode))
    {
        scale = 1.0f;
        logicalBounds = component.getLocalBounds();
    }
    else
    {
        const auto design = designBounds (mode);
        const float sx = (float) juce::jmax (component.getWidth(), 1) / (float) design.getWidth();
        const float sy = (float) juce::jmax (component.getHeight(), 1) / (float) design.getHeight();

        scale = juce::jlimit (0.25f, 4.0f, juce::jmin (sx, sy));
        logicalBounds = design;
        transform = juce::AffineTransform::scale (scale);
    }

    for (auto* child : component.getChildren())
    {
        const bool realPixels = dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr || isUnscaled (*child);
        child->setTransform (realPixels ? juce::AffineTransform() : transform);
    }
}

const juce::Identifier& EditorScaling::unscaledProperty()
{
    static const juce::Identifier id ("kelmUnscaled");
    return id;
}

bool EditorScaling::isUnscaled (const juce::Component& child)
{
    return (bool) child.getProperties().getWithDefault (unscaledProperty(), false);
}
} // namespace Kelmora
