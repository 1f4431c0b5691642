#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Kelmora
{
/** How the editor window maps its content onto its real size.

    COMPACT (0) and RELAXED (1) lay the content out at a fixed design size
    (980 x 750 and 1280 x 940) and draw it through one scale transform, with
    the window held to the design aspect ratio. CLASSIC (2, and any other
    value) reflows the content at the window's real size.

    Children of the editor whose "kelmUnscaled" property is true, and the
    corner resizer, are never scaled: they are laid out in real pixels. */
struct EditorScaling
{
    static constexpr int compact = 0;
    static constexpr int relaxed = 1;
    static constexpr int classic = 2;

    static constexpr int minWidth = 980, minHeight = 750;
    static constexpr int maxWidth = 3200, maxHeight = 2160;

    /** Logical to real pixels; 1 in CLASSIC. */
    float scale = 1.0f;
    /** The area the content is laid out in, always at (0, 0): the design size
        in COMPACT and RELAXED, the component's own size in CLASSIC. */
    juce::Rectangle<int> logicalBounds;

    /** True for COMPACT and RELAXED. */
    static bool isScaledMode (int mode) noexcept { return mode == compact || mode == relaxed; }

    /** The design size of a scaled mode; empty for CLASSIC. */
    static juce::Rectangle<int> designBounds (int mode) noexcept;

    /** Sets the editor's resize limits and aspect ratio for a mode and, in a
        scaled mode, brings its size to the aspect ratio at once. */
    static void configure (juce::AudioProcessorEditor& editor, int mode);

    /** Recomputes the scale and the logical area for the component's current
        size, and gives every child its transform. Called at the start of
        every layout. */
    void update (juce::Component& component, int mode);

    /** The property that keeps a child of the editor in real pixels. */
    static const juce::Identifier& unscaledProperty();

    static bool isUnscaled (const juce::Component& child);
};
} // namespace Kelmora
