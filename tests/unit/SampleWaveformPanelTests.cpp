// The waveform panel inside a stand-in window with a real processor, driven
// with synthesised mouse, wheel and file-drop events and looked at through
// rendered images. Set KELMORA_TEST_IMAGES to a folder to keep the images.
// Most tests hand the panel its events directly; one goes through a real
// window on the display, as the window system delivers them.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "midi/MidiMapping.h"
#include "support/ParameterTestProcessor.h"
#include "support/ProcessorSound.h"
#include "support/RenderProbe.h"
#include "support/SyntheticMouse.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/EditorHosts.h"
#include "ui/SampleWaveformPanel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;

namespace
{
// The panel as the editor lays it out: 824 x 146 gives a waveform area of
// 800 x 116 at (12, 15).
constexpr int panelWidth = 824;
constexpr int panelHeight = 146;
constexpr float areaLeft = 12.0f, areaTop = 15.0f, areaWidth = 800.0f, areaHeight = 116.0f;
constexpr float areaMid = areaTop + areaHeight * 0.5f;

// Both ends start at -1, which no published range uses. A target that is read before its window
// arrives therefore cannot pass for one whose window starts at 0, and the waits on `lo > 0.0f` or
// `lo == 0.0f` keep waiting.
struct Window
{
    float lo = -1.0f, hi = -1.0f;
};

/** Counts the panel's repaint requests and keeps the area of each: a
    component with a cached image tells the image about every repaint before
    anything else happens. */
struct RepaintCounter final : public juce::CachedComponentImage
{
    // The component takes ownership of its cached image, so tests create the counter with `new`,
    // hand it to `setCachedComponentImage` and keep a plain pointer. That pointer is valid only
    // while the panel lives.
    explicit RepaintCounter (juce::Component& c) : component (c) {}
    void paint (juce::Graphics& g) override { component.paint (g); }
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
    // The count and the list grow together, so `requests` always equals `areas.size()` and a saved
    // count can serve as an index to the first area that came later. Returning true lets the
    // repaint go on to the parent as it would without the counter.
    bool invalidate (const juce::Rectangle<int>& area) override { ++requests; areas.push_back (area); return true; }
    void releaseResources() override {}

    juce::Component& component;
    int requests = 0;
    std::vector<juce::Rectangle<int>> areas;
};

/** Records the host's view of parameter changes and gestures, in order. */
struct HostLog final : public juce::AudioProcessorListener
{
    // The log registers itself for its whole lifetime, so it must be destroyed before the
    // processor. Tests declare it after the rig, and after their setup writes, so that only the
    // events under test are recorded.
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("set " + idOf (index)); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + idOf (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + idOf (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::String idOf (int index) const
    {
        // A parameter without a string ID fails the cast and is logged by its index instead, so an
        // unexpected one still shows up in the event list.
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            return p->paramID;
        return juce::String (index);
    }

    juce::AudioProcessor& processor;
    std::vector<juce::String> events;
};

/** A sample with a shape worth looking at: bursts of a tone that decay. */
juce::AudioBuffer<float> burstSample (int numSamples, double rate)
{
    juce::AudioBuffer<float> audio (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // `burst` runs from 0 to 1 in every quarter of a second, so one second holds four bursts.
        // The envelope falls from 0.9 at the start of a burst to 0.9 * exp(-2), about 0.12,
        // halfway through it and to about 0.016 at its end.
        const double t = i / rate;
        const double burst = std::fmod (t, 0.25) / 0.25;
        audio.setSample (0, i, (float) (0.9 * std::exp (-4.0 * burst) * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
    }
    return audio;
}

/** The panel in a stand-in for the editor window, on a processor of its own,
    with every controller window it publishes recorded on the way to the
    processor's MIDI manager. */
struct PanelRig
{
    PanelRig()
    {
        // The window is 40 px larger than the panel in both directions, and the panel sits at (20,
        // 20), which leaves a margin of 20 px on all sides.
        window.setSize (panelWidth + 40, panelHeight + 40);
        panel = std::make_unique<Kelmora::SampleWaveformPanel> (processor.parameters, Kelmora::sampleWaveformPanelHost (processor));
        window.addAndMakeVisible (*panel);
        panel->setBounds (20, 20, panelWidth, panelHeight);
        // The capture copies the panel's existing function before the assignment replaces it. A
        // published window is thus recorded first and then still reaches the MIDI manager, which
        // the controller test depends on.
        panel->publishTargetWindow = [this, toManager = panel->publishTargetWindow] (const juce::String& id, float lo, float hi)
        {
            windows[id] = { lo, hi };
            ++publishCalls;
            toManager (id, lo, hi);
        };
    }

    // The panel publishes full ranges while it is destroyed, and the recording function writes to
    // `windows` and `publishCalls`. Those members are declared after `panel` and would be
    // destroyed before it, so the panel has to go first, while they still exist.
    ~PanelRig() { panel.reset(); }

    void set (const juce::String& id, float plain) { setPlainParameter (processor, id, plain); }
    // Reads the plain value, not the normalised one, from the parameter state's atomic. The ID
    // must belong to a registered parameter, because the pointer is used without a check.
    float get (const juce::String& id) const { return processor.parameters.getRawParameterValue (id)->load(); }

    /** Writes a sample file and shows it, waiting until its waveform is read. */
    juce::File showSample (const juce::String& name = "burst.wav", double seconds = 1.0)
    {
        const auto file = folder.getChildFile (name);
        // This uses EXPECT and not ASSERT because ASSERT macros return without a value and so do
        // not compile in a function that returns a file. A failed write is reported and the method
        // carries on.
        EXPECT_TRUE (writeAudioFile (file, burstSample ((int) (seconds * 44100.0), 44100.0), 44100.0, 16).wasOk());
        panel->setFile (file);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return panel->getThumbnail().isFullyLoaded(); }, 10000));
        return file;
    }

    // The result depends on the current view: after a zoom or a pan the same sample position lies
    // at another x. Tests call this again after each change of view and do not keep old results.
    float xOf (float position) const { return panel->normalisedPositionToX (position); }

    // At scale 1 one image pixel is one logical pixel, so panel coordinates can be used directly
    // as pixel coordinates. The snapshot needs no window on the display.
    juce::Image render() const { return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f); }

    // Members are constructed in this order, so the fresh home is in place before the processor is
    // created and remains until after the processor is gone.
    ScopedFreshHome home;
    TemporaryFolder folder;
    KelmoraAudioProcessor processor;
    juce::Component window;
    std::unique_ptr<Kelmora::SampleWaveformPanel> panel;
    std::map<juce::String, Window> windows;
    int publishCalls = 0;
};

//==============================================================================
/** Mouse input as the framework hands it to the panel: events from the main
    mouse source, with the button flags and the press position they carry. */
struct PanelMouse
{
    explicit PanelMouse (juce::Component& c) : target (c) {}

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods) const
    {
        // The same time serves as event time and press time, and the click count is always 1. The
        // last argument marks the event as moved as soon as its position differs from the press
        // position.
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &target, &target, now, downAt, now, 1, at != downAt };
    }

    void press (float x, float y, int button = juce::ModifierKeys::leftButtonModifier)
    {
        // The press position is stored before the event is built, so the press itself counts as
        // not moved, while later drags and the release carry the point where the button went down.
        downAt = { x, y };
        held = juce::ModifierKeys (button);
        target.mouseDown (event (downAt, held));
    }

    void drag (float x, float y) { target.mouseDrag (event ({ x, y }, held)); }

    void release (float x, float y)
    {
        // The release event still carries the button that was held, which is how the panel can
        // tell which button came up. The flags are cleared afterwards, so a later `drag` without a
        // press reports no button.
        target.mouseUp (event ({ x, y }, held));
        held = {};
    }

    void click (float x, float y, int button = juce::ModifierKeys::leftButtonModifier)
    {
        press (x, y, button);
        release (x, y);
    }

    void wheel (float x, float y, float deltaY)
    {
        // The wheel overwrites the press position with its own, so that the event does not look
        // like a drag. Calling this between a press and its release would change the press point
        // of the drags that follow.
        downAt = { x, y };
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        target.mouseWheelMove (event ({ x, y }, {}), details);
    }

    juce::Component& target;
    juce::Point<float> downAt;
    juce::ModifierKeys held;
};

//==============================================================================
// Image reading.

/** Columns of a row whose pixel is within `tolerance` of a colour, averaged
    into one x per run of neighbouring columns. */
bool channelsWithin (juce::Colour c, juce::Colour colour, int tolerance)
{
    // The limit is inclusive: a distance equal to the tolerance still counts as a match.
    return channelDistance (c, colour) <= tolerance;
}

std::vector<float> columnsOf (const juce::Image& image, int y, juce::Colour colour, int tolerance = 40)
{
    std::vector<float> centres;
    int runStart = -1;

    auto close = [&] (int x) { return channelsWithin (image.getPixelAt (x, y), colour, tolerance); };

    // The loop goes one step past the last column, where `in` is false, so that a run touching the
    // right edge is closed as well. `getPixelAt` is not called for that extra step.
    for (int x = 0; x <= image.getWidth(); ++x)
    {
        const bool in = x < image.getWidth() && close (x);

        if (in && runStart < 0)
            runStart = x;
        else if (! in && runStart >= 0)
        {
            // `x` is the first column after the run, so the average is the run's centre in
            // continuous coordinates. Columns 100 to 102 close at x = 103 and give 101.5, the
            // middle of column 101. A single column 50 gives 50.5.
            centres.push_back ((float) (runStart + x) * 0.5f);
            runStart = -1;
        }
    }

    return centres;
}

float brightness (const juce::Image& image, float x, float y)
{
    return image.getPixelAt ((int) x, (int) y).getBrightness();
}

/** The x of the playhead in a row: the centre of the pixels that are clearly
    yellow (red and green well above blue). */
std::optional<float> playheadX (const juce::Image& image, int y)
{
    // Columns are weighted by how yellow they are, so an antialiased line is located to a fraction
    // of a pixel. Columns 99 and 100 with weights 100 and 50 average to 99.33, and the added half
    // pixel for column centres makes that 99.83. With no yellow pixel the total weight is 0 and
    // the result is empty.
    float sum = 0.0f, weight = 0.0f;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto c = image.getPixelAt (x, y);
        const float yellow = (float) juce::jmin (c.getRed(), c.getGreen()) - (float) c.getBlue();
        if (yellow > 40.0f)
        {
            sum += (float) x * yellow;
            weight += yellow;
        }
    }
    if (weight <= 0.0f)
        return std::nullopt;
    return sum / weight + 0.5f;
}

/** The mean brightness of a vertical strip of the waveform area. */
float stripBrightness (const juce::Image& image, float x)
{
    // Leaves out 20 px at the top and bottom of the area, where the marker handles are drawn. For
    // the area used here that means rows 35 to 110, which is 76 rows.
    float sum = 0.0f;
    int count = 0;
    for (int y = (int) areaTop + 20; y < (int) (areaTop + areaHeight) - 20; ++y, ++count)
        sum += image.getPixelAt ((int) x, y).getBrightness();
    return sum / (float) juce::jmax (count, 1);
}

void keepForInspection (const juce::Image& image, const juce::String& name)
{
    // The qualifier is needed because this function hides the support function of the same name.
    // The 1.0f is the image's scale, so images rendered at another scale also go through here as
    // plain pixels.
    KelmoraTest::keepForInspection ({ image, 1.0f }, name);
}

const juce::Colour loopInColour (0xffff54dd);
// This is almost the colour of the waveform itself, 0xff52e6ff, so a row may match parts of the
// waveform too. Tests therefore use a tighter tolerance for Loop Out and read the rightmost run
// instead of expecting exactly one.
const juce::Colour loopOutColour (0xff51e7ff);
const juce::Colour transwaveColour (0xffffb84d);

// Rows that cross the markers' lines but not their handles.
constexpr int lineRow = (int) areaMid - 20;
// A row that crosses the playhead's line between its triangle and the waveform.
constexpr int playheadRow = (int) areaTop + 11;
} // namespace

//==============================================================================
TEST (SampleWaveformPanel, CoordinatesMapTheViewOntoTheInsetArea)
{
    PanelRig rig;
    auto& panel = *rig.panel;

    // The area is inset by 12 px at the left and right and by 15 px at the top and bottom: 824 -
    // 24 = 800 and 146 - 30 = 116.
    EXPECT_EQ (panel.waveformBounds(), juce::Rectangle<float> (areaLeft, areaTop, areaWidth, areaHeight));

    // A position is (x - 12) / 800 in the full view, so x = 212 gives 200 / 800 = 0.25. The values
    // 0 and 900 lie outside the area and are clamped to its ends, which is why the way back is
    // checked only for x inside the area.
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
    // A width of 20 is less than the two insets of 12 px together, so the area's width becomes 0
    // and not negative.
    panel.setSize (20, panelHeight);
    EXPECT_EQ (panel.waveformBounds().getWidth(), 0.0f);
    for (const float x : { 0.0f, 10.0f, 19.0f })
        EXPECT_EQ (panel.xToNormalisedPosition (x), 0.0f);

    PanelMouse mouse (panel);
    mouse.wheel (10.0f, areaMid, -1.0f);
    EXPECT_FLOAT_EQ (panel.getViewEnd() - panel.getViewStart(), 0.75f) << "zooms around the view start";
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    // The view is 0.75 wide at this point, so a working pan would have room to move. A start that
    // stays at 0 therefore shows that the pan was ignored, and not that it was clamped.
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
    // The steps build on each other and their order matters. From the full view, zooming at 0.5
    // gives 0.5 - 0.5 * 0.75 = 0.125 as the start. The delta's size does not count: -0.2 shrinks
    // the span by 3/4 just as -1 does, to 0.5625. Zooming out at the right edge, 0.6875, would
    // start at 0.6875 - 0.75 = -0.0625, which is clamped to 0 and moves the point under the
    // cursor.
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
        // This has to be read before the wheel event, since the event changes the mapping from x
        // to position.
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
    // The anchor is (612 - 12) / 800 = 0.75. Around it the view runs from 0.75 - 0.75 * span to
    // 0.75 + 0.25 * span, which stays inside the sample for every span up to 1. Clamping therefore
    // never interferes with the check of the anchor.
    const float anchor = panel.xToNormalisedPosition (x);
    std::map<int, bool> ratesSeen;

    for (int i = 0; i < 60; ++i)
    {
        // The lower limit is reached at step 38, as 0.75 to the power 37 is still a little above
        // 2e-5. The remaining steps check that further zooming leaves both span and anchor alone.
        const float expected = std::max (2.0e-5f, std::pow (0.75f, (float) (i + 1)));
        mouse.wheel (x, areaMid, -1.0f);
        const float span = panel.getViewEnd() - panel.getViewStart();
        // The tolerance has a relative part for rounding that builds up over the steps and a small
        // absolute part for the tiny spans near the limit.
        ASSERT_NEAR (span, expected, expected * 1e-3f + 1e-7f) << "step " << i;
        ASSERT_NEAR (panel.xToNormalisedPosition (x), anchor, 1e-5f) << "step " << i;

        // The limits belong to the faster rate. Eight steps leave a span of 0.1001 and still 30
        // Hz, the ninth gives 0.075 and 60 Hz, and the thirteenth 0.024 and 90 Hz.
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
        // A step out multiplies the span by 4/3, so 38 steps lead from 2e-5 back to the full view
        // and the rest must leave it there. The cursor is not at the anchor used before, so the
        // view has to be clamped on the way.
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

    // Eight steps around the middle leave a span of about 0.1 that starts near 0.45, with plenty
    // of room to pan both ways.
    const float span = panel.getViewEnd() - panel.getViewStart();
    const float start = panel.getViewStart();
    ASSERT_LT (span, 0.2f);

    // Dragging 100 px left moves the view right by an eighth of its span; no marker moves.
    const float inBefore = rig.get (ParamIDs::layer1::sample::start), outBefore = rig.get (ParamIDs::layer1::sample::end);
    mouse.press (412.0f, areaMid, juce::ModifierKeys::middleButtonModifier);
    mouse.drag (362.0f, areaMid);
    mouse.drag (312.0f, areaMid);
    // The expected start is counted from the position at the press, with the whole distance of 100
    // px over both drags. With a span of 0.1001 the start goes from 0.45 to about 0.4625.
    EXPECT_NEAR (panel.getViewStart(), start + span * 100.0f / areaWidth, 1e-6f);
    EXPECT_NEAR (panel.getViewEnd() - panel.getViewStart(), span, 1e-6f);

    // Far past the end the view stops at the sample's edges, still as wide.
    mouse.drag (412.0f + 20000.0f, areaMid);
    // Dragging right moves the view towards the sample's start, and dragging left towards its end.
    // The drag continues from the same press, so one overshoot must not stop the view from coming
    // back.
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    EXPECT_NEAR (panel.getViewEnd(), span, 1e-6f);
    mouse.drag (412.0f - 20000.0f, areaMid);
    EXPECT_NEAR (panel.getViewEnd(), 1.0f, 1e-6f);
    EXPECT_NEAR (panel.getViewEnd() - panel.getViewStart(), span, 1e-6f);
    mouse.release (412.0f - 20000.0f, areaMid);

    // The middle button went down inside the area, where a left press would have placed a marker,
    // so both parameters are checked for being unchanged.
    EXPECT_EQ (rig.get (ParamIDs::layer1::sample::start), inBefore);
    EXPECT_EQ (rig.get (ParamIDs::layer1::sample::end), outBefore);

    // A drag after the pan ended edits again; a right-click outside the area does nothing,
    // inside it resets the zoom.
    mouse.click (412.0f, 2.0f, juce::ModifierKeys::rightButtonModifier);
    // The click at y = 2 lies above the area, which begins at y = 15, so the view is still zoomed.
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
    auto& undo = rig.processor.undoManager;
    // The history is emptied first because the setup writes above may already have been recorded,
    // and the checks compare the complete list of descriptions.
    undo.clearUndoHistory();
    undo.beginNewTransaction ("Earlier edit");
    rig.set (ParamIDs::layer1::output::gain, -6.0f);
    rig.processor.parameters.copyState(); // the state records the change
    ASSERT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Earlier edit"));

    // Created after the gain edit and the marker setup, so the log begins empty and the press can
    // be checked for writing nothing.
    HostLog log (rig.processor);
    mouse.press (rig.xOf (0.8f) + 4.0f, areaMid);
    EXPECT_TRUE (log.events.empty()) << "grabbing the marker writes nothing";
    mouse.drag (rig.xOf (0.7f), areaMid);
    mouse.drag (rig.xOf (0.6f), areaMid);
    mouse.drag (rig.xOf (0.1f), areaMid); // not below Loop In
    mouse.release (rig.xOf (0.1f), areaMid);
    // Parameter changes reach the state tree, and with it the undo manager, when the state is
    // flushed. Copying the state forces that now; otherwise the check of the undo descriptions
    // would pass before the drag had been recorded at all.
    rig.processor.parameters.copyState();

    // There are three drag events and so three complete begin, set and end groups. The last drag
    // is limited to Loop In but still changes the value from 0.6 to about 0.2, so it writes as
    // well.
    const std::vector<juce::String> expected {
        "begin layer1.sample.end", "set layer1.sample.end", "end layer1.sample.end",
        "begin layer1.sample.end", "set layer1.sample.end", "end layer1.sample.end",
        "begin layer1.sample.end", "set layer1.sample.end", "end layer1.sample.end",
    };
    EXPECT_EQ (log.events, expected);
    // The tolerance is wider than the smallest region of 1e-6 that the panel keeps between the
    // markers, so Loop Out may rest just above 0.2.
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
    // Loop Out is now at 1, so the limit that takes effect for a drag to 0.995 is the parameter's
    // own maximum of 0.99, and not the other marker.
    mouse.press (rig.xOf (0.2f), areaMid);
    mouse.drag (rig.xOf (0.995f), areaMid);
    mouse.release (rig.xOf (0.995f), areaMid);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.99f, 1e-6f);
    EXPECT_EQ (log.events.front(), "begin layer1.sample.start");
}

TEST (SampleWaveformPanel, PressingNearAMarkerTakesItWithoutAJump)
{
    struct Case { float offset; bool jumps; };
    // The grab reaches 12 px inclusive to either side: -12 takes the marker where it is, while
    // 12.5 counts as a click in the area and places the marker under the cursor at once. At 800 px
    // for the sample, 12.5 px are a jump of about 0.016.
    for (const auto c : { Case { 0.0f, false }, Case { 11.0f, false }, Case { -12.0f, false }, Case { 12.5f, true }, Case { -30.0f, true } })
    {
        SCOPED_TRACE (testing::Message() << "pressed " << c.offset << " px from Loop In");
        PanelRig rig;
        PanelMouse mouse (*rig.panel);
        // No sample is shown in this test, so it also covers that markers can be moved on an empty
        // panel, unlike the zoom, which needs a sample.
        rig.set (ParamIDs::layer1::sample::start, 0.3f);
        rig.set (ParamIDs::layer1::sample::end, 0.9f);

        // The grab reaches 3 px above and below the area.
        mouse.press (rig.xOf (0.3f) + c.offset, areaTop - 3.0f + (c.jumps ? 10.0f : 0.0f));
        // The press is at y = 12, just above the area, for the offsets that grab. For the others
        // it is 10 px lower, at y = 22, because a press that is neither a grab nor inside the area
        // would do nothing and no jump could be seen.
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

    // Unzoomed, a click at 0.45 is 0.25 from Loop In and 0.35 from Loop Out, so Loop In moves.
    // Twelve zoom steps leave a span of about 0.032, a view from 0.484 to 0.516. Markers at 0.1
    // and 0.9 are then far off-screen, and a click at 0.3 of the width writes about 0.494.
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

        // Zooming keeps the chosen position under the cursor, so although x is computed anew for
        // each step, it stays the same up to rounding.
        for (int i = 0; i < c.zoomSteps; ++i)
            mouse.wheel (rig.xOf (c.zoomAt), areaMid, -1.0f);

        const float x = areaLeft + areaWidth * c.clickAt;
        // The target is read before the click and through the zoomed view, as this is the position
        // the chosen marker must get.
        const float target = panel.xToNormalisedPosition (x);
        // A click within 12 px of a marker would take that marker without moving it and skip the
        // rules under test. These checks guard the table against such rows when it is extended.
        ASSERT_GT (std::abs (x - rig.xOf (c.start)), 12.0f) << "not a grab";
        ASSERT_GT (std::abs (x - rig.xOf (c.end)), 12.0f) << "not a grab";

        mouse.click (x, areaMid);

        const bool movedIn = juce::String (c.moved) == "in";
        if (movedIn)
        {
            // The moved marker may not reach the other one: the panel keeps the region at least
            // 1e-6 long, so the expected value has the same limit. The second check makes sure the
            // other marker stayed where it was.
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
    // The region ends at 0.9, so only 0.1 of the requested shift of 0.5 is possible, and both
    // markers move by 0.1.
    rig.set (ParamIDs::layer1::sample::loopShift, 0.5f);

    auto image = rig.render();
    keepForInspection (image, "waveform-shifted-region");
    const auto ins = columnsOf (image, lineRow, loopInColour);
    const auto outs = columnsOf (image, lineRow, loopOutColour, 30);
    ASSERT_EQ (ins.size(), 1u);
    EXPECT_NEAR (ins[0], rig.xOf (0.7f), 1.5f);
    ASSERT_FALSE (outs.empty());
    // Loop Out is drawn at the right end of the area here. The last run is taken because waveform
    // pixels to its left can match the same colour.
    EXPECT_NEAR (outs.back(), rig.xOf (1.0f), 1.5f);
    EXPECT_LT (stripBrightness (image, rig.xOf (0.5f)), stripBrightness (image, rig.xOf (0.85f))) << "outside the region is shaded";

    // Dragging the drawn Loop In to 0.75 writes the start that lands there.
    mouse.press (rig.xOf (0.7f), areaMid);
    mouse.drag (rig.xOf (0.75f), areaMid);
    mouse.release (rig.xOf (0.75f), areaMid);
    // The parameter holds the position before the shift: 0.75 on screen minus the effective shift
    // of 0.1 is 0.65. The panel has to subtract the limited shift; subtracting the requested 0.5
    // would give 0.25.
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.65f, 1e-5f);

    // A region whose start reaches its end is drawn 1e-6 wide at the start:
    // both markers on one spot, everything else shaded.
    rig.set (ParamIDs::layer1::sample::loopShift, 0.0f);
    // The start is now beyond the end, 0.5 against 0.3. The parameters themselves may hold such
    // values, so drawing has to cope with them.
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
    // `scan` is the expected scan position, and -1 means that the click must not touch it. With
    // the region from 0.2 to 0.8, a click at 0.35 gives (0.35 - 0.2) / 0.6 = 0.25, and one at 0.95
    // gives 1.25, clamped to 1. With the loop off the click position is the scan position.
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
            // The reverse of the click's mapping: a scan of 0.25 is drawn at 0.2 + 0.6 * 0.25 =
            // 0.35. In the clamped case this is 0.8, exactly on Loop Out, and the handle must
            // still be visible there.
            const float expectedX = rig.xOf (c.loop > 0.5f ? 0.2f + 0.6f * c.scan : c.scan);
            const auto line = columnsOf (image, lineRow, transwaveColour);
            ASSERT_EQ (line.size(), 1u);
            EXPECT_NEAR (line[0], expectedX, 1.5f);
            // At mid-height the row crosses the wide part of the handle. The run is averaged into
            // one x, so a symmetrical shape has the same centre as the line above it.
            const auto diamond = columnsOf (image, (int) areaMid, transwaveColour);
            ASSERT_EQ (diamond.size(), 1u);
            EXPECT_NEAR (diamond[0], expectedX, 1.5f);

            // The press is 5 px from Loop In and so within the 12 px grab. Markers come before the
            // scan handle; otherwise they could not be moved at all in this mode.
            mouse.press (rig.xOf (0.2f) + 5.0f, areaMid);
            mouse.drag (rig.xOf (0.1f), areaMid);
            mouse.release (rig.xOf (0.1f), areaMid);
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.1f, 1e-5f);
        }
        else
        {
            EXPECT_NEAR (rig.get (ParamIDs::layer1::transwave::position), 0.5f, 1e-6f);
            // The click at 0.35 is 0.15 from Loop In and 0.45 from Loop Out, so Loop In lands on
            // it.
            EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.35f, 1e-5f) << "the nearer marker moved";
            EXPECT_TRUE (columnsOf (rig.render(), lineRow, transwaveColour).empty()) << "no handle drawn";
        }
    }
}

//==============================================================================
TEST (SampleWaveformPanel, FileDragsAreJudgedByTheFirstFileExtension)
{
    PanelRig rig;
    auto& panel = *rig.panel;

    struct Case { juce::StringArray files; bool accepted; };
    // None of these files exists, so the answer can come only from the name. Upper and lower case
    // do not matter, a name without a dot has no extension, only the last extension counts, and an
    // empty list is refused.
    const Case cases[] = {
        { { "/s/a.wav" }, true },     { { "/s/a.WAV" }, true },    { { "/s/a.Wave" }, true },
        { { "/s/a.aif" }, true },     { { "/s/a.AIFF" }, true },   { { "/s/a.FlAc" }, true },
        { { "/s/a.wav", "/s/b.txt" }, true },
        { { "/s/a.mp3" }, false },    { { "/s/a.ogg" }, false },   { { "/s/wav" }, false },
        { { "/s/a.wav.txt" }, false }, { { "/s/a.txt", "/s/b.wav" }, false }, { {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (panel.isInterestedInFileDrag (c.files), c.accepted) << c.files.joinIntoString (", ");
}

TEST (SampleWaveformPanel, DroppedWavLoadsThroughTheProcessorFirstFileOnly)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    RepaintCounter* repaints = new RepaintCounter (panel);
    panel.setCachedComponentImage (repaints);

    const auto first = rig.folder.getChildFile ("First Take.wav");
    const auto second = rig.folder.getChildFile ("second.wav");
    // The first file lasts 0.5 s and the second 1 s, so the length of the waveform shown later
    // tells which of the two was loaded.
    ASSERT_TRUE (writeAudioFile (first, burstSample (22050, 44100.0), 44100.0, 16).wasOk());
    ASSERT_TRUE (writeAudioFile (second, makeSine (1, 44100, 44100.0, 440.0, 0.5f), 44100.0, 16).wasOk());

    // The host's hook: load asynchronously with an empty asset reference.
    std::vector<juce::File> handed;
    // As in the rig, the old callback is copied into the new one before it is replaced, so the
    // dropped file is recorded and the real load still starts.
    panel.onFileDropped = [&, load = panel.onFileDropped] (const juce::File& f)
    {
        handed.push_back (f);
        load (f);
    };

    const juce::StringArray files { first.getFullPathName(), second.getFullPathName() };
    ASSERT_TRUE (panel.isInterestedInFileDrag (files));

    auto empty = rig.render();
    keepForInspection (empty, "waveform-empty");
    panel.fileDragEnter (files, 300, 60);
    auto hover = rig.render();
    keepForInspection (hover, "waveform-drop-hover");
    // The point lies 2 px inside the area's left edge, halfway down. The margin of 0.2 keeps a
    // faint change of colour from passing as an outline.
    EXPECT_GT (brightness (hover, areaLeft + 2.0f, areaMid), brightness (empty, areaLeft + 2.0f, areaMid) + 0.2f)
        << "the hover outline shows";
    panel.fileDragExit (files);
    EXPECT_EQ (rig.render().getPixelAt ((int) areaLeft + 2, (int) areaMid), empty.getPixelAt ((int) areaLeft + 2, (int) areaMid));

    panel.fileDragEnter (files, 300, 60);
    // Counted after the drag entered, so the repaint for the hover is not included and the
    // increase must come from the drop itself.
    const int before = repaints->requests;
    panel.filesDropped (files, 300, 60);
    EXPECT_GT (repaints->requests, before);
    EXPECT_EQ (rig.render().getPixelAt ((int) areaLeft + 2, (int) areaMid), empty.getPixelAt ((int) areaLeft + 2, (int) areaMid))
        << "the hover ends with the drop";

    ASSERT_EQ (handed.size(), 1u);
    EXPECT_EQ (handed[0], first);
    // A drop only starts the load. The panel must not switch files by itself, as the load runs
    // asynchronously and its result is not known yet.
    EXPECT_EQ (panel.getFile(), juce::File()) << "the panel waits for the loaded file";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.processor.isLoadingSample; }, 20000));
    EXPECT_EQ (rig.processor.getLoadedSampleFile(), first);

    // The editor points the panel at the loaded file; its waveform shows.
    panel.setFile (rig.processor.getLoadedSampleFile());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getThumbnail().isFullyLoaded(); }, 10000));
    EXPECT_NEAR (panel.getThumbnail().getTotalLength(), 0.5, 1e-6);
    const auto loaded = rig.render();
    keepForInspection (loaded, "waveform-loaded");
    EXPECT_FALSE (columnsOf (loaded, (int) areaMid, juce::Colour (0xff52e6ff), 60).empty()) << "the waveform is drawn";

    // Without a callback a drop does nothing.
    panel.onFileDropped = nullptr;
    panel.filesDropped ({ second.getFullPathName() }, 10, 10);
    // A load would start asynchronously, so the message loop gets some time to run before the
    // check that the first file is still the loaded one.
    runMessageLoopFor (50);
    EXPECT_EQ (rig.processor.getLoadedSampleFile(), first);
}

TEST (SampleWaveformPanel, ShowsFilesAndResetsTheZoomForANewOne)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    PanelMouse mouse (panel);
    const auto file = rig.showSample ("take.wav", 1.0);
    EXPECT_NEAR (panel.getThumbnail().getTotalLength(), 1.0, 1e-6);

    // The same file again (every change of the processor's documents sends
    // it) keeps the zoom.
    mouse.wheel (412.0f, areaMid, -1.0f);
    panel.setFile (file);
    EXPECT_FLOAT_EQ (panel.getViewEnd() - panel.getViewStart(), 0.75f);

    // The file rewritten under the same name (a new take) shows its new length.
    ASSERT_TRUE (writeAudioFile (file, burstSample (22050, 44100.0), 44100.0, 16).wasOk());
    // A file rewritten right after it was first written can end up with the same time stamp on a
    // file system with coarse times. Moving the time forward by 5 s makes sure the new take can be
    // told apart under its old name.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5.0));
    panel.setFile (file);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getThumbnail().isFullyLoaded(); }, 10000));
    EXPECT_NEAR (panel.getThumbnail().getTotalLength(), 0.5, 1e-6);

    // Another file resets the zoom; a missing one empties the waveform; clearing forgets the file.
    mouse.wheel (412.0f, areaMid, -1.0f);
    // The view was zoomed just before, so a span of 1 here can only come from the reset. The same
    // preparation is repeated before each of the following cases.
    rig.showSample ("other.wav", 0.25);
    EXPECT_EQ (panel.getViewEnd() - panel.getViewStart(), 1.0f);
    mouse.wheel (412.0f, areaMid, -1.0f);
    // This file was never written. The old waveform must go all the same, as it would otherwise be
    // shown for the wrong file.
    panel.setFile (rig.folder.getChildFile ("gone.wav"));
    EXPECT_EQ (panel.getThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ (panel.getViewEnd() - panel.getViewStart(), 1.0f);
    rig.showSample ("other.wav", 0.25);
    mouse.wheel (412.0f, areaMid, -1.0f);
    panel.clearFile();
    EXPECT_EQ (panel.getFile(), juce::File());
    EXPECT_EQ (panel.getThumbnail().getTotalLength(), 0.0);
    EXPECT_EQ (panel.getViewEnd() - panel.getViewStart(), 1.0f);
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
            // The presence of the ID is checked first, because `operator[]` would insert an entry
            // for an ID that was never published.
            ASSERT_TRUE (rig->windows.count (id)) << id;
            EXPECT_NEAR (rig->windows[id].lo, w.lo, 1e-5f) << id;
            EXPECT_NEAR (rig->windows[id].hi, w.hi, 1e-5f) << id;
        }
    };

    // The full view: every window is the full range, the shift's too.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig->windows.size() == 3; }, 2000));
    // The parameters' own ranges do not match the sample exactly, so the plain conversion of the
    // view would give a start window up to 1 / 0.99 and an end window from -0.01 / 0.99. In the
    // full view each window is expected to be exactly 0 to 1.
    expectWindows ({ 0, 1 }, { 0, 1 }, { 0, 1 });

    // A view about a tenth of the sample wide, panned to start near 0.4.
    for (int i = 0; i < 8; ++i)
        mouse.wheel (412.0f, areaMid, -1.0f);
    const float span = panel.getViewEnd() - panel.getViewStart();
    mouse.press (412.0f, areaMid, juce::ModifierKeys::middleButtonModifier);
    // Solves the pan for its distance: d px to the right lower the start by d / 800 * span. From a
    // start near 0.45 with a span of 0.1, reaching 0.4 takes about 399 px.
    mouse.drag (412.0f + (panel.getViewStart() - 0.4f) / span * areaWidth, areaMid);
    // The release is at another x than the last drag. The view is set by the drags, so the start
    // must still be near 0.4 afterwards.
    mouse.release (412.0f, areaMid);
    const float start = panel.getViewStart(), end = panel.getViewEnd();
    ASSERT_NEAR (start, 0.4f, 1e-3f);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig->windows[ParamIDs::layer1::sample::start].lo > 0.0f; }, 2000));
    // Windows are in normalised parameter values. Loop In covers 0 to 0.99, so 0.4 becomes 0.404.
    // Loop Out covers 0.01 to 1, so 0.4 becomes 0.39 / 0.99 = 0.394. The shift covers -1 to 1,
    // twice the sample's length, so its window is half the span wide and centred on 0.5, where the
    // shift is zero: about 0.475 to 0.525.
    expectWindows ({ start / 0.99f, end / 0.99f },
                   { (start - 0.01f) / 0.99f, (end - 0.01f) / 0.99f },
                   { 0.5f - span * 0.25f, 0.5f + span * 0.25f });

    // Nothing is sent again while the view stays.
    const int calls = rig->publishCalls;
    runMessageLoopFor (120);
    EXPECT_EQ (rig->publishCalls, calls);

    // Under an open overlay the panel stops drawing, but the windows follow the view.
    rig->window.getProperties().set ("kelmOverlayOpen", true);
    auto* repaints = new RepaintCounter (panel);
    panel.setCachedComponentImage (repaints);
    // The right-click returns the view to full while the overlay is open, which gives the panel a
    // new set of windows to publish.
    mouse.click (412.0f, areaMid, juce::ModifierKeys::rightButtonModifier);
    rig->set (ParamIDs::layer1::sample::start, 0.3f); // a region change that would be drawn
    // Taken after the click and the parameter write, so requests made directly by those two are
    // not counted. What remains are repaints from the message loop, where there must be none.
    const int requests = repaints->requests;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig->windows[ParamIDs::layer1::sample::start].lo == 0.0f; }, 2000));
    expectWindows ({ 0, 1 }, { 0, 1 }, { 0, 1 });
    runMessageLoopFor (120);
    EXPECT_EQ (repaints->requests, requests) << "no repaint under the overlay";

    rig->window.getProperties().set ("kelmOverlayOpen", false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints->requests > requests; }, 2000)) << "the region change shows once the overlay closes";

    // A zoomed panel that goes away leaves every target its full range.
    for (int i = 0; i < 8; ++i)
        mouse.wheel (412.0f, areaMid, -1.0f);
    // Waits until the zoomed windows have really been published. Otherwise the full ranges checked
    // below could be left over from before the zoom.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig->windows[ParamIDs::layer1::sample::loopShift].lo > 0.0f; }, 2000));
    // The message loop does not run between here and the check, so the panel has to publish the
    // full ranges directly while it is destroyed.
    rig->panel.reset();
    expectWindows ({ 0, 1 }, { 0, 1 }, { 0, 1 });
}

//==============================================================================
TEST (SampleWaveformPanel, PlayheadFollowsTheEngineWhileANotePlays)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    auto& processor = rig.processor;

    constexpr double rate = 44100.0;
    constexpr int block = 512;
    processor.setPlayConfigDetails (0, 2, rate, block);
    processor.prepareToPlay (rate, block);
    useDirectEngine (processor);

    const auto file = rig.folder.getChildFile ("played.wav");
    ASSERT_TRUE (writeAudioFile (file, burstSample ((int) (2.0 * rate), rate), rate, 16).wasOk());
    ASSERT_TRUE (loadSampleAndWait (processor, file));
    panel.setFile (processor.getLoadedSampleFile());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getThumbnail().isFullyLoaded(); }, 10000));

    juce::AudioBuffer<float> buffer (2, block);
    // Audio time passes only in here. The MIDI events go into the first block and the rest get an
    // empty buffer, so a note is started once however many blocks follow.
    auto play = [&] (int blocks, juce::MidiBuffer first = {})
    {
        for (int i = 0; i < blocks; ++i)
        {
            auto midi = i == 0 ? first : juce::MidiBuffer();
            processor.processBlock (buffer, midi);
        }
    };
    play ((int) (0.05 * rate / block)); // the engine router's fade to Direct

    auto* repaints = new RepaintCounter (panel);
    panel.setCachedComponentImage (repaints);
    // Lets repaints caused by loading and setup run out, so that the next 150 ms measure a panel
    // at rest.
    runMessageLoopFor (100);
    EXPECT_EQ (processor.getLayerEngine().getSamplePlayheadPosition(), -1.0f);
    const int idle = repaints->requests;
    runMessageLoopFor (150);
    EXPECT_EQ (repaints->requests, idle) << "nothing moves, nothing is repainted";
    EXPECT_FALSE (playheadX (rig.render(), playheadRow)) << "no playhead while silent";

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    std::vector<float> drawnAt;

    for (int step = 0; step < 3; ++step)
    {
        // The blocks are rendered before the message loop runs, so the playhead stands still while
        // the timer notices it and while the picture is compared with the engine's position. The
        // first step is longer and carries the note-on.
        play (step == 0 ? 40 : 30, step == 0 ? noteOn : juce::MidiBuffer());
        const int requests = repaints->requests;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints->requests > requests; }, 2000)) << "the timer repaints the moved playhead";

        const float playhead = processor.getLayerEngine().getSamplePlayheadPosition();
        ASSERT_GT (playhead, 0.0f);

        // Only the strips the playhead left and entered are repainted, the
        // new one around its line.
        const std::vector<juce::Rectangle<int>> repainted (repaints->areas.begin() + requests, repaints->areas.end());
        bool aroundTheLine = false;
        for (const auto& area : repainted)
        {
            // A repaint of the whole panel would also show the right picture, but at the timer's
            // rate it would redraw the waveform constantly. The width limit catches that.
            EXPECT_LE (area.getWidth(), 14) << area.toString();
            aroundTheLine = aroundTheLine || (area.getX() < (int) rig.xOf (playhead) && area.getRight() > (int) rig.xOf (playhead));
        }
        EXPECT_TRUE (aroundTheLine);

        const auto image = rig.render();
        keepForInspection (image, "waveform-playhead-" + juce::String (step));
        const auto x = playheadX (image, playheadRow);
        ASSERT_TRUE (x) << "step " << step;
        EXPECT_NEAR (*x, rig.xOf (playhead), 1.0f);
        drawnAt.push_back (*x);
    }

    EXPECT_GT (drawnAt[1], drawnAt[0] + 100.0f) << "30 blocks are about 0.17 of the sample, 140 px";
    EXPECT_GT (drawnAt[2], drawnAt[1] + 100.0f);

    processor.releaseResources();
}

//==============================================================================
TEST (SampleWaveformPanel, PaintsEveryColourThroughTheTheme)
{
    PanelRig rig;
    rig.showSample();
    rig.set (ParamIDs::layer1::sample::start, 0.25f);
    rig.set (ParamIDs::layer1::sample::end, 0.75f);

    const auto plain = rig.render();
    keepForInspection (plain, "waveform-region");
    keepForInspection (rig.panel->createComponentSnapshot (rig.panel->getLocalBounds(), true, 2.0f), "waveform-region-scale2");
    const auto in = columnsOf (plain, lineRow, loopInColour);
    const auto out = columnsOf (plain, lineRow, loopOutColour, 30);
    ASSERT_EQ (in.size(), 1u);
    EXPECT_NEAR (in[0], rig.xOf (0.25f), 1.0f);
    ASSERT_FALSE (out.empty());
    EXPECT_NEAR (out.back(), rig.xOf (0.75f), 1.0f);

    // The handles: Loop In's on the top edge, Loop Out's on the bottom edge.
    EXPECT_EQ (plain.getPixelAt ((int) rig.xOf (0.25f) + 3, (int) areaTop + 8), loopInColour);
    EXPECT_NE (plain.getPixelAt ((int) rig.xOf (0.25f) + 3, (int) (areaTop + areaHeight) - 8), loopInColour);
    EXPECT_EQ (plain.getPixelAt ((int) rig.xOf (0.75f) + 3, (int) (areaTop + areaHeight) - 8), loopOutColour);

    // Turning the magenta and background families turns the Loop In marker
    // and the background; amber (the Transwave handle) never turns.
    auto& theme = *rig.processor.theme;
    // Hues are given in degrees and turned from their defaults by different amounts, so a colour
    // drawn with the wrong family would not have the expected hue.
    theme.setHue (2, KelmTheme::defaultHue (2) - 90.0f);
    theme.setHue (4, KelmTheme::defaultHue (4) + 120.0f);
    rig.set (ParamIDs::layer1::engine::mode, 2.0f);
    rig.set (ParamIDs::layer1::transwave::position, 0.5f);
    const auto turned = rig.render();
    keepForInspection (turned, "waveform-themed");
    theme.setHue (2, KelmTheme::defaultHue (2));
    theme.setHue (4, KelmTheme::defaultHue (4));

    EXPECT_TRUE (columnsOf (turned, lineRow, loopInColour).empty());
    // The markers have not moved since the first render, so the x found there also finds the line
    // now that its colour can no longer be searched for.
    const auto marker = turned.getPixelAt ((int) in[0], lineRow);
    // Loop In's hue is about 312 degrees, so about 222 are expected. Adding 360 before the
    // remainder keeps the value positive for a base hue below 90, and 3 degrees allow for rounding
    // to 8-bit channels.
    EXPECT_NEAR (marker.getHue() * 360.0f, std::fmod (loopInColour.getHue() * 360.0f - 90.0f + 360.0f, 360.0f), 3.0f);
    const auto background = turned.getPixelAt ((int) areaLeft + 20, (int) areaTop + 4);
    // Hues run from 0 to 1 here, so the turn of 120 degrees is a third, and a difference above 0.2
    // is more than 72 degrees.
    EXPECT_GT (std::abs (background.getHue() - plain.getPixelAt ((int) areaLeft + 20, (int) areaTop + 4).getHue()), 0.2f);
    EXPECT_EQ (columnsOf (turned, lineRow, transwaveColour).size(), 1u) << "amber stays amber";
}

// A scaled window draws the waveform at its own resolution: one column of
// levels per pixel on the screen, not blocks of the logical pixels.
TEST (SampleWaveformPanel, ScaledWindowsDrawTheWaveformAtTheirOwnResolution)
{
    PanelRig rig;
    rig.showSample();
    const juce::Colour ink (0xff52e6ff);

    for (const int scale : { 1, 2, 3 })
    {
        SCOPED_TRACE (scale);
        const auto image = rig.panel->createComponentSnapshot (rig.panel->getLocalBounds(), true, (float) scale);
        keepForInspection (image, "waveform-resolution-x" + juce::String (scale));

        // Which rows of each screen column hold the waveform's ink.
        const int left = (int) areaLeft * scale + 8, right = (int) (areaLeft + areaWidth) * scale - 8;
        // The columns begin and end 8 screen pixels inside the area, which keeps the lines of the
        // markers at its two ends out of the count.
        const int top = (int) areaTop * scale, bottom = (int) (areaTop + areaHeight) * scale;
        auto inkOf = [&] (int x)
        {
            std::vector<bool> rows;
            for (int y = top; y < bottom; ++y)
                rows.push_back (channelsWithin (image.getPixelAt (x, y), ink, 60));
            return rows;
        };

        // Neighbouring screen columns inside one logical pixel: drawn as a
        // block they would always hold the same ink.
        int pairs = 0, differing = 0, inked = 0;
        // Starts at a multiple of the scale so that a group of columns lies within one logical
        // pixel. At scale 3 the left limit is 44 and the start 42, and columns 42, 43 and 44
        // belong together. An unaligned group would span two logical pixels and could differ even
        // if drawn in blocks.
        for (int x = left - left % scale; x + scale <= right; x += scale)
        {
            const auto first = inkOf (x);
            inked += std::count (first.begin(), first.end(), true) > 0 ? 1 : 0;

            // The other columns of the group are compared with its first, which makes scale - 1
            // pairs per logical pixel. At scale 1 there are none.
            for (int k = 1; k < scale; ++k, ++pairs)
                differing += inkOf (x + k) != first ? 1 : 0;
        }

        EXPECT_GT (inked, (right - left) / scale * 9 / 10) << "the waveform is drawn across the area";

        // Neighbours may be equal by chance where the waveform is smooth, so more than half of the
        // pairs must differ, not all of them.
        if (scale > 1)
            EXPECT_GT (differing, pairs / 2) << differing << " of " << pairs;
    }
}

TEST (SampleWaveformPanel, PlaceholderTextFitsTheArea)
{
    const juce::Colour textColour (0xff8396b6);

    for (const int width : { panelWidth, 300 })
    {
        SCOPED_TRACE (width);
        PanelRig rig;
        rig.panel->setSize (width, panelHeight);
        const auto image = rig.render();
        keepForInspection (image, "waveform-placeholder-" + juce::String (width));

        // The text's pixels sit on one line, centred in the area, clear of its edges.
        const auto inside = rig.panel->waveformBounds().toNearestInt().reduced (3);
        // The limits start out reversed, so the first matching pixel sets all four. `right` stays
        // at -1 if nothing matches, and the ASSERT below stops before the limits are used.
        int left = image.getWidth(), right = -1, topRow = image.getHeight(), bottomRow = -1;
        for (int y = inside.getY(); y < inside.getBottom(); ++y)
            for (int x = inside.getX(); x < inside.getRight(); ++x)
                if (channelsWithin (image.getPixelAt (x, y), textColour, 24))
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                    topRow = std::min (topRow, y);
                    bottomRow = std::max (bottomRow, y);
                }

        ASSERT_GE (right, 0) << "text drawn";
        EXPECT_GT (left, inside.getX() + 4) << "not cut at the left";
        EXPECT_LT (right, inside.getRight() - 4) << "not cut at the right";
        // Both side insets are equal, so the area's centre is also the panel's centre, at 412 for
        // the full width and 150 for the narrow one.
        EXPECT_NEAR ((left + right) * 0.5f, width * 0.5f, 3.0f);
        EXPECT_NEAR ((topRow + bottomRow) * 0.5f, areaMid, 4.0f);
        EXPECT_LT (bottomRow - topRow, 24) << "one line";
    }
}

TEST (SampleWaveformPanel, RegionFollowsTheEngineModulation)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    auto& processor = rig.processor;
    PanelMouse mouse (panel);

    constexpr double rate = 44100.0;
    constexpr int block = 512;
    processor.setPlayConfigDetails (0, 2, rate, block);
    processor.prepareToPlay (rate, block);
    useDirectEngine (processor);
    // The file is needed twice: `showSample` gives it to the panel for drawing, and the load gives
    // it to the engine, which produces the modulation offsets.
    ASSERT_TRUE (loadSampleAndWait (processor, rig.showSample()));

    // The mod wheel moves Loop In.
    rig.set (ParamIDs::layer1::sample::start, 0.2f);
    rig.set (ParamIDs::layer1::sample::end, 0.8f);
    rig.set (ParamIDs::modSlotEnabled[0], 1.0f);
    rig.set (ParamIDs::modSlotSource[0], 7.0f);
    rig.set (ParamIDs::modSlotDestination[0], 36.0f);
    rig.set (ParamIDs::modSlotAmount[0], 0.5f);

    juce::AudioBuffer<float> buffer (2, block);
    // The controller event is in the first block and the other blocks give the engine time to
    // apply it, about 0.23 s of audio in all.
    for (int i = 0; i < 20; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
        processor.processBlock (buffer, midi);
    }

    // The offset is read from the engine and not computed from the route's amount, so the test
    // compares the drawing with what the engine really does.
    const float offset = processor.getLayerEngine().getRegionModulationOffsets().start;
    ASSERT_GT (offset, 0.01f) << "the route moves the region";
    // Loop In has to remain left of Loop Out after modulation; otherwise the drawn region would be
    // limited and the marker would not be at 0.2 + offset.
    ASSERT_LT (0.2f + offset, 0.8f);

    auto* repaints = new RepaintCounter (panel);
    panel.setCachedComponentImage (repaints);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return repaints->requests > 0; }, 2000)) << "the timer sees the moved region";

    const auto image = rig.render();
    keepForInspection (image, "waveform-modulated-region");
    const auto ins = columnsOf (image, lineRow, loopInColour);
    ASSERT_EQ (ins.size(), 1u);
    EXPECT_NEAR (ins[0], rig.xOf (0.2f + offset), 1.5f);

    // Dragging the drawn marker writes the start that puts it under the cursor.
    mouse.press (ins[0], areaMid);
    mouse.drag (rig.xOf (0.5f), areaMid);
    mouse.release (rig.xOf (0.5f), areaMid);
    // The modulation is still active, so the written start has to be lower by the offset for the
    // marker to appear at 0.5.
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.5f - offset, 1e-5f);

    processor.releaseResources();
}

TEST (SampleWaveformPanel, BuiltWithoutAProcessor)
{
    // A parameter state and a Host of plain functions are all the panel needs.
    ParameterTestProcessor parameters;
    // The host's functions refer to these locals, and the panel calls one of them while it is
    // destroyed. They are therefore declared before the panel and outlive it.
    Kelmora::SampleWaveformPanel::RegionOffsets offsets;
    std::vector<juce::File> loaded;
    std::map<juce::String, Window> windows;

    Kelmora::SampleWaveformPanel::Host host;
    host.loadSample = [&] (const juce::File& file) { loaded.push_back (file); };
    // A negative position means that nothing is playing, the same value the engine gives while
    // silent.
    host.playhead = [] { return -1.0f; };
    host.regionOffsets = [&] { return offsets; };
    host.publishTargetWindow = [&] (const juce::String& id, float lo, float hi) { windows[id] = { lo, hi }; };

    juce::Component window;
    window.setSize (panelWidth + 40, panelHeight + 40);
    auto panel = std::make_unique<Kelmora::SampleWaveformPanel> (parameters.parameters, host);
    window.addAndMakeVisible (*panel);
    panel->setBounds (20, 20, panelWidth, panelHeight);

    auto* start = parameters.parameters.getParameter (ParamIDs::layer1::sample::start);
    start->setValueNotifyingHost (start->convertTo0to1 (0.2f));
    // The host function reads `offsets` by reference, so this change is seen at the panel's next
    // query without any notification. Loop In is then expected at 0.2 + 0.1 = 0.3.
    offsets.start = 0.1f;

    ASSERT_TRUE (runMessageLoopUntil ([&] { return windows.size() == 3; }, 2000)) << "the view reaches the host";
    EXPECT_EQ (windows[ParamIDs::layer1::sample::loopShift].lo, 0.0f);
    EXPECT_EQ (windows[ParamIDs::layer1::sample::loopShift].hi, 1.0f);

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    const auto ins = columnsOf (image, lineRow, loopInColour);
    ASSERT_EQ (ins.size(), 1u);
    EXPECT_NEAR (ins[0], panel->normalisedPositionToX (0.3f), 1.5f) << "Loop In drawn where the host's engine moved it";

    // Neither path exists. The panel hands on the first one without looking at the disk and leaves
    // any failure to the host.
    panel->filesDropped ({ "/samples/take.wav", "/samples/other.wav" }, 10, 10);
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loaded[0], juce::File ("/samples/take.wav"));

    windows.clear();
    // The view is the full one already, so the last windows had the same values. The panel must
    // send them again regardless, and the emptied map shows that it does.
    panel.reset();
    EXPECT_EQ (windows.size(), 3u) << "the full ranges go back to the host when the panel goes";
}

TEST (SampleWaveformPanel, AnswersTheMouseThroughAWindow)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    rig.showSample();
    rig.set (ParamIDs::layer1::sample::start, 0.2f);
    rig.set (ParamIDs::layer1::sample::end, 0.8f);
    // Declared after the rig, so the window leaves the desktop before the panel and its processor
    // are destroyed.
    ScopedDesktopWindow shown (rig.window, { 40, 40, panelWidth + 40, panelHeight + 40 });
    ASSERT_NE (panel.getPeer(), nullptr);

    // The synthetic mouse takes whole pixels, so a position can be off by up to half a pixel.
    // Marker checks here therefore allow one pixel, 1 / 800 of the sample.
    const auto at = [&] (float position, float y = areaMid) { return juce::Point<int> ((int) std::round (rig.xOf (position)), (int) y); };
    SyntheticMouse mouse;

    // Take Loop Out by its handle and drag it.
    mouse.moveTo (panel, at (0.8f, areaTop + areaHeight - 6.0f));
    EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    mouse.press (panel, at (0.8f, areaTop + areaHeight - 6.0f));
    mouse.dragTo (panel, at (0.7f));
    mouse.dragTo (panel, at (0.6f));
    mouse.release (panel, at (0.6f));
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::end), 0.6f, 1.0f / areaWidth);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.2f, 1e-6f);

    // Wheel down zooms in around the cursor.
    auto* peer = panel.getPeer();
    // Goes in through the peer, as the window system would, so the point has to be converted from
    // the panel's coordinates to those of the window. Deliveries straight to the panel would not
    // test whether events find it.
    const auto wheelAt = [&] (juce::Point<int> local, float deltaY)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = deltaY;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (&panel, local.toFloat()),
                                juce::Time::currentTimeMillis(), wheel);
    };
    const auto anchorPoint = at (0.4f);
    const float anchor = panel.xToNormalisedPosition ((float) anchorPoint.x);
    for (int i = 0; i < 4; ++i)
        wheelAt (anchorPoint, -0.25f);
    // Each event zooms by one full step although its delta is only -0.25, so four of them leave
    // 0.75 to the fourth power, about 0.316.
    EXPECT_NEAR (panel.getViewEnd() - panel.getViewStart(), std::pow (0.75f, 4.0f), 1e-5f);
    EXPECT_NEAR (panel.xToNormalisedPosition ((float) anchorPoint.x), anchor, 1e-5f);

    // The middle button pans, with the dragging hand meanwhile.
    const float start = panel.getViewStart();
    const float span = panel.getViewEnd() - start;
    mouse.press (panel, { 400, (int) areaMid }, juce::ModifierKeys::middleButtonModifier);
    mouse.dragTo (panel, { 300, (int) areaMid });
    // The cursor has to be checked before the release, as it returns to the resize cursor right
    // after it.
    EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    mouse.release (panel, { 300, (int) areaMid });
    EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    // The view starts at about 0.273, moves right by an eighth of its span to about 0.313 and ends
    // near 0.63. It reaches neither end of the sample, so the exact distance can be checked.
    EXPECT_NEAR (panel.getViewStart(), start + 100.0f / areaWidth * span, 1e-5f);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::end), 0.6f, 1.0f / areaWidth) << "panning moves no marker";

    // A right-click resets the zoom.
    mouse.click (panel, { 400, (int) areaMid }, SyntheticMouse::right);
    EXPECT_EQ (panel.getViewStart(), 0.0f);
    EXPECT_EQ (panel.getViewEnd(), 1.0f);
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
    auto& manager = processor.midiManager;
    // Builds the slot from the controller number and the target's index, which is looked up by
    // parameter ID so that the test does not depend on the order of the targets.
    auto mapped = [&] (int controller, const char* id)
    {
        KelmoraMidi::Slot slot;
        slot.cc = controller;
        slot.target = manager.targetIndexForId (id);
        slot.pickup = false;
        return slot;
    };
    manager.setSlot (0, mapped (20, ParamIDs::layer1::sample::start));
    manager.setSlot (1, mapped (21, ParamIDs::layer1::sample::loopShift));

    juce::AudioBuffer<float> buffer (2, block);
    // One block per event: the parameter has its new value when the call returns, without running
    // the message loop.
    auto send = [&] (int controller, int value)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
        processor.processBlock (buffer, midi);
    };

    // With the full view showing, both controllers set their parameters
    // over the whole range, as they do with no editor open.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.windows.size() == 3; }, 2000));
    struct Step { int controller, value; const char* id; float plain; };
    // Loop In gets 0.99 * value / 127, so 64 gives 0.499, and the shift gets 2 * value / 127 - 1,
    // so 64 gives 0.008. The two values of 64 come last on purpose: they leave both parameters
    // mid-range and both controllers at 64, which the relative part starts from.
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
    // The controllers follow the published windows and not the panel's view directly, so the zoom
    // has to arrive at the manager before anything is sent.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rig.windows[ParamIDs::layer1::sample::loopShift].lo > 0.0f; }, 2000));

    const float startBefore = rig.get (ParamIDs::layer1::sample::start);
    const float shiftBefore = rig.get (ParamIDs::layer1::sample::loopShift);
    send (20, 74);
    send (21, 74);
    // From 64 to 74 are 10 of 127 steps, and a span of 0.1 makes that about 0.0079. The shift
    // moves by the same amount: its window is half a span of a range that is 2 wide.
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start) - startBefore, 10.0f / 127.0f * span, 1e-4f);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::loopShift) - shiftBefore, 10.0f / 127.0f * span, 1e-4f);

    // With the panel gone, both are absolute again.
    rig.panel.reset();
    // The panel published full ranges while it was destroyed, so 127 sets the maximum directly. If
    // the zoomed window were still in force, a change from 74 to 127 would move the parameters by
    // only about 0.04.
    send (20, 127);
    send (21, 127);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::start), 0.99f, 1e-4f);
    EXPECT_NEAR (rig.get (ParamIDs::layer1::sample::loopShift), 1.0f, 1e-4f);

    processor.releaseResources();
}
