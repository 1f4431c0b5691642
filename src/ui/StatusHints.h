#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Kelmora
{
/** The short hints of the editor's status line: the tooltip of the control
    under the mouse, cut down to a line. */
namespace StatusHints
{
/** The shortened tooltip of the component under the main mouse source,
    searched from that component up to, but not including, root. Empty when
    the mouse is not over one of root's descendants that is showing, or
    nothing on the way up has a tooltip. */
juce::String underMouse (juce::Component& root);

/** The status-line form of a tooltip: the stock action tails removed, the
    first sentence (a first sentence of up to three words is joined to the
    second as a heading), cut at a word to at most 140 characters plus an
    ellipsis. */
juce::String shorten (juce::String tooltip);

/** The limiter readout for a gain reduction in dB: "LIMIT 3.2 dB" from 0.1 dB
    up, amber up to 12 dB and red above; empty below 0.1 dB. The colour is the
    designed one, before the theme. */
struct LimiterReadout
{
    juce::String text;
    juce::Colour colour;
};

LimiterReadout limiterReadout (float reductionDb);
} // namespace StatusHints

/** The editor's tooltip window. It shows the full tooltip of any control
    while help mode is on, and always the tooltips of its anchor (the Help
    button). It lives in the editor in real pixels, whatever the editor's
    content scale, and draws its text at that scale: so it opens beside the
    control under the mouse at every scale, crisp and at the size of the text
    around it. */
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    HelpTooltipWindow (juce::Component* parent, int delay);
    ~HelpTooltipWindow() override;

    /** The component whose own tooltips, and its children's, always show. */
    juce::Component::SafePointer<juce::Component> anchor;
    /** True while help mode is on. */
    std::function<bool()> helpModeActive;

    /** How long the mouse rests on a control before its tip pops up. */
    int getDelayMilliseconds() const noexcept { return delayMilliseconds; }

    /** The factor from the editor's logical to real pixels. */
    void setContentScale (float newScale);
    float getContentScale() const noexcept { return look.scale; }

    juce::String getTipFor (juce::Component&) override;

private:
    /** Sizes, places and draws the tip at the content scale, in the theme's colours. */
    struct TipLook : public juce::LookAndFeel_V4
    {
        float scale = 1.0f;
        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> position,
                                               juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
        juce::TextLayout layoutTip (const juce::String& text, juce::Colour colour) const;
    };

    TipLook look;
    const int delayMilliseconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpTooltipWindow)
};
} // namespace Kelmora
