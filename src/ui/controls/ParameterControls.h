#pragma once

#include "core/ModulationIds.h"
#include "dsp/ModulationReadBack.h"
#include "midi/MidiLearnSupport.h"
#include "ui/controls/ControlAttachments.h"
#include "ui/EditorTick.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace Kelmora
{
/** A caption over a rotary knob with an editable value box, bound to one
    parameter. The knob can show the live modulation of a matrix destination
    as a ring (drawn by the look-and-feel from the knob's "kelmModActive" and
    "kelmModValue" properties), and its right-click can be given another job
    than MIDI learn. */
class LabeledSlider : public juce::Component
{
public:
    /** parameterId must name a parameter of the state. */
    LabeledSlider (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption);
    ~LabeledSlider() override;

    /** When set, a right-click on the knob or its caption calls it, and the
        knob takes no MIDI learn. */
    std::function<void()> onRightClick;

    KelmoraMidi::LearnSlider slider;
    juce::Label label;

    /** The parameter the knob is bound to. */
    const juce::String& getParameterId() const noexcept { return boundParameterId; }

    /** Shows the live modulation of a destination on the knob from now on,
        read 30 times a second from the read-back (the layer engine's), which
        must outlive the knob, while the knob is shown in its tree. */
    void setModulationDisplay (const ModulationReadBack& readBack, ModulationDestination destination);

    static const juce::Identifier& modActiveProperty();
    static const juce::Identifier& modValueProperty();

    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    void showModulation();

    const juce::String boundParameterId;
    std::unique_ptr<SliderAttachment> attachment;
    const ModulationReadBack* readBack = nullptr;
    ModulationDestination destination = ModulationDestination::none;
    const juce::LookAndFeel* lookAndFeelInUse = nullptr;
    EditorTick ringTick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledSlider)
};

/** A caption over a list bound to one choice parameter. The list shows the
    choices in their own order, in a given display order, or, when they are
    all musical lengths ("1/16", "2 bars"), shortest first. The item id of
    choice i is always i + 1. */
class LabeledCombo : public juce::Component
{
public:
    /** choices are the item texts in the parameter's choice order; order is a
        display order as choice indices, or empty. */
    LabeledCombo (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption,
                  const juce::StringArray& choices, std::vector<int> order);
    ~LabeledCombo() override;

    juce::ComboBox combo;
    juce::Label label;

    void resized() override;
    void parentHierarchyChanged() override;

private:
    std::unique_ptr<ListAttachment> listAttachment;
    std::unique_ptr<GestureAttachment> parameterAttachment;
    bool syncing = false;
    const juce::LookAndFeel* lookAndFeelInUse = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledCombo)
};

/** An on/off switch bound to one parameter; its text is the caption. */
class ParameterToggle : public juce::ToggleButton
{
public:
    ParameterToggle (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& caption);
    ~ParameterToggle() override;

private:
    std::unique_ptr<SwitchAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterToggle)
};
} // namespace Kelmora
