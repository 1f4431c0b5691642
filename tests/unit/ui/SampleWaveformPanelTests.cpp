// The waveform panel's view and markers: the coordinates, wheel zoom and
// panning, marker drags and picks, the Transwave handle, and the controller
// windows the view publishes. Most tests hand the panel its events directly.
// Files, the playhead and painting are in SampleWaveformPanelDisplayTests.cpp.

#include "SampleWaveformPanelTestRig.h"
#include "support/TickWitness.h"

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using namespace SampleWaveformPanelTest;

//==============================================================================
TEST (SampleWaveformPanel, CoordinatesMapTheViewOntoTheInsetArea)
{
    PanelRig rig;
    auto& panel = *rig.panel;

    EXPECT_EQ (panel.waveformBounds(), juce::Rectangle<float> (areaLeft, areaTop, areaWidth, areaHeight));

    struct Case { float x, position; };
    for (const auto c : { Case { 12.0f, 0.0f }, Case { 412.0f, 0.5f }, Case { 812.0f, 1.0f },
                          Case { 0.0f, 0.0f }, Case { 900.0f, 1.0f }, Case { 212.0f, 0.25f } })
    {
        EXPECT_FLOAT_EQ (panel.xToNormalisedPosition (c.x), c.position) << "x " << c.x;
        if (c.x >= areaLeft && c.x <= areaLeft + areaWidth)
        {
            EXPECT_FLOAT_EQ (panel.normalisedPositionToX (c.position), c.x);
        }
    }

    // A panel too narrow for a waveform area maps every x to the view start,
    // ignores pans and still paints.
    rig.showSample();
    panel.setSize (20, panelHeight);
    EXPECT_EQ (panel.waveformBounds().getWidth(), 0.0f);
    for (const float x : { 0.0f, 10.0f, 19.0f })
        EXPECT_EQ (panel.xToNormalisedPosition (x), 0.0f);

    PanelMouse mouse (panel);
    mouse.wheel (10.0f, areaMid, -1.0f);
    EXPECT_FLOAT_EQ (panel.getViewEnd() - panel.getViewStart(), 0.75f) << "zooms around the view start";
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    mouse.press (12.0f, areaMid, juce::ModifierKeys::middleButtonModifier);
    mouse.drag (2.0f, areaMid);
    mouse.release (2.0f, areaMid);
    EXPECT_EQ (panel.getViewStart(), 0.0f) << "no pan without an area";

    const auto image = rig.render();
    EXPECT_EQ (image.getWidth(), 20);
}

TEST (SampleWaveformPanel, WheelZoomKeepsThePointUnderTheCursorClampsAndSnaps)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    PanelMouse mouse (panel);

    // Without a sample the wheel does nothing.
    mouse.wheel (412.0f, areaMid, -1.0f);
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    EXPECT_EQ (panel.getViewEnd(), 1.0f);

    rig.showSample();

    struct Step { float x, delta, span, start; bool keepsPoint; const char* what; };
    const Step steps[] = {
        { 412.0f, -1.0f, 0.75f, 0.125f, true, "wheel down zooms in around the cursor" },
        { 412.0f, 0.0f, 0.75f, 0.125f, true, "no vertical movement, no zoom" },
        { 412.0f, 4.0e-6f, 0.75f, 0.125f, true, "a movement below 1e-5 is ignored" },
        { 12.0f, -0.2f, 0.5625f, 0.125f, true, "at the left edge the view start stays" },
        { 812.0f, 1.0f, 0.75f, 0.0f, false, "zooming out would start before the sample: clamped to its start" },
        { 812.0f, 1.0f, 1.0f, 0.0f, false, "a span of 1 or more snaps back to the full view" },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        const float before = panel.xToNormalisedPosition (s.x);
        mouse.wheel (s.x, areaMid, s.delta);

        EXPECT_NEAR (panel.getViewEnd() - panel.getViewStart(), s.span, 1e-6f);
        EXPECT_NEAR (panel.getViewStart(), s.start, 1e-6f);
        EXPECT_EQ (panel.getRefreshRateHz(), 30);

        if (s.keepsPoint)
        {
            EXPECT_NEAR (panel.xToNormalisedPosition (s.x), before, 1e-6f) << "the point under the cursor stays put";
        }
    }

    EXPECT_EQ (panel.getViewStart(), 0.0f) << "snapped exactly";
    EXPECT_EQ (panel.getViewEnd(), 1.0f);

    // Deep zoom around an off-centre point: the span shrinks by 3/4 a step
    // down to 2e-5 and no further, the point stays under the cursor, and
    // the refresh rate rises with the zoom.
    const float x = 612.0f;
    const float anchor = panel.xToNormalisedPosition (x);
    std::map<int, bool> ratesSeen;

    for (int i = 0; i < 60; ++i)
    {
        const float expected = std::max (2.0e-5f, std::pow (0.75f, (float) (i + 1)));
        mouse.wheel (x, areaMid, -1.0f);
        const float span = panel.getViewEnd() - panel.getViewStart();
        ASSERT_NEAR (span, expected, expected * 1e-3f + 1e-7f) << "step " << i;
        ASSERT_NEAR (panel.xToNormalisedPosition (x), anchor, 1e-5f) << "step " << i;

        const int hz = span <= 0.03f ? 90 : span <= 0.1f ? 60 : 30;
        EXPECT_EQ (panel.getRefreshRateHz(), hz) << "span " << span;
        ratesSeen[panel.getRefreshRateHz()] = true;
    }

    EXPECT_NEAR (panel.getViewEnd() - panel.getViewStart(), 2.0e-5f, 1e-7f);
    EXPECT_EQ (ratesSeen.size(), 3u);

    // Zooming out again near the right end keeps the view inside the sample
    // and ends in exactly the full view at 30 Hz.
    for (int i = 0; i < 60; ++i)
    {
        mouse.wheel (800.0f, areaMid, 1.0f);
        ASSERT_GE (panel.getViewStart(), 0.0f);
        ASSERT_LE (panel.getViewEnd(), 1.0f);
    }

    EXPECT_EQ (panel.getViewStart(), 0.0f);
    EXPECT_EQ (panel.getViewEnd(), 1.0f);
    EXPECT_EQ (panel.getRefreshRateHz(), 30);
}

TEST (SampleWaveformPanel, MiddleButtonPanKeepsTheSpanAndRightClickResets)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    PanelMouse mouse (panel);
    rig.showSample();

    // The full view does not pan.
    mouse.press (412.0f, areaMid, juce::ModifierKeys::middleButtonModifier);
    mouse.drag (212.0f, areaMid);
    mouse.release (212.0f, areaMid);
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    EXPECT_EQ (panel.getViewEnd(), 1.0f);

    for (int i = 0; i < 8; ++i)
        mouse.wheel (412.0f, areaMid, -1.0f);

    const float span = panel.getViewEnd() - panel.getViewStart();
    const float start = panel.getViewStart();
    ASSERT_LT (span, 0.2f);

    // Dragging 100 px left moves the view right by an eighth of its span; no marker moves.
    const float inBefore = rig.get (ParamIDs::layer1::sample::start), outBefore = rig.get (ParamIDs::layer1::sample::end);
    mouse.press (412.0f, areaMid, juce::ModifierKeys::middleButtonModifier);
    mouse.drag (362.0f, areaMid);
    mouse.drag (312.0f, areaMid);
    EXPECT_NEAR (panel.getViewStart(), start + span * 100.0f / areaWidth, 1e-6f);
    EXPECT_NEAR (panel.getViewEnd() - panel.getViewStart(), span, 1e-6f);

    // Far past the end the view stops at the sample's edges, still as wide.
    mouse.drag (412.0f + 20000.0f, areaMid);
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    EXPECT_NEAR (panel.getViewEnd(), span, 1e-6f);
    mouse.drag (412.0f - 20000.0f, areaMid);
    EXPECT_NEAR (panel.getViewEnd(), 1.0f, 1e-6f);
    EXPECT_NEAR (panel.getViewEnd() - panel.getViewStart(), span, 1e-6f);
    mouse.release (412.0f - 20000.0f, areaMid);

    EXPECT_EQ (rig.get (ParamIDs::layer1::sample::start), inBefore);
    EXPECT_EQ (rig.get (ParamIDs::layer1::sample::end), outBefore);

    // A drag after the pan ended edits again; a right-click outside the area does nothing,
    // inside it resets the zoom.
    mouse.click (412.0f, 2.0f, juce::ModifierKeys::rightButtonModifier);
    EXPECT_LT (panel.getViewEnd() - panel.getViewStart(), 1.0f);
    mouse.click (412.0f, areaMid, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    EXPECT_EQ (panel.getViewEnd(), 1.0f);
    EXPECT_EQ (panel.getRefreshRateHz(), 30);
}

//==============================================================================
TEST (SampleWaveformPanel, MarkerDragWritesEachStepInOneGestureWithoutAnUndoTransaction)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    PanelMouse mouse (panel);
    rig.showSample();
    rig.set (ParamIDs::layer1::sample::start, 0.2f);
    rig.set (ParamIDs::layer1::sample::end, 0.8f);

    // An earlier edit in a named transaction; the drag must not open one of its own.
    auto& undo = rig.processor.getUndoManager();
    undo.clearUndoHistory();
    undo.beginNewTransaction ("Earlier edit");
    rig.set (ParamIDs::layer1::output::gain, -6.0f);
    rig.processor.getParameterState().copyState(); // the state records the change
    ASSERT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Earlier edit"));

    HostLog log (rig.processor);
    mouse.press (rig.xOf (0.8f) + 4.0f, areaMid);
    EXPECT_TRUE (log.events.empty()) << "grabbing the marker writes nothing";
    mouse.drag (rig.xOf (0.7f), areaMid);
    mouse.drag (rig.xOf (0.6f), areaMid);
    mouse.drag (rig.xOf (0.1f), areaMid); // not below Loop In
    mouse.release (rig.xOf (0.1f), areaMid);
    rig.processor.getParameterState().copyState();

    const std::vector<juce::String> expected {
        "begin layer1.sample.end", "set layer1.sample.end", "end layer1.sample.end",
        "begin layer1.sample.end", "set layer1.sample.end", "end layer1.sample.end",
        "begin layer1.sample.end", "set layer1.sample.end", "end layer1.sample.end",
    };
    EXPECT_EQ (log.events, expected);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::end), 0.2f, 1e-5f) << "Loop Out stops at Loop In";
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.2f, 1e-6f);
    EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Earlier edit")) << "no transaction of its own";

    // After the release a drag edits nothing.
    log.events.clear();
    mouse.drag (rig.xOf (0.5f), areaMid);
    EXPECT_TRUE (log.events.empty());

    // Loop In is written the same way and clamped to the parameter's range.
    rig.set (ParamIDs::layer1::sample::end, 1.0f);
    log.events.clear();
    mouse.press (rig.xOf (0.2f), areaMid);
    mouse.drag (rig.xOf (0.995f), areaMid);
    mouse.release (rig.xOf (0.995f), areaMid);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.99f, 1e-6f);
    EXPECT_EQ (log.events.front(), "begin layer1.sample.start");
}

TEST (SampleWaveformPanel, PressingNearAMarkerTakesItWithoutAJump)
{
    struct Case { float offset; bool jumps; };
    for (const auto c : { Case { 0.0f, false }, Case { 11.0f, false }, Case { -12.0f, false }, Case { 12.5f, true }, Case { -30.0f, true } })
    {
        SCOPED_TRACE (testing::Message() << "pressed " << c.offset << " px from Loop In");
        PanelRig rig;
        PanelMouse mouse (*rig.panel);
        rig.set (ParamIDs::layer1::sample::start, 0.3f);
        rig.set (ParamIDs::layer1::sample::end, 0.9f);

        // The grab reaches 3 px above and below the area.
        mouse.press (rig.xOf (0.3f) + c.offset, areaTop - 3.0f + (c.jumps ? 10.0f : 0.0f));
        EXPECT_EQ (std::abs (rig.get (ParamIDs::layer1::sample::start) - 0.3f) > 1e-6f, c.jumps);

        mouse.drag (rig.xOf (0.25f), areaMid);
        EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.25f, 1e-5f) << "then the drag moves it";
        mouse.release (rig.xOf (0.25f), areaMid);
    }

    // Outside the area and out of the grab's reach, a press does nothing.
    PanelRig rig;
    PanelMouse mouse (*rig.panel);
    mouse.click (rig.xOf (0.5f), areaTop - 4.0f);
    mouse.click (rig.xOf (0.5f), areaTop + areaHeight + 4.0f);
    EXPECT_EQ (rig.get (ParamIDs::layer1::sample::start), 0.0f);
    EXPECT_EQ (rig.get (ParamIDs::layer1::sample::end), 1.0f);
}

TEST (SampleWaveformPanel, ClickPicksTheMarkerByTheRules)
{
    struct Case
    {
        const char* what;
        float start, end;
        int zoomSteps;        // wheel-down steps at the zoom x
        float zoomAt;         // sample position under the cursor while zooming
        float clickAt;        // where the click lands, in waveform-area fractions
        const char* moved;    // "in", "out"
    };

    const Case cases[] = {
        { "unzoomed: the nearer marker", 0.2f, 0.8f, 0, 0.5f, 0.45f, "in" },
        { "unzoomed: the nearer marker (out)", 0.2f, 0.8f, 0, 0.5f, 0.55f, "out" },
        { "unzoomed: a tie goes to Loop In", 0.2f, 0.8f, 0, 0.5f, 0.5f, "in" },
        { "overlapping markers: Loop In", 0.4f, 0.4f, 0, 0.5f, 0.2f, "in" },
        { "zoomed, both off-screen: left half places Loop In", 0.1f, 0.9f, 12, 0.5f, 0.3f, "in" },
        { "zoomed, both off-screen: right half places Loop Out", 0.1f, 0.9f, 12, 0.5f, 0.7f, "out" },
        { "zoomed, only Loop Out on screen: left half still places Loop In", 0.1f, 0.5f, 12, 0.5f, 0.2f, "in" },
        { "zoomed, only Loop Out on screen: right half takes Loop Out", 0.1f, 0.5f, 12, 0.5f, 0.9f, "out" },
        { "zoomed, only Loop In on screen: right half places Loop Out", 0.5f, 0.9f, 12, 0.5f, 0.9f, "out" },
        { "zoomed, only Loop In on screen: left half takes Loop In", 0.5f, 0.9f, 12, 0.5f, 0.1f, "in" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig rig;
        auto& panel = *rig.panel;
        PanelMouse mouse (panel);
        rig.showSample();
        rig.set (ParamIDs::layer1::sample::start, c.start);
        rig.set (ParamIDs::layer1::sample::end, c.end);

        for (int i = 0; i < c.zoomSteps; ++i)
            mouse.wheel (rig.xOf (c.zoomAt), areaMid, -1.0f);

        const float x = areaLeft + areaWidth * c.clickAt;
        const float target = panel.xToNormalisedPosition (x);
        ASSERT_GT (std::abs (x - rig.xOf (c.start)), 12.0f) << "not a grab";
        ASSERT_GT (std::abs (x - rig.xOf (c.end)), 12.0f) << "not a grab";

        mouse.click (x, areaMid);

        const bool movedIn = juce::String (c.moved) == "in";
        if (movedIn)
        {
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), juce::jmin (target, c.end - 1e-6f), 1e-5f);
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::end), c.end, 1e-6f);
        }
        else
        {
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::end), juce::jmax (target, c.start + 1e-6f), 1e-5f);
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), c.start, 1e-6f);
        }
    }
}

TEST (SampleWaveformPanel, MarkersFollowShiftAndLandUnderTheCursor)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    PanelMouse mouse (panel);
    rig.showSample();

    // A shift that would push the region past the end is limited: the
    // region is drawn at 0.7..1.0.
    rig.set (ParamIDs::layer1::sample::start, 0.6f);
    rig.set (ParamIDs::layer1::sample::end, 0.9f);
    rig.set (ParamIDs::layer1::sample::loopShift, 0.5f);

    auto image = rig.render();
    keepForInspection (image, "waveform-shifted-region");
    const auto ins = columnsOf (image, lineRow, loopInColour);
    const auto outs = columnsOf (image, lineRow, loopOutColour, 30);
    ASSERT_EQ (ins.size(), 1u);
    EXPECT_NEAR (ins[0], rig.xOf (0.7f), 1.5f);
    ASSERT_FALSE (outs.empty());
    EXPECT_NEAR (outs.back(), rig.xOf (1.0f), 1.5f);
    EXPECT_LT (stripBrightness (image, rig.xOf (0.5f)), stripBrightness (image, rig.xOf (0.85f))) << "outside the region is shaded";

    // Dragging the drawn Loop In to 0.75 writes the start that lands there.
    mouse.press (rig.xOf (0.7f), areaMid);
    mouse.drag (rig.xOf (0.75f), areaMid);
    mouse.release (rig.xOf (0.75f), areaMid);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.65f, 1e-5f);

    // A region whose start reaches its end is drawn 1e-6 wide at the start:
    // both markers on one spot, everything else shaded.
    rig.set (ParamIDs::layer1::sample::loopShift, 0.0f);
    rig.set (ParamIDs::layer1::sample::start, 0.5f);
    rig.set (ParamIDs::layer1::sample::end, 0.3f);
    image = rig.render();
    keepForInspection (image, "waveform-empty-region");
    const auto outsAtStart = columnsOf (image, lineRow, loopOutColour, 30);
    ASSERT_FALSE (outsAtStart.empty());
    EXPECT_NEAR (outsAtStart.back(), rig.xOf (0.5f), 1.5f) << "Loop Out drawn over Loop In";
    EXPECT_LT (stripBrightness (image, rig.xOf (0.4f)), 0.2f);
    EXPECT_LT (stripBrightness (image, rig.xOf (0.6f)), 0.2f);
}

//==============================================================================
TEST (SampleWaveformPanel, TranswaveHandleWritesTheScanPositionInTranswaveModeOnly)
{
    struct Case { const char* what; float mode, bypass, loop, clickAt, scan; };
    const Case cases[] = {
        { "Transwave over the region", 2.0f, 0.0f, 1.0f, 0.35f, 0.25f },
        { "Transwave over the whole sample when Loop region is off", 2.0f, 0.0f, 0.0f, 0.35f, 0.35f },
        { "Transwave, clamped at the region's end", 2.0f, 0.0f, 1.0f, 0.95f, 1.0f },
        { "Granular: a marker moves instead", 0.0f, 0.0f, 1.0f, 0.35f, -1.0f },
        { "Spectral: a marker moves instead", 1.0f, 0.0f, 1.0f, 0.35f, -1.0f },
        { "Transwave bypassed: a marker moves instead", 2.0f, 1.0f, 1.0f, 0.35f, -1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig rig;
        PanelMouse mouse (*rig.panel);
        rig.showSample();
        rig.set (ParamIDs::layer1::sample::start, 0.2f);
        rig.set (ParamIDs::layer1::sample::end, 0.8f);
        rig.set (ParamIDs::layer1::engine::mode, c.mode);
        rig.set (ParamIDs::layer1::sample::bypassEngine, c.bypass);
        rig.set (ParamIDs::layer1::sample::loop, c.loop);
        rig.set (ParamIDs::layer1::transwave::position, 0.5f);

        HostLog log (rig.processor);
        mouse.click (rig.xOf (c.clickAt), areaMid);

        if (c.scan >= 0.0f)
        {
            EXPECT_NEAR (rig.get (ParamIDs::layer1::transwave::position), c.scan, 1e-5f);
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.2f, 1e-6f);
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::end), 0.8f, 1e-6f);
            EXPECT_EQ (log.events, (std::vector<juce::String> { "begin layer1.transwave.position", "set layer1.transwave.position",
                                                                 "end layer1.transwave.position" }));

            // The handle is drawn where the scan now sits; a press near a
            // marker still takes the marker.
            const auto image = rig.render();
            keepForInspection (image, juce::String ("waveform-transwave-loop") + (c.loop > 0.5f ? "on" : "off"));
            const float expectedX = rig.xOf (c.loop > 0.5f ? 0.2f + 0.6f * c.scan : c.scan);
            const auto line = columnsOf (image, lineRow, transwaveColour);
            ASSERT_EQ (line.size(), 1u);
            EXPECT_NEAR (line[0], expectedX, 1.5f);
            const auto diamond = columnsOf (image, (int) areaMid, transwaveColour);
            ASSERT_EQ (diamond.size(), 1u);
            EXPECT_NEAR (diamond[0], expectedX, 1.5f);

            mouse.press (rig.xOf (0.2f) + 5.0f, areaMid);
            mouse.drag (rig.xOf (0.1f), areaMid);
            mouse.release (rig.xOf (0.1f), areaMid);
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.1f, 1e-5f);
        }
        else
        {
            EXPECT_NEAR (rig.get (ParamIDs::layer1::transwave::position), 0.5f, 1e-6f);
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.35f, 1e-5f) << "the nearer marker moved";
            EXPECT_TRUE (columnsOf (rig.render(), lineRow, transwaveColour).empty()) << "no handle drawn";
        }
    }
}

//==============================================================================
TEST (SampleWaveformPanel, PublishesTheViewAsControllerWindows)
{
    auto rig = std::make_unique<PanelRig>();
    auto& panel = *rig->panel;
    PanelMouse mouse (panel);
    rig->showSample();

    auto expectWindows = [&] (Window start, Window end, Window shift)
    {
        for (const auto& [id, w] : { std::pair { ParamIDs::layer1::sample::start, start }, std::pair { ParamIDs::layer1::sample::end, end },
                                     std::pair { ParamIDs::layer1::sample::loopShift, shift } })
        {
            ASSERT_TRUE (rig->windows.count (id)) << id;
            EXPECT_NEAR (rig->windows[id].lo, w.lo, 1e-5f) << id;
            EXPECT_NEAR (rig->windows[id].hi, w.hi, 1e-5f) << id;
        }
    };

    // The full view: every window is the full range, the shift's too.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig->windows.size() == 3; }, 60000));
    expectWindows ({ 0, 1 }, { 0, 1 }, { 0, 1 });

    // A view about a tenth of the sample wide, panned to start near 0.4.
    for (int i = 0; i < 8; ++i)
        mouse.wheel (412.0f, areaMid, -1.0f);
    const float span = panel.getViewEnd() - panel.getViewStart();
    mouse.press (412.0f, areaMid, juce::ModifierKeys::middleButtonModifier);
    mouse.drag (412.0f + (panel.getViewStart() - 0.4f) / span * areaWidth, areaMid);
    mouse.release (412.0f, areaMid);
    const float start = panel.getViewStart(), end = panel.getViewEnd();
    ASSERT_NEAR (start, 0.4f, 1e-3f);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig->windows[ParamIDs::layer1::sample::start].lo > 0.0f; }, 60000));
    expectWindows ({ start / 0.99f, end / 0.99f },
                   { (start - 0.01f) / 0.99f, (end - 0.01f) / 0.99f },
                   { 0.5f - span * 0.25f, 0.5f + span * 0.25f });

    // Nothing is sent again while the view stays: the panel's ticks (30 to
    // 90 Hz) come round, each several times over four of a 30 Hz witness.
    const int calls = rig->publishCalls;
    ASSERT_TRUE (TickWitness (30).waitForCalls (4));
    EXPECT_EQ (rig->publishCalls, calls);

    // Under an open overlay the panel stops drawing, but the windows follow the view.
    rig->window.getProperties().set ("kelmOverlayOpen", true);
    auto* repaints = new RepaintCounter (panel);
    panel.setCachedComponentImage (repaints);
    mouse.click (412.0f, areaMid, juce::ModifierKeys::rightButtonModifier);
    rig->set (ParamIDs::layer1::sample::start, 0.3f); // a region change that would be drawn
    const int requests = repaints->requests;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig->windows[ParamIDs::layer1::sample::start].lo == 0.0f; }, 60000));
    expectWindows ({ 0, 1 }, { 0, 1 }, { 0, 1 });
    ASSERT_TRUE (TickWitness (30).waitForCalls (4));
    EXPECT_EQ (repaints->requests, requests) << "no repaint under the overlay";

    rig->window.getProperties().set ("kelmOverlayOpen", false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints->requests > requests; }, 60000)) << "the region change shows once the overlay closes";

    // A zoomed panel that goes away leaves every target its full range.
    for (int i = 0; i < 8; ++i)
        mouse.wheel (412.0f, areaMid, -1.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig->windows[ParamIDs::layer1::sample::loopShift].lo > 0.0f; }, 60000));
    rig->panel.reset();
    expectWindows ({ 0, 1 }, { 0, 1 }, { 0, 1 });
}

TEST (SampleWaveformPanel, MappedControllersWorkWithinTheViewAndAbsoluteWithoutIt)
{
    PanelRig rig;
    auto& processor = rig.processor;
    constexpr int block = 256;
    processor.setPlayConfigDetails (0, 2, 44100.0, block);
    processor.prepareToPlay (44100.0, block);
    rig.showSample();

    // Controller 20 moves Loop In, 21 the Loop Shift, without soft takeover.
    auto& manager = processor.getMidiManager();
    auto mapped = [&] (int controller, const char* id)
    {
        KelmoraMidi::Slot slot;
        slot.cc = controller;
        slot.target = manager.model().targetIndexForId (id);
        slot.pickup = false;
        return slot;
    };
    manager.model().setSlot (0, mapped (20, ParamIDs::layer1::sample::start));
    manager.model().setSlot (1, mapped (21, ParamIDs::layer1::sample::loopShift));

    juce::AudioBuffer<float> buffer (2, block);
    auto send = [&] (int controller, int value)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
        processor.processBlock (buffer, midi);
    };

    // With the full view showing, both controllers set their parameters
    // over the whole range, as they do with no editor open.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.windows.size() == 3; }, 60000));
    struct Step { int controller, value; const char* id; float plain; };
    const Step absolute[] = {
        { 20, 127, ParamIDs::layer1::sample::start, 0.99f }, { 20, 0, ParamIDs::layer1::sample::start, 0.0f },
        { 21, 127, ParamIDs::layer1::sample::loopShift, 1.0f }, { 21, 0, ParamIDs::layer1::sample::loopShift, -1.0f },
        { 20, 64, ParamIDs::layer1::sample::start, 0.99f * 64.0f / 127.0f }, { 21, 64, ParamIDs::layer1::sample::loopShift, 128.0f / 127.0f - 1.0f },
    };
    for (const auto& step : absolute)
    {
        send (step.controller, step.value);
        EXPECT_NEAR (rig.get (step.id), step.plain, 1e-4f) << "full view: " << step.id << " at " << step.value;
    }

    // Zoomed to about a tenth of the sample, the controllers move their
    // parameters relatively, by the view's width for a full sweep.
    PanelMouse mouse (*rig.panel);
    for (int i = 0; i < 8; ++i)
        mouse.wheel (412.0f, areaMid, -1.0f);
    const float span = rig.panel->getViewEnd() - rig.panel->getViewStart();
    ASSERT_NEAR (span, std::pow (0.75f, 8.0f), 1e-5f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.windows[ParamIDs::layer1::sample::loopShift].lo > 0.0f; }, 60000));

    const float startBefore = rig.get (ParamIDs::layer1::sample::start);
    const float shiftBefore = rig.get (ParamIDs::layer1::sample::loopShift);
    send (20, 74);
    send (21, 74);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start) - startBefore, 10.0f / 127.0f * span, 1e-4f);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::loopShift) - shiftBefore, 10.0f / 127.0f * span, 1e-4f);

    // With the panel gone, both are absolute again.
    rig.panel.reset();
    send (20, 127);
    send (21, 127);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.99f, 1e-4f);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::loopShift), 1.0f, 1e-4f);

    processor.releaseResources();
}
