/*
 * Draws the icon buttons and gives two of the button classes a separate action on the right mouse
 * button. Their mouse handlers ask the shared helpers first and pass an event to the framework's
 * button only if the helper declines it; a flag in each button carries the decision from press to
 * release. Icons are held untinted as well as tinted, so a theme change can colour them afresh
 * before the next paint.
 */
#include "ui/IconButtons.h"

#include <cmath>

namespace Kelmora
{
namespace
{
using KelmTheme::themed;

/** A press of the right button that was not handed to the framework leaves
    the button looking pressed; put it back as the mouse now sees it. */
void restoreRestingState (juce::Button& button, const juce::MouseEvent& e)
{
    button.setState (button.getLocalBounds().contains (e.getPosition()) ? juce::Button::buttonOver
                                                                        : juce::Button::buttonNormal);
}

// The right button's half of the buttons with a second action. A right press
// is kept from the framework's button while there is an action, and the
// action runs on the release; a right click without an action does nothing.
// Each returns true when it handled the event, so the framework's button must
// not see it.

bool takeRightPress (bool& taken, const juce::MouseEvent& e, const std::function<void()>& action)
{
    // The flag is set anew on each press, so a left press also clears one left over from a right
    // press whose release never arrived.
    taken = e.mods.isRightButtonDown() && action != nullptr;
    return taken;
}

bool takeRightRelease (juce::Button& button, bool& taken, const juce::MouseEvent& e,
                       const std::function<void()>& action, bool onlyOverTheButton)
{
    if (taken)
    {
        // Reset before the action runs, so that an action which leads back into this button's
        // mouse handling does not find the old press still pending.
        taken = false;

        // The action is tested again because it may have been removed between press and release.
        // The release still counts as handled then.
        if (action != nullptr && (! onlyOverTheButton || button.getLocalBounds().contains (e.getPosition())))
            action();

        return true;
    }

    // Here the press had no action and went to the framework's button, which now looks pressed.
    // Keeping the release from it prevents an ordinary click, so the look has to be restored by
    // hand.
    if (e.mods.isRightButtonDown())
    {
        restoreRestingState (button, e);
        return true;
    }

    return false;
}
} // namespace

//==============================================================================
void DualClickTextButton::mouseDown (const juce::MouseEvent& e)
{
    if (! takeRightPress (rightPressTaken, e, onRightClick))
        juce::TextButton::mouseDown (e);
}

void DualClickTextButton::mouseUp (const juce::MouseEvent& e)
{
    // The action runs wherever the right button is released.
    if (! takeRightRelease (*this, rightPressTaken, e, onRightClick, false))
        juce::TextButton::mouseUp (e);
}

//==============================================================================
void CogButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    getLookAndFeel().drawButtonBackground (g, *this, juce::Colours::transparentBlack,
                                           shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    const float alpha = ! isEnabled() ? 0.35f : (shouldDrawButtonAsHighlighted ? 1.0f : 0.9f);
    // The cog's measures are for a button 34 units on its shorter side: 34 by 34 and 68 by 34 both
    // give a unit of 1, and 17 by 17 gives 0.5.
    const float unit = (float) juce::jmin (getWidth(), getHeight()) / 34.0f;
    const auto centre = getLocalBounds().toFloat().getCentre();

    g.setColour (themed (0xff55e5ff).withAlpha (alpha));
    g.drawEllipse (juce::Rectangle<float> (13.0f * unit, 13.0f * unit).withCentre (centre), 2.0f * unit);
    g.drawEllipse (juce::Rectangle<float> (4.4f * unit, 4.4f * unit).withCentre (centre), 1.5f * unit);

    for (int spoke = 0; spoke < 8; ++spoke)
    {
        const float angle = (float) spoke * juce::MathConstants<float>::pi * 0.25f;
        const float dx = std::cos (angle), dy = std::sin (angle);
        // A spoke starts at radius 7, inside the outer ring's stroke, which reaches from 5.5 to
        // 7.5, so no gap shows between them.
        g.drawLine (centre.x + 7.0f * unit * dx, centre.y + 7.0f * unit * dy,
                    centre.x + 10.0f * unit * dx, centre.y + 10.0f * unit * dy, 2.0f * unit);
    }
}

//==============================================================================
SvgIconButton::SvgIconButton (const juce::String& name, const void* data, int size)
    : juce::Button (name)
{
    // Missing or unreadable data leaves the icon null, and paintButton then draws the background
    // alone.
    if (data != nullptr && size > 0)
        iconAsRead = juce::Drawable::createFromImageData (data, (size_t) size);

    tintIcons();
}

SvgIconButton::~SvgIconButton() = default;

// The result is tinted once, with the theme's colour at the time of the call; a drawable handed
// out here does not follow later theme changes.
std::unique_ptr<juce::Drawable> SvgIconButton::makeDrawable (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);

    if (drawable != nullptr)
        tintDrawable (*drawable);

    return drawable;
}

void SvgIconButton::tintDrawable (juce::Drawable& drawable)
{
    const auto tint = themed (0xff55e5ff);
    drawable.replaceColour (juce::Colours::black, tint);
    drawable.replaceColour (juce::Colour (0xff1c274c), tint);
}

void SvgIconButton::setAlternateSvg (const void* data, int size)
{
    // Passing no data removes the second icon, after which the toggled button shows the main one
    // again.
    alternateAsRead = data != nullptr && size > 0 ? juce::Drawable::createFromImageData (data, (size_t) size) : nullptr;
    tintIcons();
    repaint();
}

void SvgIconButton::setFramed (bool shouldBeFramed)
{
    framed = shouldBeFramed;
    repaint();
}

void SvgIconButton::setIconScale (float shareOfInnerSide)
{
    iconScale = shareOfInnerSide;
    repaint();
}

// Tinting replaces the very colours it looks for, so a tinted icon could not be tinted a second
// time. Both shown icons are therefore rebuilt from copies of the untinted ones.
void SvgIconButton::tintIcons()
{
    iconTint = themed (0xff55e5ff);

    const auto tinted = [] (const std::unique_ptr<juce::Drawable>& asRead) -> std::unique_ptr<juce::Drawable>
    {
        if (asRead == nullptr)
            return {};

        auto copy = asRead->createCopy();
        tintDrawable (*copy);
        return copy;
    };

    icon = tinted (iconAsRead);
    alternateIcon = tinted (alternateAsRead);
}

void SvgIconButton::themeChanged()
{
    // The icons are rebuilt only if their tint differs, but the repaint is unconditional because
    // the frame's fill takes another theme colour.
    if (themed (0xff55e5ff) != iconTint)
        tintIcons();

    repaint();
}

void SvgIconButton::mouseDown (const juce::MouseEvent& e)
{
    if (! takeRightPress (rightPressTaken, e, onRightClick))
        juce::Button::mouseDown (e);
}

void SvgIconButton::mouseUp (const juce::MouseEvent& e)
{
    // The action runs only when the right button is released over the button.
    if (! takeRightRelease (*this, rightPressTaken, e, onRightClick, true))
        juce::Button::mouseUp (e);
}

void SvgIconButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const int w = getWidth(), h = getHeight();

    if (framed)
    {
        // The inset of 1 leaves room for the outline, which reaches 0.6 beyond the box. The lower
        // limit of 0 keeps a tiny button from giving a negative size.
        const auto box = juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0));
        auto fill = themed (0xdd11102a);

        // Both changes apply when the button is highlighted and down: the fill is brightened first
        // and the result darkened.
        if (shouldDrawButtonAsHighlighted)
            fill = fill.brighter (0.18f);

        if (shouldDrawButtonAsDown)
            fill = fill.darker (0.2f);

        g.setColour (fill);
        g.fillRoundedRectangle (box, 7.0f);
        g.setColour (themed (0xff55e5ff).withAlpha (0.7f));
        g.drawRoundedRectangle (box, 7.0f, 1.2f);
    }
    else
    {
        getLookAndFeel().drawButtonBackground (g, *this, juce::Colours::transparentBlack,
                                               shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    }

    auto* shown = getToggleState() && alternateIcon != nullptr ? alternateIcon.get() : icon.get();

    if (shown == nullptr)
        return;

    const auto inner = juce::Rectangle<float> (3.0f, 3.0f, (float) juce::jmax (w - 6, 0), (float) juce::jmax (h - 6, 0));
    // A button of 40 by 30 has an inner area of 34 by 24, so at the default scale of 0.82 the
    // icon's square is 19.68 a side.
    const float side = juce::jmin (inner.getWidth(), inner.getHeight()) * iconScale;
    const float opacity = ! isEnabled() ? 0.35f : (shouldDrawButtonAsHighlighted ? 1.0f : 0.9f);

    shown->drawWithin (g, juce::Rectangle<float> (side, side).withCentre (inner.getCentre()),
                       juce::RectanglePlacement::centred, opacity);
}
} // namespace Kelmora
