#pragma once

// The attachments that bind a knob, a list or a switch to one parameter of
// the parameter state, both ways, as the framework's attachments do, with
// every gesture of the control one undo step of its own.
//
// The framework's attachments begin a new undo transaction as a gesture
// starts. The parameter state, though, writes parameter changes into its tree,
// and with them into the undo history, only when its own timer runs (every 20
// to 500 ms): a change made just before the gesture, another control's a few
// milliseconds earlier, would be written into the gesture's step, and one
// undo would take back both. Every gesture of these attachments begins its
// step through GestureStep, which records the pending changes first, and
// records the gesture's own writes when it ends.
//
// The parameter controls of the window are bound through them: the labelled
// knobs, lists and switches (the knob row, the control pages, Quick MOD's
// switch), the matrix rows' switches and depths, the step sequencers' knobs,
// switches and lists. (Quick MOD's depth binds itself in the middle of its
// first gesture and records the pending changes from its own slider.)
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace Kelmora
{
/** The undo step of one gesture on a control bound to the parameter state. */
class GestureStep
{
public:
    explicit GestureStep (juce::AudioProcessorValueTreeState& state) noexcept : parameters (state) {}

    /** Records the parameter changes still pending into the step that is
        open, then begins a new, unnamed step (no step without an undo manager). */
    void begin() const;

    /** Records the gesture's own writes into its step now. */
    void end() const;

private:
    juce::AudioProcessorValueTreeState& parameters;
};

/** A parameter written in whole gestures by a control bound by hand (a list
    in its own display order). */
class GestureAttachment
{
public:
    /** parameterChanged receives the plain value on the message thread
        whenever the parameter changes, from whatever source. */
    GestureAttachment (juce::AudioProcessorValueTreeState& state, juce::RangedAudioParameter& parameter,
                       std::function<void (float)> parameterChanged);

    /** Calls parameterChanged with the current value now. */
    void sendInitialUpdate();

    /** Sets the plain value as one gesture and one undo step; nothing when
        the value would not change. */
    void setValueAsCompleteGesture (float plainValue);

private:
    GestureStep step;
    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;   // without the undo manager: the step begins here

    JUCE_DECLARE_NON_COPYABLE (GestureAttachment)
};

/** A knob or slider: the framework's slider attachment (range, text, default
    and snapping from the parameter), each drag, typed value, double-click or
    wheel turn one undo step. */
class SliderAttachment final : private juce::Slider::Listener
{
public:
    SliderAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Slider& slider);
    ~SliderAttachment() override;

private:
    void sliderValueChanged (juce::Slider*) override {}
    // The framework's attachment writes nothing as a drag starts, so it does
    // not matter which of the two hears the start first.
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    GestureStep step;
    juce::Slider& slider;
    juce::SliderParameterAttachment attachment;   // without the undo manager

    JUCE_DECLARE_NON_COPYABLE (SliderAttachment)
};

/** A list whose items, in list order, are the parameter's steps, as with the
    framework's list attachment; each pick one undo step. */
class ListAttachment final : private juce::ComboBox::Listener
{
public:
    ListAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::ComboBox& list);
    ~ListAttachment() override;

private:
    void parameterChanged (float plainValue);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& list;
    juce::RangedAudioParameter& parameter;
    GestureAttachment gesture;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (ListAttachment)
};

/** An on/off switch, on at 0.5 and above; each click one undo step. */
class SwitchAttachment final : private juce::Button::Listener
{
public:
    SwitchAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, juce::Button& button);
    ~SwitchAttachment() override;

private:
    void parameterChanged (float plainValue);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    GestureAttachment gesture;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (SwitchAttachment)
};
} // namespace Kelmora
