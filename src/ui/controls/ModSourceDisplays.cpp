/*
 * Two displays of modulation sources, a large scope with selectable views and a small draggable
 * tile, poll their source and draw it. Each tick pushes the source's live value into the display's
 * Trace. If the display can be seen, the tick then compares currentPicture() with the one the last
 * paint stored and repaints when they differ or when the picture is moving (no value). Painting
 * resamples and smooths the trace into a path, or draws the shape, level bar or step bars from the
 * shared Context. Dragging a tile carries a text payload that describe() writes and parse() reads,
 * and a drop hands both sources to applyDrop().
 */
#include "ui/controls/ModSourceDisplays.h"

#include "ui/OverlayGate.h"
#include "ui/controls/ModTransfers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Kelmora::ModUi
{
namespace
{
using KelmTheme::themed;

// The one clock for tick() and paint(): a trace stores these times and makePath() measures its
// window back from a later reading, so mixing in another clock would shift or empty the curve.
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// The curve and the still-picture test must use the same window. With a shorter one in the test,
// repainting would stop while older movement was still sliding out on the left.
constexpr double scopeWindowSeconds = 6.0;
constexpr double miniWindowSeconds = 3.0;
// How far before a window a flat history must reach for the curve drawn in
// it to be a flat line: the smoothing reaches 2.5 sigma (50 ms) back.
constexpr double flatMarginSeconds = 0.1;

constexpr juce::uint32 highlightColour = 0xffffe49b;
constexpr juce::uint32 frameFill = 0xff050812;
constexpr juce::uint32 outlineColour = 0xff365d8f;
constexpr juce::uint32 zeroLineColour = 0xff5d7598;
constexpr juce::uint32 captionColour = 0xffa8c9ea;

// Switches are read as floats, so on means the upper half of 0..1.
bool isOn (const Context& c, const char* id)
{
    return c.raw (id) >= 0.5f;
}

int rounded (const Context& c, const char* id)
{
    return juce::roundToInt (c.raw (id));
}

// An index above 0 selects the second sequencer and anything else the first, so the lookup stays
// inside the two entries it uses.
const SequencerIds& sequencerIds (const Context& c, int sequencer)
{
    return c.sequencers[sequencer > 0 ? 1 : 0];
}

/** The loop length of a sequencer: its length choice + the fewest steps,
    within the fewest steps..16; the fewest steps when unreadable. */
int loopLength (const Context& c, int sequencer)
{
    constexpr int fewest = ParameterLayout::fewestSteps;
    const auto* id = sequencerIds (c, sequencer).length;

    // Tested ahead of the read, so a missing length parameter gives the shortest loop instead of a
    // length made from whatever raw() returns for it.
    if (c.rawPointer (id) == nullptr)
        return fewest;

    return juce::jlimit (fewest, (int) ParamIDs::sequencerStepCount, rounded (c, id) + fewest);
}

/** The level a step bar shows: the engine's, else the painted one. */
int barLevel (const Context& c, int sequencer, int step)
{
    const int level = c.sequencerLevel != nullptr ? c.sequencerLevel (sequencer > 0 ? 1 : 0, step)
                                                  : rounded (c, sequencerIds (c, sequencer).steps[(size_t) step]);
    // The range 0..7 keeps a bar within its area (7 fills it) and makes a level one digit in
    // MiniDisplay's picture string.
    return juce::jlimit (0, 7, level);
}

// Without an engine callback the value is a constant 0, which in time makes the trace flat and
// lets the displays stop repainting.
float liveValue (const Context& c, SourceRef source)
{
    return c.sourceValue != nullptr ? c.sourceValue (c.matrixSourceFor (source)) : 0.0f;
}
} // namespace

//==============================================================================
bool shownUncovered (const juce::Component& component)
{
    // Climbs to the outermost parent, since the window peer is looked up there; one hidden
    // ancestor is enough to answer false.
    const juce::Component* top = &component;

    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;

        top = c;
    }

    auto* peer = top->getPeer();

    // No peer means the component is in no window on the desktop. Both tests run ahead of the
    // cached part, so only the minimised state can be up to 250 ms old.
    if (peer == nullptr || OverlayGate::isCovered (component))
        return false;

    // The last answers for a few windows (one per open editor), each kept for 250 ms.
    struct Answer
    {
        const juce::ComponentPeer* peer = nullptr;
        juce::uint32 askedAt = 0;
        bool minimised = false;
    };

    // Shared by the displays of every editor and changed without a lock, so calls must come from
    // one thread, the message thread.
    static std::array<Answer, 4> answers;
    static size_t nextAnswer = 0;
    const auto now = juce::Time::getMillisecondCounter();
    Answer* answer = nullptr;

    for (auto& a : answers)
        if (a.peer == peer)
            answer = &a;

    if (answer == nullptr)
    {
        // With no entry for this window, the slots are reused in turn. Clearing the peer forces a
        // new query below, whatever time the old entry held.
        answer = &answers[nextAnswer];
        nextAnswer = (nextAnswer + 1) % answers.size();
        answer->peer = nullptr;
    }

    // The subtraction is unsigned, so the age stays right when the millisecond counter wraps to 0.
    // Old peer pointers are only compared, not followed.
    if (answer->peer == nullptr || now - answer->askedAt >= 250)
        *answer = { peer, now, peer->isMinimised() };

    return ! answer->minimised;
}

//==============================================================================
void Trace::push (double time, float value)
{
    // A repeated value is stored at most once per 50 ms, which lets the ring reach further back; a
    // changed value is stored at once. A steady 0.5 pushed every 20 ms from 1.00 s is kept at
    // 1.00, 1.06 and 1.12.
    if (count > 0 && value == lastStoredValue && time - lastStoredTime < 0.05)
        return;

    points[(size_t) writePosition] = { time, value };
    writePosition = (writePosition + 1) % capacity;
    // Once the ring is full the count stays at capacity and each push overwrites the oldest point.
    count = juce::jmin (count + 1, capacity);
    lastStoredTime = time;
    lastStoredValue = value;
}

// Point 0 is the oldest and count - 1 the newest. With a capacity of 8, a full ring and
// writePosition 2, point 0 is (2 - 8 + 0 + 16) % 8 = 2, the slot the next push overwrites. Adding
// twice the capacity keeps the left side of % from going negative.
Trace::Point Trace::point (int i) const noexcept
{
    return points[(size_t) ((writePosition - count + i + 2 * capacity) % capacity)];
}

// Walks back from the newest point and answers true only if it reaches a point at or before
// `since` with exactly this value all the way. An empty or too short history is not flat, so
// callers go on repainting until it reaches far enough.
bool Trace::flatSince (double since, float value) const noexcept
{
    if (count == 0)
        return false;

    for (int i = count - 1; i >= 0; --i)
    {
        const auto p = point (i);

        if (p.value != value)
            return false;

        // The point at or before `since` carries the value into the window.
        if (p.time <= since)
            return true;
    }

    return false;   // the history starts after `since`
}

// Draws the last `window` seconds across the area, with `now` at the right edge; `map` turns a
// value into a y coordinate. The path is empty with fewer than two points, an area without size,
// or no stored time before `now`.
juce::Path Trace::makePath (juce::Rectangle<float> area, double now, double window,
                            const std::function<float (float)>& map) const
{
    juce::Path path;

    if (count < 2 || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return path;

    const double windowStart = now - window;
    // A history shorter than the window starts part of the way across instead of being stretched:
    // with 2 s stored in a 6 s window, the curve fills the right third.
    const double start = juce::jmax (windowStart, point (0).time);

    if (start >= now)
        return path;

    // Resample the history at n + 1 even times from start to now.
    const int n = juce::jmax (8, juce::roundToInt (area.getWidth() / 1.5f));
    const double dt = (now - start) / n;
    std::vector<float> samples ((size_t) n + 1);

    // Sample times only increase, so k moves forward and the history is walked once for the whole
    // curve.
    int k = 0;   // the stored point at or before the sample time

    for (int j = 0; j <= n; ++j)
    {
        const double t = start + dt * j;

        while (k + 1 < count && point (k + 1).time <= t)
            ++k;

        const auto a = point (k);

        // After the newest point its value is held, which carries a steady value up to `now`
        // although push() left out the repeats.
        if (k + 1 >= count || t <= a.time)
        {
            samples[(size_t) j] = a.value;   // after the newest point, or on a point
            continue;
        }

        const auto b = point (k + 1);

        if (b.time == a.time)
            samples[(size_t) j] = a.value;
        else
            samples[(size_t) j] = a.value + (b.value - a.value) * (float) ((t - a.time) / (b.time - a.time));
    }

    // A 20 ms Gaussian over the samples.
    const double sigma = 0.02 / juce::jmax (dt, 1.0e-6);

    // Sigma is counted in samples. An area 300 wide has n = 200; over a full 6 s that makes dt
    // 0.03 s, sigma 0.67 and the radius 2. With samples 40 ms or more apart the blur would hardly
    // reach a neighbour and is left out.
    if (sigma > 0.5)
    {
        const int radius = juce::jmin ((int) std::ceil (2.5 * sigma), 32);
        std::vector<float> weights ((size_t) (2 * radius + 1));

        for (int i = -radius; i <= radius; ++i)
            weights[(size_t) (i + radius)] = (float) std::exp (-(double) (i * i) / (2.0 * sigma * sigma));

        std::vector<float> smoothed (samples.size());

        for (int j = 0; j <= n; ++j)
        {
            double sum = 0.0, weightSum = 0.0;

            for (int i = -radius; i <= radius; ++i)
            {
                const double w = weights[(size_t) (i + radius)];
                // Past either end the end sample is repeated, so the curve doesn't sag towards
                // zero at its edges.
                sum += w * samples[(size_t) juce::jlimit (0, n, j + i)];
                weightSum += w;
            }

            smoothed[(size_t) j] = (float) (sum / weightSum);
        }

        samples.swap (smoothed);
    }

    std::vector<juce::Point<float>> points2 ((size_t) n + 1);

    for (int j = 0; j <= n; ++j)
    {
        const double t = start + dt * j;
        // Placed by time from the start of the window, not by index, which keeps a short history
        // at the right. The clamp absorbs rounding at the edges.
        const float x = juce::jlimit (area.getX(), area.getRight(),
                                      area.getX() + area.getWidth() * (float) ((t - windowStart) / window));
        points2[(size_t) j] = { x, map (samples[(size_t) j]) };
    }

    path.startNewSubPath (points2[0]);

    // Inner samples serve as control points and the pieces meet halfway between neighbours, so the
    // joins have no corners. Only the first and last samples are sure to lie on the curve.
    for (int j = 1; j < n; ++j)
    {
        const auto control = points2[(size_t) j];
        const auto end = (control + points2[(size_t) j + 1]) * 0.5f;
        path.quadraticTo (control, end);
    }

    path.lineTo (points2[(size_t) n]);
    return path;
}

//==============================================================================
double divisionBeats (LongDivision division, Feel feel)
{
    // Beats per division in the order of the LongDivision choices, so the two must be changed
    // together. A choice added without a length here would get 0.0, because missing entries are
    // zero-filled.
    static constexpr std::array<double, choiceNames<LongDivision>.size()> beats {
        4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 8.0, 16.0, 32.0, 64.0, 128.0, 256.0
    };
    // The clamp keeps an out-of-range division inside the table. A length of 1.0 then becomes 1.5
    // dotted and 0.667 as a triplet.
    const double length = beats[(size_t) indexOf (std::clamp (division, LongDivision::whole, lastChoice<LongDivision>))];

    if (feel == Feel::dotted)
        return length * 1.5;

    if (feel == Feel::triplet)
        return length * 2.0 / 3.0;

    return length;
}

// The stroke is transparent at the left and right edges of the area and has full colour between 14
// % and 90 % of its width, so on a plot 100 wide it fades in over 14 and out over 10.
void strokeFaded (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area,
                  juce::Colour colour, const juce::PathStrokeType& stroke)
{
    juce::ColourGradient gradient (colour.withAlpha (0.0f), area.getX(), 0.0f,
                                   colour.withAlpha (0.0f), area.getRight(), 0.0f, false);
    gradient.addColour (0.14, colour);
    gradient.addColour (0.9, colour);
    g.setGradientFill (gradient);
    g.strokePath (path, stroke);
}

void paintStepBars (juce::Graphics& g, juce::Rectangle<float> area, const Context& context, int sequencer,
                    int playingStep, juce::Colour colour)
{
    const int length = loopLength (context, sequencer);
    // The width is always split into 16, so bars keep their place when the loop length changes;
    // steps outside the loop are only dimmed.
    const float slot = area.getWidth() / 16.0f;
    const float barWidth = juce::jmax (slot - 1.0f, 1.0f);
    const auto playing = themed (highlightColour);

    for (int i = 0; i < 16; ++i)
    {
        const int level = barLevel (context, sequencer, i);
        // Level 0 still shows a bar, an eighth of the height, and level 7 fills it.
        const float height = (float) (level + 1) / 8.0f * area.getHeight();
        const bool inLoop = i < length;
        // A playing step of -1, or one beyond the loop, highlights nothing.
        const auto base = (inLoop && i == playingStep) ? playing : colour;

        g.setColour (base.withAlpha (inLoop ? 0.9f : 0.22f));
        g.fillRect (area.getX() + (float) i * slot + 0.5f, area.getBottom() - height, barWidth, height);
    }
}

// A repeatable pseudo-random level for a cycle: the same number gives the same result, so a random
// shape looks the same at each repaint. The remainder 0..65535 maps to -1..1, both ends included.
float shapeHash (int cycle)
{
    juce::uint32 m = (juce::uint32) cycle * 0x9e3779b1u + 0x9e3779b9u;
    m ^= m >> 15;
    m *= 0x85ebca77u;
    m ^= m >> 13;
    return (float) ((double) (m % 65536u) / 32767.5 - 1.0);
}

//==============================================================================
ScopeDisplay::ScopeDisplay (std::shared_ptr<const Context> sharedContext, SourceRef shownSource)
    : context (std::move (sharedContext)), source (shownSource)
{
    setTooltip (source.kind == SourceKind::wander
                    ? "Click to switch between the live waveform and the live output level."
                    : "Click to cycle the display: live waveform, the shape itself, then the live output level.");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // Remembered so that tick() acts only when the setting changes; a view chosen by a click then
    // lasts until the next change.
    lastStaticSetting = theme->settings.staticLfoDisplays;
    view = (lastStaticSetting && source.kind != SourceKind::wander) ? shape : liveWaveform;
    ticker.start (60, [this] { tick (nowSeconds()); });
}

ScopeDisplay::~ScopeDisplay()
{
    // The tick callback captures this, so it is stopped before the members it uses go away.
    ticker.stop();
}

bool ScopeDisplay::hiddenBySettings() const
{
    if (source.kind == SourceKind::lfo)
        return theme->settings.hideLfoLiveOutput;

    if (source.kind == SourceKind::wander)
        return theme->settings.hideWanderLiveOutput;

    return false;
}

bool ScopeDisplay::unipolar() const
{
    const auto& c = *context;

    if (source.kind == SourceKind::lfo)
        return isOn (c, c.lfos[(size_t) juce::jlimit (0, 3, source.index)].unipolar);

    if (source.kind == SourceKind::wander)
        return isOn (c, c.wanders[(size_t) juce::jlimit (0, 3, source.index)].unipolar);

    const auto* bipolar = sequencerIds (c, source.index).bipolar;
    // A sequencer without a polarity parameter counts as unipolar.
    return c.rawPointer (bipolar) == nullptr || ! isOn (c, bipolar);
}

// Chooses how many cycles the shape view shows and the caption for that length. Free: a rate of
// 2.5 gives 2.5 cycles in "1 second", and 1 or less gives one cycle. Synced: 0.5 beats gives 4 /
// 0.5 = 8 cycles in "1 bar", and 4 beats or more gives one cycle.
ScopeDisplay::Span ScopeDisplay::shapeSpan (bool synced, float rate, LongDivision division, Feel feel)
{
    Span span { 1.0, "1 cycle" };

    if (! synced)
    {
        if (rate > 1.0f)
            span = { (double) rate, "1 second" };
    }
    else
    {
        const double beats = divisionBeats (division, feel);

        if (beats < 4.0)
            span = { 4.0 / beats, "1 bar" };
    }

    // Very short divisions are cut to a drawable number: a 0.0625 beat triplet lasts 0.0417 beats,
    // or 96 per bar, and is shown as 32. Exactly 32 keeps its "1 bar" caption.
    if (span.cycles > 32.0)
        span = { 32.0, "32 cycles" };

    return span;
}

void ScopeDisplay::tick (double now)
{
    // Recorded ahead of the visibility test, so a covered display still has its history when it is
    // shown again.
    trace.push (now, liveValue (*context, source));

    const bool staticSetting = theme->settings.staticLfoDisplays;

    if (staticSetting != lastStaticSetting)
    {
        lastStaticSetting = staticSetting;

        if (source.kind != SourceKind::wander)
            view = staticSetting ? shape : liveWaveform;
    }

    if (! shownUncovered (*this))
        return;

    // A picture that cannot have changed since it was painted is not painted again.
    const auto picture = currentPicture (now);

    if (! picture.has_value() || ! painted.has_value() || ! (*picture == *painted))
        repaint();
}

// Describes what paint() would draw, for comparison with the last painted one. No value means a
// moving curve, which needs a repaint on each tick.
std::optional<ScopeDisplay::Picture> ScopeDisplay::currentPicture (double now) const
{
    Picture p;
    p.bounds = getLocalBounds();

    if (hiddenBySettings())
    {
        // A view number no real view has. The hidden scope repaints once to clear itself, then
        // stays equal until the setting is turned off.
        p.view = -1;
        return p;
    }

    p.view = view;
    p.unipolar = unipolar();

    if (view == liveOutput)
    {
        p.value = trace.size() > 0 ? trace.lastValue() : 0.0f;
        return p;
    }

    if (view == shape)
    {
        const auto& ids = context->lfos[(size_t) juce::jlimit (0, 3, source.index)];
        // These are the parameters paintShape() reads besides polarity. One newly used there must
        // be added here too, or changing it would not trigger a repaint.
        p.shape = { context->raw (ids.shape), context->raw (ids.mode), context->raw (ids.rate), context->raw (ids.division),
                    context->raw (ids.modifier), context->raw (ids.phase), 0.0f };
        return p;
    }

    // A live curve is a still picture only while the whole window is flat.
    const float value = trace.lastValue();

    if (! trace.flatSince (now - scopeWindowSeconds - flatMarginSeconds, value))
        return std::nullopt;

    p.value = value;
    return p;
}

void ScopeDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || hiddenBySettings())
        return;

    if (source.kind == SourceKind::wander)
        view = view == liveWaveform ? liveOutput : liveWaveform;
    else
        view = (view + 1) % 3;

    repaint();
}

void ScopeDisplay::paint (juce::Graphics& g)
{
    const double now = nowSeconds();
    // Stored ahead of the early return, so a hidden scope also has a painted picture to compare
    // with.
    painted = currentPicture (now);

    if (hiddenBySettings())
        return;

    const auto frame = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (themed (frameFill));
    g.fillRoundedRectangle (frame, 5.0f);
    g.setColour (themed (outlineColour));
    g.drawRoundedRectangle (frame, 5.0f, 1.0f);

    const auto titleRow = juce::Rectangle<float> (frame.getX() + 7.0f, frame.getY() + 3.0f,
                                                  juce::jmax (frame.getWidth() - 14.0f, 0.0f),
                                                  juce::jmin (juce::jmax (frame.getHeight() - 6.0f, 0.0f), 13.0f));
    static constexpr const char* titles[] { "LIVE WAVEFORM", "SHAPE", "LIVE OUTPUT" };
    g.setColour (themed (captionColour).withAlpha (0.75f));
    g.setFont (juce::Font (10.5f));
    g.drawText (titles[view], titleRow, juce::Justification::centredLeft, true);

    // The plot takes what is left under a title row of at most 13. A component 80 high has a frame
    // of 76, h = 66 and a plot 53 high.
    const float h = juce::jmax (frame.getHeight() - 10.0f, 0.0f);
    const float t = juce::jmin (h, 13.0f);
    const auto plot = juce::Rectangle<float> (frame.getX() + 7.0f, frame.getY() + 5.0f + t, titleRow.getWidth(), h - t);

    if (plot.getWidth() < 8.0f || plot.getHeight() < 8.0f)
        return;

    const auto colour = colourFor (source);

    if (view == shape)
        paintShape (g, plot, titleRow, colour);
    else if (view == liveOutput)
        paintLiveOutput (g, plot, colour);
    else
        paintLiveWaveform (g, plot, now, colour);
}

namespace
{
// Zero lies on the bottom edge for a unipolar source and in the middle for a bipolar one.
void paintZeroLine (juce::Graphics& g, juce::Rectangle<float> plot, bool unipolar)
{
    const float y = unipolar ? std::round (plot.getBottom()) : plot.getCentreY();
    g.setColour (themed (zeroLineColour).withAlpha (0.6f));
    g.fillRect (plot.getX(), y, plot.getWidth(), 1.0f);
}
} // namespace

void ScopeDisplay::paintLiveWaveform (juce::Graphics& g, juce::Rectangle<float> plot, double now, juce::Colour colour) const
{
    const bool isUnipolar = unipolar();
    paintZeroLine (g, plot, isUnipolar);

    const auto path = trace.makePath (plot, now, scopeWindowSeconds, [plot, isUnipolar] (float v)
    {
        // Bipolar -1..1 is moved to 0..1, so 0 lands on the centre line; unipolar values are used
        // as they are.
        const float u = isUnipolar ? v : v * 0.5f + 0.5f;
        return plot.getBottom() - juce::jlimit (0.0f, 1.0f, u) * plot.getHeight();
    });

    if (path.isEmpty())
        return;

    strokeFaded (g, path, plot, colour.withAlpha (0.25f),
                 juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    strokeFaded (g, path, plot, colour,
                 juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void ScopeDisplay::paintShape (juce::Graphics& g, juce::Rectangle<float> plot, juce::Rectangle<float> titleRow,
                               juce::Colour colour) const
{
    const auto& c = *context;
    const auto& ids = c.lfos[(size_t) juce::jlimit (0, 3, source.index)];
    const auto lfoShape = choiceAt<LfoShape> (rounded (c, ids.shape));
    const bool synced = c.rawPointer (ids.mode) != nullptr && isOn (c, ids.mode);
    const double phase = c.raw (ids.phase);

    const auto span = shapeSpan (synced, c.raw (ids.rate), choiceAt<LongDivision> (rounded (c, ids.division)),
                                 choiceAt<Feel> (rounded (c, ids.modifier)));
    const double cycles = span.cycles;

    paintZeroLine (g, plot, unipolar());

    // Two points per pixel, and at least 64, keep steep edges steep.
    const int n = juce::jmax (64, 2 * juce::roundToInt (plot.getWidth()));
    juce::Path path;

    for (int i = 0; i <= n; ++i)
    {
        const double pos = (double) i * cycles / n;
        // Phase is a fraction of a cycle and p the position within the cycle: phase 0.25 at
        // position 1.5 gives 1.75, so p = 0.75.
        const double raw = phase + pos;
        const double p = raw - std::floor (raw);
        const int cycle = (int) std::floor (juce::jmin (cycles - 1.0e-9, pos));
        double v = 0.0;

        switch (lfoShape)
        {
            case LfoShape::triangle: v = 1.0 - 4.0 * std::abs (p - 0.5); break;
            case LfoShape::sawUp: v = 2.0 * p - 1.0; break;
            case LfoShape::sawDown: v = 1.0 - 2.0 * p; break;
            case LfoShape::square: v = p < 0.5 ? 1.0 : -1.0; break;
            case LfoShape::sampleAndHold: v = shapeHash (cycle); break;
            case LfoShape::smoothRandom:
            {
                const double from = shapeHash (cycle), to = shapeHash (cycle + 1);
                v = from + (to - from) * p * p * (3.0 - 2.0 * p);
                break;
            }
            case LfoShape::sine:
            default: v = std::sin (juce::MathConstants<double>::twoPi * p); break;
        }

        const float x = plot.getX() + (float) i * plot.getWidth() / (float) n;
        // The shape spans the full height in either polarity; only the zero line moves.
        const float y = plot.getBottom() - juce::jlimit (0.0f, 1.0f, (float) (v * 0.5 + 0.5)) * plot.getHeight();

        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    g.setColour (colour.withAlpha (0.25f));
    g.strokePath (path, juce::PathStrokeType (4.0f));
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.6f));

    g.setColour (themed (captionColour).withAlpha (0.6f));
    g.setFont (juce::Font (10.0f));
    g.drawText (span.caption, titleRow, juce::Justification::centredRight, true);
}

void ScopeDisplay::paintLiveOutput (juce::Graphics& g, juce::Rectangle<float> plot, juce::Colour colour) const
{
    const float boxHeight = juce::jmin (plot.getHeight(), 44.0f);
    const auto box = plot.withSizeKeepingCentre (plot.getWidth(), boxHeight);
    g.setColour (themed (outlineColour));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    const auto inside = box.reduced (2.0f);
    // Polarity sets both the scale and where the bar starts: unipolar grows from the left edge,
    // bipolar from the centre. A bipolar -0.5 gives u = 0.25, a bar a quarter of the inside width
    // to the left of the centre.
    const bool isUnipolar = unipolar();
    const float value = trace.size() > 0 ? trace.lastValue() : 0.0f;
    const float u = juce::jlimit (0.0f, 1.0f, isUnipolar ? value : value * 0.5f + 0.5f);
    juce::Rectangle<float> bar;

    if (isUnipolar)
    {
        bar = inside.withWidth (u * inside.getWidth());
    }
    else
    {
        const float centre = std::round (inside.getCentreX());
        g.setColour (themed (zeroLineColour));
        g.fillRect (centre, inside.getY(), 1.0f, box.getBottom() - 2.0f - inside.getY());

        bar = u >= 0.5f ? juce::Rectangle<float> (centre, inside.getY(), (u - 0.5f) * inside.getWidth(), inside.getHeight())
                        : juce::Rectangle<float> (centre - (0.5f - u) * inside.getWidth(), inside.getY(),
                                                  (0.5f - u) * inside.getWidth(), inside.getHeight());
    }

    if (bar.getWidth() > 0.0f)
    {
        g.setColour (colour.withAlpha (0.85f));
        g.fillRoundedRectangle (bar, 2.0f);
    }
}

//==============================================================================
MiniDisplay::MiniDisplay (std::shared_ptr<const Context> sharedContext, SourceRef shownSource)
    : context (std::move (sharedContext)), source (shownSource)
{
    setTooltip (nameFor (source)
                + ". Click to open its page. Drag onto another source's display or tab to copy these settings there; "
                  "right-drag onto one of the same kind to swap the two. Between different kinds only the settings they "
                  "share (timing, polarity, retrigger) are copied. Drag onto a Matrix row to use it as that row's source.");
    ticker.start (30, [this] { tick (nowSeconds()); });
}

MiniDisplay::~MiniDisplay()
{
    ticker.stop();
}

void MiniDisplay::setSelected (bool shouldBeSelected)
{
    if (selected == shouldBeSelected)
        return;

    selected = shouldBeSelected;
    repaint();
}

// Writes four fields, such as "kmmod:1:3:swap": tag, kind, index and action. parse() must be
// changed along with it.
juce::var MiniDisplay::describe (SourceRef source, bool swap)
{
    return juce::String ("kmmod:") + juce::String ((int) source.kind) + ":" + juce::String (source.index) + ":"
           + (swap ? "swap" : "copy");
}

// Returns false and leaves both outputs untouched for another tag, a wrong number of fields or an
// unknown kind, so drags from elsewhere are ignored.
bool MiniDisplay::parse (const juce::var& payload, SourceRef& source, bool& swap)
{
    const auto text = payload.toString();
    juce::StringArray parts;
    parts.addTokens (text, ":", {});

    if (text.isEmpty() || parts.size() != 4 || parts[0] != "kmmod")
        return false;

    const int kind = parts[1].getIntValue();

    if (kind < 0 || kind > 2)
        return false;

    // An index out of range is clamped, not refused: "kmmod:2:7:copy" gives index 1, the last for
    // kind 2.
    const int index = juce::jlimit (0, kind == 2 ? 1 : 3, parts[2].getIntValue());
    source = { (SourceKind) kind, index };
    swap = parts[3] == "swap";
    return true;
}

void MiniDisplay::tick (double now)
{
    trace.push (now, liveValue (*context, source));

    if (! shownUncovered (*this))
        return;

    const auto picture = currentPicture (now);

    if (! picture.has_value() || ! painted.has_value() || *picture != *painted)
        repaint();
}

// The same test as the scope's, held as text: size, selection and drop highlight, then the step
// levels or the flat value. A sequencer always has a value here, since its bars change only with
// what is listed.
std::optional<juce::String> MiniDisplay::currentPicture (double now) const
{
    juce::String state;
    state << getWidth() << "x" << getHeight() << (selected ? "s" : "") << (dropHighlight ? "h" : "") << ":";

    if (source.kind == SourceKind::stepSequencer)
    {
        const auto& c = *context;
        const int length = loopLength (c, source.index);
        const int playing = c.sequencerStep != nullptr ? c.sequencerStep (source.index > 0 ? 1 : 0) : -1;

        for (int i = 0; i < 16; ++i)
            state << barLevel (c, source.index, i);

        // The playing step shows only inside the loop.
        state << ":" << length << ":" << (playing >= 0 && playing < length ? playing : -1);
        return state;
    }

    const float value = trace.lastValue();

    if (! trace.flatSince (now - miniWindowSeconds - flatMarginSeconds, value))
        return std::nullopt;

    return state << juce::String (value, 7);
}

bool MiniDisplay::isInterestedInDragSource (const SourceDetails& details)
{
    SourceRef dragged;
    bool swap = false;
    // A tile refuses its own source, so dropping it back on itself does nothing.
    return parse (details.description, dragged, swap) && dragged != source;
}

void MiniDisplay::itemDragEnter (const SourceDetails& details)
{
    SourceRef dragged;
    bool swap = false;

    if (parse (details.description, dragged, swap))
    {
        dropHighlight = true;
        repaint();
    }
}

void MiniDisplay::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void MiniDisplay::itemDropped (const SourceDetails& details)
{
    // Clears the highlight itself, not relying on an itemDragExit() to follow the drop.
    dropHighlight = false;
    repaint();

    SourceRef dragged;
    bool swap = false;

    if (parse (details.description, dragged, swap))
        applyDrop (*context, dragged, source, swap);
}

void MiniDisplay::mouseDown (const juce::MouseEvent& e)
{
    // The button is remembered from the press, as it later decides between copy and swap and
    // whether a release counts as a click.
    rightButtonPress = e.mods.isRightButtonDown();
    dragStarted = false;
}

void MiniDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || e.getDistanceFromDragStart() < 5)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    // Without a container dragStarted stays false, so releasing the left button still counts as a
    // click.
    if (container == nullptr)
        return;

    dragStarted = true;
    container->startDragging (describe (source, rightButtonPress), this, juce::ScaledImage(), false);
}

void MiniDisplay::mouseUp (const juce::MouseEvent&)
{
    // A press that moved less than 5 pixels is still a click; a right press without a drag does
    // nothing.
    if (! dragStarted && ! rightButtonPress && onClick != nullptr)
        onClick();

    dragStarted = false;
}

void MiniDisplay::paint (juce::Graphics& g)
{
    const double now = nowSeconds();
    painted = currentPicture (now);

    const auto frame = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (themed (frameFill));
    g.fillRoundedRectangle (frame, 3.0f);

    const auto plot = frame.reduced (2.5f);
    const auto colour = colourFor (source);

    if (source.kind == SourceKind::stepSequencer)
    {
        const int playing = context->sequencerStep != nullptr ? context->sequencerStep (source.index > 0 ? 1 : 0) : -1;
        paintStepBars (g, plot, *context, source.index, playing, colour);
    }
    else
    {
        const auto path = trace.makePath (plot, now, miniWindowSeconds, [plot] (float v)
        {
            // The tile always uses the bipolar scale, so a unipolar source moves in the upper half
            // only.
            return plot.getBottom() - juce::jlimit (0.0f, 1.0f, v * 0.5f + 0.5f) * plot.getHeight();
        });

        if (! path.isEmpty())
            strokeFaded (g, path, plot, colour,
                         juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The drop highlight takes precedence over the selection outline, so a selected tile still
    // shows that it accepts a drop.
    if (dropHighlight)
    {
        g.setColour (themed (highlightColour));
        g.drawRoundedRectangle (frame, 3.0f, 2.0f);
    }
    else if (selected)
    {
        g.setColour (colour);
        g.drawRoundedRectangle (frame, 3.0f, 1.6f);
    }
    else
    {
        g.setColour (themed (outlineColour));
        g.drawRoundedRectangle (frame, 3.0f, 1.0f);
    }
}
} // namespace Kelmora::ModUi
