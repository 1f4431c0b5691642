/*
 * Shows the shared interface settings and lets the user change them: two rows of setting buttons,
 * a colour card with a slider per active family, named colour profiles and a row of stored colour
 * schemes. Controls write to the theme manager, and the page, registered as its listener, reads
 * everything back in refresh(), so the manager's settings are the source of what is displayed.
 * Only the choice between hue and brightness on each slider is held by the page itself, in
 * showBrightness. The sliders and scheme buttons must exist before the first refresh().
 */
#include "ui/settings/UiSettingsPage.h"

#include "core/EmbeddedFiles.h"
#include "core/ProcessLaunch.h"
#include "ui/settings/SettingsLabels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Kelmora
{
namespace
{
using KelmTheme::Manager;
using KelmTheme::themed;

constexpr juce::uint32 titleCyan = 0xff65eaff;
// The menu id of the folder entry. Profiles take ids from 1 upwards, so this one has to stay above
// the highest of them.
constexpr int openFolderItem = 10000;
constexpr int numFamilies = KelmTheme::numFamilies;
constexpr int numSlots = KelmTheme::numPaletteSlots;

const juce::Colour white (juce::Colours::white);

// The setting buttons' tooltips.
constexpr const char* liveOutputTooltip =
    "Click to choose which pages show their LIVE OUTPUT display: both, LFO hidden, Wander hidden, or both hidden.";
constexpr const char* staticLfoTooltip = "LFO waveform displays draw the LFO's shape instead of following its live output.";
constexpr const char* layoutTooltip =
    "COMPACT puts the modulation matrix at the bottom of the LFO and Wander pages; RELAXED gives those pages the full height "
    "(the matrix stays on its MATRIX tab).";
constexpr const char* scalingTooltip =
    "Click to change how the window resizes. COMPACT and RELAXED zoom the whole interface; CLASSIC reflows the panels into the "
    "window (Kelmora's original behaviour).";
constexpr const char* mothDelayTooltip = "How long the stillness must last.";
constexpr const char* smallLogoTooltip = "Keep the logo banner small and hide its collapse arrow.";
constexpr const char* randomiseAmountTooltip =
    "How far a right-click on a section header (Engine, Filter, LFO, Matrix ...) moves the settings towards random values: "
    "MILD nudges, MEDIUM varies, WILD replaces.";
constexpr const char* collectSamplesTooltip =
    "When saving a preset, copy samples from outside the Kelmora folders into Documents / Pallowen Audio / Kelmora / Samples, "
    "so the preset keeps working if the originals move.";

// The colour card's tooltips.
constexpr const char* presetRecallTooltip =
    "PRESET RECALL: when on, the current colours are saved in presets and projects, and are applied again when those are loaded.";
constexpr const char* profileNameTooltip =
    "Name used by SAVE. Profiles are stored in Documents / Pallowen Audio / Kelmora / Colour Presets / Frenn";
constexpr const char* saveTooltip = "Save the current colours as a colour profile (.kmcolours) using the name in the field.";
constexpr const char* loadTooltip = "Load a saved colour profile.";
constexpr const char* diceTooltip =
    "Left-click randomises every colour slider. Right-click randomises the elements and keeps the background.";

constexpr juce::uint32 profilePlaceholderColour = 0xff778e9f;
constexpr juce::uint32 profileTextColour = 0xffd4faff;

juce::String liveOutputText (const KelmTheme::Settings& s)
{
    // Packs the two flags into one number: 1 for LFO hidden, 2 for Wander hidden, so hiding only
    // Wander gives 2. The button's click handler steps through the same numbers.
    switch ((s.hideLfoLiveOutput ? 1 : 0) + (s.hideWanderLiveOutput ? 2 : 0))
    {
        case 1:  return "HIDE LFO LIVE OUTPUT";
        case 2:  return "HIDE WANDER LIVE OUTPUT";
        case 3:  return "HIDE LFO & WANDER LIVE OUTPUT";
        default: return "SHOW LFO & WANDER LIVE OUTPUT";
    }
}

juce::String hueSentence (int family)
{
    // Family 3 has no case and gets an empty sentence, as does any number out of range.
    switch (family)
    {
        case 0:  return "Hue of the cyan elements: value arcs, outlines, labels, LFO displays and sample layer A.";
        case 1:  return "Hue of the purple elements: knob rings, toggled buttons and sample layer D.";
        case 2:  return "Hue of the magenta elements: Wander displays, negative modulation, MIDI Learn and sample layer B.";
        case 4:  return "Hue of the dark window, panel and header backgrounds.";
        default: return {};
    }
}

std::vector<juce::uint32> swatchColours (int family)
{
    // These are the designed colours, before theming; the slider's paint() passes them through
    // themed() with their family. An empty list means that no swatches are drawn.
    switch (family)
    {
        case 0:  return { 0xff39f2ff, 0xff57d8ff, 0xff91a9ca, 0xff365d8f };
        case 1:  return { 0xffa35cff, 0xff9d78ff, 0xff713a91, 0xff482a80 };
        case 2:  return { 0xffff55db, 0xffff78e5, 0xffff43d1 };
        case 4:  return { 0xff04060e, 0xff090d1e, 0xff142044, 0xff19294d };
        default: return {};
    }
}

/** The text of the first occurrence of `start` up to the next double quote. */
juce::String quotedAfter (const juce::String& text, const juce::String& start)
{
    const int at = text.indexOf (start);

    if (at < 0)
        return {};

    // With the start text ending in an opening quote, the value begins right after it: searching
    // d="M1 2" for d=" gives M1 2.
    const int from = at + start.length();
    const int end = text.indexOfChar (from, '"');
    // A value whose closing quote is missing counts as absent.
    return end < 0 ? juce::String() : text.substring (from, end);
}

const PaletteIcon& paletteIcon()
{
    // Loaded and parsed on the first call only, then shared by all scheme buttons. If the file is
    // missing, a default icon is kept for the rest of the run.
    static const PaletteIcon icon = []
    {
        const auto file = findEmbeddedFile ("circle_heat.svg");
        return file.data != nullptr ? loadPaletteIcon (juce::String::fromUTF8 (file.data, file.size)) : PaletteIcon();
    }();

    return icon;
}
} // namespace

//==============================================================================
PaletteIcon loadPaletteIcon (const juce::String& svgText)
{
    // Splits the drawing's path data into four strokes and works out which is which from their
    // size and height, so the order in which the file lists them does not matter. On failure the
    // icon comes back without its valid flag being set here.
    PaletteIcon icon;

    // The leading space stops the search from matching the end of another attribute such as id=".
    // Only the first path data in the text is read.
    const auto data = quotedAfter (svgText, " d=\"");
    const auto strokeWidth = quotedAfter (svgText, "stroke-width=\"");

    // Text that is not a number reads as 0, so a missing, unreadable or non-positive width leaves
    // the icon's default in place.
    if (strokeWidth.isNotEmpty() && strokeWidth.getFloatValue() > 0.0f)
        icon.strokeWidth = strokeWidth.getFloatValue();

    std::vector<juce::Path> pieces;
    int start = -1;

    // Closes the piece that began at start. Before the first move command start is still -1, so
    // anything ahead of it is dropped.
    const auto addPiece = [&] (int end)
    {
        if (start >= 0)
            pieces.push_back (juce::Drawable::parseSVGPath (data.substring (start, end).trim()));
    };

    for (int i = 0; i < data.length(); ++i)
    {
        // Each move command ends the piece before it and begins the next one.
        if (data[i] == 'M' || data[i] == 'm')
        {
            addPiece (i);
            start = i;
        }
    }

    // No move command follows the last piece, so it is closed by the end of the data.
    addPiece (data.length());

    // The naming below needs exactly one circle and three lines. With any other count the scheme
    // buttons draw plain bars instead.
    if (pieces.size() != 4)
        return icon;

    // The piece with the largest bounding box is the circle and goes to the front; a level line
    // has a box of no height, so it cannot win.
    const auto area = [] (const juce::Path& p) { return p.getBounds().getWidth() * p.getBounds().getHeight(); };
    std::stable_sort (pieces.begin(), pieces.end(), [&] (const juce::Path& a, const juce::Path& b) { return area (a) > area (b); });
    // Starts at the second piece so that the circle keeps its place. Lines centred at heights 16,
    // 8 and 12 come out as 8, 12 and 16, which is top, middle, bottom.
    std::stable_sort (pieces.begin() + 1, pieces.end(),
                      [] (const juce::Path& a, const juce::Path& b) { return a.getBounds().getCentreY() < b.getBounds().getCentreY(); });

    icon.circle = pieces[0];
    icon.top = pieces[1];
    icon.middle = pieces[2];
    icon.bottom = pieces[3];
    icon.valid = true;
    return icon;
}

//==============================================================================
MothDelayButton::MothDelayButton()
{
    const auto file = findEmbeddedFile ("KelmMoth_rest.png");

    // The image cache lets several open pages share one decoded picture. Data that cannot be
    // decoded gives an invalid image, and the button then paints as an ordinary text button.
    if (file.data != nullptr && file.size > 0)
        moth = juce::ImageCache::getFromMemory (file.data, file.size);
}

void MothDelayButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton (g, highlighted, down);

    if (! moth.isValid())
        return;

    // The picture follows the button's height up to 18: a height of 24 gives 14.88, while 30 would
    // give 18.6 and is held at 18.
    const float side = juce::jmin (18.0f, 0.62f * (float) getHeight());
    const juce::Rectangle<float> square (6.0f, ((float) getHeight() - side) * 0.5f, side, side);

    g.setColour (themed (juce::Colour (0xffd9cfb8), -1).withAlpha (isEnabled() ? 0.9f : 0.4f));
    // The final true paints the current colour through the picture's alpha channel, so the colour
    // set above tints the moth and its opacity dims it when disabled.
    g.drawImage (moth, square, juce::RectanglePlacement::centred, true);
}

//==============================================================================
UiSettingsPage::HueSlider::HueSlider (int familyIndex)
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox),
      family (familyIndex)
{
    setRepaintsOnMouseActivity (true);
    applyMode();
}

// Gives the slider the range, double-click value and tooltip of its current mode. It does not load
// the matching value: a caller must set that afterwards, as refresh() does, because changing the
// range can clamp the value held from the other mode.
void UiSettingsPage::HueSlider::applyMode()
{
    if (brightnessMode)
    {
        setRange (KelmTheme::minimumBrightness (family), KelmTheme::maximumBrightness (family), 0.005);
        setDoubleClickReturnValue (true, 1.0);
        setTooltip ("Brightness of the " + KelmTheme::familyName (family).toLowerCase()
                    + " (100% = the designed look). Double-click restores 100%; right-click switches back to the hue slider.");
    }
    else
    {
        setRange (0.0, 360.0, 0.5);
        setDoubleClickReturnValue (true, KelmTheme::defaultHue (family));
        setTooltip (hueSentence (family) + " Double-click restores the default; right-click switches to a brightness slider.");
    }
}

juce::Rectangle<float> UiSettingsPage::HueSlider::swatchStrip() const
{
    const auto inner = getLocalBounds().toFloat().reduced (2.0f);
    // The swatches take 22% of the width, at most 120: an inner width of 300 gives 66, and 600
    // would give 132 and is cut to 120.
    return inner.withLeft (inner.getRight() - juce::jmin (0.22f * inner.getWidth(), 120.0f));
}

juce::Rectangle<float> UiSettingsPage::HueSlider::barBounds() const
{
    const auto inner = getLocalBounds().toFloat().reduced (2.0f);
    // What is left of the strip, less a gap of 10. An inner width of 600 leaves 470, and the bar
    // is 454 of that: the 8 at each end, with the outer inset of 2, makes room for half of the
    // 18-wide thumb.
    const float track = inner.getWidth() - swatchStrip().getWidth() - 10.0f;
    return { inner.getX() + 8.0f, inner.getCentreY() - 6.0f, track - 16.0f, 12.0f };
}

void UiSettingsPage::HueSlider::setFromMouse (const juce::MouseEvent& e)
{
    const auto bar = barBounds();

    // Avoids dividing by a zero or negative width when the slider is squeezed.
    if (bar.getWidth() <= 1.0f)
        return;

    // The fraction is clamped, so a drag past either end holds the end value. In hue mode, 227
    // along a bar of 454 gives 0.5 and so a hue of 180.
    const double p = juce::jlimit (0.0, 1.0, (double) ((e.position.x - bar.getX()) / bar.getWidth()));
    setValue (getMinimum() + p * (getMaximum() - getMinimum()), juce::sendNotificationSync);
}

void UiSettingsPage::HueSlider::mouseDown (const juce::MouseEvent& e)
{
    // The mode flips here first; the page's onModeChange handler then copies it into
    // showBrightness and refreshes, which brings in the new range and value. No value is taken
    // from the click's position.
    if (e.mods.isPopupMenu())
    {
        brightnessMode = ! brightnessMode;

        if (onModeChange != nullptr)
            onModeChange();

        return;
    }

    // A double-click is the slider's own: it returns to the default.
    if (e.getNumberOfClicks() < 2)
    {
        setFromMouse (e);
        repaint();
    }
}

void UiSettingsPage::HueSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Moving the mouse during a right-click must not alter the value in the mode just switched to.
    if (! e.mods.isPopupMenu())
        setFromMouse (e);
}

void UiSettingsPage::HueSlider::mouseUp (const juce::MouseEvent&)
{
    // Redraws the thumb, whose outline is thicker during a drag.
    repaint();
}

void UiSettingsPage::HueSlider::paint (juce::Graphics& g)
{
    const auto bar = barBounds();
    const double minimum = getMinimum(), maximum = getMaximum();
    // Kept above zero because the marker and the thumb divide by it.
    const double span = juce::jmax (1.0e-9, maximum - minimum);

    juce::ColourGradient gradient;
    gradient.point1 = { bar.getX(), bar.getCentreY() };
    gradient.point2 = { bar.getRight(), bar.getCentreY() };
    gradient.isRadial = false;

    if (brightnessMode)
    {
        // Nine stops across the slider's whole range, drawn in the family's current hue, so the
        // bar shows what each position would give.
        for (int k = 0; k <= 8; ++k)
            gradient.addColour (k / 8.0, KelmTheme::previewColour (family, hue, (float) (minimum + k / 8.0 * (maximum - minimum))));
    }
    else
    {
        // A gradient blends straight between its stops, so the colour wheel needs one every 30
        // degrees. The first and last are the same red.
        for (int k = 0; k <= 12; ++k)
            gradient.addColour (k / 12.0, juce::Colour::fromHSV ((float) k / 12.0f, 0.62f, 0.92f, 1.0f));
    }

    g.setGradientFill (gradient);
    g.fillRoundedRectangle (bar, 6.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawRoundedRectangle (bar, 6.0f, 1.0f);

    // The default's place.
    const double defaultValue = brightnessMode ? 1.0 : KelmTheme::defaultHue (family);
    // The share of the range below the default, scaled to the bar: on 0 to 360, a default of 90
    // would be marked a quarter of the way along.
    const float markX = bar.getX() + (float) ((defaultValue - minimum) / span) * bar.getWidth();
    g.setColour (white.withAlpha (0.55f));
    g.drawLine (markX, bar.getY() - 5.0f, markX, bar.getBottom() + 5.0f, 1.2f);

    // The thumb.
    const double value = getValue();
    const float p = (float) juce::jlimit (0.0, 1.0, (value - minimum) / span);
    const auto thumb = juce::Rectangle<float> (18.0f, 18.0f).withCentre ({ bar.getX() + p * bar.getWidth(), bar.getCentreY() });
    g.setColour (brightnessMode ? KelmTheme::previewColour (family, hue, (float) value)
                                : juce::Colour::fromHSV ((float) (value / 360.0), 0.62f, 0.92f, 1.0f));
    g.fillEllipse (thumb);
    g.setColour (white);
    g.drawEllipse (thumb, isMouseOverOrDragging() ? 2.4f : 1.6f);

    // The family's colours as the theme shows them now.
    const auto colours = swatchColours (family);

    if (colours.empty())
        return;

    const auto strip = swatchStrip();
    const float rowHeight = juce::jmin (strip.getHeight(), 26.0f);
    // Equal cells, each swatch 4 narrower than its cell: a strip of 120 with four colours gives
    // cells of 30 and swatches of 26.
    const float cell = strip.getWidth() / (float) colours.size();

    for (size_t i = 0; i < colours.size(); ++i)
    {
        const juce::Rectangle<float> swatch (strip.getX() + (float) i * cell + 2.0f, strip.getCentreY() - rowHeight * 0.5f,
                                             juce::jmax (0.0f, cell - 4.0f), rowHeight);
        g.setColour (themed (juce::Colour (colours[i]), family));
        g.fillRoundedRectangle (swatch, 4.0f);
        g.setColour (white.withAlpha (0.35f));
        g.drawRoundedRectangle (swatch, 4.0f, 1.0f);
    }
}

//==============================================================================
UiSettingsPage::PaletteButton::PaletteButton (Manager& m, int slotNumber)
    : manager (m), slot (slotNumber)
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    refreshTooltip();
}

juce::String UiSettingsPage::PaletteButton::slotName (int slotNumber)
{
    return slotNumber == 0 ? juce::String ("FACTORY COLOUR SCHEME") : "COLOUR SCHEME " + juce::String (slotNumber);
}

// The wording depends on whether the slot holds colours, so this runs again after each handled
// click and on each page refresh.
void UiSettingsPage::PaletteButton::refreshTooltip()
{
    if (slot == 0)
        setTooltip ("FACTORY COLOUR SCHEME: left-click restores Kelmora's original colours. This button is fixed and cannot be "
                    "stored over or cleared.");
    else if (manager.paletteStored (slot))
        setTooltip ("COLOUR SCHEME " + juce::String (slot)
                    + ": left-click applies these stored colours (circle = cyan, top line = purple, middle line = magenta, "
                      "bottom line = background). Right-click clears the button.");
    else
        setTooltip ("COLOUR SCHEME " + juce::String (slot) + ": empty. Left-click stores the current colours here.");
}

void UiSettingsPage::PaletteButton::status (const juce::String& text)
{
    if (onStatus != nullptr)
        onStatus (text);
}

void UiSettingsPage::PaletteButton::mouseUp (const juce::MouseEvent& e)
{
    // The button acts on release, so dragging off it before letting go cancels the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    const auto name = slotName (slot);

    if (e.mods.isPopupMenu())
    {
        if (slot == 0)
        {
            status ("THE FACTORY COLOUR SCHEME CANNOT BE CLEARED");
            return;
        }

        // Asked before clearing, so that the message can tell a cleared slot from one that was
        // already empty.
        const bool wasStored = manager.paletteStored (slot);
        manager.clearPalette (slot);
        status (wasStored ? name + " CLEARED" : name + " IS ALREADY EMPTY");
    }
    else if (manager.paletteStored (slot))
    {
        // A filled slot is only applied by a left-click, never overwritten; to store new colours
        // there it must be cleared first.
        manager.recallPalette (slot);
        status (name + " APPLIED");
    }
    else
    {
        manager.storePalette (slot);
        status ("CURRENT COLOURS STORED ON " + name);
    }

    // The click may have filled or emptied the slot, which changes both the tooltip and the
    // drawing.
    refreshTooltip();
    repaint();
}

void UiSettingsPage::PaletteButton::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);

    auto fill = themed (juce::Colour (0xdd11102a), -1);

    if (isMouseOver())
        fill = fill.brighter (0.18f);

    if (isMouseButtonDown())
        fill = fill.darker (0.2f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, 7.0f);

    // A full-strength, thicker outline marks a scheme equal to the current colours. That can
    // change without this button being touched, so refresh() repaints all of them.
    const bool matches = manager.paletteMatchesCurrent (slot);
    g.setColour (themed (juce::Colour (0xff65eaff), -1).withAlpha (matches ? 1.0f : 0.45f));
    g.drawRoundedRectangle (r, 7.0f, matches ? 2.0f : 1.0f);

    const float side = 0.8f * juce::jmin (r.getWidth(), r.getHeight());
    const auto square = juce::Rectangle<float> (side, side).withCentre (r.getCentre());

    const bool stored = manager.paletteStored (slot);
    const auto hues = manager.paletteHues (slot);
    const auto gains = manager.paletteBrightness (slot);
    const auto colourOf = [&] (int family)
    {
        // An empty slot draws its icon in faint white instead of colours.
        return stored ? KelmTheme::previewColour (family, hues[(size_t) family], gains[(size_t) family]) : white.withAlpha (0.22f);
    };

    // The order must match the paths below: circle, top, middle and bottom show families 0, 1, 2
    // and 4, as the tooltip tells the user.
    const juce::Colour lineColours[] { colourOf (0), colourOf (1), colourOf (2), colourOf (4) };
    const auto& icon = paletteIcon();

    if (icon.valid)
    {
        const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (icon.viewBox, square);
        // The fitting transform moves the path's points but does not widen the stroke, so the
        // width is scaled by hand. An icon 32 across with a stroke of 1.5 gets 2; one 16 across
        // would get 1 and is raised to 1.2.
        const juce::PathStrokeType stroke (juce::jmax (1.2f, side / 24.0f * icon.strokeWidth),
                                           juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        const juce::Path* paths[] { &icon.circle, &icon.top, &icon.middle, &icon.bottom };

        for (int i = 0; i < 4; ++i)
        {
            g.setColour (lineColours[i]);
            g.strokePath (*paths[i], stroke, fit);
        }
    }
    else
    {
        const auto bars = square.reduced (2.0f);
        const float strip = bars.getHeight() / 4.0f;

        for (int i = 0; i < 4; ++i)
        {
            g.setColour (lineColours[i]);
            g.fillRoundedRectangle (bars.withY (bars.getY() + (float) i * strip).withHeight (strip).reduced (0.0f, 1.5f), 2.0f);
        }
    }

    if (slot == 0)
    {
        const juce::Rectangle<float> badge (r.getX() + 2.0f, r.getY() + 2.0f, 13.0f, 12.0f);
        g.setColour (themed (juce::Colour (0xee0b0b10), -1));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (white.withAlpha (0.85f));
        g.setFont (juce::Font (9.5f, juce::Font::bold));
        g.drawText ("F", badge, juce::Justification::centred, false);
    }
}

//==============================================================================
UiSettingsPage::UiSettingsPage()
{
    const juce::Colour cyan (titleCyan);

    styleSettingsLabel (title, "USER INTERFACE", juce::Font (17.0f, juce::Font::bold), cyan);
    styleSettingsLabel (introduction,
                "These settings are shared by every Kelmora and Kelmora Trovel instance and are remembered between sessions.",
                juce::Font (12.5f), white.withAlpha (0.8f));
    styleSettingsLabel (coloursHeader, "COLOURS", juce::Font (15.0f, juce::Font::bold), cyan);
    styleSettingsLabel (coloursHint,
                "Drag a slider to move a colour family through the spectrum. Right-click a slider for its brightness; "
                "double-click restores the default.",
                juce::Font (12.0f), white.withAlpha (0.8f));
    styleSettingsLabel (schemesLabel, "COLOUR SCHEMES", juce::Font (11.5f), white.withAlpha (0.8f));
    styleSettingsLabel (statusLabel, {}, juce::Font (12.0f), cyan, juce::Justification::centredRight);

    // These longer texts may be squeezed to three quarters of their width before they are cut
    // short.
    for (auto* label : { &introduction, &coloursHint, &schemesLabel })
        label->setMinimumHorizontalScale (0.75f);

    // The setting buttons.
    liveOutputButton.setTooltip (liveOutputTooltip);
    liveOutputButton.onClick = [this]
    {
        const auto& s = manager->settings;
        // Moves to the next of the four states: both shown, LFO hidden, Wander hidden, both
        // hidden, then round again. It is worked out before the setters run, because s refers to
        // the live settings and the first setter may change them.
        const int next = ((s.hideLfoLiveOutput ? 1 : 0) + (s.hideWanderLiveOutput ? 2 : 0) + 1) % 4;
        manager->setHideLfoLiveOutput ((next & 1) != 0);
        manager->setHideWanderLiveOutput ((next & 2) != 0);
    };

    staticLfoButton.setTooltip (staticLfoTooltip);
    staticLfoButton.setClickingTogglesState (true);
    // A toggling button has already flipped when its handler runs, so its state is the new
    // setting.
    staticLfoButton.onClick = [this] { manager->setStaticLfoDisplays (staticLfoButton.getToggleState()); };

    layoutButton.setTooltip (layoutTooltip);
    // The button holds no state of its own: the next value comes from the settings, and refresh()
    // writes the new caption.
    layoutButton.onClick = [this] { manager->setRelaxedSourceLayout (! manager->settings.relaxedSourceLayout); };

    scalingButton.setTooltip (scalingTooltip);
    // Steps through modes 0, 1 and 2 and back to 0; the divisor has to equal the number of modes.
    scalingButton.onClick = [this] { manager->setScalingMode ((manager->settings.scalingMode + 1) % 3); };

    mothDelayButton.setTooltip (mothDelayTooltip);
    // Five delays, numbered 0 to 4, in turn.
    mothDelayButton.onClick = [this] { manager->setMothDelay ((manager->settings.mothDelay + 1) % 5); };

    smallLogoButton.setTooltip (smallLogoTooltip);
    smallLogoButton.setClickingTogglesState (true);
    smallLogoButton.onClick = [this] { manager->setSmallLogo (smallLogoButton.getToggleState()); };

    randomiseAmountButton.setTooltip (randomiseAmountTooltip);
    randomiseAmountButton.onClick = [this] { manager->setRandomiseAmount ((manager->settings.randomiseAmount + 1) % 3); };

    collectSamplesButton.setTooltip (collectSamplesTooltip);
    collectSamplesButton.setClickingTogglesState (true);
    collectSamplesButton.onClick = [this] { manager->setCollectSamples (collectSamplesButton.getToggleState()); };

    // The colour card.
    presetRecallButton.setTooltip (presetRecallTooltip);
    presetRecallButton.setClickingTogglesState (true);
    presetRecallButton.onClick = [this] { manager->setColourPresetRecall (presetRecallButton.getToggleState()); };

    profileName.setTooltip (profileNameTooltip);
    KelmTheme::setColour (profileName, juce::TextEditor::backgroundColourId, juce::Colour (0xff111a2f));
    KelmTheme::setColour (profileName, juce::TextEditor::textColourId, juce::Colour (profileTextColour));
    KelmTheme::setColour (profileName, juce::TextEditor::outlineColourId, juce::Colour (0xff4396ae));
    // The placeholder's colour is passed along with its text and is not covered by the colour ids
    // above, so it is set once here and again at each theme change.
    themeChanged();

    saveButton.setTooltip (saveTooltip);
    saveButton.onClick = [this] { saveProfile(); };
    loadButton.setTooltip (loadTooltip);
    loadButton.onClick = [this] { showLoadMenu(); };

    const auto dice = findEmbeddedFile ("dice_2.svg");
    diceButton = std::make_unique<SvgIconButton> ("Randomise colours", dice.data, dice.size);
    diceButton->setTooltip (diceTooltip);
    diceButton->onClick = [this]
    {
        // The manager is told which sliders currently show brightness. The flag is what separates
        // the two clicks: true is the right-click, which the tooltip describes as keeping the
        // background.
        manager->randomiseVisible (showBrightness, false);
        setStatus ("COLOURS RANDOMISED");
    };
    diceButton->onRightClick = [this]
    {
        manager->randomiseVisible (showBrightness, true);
        setStatus ("ELEMENT COLOURS RANDOMISED");
    };

    // The list's type is spelled out because the pointers are of different classes. The components
    // stay owned by the page.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &title, &introduction, &liveOutputButton, &staticLfoButton, &layoutButton, &scalingButton, &mothDelayButton,
             &smallLogoButton, &randomiseAmountButton, &collectSamplesButton, &coloursHeader, &presetRecallButton, &profileName,
             &saveButton, &loadButton, diceButton.get(), &coloursHint, &schemesLabel, &statusLabel })
        addAndMakeVisible (c);

    // One slider and label per adjustable family; amber has none.
    for (int f = 0; f < numFamilies; ++f)
    {
        // Leaves a null entry in sliders for this family, which the loops over that array have to
        // check for.
        if (! KelmTheme::familyActive (f))
            continue;

        auto slider = std::make_unique<HueSlider> (f);
        // The plain pointer is captured because the owning one is moved into the array below. The
        // slider owns this handler, so the pointer cannot outlive it.
        slider->onValueChange = [this, f, s = slider.get()] { setFamilyValue (f, s->getValue()); };
        slider->onModeChange = [this, f, s = slider.get()]
        {
            // Stored before the refresh, which sets each slider's mode from this array and would
            // otherwise switch the slider straight back.
            showBrightness[(size_t) f] = s->showsBrightness();
            refresh();
        };
        addAndMakeVisible (*slider);
        sliders[(size_t) f] = std::move (slider);

        auto& label = familyLabels[(size_t) f];
        styleSettingsLabel (label, {}, juce::Font (12.0f, juce::Font::bold), white.withAlpha (0.9f));
        addAndMakeVisible (label);
    }

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto button = std::make_unique<PaletteButton> (*manager, slot);
        // Lets a scheme button report through the page's status line without knowing the page.
        button->onStatus = [this] (const juce::String& text) { setStatus (text); };
        addAndMakeVisible (*button);
        palettes[(size_t) slot] = std::move (button);
    }

    // Registered last: refresh() reaches into every scheme button, so a notification must not
    // arrive before they are built.
    manager->listeners.add (this);
    refresh();
}

UiSettingsPage::~UiSettingsPage()
{
    // The manager's list holds a plain pointer to this page, which must be gone before the page
    // is.
    manager->listeners.remove (this);
}

UiSettingsPage::HueSlider* UiSettingsPage::getSlider (int family) const noexcept
{
    // Null both for a number out of range and for a family that has no slider.
    return juce::isPositiveAndBelow (family, numFamilies) ? sliders[(size_t) family].get() : nullptr;
}

//==============================================================================
void UiSettingsPage::refresh()
{
    // Stays true until this function returns. setFamilyValue does nothing meanwhile, so values
    // loaded into the sliders are not written back to the manager as if the user had moved them.
    const juce::ScopedValueSetter<bool> guard (refreshing, true);
    const auto& s = manager->settings;

    liveOutputButton.setButtonText (liveOutputText (s));
    layoutButton.setButtonText (s.relaxedSourceLayout ? "LFO & WANDER RELAXED LAYOUT" : "LFO & WANDER COMPACT LAYOUT");
    scalingButton.setButtonText (Manager::scalingModeName (s.scalingMode));
    mothDelayButton.setButtonText (Manager::mothDelayName (s.mothDelay));
    randomiseAmountButton.setButtonText (Manager::randomiseAmountName (s.randomiseAmount));

    // Set without notification so that showing a setting does not run the click handler that
    // changes it.
    staticLfoButton.setToggleState (s.staticLfoDisplays, juce::dontSendNotification);
    smallLogoButton.setToggleState (s.smallLogo, juce::dontSendNotification);
    collectSamplesButton.setToggleState (s.collectSamples, juce::dontSendNotification);
    presetRecallButton.setToggleState (s.colourPresetRecall, juce::dontSendNotification);

    for (int f = 0; f < numFamilies; ++f)
    {
        auto* slider = sliders[(size_t) f].get();

        if (slider == nullptr)
            continue;

        const bool brightness = showBrightness[(size_t) f];

        if (slider->showsBrightness() != brightness)
            slider->setShowsBrightness (brightness);

        // The range has to be right before the value is set: a hue of 200 given while the
        // brightness range was still in force would be clamped to that range's maximum.
        slider->applyMode();

        // Needed in brightness mode too, where the bar and thumb preview the family in this hue.
        slider->setHue (s.hues[(size_t) f]);
        slider->setValue (brightness ? s.brightness[(size_t) f] : s.hues[(size_t) f], juce::dontSendNotification);

        auto text = KelmTheme::familyName (f);

        // A brightness of 0.85 adds BRIGHTNESS 85% after the family's name; in hue mode the name
        // stands alone.
        if (brightness)
            text << "  BRIGHTNESS " << juce::roundToInt (s.brightness[(size_t) f] * 100.0f) << "%";

        familyLabels[(size_t) f].setText (text, juce::dontSendNotification);
        slider->repaint();
    }

    for (auto& button : palettes)
    {
        button->refreshTooltip();
        button->repaint();
    }

    repaint();
}

void UiSettingsPage::setFamilyValue (int family, double value)
{
    if (refreshing)
        return;

    // The slider's mode decides which setting the number is for. The slider is known to exist,
    // since the only caller is its own handler.
    if (sliders[(size_t) family]->showsBrightness())
        manager->setBrightness (family, (float) value);
    else
        manager->setHue (family, (float) value);
}

void UiSettingsPage::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void UiSettingsPage::uiSettingsChanged (bool)
{
    // The argument is ignored: whatever changed, the whole page is read again.
    refresh();
}

void UiSettingsPage::themeChanged()
{
    // The field keeps the colours its text was typed in: give it the new ones.
    profileName.setTextToShowWhenEmpty ("Colour profile name", themed (juce::Colour (profilePlaceholderColour), -1));
    // The final true also makes this the colour of whatever is typed next.
    profileName.applyColourToAllText (themed (juce::Colour (profileTextColour), -1), true);
}

//==============================================================================
void UiSettingsPage::saveProfile()
{
    // Trimmed first, so a name made only of spaces counts as empty.
    const auto name = profileName.getText().trim();
    juce::String whyNot;

    // The reason given by the manager is shown when there is one. Its closing full stop is removed
    // and it is put in capitals like the other messages, so "Disk full." becomes DISK FULL.
    if (name.isEmpty())
        setStatus ("ENTER A COLOUR PROFILE NAME BEFORE SAVING");
    else if (manager->saveColourProfile (name, &whyNot))
        setStatus ("SAVED COLOUR PROFILE: " + name);
    else if (whyNot.isNotEmpty())
        setStatus ("THE COLOUR PROFILE COULD NOT BE SAVED: " + whyNot.trimCharactersAtEnd (".").toUpperCase());
    else
        setStatus ("THE COLOUR PROFILE COULD NOT BE SAVED");
}

juce::PopupMenu UiSettingsPage::buildLoadMenu (const juce::StringArray& names) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("LOAD COLOUR PROFILE");

    // Ids start at 1 because a menu closed without a choice reports 0.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i]);

    menu.addSeparator();
    menu.addItem (openFolderItem, "Open the Colour Presets folder");
    return menu;
}

void UiSettingsPage::showLoadMenu()
{
    const auto names = Manager::colourProfileNames();

    // Stops before a menu is built, so with no profiles the folder entry is not offered either.
    if (names.isEmpty())
    {
        setStatus ("NO SAVED COLOUR PROFILES");
        return;
    }

    // The menu returns at once and answers later. The names are captured by value, so the result
    // still points into the list the user saw, even if the folder has changed since.
    buildLoadMenu (names).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadButton),
                                         [safeThis = juce::Component::SafePointer<UiSettingsPage> (this), names] (int result)
                                         {
                                             // The page may have been deleted while the menu was
                                             // open; the safe pointer is then null and the choice
                                             // is dropped.
                                             if (auto* page = safeThis.getComponent())
                                                 page->loadMenuChosen (names, result);
                                         });
}

void UiSettingsPage::loadMenuChosen (const juce::StringArray& names, int result)
{
    // Tested first, because the range check below would discard this id.
    if (result == openFolderItem)
    {
        openFolderInFileManager (Manager::colourProfileFolder());
        return;
    }

    // Turns the id back into an index: 3 means names[2], and a dismissed menu's 0 becomes -1 and
    // is rejected.
    if (! juce::isPositiveAndBelow (result - 1, names.size()))
        return;

    const auto name = names[result - 1];

    // The file exactly as it was listed (a typed name is cleaned; a listed one is not).
    if (manager->loadListedColourProfile (name))
    {
        // Puts the loaded name in the field, so SAVE will use it next, without sending a change
        // message.
        profileName.setText (name, false);
        setStatus ("LOADED COLOUR PROFILE: " + name);
    }
    else
    {
        setStatus ("COULD NOT READ " + name);
    }
}

//==============================================================================
void UiSettingsPage::paint (juce::Graphics& g)
{
    // resized() works out this rectangle, so the two must agree on where the card lies.
    const auto card = colourCard.toFloat();
    g.setColour (themed (juce::Colour (0xff070a14), -1));
    g.fillRoundedRectangle (card, 6.0f);

    const juce::Rectangle<float> outline (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (0.0f, card.getWidth() - 1.0f),
                                          juce::jmax (0.0f, card.getHeight() - 1.0f));
    g.setColour (themed (juce::Colour (0xff365d8f), -1).withAlpha (0.8f));
    g.drawRoundedRectangle (outline, 6.0f, 1.0f);
}

void UiSettingsPage::resized()
{
    auto area = getLocalBounds().reduced (18, 10);
    const int areaWidth = area.getWidth();
    // Both helpers cut a slice from the rectangle they are given, so the order of the calls below
    // is the layout. Taking a slice without using it leaves a gap.
    const auto take = [] (juce::Rectangle<int>& from, int height) { return from.removeFromTop (juce::jmin (height, from.getHeight())); };
    const auto takeRight = [] (juce::Rectangle<int>& from, int width) { return from.removeFromRight (juce::jmin (width, from.getWidth())); };

    title.setBounds (take (area, 28));
    introduction.setBounds (take (area, 22));
    take (area, 6);

    const auto layoutRow = [&] (std::initializer_list<juce::Component*> buttons)
    {
        auto row = take (area, 34);
        // A quarter of the full width per button: an area of 700 gives cells of 175 and, after the
        // inset, buttons of 169 by 30.
        const int cell = areaWidth / 4;

        for (auto* b : buttons)
            b->setBounds (row.removeFromLeft (juce::jmin (cell, row.getWidth())).reduced (3, 2));
    };

    layoutRow ({ &liveOutputButton, &staticLfoButton, &layoutButton, &scalingButton });
    take (area, 4);
    layoutRow ({ &mothDelayButton, &smallLogoButton, &randomiseAmountButton, &collectSamplesButton });
    take (area, 10);

    // The card is whatever remains below the 138 used by the title, introduction, button rows and
    // gaps.
    colourCard = area;
    auto inside = colourCard.reduced (12, 8);
    const int insideWidth = inside.getWidth();

    // Filled from the right edge inwards, so the fixed-width controls get their space first and
    // the COLOURS heading takes the rest.
    auto header = take (inside, 32);
    diceButton->setBounds (takeRight (header, 34).reduced (1));
    takeRight (header, 6);
    loadButton.setBounds (takeRight (header, 66).reduced (2));
    saveButton.setBounds (takeRight (header, 66).reduced (2));
    // A third of what is still free, at most 220: an area 700 wide leaves 504 here, so the field
    // gets 168.
    profileName.setBounds (takeRight (header, juce::jmin (header.getWidth() / 3, 220)).reduced (2, 4));
    takeRight (header, 6);
    presetRecallButton.setBounds (takeRight (header, 130).reduced (2));
    coloursHeader.setBounds (header);

    coloursHint.setBounds (take (inside, 22));

    // The scheme buttons and the line above them are cut from the bottom before the sliders are
    // placed, so the sliders cannot push them out.
    auto schemeRow = inside.removeFromBottom (juce::jmin (44, inside.getHeight()));
    auto labelRow = inside.removeFromBottom (juce::jmin (20, inside.getHeight()));
    statusLabel.setBounds (labelRow.removeFromRight (labelRow.getWidth() / 2));
    schemesLabel.setBounds (labelRow);

    take (inside, 4);

    int activeFamilies = 0;

    for (auto& s : sliders)
        activeFamilies += s != nullptr ? 1 : 0;

    // Read once before the loop, since inside shrinks with each row while the shares must stay
    // equal.
    const int rest = inside.getHeight();

    for (int f = 0; f < numFamilies; ++f)
    {
        auto* slider = sliders[(size_t) f].get();

        if (slider == nullptr)
            continue;

        // An equal share held between 30 and 52, and never more than is left. With four sliders,
        // 160 gives 40 each and 240 gives 52 instead of 60; with only 100, three rows get 30 and
        // the last gets 10.
        const int height = juce::jmin (juce::jmax (30, rest / juce::jmax (1, activeFamilies)), inside.getHeight(), 52);
        auto row = inside.removeFromTop (height);
        familyLabels[(size_t) f].setBounds (row.removeFromLeft (juce::jmin (insideWidth, 230)));
        slider->setBounds (row.reduced (0, 4));
    }

    // Narrow pages use a fixed 22. Otherwise each button gets its share of the width, at most 46,
    // less the gap of 4 that follows it, so 42 is the largest size.
    const int side = areaWidth < 466 ? 22 : juce::jmin (insideWidth / numSlots, 46) - 4;

    for (auto& button : palettes)
    {
        const auto cell = schemeRow.removeFromLeft (juce::jmin (side, schemeRow.getWidth()));
        // The size is always the full square, centred on the cell. Cutting from the left leaves
        // the row's vertical centre unchanged, so it can still be read from what remains.
        button->setBounds (juce::Rectangle<int> (side, side).withCentre ({ cell.getCentreX(), schemeRow.getCentreY() }));
        schemeRow.removeFromLeft (juce::jmin (4, schemeRow.getWidth()));
    }
}
} // namespace Kelmora
