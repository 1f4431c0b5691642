// MIDI learn on the knobs of the real editor: right-clicks with a synthesised
// mouse, controllers fed through the processor's audio callback, notices and
// the knobs' frames and badges looked at in rendered images.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "support/MidiEditorRig.h"
#include "support/MidiMapTestSupport.h"
#include "support/RepaintRecorder.h"

#include <functional>
#include <vector>

using namespace KelmoraTest;
namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
// These ids double as the keys of Knobs::byId and as parameter ids for the map, so a test names a
// knob and its mapping with the same constant.
const char* const cutoffId = ParamIDs::layer1::filter::cutoff;
const char* const panId = ParamIDs::layer1::output::pan;
const char* const loopId = ParamIDs::layer1::sample::loop;

// Where the test puts knobs that the knob row does not hold.
const juce::Rectangle<int> cutoffPlace { 400, 560, 110, 120 };
// Stands clear of cutoffPlace, which ends at x = 400 + 110 = 510, so a click or a notice anchor
// belongs to one knob without doubt.
const juce::Rectangle<int> loopPlace { 560, 560, 110, 120 };

/** The learn colour, a bright magenta, in a pixel. */
bool isAccent (juce::Colour c)
{
    // The hue must be close, but saturation and brightness have only lower limits, so darker
    // pixels of a pulse or a smoothed edge still count while greys and near-blacks do not.
    return hueDistance (c, juce::Colour (0xFFFF3FD0)) < 0.04f && c.getSaturation() > 0.5f && c.getBrightness() > 0.45f;
}

// Holds references only. The rig owns the knobs, so a Knobs must not be used after its rig is gone
// or after rig.extraKnobs is cleared.
struct Knobs
{
    KelmoraMidi::LearnSlider& pan;
    KelmoraMidi::LearnSlider& cutoff;
    KelmoraMidi::LearnSlider& loop;

    KelmoraMidi::LearnSlider& byId (const juce::String& id) const
    {
        // Anything but the cutoff and loop ids falls through to pan, so a new knob needs its own
        // branch here or its clicks would land on pan.
        return id == cutoffId ? cutoff : id == loopId ? loop : pan;
    }
};

// Adds the cutoff and loop knobs to the rig's editor. Pan is looked up instead of added, because
// the knob row already holds it. The returned list must follow the field order of Knobs: pan,
// cutoff, loop.
Knobs placeKnobs (MidiEditorRig& rig)
{
    auto& cutoff = rig.addKnob (cutoffId, "CUTOFF", cutoffPlace);
    auto& loop = rig.addKnob (loopId, "LOOP", loopPlace);
    return { rig.knob ("PAN").slider, cutoff.slider, loop.slider };
}

// Writes a slot straight into the model, past the learn. Channel 0 stands for omni, and controller
// -1 leaves the slot with a target but no controller, which is how tests prepare a slot for
// armForSlot. Inversion is off; pickup is on unless the caller says otherwise.
void mapSlot (MidiEditorRig& rig, int slot, int controller, int channel, const juce::String& id, bool pickup = true)
{
    rig.map().model().setSlot (slot, makeSlot (controller, channel, rig.map().model().targetIndexForId (id), false, pickup));
}

// The normalised value from 0 to 1, not the one in the parameter's own units.
float value (MidiEditorRig& rig, const juce::String& id)
{
    return rig.processor().getParameterState().getParameter (id)->getValue();
}
} // namespace

//==============================================================================
TEST (MidiLearnOnKnobs, RightClicksFeedsAndNotices)
{
    struct Case
    {
        const char* name;
        // Runs after the knobs are placed and before the undo history is cleared, so the steps it
        // makes cannot be undone by the case's check.
        std::function<void (MidiEditorRig&)> prepare;
        std::vector<const char*> rightClicks;   // knobs, in order
        // Fed with value 127, the top of the range, so a message that leaked through to a
        // parameter would show clearly.
        int feedController;                     // on channel 1, after the clicks; -1 none
        juce::String notice;
        std::function<void (MidiEditorRig&)> check;
    };

    const auto nothing = [] (MidiEditorRig&) {};

    const Case cases[] = {
        { "arm", nothing, { panId }, -1, "MIDI LEARN: move a controller for Layer Pan",
          [] (MidiEditorRig& rig)
          {
              EXPECT_GE (rig.map().learn().armedSlot(), 0);
              EXPECT_EQ (rig.map().learn().armedParameter(), panId);
          } },
        { "second right-click cancels, and a controller then creates nothing", nothing, { panId, panId }, 20,
          "MIDI LEARN CANCELLED",
          [] (MidiEditorRig& rig)
          {
              // Cancelling must disarm before the controller comes: CC 20 then finds no learn to
              // complete, and both the count and the lookup by parameter stay empty.
              EXPECT_EQ (rig.map().learn().armedSlot(), -1);
              EXPECT_EQ (rig.map().model().mappingCount(), 0);
              EXPECT_EQ (rig.map().model().slotForParameter (panId), -1);
          } },
        { "a controller completes the learn", nothing, { cutoffId }, 74, "MIDI LEARNED: Cutoff = CC 74 (ch 1)",
          [] (MidiEditorRig& rig)
          {
              const auto slot = rig.map().model().getSlot (rig.map().model().slotForParameter (cutoffId));
              EXPECT_EQ (slot.cc, 74);
              EXPECT_EQ (slot.channel, 1);
              EXPECT_EQ (slot.target, rig.map().model().targetIndexForId (cutoffId));
              EXPECT_FALSE (slot.invert);
              EXPECT_TRUE (slot.pickup);
              EXPECT_TRUE (slot.enabled);
              EXPECT_EQ (rig.map().learn().armedSlot(), -1);
              // The undo step names the parameter by its id, while the notice uses the display
              // name "Cutoff".
              EXPECT_EQ (rig.processor().getUndoManager().getUndoDescription(), "MIDI Learn: layer1.filter.cutoff");
              // The captured message moved nothing.
              EXPECT_FLOAT_EQ (value (rig, cutoffId), rig.processor().getParameterState().getParameter (cutoffId)->getDefaultValue());
          } },
        { "the captured controller reaches no other mapping",
          [] (MidiEditorRig& rig)
          {
              // Slot 5 listens to the same CC 74 on every channel, with pickup off so that nothing
              // holds it back. If the captured message reached it, 127 would drive pan from 0.25
              // to the top.
              mapSlot (rig, 5, 74, 0, panId, false);
              rig.processor().getParameterState().getParameter (panId)->setValueNotifyingHost (0.25f);
          },
          { cutoffId }, 74, "MIDI LEARNED: Cutoff = CC 74 (ch 1)",
          [] (MidiEditorRig& rig) { EXPECT_FLOAT_EQ (value (rig, panId), 0.25f); } },
        { "a mapped knob unlearns, and one undo brings the controller back",
          [] (MidiEditorRig& rig) { mapSlot (rig, 0, 74, 1, cutoffId); },
          { cutoffId }, -1, "MIDI UNLEARNED: Cutoff (was CC 74 (ch 1)) - UNDO AVAILABLE",
          [] (MidiEditorRig& rig)
          {
              EXPECT_EQ (rig.map().model().slotForParameter (cutoffId), -1);
              EXPECT_EQ (rig.map().learn().armedSlot(), -1);
              EXPECT_EQ (rig.processor().getUndoManager().getUndoDescription(), "Delete MIDI assignment");
              // The unlearn must be a single step: one undo has to restore the controller number,
              // not just the slot's target.
              rig.processor().getDocument().undoSteps().undo();
              EXPECT_EQ (rig.map().model().ccForParameter (cutoffId), 74);
          } },
        { "right-clicking another unmapped knob moves the learn there", nothing, { panId, cutoffId }, -1,
          "MIDI LEARN: move a controller for Cutoff",
          [] (MidiEditorRig& rig) { EXPECT_EQ (rig.map().learn().armedParameter(), cutoffId); } },
        { "while one knob learns, another mapped knob unlearns and the learn stays",
          [] (MidiEditorRig& rig) { mapSlot (rig, 3, 74, 0, cutoffId); },
          { panId, cutoffId }, -1, "MIDI UNLEARNED: Cutoff (was CC 74 (omni)) - UNDO AVAILABLE",
          [] (MidiEditorRig& rig) { EXPECT_EQ (rig.map().learn().armedParameter(), panId); } },
        { "a full map says so and arms nothing",
          [] (MidiEditorRig& rig)
          {
              // Fills the slots with one target each, using the slot number as the controller
              // number too. Pan is skipped because a mapped pan would unlearn on the right-click
              // instead of asking for a free slot. The increment hangs on the same condition as
              // mapSlot, so a skipped target leaves no gap in the slots.
              int slot = 0;

              for (const auto& target : rig.map().model().targets())
                  if (slot < KelmoraMidi::Manager::numSlots && target.id != panId)
                      mapSlot (rig, slot, slot, 0, target.id), ++slot;
          },
          { panId }, -1, "MIDI MAP FULL (32 ASSIGNMENTS) - clear one in Settings > MIDI",
          [] (MidiEditorRig& rig)
          {
              EXPECT_EQ (rig.map().learn().armedSlot(), -1);
              EXPECT_EQ (rig.map().model().mappingCount(), 32);
          } },
        { "the Loop knob is named Loop Region", nothing, { loopId }, -1, "MIDI LEARN: move a controller for Loop Region",
          [] (MidiEditorRig& rig) { EXPECT_EQ (rig.map().learn().armedParameter(), loopId); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiEditorRig rig;
        const auto knobs = placeKnobs (rig);
        c.prepare (rig);
        // Drops what prepare recorded, so the undo descriptions and the one undo in the checks
        // concern only what the clicks and the controller did.
        rig.processor().getUndoManager().clearUndoHistory();

        for (const auto* id : c.rightClicks)
            rig.rightClick (knobs.byId (id));

        if (c.feedController >= 0)
        {
            // The learn finishes in two stages: the audio callback captures the controller, then
            // the overlay's timer callback collects the result and shows the notice. Calling the
            // timer by hand keeps the test from waiting for a real tick.
            rig.controller (1, c.feedController, 127);
            rig.learn().timerCallback();
        }

        // Text and visibility are checked apart, since a hidden label can still hold the right
        // text.
        EXPECT_EQ (rig.notice(), c.notice);
        EXPECT_TRUE (rig.noticeShowing());
        c.check (rig);

        // The notice stands under the knob that was clicked last.
        auto& last = knobs.byId (c.rightClicks.back());
        // Label bounds are relative to the overlay, so the knob's bounds are converted into the
        // overlay's coordinates before the two are compared.
        const auto knobArea = rig.learn().getLocalArea (&last, last.getLocalBounds());
        const auto noticeArea = rig.learn().getNoticeLabel().getBounds();
        EXPECT_EQ (noticeArea.getY(), knobArea.getBottom() + 2);
        // One pixel of tolerance covers the rounding when an odd width is halved.
        EXPECT_NEAR (noticeArea.getCentreX(), knobArea.getCentreX(), 1);
    }
}

//==============================================================================
TEST (MidiLearnOnKnobs, AnArmedKnobPulsesAndAMappedKnobWearsItsBadge)
{
    MidiEditorRig rig;
    auto& knob = placeKnobs (rig).cutoff;
    const auto area = knob.learnArea().toFloat();
    // The badge's corner: the rightmost 40 px of the learn area, 16 px high from its top.
    const auto badgeArea = area.withTrimmedLeft (area.getWidth() - 40.0f).withHeight (16.0f);

    // An empty map: nothing of learn is drawn (the knob's own pointer is magenta too).
    const auto plain = render (knob, 1.0f);
    // The baseline of magenta pixels the knob draws by itself. The armed frame is later measured
    // as what comes on top of it.
    const int pointer = countPixels (plain, area, 1.0f, isAccent);
    EXPECT_EQ (countPixels (plain, badgeArea, 1.0f, isAccent), 0);

    rig.rightClick (knob);
    ASSERT_EQ (rig.map().learn().armedParameter(), cutoffId);

    const auto alike = [&area] (const juce::Image& a, const juce::Image& b)
    {
        const Rendering ra { a, 1.0f }, rb { b, 1.0f };
        bool same = true;

        for (float y = area.getY(); y < area.getBottom() && same; y += 1.0f)
            for (float x = area.getX(); x < area.getRight() && same; x += 1.0f)
                same = ra.at (x, y) == rb.at (x, y);

        return same;
    };

    // The frame pulses: renders 120 ms apart change. The pulse follows the
    // clock, so a render that a busy machine delays by a whole period can
    // match the last: the renders go on until one differs (bounded).
    std::vector<juce::Image> frames { render (knob, 1.0f).image };

    // The list starts with one picture, so front and back are the same and the loop always takes a
    // second. At 120 ms a round, 500 rounds give up after about 60 seconds.
    for (int i = 0; i < 500 && alike (frames.front(), frames.back()); ++i)
    {
        juce::Thread::sleep (120);
        frames.push_back (render (knob, 1.0f).image);
    }

    keepForInspection ({ frames.front(), 1.0f }, "midi-learn-armed-knob");
    EXPECT_FALSE (alike (frames.front(), frames.back()));
    // Subtracting nothing but the pointer would accept a stray pixel, so the frame has to add more
    // than 50.
    EXPECT_GT (countPixels ({ frames.front(), 1.0f }, area, 1.0f, isAccent), pointer + 50);

    // Completes the learn, which must swap the pulsing frame for the badge.
    rig.controller (1, 74, 64);
    rig.learn().timerCallback();

    // The badge "CC74" at the top right of the knob, and no frame.
    const auto mapped = render (knob, 1.0f);
    keepForInspection (mapped, "midi-learn-badge");
    EXPECT_GT (countPixels (mapped, badgeArea, 1.0f, isAccent), 20);
    // Leaves out the top 20 px, which hold the 16 px badge strip. Below that the count must be
    // back to that of the unmapped knob, within 5 pixels, or the frame is still drawn.
    EXPECT_NEAR (countPixels (mapped, area.withTrimmedTop (20.0f), 1.0f, isAccent),
                 countPixels (plain, area.withTrimmedTop (20.0f), 1.0f, isAccent), 5);

    // Another knob of the same map carries no badge.
    auto& pan = rig.knob ("PAN").slider;
    const auto panArea = pan.learnArea().toFloat();
    EXPECT_EQ (countPixels (render (pan, 1.0f), panArea.withTrimmedLeft (panArea.getWidth() - 40.0f).withHeight (16.0f), 1.0f, isAccent), 0);
}

TEST (MidiLearnOnKnobs, AKnobArmedWhileItsPageIsHiddenPulsesOnceThePageShows)
{
    MidiEditorRig rig;
    auto& editor = rig.editor();
    const char* const driveId = ParamIDs::layer1::filter::drive;
    ASSERT_EQ (findKnob (editor, "Drive"), nullptr) << "the FILTER page is hidden: its knobs are not in the window";

    // The MIDI page arms a slot aimed at Drive, and the learn overlay sees it.
    mapSlot (rig, 0, -1, 0, driveId);
    // Arms by slot and ticks while no Drive knob is in the window. The overlay therefore learns of
    // the arming before there is a knob to mark, and must still find the knob when the page shows.
    ASSERT_TRUE (rig.map().learn().armForSlot (0));
    rig.learn().timerCallback();

    // The FILTER tab is shown.
    auto* filterHeader = findComponent<juce::TabBarButton> (editor, [] (juce::TabBarButton& b) { return b.getButtonText() == "FILTER"; });
    ASSERT_NE (filterHeader, nullptr);
    rig.click (*filterHeader);
    auto* drive = findKnob (editor, "Drive");
    ASSERT_NE (drive, nullptr);
    ASSERT_TRUE (drive->isShowing());

    // What the screen shows of the knob's frame, tick after tick.
    auto* screen = new ScreenCopy (editor);
    // The editor takes ownership of the raw pointer. It stays usable here until the cached image
    // is replaced at the end of the test.
    editor.setCachedComponentImage (screen);
    // In the editor's coordinates, because the screen copy is a picture of the whole editor.
    const auto frame = editor.getLocalArea (&drive->slider, drive->slider.learnArea());
    const auto alike = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    // Ticks 250 ms apart until the screen shows the frame changed (bounded):
    // the pulse follows the clock, so a tick delayed by a whole period on a
    // busy machine can show what the last one did.
    std::vector<juce::Image> shown;
    // Reads the frame from the screen copy instead of rendering the knob directly, so a pulse that
    // never asked for a repaint would go unnoticed on the screen and fail the test. The clipped
    // image shares its pixels with the copy of the screen; without createCopy, later updates would
    // overwrite the earlier pictures too.
    const auto tick = [&]
    {
        juce::Thread::sleep (250);
        rig.learn().timerCallback();
        shown.push_back (screen->update().getClippedImage (frame).createCopy());
    };

    tick();

    // One picture always equals itself, so at least a second tick is needed. 240 ticks of 250 ms
    // stop the wait after about 60 seconds.
    for (int i = 0; i < 240 && (shown.size() < 2 || alike (shown.front(), shown.back())); ++i)
        tick();

    keepForInspection ({ shown.front(), 1.0f }, "midi-learn-armed-on-a-hidden-page");
    EXPECT_FALSE (alike (shown.front(), shown.back())) << "the frame pulses on the screen";
    EXPECT_GT (countPixels ({ shown.front(), 1.0f }, shown.front().getBounds().toFloat(), 1.0f, isAccent), 50);
    // Deletes the screen copy, so the pointer to it must not be used from here on.
    editor.setCachedComponentImage (nullptr);
}

TEST (MidiLearnOnKnobs, AKnobWhoseRightClickHasAnotherJobNeitherLearnsNorMoves)
{
    MidiEditorRig rig;
    auto& knob = rig.addKnob (cutoffId, "CUTOFF", cutoffPlace);
    int otherJob = 0;
    knob.onRightClick = [&otherJob] { ++otherJob; };
    const float before = value (rig, cutoffId);

    auto& slider = knob.slider;
    const auto centre = slider.getLocalBounds().getCentre();
    // A right-button drag of 60 px upwards, not a mere click: it would turn the knob if the slider
    // took it for an ordinary drag.
    rig.harness.mouse.press (slider, centre, SyntheticMouse::right);
    rig.harness.mouse.dragTo (slider, centre.translated (0, -60));
    rig.harness.mouse.release (slider, centre.translated (0, -60));

    // Press, drag and release together must run the callback exactly once.
    EXPECT_EQ (otherJob, 1);
    EXPECT_EQ (rig.map().learn().armedSlot(), -1);
    EXPECT_FALSE (rig.noticeShowing());
    EXPECT_FLOAT_EQ (value (rig, cutoffId), before);
    EXPECT_FALSE (slider.getTooltip().contains ("Right-click: MIDI Learn"));

    // The tooltip follows the callback: the learn hint is absent while the right-click has another
    // job and returns once the callback is removed.
    knob.onRightClick = nullptr;
    EXPECT_TRUE (slider.getTooltip().endsWith (" Right-click: MIDI Learn (right-click again to cancel; right-click a mapped control to unlearn)."));
}

TEST (MidiLearnOnKnobs, TheNoticeHidesThreeSecondsAfterTheLearnEnds)
{
    MidiEditorRig rig;
    auto& knob = placeKnobs (rig).cutoff;
    auto& learn = rig.learn();

    rig.rightClick (knob);

    // While the learn is armed the notice stays, however long.
    for (int i = 0; i < 100; ++i)
        learn.timerCallback();

    // 100 ticks at 15 a second are about 6.7 seconds, more than twice the time after which a
    // finished learn's notice hides.
    EXPECT_TRUE (rig.noticeShowing());

    rig.controller (1, 74, 1);
    learn.timerCallback();
    ASSERT_EQ (rig.notice(), "MIDI LEARNED: Cutoff = CC 74 (ch 1)");

    // 15 ticks a second: hidden between 2.9 and 3.2 s after the learn.
    const double tickSeconds = 1.0 / KelmoraMidi::LearnController::timerHz;
    // Starts at 1 for the tick that has just ended the learn. At 15 ticks a second the limits
    // below admit 44 to 48 ticks: 44 / 15 is 2.93 s and 48 / 15 is 3.2 s.
    int ticks = 1;

    // The limit of 100 ends the loop if the notice never hides; about 6.7 s then fails the upper
    // check.
    while (rig.noticeShowing() && ticks < 100)
    {
        learn.timerCallback();
        ++ticks;
    }

    EXPECT_GE (ticks * tickSeconds, 2.9);
    EXPECT_LE (ticks * tickSeconds, 3.2);
}

TEST (MidiLearnOnKnobs, NoticesStayInsideTheWindow)
{
    struct Case
    {
        const char* name;
        // The window is 1280 by 940, so a knob at x = 1200 with width 80 touches the right edge,
        // and one at y = 900 with height 40 touches the bottom.
        juce::Rectangle<int> knob;   // in the window's logical pixels
        int textLength;
        std::function<void (juce::Rectangle<int> notice, juce::Rectangle<int> overlay)> check;
    };

    const Case cases[] = {
        { "a knob at the right edge: the notice ends 4 px inside", { 1200, 560, 80, 120 }, 30,
          [] (juce::Rectangle<int> notice, juce::Rectangle<int> overlay) { EXPECT_EQ (notice.getRight(), overlay.getRight() - 4); } },
        { "a knob at the left edge: the notice starts 4 px inside", { 0, 560, 60, 120 }, 30,
          [] (juce::Rectangle<int> notice, juce::Rectangle<int> overlay) { EXPECT_EQ (notice.getX(), overlay.getX() + 4); } },
        { "a text wider than the window is cut to the window less 8", { 600, 560, 80, 120 }, 400,
          [] (juce::Rectangle<int> notice, juce::Rectangle<int> overlay)
          {
              // With a window 1280 wide the notice is 1272 wide and starts at 4, which leaves the
              // same 4 px margin on both sides.
              EXPECT_EQ (notice.getWidth(), overlay.getWidth() - 8);
              EXPECT_EQ (notice.getX(), 4);
          } },
        { "a knob at the bottom: the notice stays 30 px above the bottom", { 600, 900, 80, 40 }, 30,
          [] (juce::Rectangle<int> notice, juce::Rectangle<int> overlay) { EXPECT_EQ (notice.getY(), overlay.getBottom() - 30); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiEditorRig rig;
        auto& knob = rig.addKnob (cutoffId, "CUTOFF", c.knob);
        auto& learn = rig.learn();

        // Shows the notice directly, without a learn, so the text length can be chosen to force
        // each limit.
        learn.showNotice (juce::String::repeatedString ("W", c.textLength), &knob);
        const auto notice = learn.getNoticeLabel().getBounds();
        c.check (notice, learn.getLocalBounds());
        // At a fixed height of 26, a notice placed 30 px above the bottom still leaves 4 px below
        // it.
        EXPECT_EQ (notice.getHeight(), 26);
        EXPECT_TRUE (learn.getLocalBounds().contains (notice));
    }

    // Without an anchor, centred.
    MidiEditorRig rig;
    rig.learn().showNotice ("MIDI LEARNED: Cutoff = CC 74 (ch 1)", nullptr);
    const auto centred = rig.learn().getNoticeLabel().getBounds();
    EXPECT_NEAR (centred.getCentreX(), 640, 1);
    // Half of the window's height of 940 is 470, and the usual gap of 2 px is added as if a knob
    // ended there.
    EXPECT_EQ (centred.getY(), 470 + 2);
}

TEST (MidiLearnOnKnobs, ALearnArmedOnThePageFinishesUnderTheLastAnchorOrCentred)
{
    MidiEditorRig rig;
    auto& cutoff = placeKnobs (rig).cutoff;
    // Slot 2 has the cutoff as its target but no controller yet, so arming the slot gives the
    // learn something to fill in.
    mapSlot (rig, 2, -1, 0, cutoffId);

    // The last notice stood under the cutoff knob: the learn's notice goes there too.
    rig.learn().showNotice ("earlier", &cutoff);
    ASSERT_TRUE (rig.map().learn().armForSlot (2));
    // Channel 3 shows that the learn stores the channel the message came on.
    rig.controller (3, 21, 5);
    rig.learn().timerCallback();
    EXPECT_EQ (rig.notice(), "MIDI LEARNED: Cutoff = CC 21 (ch 3)");
    EXPECT_EQ (rig.learn().getNoticeLabel().getY(), rig.learn().getLocalArea (&cutoff, cutoff.getLocalBounds()).getBottom() + 2);

    // That knob is gone: centred.
    rig.extraKnobs.clear();
    // Clearing extraKnobs has destroyed the knob, so the cutoff reference above must not be used
    // any more, and the overlay has to notice that its last anchor is gone. Arming the same slot
    // again also shows that a new controller replaces the one learned before.
    ASSERT_TRUE (rig.map().learn().armForSlot (2));
    rig.controller (1, 22, 5);
    rig.learn().timerCallback();
    EXPECT_EQ (rig.notice(), "MIDI LEARNED: Cutoff = CC 22 (ch 1)");
    EXPECT_NEAR (rig.learn().getNoticeLabel().getBounds().getCentreX(), 640, 1);
}

TEST (MidiLearnOnKnobs, DescribedControllers)
{
    // The corner cases of the number: channel 0 reads as omni, 128 lies just past the last CC
    // number and means pitch bend, 0 is a real controller, and -1 means none, in which case the
    // channel is left out.
    EXPECT_EQ (KelmoraMidi::describeController (74, 0), "CC 74 (omni)");
    EXPECT_EQ (KelmoraMidi::describeController (128, 2), "Pitch Bend (ch 2)");
    EXPECT_EQ (KelmoraMidi::describeController (0, 16), "CC 0 (ch 16)");
    EXPECT_EQ (KelmoraMidi::describeController (-1, 3), "-");
}
