#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace KelmoraMidi
{

class Manager;

/** What a learnable knob finds among its parents: the editor window. It
    names the map to learn into and takes the knob's learn requests. */
class LearnHost
{
public:
    virtual ~LearnHost() = default;

    virtual Manager& midiLearnManager() = 0;
    virtual void midiLearnRequested (const juce::String& parameterId, juce::Component& source) = 0;
};

/** The slider of every learnable knob. Its right button belongs to MIDI learn:
    a right press, its drags and its release never move the knob. The owner
    fills parameterId (empty = not learnable) and, when the knob's right-click
    has another job, rightClickReserved. */
class LearnSlider : public juce::Slider
{
public:
    LearnSlider() = default;
    ~LearnSlider() override;

    /** Returns true while the knob's right-click has another job: the knob
        then takes no learn and its tooltip carries no learn hint. */
    std::function<bool()> rightClickReserved;
    /** The parameter a right-click learns; empty when the knob is not learnable. */
    juce::String parameterId;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The tooltip, followed by the learn hint for a learnable knob. */
    juce::String getTooltip() override;

private:
    /** True when a right-click on this knob asks for MIDI learn. */
    bool isLearnable() const;

    bool rightClickActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnSlider)
};
} // namespace KelmoraMidi
