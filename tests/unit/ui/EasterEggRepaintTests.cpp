// The easter-egg overlay's damage on the screen: holes kept in an image look
// as when each is drawn straight onto the window, at every pixel scale, in
// every theme and at every size; and a tick repaints only the holes, bitten
// labels and eggs that changed, so that what stands still costs nothing.

#include "EasterEggOverlayTestRig.h"
#include "support/RepaintRecorder.h"
#include "ui/KelmTheme.h"

using namespace EasterEggOverlayTest;

namespace
{
/** The picture with every hole drawn straight onto it, one after another, each
    filled and then rimmed within its own area, in the designed colours as the
    theme shows them now. */
Rendering withHolesDrawnOneByOne (const Rendering& bare, Probe probe)
{
    Rendering drawn { bare.image.createCopy(), bare.scale };
    juce::Graphics g (drawn.image);
    g.addTransform (juce::AffineTransform::scale (bare.scale));

    for (const auto& hole : probe.holes())
    {
        if (hole.radius <= 0.2f)
            continue;

        const auto outline = probe.holeOutline (hole);
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (outline.getBounds().expanded (2.0f).getSmallestIntegerContainer());
        g.setColour (KelmTheme::themed (0xff04060e).withMultipliedAlpha (hole.alpha));
        g.fillPath (outline);
        g.setColour (KelmTheme::themed (0xff52e6ff).withMultipliedAlpha (0.22f * hole.alpha));
        g.strokePath (outline, juce::PathStrokeType (1.0f));
    }

    return drawn;
}

/** The largest difference of any channel over two pictures of one size. */
int largestDifference (const Rendering& a, const Rendering& b)
{
    int largest = 0;

    for (int y = 0; y < a.image.getHeight(); ++y)
        for (int x = 0; x < a.image.getWidth(); ++x)
        {
            const auto p = a.image.getPixelAt (x, y), q = b.image.getPixelAt (x, y);
            largest = juce::jmax (largest, channelDistance (p, q), std::abs ((int) p.getAlpha() - (int) q.getAlpha()));
        }

    return largest;
}

/** The largest difference of any channel over an area of two pictures of one size. */
int largestDifferenceWithin (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int largest = 0;
    area = area.getIntersection (a.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = juce::jmax (largest, channelDistance (p, q), std::abs ((int) p.getAlpha() - (int) q.getAlpha()));
        }

    return largest;
}

/** How many pixels of an area differ at all between two pictures of one size. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differing = 0;
    area = area.getIntersection (a.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return differing;
}
} // namespace

TEST (EasterEggRepaint, HolesLookAsDrawnOneByOneAtEveryScaleInEveryThemeAndSize)
{
    WaveformRig rig;
    ASSERT_NE (rig.waveform, nullptr);
    auto& waveform = *rig.waveform;
    auto& overlay = *rig.overlay;
    auto probe = rig.probe();

    // Holes across the waveform: two that overlap, one over its top edge.
    for (const auto& spot : { juce::Point<float> (0.1f, 0.5f), { 0.3f, 0.4f }, { 0.32f, 0.48f }, { 0.6f, 0.7f }, { 0.85f, 0.02f } })
        probe.chew (waveform, rig.onWave (spot.x, spot.y), 26.0f, 3.0f);

    rig.tick (0.025);

    // The overlay paints nothing else here: hidden, it leaves the picture
    // without the holes, and its image as it stands.
    const auto check = [&] (const char* what, float scale)
    {
        const auto shot = render (*rig.editor, scale);
        overlay.setVisible (false);
        const auto bare = render (*rig.editor, scale);
        overlay.setVisible (true);
        const auto drawn = withHolesDrawnOneByOne (bare, probe);
        keepForInspection (shot, juce::String ("holes-") + what);

        EXPECT_GT (differingPixels (bare.image, drawn.image, bare.image.getBounds()), 500) << what << ": the holes show";
        // Where the image's edges and a hole's rim are blended, the sums round
        // differently: by 2 of 255 at most.
        EXPECT_LE (largestDifference (shot, drawn), 2) << what;
        EXPECT_FALSE (probe.holeImage().isNull()) << what;
    };

    check ("at-twice-the-pixels", 2.0f);
    check ("first", 1.0f);

    // Grown, new and fading holes, seen by the paint before any tick.
    probe.chew (waveform, rig.onWave (0.6f, 0.7f), 26.0f, 3.0f);
    probe.chew (waveform, rig.onWave (0.45f, 0.3f), 26.0f, 0.5f);
    probe.holes()[1].alpha = 0.5f;
    check ("changed", 1.0f);

    // Another theme: the holes take its colours.
    const auto rimBefore = KelmTheme::themed (0xff52e6ff);
    auto& theme = rig.harness.processor->getTheme();
    theme.setHue (0, 300.0f);
    theme.setBrightness (4, 1.8f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return KelmTheme::themed (0xff52e6ff) != rimBefore; }));
    check ("another-theme", 1.0f);

    // A larger window lays the waveform out anew, and the holes with it.
    rig.editor->setSize (1400, 1028);
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    check ("larger", 1.0f);
}

TEST (EasterEggRepaint, ATickRepaintsOnlyTheDamageThatChanged)
{
    WaveformRig rig;
    ASSERT_NE (rig.waveform, nullptr);
    const auto undamaged = render (*rig.editor, 1.0f);
    auto& overlay = *rig.overlay;
    auto probe = rig.probe();

    // Damage that stands still: two bitten labels, three holes half chewed,
    // a clutch of eggs that never hatch (ENGINE tab).
    const auto labels = probe.knobLabels();
    ASSERT_GE (labels.size(), 4u);
    probe.eat (*labels[0], 0, 0.6f);
    probe.eat (*labels[2], 1, 0.4f);

    const std::vector<juce::Point<float>> holeSpots { rig.onWave (0.15f, 0.5f), rig.onWave (0.5f, 0.5f), rig.onWave (0.85f, 0.5f) };
    for (const auto& spot : holeSpots)
        probe.chew (*rig.waveform, spot, 26.0f, 1.0f);
    ASSERT_EQ (probe.holes().size(), 3u);

    EasterEggOverlay::Moth layer;
    layer.size = 20.0f;
    for (int i = 0; i < 6; ++i)
    {
        layer.position = rig.onWave (0.3f, 1.0f) + juce::Point<float> (30.0f * (float) i, 30.0f);
        probe.layEgg (layer);
    }

    rig.tick (0.025);

    // What the screen shows, painted once and then only where the window is
    // asked to paint again.
    auto* screen = new ScreenCopy (*rig.editor);
    rig.editor->setCachedComponentImage (screen);   // the window owns it; setting it repaints everything
    screen->update();

    const auto labelArea = [&] (size_t i) { return overlay.getLocalArea (labels[i], labels[i]->getLocalBounds()); };
    const auto holeArea = [&] (size_t i) { return probe.holeOutline (probe.holes()[i]).getBounds().getSmallestIntegerContainer(); };
    const auto eggArea = [&] (size_t i) { return juce::Rectangle<float> (2.0f, 2.0f).withCentre (probe.eggs()[i].position).getSmallestIntegerContainer(); };

    struct Named
    {
        juce::String name;
        juce::Rectangle<int> area;
    };

    const auto damage = [&]
    {
        std::vector<Named> all { { "label 0", labelArea (0) }, { "label 2", labelArea (2) } };
        for (size_t i = 0; i < probe.holes().size(); ++i)
            all.push_back ({ "hole " + juce::String ((int) i), holeArea (i) });
        for (size_t i = 0; i < probe.eggs().size(); ++i)
            all.push_back ({ "egg " + juce::String ((int) i), eggArea (i) });
        return all;
    };

    // The screen shows over all the damage what a whole new paint shows.
    const auto screenIsCurrent = [&] (const char* step)
    {
        const auto& shown = screen->update();
        const auto painted = render (*rig.editor, 1.0f);

        for (const auto& d : damage())
            EXPECT_EQ (differingPixels (shown, painted.image, d.area), 0) << step << ": " << d.name;
    };

    // Only `changed` is repainted, and nothing else of the damage.
    const auto onlyRepainted = [&] (const juce::String& changed, const char* step)
    {
        for (const auto& d : damage())
        {
            if (d.name == changed)
                EXPECT_TRUE (screen->dirty.containsRectangle (d.area)) << step << ": " << d.name;
            else
                EXPECT_FALSE (screen->dirty.intersectsRectangle (d.area)) << step << ": " << d.name;
        }

        screenIsCurrent (step);
    };

    // Nothing changed: nothing is repainted.
    rig.tick (0.025);
    EXPECT_TRUE (screen->dirty.isEmpty()) << screen->dirty.getBounds().toString();

    // A hole grows.
    probe.chew (*rig.waveform, holeSpots[1], 26.0f, 1.0f);
    rig.tick (0.025);
    onlyRepainted ("hole 1", "a hole grew");

    // A letter is bitten further.
    probe.eat (*labels[2], 1, 0.3f);
    rig.tick (0.025);
    onlyRepainted ("label 2", "a bite");

    // An egg has hatched and its shell fades (eggs laid on this tab never
    // hatch by themselves).
    probe.eggs()[3].hatchedAt = rig.now - 7.0;
    rig.tick (0.025);
    onlyRepainted ("egg 3", "a shell fades");

    // The user comes back: everything grows back, and the screen shows the
    // window as it was, without the holes' image.
    overlay.noteActivity (false);
    rig.runEvery (2.5);
    ASSERT_FALSE (overlay.damageExists());
    screenIsCurrent ("repaired");
    for (const auto& area : { labelArea (0), labelArea (2) })
        EXPECT_EQ (differingPixels (screen->update(), undamaged.image, area), 0);
    for (const auto& spot : holeSpots)
        EXPECT_EQ (differingPixels (screen->update(), undamaged.image, juce::Rectangle<int> (40, 40).withCentre (spot.toInt())), 0);
    EXPECT_TRUE (probe.holeImage().isNull()) << "the image goes with the holes";

    rig.editor->setCachedComponentImage (nullptr);
}

namespace
{
/** Counts the paints of a component, which paints as it would without it. */
struct PaintCounter final : public juce::CachedComponentImage
{
    explicit PaintCounter (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override
    {
        ++paints;
        owner.paintEntireComponent (g, false);
    }

    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    juce::Component& owner;
    int paints = 0;
};

/** One moth flying over the waveform, the editor inside a window whose pixels
    are `scale` to a logical pixel. */
void mothRepaintsOnlyItsSquares (float scale)
{
    WaveformRig rig;
    ASSERT_NE (rig.waveform, nullptr);
    auto probe = rig.probe();

    // The editor inside a window, as the Standalone and a plug-in's wrapper
    // hold it: a window paints the components inside it as this one does.
    rig.harness.window.reset();
    juce::Component frame;
    frame.addAndMakeVisible (*rig.editor);
    rig.editor->setTopLeftPosition (0, 0);
    ScopedDesktopWindow desktop (frame, rig.editor->getBounds());
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    rig.mouseAway();

    auto* recorder = new RepaintRecorder();
    frame.setCachedComponentImage (recorder);   // the window owns it; on the desktop it only listens
    auto* counter = new PaintCounter (*rig.waveform);
    rig.waveform->setCachedComponentImage (counter);   // the panel owns it

    // What the window shows: painted whole once, then where it is asked to
    // paint again, as the window's own painting does. (The waveform's first
    // paint reads its levels anew: the first one is left out.)
    render (frame, scale);
    auto screen = render (frame, scale).image;
    recorder->areas.clear();
    juce::Rectangle<int> painted;
    const auto paintWhatWasAskedFor = [&]
    {
        juce::RectangleList<int> areas;
        for (const auto& area : recorder->areas)
            areas.add (area.getIntersection (frame.getLocalBounds()));
        recorder->areas.clear();
        painted = areas.getBounds();

        if (areas.isEmpty())
            return;

        juce::Graphics g (screen);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (areas);
        frame.paintEntireComponent (g, true);
    };

    // Where the window painted, it shows what a paint of the whole editor
    // shows (the editor painted by itself, as on the desktop, paints it all).
    const auto paintedAsAWholePaint = [&]
    {
        return differingPixels (screen, render (*rig.editor, scale).image, (painted.toFloat() * scale).getSmallestIntegerContainer());
    };

    // One moth flying across the middle of the waveform.
    auto& moth = probe.landedAt (rig.onWave (0.3f, 0.5f));
    moth.flying = true;
    moth.state = EasterEggOverlay::flyToGoal;
    moth.goal = rig.onWave (0.7f, 0.5f);
    const int id = moth.id;
    const auto mothNow = [&] { return std::find_if (probe.moths().begin(), probe.moths().end(), [&] (auto& m) { return m.id == id; }); };
    const auto square = [] (const EasterEggOverlay::Moth& m)
    {
        const float half = m.size * 0.9f * m.scale + 5.0f;
        return juce::Rectangle<float> (m.position.x - half, m.position.y - half, 2.0f * half, 2.0f * half).getSmallestIntegerContainer();
    };

    // The first tick's paint takes in what lies beneath, once.
    rig.tick (0.025);
    paintWhatWasAskedFor();

    for (int step = 0; step < 8; ++step)
    {
        ASSERT_NE (mothNow(), probe.moths().end());
        const auto before = square (*mothNow());
        counter->paints = 0;

        rig.tick (0.025);
        ASSERT_NE (mothNow(), probe.moths().end());
        const auto after = square (*mothNow());
        EXPECT_NE (before, after) << "step " << step << ": the moth moves";

        // Asked for: the moth's squares where it was and where it is (the
        // two overlap and go as one area), no more.
        ASSERT_FALSE (recorder->areas.empty()) << "step " << step;

        for (const auto& area : recorder->areas)
            EXPECT_TRUE (before.getUnion (after).contains (area)) << "step " << step << ": " << area.toString();

        // Painted: the overlay over the window's picture of what lies beneath
        // it; the waveform under the moth is not painted again.
        paintWhatWasAskedFor();
        EXPECT_EQ (counter->paints, 0) << "step " << step;
        EXPECT_EQ (paintedAsAWholePaint(), 0) << "step " << step;
    }

    // Where what lies beneath the moth changes (a knob's label takes new
    // text), the window still shows what a paint of the whole editor shows.
    auto* label = probe.knobLabels().front();
    const auto labelCentre = rig.overlay->getLocalArea (label, label->getLocalBounds()).getCentre().toFloat();
    mothNow()->position = labelCentre - juce::Point<float> (6.0f, 0.0f);
    mothNow()->goal = labelCentre + juce::Point<float> (6.0f, 0.0f);
    const auto ownText = label->getText();

    for (int step = 0; step < 6; ++step)
    {
        if (step >= 2)
            label->setText (step % 2 == 0 ? "WWWWWW" : ownText, juce::dontSendNotification);

        rig.tick (0.025);
        paintWhatWasAskedFor();

        keepForInspection (Rendering { screen, scale }, "moth-over-a-label-x" + juce::String (scale) + "-" + juce::String (step));
        if (step >= 2)
        {
            EXPECT_TRUE (painted.intersects (rig.editor->getLocalArea (label, label->getLocalBounds()))) << "step " << step;
        }

        EXPECT_EQ (paintedAsAWholePaint(), 0) << "step " << step;
    }

    label->setText (ownText, juce::dontSendNotification);

    // A see-through layer in front of the overlay (the preset browser's veil,
    // while moths fly off): the moth moving beneath it shows through it once.
    // (The framework's own blending of a see-through fill comes out one level
    // apart between a paint of parts of a window and a paint of the whole.)
    struct Veil final : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black.withAlpha (0.74f)); }
    } veil;
    veil.setInterceptsMouseClicks (false, false);
    rig.editor->addAndMakeVisible (veil);
    veil.setBounds (rig.editor->getLocalBounds());
    mothNow()->flying = true;
    mothNow()->state = EasterEggOverlay::flyToGoal;
    mothNow()->position = rig.onWave (0.3f, 0.5f);
    mothNow()->goal = rig.onWave (0.7f, 0.5f);

    for (int step = 0; step < 4; ++step)
    {
        rig.tick (0.025);
        paintWhatWasAskedFor();
        EXPECT_FALSE (painted.isEmpty()) << "under the veil, step " << step;
        EXPECT_LE (largestDifferenceWithin (screen, render (*rig.editor, scale).image, (painted.toFloat() * scale).getSmallestIntegerContainer()), 1)
            << "under the veil, step " << step;
    }

    keepForInspection (Rendering { screen, scale }, "moth-under-a-veil-x" + juce::String (scale));
    rig.editor->removeChildComponent (&veil);
    rig.waveform->setCachedComponentImage (nullptr);
    frame.setCachedComponentImage (nullptr);
    frame.removeChildComponent (rig.editor);
}
} // namespace

TEST (EasterEggRepaint, AMothMovingOverTheWaveformRepaintsOnlyItsSquaresAndNothingBeneathThem)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE ("pixel scale " + std::to_string (scale));
        mothRepaintsOnlyItsSquares (scale);
    }
}
