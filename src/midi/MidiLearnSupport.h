#pragma once

#include "ui/EditorTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace KelmoraMidi
{

class LearnHost;

/** The text of a controller: "-" for none, "Pitch Bend" for 128, else "CC "
    and the number; then " (omni)" or " (ch " and the channel and ")". */
juce::String describeController (int cc, int channel);

/** The colour of everything MIDI learn draws: a magenta, as the theme shows it. */
juce::Colour learnAccent();

/** The slider of every learnable knob. Its right button belongs to MIDI learn:
    a right press, its drags and its release never move the knob, and the
    press asks the host for learn. Over the knob it draws a pulsing dashed
    frame while its parameter waits for a controller, and a badge naming its
    controller ("CC74", "PB") once it has one.

    The owner fills parameterId (empty = not learnable) and, when the knob's
    right-click has another job, rightClickReserved. */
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
    void parentHierarchyChanged() override;
    void paintOverChildren (juce::Graphics&) override;

    /** The tooltip, followed by the learn hint for a learnable knob. */
    juce::String getTooltip() override;

    /** The first LearnHost among the parents, looked up once until the
        parent chain changes; nullptr when there is none. */
    LearnHost* findHost();

    /** The part of the slider that the learn frame and the badge cover: the
        knob or track area of the look-and-feel's layout. */
    juce::Rectangle<int> learnArea();

private:
    /** True when a right-click on this knob asks for MIDI learn. */
    bool isLearnable() const;

    LearnHost* cachedHost = nullptr;
    bool hostResolved = false;
    bool rightClickActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnSlider)
};

/** The learn overlay over the editor's content. It takes no mouse input. A
    knob's right-click arrives as request(): it removes the knob's controller,
    arms learn for it, cancels the learn, or says the map is full, with a short
    notice under the knob. Fifteen times a second it completes a captured
    learn (one undo step) and shows what was learned.

    While a learn is armed it repaints only what changes: the frames of the
    knobs of the armed parameter on every tick, every learnable knob once when
    the armed slot, the armed parameter or the map changes (their badges), and
    the notice where it was and where it goes. Closing it cancels a learn
    still armed. Message thread only. */
class LearnController : public juce::Component
{
public:
    /** What the overlay and the knobs ask of the controller map. Every
        function is called on the message thread. Each starts as a harmless
        stand-in for a map that has nothing: no controllers, no learn, every
        request refused; a binder replaces them (midi/MidiPageHost.cpp), and
        none may be set empty. */
    struct Host
    {
        /** Raised after every change of the slots; polled fifteen times a second. */
        std::function<int()> generation = [] { return 0; };
        /** Slots with both a controller and a target. */
        std::function<int()> mappingCount = [] { return 0; };
        /** The target's display name, or the identifier when it is no target. */
        std::function<juce::String (const juce::String& parameterId)> nameFor = [] (const juce::String& id) { return id; };
        /** The controller of the slot that maps the parameter (its channel
            into channel when given), -1 when none. */
        std::function<int (const juce::String& parameterId, int* channel)> ccForParameter =
            [] (const juce::String&, int*) { return -1; };
        /** The slot learn waits for, -1 when none. */
        std::function<int()> armedLearnSlot = [] { return -1; };
        /** The parameter learn waits for, empty when none. */
        std::function<juce::String()> armedLearnParameter = [] { return juce::String(); };
        /** Arms learn for the parameter: its slot, -1 when the map is full or
            it is no target, -2 when that learn was armed and is now cancelled. */
        std::function<int (const juce::String& parameterId)> armLearnForParameter = [] (const juce::String&) { return -1; };
        /** Removes the parameter's controller as one undo step; false when it had none. */
        std::function<bool (const juce::String& parameterId)> unlearnParameter = [] (const juce::String&) { return false; };
        std::function<void()> cancelLearn = [] {};
        /** Stores a captured controller (one undo step); false when none waits. */
        std::function<bool (juce::String& parameterId, int& cc, int& channel)> pollLearnResult =
            [] (juce::String&, int&, int&) { return false; };
    };

    explicit LearnController (Host host);
    ~LearnController() override;

    /** The map as the overlay sees it, for the knobs' badges. */
    const Host& getHost() const noexcept { return host; }

    /** Receives every notice text. */
    std::function<void (const juce::String&)> onNotice;

    /** A learnable knob's right-click. */
    void request (const juce::String& parameterId, juce::Component& source);

    /** Shows a notice centred under the anchor (in the middle without one),
        kept inside the overlay, for three seconds after learn ends. */
    void showNotice (const juce::String& text, juce::Component* anchor);

    /** The target's display name, or the identifier when it is no target. */
    juce::String nameFor (const juce::String& id) const;

    /** One tick of the 15 Hz timer. */
    void timerCallback();

    const juce::Label& getNoticeLabel() const noexcept { return noticeLabel; }

    /** Ticks a notice stays once no learn is armed. */
    static constexpr int noticeTicksAfterLearn = 45;
    static constexpr int timerHz = 15;

private:
    /** Repaints the knobs whose overlay changed since the last call. */
    void repaintChangedKnobs();
    /** Every learnable knob of the window that holds this overlay. */
    std::vector<LearnSlider*> learnableKnobs() const;

    const Host host;
    juce::Label noticeLabel;
    juce::Component::SafePointer<juce::Component> noticeAnchor;
    int lastGeneration = 0;
    int lastArmedSlot = -1;
    juce::uint32 lastKnobPlaces = 0;
    int noticeTicks = 0;

    juce::String lastArmedParameter;
    std::vector<juce::Component::SafePointer<LearnSlider>> pulsingKnobs;

    Kelmora::EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnController)
};
/** What a learnable knob finds among its parents: the editor window. It
    names the map to learn into and takes the knob's learn requests. */
class LearnHost
{
public:
    virtual ~LearnHost() = default;

    /** The map the knobs show and learn into; null while the window has none. */
    virtual const LearnController::Host* midiLearnHost() = 0;
    virtual void midiLearnRequested (const juce::String& parameterId, juce::Component& source) = 0;
};
} // namespace KelmoraMidi
