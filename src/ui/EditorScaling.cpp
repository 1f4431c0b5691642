#include "ui/EditorScaling.h"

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
    const double aspect = (double) design.getWidth() / (double) design.getHeight();

    // Setting the limits may already move the window (through the old aspect
    // ratio); the width it had when asked is the one kept.
    const int currentWidth = editor.getWidth();

    editor.setResizeLimits (minWidth, juce::roundToInt ((double) minWidth / aspect),
                            maxWidth, juce::roundToInt ((double) maxWidth / aspect));

    if ((constrainer = editor.getConstrainer()) != nullptr)
        constrainer->setFixedAspectRatio (aspect);

    const int width = juce::jlimit (minWidth, maxWidth, currentWidth);
    editor.setSize (width, juce::roundToInt ((double) width / aspect));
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
