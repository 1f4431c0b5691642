/*
 * Draws the editor's rotary knobs and button backgrounds, and animates the glow of a held knob.
 * Painting a knob reports it to the shared animator, whose timer then moves a level kept in the
 * knob's own properties and repaints the knob; that paint reads the level back to brighten the
 * track, value arc and pointer. Some colours come from the colour table, which applyTheme() fills
 * and which keeps its values until it is set again, while others pass through themed() during the
 * paint and follow the theme at the next repaint.
 */
#include "ui/KelmLookAndFeel.h"

#include "ui/KelmTheme.h"
#include "ui/controls/ParameterControls.h"

#include <cmath>

namespace Kelmora
{
namespace
{
using KelmTheme::themed;

// Angles are in radians, clockwise from twelve o'clock. The last argument starts a new sub-path;
// without it a line would join the arc to the path's current point.
juce::Path centredArc (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    return arc;
}

void stroke (juce::Graphics& g, const juce::Path& path, float width)
{
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

/** While a knob glows: strokes a halo of a brighter form of the colour
    behind a shape, and returns the colour moved toward that brighter form by
    the glow level. */
juce::Colour glowHalo (juce::Graphics& g, const juce::Path& shape, juce::Colour colour,
                       float brightness, float haloAlpha, float haloWidth, float level)
{
    // At level 0 the halo is fully transparent and the colour comes back unchanged. The multiplied
    // brightness stops at 1, so an already bright colour gains little more.
    const auto bright = colour.withMultipliedSaturation (1.15f).withMultipliedBrightness (brightness);
    g.setColour (bright.withAlpha (haloAlpha * level));
    stroke (g, shape, haloWidth);
    return colour.interpolatedWith (bright, level);
}
} // namespace

//==============================================================================
KnobGlow::~KnobGlow()
{
    stopTimer();
    glowing.clear();
}

const juce::Identifier& KnobGlow::glowProperty()
{
    static const juce::Identifier id ("kelmGlow");
    return id;
}

float KnobGlow::level (const juce::Slider& knob)
{
    return (float) knob.getProperties().getWithDefault (glowProperty(), 0.0f);
}

// Disabling a knob in mid-drag counts as a release, so its glow fades although the button is still
// down.
bool KnobGlow::isHeld (const juce::Slider& knob)
{
    return knob.isEnabled() && knob.isMouseButtonDown (true);
}

void KnobGlow::notePainted (juce::Slider& knob)
{
    if (! isHeld (knob))
        return;

    // A held knob is repainted on each timer tick and so comes back here; a second entry would
    // step its level twice per tick.
    for (const auto& entry : glowing)
        if (entry.getComponent() == &knob)
            return;

    // The safe pointer turns null when the knob is deleted, which lets timerCallback() drop the
    // entry instead of touching a dead component.
    glowing.emplace_back (&knob);

    if (! isTimerRunning())
        startTimerHz (30);
}

void KnobGlow::timerCallback()
{
    // Runs from the back, so erasing entry i does not shift the entries still to be visited.
    for (auto i = (int) glowing.size(); --i >= 0;)
    {
        auto* knob = glowing[(size_t) i].getComponent();

        if (knob == nullptr)
        {
            glowing.erase (glowing.begin() + i);
            continue;
        }

        const bool held = isHeld (*knob);
        const float previous = level (*knob);
        // Rises in three ticks (0.34, 0.68, then capped at 1.0), about a tenth of a second at 30
        // Hz. From full it falls by 0.09 a tick and reaches 0 on the twelfth, after about 0.4 s.
        const float next = held ? juce::jmin (previous + 0.34f, 1.0f)
                                : juce::jmax (previous - 0.09f, 0.0f);

        // Stored before the repaint, because drawRotarySlider() reads the level from this
        // property. The step to 0 is repainted too, so the last frame shows no glow.
        knob->getProperties().set (glowProperty(), next);
        knob->repaint();

        if (next <= 0.0f && ! held)
            glowing.erase (glowing.begin() + i);
    }

    if (glowing.empty())
        stopTimer();
}

//==============================================================================
KelmLookAndFeel::KelmLookAndFeel()
{
    applyTheme();
}

KelmLookAndFeel::~KelmLookAndFeel() = default;

void KelmLookAndFeel::applyTheme()
{
    const auto white = juce::Colours::white;

    setColour (juce::ResizableWindow::backgroundColourId, themed (0xff050713));
    setColour (juce::Slider::rotarySliderFillColourId, themed (0xff26dfff));
    setColour (juce::Slider::rotarySliderOutlineColourId, themed (0xff482a80));
    setColour (juce::Slider::thumbColourId, themed (0xffff55db));
    setColour (juce::Slider::textBoxTextColourId, white);
    setColour (juce::Slider::textBoxBackgroundColourId, themed (0xff090d1e));
    setColour (juce::Slider::textBoxOutlineColourId, themed (0xff2a3d69));
    setColour (juce::ComboBox::backgroundColourId, themed (0xff090d1e));
    setColour (juce::ComboBox::outlineColourId, themed (0xff315183));
    setColour (juce::ComboBox::textColourId, white);
    setColour (juce::PopupMenu::backgroundColourId, themed (0xff090d1e));
    setColour (juce::PopupMenu::textColourId, white);
    setColour (juce::TabbedComponent::backgroundColourId, themed (0xff070a16));
    setColour (juce::TabbedButtonBar::tabTextColourId, white);
    setColour (juce::TabbedButtonBar::frontTextColourId, themed (0xff65eaff));
    setColour (juce::TextButton::textColourOffId, white);
    setColour (juce::TextButton::textColourOnId, white);
}

void KelmLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float startAngle, float endAngle,
                                        juce::Slider& slider)
{
    // The 8 px margin holds what is drawn outside the track: the widest ring stroke reaches radius
    // + 4 + 4 = radius + 8, the widest track halo radius + 7.
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (8.0f);
    const float radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    const auto centre = area.getCentre();
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto& properties = slider.getProperties();

    // 1. The live modulation ring, outside the track.
    if ((bool) properties.getWithDefault (LabeledSlider::modActiveProperty(), false))
    {
        const float ringRadius = juce::jmax (radius + 4.0f, 2.0f);
        const auto ring = centredArc (centre, ringRadius, startAngle, endAngle);

        g.setColour (themed (0xff57d8ff).withAlpha (0.13f));
        stroke (g, ring, 8.0f);
        g.setColour (themed (0xffa35cff).withAlpha (0.58f));
        stroke (g, ring, 1.5f);

        // Without a stored value the ring falls back to the knob's own position, so the two angles
        // agree and no offset arc is drawn.
        const float value = juce::jlimit (0.0f, 1.0f, (float) properties.getWithDefault (LabeledSlider::modValueProperty(), sliderPos));
        const float modAngle = startAngle + value * (endAngle - startAngle);

        if (std::abs (modAngle - angle) > 0.002f)
        {
            const auto offsetColour = modAngle >= angle ? themed (0xff39f2ff) : themed (0xffff43d1);
            const auto offset = centredArc (centre, ringRadius, juce::jmin (modAngle, angle), juce::jmax (modAngle, angle));

            g.setColour (offsetColour.withAlpha (0.28f));
            stroke (g, offset, 7.0f);
            g.setColour (offsetColour.withAlpha (0.95f));
            stroke (g, offset, 2.3f);

            // With angles measured clockwise from the top and y growing downwards, angle 0 lies
            // straight above the centre, hence sin for x and minus cos for y.
            const juce::Point<float> dot (centre.x + ringRadius * std::sin (modAngle),
                                          centre.y - ringRadius * std::cos (modAngle));
            g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (dot));
        }
    }

    // 2. The drag glow.
    glow->notePainted (slider);
    // On the paint that first reports a knob the level is still 0; the glow shows from the repaint
    // of the next timer tick.
    const float glowLevel = KnobGlow::level (slider);
    const bool glowing = glowLevel > 0.001f;

    // 3. Track.
    const auto track = centredArc (centre, radius, startAngle, endAngle);
    auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);

    if (glowing)
    {
        // Multiplying a dark colour's brightness would barely lift it, so the track's glow sets
        // 0.95 outright and raises the saturation to at least 0.72.
        const auto glowColour = juce::Colour::fromHSV (outline.getHue(), juce::jmax (outline.getSaturation(), 0.72f), 0.95f, 1.0f);
        g.setColour (glowColour.withAlpha (0.16f * glowLevel));
        stroke (g, track, 14.0f);
        g.setColour (glowColour.withAlpha (0.3f * glowLevel));
        stroke (g, track, 9.0f);
        outline = outline.interpolatedWith (glowColour, glowLevel);
    }

    g.setColour (outline);
    stroke (g, track, 5.0f);

    // 4. Value arc.
    const auto valueArc = centredArc (centre, radius, startAngle, angle);
    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

    if (glowing)
        fill = glowHalo (g, valueArc, fill, 1.35f, 0.22f, 11.0f, glowLevel);

    g.setColour (fill);
    stroke (g, valueArc, 5.0f);

    // 5. Body.
    const float diameter = 1.24f * radius;
    const auto body = juce::Rectangle<float> (diameter, diameter).withCentre (centre);

    g.setGradientFill (juce::ColourGradient (themed (0xff19294d), body.getTopLeft(),
                                             themed (0xff070a16), body.getBottomRight(), false));
    g.fillEllipse (body);
    g.setColour (themed (0xff6feaff).withAlpha (0.65f));
    g.drawEllipse (body, 1.0f);

    // 6. Pointer.
    juce::Path pointer;
    // Built pointing up around the origin, from 0.62 to 0.12 of the radius above it, then rotated
    // and only after that moved to the centre; the other order would swing it round the
    // component's corner. Its outer end meets the edge of the body, whose radius is 1.24 / 2 =
    // 0.62 of the track's.
    pointer.addRoundedRectangle (-1.1f, -0.62f * radius, 2.2f, 0.5f * radius, 1.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centre));

    auto thumb = slider.findColour (juce::Slider::thumbColourId);

    if (glowing)
        thumb = glowHalo (g, pointer, thumb, 1.4f, 0.3f, 4.0f, glowLevel);

    g.setColour (thumb);
    g.fillPath (pointer);
}

void KelmLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto base = button.getToggleState() ? themed (0xff713a91) : themed (0xff142044);

    if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.12f);

    if (shouldDrawButtonAsDown)
        base = base.darker (0.15f);

    // One pixel stays free on each side so that the outline, centred on the shape's edge, is not
    // clipped. A button under 2 px in size gives an empty shape rather than a negative one.
    const auto shape = juce::Rectangle<float> (1.0f, 1.0f,
                                               (float) juce::jmax (button.getWidth() - 2, 0),
                                               (float) juce::jmax (button.getHeight() - 2, 0));
    g.setColour (base);
    g.fillRoundedRectangle (shape, 6.0f);
    g.setColour (themed (0xff53dff7).withAlpha (0.65f));
    g.drawRoundedRectangle (shape, 6.0f, 1.0f);
}
} // namespace Kelmora
