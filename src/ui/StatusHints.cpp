/*
 * Turns the tooltips of the editor's controls into one-line status hints, formats the limiter
 * readout, and shows full tooltips in a scaled window of their own. A hint starts at the component
 * under the main mouse, climbs to the first ancestor with a tip, and is then cut down to a title
 * and one sentence. The tooltip window first decides whether a component may show its tip at all;
 * its look then measures and draws the text through the same layout step, with the scale they
 * share.
 */
#include "ui/StatusHints.h"

#include "ui/EditorScaling.h"
#include "ui/EditorTick.h"
#include "ui/KelmTheme.h"

#include <cmath>

namespace Kelmora
{
namespace StatusHints
{
namespace
{
// The action tails every parameter control adds to its tooltip; the status
// line has no room for them.
constexpr const char* stockTails[] {
    " Drag to adjust; double-click returns to default.",
    " Choose a value from the list.",
    " Right-click: MIDI Learn (right-click again to cancel; right-click a mapped control to unlearn).",
};

constexpr int maxHintLength = 140;
// A cut at a space is accepted only beyond this index; text whose last space comes earlier is cut
// mid-word instead of losing most of its length.
constexpr int minCutIndex = 60;

// Splits only at a full stop followed by a space, so "Pan. Moves by 0.5 dB." gives "Pan." and
// "Moves by 0.5 dB.". Empty text gives an empty array.
juce::StringArray splitSentences (const juce::String& text)
{
    juce::StringArray sentences;
    auto rest = text;

    while (rest.isNotEmpty())
    {
        const int stop = rest.indexOf (". ");

        if (stop < 0)
        {
            sentences.add (rest.trim());
            break;
        }

        sentences.add (rest.substring (0, stop + 1).trim());
        rest = rest.substring (stop + 2);
    }

    return sentences;
}

int countWords (const juce::String& sentence)
{
    auto words = juce::StringArray::fromTokens (sentence, " ", "");
    words.removeEmptyStrings();
    return words.size();
}
} // namespace

juce::String underMouse (juce::Component& root)
{
    auto* component = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

    // The component is the one the pointer was last over: one hidden since
    // (the preset browser's controls, once it closed) is not under it. Its
    // visibility is read from the tree alone: isShowing() would ask the
    // display for the window's state at every tick.
    if (component == nullptr || component == &root || ! root.isParentOf (component) || ! EditorTick::isShownInTree (*component))
        return {};

    // Starts at the innermost component, so its own tip wins over a parent's; an empty tip passes
    // the search upwards. The root's own tip is not used.
    for (; component != nullptr && component != &root; component = component->getParentComponent())
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (component))
        {
            const auto tip = client->getTooltip();

            if (tip.isNotEmpty())
                return shorten (tip);
        }
    }

    return {};
}

juce::String shorten (juce::String text)
{
    // Must come before the split, or a tail could be taken for the second sentence of a tip with a
    // short title.
    for (const char* tail : stockTails)
        text = text.replace (tail, "");

    const auto sentences = splitSentences (text.trim());

    if (sentences.isEmpty())
        return {};

    auto result = sentences[0];

    // A first sentence of up to three words is treated as a title: "Filter Cutoff. Sets the
    // brightness." becomes "Filter Cutoff:  Sets the brightness.". Later sentences are dropped.
    if (sentences.size() >= 2 && countWords (sentences[0]) <= 3)
        result = sentences[0].trimCharactersAtEnd (".") + ":  " + sentences[1];

    if (result.length() > maxHintLength)
    {
        result = result.substring (0, maxHintLength);
        const int lastSpace = result.lastIndexOfChar (' ');

        if (lastSpace > minCutIndex)
            result = result.substring (0, lastSpace);

        result = result.trimEnd() + juce::String::charToString ((juce::juce_wchar) 0x2026);
    }

    return result;
}

LimiterReadout limiterReadout (float reductionDb)
{
    // The negated comparison also sends NaN here, which gives an empty text.
    if (! (reductionDb >= 0.1f))
        return { {}, juce::Colour (0xff91a9ca) };

    // Exactly 12 dB keeps the orange; only more turns red.
    return { "LIMIT " + juce::String (reductionDb, 1) + " dB", juce::Colour (reductionDb > 12.0f ? 0xffff4f64 : 0xffffa13d) };
}
} // namespace StatusHints

//==============================================================================
HelpTooltipWindow::HelpTooltipWindow (juce::Component* parent, int delay)
    : juce::TooltipWindow (parent, delay),
      delayMilliseconds (delay)
{
    // Laid out in the editor's real pixels: the editor's content transform
    // would move a tip placed at the mouse a second time.
    getProperties().set (EditorScaling::unscaledProperty(), true);
    // Rounded corners over the window behind.
    setOpaque (false);
    setLookAndFeel (&look);
}

HelpTooltipWindow::~HelpTooltipWindow()
{
    // The look is a member and is destroyed before the base class, so the window must let go of it
    // first.
    setLookAndFeel (nullptr);
}

void HelpTooltipWindow::setContentScale (float newScale)
{
    // Zero, negative and NaN scales fail the first test and leave the last usable scale in place.
    if (newScale > 0.0f && newScale != look.scale)
    {
        look.scale = newScale;
        repaint();
    }
}

// The anchor and its children show their tips at any time, other components only while help mode
// is on. An empty string means no tip.
juce::String HelpTooltipWindow::getTipFor (juce::Component& c)
{
    if (auto* a = anchor.getComponent(); a != nullptr && (&c == a || a->isParentOf (&c)))
        return juce::TooltipWindow::getTipFor (c);

    if (helpModeActive != nullptr && helpModeActive())
        return juce::TooltipWindow::getTipFor (c);

    return {};
}

juce::TextLayout HelpTooltipWindow::TipLook::layoutTip (const juce::String& text, juce::Colour colour) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.append (text, juce::Font (14.0f * scale), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, 420.0f * scale);
    return layout;
}

juce::Rectangle<int> HelpTooltipWindow::TipLook::getTooltipBounds (const juce::String& tipText, juce::Point<int> position,
                                                                   juce::Rectangle<int> parentArea)
{
    // The colour does not affect the size, so any will do for measuring.
    const auto layout = layoutTip (tipText, juce::Colours::black);
    const int w = (int) std::ceil (layout.getWidth() + 20.0f * scale);
    const int h = (int) std::ceil (layout.getHeight() + 12.0f * scale);

    // Right of the centre the tip goes to the pointer's left: at scale 1, a 200 wide tip for a
    // pointer at 900 in a 1000 wide parent starts at 688.
    const int x = position.x > parentArea.getCentreX() ? position.x - (w + juce::roundToInt (12.0f * scale))
                                                       : position.x + juce::roundToInt (24.0f * scale);
    const int y = position.y > parentArea.getCentreY() ? position.y - (h + juce::roundToInt (6.0f * scale))
                                                       : position.y + juce::roundToInt (6.0f * scale);

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void HelpTooltipWindow::TipLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto box = juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f * scale);
    const float corner = 6.0f * scale;

    g.setColour (KelmTheme::themed (0xf40b1024));
    g.fillRoundedRectangle (box, corner);
    g.setColour (KelmTheme::themed (0xff53dff7).withAlpha (0.7f));
    g.drawRoundedRectangle (box, corner, juce::jmax (1.0f, scale));

    layoutTip (text, KelmTheme::themed (0xffd9ebff))
        .draw (g, box.reduced (10.0f * scale, 6.0f * scale));
}
} // namespace Kelmora
