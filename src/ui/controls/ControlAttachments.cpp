/*
 * Carries values between JUCE controls and their parameters, and brackets what the user does with
 * a flush of pending changes before and after it. For lists and switches, a parameter change comes
 * in through the callback and is pushed to the control while ignoreCallbacks is set; a user's pick
 * or click comes in through the listener and leaves through the shared gesture path. Sliders leave
 * the writing to the framework's attachment and add only the bracket around the drag. Controls and
 * state are held by reference, so they must outlive these objects.
 */
#include "ui/controls/ControlAttachments.h"

#include "core/ParameterStateTools.h"

namespace Kelmora
{
namespace
{
juce::RangedAudioParameter& parameterFor (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    auto* parameter = state.getParameter (parameterId);
    jassert (parameter != nullptr); // every control names an existing parameter
    return *parameter;
}
} // namespace

//==============================================================================
void GestureStep::begin() const
{
    ParameterStateTools::recordPendingChanges (parameters);

    if (parameters.undoManager != nullptr)
        parameters.undoManager->beginNewTransaction();
}

void GestureStep::end() const
{
    ParameterStateTools::recordPendingChanges (parameters);
}

//==============================================================================
GestureAttachment::GestureAttachment (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& p,
                                      std::function<void (float)> parameterChanged)
    : step (state),
      parameter (p),
      attachment (p, std::move (parameterChanged), nullptr)
{
}

void GestureAttachment::sendInitialUpdate()
{
    attachment.sendInitialUpdate();
}

void GestureAttachment::setValueAsCompleteGesture (float plainValue)
{
    // The attachment's own test: a value it would not write opens no step.
    if (parameter.getValue() == parameter.convertTo0to1 (plainValue))
        return;

    // Must precede the write: begin() flushes whatever is pending, so a value written earlier
    // would be recorded in the previous step.
    step.begin();
    attachment.setValueAsCompleteGesture (plainValue);
    step.end();
}

//==============================================================================
SliderAttachment::SliderAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                    juce::Slider& s)
    : step (state),
      slider (s),
      attachment (parameterFor (state, parameterId), s, nullptr)
{
    slider.addListener (this);
}

SliderAttachment::~SliderAttachment()
{
    slider.removeListener (this);
}

void SliderAttachment::sliderDragStarted (juce::Slider*)
{
    step.begin();
}

void SliderAttachment::sliderDragEnded (juce::Slider*)
{
    step.end();
}

//==============================================================================
ListAttachment::ListAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::ComboBox& l)
    : list (l),
      parameter (parameterFor (state, parameterId)),
      gesture (state, parameter, [this] (float value) { parameterChanged (value); })
{
    // The list needs its items by now, since the index is worked out from their number. Listening
    // starts only afterwards, so this first update is not heard as a pick.
    gesture.sendInitialUpdate();
    list.addListener (this);
}

ListAttachment::~ListAttachment()
{
    list.removeListener (this);
}

void ListAttachment::parameterChanged (float plainValue)
{
    // Spreads 0 .. 1 evenly over the items: with five items, 0.5 * 4 gives index 2.
    const auto index = juce::roundToInt (parameter.convertTo0to1 (plainValue) * (float) (list.getNumItems() - 1));

    if (index == list.getSelectedItemIndex())
        return;

    // The notification has to be synchronous: it reaches comboBoxChanged while the flag is still
    // set. A later one would be taken for a pick by the user.
    const juce::ScopedValueSetter<bool> writing (ignoreCallbacks, true);
    list.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void ListAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;

    const auto items = list.getNumItems();
    const auto selected = (float) list.getSelectedItemIndex();
    // The inverse of parameterChanged: index 3 of five items gives 3 / 4 = 0.75. A single item
    // gives 0 instead of dividing by zero.
    const auto normalised = items > 1 ? selected / (float) (items - 1) : 0.0f;

    gesture.setValueAsCompleteGesture (parameter.convertFrom0to1 (normalised));
}

//==============================================================================
SwitchAttachment::SwitchAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Button& b)
    : button (b),
      gesture (state, parameterFor (state, parameterId), [this] (float value) { parameterChanged (value); })
{
    gesture.sendInitialUpdate();
    button.addListener (this);
}

SwitchAttachment::~SwitchAttachment()
{
    button.removeListener (this);
}

void SwitchAttachment::parameterChanged (float plainValue)
{
    const juce::ScopedValueSetter<bool> writing (ignoreCallbacks, true);
    button.setToggleState (plainValue >= 0.5f, juce::sendNotificationSync);
}

void SwitchAttachment::buttonClicked (juce::Button*)
{
    if (ignoreCallbacks)
        return;

    // A click that leaves the button agreeing with the parameter opens no undo step, as the
    // gesture drops equal values.
    gesture.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}
} // namespace Kelmora
