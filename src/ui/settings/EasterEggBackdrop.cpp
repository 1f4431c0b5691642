#include "ui/settings/EasterEggBackdrop.h"

#include <cmath>

namespace Kelmora
{
namespace
{
int overlayOnlyDepth = 0;

// The picture is let go this long after the overlay last asked for a repaint.
constexpr juce::uint32 keepMilliseconds = 5000;

// More separate stale areas than this are kept as the one area around them.
constexpr int mostStaleAreas = 48;

// Paints the child at `index` of a parent as the parent's own paint does:
// within its bounds, without what later opaque siblings cover, through its
// cached image when it has one.
void paintChildAsItsParentDoes (juce::Graphics& g, juce::Component& parent, int index)
{
    auto& child = *parent.getChildComponent (index);

    if (! child.isVisible())
        return;

    const juce::Graphics::ScopedSaveState state (g);

    if (child.isTransformed())
    {
        g.addTransform (child.getTransform());

        if (! ((child.isPaintingUnclipped() && ! g.isClipEmpty()) || g.reduceClipRegion (child.getBounds())))
            return;
    }
    else
    {
        if (! g.getClipBounds().intersects (child.getBounds()))
            return;

        if (! child.isPaintingUnclipped())
        {
            if (! g.reduceClipRegion (child.getBounds()))
                return;

            bool nothingClipped = true;

            for (int j = index + 1; j < parent.getNumChildComponents(); ++j)
            {
                auto& sibling = *parent.getChildComponent (j);

                if (sibling.isOpaque() && sibling.isVisible() && ! sibling.isTransformed())
                {
                    nothingClipped = false;
                    g.excludeClipRegion (sibling.getBounds());
                }
            }

            if (! nothingClipped && g.isClipEmpty())
                return;
        }
    }

    g.setOrigin (child.getPosition());

    if (auto* cached = child.getCachedComponentImage())
        cached->paint (g);
    else
        child.paintEntireComponent (g, false);
}

// Leaves out of the clip what the opaque components inside a component
// cover, as the framework does before a component's own paint; true if any.
bool excludeWhatOpaqueChildrenCover (const juce::Component& parent, juce::Graphics& g, juce::Rectangle<int> clip, juce::Point<int> delta)
{
    bool excluded = false;

    for (int i = parent.getNumChildComponents(); --i >= 0;)
    {
        const auto& child = *parent.getChildComponent (i);

        if (! child.isVisible() || child.isTransformed())
            continue;

        const auto area = clip.getIntersection (child.getBounds());

        if (area.isEmpty())
            continue;

        if (child.isOpaque() && child.getAlpha() >= 1.0f)
        {
            g.excludeClipRegion (area + delta);
            excluded = true;
        }
        else if (excludeWhatOpaqueChildrenCover (child, g, area - child.getPosition(), child.getPosition() + delta))
        {
            excluded = true;
        }
    }

    return excluded;
}

bool wholeScale (float s)
{
    return s >= 1.0f && s <= 8.0f && std::floor (s) == s;
}
} // namespace

EasterEggBackdrop::OverlayOnly::OverlayOnly() { ++overlayOnlyDepth; }
EasterEggBackdrop::OverlayOnly::~OverlayOnly() { --overlayOnlyDepth; }

EasterEggBackdrop::EasterEggBackdrop (juce::Component& editor, juce::Component& o)
    : owner (editor), overlay (&o)
{
}

bool EasterEggBackdrop::invalidate (const juce::Rectangle<int>& area)
{
    // A component on the desktop paints without its cached image.
    if (owner.isOnDesktop())
        return true;

    if (overlayOnlyDepth > 0)
    {
        overlayAreas.add (area);

        // Many areas before a paint (the window does not show): the one area around them.
        if (overlayAreas.getNumRectangles() > mostStaleAreas)
            overlayAreas = juce::RectangleList<int> (overlayAreas.getBounds());

        lastOverlayRequest = juce::Time::getApproximateMillisecondCounter();
    }
    else if (beneath.isValid())
    {
        stale.add (area);

        if (stale.getNumRectangles() > mostStaleAreas)
            stale = juce::RectangleList<int> (stale.getBounds());
    }

    return true;
}

bool EasterEggBackdrop::invalidateAll()
{
    releaseResources();
    return true;
}

void EasterEggBackdrop::releaseResources()
{
    beneath = {};
    stale.clear();
    overlayAreas.clear();
}

juce::RectangleList<int> EasterEggBackdrop::areasToCopy (juce::Rectangle<int> clip) const
{
    juce::RectangleList<int> areas (overlayAreas);
    areas.clipTo (clip.getIntersection (owner.getLocalBounds()));
    return areas;
}

void EasterEggBackdrop::bringUpToDate (const juce::RectangleList<int>& areas)
{
    // Cleared first, as the window's own picture is where it is painted anew.
    for (const auto& area : areas)
        beneath.clear ((area.toFloat() * scale).getSmallestIntegerContainer().getIntersection (beneath.getBounds()));

    juce::Graphics g (beneath);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (areas);

    // Only what lies beneath the overlay: the editor's own paint and the
    // children behind it. What lies in front is painted over the picture at
    // every copy; kept in it as well, a see-through layer (the preset
    // browser's veil) would darken twice.
    {
        const juce::Graphics::ScopedSaveState state (g);

        if (! (excludeWhatOpaqueChildrenCover (owner, g, g.getClipBounds(), {}) && g.isClipEmpty()))
            owner.paint (g);
    }

    const int overlayIndex = owner.getIndexOfChildComponent (overlay.getComponent());

    for (int i = 0; i < overlayIndex; ++i)
        paintChildAsItsParentDoes (g, owner, i);

    stale.subtract (areas);
}

void EasterEggBackdrop::paint (juce::Graphics& g)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto* o = overlay.getComponent();
    const auto now = juce::Time::getApproximateMillisecondCounter();

    const bool usable = o != nullptr && o->getParentComponent() == &owner && o->isVisible() && ! o->isTransformed()
                        && owner.getAlpha() >= 1.0f && owner.getComponentEffect() == nullptr && wholeScale (s)
                        && now - lastOverlayRequest < keepMilliseconds;

    const auto copy = usable ? areasToCopy (g.getClipBounds()) : juce::RectangleList<int>();
    overlayAreas.clear();

    if (! usable)
        beneath = {};

    if (copy.isEmpty())
    {
        owner.paintEntireComponent (g, false);
        return;
    }

    const auto size = (owner.getLocalBounds().toFloat() * s).getSmallestIntegerContainer();

    if (! beneath.isValid() || scale != s || beneath.getBounds() != size.withZeroOrigin())
    {
        beneath = juce::Image (juce::Image::ARGB, juce::jmax (1, size.getWidth()), juce::jmax (1, size.getHeight()), true);
        scale = s;
        stale = owner.getLocalBounds();
        bringUpToDate (stale);   // once, all of it: a moth crossing the window then costs a copy everywhere
    }
    else
    {
        auto toRefresh = stale;
        toRefresh.clipTo (copy);

        if (! toRefresh.isEmpty())
            bringUpToDate (toRefresh);
    }

    // Everything else as the framework paints it.
    {
        const juce::Graphics::ScopedSaveState state (g);

        for (const auto& area : copy)
            g.excludeClipRegion (area);

        if (! g.isClipEmpty())
            owner.paintEntireComponent (g, false);
    }

    // The picture beneath; then the overlay and what lies in front of it, as
    // the editor's own paint would paint them.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (copy);
    g.setOpacity (1.0f);
    g.drawImageTransformed (beneath, juce::AffineTransform::scale (1.0f / scale));

    for (int i = owner.getIndexOfChildComponent (o); i < owner.getNumChildComponents(); ++i)
        paintChildAsItsParentDoes (g, owner, i);

    const juce::Graphics::ScopedSaveState overChildren (g);
    owner.paintOverChildren (g);
}
} // namespace Kelmora
