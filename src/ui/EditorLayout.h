#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace Kelmora
{
/** The editor window's geometry in logical pixels: the banner, the top row,
    the waveform panel, the knob row, the control tabs and the status row,
    from the logical size and the two animations. Pure integer arithmetic, so
    the window and its tests share one definition. */
struct EditorLayout
{
    static constexpr int numKnobs = 9;

    struct Input
    {
        int width = 0, height = 0;          ///< logical area
        float bannerCollapse = 0.0f;        ///< 0 expanded .. 1 collapsed
        float workspaceExpansion = 0.0f;    ///< 0 .. 1
        bool bannerToggleVisible = true;
    };

    /** The banner's expanded height for a logical height: 132 up to 750,
        220 from 1080, in between along a straight line. */
    static int expandedBannerHeight (int logicalHeight);
    /** The collapsed height for an expanded one. */
    static int collapsedBannerHeight (int expandedHeight);
    /** The banner height part way through the collapse, not limited to the window. */
    static int bannerHeight (int logicalHeight, float collapse);

    /** The logo's rectangle inside a banner of width x height for an image of
        the given size; the whole banner without an image. */
    static juce::Rectangle<int> logoBounds (int width, int bannerHeight, int imageWidth, int imageHeight, bool haveImage);

    static EditorLayout compute (const Input&);

    int banner = 0;   ///< banner height, limited to the window

    juce::Rectangle<int> loadSample, clear, sampleLabel;
    juce::Rectangle<int> load, save, init;
    juce::Rectangle<int> bannerToggle, help, settings, undoRedo;
    bool waveformVisible = true;
    juce::Rectangle<int> waveform;
    std::array<juce::Rectangle<int>, numKnobs> knobs;
    juce::Rectangle<int> tabs, workspaceToggle;
    juce::Rectangle<int> status, limiter;
};
} // namespace Kelmora
