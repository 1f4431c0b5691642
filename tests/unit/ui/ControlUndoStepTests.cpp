// Each edit through a control of the window is one undo step of its own,
// however soon the next edit follows: the real editor driven by the mouse,
// two edits on different controls a moment apart, and the editor's Undo
// taking them back one at a time.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "support/EditorTestSupport.h"
#include "ui/controls/ParameterControls.h"

#include <functional>

using namespace KelmoraTest;
namespace P = Kelmora::ParamIDs::layer1;

namespace
{
float plain (KelmoraAudioProcessor& p, const juce::String& id)
{
    return p.getParameterState().getRawParameterValue (id)->load();
}

/** The popup menu window that shows, or nullptr. */
juce::Component* openMenuWindow()
{
    return findOnDesktop<juce::Component> ([] (juce::Component& c) { return c.getName() == "menu"; });
}

void clickSwitch (EditorHarness& h, const juce::String& caption)
{
    h.mouse.clickCentre (h.button (caption));
}

void dragKnobUp (EditorHarness& h, const juce::String& caption)
{
    auto* knob = findKnob (*h.editor, caption);
    ASSERT_NE (knob, nullptr) << caption;
    auto& slider = knob->slider;
    const auto centre = slider.getLocalBounds().getCentre();

    h.mouse.press (slider, centre);
    for (int step = 1; step <= 4; ++step)
        h.mouse.dragTo (slider, centre.translated (0, -10 * step));
    h.mouse.release (slider, centre.translated (0, -40));
}

/** Opens a list with a click and picks one of its items with another. */
void pickFromList (EditorHarness& h, const juce::String& caption, int item)
{
    auto* list = findComponent<Kelmora::LabeledCombo> (*h.editor, [&] (Kelmora::LabeledCombo& c) { return c.label.getText() == caption; });
    ASSERT_NE (list, nullptr) << caption;

    h.mouse.clickCentre (list->combo);
    ASSERT_TRUE (runMessageLoopUntil ([] { return openMenuWindow() != nullptr; }, 60000));
    auto* menu = openMenuWindow();
    ASSERT_GT (menu->getNumChildComponents(), item);
    auto* choice = menu->getChildComponent (item);

    // A menu takes a choice only once it has been open a moment.
    juce::Thread::sleep (300);
    h.mouse.click (*choice, choice->getLocalBounds().getCentre());
}

/** Shows a page of the control tabs, as a click on its header does. */
void showPage (EditorHarness& h, const juce::String& header)
{
    auto* button = findComponent<juce::TabBarButton> (*h.editor, [&] (juce::TabBarButton& b) { return b.getButtonText() == header; });
    ASSERT_NE (button, nullptr) << header;
    h.mouse.clickCentre (*button);
}

/** Drops an impulse response file on the REVERB page through the window,
    as a file manager does: the page switches the reverb engine to
    Convolution before it loads the file. */
void dropImpulseResponse (EditorHarness& h)
{
    const auto file = h.folder.getChildFile ("Room.wav");
    writeAudioFile (file, makeSine (2, 4800, 48000.0, 440.0, 0.5f));

    // The page that holds the load button.
    auto* load = findButton (*h.editor, "LOAD USER IR");
    ASSERT_NE (load, nullptr);
    auto* page = load->getParentComponent();
    ASSERT_TRUE (page->isShowing());
    ASSERT_NE (dynamic_cast<juce::FileDragAndDropTarget*> (page), nullptr);

    auto* peer = h.editor->getPeer();
    juce::ComponentPeer::DragInfo drop;
    drop.files = { file.getFullPathName() };
    drop.position = peer->getComponent().getLocalPoint (page, page->getLocalBounds().getCentre());
    ASSERT_TRUE (peer->handleDragDrop (drop));
}

/** An edit a user makes with the mouse, the parameter it changes, and what
    has to show before the edits begin. */
struct Edit
{
    const char* what;
    const char* parameterId;
    std::function<void (EditorHarness&)> make;
    std::function<void (EditorHarness&)> prepare = {};
};

struct Case
{
    Edit first, second;
};
} // namespace

TEST (ControlUndoSteps, OneUndoTakesBackOnlyTheLastOfTwoQuickEdits)
{
    const Edit loopSwitch { "the Loop region switch", P::sample::loop, [] (EditorHarness& h) { clickSwitch (h, "Loop region"); } };
    const Edit reverseSwitch { "the Reverse direction switch", P::sample::reverse, [] (EditorHarness& h) { clickSwitch (h, "Reverse direction"); } };
    const Edit coarseKnob { "a drag on the COARSE knob", P::pitch::coarse, [] (EditorHarness& h) { dragKnobUp (h, "COARSE"); } };
    const Edit attackKnob { "a drag on the ATTACK knob", P::amp::attack, [] (EditorHarness& h) { dragKnobUp (h, "ATTACK"); } };
    const Edit engineList { "a pick in the Playback Engine list", P::engine::mode, [] (EditorHarness& h) { pickFromList (h, "Playback Engine", 1); } };
    const Edit reverbDrop { "an impulse response dropped on the REVERB page", P::reverb::engine, dropImpulseResponse,
                            [] (EditorHarness& h) { showPage (h, "REVERB"); } };

    const Case cases[] {
        { loopSwitch, reverseSwitch },   // switches of one page
        { coarseKnob, engineList },      // the knob row, then a page's list
        { engineList, attackKnob },      // a list, then the knob row
        { reverseSwitch, coarseKnob },
        { attackKnob, reverbDrop },      // the knob row, then the engine list a drop switches
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first.what) + ", then " + c.second.what);
        EditorHarness h;
        h.open();
        h.showOnDesktop();
        auto& p = *h.processor;

        for (const auto* edit : { &c.first, &c.second })
            if (edit->prepare != nullptr)
                edit->prepare (h);

        // The window has been left alone: nothing of before is pending or undoable.
        p.getParameterState().copyState();
        p.getUndoManager().clearUndoHistory();

        const float firstBefore = plain (p, c.first.parameterId), secondBefore = plain (p, c.second.parameterId);

        c.first.make (h);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return plain (p, c.first.parameterId) != firstBefore; }, 60000));
        const float firstAfter = plain (p, c.first.parameterId);

        // The second edit ten milliseconds later, long before the parameter
        // state's own timer would record the first.
        juce::Thread::sleep (10);
        c.second.make (h);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return plain (p, c.second.parameterId) != secondBefore; }, 60000));

        // The editor's Undo takes back the second edit alone...
        h.mouse.clickCentre (h.button ("Undo / Redo"));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return plain (p, c.second.parameterId) == secondBefore; }, 60000));
        EXPECT_EQ (plain (p, c.first.parameterId), firstAfter) << "the first edit stays";

        // ... and a second Undo the first.
        h.mouse.clickCentre (h.button ("Undo / Redo"));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return plain (p, c.first.parameterId) == firstBefore; }, 60000));
        EXPECT_EQ (plain (p, c.second.parameterId), secondBefore);
    }
}
