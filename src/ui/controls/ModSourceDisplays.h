#pragma once

// The live pictures of the modulation sources: a short history of a source's
// output (Trace), the large display of an LFO or wandering-source page
// (ScopeDisplay) and the small display of every source in the workspace's
// header (MiniDisplay), which also carries the drag payload with which sources
// are copied, swapped and assigned. Message thread only.

#include "ui/EditorTick.h"
#include "ui/controls/ModUi.h"
#include "ui/KelmTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace Kelmora::ModUi
{
/** The recent output of a source: up to 1024 points of time (seconds) and
    value. A value that does not move is stored once every 0.05 s, a moving
    one at every push; the oldest points give way once the ring is full. */
class Trace
{
public:
    struct Point
    {
        double time = 0.0;
        float value = 0.0f;
    };

    static constexpr int capacity = 1024;

    void push (double time, float value);

    /** The curve of the last `window` seconds before `now` in the area:
        resampled at one point per 1.5 px (at least 8 intervals), smoothed
        with a 20 ms Gaussian and drawn through quadratic midpoints. Empty
        for fewer than two points, an empty area or a history that starts at
        or after now. */
    juce::Path makePath (juce::Rectangle<float> area, double now, double window,
                         const std::function<float (float)>& map) const;

    int size() const noexcept { return count; }
    /** Point i in time order, 0 the oldest. */
    Point point (int i) const noexcept;
    double lastTime() const noexcept { return lastStoredTime; }
    float lastValue() const noexcept { return lastStoredValue; }

    /** True when the history covers everything from `since` on with one
        value: the curve of any window that starts after `since` is then a
        flat line at that value. */
    bool flatSince (double since, float value) const noexcept;

private:
    std::array<Point, capacity> points {};
    int writePosition = 0;
    int count = 0;
    double lastStoredTime = -1.0;
    float lastStoredValue = 0.0f;
};

/** The length in beats of one cycle of a synced LFO or wandering source:
    the division ("1/1" .. "1/64", "2 bars" .. "64 bars", clamped) times the
    feel (dotted x1.5, triplet x2/3). */
double divisionBeats (LongDivision division, Feel feel);

/** Whether a live display can be seen: it and its parents visible, in a
    window that is not minimised, and not under an overlay. Its ticks ask this
    many times a second: unlike the framework's isShowing(), which asks the
    display server about the window on every call (a round trip each), the
    window's minimised state is asked at most four times a second. Message
    thread only. */
bool shownUncovered (const juce::Component& component);

/** Strokes a path with a colour that fades in over the first 14 % of the
    area's width and out over the last 10 %. */
void strokeFaded (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area,
                  juce::Colour colour, const juce::PathStrokeType& stroke);

/** A sequencer's pattern as 16 bars (the level the engine plays, or the
    painted one without a live read-back), faint beyond the loop, the playing
    step (-1: none) lit when it lies inside the loop. */
void paintStepBars (juce::Graphics& g, juce::Rectangle<float> area, const Context& context, int sequencer,
                    int playingStep, juce::Colour colour);

/** The fixed hash the shape view draws Sample & Hold and Smooth Random
    from: a value in -1..1 per cycle number. */
float shapeHash (int cycle);

//==============================================================================
/** The large display of an LFO or wandering-source page. A click cycles the
    view: live waveform (the last 6 s), the LFO's shape from its settings, the
    live output as a level bar. It records at 60 Hz, also while hidden or
    covered, and repaints only when its picture can have changed. */
class ScopeDisplay : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    enum View
    {
        liveWaveform = 0,
        shape = 1,
        liveOutput = 2
    };

    ScopeDisplay (std::shared_ptr<const Context> context, SourceRef source);
    ~ScopeDisplay() override;

    /** True while the settings hide this kind's live output. */
    bool hiddenBySettings() const;
    /** Whether the source's output is unipolar. */
    bool unipolar() const;

    int getView() const noexcept { return view; }
    SourceRef getSource() const noexcept { return source; }
    const Trace& getTrace() const noexcept { return trace; }

    /** What the shape view spans: a number of cycles and its caption. */
    struct Span
    {
        double cycles = 1.0;
        juce::String caption;
    };
    static Span shapeSpan (bool synced, float rate, LongDivision division, Feel feel);

    /** One recording tick at a time in seconds of the high-resolution clock
        (the timer's tick records at the present time). */
    void tick (double now);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:

    /** What the picture shows, when it can be told without drawing; nothing
        for a picture that moves (a live curve that is not flat). */
    struct Picture
    {
        int view = 0;
        bool unipolar = false;
        float value = 0.0f;
        std::array<float, 7> shape {};
        juce::Rectangle<int> bounds;

        bool operator== (const Picture& o) const noexcept
        {
            return view == o.view && unipolar == o.unipolar && value == o.value && shape == o.shape && bounds == o.bounds;
        }
    };
    std::optional<Picture> currentPicture (double now) const;

    void paintLiveWaveform (juce::Graphics&, juce::Rectangle<float> plot, double now, juce::Colour colour) const;
    void paintShape (juce::Graphics&, juce::Rectangle<float> plot, juce::Rectangle<float> titleRow, juce::Colour colour) const;
    void paintLiveOutput (juce::Graphics&, juce::Rectangle<float> plot, juce::Colour colour) const;

    std::shared_ptr<const Context> context;
    SourceRef source;
    juce::SharedResourcePointer<KelmTheme::Manager> theme;
    int view = liveWaveform;
    bool lastStaticSetting = false;
    Trace trace;
    std::optional<Picture> painted;

    EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeDisplay)
};

//==============================================================================
/** The small display of a source in the workspace's header: the last 3 s of
    its output, or a sequencer's pattern. A click opens its page; a drag
    (after 5 px) carries the source to another source's display or tab, or to
    a matrix row; it is a drop target for such drags itself. */
class MiniDisplay : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::DragAndDropTarget
{
public:
    MiniDisplay (std::shared_ptr<const Context> context, SourceRef source);
    ~MiniDisplay() override;

    /** Opens the source's page; set by the workspace. */
    std::function<void()> onClick;

    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    bool isDropHighlighted() const noexcept { return dropHighlight; }
    SourceRef getSource() const noexcept { return source; }
    const Trace& getTrace() const noexcept { return trace; }

    /** The drag payload: "kmmod:<kind>:<index>:copy" or ":swap". */
    static juce::var describe (SourceRef source, bool swap);
    /** Reads a drag payload; false (and the arguments untouched) for anything
        else. The kind must be 0-2, the index is clamped to its kind, any
        fourth part but "swap" means copy. */
    static bool parse (const juce::var& payload, SourceRef& source, bool& swap);

    /** One recording tick at a time in seconds of the high-resolution clock
        (the timer's tick records at the present time). */
    void tick (double now);

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:

    /** The picture's state when it can be told without drawing; nothing while
        a live curve moves. */
    std::optional<juce::String> currentPicture (double now) const;

    std::shared_ptr<const Context> context;
    SourceRef source;
    Trace trace;
    bool selected = false;
    bool dropHighlight = false;
    bool rightButtonPress = false;
    bool dragStarted = false;
    std::optional<juce::String> painted;

    EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniDisplay)
};
} // namespace Kelmora::ModUi
