/*
 * Lets knobs start a MIDI learn by right-click and shows its state on them. A LearnSlider passes
 * the click to the nearest LearnHost among its parents and draws its own badge and pulsing frame
 * from what that host reports. The LearnController arms, cancels or unlearns, shows a notice near
 * the knob, and polls on a timer for the captured controller. It compares slot, generation,
 * parameter and knob-place counter with the previous look, repainting the knobs it finds after a
 * change and otherwise just the frames of those that learn.
 */
#include "midi/MidiLearnSupport.h"

#include "midi/ControllerMapper.h"
#include "ui/KelmTheme.h"

#include <cmath>

namespace KelmoraMidi
{
namespace
{
constexpr juce::uint32 accentColour = 0xFFFF3FD0;
constexpr juce::uint32 noticeBackground = 0xF20B0B14;
constexpr juce::uint32 badgeBackground = 0xEE0B0B10;
constexpr float pulseHz = 1.4f;

juce::Font noticeFont() { return juce::Font (12.5f, juce::Font::bold); }
juce::Font badgeFont() { return juce::Font (9.5f, juce::Font::bold); }

/** 0..1, following a 1.4 Hz sine. */
float pulsePhase()
{
    const double t = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    // The sine's -1..1 is halved and shifted to 0..1, so it can scale an alpha directly.
    return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * pulseHz * t) + 0.5);
}

// Counts every time a learnable knob joins or leaves a window, or moves in
// one (a page is shown or hidden): the learn controllers collect their knobs
// again when it moves on. Message thread only.
juce::uint32 knobPlacesChanged = 0;

void collectLearnables (juce::Component& root, std::vector<LearnSlider*>& found)
{
    for (auto* child : root.getChildren())
    {
        // A slider without a parameter id is skipped, but its children are still searched.
        if (auto* slider = dynamic_cast<LearnSlider*> (child); slider != nullptr && slider->parameterId.isNotEmpty())
            found.push_back (slider);

        collectLearnables (*child, found);
    }
}
} // namespace

//==============================================================================
juce::String describeController (int cc, int channel)
{
    if (cc < 0)
        return "-";

    // 128 stands for pitch bend and a channel of 0 for any channel: 74 and 0 read "CC 74 (omni)",
    // 128 and 2 read "Pitch Bend (ch 2)".
    juce::String text = cc == 128 ? juce::String ("Pitch Bend") : "CC " + juce::String (cc);
    text << (channel <= 0 ? juce::String (" (omni)") : " (ch " + juce::String (channel) + ")");
    return text;
}

juce::Colour learnAccent()
{
    return KelmTheme::themed (juce::Colour (accentColour), -1);
}

//==============================================================================
LearnSlider::~LearnSlider() = default;

bool LearnSlider::isLearnable() const
{
    // The reservation is asked on each call, so a knob can give its right-click another use for a
    // time.
    return parameterId.isNotEmpty() && ! (rightClickReserved != nullptr && rightClickReserved());
}

LearnHost* LearnSlider::findHost()
{
    if (hostResolved)
        return cachedHost;

    cachedHost = nullptr;

    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        if (auto* host = dynamic_cast<LearnHost*> (parent))
        {
            cachedHost = host;
            break;
        }
    }

    // Only a successful search is remembered. A knob asked before it sits under a host searches
    // again next time.
    hostResolved = cachedHost != nullptr;
    return cachedHost;
}

void LearnSlider::parentHierarchyChanged()
{
    // This also runs when a parent further up is moved or removed, so the cached host may no
    // longer be above the knob and has to be looked up again.
    cachedHost = nullptr;
    hostResolved = false;
    ++knobPlacesChanged;
    juce::Slider::parentHierarchyChanged();
}

void LearnSlider::mouseDown (const juce::MouseEvent& e)
{
    // Each press starts clean, so a right press whose release never arrived cannot block the next
    // left drag.
    rightClickActive = false;

    if (! e.mods.isRightButtonDown())
    {
        juce::Slider::mouseDown (e);
        return;
    }

    // The slider never sees a right press: it neither drags nor opens a menu.
    rightClickActive = true;

    // The press stays swallowed even when learn is not available, because the flag is already set.
    if (! isLearnable())
        return;

    if (auto* host = findHost())
        host->midiLearnRequested (parameterId, *this);
}

void LearnSlider::mouseDrag (const juce::MouseEvent& e)
{
    // The flag from the press decides, so the base slider gets no drag or release for a press it
    // never saw.
    if (! rightClickActive)
        juce::Slider::mouseDrag (e);
}

void LearnSlider::mouseUp (const juce::MouseEvent& e)
{
    if (rightClickActive)
    {
        rightClickActive = false;
        return;
    }

    juce::Slider::mouseUp (e);
}

juce::String LearnSlider::getTooltip()
{
    auto text = juce::Slider::getTooltip();

    // The hint extends an existing tooltip; a knob without one stays without.
    if (text.isNotEmpty() && isLearnable())
        text << " Right-click: MIDI Learn (right-click again to cancel; right-click a mapped control to unlearn).";

    return text;
}

juce::Rectangle<int> LearnSlider::learnArea()
{
    // The look and feel's layout leaves out the text box, so the frame and badge follow the knob
    // itself.
    return getLookAndFeel().getSliderLayout (*this).sliderBounds;
}

void LearnSlider::paintOverChildren (juce::Graphics& g)
{
    if (parameterId.isEmpty())
        return;

    auto* host = findHost();

    if (host == nullptr)
        return;

    const auto* m = host->midiLearnHost();

    if (m == nullptr)
        return;

    // The slot is tested first, so a parameter name alone does not make the knob look armed.
    const bool learning = m->armedLearnSlot() >= 0 && m->armedLearnParameter() == parameterId;
    juce::String badge;

    if (learning)
    {
        badge = "MIDI?";
    }
    else
    {
        // With an empty map there is no badge to draw, and the lookup per knob is spared.
        if (m->mappingCount() == 0)
            return;

        const int cc = m->ccForParameter (parameterId, nullptr);

        if (cc < 0)
            return;

        badge = cc == 128 ? juce::String ("PB") : "CC" + juce::String (cc);
    }

    const auto area = learnArea().toFloat();
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto accent = learnAccent();

    if (learning)
    {
        const float p = pulsePhase();
        juce::Path outline;

        if (isRotary())
        {
            const float d = juce::jmin (w, h);
            const float side = juce::jmax (d - 10.0f, 0.0f);
            // The ring is centred in the area and inset by 5. In an area of 60 by 80 it is 50
            // across and starts at x + 5, y + 15. The 6 pixel glow reaches 3 beyond the ring, so
            // it stays inside the area.
            const juce::Rectangle<float> ring (x + w / 2.0f - d / 2.0f + 5.0f, y + h / 2.0f - d / 2.0f + 5.0f, side, side);
            g.setColour (accent.withAlpha (0.16f * p + 0.1f));
            g.drawEllipse (ring, 6.0f);
            outline.addEllipse (ring);
        }
        else
        {
            const juce::Rectangle<float> box (x + 1.5f, y + 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f));
            g.setColour (accent.withAlpha (0.1f * p + 0.06f));
            g.fillRoundedRectangle (box, 5.0f);
            outline.addRoundedRectangle (box, 5.0f);
        }

        juce::Path dashed;
        const float dashes[] = { 5.0f, 4.0f };
        // The dashes, 5 drawn and 4 skipped, come back as a shape with the stroke's thickness
        // already in it, which is why it is filled rather than stroked.
        juce::PathStrokeType (2.0f).createDashedStroke (dashed, outline, dashes, 2);
        // The alpha swings between 0.55 and 1, so the frame stays visible at the low point of the
        // pulse.
        g.setColour (accent.withAlpha (0.45f * p + 0.55f));
        g.fillPath (dashed);
    }

    const auto font = badgeFont();
    const float tw = font.getStringWidthFloat (badge);
    // The badge sits in the top right corner, 1 pixel in. If it is wider than the knob it starts
    // at the left edge instead: with a text width of 20 the box is 28 wide, starting at x + 31 on
    // a knob 60 wide and at x on one 20 wide.
    const juce::Rectangle<float> box (juce::jmax (x + w - (tw + 8.0f) - 1.0f, x), y + 1.0f, tw + 8.0f, 13.0f);

    g.setColour (KelmTheme::themed (juce::Colour (badgeBackground), -1));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (accent.withAlpha (0.92f));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    g.setFont (font);
    g.drawText (badge, box, juce::Justification::centred, true);
}

//==============================================================================
LearnController::LearnController (Host h)
    : host (std::move (h))
{
    // The controller and its notice let clicks through, so the knobs beneath stay usable.
    setInterceptsMouseClicks (false, false);

    noticeLabel.setJustificationType (juce::Justification::centred);
    noticeLabel.setFont (noticeFont());
    KelmTheme::setColour (noticeLabel, juce::Label::backgroundColourId, juce::Colour (noticeBackground));
    KelmTheme::setColour (noticeLabel, juce::Label::outlineColourId, juce::Colour (accentColour).withAlpha (0.85f));
    KelmTheme::setColour (noticeLabel, juce::Label::textColourId, juce::Colours::white);
    noticeLabel.setInterceptsMouseClicks (false, false);
    // Added hidden; showNotice makes it visible.
    addChildComponent (noticeLabel);

    // Taking the current counters here means that changes made before construction do not count as
    // new at the first tick.
    lastGeneration = host.generation();
    lastKnobPlaces = knobPlacesChanged;
    ticker.start (timerHz, [this] { timerCallback(); });
}

LearnController::~LearnController()
{
    // The ticker's callback holds this object, so it stops before anything else goes. Cancelling
    // then leaves no learn armed without a controller to poll for it.
    ticker.stop();
    host.cancelLearn();
}

juce::String LearnController::nameFor (const juce::String& id) const
{
    return host.nameFor (id);
}

void LearnController::request (const juce::String& parameterId, juce::Component& source)
{
    const auto name = nameFor (parameterId);
    int channel = 0;
    const int cc = host.ccForParameter (parameterId, &channel);
    const bool armedHere = host.armedLearnSlot() >= 0 && host.armedLearnParameter() == parameterId;

    // A mapped knob is unlearned, unless it is the one being learned: then the click falls through
    // to the arm call, which reports -2 for a cancel. A failed unlearn also goes on to arming.
    if (cc >= 0 && ! armedHere && host.unlearnParameter (parameterId))
    {
        showNotice ("MIDI UNLEARNED: " + name + " (was " + describeController (cc, channel) + ") - UNDO AVAILABLE", &source);
    }
    else
    {
        const int result = host.armLearnForParameter (parameterId);

        if (result >= 0)
            showNotice ("MIDI LEARN: move a controller for " + name, &source);
        else if (result == -2)
            showNotice ("MIDI LEARN CANCELLED", &source);
        else
            showNotice ("MIDI MAP FULL (" + juce::String (ControllerMapper::numSlots) + " ASSIGNMENTS) - clear one in Settings > MIDI", &source);
    }

    // The knobs show the new state at once rather than at the next tick.
    repaintChangedKnobs();
}

void LearnController::showNotice (const juce::String& text, juce::Component* anchor)
{
    // The anchor is kept so that the later "learned" notice can appear at the same knob.
    noticeAnchor = anchor;
    noticeLabel.setText (text, juce::dontSendNotification);

    const int W = getWidth(), H = getHeight();
    // The text gets 28 pixels of padding in all, and the notice is held to the window's width less
    // 8.
    const int w = juce::jmin (juce::roundToInt (noticeFont().getStringWidthFloat (text)) + 28, W - 8);

    // Without an anchor, an empty rectangle in the middle stands in for the knob, so the placing
    // below needs no second path.
    juce::Rectangle<int> area (W / 2, H / 2, 0, 0);

    if (anchor != nullptr)
        area = getLocalArea (anchor, anchor->getLocalBounds());

    // Centred under the knob, then kept 4 pixels from the sides. With W 400, w 228 and a knob
    // centred at 380, x would be 266 and is drawn back to 168.
    int x = area.getX() + area.getWidth() / 2 - w / 2;

    if (x < 4)
        x = 4;
    else
        x = juce::jmin (x, W - w < 9 ? 4 : W - w - 4);

    // The notice is 26 high, so H - 30 leaves 4 pixels below it. For H 300 and a knob ending at
    // 290, y goes from 292 to 270, which overlaps the knob rather than leaving the window.
    int y = area.getBottom() + 2;

    if (area.getBottom() < 2)
        y = 4;
    else
        y = juce::jmin (y, H < 35 ? 4 : H - 30);

    // The minimum width matters in a very narrow window, where W - 8 can be tiny or negative.
    noticeLabel.setBounds (x, y, juce::jmax (w, 40), 26);
    noticeLabel.setVisible (true);

    // Raised above its siblings without taking the keyboard focus.
    toFront (false);
    noticeTicks = noticeTicksAfterLearn;

    if (onNotice != nullptr)
        onNotice (text);
}

void LearnController::timerCallback()
{
    juce::String id;
    int cc = -1, channel = 0;

    // The poll has already stored the assignment when it returns true; only the message is left to
    // show. If the anchor is gone, the notice falls back to the middle.
    if (host.pollLearnResult (id, cc, channel))
        showNotice ("MIDI LEARNED: " + nameFor (id) + " = " + describeController (cc, channel), noticeAnchor.getComponent());

    repaintChangedKnobs();

    // The count runs down only while no learn is armed, because the tests before it stop the
    // decrement. The prompt to move a controller therefore stays up as long as learn waits.
    if (host.armedLearnSlot() < 0 && noticeLabel.isVisible() && --noticeTicks <= 0)
        noticeLabel.setVisible (false);
}

std::vector<LearnSlider*> LearnController::learnableKnobs() const
{
    std::vector<LearnSlider*> found;

    // The search starts at the parent, since the knobs lie beside this component and not inside
    // it.
    if (auto* window = getParentComponent())
        collectLearnables (*window, found);

    return found;
}

void LearnController::repaintChangedKnobs()
{
    const int armed = host.armedLearnSlot();
    const int generation = host.generation();
    const auto armedParameter = armed >= 0 ? host.armedLearnParameter() : juce::String();

    // A page shown since the last look brings knobs that were not in the
    // window then, perhaps the one that learns.
    if (armed != lastArmedSlot || generation != lastGeneration || armedParameter != lastArmedParameter
        || knobPlacesChanged != lastKnobPlaces)
    {
        // Badges and frames may have changed on any knob: each is drawn once more.
        pulsingKnobs.clear();

        // The knobs are collected anew here because pages may have come or gone; between changes
        // the tree is not walked.
        for (auto* knob : learnableKnobs())
        {
            knob->repaint();

            // Several knobs may share one parameter, so each match joins the list.
            if (armedParameter.isNotEmpty() && knob->parameterId == armedParameter)
                pulsingKnobs.emplace_back (knob);
        }
    }
    else if (armed >= 0)
    {
        // Only the frames of the knobs that learn pulse.
        for (auto& knob : pulsingKnobs)
            if (auto* k = knob.getComponent())
                k->repaint (k->learnArea());
    }

    // Stored after the comparison, including when request called this directly, so the next tick
    // does not repeat the full repaint for the same change.
    lastArmedSlot = armed;
    lastGeneration = generation;
    lastArmedParameter = armedParameter;
    lastKnobPlaces = knobPlacesChanged;
}
} // namespace KelmoraMidi
