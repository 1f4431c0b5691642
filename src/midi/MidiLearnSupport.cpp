#include "midi/MidiLearnSupport.h"

namespace KelmoraMidi
{
LearnSlider::~LearnSlider() = default;

bool LearnSlider::isLearnable() const
{
    return parameterId.isNotEmpty() && ! (rightClickReserved != nullptr && rightClickReserved());
}

void LearnSlider::mouseDown (const juce::MouseEvent& e)
{
    rightClickActive = false;

    if (! e.mods.isRightButtonDown())
    {
        juce::Slider::mouseDown (e);
        return;
    }

    // The slider never sees a right press: it neither drags nor opens a menu.
    rightClickActive = true;

    if (! isLearnable())
        return;

    // A learnable knob's right-click is the MIDI-learn request; it goes to the
    // editor's learn host once the editor takes learn requests.
}

void LearnSlider::mouseDrag (const juce::MouseEvent& e)
{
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

    if (text.isNotEmpty() && isLearnable())
        text << " Right-click: MIDI Learn (right-click again to cancel; right-click a mapped control to unlearn).";

    return text;
}
} // namespace KelmoraMidi
