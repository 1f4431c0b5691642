// The loose thread of the easter-egg overlay, and everything the overlay
// paints: logo flicker, holes, bitten labels, eggs, grubs, the thread, its
// message and the moths, with the areas each tick repaints.

#include "ui/settings/EasterEggOverlay.h"

#include "ui/settings/EasterEggBackdrop.h"
#include "ui/settings/EasterEggGeometry.h"
#include "ui/KelmTheme.h"

#include <cmath>

namespace Kelmora
{
namespace
{
using Point = juce::Point<float>;
using EasterEggGeometry::pi;
using EasterEggGeometry::twoPi;

// Eases 0..1 onto 0..1 with no slope at either end: 0.25 gives about 0.156, 0.5 gives 0.5. It does
// not limit its input (2 would give -4), so a value that may leave 0..1 goes through clamp01
// first.
float smoothstep (float x)
{
    return x * x * (3.0f - 2.0f * x);
}

float clamp01 (float x)
{
    return juce::jlimit (0.0f, 1.0f, x);
}

// Scrambles an integer into a repeatable fraction from 0 to 1, both ends included, using the low
// 16 bits of the result. The same input gives the same value on every paint, so hole shapes and
// flicker steps need no stored random numbers.
float mix (juce::uint32 x)
{
    x ^= x >> 15;
    x *= 0x9e3779b1u;
    x ^= x >> 13;
    return (float) (x & 0xffffu) / 65535.0f;
}

constexpr juce::uint32 threadColdArgb = 0xff57d8ff;
constexpr juce::uint32 threadHotArgb = 0xffff55db;
constexpr juce::uint32 holeFillArgb = 0xff04060e;
constexpr juce::uint32 holeRimArgb = 0xff52e6ff;
constexpr juce::uint32 messageBackgroundArgb = 0xff04060e;
constexpr juce::uint32 mothArgb = 0xffd9cfb8;
constexpr juce::uint32 eggArgb = 0xfff7f4ea;
constexpr juce::uint32 shellArgb = 0xfff2eee2;
constexpr juce::uint32 grubBodyArgb = 0xffeee6c9;
constexpr juce::uint32 grubHeadArgb = 0xff8a6a4a;

// Draws with the clip reduced to one item's area. A window's clip is often a
// list of many small areas (this overlay's own dirty areas); every drawing
// operation would otherwise work through all of them.
template <typename Draw>
void withinArea (juce::Graphics& g, juce::Rectangle<int> area, Draw&& draw)
{
    // An item outside the clip costs no saved state and never runs its draw callback.
    if (area.isEmpty() || ! g.clipRegionIntersects (area))
        return;

    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    draw();
}

// Rounds outward to whole pixels: a centre of 10.5 with half 4 spans 6.5 to 14.5 and becomes 6 to
// 15.
juce::Rectangle<int> squareAround (Point centre, float half)
{
    return juce::Rectangle<float> (centre.x - half, centre.y - half, 2.0f * half, 2.0f * half).getSmallestIntegerContainer();
}

// The area a hole's fill and rim are drawn in.
juce::Rectangle<int> holeArea (const juce::Path& outline)
{
    return outline.getBounds().expanded (2.0f).getSmallestIntegerContainer();
}

// The area of a bitten label the overlay draws in, in its own coordinates.
juce::Rectangle<int> labelArea (const juce::Component& overlay, const juce::Component& label)
{
    return overlay.getLocalArea (&label, label.getLocalBounds().toFloat()).expanded (2.0f).getSmallestIntegerContainer();
}

// Used both for the area a tick repaints and for the clip in paint, so the two agree. The larger
// factor leaves a disco moth room to swing and hop. At size 20 and scale 1 a disco moth gets 30,
// the others 23.
float mothHalfSide (const EasterEggOverlay::Moth& m)
{
    return m.size * (m.kind == EasterEggOverlay::discoMoth ? 1.25f : 0.9f) * m.scale + 5.0f;
}

// Compares the things of a list, in order, with how each was last drawn.
// Where one looks different, or came or went, calls changed() with the area
// it covered (when it was drawn) and the area it covers now, and keeps its
// new look. sameAs (i, look) tells whether thing i still looks so; lookOf (i)
// makes its look; areaOf (look) is the area a look covers.
template <typename Drawn, typename SameAs, typename LookOf, typename AreaOf, typename Changed>
void follow (Drawn& drawn, size_t count, SameAs&& sameAs, LookOf&& lookOf, AreaOf&& areaOf, Changed&& changed)
{
    // Hidden things have an empty area, so showing or hiding one reports just the side that covers
    // pixels.
    const auto report = [&] (juce::Rectangle<int> area)
    {
        if (! area.isEmpty())
            changed (area);
    };

    for (size_t i = 0; i < count; ++i)
    {
        if (i < drawn.looks.size())
        {
            // Things are matched by index alone. After a removal in the middle, each later index
            // holds another thing, which is reported if its look differs from the one kept there.
            if (sameAs (i, drawn.looks[i]))
                continue;

            // The old area has to go out before it is overwritten. The new one follows at the end
            // of the loop body, so a thing that moved is erased in one place and drawn in the
            // other.
            report (drawn.areas[i]);
            drawn.looks[i] = lookOf (i);
            drawn.areas[i] = areaOf (drawn.looks[i]);
        }
        else
        {
            drawn.looks.push_back (lookOf (i));
            drawn.areas.push_back (areaOf (drawn.looks.back()));
        }

        report (drawn.areas[i]);
    }

    // Entries past the current count stand for things that went away. Their last areas are
    // reported before the lists shrink, or their pixels would stay on screen.
    for (size_t i = count; i < drawn.looks.size(); ++i)
        report (drawn.areas[i]);

    // Looks and areas are parallel lists, and the hole painting indexes both with one counter, so
    // they must keep the same length.
    drawn.looks.resize (count);
    drawn.areas.resize (count);
}

// Joins areas that overlap or nearly touch when their union is not much
// larger than the two: a window keeps its areas to repaint in a list whose
// every addition goes through the whole list, and a cluster of eggs or a pair
// of moths is then one area instead of dozens.
void mergeNearbyAreas (std::vector<juce::Rectangle<int>>& areas)
{
    // Widened to 64 bits before multiplying, so a large union cannot overflow an int.
    const auto size = [] (juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); };
    std::vector<juce::Rectangle<int>> merged;
    merged.reserve (areas.size());

    for (auto area : areas)
    {
        if (area.isEmpty())
            continue;

        // Each join makes the area larger, so it may now reach entries that were too far away
        // before. The search therefore starts again until a full pass joins nothing.
        bool joined = true;

        while (joined)
        {
            joined = false;

            for (auto it = merged.begin(); it != merged.end(); ++it)
            {
                const auto both = it->getUnion (area);

                // Two 10 by 10 squares at x 0 and 12 in one row have a union of 220 against a
                // limit of 400 and are joined. Set off diagonally by 12 both ways, the union is
                // 484 and they stay apart.
                if (it->expanded (4).intersects (area) && size (both) <= 2 * (size (*it) + size (area)))
                {
                    area = both;
                    // Erasing invalidates the iterator, so the loop must be left at once. The
                    // joined area is added again only after the search has settled.
                    merged.erase (it);
                    joined = true;
                    break;
                }
            }
        }

        merged.push_back (area);
    }

    areas = std::move (merged);
}

const char* const firstMessage = "DO NOT PULL THIS THREAD";
const char* const secondMessage = "SERIOUSLY";
const char* const lastMessage = "YOU HAVE COMPROMISED THE FABRIC OF THIS DIMENSION AND PUT THE RICH SPECTRAL FLEECE OF ENCHANTMENT IN PERIL.";
} // namespace

//==============================================================================
// The thread.

Point EasterEggOverlay::threadAnchor() const
{
    // Fractions of the logo's size keep the thread at the same spot of the logo at any window
    // scale. A 400 by 200 logo at the origin puts the anchor at (274.8, 124).
    const auto l = logo().toFloat();
    return { l.getX() + 0.687f * l.getWidth(), l.getY() + 0.62f * l.getHeight() };
}

Point EasterEggOverlay::threadRestTip() const
{
    const auto l = logo().toFloat();
    // The sway follows the logo's height within limits: 1.5 pixels to each side at height 220,
    // never under 0.75 or over 3. It depends on the clock, so the tip moves even while nobody
    // touches it.
    const float sway = 1.5f * juce::jlimit (0.5f, 2.0f, l.getHeight() / 220.0f) * std::sin (1.7f * (float) clock);
    return threadAnchor() + Point (0.019f * l.getWidth() + sway, 0.1f * l.getHeight());
}

double EasterEggOverlay::rewindLength() const
{
    // Reads the hold time stored by releaseThread, so it describes the latest release. A thread
    // held for 20 or more snaps back faster.
    return heldFor >= 20.0 ? 0.35 : 0.9;
}

float EasterEggOverlay::rewindProgress() const
{
    // The limit holds the result at 1 once the time is over, until threadBookkeeping ends the
    // rewind.
    return clamp01 ((float) ((clock - releaseTime) / rewindLength()));
}

Point EasterEggOverlay::threadTip() const
{
    if (threadGrabbed)
        return dragPoint;

    const auto rest = threadRestTip();

    if (threadRewinding)
    {
        const float p = rewindProgress();
        // k is the share of the pull still left: 1 at the start and 0 at the end, so the tip
        // leaves the release point and reaches the rest point without a jump. The sine makes it
        // run ahead, then lag: at p = 0.2 k is 0.8 instead of 0.896, at 0.6 it is 0.4 instead of
        // 0.352.
        const float k = 1.0f - smoothstep (p) - 0.12f * (1.0f - p) * std::sin (2.5f * pi * p);
        return rest + (releasePoint - rest) * k;
    }

    return rest;
}

float EasterEggOverlay::unravelAmount() const
{
    // The pull as 0..1, which drives the message, the thread's colour and its waves. Full tension
    // takes 55 percent of the overlay's width, but at least 200 pixels: at width 1000, a pull of
    // 275 gives 0.5.
    if (threadGrabbed)
        return clamp01 (threadAnchor().getDistanceFrom (dragPoint) / juce::jmax (0.55f * (float) getWidth(), 200.0f));

    // Easing the tension stored at release back to zero plays the message and colours backwards
    // during the rewind.
    if (threadRewinding)
        return releaseTension * (1.0f - smoothstep (rewindProgress()));

    return 0.0f;
}

float EasterEggOverlay::threadVisibility() const
{
    // A held or rewinding thread stays fully visible even when its 60 run out or the logo becomes
    // too small, so it cannot vanish in the middle of a pull.
    if (threadGrabbed || threadRewinding)
        return 1.0f;

    const auto l = logo();

    if (l.isEmpty() || l.getWidth() < 40)
        return 0.0f;

    const double age = clock - threadShownAt;

    if (age < 0.0 || age > 60.0)
        return 0.0f;

    // The smaller of a fade-in over the first 0.5 and a fade-out over the last 3 of the 60. At age
    // 0.25 this is 0.5, at age 59 about 0.26.
    float v = juce::jmin (smoothstep (clamp01 (2.0f * (float) age)), smoothstep (clamp01 ((float) (60.0 - age) / 3.0f)));

    // A value of zero or less means no fade is planned. A start still in the future gives a
    // negative quotient, which clamps to 0 and leaves the thread fully visible until then.
    if (threadFadeFrom > 0.0)
        v *= 1.0f - smoothstep (clamp01 ((float) (clock - threadFadeFrom) / 1.5f));

    return v;
}

bool EasterEggOverlay::hitTest (int x, int y)
{
    // While the thread is held the overlay claims every point. Otherwise it claims only the
    // surroundings of the thread's two ends, so clicks elsewhere reach the components below.
    if (threadGrabbed)
        return true;

    // A thread that has nearly faded out can no longer be caught, nor can one that blocked()
    // covers.
    if (threadVisibility() <= 0.2f || blocked())
        return false;

    const Point p ((float) x, (float) y);
    return p.getDistanceFrom (threadTip()) < 13.0f || p.getDistanceFrom (threadAnchor()) < 6.0f;
}

void EasterEggOverlay::mouseDown (const juce::MouseEvent& e)
{
    threadGrabbed = true;
    // Catching the thread during a rewind cancels that rewind, and threadBookkeeping then makes no
    // host calls for the earlier hold. The hold time starts again from zero.
    threadRewinding = false;
    grabTime = currentTime();
    threadFadeFrom = -1.0;
    dragPoint = e.position;
    scheduleTicks (25);
}

void EasterEggOverlay::mouseDrag (const juce::MouseEvent& e)
{
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    // Keeps the tip two pixels inside the overlay when the mouse leaves the window. An overlay too
    // small for that margin leaves an empty area, and the raw position is used.
    dragPoint = area.isEmpty() ? e.position : area.getConstrainedPoint (e.position);
}

void EasterEggOverlay::mouseUp (const juce::MouseEvent&)
{
    releaseThread();
}

void EasterEggOverlay::releaseThread()
{
    // threadBookkeeping may already have released the thread when the mouse button comes up. This
    // second call must not restart the rewind or overwrite the stored hold time.
    if (! threadGrabbed)
        return;

    const double now = currentTime();
    heldFor = now - grabTime;
    // Must be read while threadGrabbed is still set, because unravelAmount() measures the pull
    // only in that state. After the flags change it would work from the old releaseTension.
    releaseTension = unravelAmount();
    releasePoint = dragPoint;
    releaseTime = now;
    threadGrabbed = false;
    threadRewinding = true;
}

void EasterEggOverlay::threadBookkeeping (double now)
{
    // Lets go of the thread when something starts to block it during a pull, without waiting for
    // the mouse button.
    if (threadGrabbed && blocked())
        releaseThread();

    // The host hears of a long hold only once the thread is back at rest. A hold of 12 calls
    // threadHeld alone; one of 25 calls threadHeld and then threadHeldLong. An unset callback is
    // skipped.
    if (threadRewinding && now - releaseTime > rewindLength())
    {
        threadRewinding = false;

        if (heldFor >= 10.0 && host.threadHeld)
            host.threadHeld();

        if (heldFor >= 20.0 && host.threadHeldLong)
            host.threadHeldLong();

        // Lies in the future: the thread rests fully visible for 3 more, then threadVisibility()
        // fades it over 1.5.
        threadFadeFrom = now + 3.0;
    }

    // Waits 1.6, slightly longer than the fade of 1.5, so the thread is already invisible when its
    // state is reset.
    if (threadFadeFrom > 0.0 && threadFadeFrom + 1.6 < now && ! threadGrabbed && ! threadRewinding)
    {
        // Pushes the thread's age past the 60 limit, so it stays hidden. Clearing the fade alone
        // would bring it back at full strength if its 60 were not over yet.
        threadShownAt = -1000.0;
        threadFadeFrom = -1.0;
    }
}

juce::Rectangle<int> EasterEggOverlay::messageBar() const
{
    const int h = getHeight();
    // Both rules meet at height 704, where 704 / 32 is 22, so the bar does not jump while the
    // window is resized. Height 960 gives 30, and from 1216 on it stays at 38.
    int barHeight = h < 704 ? 22 : (int) juce::jmin ((float) h / 32.0f, 38.0f);
    barHeight = juce::jmin (barHeight, h);
    return { 0, h - barHeight, getWidth(), barHeight };
}

juce::Rectangle<int> EasterEggOverlay::threadBounds() const
{
    if (threadVisibility() <= 0.0f || blocked())
        return {};

    // The margin of 40 takes in what reaches beyond the straight line between the ends: waves of
    // up to 8.5 pixels, the glow's width and the frayed tip.
    return juce::Rectangle<float> (threadAnchor(), threadTip()).expanded (40.0f).getSmallestIntegerContainer();
}

void EasterEggOverlay::repaintThreadAndMessage()
{
    const auto box = threadBounds();
    auto area = box;

    // Takes in where the thread was at the last call as well as where it is now, so its old
    // picture is erased. When it has just vanished, the old area alone is repainted.
    if (area.isEmpty())
        area = threadArea;
    else if (! threadArea.isEmpty())
        area = area.getUnion (threadArea);

    // A named object lives to the end of the function and so spans both repaint calls; an unnamed
    // one would be gone before the first.
    const EasterEggBackdrop::OverlayOnly onlyTheOverlayChanged;

    if (! area.isEmpty())
        repaint (area.expanded (4));

    threadArea = box;

    // messageShown still holds the last call's answer here. It gives one more repaint after the
    // rewind ends, which removes the bar.
    if (threadGrabbed || threadRewinding || messageShown)
        repaint (messageBar());

    messageShown = threadGrabbed || threadRewinding;
}

juce::Path EasterEggOverlay::holeOutline (Point centre, float radius, int seed, const juce::AffineTransform& toOverlay)
{
    juce::Path outline;

    for (int k = 0; k < 15; ++k)
    {
        const float angle = twoPi * (float) k / 15.0f;
        // Each corner lies at 0.7 to 1.25 times the radius: 7 to 12.5 for a radius of 10. The
        // offset depends on corner and seed alone, so the repaint area and the picture come from
        // the same outline, and a growing hole keeps its shape.
        const float d = radius * (0.7f + 0.55f * mix (((juce::uint32) k * 0x85ebca77u) ^ ((juce::uint32) seed * 0x9e3779b1u)));
        const Point p (centre.x + d * std::cos (angle), centre.y + d * std::sin (angle));

        if (k == 0)
            outline.startNewSubPath (p);
        else
            outline.lineTo (p);
    }

    outline.closeSubPath();
    // The outline is built in the component's own coordinates and moved to the overlay's
    // afterwards, so the hole follows the component's place and scale.
    outline.applyTransform (toOverlay);
    return outline;
}

void EasterEggOverlay::repaintDirtyAreas (double now)
{
    // Moving things: last tick's areas are repainted once more, with this tick's.
    auto toRepaint = std::move (dirtyAreas);
    // A moved-from vector has no guaranteed content, so it is emptied before this tick's areas go
    // in.
    dirtyAreas.clear();

    for (const auto& m : moths)
        dirtyAreas.push_back (squareAround (m.position, mothHalfSide (m)));

    for (const auto& grub : grubs)
        dirtyAreas.push_back (squareAround (grub.position, grub.size + 3.0f));

    // Runs 0.1 past the end of the flicker, so that a tick after the last dark step can repaint
    // the logo at full brightness.
    if (now - flickerStart < flickerLength + 0.1 && ! logo().isEmpty())
        dirtyAreas.push_back (logo());

    // Still things: only where one changed, came or went.
    followLabels();
    // The follow calls fill changedAreas, so they must come before that list is added to toRepaint
    // and cleared.
    followEggs();
    followHoles();

    toRepaint.insert (toRepaint.end(), dirtyAreas.begin(), dirtyAreas.end());
    toRepaint.insert (toRepaint.end(), changedAreas.begin(), changedAreas.end());
    changedAreas.clear();
    mergeNearbyAreas (toRepaint);

    const EasterEggBackdrop::OverlayOnly onlyTheOverlayChanged;

    for (const auto& area : toRepaint)
        repaint (area);
}

void EasterEggOverlay::followLabels()
{
    const auto areaOf = [this] (const LabelDamage& record)
    {
        auto* label = record.label.getComponent();
        // A label that is gone or hidden has an empty area. As the area is part of the look,
        // hiding, moving or resizing a label counts as a change.
        return label != nullptr && showing (label) ? labelArea (*this, *label) : juce::Rectangle<int>();
    };

    follow (drawnLabels, labelDamage.size(),
            [&] (size_t i, const LabelLook& look)
            {
                // Compares field by field, so no LabelLook is built for a label that stayed the
                // same.
                const auto& r = labelDamage[i];
                return r.label.getComponent() == look.label && areaOf (r) == look.area && r.text == look.text
                       && r.ownColour == look.colour && r.eaten == look.eaten && r.biteSide == look.biteSide
                       && r.regrowing == look.regrowing;
            },
            [&] (size_t i)
            {
                const auto& r = labelDamage[i];
                return LabelLook { r.label.getComponent(), areaOf (r), r.text, r.ownColour, r.eaten, r.biteSide, r.regrowing };
            },
            [] (const LabelLook& look) { return look.area; },
            [this] (juce::Rectangle<int> area) { changedAreas.push_back (area); });
}

void EasterEggOverlay::followEggs()
{
    const auto lookOf = [this] (size_t i)
    {
        const auto& egg = eggs[i];
        // Only whether the egg has hatched goes into the look, not when, since the painting makes
        // no other distinction.
        return EggLook { egg.position, egg.alpha, egg.hatchedAt >= 0.0 };
    };

    // The half side of 4 must match the clip in paintEggsAndGrubs, or an egg could be drawn beyond
    // the area its change repaints.
    follow (drawnEggs, eggs.size(),
            [&] (size_t i, const EggLook& look) { return lookOf (i) == look; },
            lookOf,
            [] (const EggLook& look) { return squareAround (look.position, 4.0f); },
            [this] (juce::Rectangle<int> area) { changedAreas.push_back (area); });
}

void EasterEggOverlay::followHoles()
{
    // Holes of one component come one after another: its place is looked up
    // once for each run of them.
    const juce::Component* component = nullptr;
    juce::AffineTransform transform;
    bool componentShows = false;

    const auto lookOf = [&] (size_t i)
    {
        const auto& hole = holes[i];
        auto* c = hole.component.getComponent();

        // Starts as null with an empty transform, so holes whose component is gone match these
        // values and are treated as not shown.
        if (c != component)
        {
            component = c;
            transform = c != nullptr ? transformFrom (*c) : juce::AffineTransform();
            componentShows = c != nullptr && showing (c);
        }

        // Holes with a radius of 0.2 or less are kept in the list but not shown, so they cover no
        // area until they have grown.
        return HoleLook { c, transform, componentShows && hole.radius > 0.2f, hole.centre, hole.radius, hole.alpha, hole.seed };
    };

    follow (drawnHoles, holes.size(),
            [&] (size_t i, const HoleLook& look) { return lookOf (i) == look; },
            lookOf,
            [] (const HoleLook& look) { return look.shown ? holeArea (holeOutline (look.centre, look.radius, look.seed, look.transform)) : juce::Rectangle<int>(); },
            [this] (juce::Rectangle<int> area)
            {
                // Each change is noted twice: stale marks the part of the cached image to draw
                // again, changedAreas the part of the window to repaint.
                holeImage.stale.add (area);
                changedAreas.push_back (area);
            });

    // The scene's holes are gone, and with them their image.
    if (holes.empty())
        holeImage = {};
}

//==============================================================================
// Painting.

float EasterEggOverlay::logoBrightness (double now) const
{
    const double dt = now - flickerStart;

    if (dt < 0.0 || dt > flickerLength)
        return 1.0f;

    // Cuts the flicker into steps of 0.038 and holds one brightness through each, however many
    // paints fall into it. A dt of 0.1 lies in step 2.
    const auto k = (juce::uint32) (int) (dt / 0.038);
    const juce::uint32 a = k * 0x85ebca77u;
    const juce::uint32 b = (juce::uint32) flickerSeed * 0x9e3779b1u;

    if (mix (a ^ b) >= 0.5f)
        return 1.0f;

    // Only first draws below 0.5 get here, so reusing that draw would give no more than 0.45. A
    // second hash with a shifted seed spreads the dark steps over 0.2 to 0.7.
    return 0.2f + 0.5f * mix (a ^ (b + 0x538453d7u));
}

void EasterEggOverlay::paint (juce::Graphics& g)
{
    // The last tick asked whether the window shows; a window that paints
    // while that answer was no may have come back since, so ask again then.
    if (! windowShowing)
        refreshWindowShowing();

    // The order of the calls is the stacking order: the thread and message cover holes, labels and
    // eggs, and the moths come last, above everything else.
    withinArea (g, logo(), [&] { paintFlicker (g); });
    paintHoles (g);
    paintLabels (g);
    paintEggsAndGrubs (g);
    withinArea (g, threadBounds(), [&] { paintThread (g); });
    withinArea (g, messageBar(), [&] { paintMessage (g); });

    for (const auto& m : moths)
        withinArea (g, squareAround (m.position, mothHalfSide (m)), [&] { paintMoth (g, m); });
}

void EasterEggOverlay::paintFlicker (juce::Graphics& g)
{
    const float b = logoBrightness (clock);
    const auto l = logo().toFloat();

    if (b >= 1.0f || l.isEmpty())
        return;

    // The wider shape at half strength under the narrower one softens the edge of the shadow. At
    // brightness 0.2 the inner alpha is about 0.66 and the outer one half of that.
    const auto c = juce::Colours::black.withAlpha ((1.0f - b) * 0.82f);
    g.setColour (c.withMultipliedAlpha (0.5f));
    g.fillRoundedRectangle (l.reduced (0.06f * l.getWidth(), 0.06f * l.getHeight()), 0.25f * l.getHeight());
    g.setColour (c);
    g.fillRoundedRectangle (l.reduced (0.1f * l.getWidth(), 0.14f * l.getHeight()), 0.2f * l.getHeight());
}

void EasterEggOverlay::paintHoles (juce::Graphics& g)
{
    // A paint can come between two ticks, so the looks are brought up to date before the image is.
    // Changes found here stay in changedAreas until the next repaintDirtyAreas.
    followHoles();

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Drawing the image at the display's physical scale keeps hole edges sharp. A factor of zero
    // or less falls back to 1.
    updateHoleImage (scale > 0.0f ? scale : 1.0f);

    if (holeImage.image.isNull() || ! g.clipRegionIntersects (holeImage.area))
        return;

    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    // Turns image pixels back into overlay coordinates: first the origin is added, then the scale
    // is divided out. With origin (30, 40) and scale 2, the image's corner lands at (15, 20).
    g.drawImageTransformed (holeImage.image, juce::AffineTransform::translation (holeImage.origin.toFloat()).scaled (1.0f / holeImage.scale));
}

void EasterEggOverlay::updateHoleImage (float scale)
{
    auto& cache = holeImage;
    const auto bounds = getLocalBounds();
    const auto fill = KelmTheme::themed (holeFillArgb);
    const auto rim = KelmTheme::themed (holeRimArgb);

    juce::Rectangle<int> covered;

    for (const auto& area : drawnHoles.areas)
        covered = covered.getUnion (area);

    covered = covered.getIntersection (bounds);

    // No visible hole is left inside the overlay, so the image's memory is given up.
    if (covered.isEmpty())
    {
        cache = {};
        return;
    }

    // A new image for new pixels or colours, or for holes beyond it.
    // It takes in the components chewed into, so that new holes in them
    // mostly fall inside it.
    if (cache.image.isNull() || cache.scale != scale || cache.fill != fill || cache.rim != rim || ! cache.area.contains (covered))
    {
        auto room = covered;
        const juce::Component* last = nullptr;

        for (const auto& look : drawnHoles.looks)
        {
            // The raw pointer may be used only because paintHoles has just called followHoles,
            // which sets shown for a component it found alive. Calling updateHoleImage without
            // that step would break this.
            if (look.component != last && look.shown)
                room = room.getUnion (look.component->getLocalBounds().toFloat().transformedBy (look.transform).getSmallestIntegerContainer());

            last = look.component;
        }

        cache.area = room.expanded (4).getIntersection (bounds);
        // Rounds outward to whole physical pixels. The origin is kept in those pixels, so drawing
        // the image back needs no resampling offset.
        const auto pixels = (cache.area.toFloat() * scale).getSmallestIntegerContainer();
        cache.origin = pixels.getPosition();
        cache.image = juce::Image (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()), juce::jmax (1, pixels.getHeight()), true);
        cache.scale = scale;
        cache.fill = fill;
        cache.rim = rim;
        // The new image starts out transparent, so the whole area counts as stale and every shown
        // hole is drawn once.
        cache.stale = cache.area;
    }

    if (cache.stale.isEmpty())
        return;

    // Clear the stale areas in whole image pixels and draw every hole that
    // touches them again, in order, as the overlay's own paint would.
    juce::RectangleList<int> pixels;

    for (const auto& area : cache.stale)
        pixels.add ((area.toFloat() * scale).getSmallestIntegerContainer() - cache.origin);

    pixels.clipTo (cache.image.getBounds());

    // The old pixels must go first: holes are drawn with their own alpha, and painting over what
    // is there would darken them with each update.
    for (const auto& r : pixels)
        cache.image.clear (r);

    juce::Graphics g (cache.image);
    // A hole may reach past the stale pixels. Without this clip its outer part would be blended a
    // second time onto pixels that were not cleared.
    g.reduceClipRegion (pixels);
    // The reverse of the transform in paintHoles: at scale 1.5 and origin (30, 40), the overlay
    // point (100, 50) lands on image pixel (120, 35).
    g.addTransform (juce::AffineTransform::scale (scale).translated (-cache.origin.toFloat()));

    for (size_t i = 0; i < drawnHoles.looks.size(); ++i)
    {
        const auto& look = drawnHoles.looks[i];
        const auto area = drawnHoles.areas[i];

        if (! look.shown || ! cache.stale.intersectsRectangle (area))
            continue;

        const auto outline = holeOutline (look.centre, look.radius, look.seed, look.transform);

        withinArea (g, area, [&]
        {
            g.setColour (fill.withMultipliedAlpha (look.alpha));
            g.fillPath (outline);
            g.setColour (rim.withMultipliedAlpha (0.22f * look.alpha));
            g.strokePath (outline, juce::PathStrokeType (1.0f));
        });
    }

    cache.stale.clear();
}

void EasterEggOverlay::paintLabels (juce::Graphics& g)
{
    for (const auto& record : labelDamage)
    {
        auto* label = dynamic_cast<juce::Label*> (record.label.getComponent());

        if (label == nullptr || ! showing (label))
            continue;

        const auto area = labelArea (*this, *label);

        if (! g.clipRegionIntersects (area))
            continue;

        const auto glyphs = glyphsOf (*label);
        const juce::Graphics::ScopedSaveState labelState (g);
        g.reduceClipRegion (area);
        // From here on glyph positions count in the label's own coordinates. The clip is set
        // before this, as labelArea gives overlay coordinates.
        g.addTransform (transformFrom (*label));

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphAt (glyphs, i);

            if (glyph.isWhitespace())
                continue;

            // The record may still be sized for an older text: an index it
            // does not reach reads as a whole glyph.
            const float eaten = record.eatenAt (i);

            if (record.regrowingAt (i))
            {
                // A regrowing letter fades in whole, with no bite shape: eaten 0.25 draws it at
                // 0.75 of the label's alpha.
                g.setColour (record.ownColour.withMultipliedAlpha (1.0f - eaten));
                glyph.draw (g);
                continue;
            }

            if (eaten >= 1.0f)
                continue;

            g.setColour (record.ownColour);

            if (eaten <= 0.0f)
            {
                glyph.draw (g);
                continue;
            }

            const auto bounds = glyph.getBounds();
            const juce::Rectangle<float> box (glyph.getLeft() - 1.5f, bounds.getY() - 1.5f, juce::jmax (bounds.getWidth() + 3.0f, 0.0f),
                                              juce::jmax (bounds.getHeight() + 3.0f, 0.0f));
            // The bite's radius grows with the eaten share and starts at half a pixel. A box 8
            // wide, half eaten, gives 5.5, measured from the side the bite comes from.
            const float r = eaten * box.getWidth() * 1.25f + 0.5f;
            const float bx = record.biteSideAt (i) >= 0 ? box.getRight() : box.getX();

            juce::Path clip;
            clip.addRectangle (box);
            clip.addEllipse (bx - r, box.getCentreY() - r, 2.0f * r, 2.0f * r);
            clip.addEllipse (bx - 0.6f * r, box.getY() + 0.3f * r - 0.6f * r, 1.2f * r, 1.2f * r);
            // With the even-odd rule, a spot covered by the box and one ellipse counts as outside,
            // which cuts the bite out. The non-zero rule would keep the whole box and show the
            // letter uneaten.
            clip.setUsingNonZeroWinding (false);

            // The clip of one letter must be undone before the next, or the following letters
            // would be cut to this box.
            const juce::Graphics::ScopedSaveState glyphState (g);
            g.reduceClipRegion (clip);
            glyph.draw (g);
        }
    }
}

void EasterEggOverlay::paintEggsAndGrubs (juce::Graphics& g)
{
    for (const auto& egg : eggs)
    {
        const float x = egg.position.x, y = egg.position.y, a = egg.alpha;

        withinArea (g, squareAround (egg.position, 4.0f), [&]
        {
            if (egg.hatchedAt < 0.0)
            {
                g.setColour (juce::Colours::black.withAlpha (0.3f * a));
                g.fillEllipse (x - 1.1f, y - 0.6f, 3.0f, 2.4f);
                g.setColour (juce::Colour (eggArgb).withMultipliedAlpha (a));
                g.fillEllipse (x - 1.5f, y - 1.2f, 3.0f, 2.4f);
            }
            else
            {
                g.setColour (juce::Colour (shellArgb).withMultipliedAlpha (0.55f * a));
                g.drawEllipse (x - 1.5f, y - 1.2f, 3.0f, 2.4f, 0.6f);
            }
        });
    }

    for (const auto& grub : grubs)
    {
        if (! g.clipRegionIntersects (squareAround (grub.position, grub.size + 3.0f)))
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (squareAround (grub.position, grub.size + 3.0f));
        const float length = grub.size, h = grub.heading;
        // A crawling grub stretches and shrinks between 0.7 and 1 of its length; one at rest keeps
        // its full length.
        const float pulse = grub.crawling ? 0.85f + 0.15f * std::sin (grub.phase) : 1.0f;
        const auto forward = EasterEggGeometry::direction (h);
        const Point side (std::cos (h), std::sin (h));

        // Goes from tail to head, so each segment overlaps the one behind it and the head lies on
        // top. For a length of 20 the radius grows from 1.95 at the tail to 3 at the head.
        for (int n = 5; n >= 0; --n)
        {
            const float m = (float) n / 5.0f;
            const float o = std::sin (5.0f * m + grub.phase);
            const float r = (1.0f - 0.35f * m) * 0.15f * length;
            const auto centre = grub.position + forward * ((0.5f - m) * length * pulse) + side * (0.07f * length * o);

            g.setColour (juce::Colours::black.withAlpha (0.25f * grub.alpha));
            g.fillEllipse (centre.x + 0.6f - r, centre.y + 0.9f - r, 2.0f * r, 2.0f * r);
            g.setColour (juce::Colour (n == 0 ? grubHeadArgb : grubBodyArgb).withMultipliedAlpha (grub.alpha));
            g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
        }
    }
}

void EasterEggOverlay::paintThread (juce::Graphics& g)
{
    const float v = threadVisibility();

    if (v <= 0.0f || blocked())
        return;

    const auto a = threadAnchor(), tip = threadTip();
    const float length = a.getDistanceFrom (tip);
    const float u = unravelAmount();
    const float t = (float) clock;

    // Anchor and tip can coincide while the thread is pulled, so a fixed downward direction avoids
    // dividing by zero.
    const Point dir = length > 0.001f ? (tip - a) / length : Point (0.0f, 1.0f);
    const Point perp (-dir.y, dir.x);
    // One segment for every 8 pixels, from 6 to 60 of them: a thread of 160 pixels gets 20.
    const int n = juce::jlimit (6, 60, (int) (length / 8.0f));
    const float amp = 6.0f * u + 1.5f;

    juce::Path path;
    path.startNewSubPath (a);

    for (int i = 1; i <= n; ++i)
    {
        const float s = (float) i / (float) n;
        // Zero at both ends and largest in the middle, so the waves never lift the line off the
        // anchor or the tip.
        const float e = std::sin (pi * s);
        const float off = (amp * std::sin (9.0f * s + 3.1f * t) + std::sin (23.0f * s - 5.3f * t)) * e;
        path.lineTo (a + (tip - a) * s + perp * off);
    }

    const auto cold = KelmTheme::themed (threadColdArgb);
    const auto hot = KelmTheme::themed (threadHotArgb);
    const juce::PathStrokeType glow (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType line (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (cold.withAlpha (0.18f * v));
    g.strokePath (path, glow);
    g.setColour (cold.interpolatedWith (hot, u).withAlpha (0.9f * v));
    g.strokePath (path, line);

    g.setColour (juce::Colours::white.withAlpha (0.7f * v));

    for (float d : { -2.5f, 0.0f, 2.5f })
    {
        const auto end = tip + dir * 4.0f + perp * d;
        g.drawLine ({ tip, end }, 0.8f);
    }
}

std::pair<juce::String, float> EasterEggOverlay::messageFor (float u)
{
    // Returns the text and the share of it to show, which depends on tension alone, so easing off
    // takes letters away again. The first text starts at 0.03 and is complete at 0.25; at 0.14
    // half of it shows. The last one is complete at 0.94.
    if (u < 0.32f)
        return { firstMessage, smoothstep (clamp01 ((u - 0.03f) / 0.22f)) };

    if (u < 0.48f)
        return { secondMessage, smoothstep (clamp01 ((u - 0.32f) / 0.08f)) };

    return { lastMessage, clamp01 ((u - 0.48f) / 0.46f) };
}

void EasterEggOverlay::paintMessage (juce::Graphics& g)
{
    if (! threadGrabbed && ! threadRewinding)
        return;

    const float u = unravelAmount();
    const auto [text, r] = messageFor (u);

    if (r <= 0.0f)
        return;

    const auto bar = messageBar().toFloat();
    const float barHeight = bar.getHeight();
    const float t = (float) clock;
    const auto hot = KelmTheme::themed (threadHotArgb);
    const auto cold = KelmTheme::themed (threadColdArgb);

    // The background fades in quickly and has its full strength from a tension of 1/12 on.
    g.setColour (juce::Colour (messageBackgroundArgb).withAlpha (juce::jmin (12.0f * u, 1.0f) * 0.88f));
    g.fillRect (bar);
    g.setColour (hot.withAlpha (0.5f));
    g.drawHorizontalLine ((int) bar.getY(), bar.getX(), bar.getRight());

    auto font = juce::Font (0.56f * barHeight, juce::Font::bold);
    float textWidth = font.getStringWidthFloat (text);

    // Shrinks the font in proportion when the text is wider than the bar less 30 pixels: 1540 in a
    // bar of 800 halves the height. The width is then measured again, as the box below is centred
    // by it.
    if (textWidth > bar.getWidth() - 30.0f && textWidth > 0.0f)
    {
        font = font.withHeight (font.getHeight() * (bar.getWidth() - 30.0f) / textWidth);
        textWidth = font.getStringWidthFloat (text);
    }

    const int length = text.length();
    const int shown = juce::jlimit (0, length, (int) (r * (float) length));

    g.setFont (font);
    g.setColour (cold.interpolatedWith (hot, u));

    // The text trembles only above 0.48, where the last message starts, by up to 1.56 pixels at
    // full tension.
    const float f = u > 0.48f ? 3.0f * (u - 0.48f) : 0.0f;
    const Point offset (f * std::sin (37.0f * t), 0.6f * f * std::cos (29.0f * t));
    // Centred for the whole text but filled from the left, so letters already shown do not move
    // when further ones appear.
    const juce::Rectangle<float> box (bar.getX() + bar.getWidth() / 2.0f - textWidth / 2.0f + offset.x, bar.getY() + offset.y,
                                      textWidth + 4.0f, barHeight);

    g.drawText (text.substring (0, shown), box, juce::Justification::centredLeft, false);

    if (shown < length)
    {
        const float w = font.getStringWidthFloat (text.substring (0, shown));
        // How far the next letter has come. With 9 letters and r = 0.5, four are shown and the
        // fifth is drawn at half alpha, 0.3 of the bar's height above its place, sinking as q
        // grows.
        const float q = r * (float) length - (float) shown;
        g.setColour (cold.interpolatedWith (hot, u).withMultipliedAlpha (q));
        g.drawText (text.substring (shown, shown + 1),
                    juce::Rectangle<float> (box.getX() + w, box.getY() - 0.6f * (1.0f - q) * barHeight, 1.5f * font.getHeight(), barHeight),
                    juce::Justification::centredLeft, false);
    }
}

void EasterEggOverlay::paintMoth (juce::Graphics& g, const Moth& m)
{
    if (m.alpha <= 0.01f)
        return;

    const auto& image = m.flying ? openImage : restImage;

    if (! image.isValid())
        return;

    const float t = (float) clock;
    // Scales the picture so that its width covers the moth's size, whatever resolution the image
    // has.
    const float base = m.size * m.scale / (float) image.getWidth();
    const auto colour = juce::Colour (mothArgb);

    const auto transform = [&] (float sx, float w, Point offset)
    {
        // The image's centre is moved to the origin first, so that squeezing and turning happen
        // about the moth's middle. The position is added last, unaffected by either.
        return juce::AffineTransform::translation (-0.5f * (float) image.getWidth(), -0.5f * (float) image.getHeight())
            .scaled (sx * base, base)
            .rotated (m.angle + w)
            .translated (m.position + offset);
    };

    const auto draw = [&] (juce::AffineTransform tr, juce::Colour c)
    {
        g.setColour (c);
        // The last argument uses the image as a mask filled with the current colour, so one
        // picture serves for both moth and shadow.
        g.drawImageTransformed (image, tr, true);
    };

    if (m.flying)
    {
        // The id shifts the phase, so moths in flight together do not beat their wings in step.
        const float f = twoPi * 11.0f * t + 1.7f * (float) m.id;
        // Two faint copies a quarter beat apart: one is at its widest when the other is at its
        // narrowest, 0.3 of full width, which reads as a blur of wings.
        draw (transform (0.3f + 0.7f * std::abs (std::sin (f)), 0.0f, {}), colour.withMultipliedAlpha (0.75f * m.alpha));
        draw (transform (0.3f + 0.7f * std::abs (std::cos (f)), 0.0f, {}), colour.withMultipliedAlpha (0.35f * m.alpha));
        return;
    }

    float sx = 1.0f, w = 0.0f;
    Point offset;

    // A twitch squeezes the wings to 0.8 of their width halfway through its 0.3 and opens them
    // again by its end.
    if (clock - m.lastTwitch < 0.3 && clock >= m.lastTwitch)
        sx = 1.0f - 0.2f * std::sin (pi * (float) (clock - m.lastTwitch) / 0.3f);

    if (m.kind == single && (m.goalKind == glyphGoal || m.goalKind == holeGoal) && ! m.walking)
    {
        // A standing moth with a glyph or hole goal rocks half a pixel back and forth along its
        // heading.
        offset = EasterEggGeometry::direction (m.angle) * (0.5f * std::sin (17.0f * t));
    }
    else
    {
        if (m.walking)
            w = 0.07f * std::sin (14.0f * t + (float) m.id);

        if (m.kind == discoMoth)
        {
            const float b = (float) (clock - lastBeat);
            const float l = discoSmoothed + 0.35f;
            // Each beat lifts the moth, and the lift dies away quickly: about 41 percent is left
            // after 0.1. The added 0.35 keeps some movement when the level is zero.
            offset = { 0.0f, -0.3f * m.size * l * std::exp (-9.0f * b) };
            // Moths with odd and even ids swing in opposite directions, half a turn apart.
            w += 0.32f * l * std::sin (twoPi * 1.9f * t + pi * (float) (m.id % 2));

            if (m.id % 2 == 0 && b < 0.18f)
                sx = juce::jmin (sx, 0.82f);
        }
    }

    // A waiting moth breathes faintly, between 0.94 and 1. Taking the smaller value lets a twitch
    // or a beat squeeze show through.
    if (m.waitUntil > 0.0)
        sx = juce::jmin (sx, 0.97f + 0.03f * std::sin (6.0f * t));

    // Drawn first so it lies beneath the moth. The shift comes after the rotation, so the shadow
    // falls to the lower right whichever way the moth faces.
    draw (transform (sx, w, offset).translated (1.2f, 1.8f), juce::Colours::black.withAlpha (0.35f * m.alpha));
    draw (transform (sx, w, offset), colour.withMultipliedAlpha (0.94f * m.alpha));
}
} // namespace Kelmora
