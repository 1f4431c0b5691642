#pragma once

#include "ui/KelmTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Kelmora
{
/** A text button with a second action on the right mouse button. The action
    runs when the right button is released, wherever that happens; without an
    action a right click does nothing at all. */
class DualClickTextButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    std::function<void()> onRightClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool rightPressTaken = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DualClickTextButton)
};

/** The settings button: the standard button background with a cog. */
class CogButton : public juce::Button
{
public:
    explicit CogButton (const juce::String& name) : juce::Button (name) {}

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CogButton)
};

/** A button showing an embedded icon tinted to the theme: black and the
    icons' ink colour 0xff1c274c take the theme's cyan. It can show a second
    icon while its toggle state is on, draw a frame of its own, and run a
    right-click action when the right button is released over it. The icon
    bytes must outlive the button (embedded data lives for the process). */
class SvgIconButton : public juce::Button,
                      public KelmTheme::Themeable
{
public:
    SvgIconButton (const juce::String& name, const void* svgData, int svgSize);
    ~SvgIconButton() override;

    std::function<void()> onRightClick;

    /** The icon built from image or SVG bytes and tinted; none for no data. */
    static std::unique_ptr<juce::Drawable> makeDrawable (const void* data, int size);
    /** Gives black and the icons' ink colour the theme's cyan. */
    static void tintDrawable (juce::Drawable&);

    void setAlternateSvg (const void* data, int size);
    void setFramed (bool shouldBeFramed);
    void setIconScale (float shareOfInnerSide);

    bool isFramed() const noexcept { return framed; }
    float getIconScale() const noexcept { return iconScale; }

    void themeChanged() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void tintIcons();

    // The icons as read, kept so that a new tint copies them instead of
    // reading the bytes again, and as shown, in the tint they were given.
    std::unique_ptr<juce::Drawable> iconAsRead, alternateAsRead;
    std::unique_ptr<juce::Drawable> icon, alternateIcon;
    juce::Colour iconTint;
    bool rightPressTaken = false;
    float iconScale = 0.82f;
    bool framed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgIconButton)
};
} // namespace Kelmora
