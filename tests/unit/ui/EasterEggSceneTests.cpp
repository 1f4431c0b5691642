// The easter-egg overlay in the real editor: how many moths come in each
// scene and how, what sends them away, the loose thread, and rendering in
// every scaling mode with a repair that leaves no trace.

#include "EasterEggOverlayTestRig.h"

using namespace EasterEggOverlayTest;

namespace
{
//==============================================================================
TEST (EasterEggScenes, HowManyMothsComeAndHow)
{
    // most is the highest number of moths, intruders left out, present at one moment of the run,
    // not a total of arrivals. It has to be reached exactly, so a scene that brings too few fails
    // as well as one that brings too many.
    struct Case
    {
        const char* name;
        int tab;
        bool disco;
        int most;
        bool pairs;
    };

    // The disco row is checked against a literal 12 further down, not against this column, so a
    // new limit for disco has to be changed in both places.
    const Case cases[] { { "ENGINE", 0, false, 1, false }, { "FILTER", 1, false, 2, false }, { "DELAY", 2, false, 2, false },
                         { "REVERB", 3, false, 2, true },  { "disco", 0, true, 12, false } };

    for (const auto& c : cases)
    {
        EditorRig rig (Kelmora::EditorScaling::classic, 1120, 850);
        rig.tabs().setCurrentTabIndex (c.tab);
        rig.harness.processor->getDisco().enabled = c.disco;
        auto probe = rig.probe();

        // Nothing before the delay of 30 s.
        rig.runFor (29.0, [&] { ASSERT_TRUE (probe.moths().empty()) << c.name; });
        // With nothing to move the overlay idles at one tick a second. The thread tests below see
        // the same idle value change to 25 as soon as something has to be animated.
        EXPECT_EQ (rig.overlay->tickInterval(), 1000) << c.name;

        // These are gathered over the whole run because a full scene or a pair may last only part
        // of it. allDisco starts true and one moth of another kind turns it false for good; unlike
        // most, it looks at intruders too.
        int most = 0;
        bool paired = false, allDisco = true;

        rig.runFor (c.disco ? 60.0 : 400.0, [&]
        {
            most = juce::jmax (most, countNonIntruders (probe));

            for (const auto& m : probe.moths())
            {
                // A partner below zero means that the moth has none.
                paired = paired || m.partner >= 0;
                allDisco = allDisco && m.kind == EasterEggOverlay::discoMoth;
            }
        });

        if (c.disco)
        {
            // This count also gives the next check its meaning: allDisco would still be true if no
            // moth had come at all.
            EXPECT_EQ (most, 12) << c.name;
            EXPECT_TRUE (allDisco);
        }
        else
        {
            EXPECT_EQ (most, c.most) << c.name;
        }

        // For the scenes without pairs this says that no pair was seen at any point of the run,
        // and for REVERB that at least one was.
        EXPECT_EQ (paired, c.pairs) << c.name;

        if (c.disco)
        {
            // Disco off sends the dancers away at the next tick.
            rig.harness.processor->getDisco().enabled = false;
            rig.tick (0.025);
            EXPECT_TRUE (allLeavingOrDiving (probe));
        }
    }
}

// The name MODULATION does not settle the scene by itself. sceneForTab is given the tabs as well,
// and its answer changes with the page that the workspace inside them is showing.
TEST (EasterEggScenes, TheModulationWorkspacesPageSetsTheScene)
{
    EditorRig rig;
    auto& tabs = rig.tabs();
    tabs.setCurrentTabIndex (4);
    auto* workspace = findComponent<Kelmora::ModUi::Workspace> (*rig.editor, [] (auto&) { return true; });
    ASSERT_NE (workspace, nullptr);

    // Most scenes are tested at both ends of their run of pages: 0 and 3, 4 and 7, 8 and 9. A
    // boundary moved by one page therefore shows up here, while pages between the ends are not
    // visited.
    const std::pair<int, Scene> pages[] {
        { 0, Scene::lfoPages },       { 3, Scene::lfoPages },       { 4, Scene::wanderPages }, { 7, Scene::wanderPages },
        { 8, Scene::sequencerPages }, { 9, Scene::sequencerPages }, { 10, Scene::matrixPage },
    };

    for (const auto& [page, scene] : pages)
    {
        workspace->showTab (page);
        // The page is waited for on the message loop before the scene is asked for; an answer
        // taken too early could belong to the page shown before.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return workspace->getCurrentPage() == page; }, 60000)) << page;
        EXPECT_EQ (EasterEggOverlay::sceneForTab ("MODULATION", &tabs), scene) << page;
    }

    // The workspace was left on the matrix page, which must have no say once another tab is named.
    tabs.setCurrentTabIndex (0);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("ENGINE", &tabs), Scene::engineTab);
}

TEST (EasterEggScenes, DelayOffBringsNoMothsButTheThreadStillComes)
{
    EditorRig rig;
    // The 2 is a choice, not a time in seconds: with it set, 900 s pass without a moth, although
    // the other rigs get theirs after a delay of 30 s.
    rig.harness.processor->getTheme().setMothDelay (2);
    auto probe = rig.probe();
    rig.runFor (900.0, [&] { ASSERT_TRUE (probe.moths().empty()); });

    rig.harness.processor->getRandomiser().randomizeFilter();
    // The first tick notices the new randomise count and starts the thread, and the second gives
    // it the time to come down.
    rig.tick (1.0);
    rig.tick (1.0);
    EXPECT_GT (rig.overlay->threadVisibility(), 0.9f);
}

TEST (EasterEggScenes, ACoveredWindowSendsMothsAwayAndGetsNoNewOnes)
{
    for (const bool settings : { true, false })
    {
        EditorRig rig;
        auto probe = rig.probe();
        // This goes past the 30 s delay, so from here on moths could also come by themselves. That
        // makes their absence under the settings or the preset browser mean something.
        rig.runFor (31.0);
        ASSERT_NE (probe.spawn (Scene::engineTab), nullptr);
        ASSERT_NE (probe.spawn (Scene::engineTab), nullptr);
        // The test relies on ids growing with each new moth: any id above this one, seen after the
        // window is covered, belongs to a newcomer.
        const int lastId = probe.moths().back().id;

        if (settings)
            rig.editor->getOverlays()->showSettings ({});
        else
            rig.editor->getPresetBrowser()->showLoad();

        rig.tick (0.025);
        EXPECT_TRUE (allLeavingOrDiving (probe)) << settings;

        rig.runFor (600.0, [&]
        {
            for (const auto& m : probe.moths())
                ASSERT_LE (m.id, lastId) << settings;
        });
        EXPECT_TRUE (probe.moths().empty()) << settings;
    }
}

TEST (EasterEggScenes, TheMouseScaresMothsAway)
{
    EditorRig rig;
    auto probe = rig.probe();
    rig.runFor (31.0);

    // A press anywhere: all but the diving moth leave.
    probe.landedAt ({ 300.0f, 400.0f });
    probe.landedAt ({ 700.0f, 400.0f });
    auto* diver = probe.spawn (Scene::engineTab);
    ASSERT_NE (diver, nullptr);
    // The dive is set by hand and starts now, so it is still under way when the click comes.
    diver->state = EasterEggOverlay::dive;
    diver->diveStart = rig.now;
    const int diverId = diver->id;

    // The rig's pointer is put on the same screen point as the click, so that both agree on where
    // the mouse is. The click lands on the status text, not on the overlay, which has to notice
    // presses made elsewhere in the editor.
    rig.pointer = rig.harness.status().getScreenBounds().getTopLeft().toFloat() + juce::Point<float> (5.0f, 5.0f);
    rig.harness.mouse.click (rig.harness.status(), { 5, 5 });

    // No tick is run between the click and this check: the press itself has to change the states.
    for (const auto& m : probe.moths())
        EXPECT_EQ (m.state, m.id == diverId ? (int) EasterEggOverlay::dive : (int) EasterEggOverlay::leaving);

    // The mouse coming within reach of one moth sends them all.
    probe.moths().clear();
    // Without this the pointer would still be where the click left it and could influence the
    // moths placed next.
    rig.mouseAway();
    // The reach grows with the moth but is at least 70 px: a size of 16 gives 56 and so 70, a size
    // of 24 gives 84. The 2 px on either side in the two moves below leave room for rounding to
    // whole pixels.
    const float reach = juce::jmax (3.5f * probe.landedAt ({ 400.0f, 300.0f }).size, 70.0f);
    probe.landedAt ({ 900.0f, 600.0f });

    rig.mouseTo ({ 400 + juce::roundToInt (reach) + 2, 300 });
    rig.tick (0.025);
    EXPECT_FALSE (allLeavingOrDiving (probe));

    // Only the first moth is within reach now. The one at (900, 600) is hundreds of pixels away
    // and has to leave, marked as scared, because of its neighbour.
    rig.mouseTo ({ 400 + juce::roundToInt (reach) - 2, 300 });
    rig.tick (0.025);
    EXPECT_TRUE (allLeavingOrDiving (probe));
    for (const auto& m : probe.moths())
        EXPECT_TRUE (m.scared);
}

TEST (EasterEggScenes, AStalledTickMovesThingsByATenthOfASecond)
{
    EditorRig rig;
    auto probe = rig.probe();
    rig.runFor (31.0);
    auto* moth = probe.spawn (Scene::engineTab);
    ASSERT_NE (moth, nullptr);
    const int id = moth->id;
    rig.tick (0.025);

    // The moth is looked up by its id each time, as a tick may change the list and a pointer kept
    // from before could then be stale.
    const auto byId = [&]() -> const EasterEggOverlay::Moth*
    {
        for (const auto& m : probe.moths())
            if (m.id == id)
                return &m;

        return nullptr;
    };

    ASSERT_NE (byId(), nullptr);
    const auto before = byId()->position;
    rig.tick (8.0);

    const auto* after = byId();
    ASSERT_NE (after, nullptr);
    // Movement is limited to 0.1 s of flight however long the tick took: at 80 px a second the
    // moth may move 8 px, not the 640 px of the full 8 s. The 0.01 allows for rounding.
    EXPECT_LE (after->position.getDistanceFrom (before), 0.1f * after->velocity.getDistanceFromOrigin() + 0.01f);
    // Only movement is held back. The overlay's clock takes the whole 8 s, so anything scheduled
    // by time stays in step with the rig.
    EXPECT_EQ (probe.clock(), rig.now);
}

TEST (EasterEggScenes, ANewClockTakesOverEveryTimeTheOldOneSet)
{
    // Until a clock is given the overlay ticks on the real one (an editor slow
    // to open gets such ticks first): what those ticks scheduled, the next
    // spawn check or an egg's hatching, follows onto the new clock.
    BareRig rig;
    rig.scene = Scene::sequencerPages;
    // The old clock is far ahead of the new one, which starts at 10. A time left unconverted would
    // lie about a million seconds in the future and never come due in this test.
    double oldNow = 1.0e6;
    rig.overlay->setClock ([&] { return oldNow; });
    rig.overlay->timerCallback();
    auto probe = rig.probe();
    EasterEggOverlay::Moth layer;
    layer.position = { 300.0f, 300.0f };
    probe.layEgg (layer);
    ASSERT_EQ (probe.eggs().size(), 1u);
    ASSERT_GT (probe.eggs()[0].hatchAt, oldNow);
    // Half a second of the egg's wait passes on the old clock. An egg due 12 s after laying has
    // 11.5 s left at the change and, with that wait carried over, hatches at 21.5 on the new
    // clock.
    oldNow += 0.5;
    rig.overlay->timerCallback();

    rig.now = 10.0;
    rig.overlay->setClock ([&rig] { return rig.now; });
    EXPECT_EQ (probe.clock(), 10.0);
    ASSERT_EQ (probe.eggs().size(), 1u);
    EXPECT_GT (probe.eggs()[0].hatchAt, 10.0);
    EXPECT_LE (probe.eggs()[0].hatchAt, 10.0 + 16.0);

    // The latest hatching allowed above is at 26 and this run ends at 27, so the egg must be out,
    // while the 30 s moth delay is not yet over.
    rig.runFor (17.0, 0.1);
    EXPECT_EQ (probe.grubs().size(), 1u) << "the egg hatched on the new clock";
    EXPECT_TRUE (probe.moths().empty()) << "still within the moth delay of 30 s";

    rig.runFor (120.0, 0.1);
    EXPECT_FALSE (probe.moths().empty()) << "the spawn checks run on the new clock";
}

//==============================================================================
TEST (EasterEggThread, AppearsForANewCountAndGoesAfterAMinute)
{
    EditorHarness harness;
    harness.processor->getRandomiser().randomizeFilter();   // a randomise from before the window opened
    auto& editor = harness.open (1280, 940);
    harness.showOnDesktop();
    auto& overlay = *editor.getEasterEggOverlay();
    double now = 100.0;
    overlay.setClock ([&] { return now; });
    const auto tick = [&] (double seconds) { now += seconds; overlay.timerCallback(); };

    // The count is already 1, but it was so before the overlay existed. Only a count that changes
    // afterwards brings the thread.
    tick (1.0);
    EXPECT_EQ (overlay.threadVisibility(), 0.0f);
    EXPECT_EQ (overlay.tickInterval(), 1000);

    harness.processor->getRandomiser().randomizeFilter();
    tick (1.0);
    EXPECT_EQ (overlay.tickInterval(), 25);
    tick (0.6);
    EXPECT_EQ (overlay.threadVisibility(), 1.0f);

    // Clicks away from the tip and the anchor reach the editor.
    Probe probe { overlay };
    const auto tip = probe.threadTip().roundToInt();
    // The tip takes clicks up to somewhere between 12 and 14 px away. The gap between the two
    // checks absorbs the rounding of the tip to whole pixels.
    EXPECT_TRUE (overlay.hitTest (tip.x + 12, tip.y));
    EXPECT_FALSE (overlay.hitTest (tip.x + 14, tip.y));
    const auto anchor = probe.threadAnchor();
    EXPECT_TRUE (overlay.hitTest (juce::roundToInt (anchor.x) + 5, juce::roundToInt (anchor.y)));
    EXPECT_FALSE (overlay.hitTest (20, 600));
    // JUCE asks hitTest when it looks for the component under a point, so a false answer there
    // lets whatever lies beneath the overlay have the click.
    EXPECT_EQ (editor.getComponentAt (20, 600) == &overlay, false);

    // With the 0.6 s from before, these ticks end 58.6 s after the thread appeared, just inside
    // its minute. The 2 s that follow take it to 60.6 s and out of sight.
    for (int i = 0; i < 58; ++i)
        tick (1.0);

    EXPECT_GT (overlay.threadVisibility(), 0.0f);
    tick (2.0);
    EXPECT_EQ (overlay.threadVisibility(), 0.0f);
    tick (1.0);
    EXPECT_EQ (overlay.tickInterval(), 1000);
}

TEST (EasterEggThread, APullShakesAndJostlesByHowLongItWasHeld)
{
    struct Case
    {
        double held;
        double rewind;
        // shakes and jostles are the calls expected once the thread is back, for a hold of held
        // seconds. rewind is how long the way back takes, which is shorter after the longest hold.
        int shakes, jostles;
    };

    for (const auto& c : { Case { 3.0, 0.9, 0, 0 }, Case { 10.5, 0.9, 1, 0 }, Case { 21.0, 0.35, 1, 1 } })
    {
        BareRig rig;
        // The count changes after the rig was built, so the overlay takes it for a new randomise.
        rig.randomiseCount = 1;
        rig.tick (1.0);
        rig.tick (1.0);
        ASSERT_EQ (rig.overlay->threadVisibility(), 1.0f);

        SyntheticMouse synthetic;
        auto probe = rig.probe();
        const auto tip = probe.threadTip().roundToInt();
        synthetic.press (rig.root, tip);
        ASSERT_TRUE (probe.threadGrabbed());
        synthetic.dragTo (rig.root, { 600, 500 });
        rig.tick (0.025);
        EXPECT_GT (probe.tension(), 0.48f);

        // Half-second steps add up without rounding error: 10.5 s is exactly 21 ticks. The tick of
        // 0.025 s above comes on top.
        for (double t = 0.0; t < c.held; t += 0.5)
            rig.tick (0.5);

        synthetic.release (rig.root, { 600, 500 });
        EXPECT_TRUE (probe.threadRewinding());

        // This stops 0.05 s before the rewind should end and the next tick goes 0.05 s beyond it,
        // for 0.9 s at 0.85 and 0.95. The shake must come with the end of the rewind, not with the
        // release.
        rig.tick (c.rewind - 0.05);
        EXPECT_TRUE (probe.threadRewinding()) << c.held;
        EXPECT_EQ (rig.shakes, 0);
        rig.tick (0.1);
        EXPECT_FALSE (probe.threadRewinding()) << c.held;
        EXPECT_EQ (rig.shakes, c.shakes) << c.held;
        EXPECT_EQ (rig.jostles, c.jostles) << c.held;

        // Hangs for 3 s, fades over 1.5 s, early in its minute.
        rig.tick (4.3);
        // Hanging and fading take 4.5 s together. Counted from the rewind's end this is at most
        // 4.35 s, so a trace is left; the next 0.3 s pass the limit. The last short tick shows
        // that the thread does not return although its minute is not over.
        EXPECT_GT (rig.overlay->threadVisibility(), 0.0f);
        rig.tick (0.3);
        EXPECT_EQ (rig.overlay->threadVisibility(), 0.0f);
        rig.tick (0.1);
        EXPECT_EQ (rig.overlay->threadVisibility(), 0.0f);
    }
}

TEST (EasterEggThread, OpeningALayerWhileHoldingLetsGo)
{
    BareRig rig;
    rig.randomiseCount = 3;
    rig.tick (1.0);
    rig.tick (1.0);
    SyntheticMouse synthetic;
    auto probe = rig.probe();
    synthetic.press (rig.root, probe.threadTip().roundToInt());
    ASSERT_TRUE (probe.threadGrabbed());

    rig.layerOpen = true;
    // The mouse button is still down here, so the overlay has to let go by itself when it sees the
    // layer. The real release at the end comes late and finds nothing held.
    rig.tick (0.025);
    EXPECT_FALSE (probe.threadGrabbed());
    EXPECT_TRUE (probe.threadRewinding());
    EXPECT_FALSE (rig.overlay->hitTest (probe.threadTip().roundToInt().x, probe.threadTip().roundToInt().y));
    synthetic.release (rig.root, { 10, 10 });
}

TEST (EasterEggThread, NoThreadFromASmallLogo)
{
    BareRig rig;
    rig.logo = { 10, 10, 39, 20 };
    rig.randomiseCount = 2;
    rig.tick (1.0);
    rig.tick (1.0);
    EXPECT_EQ (rig.overlay->threadVisibility(), 0.0f);

    // There is no tick between this and the check. The count had already started the thread, and
    // the logo's width is weighed when the visibility is asked for: 39 hides it, 40 shows it.
    rig.logo.setWidth (40);
    EXPECT_EQ (rig.overlay->threadVisibility(), 1.0f);
}
} // namespace

//==============================================================================
namespace
{
/** How many pixels of an area differ between two renderings by more than a little. */
int differingPixels (const Rendering& a, const Rendering& b, juce::Rectangle<int> area)
{
    int differing = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.image.getPixelAt (x, y), q = b.image.getPixelAt (x, y);
            const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()));
            // The largest difference in one colour channel decides, and up to 8 counts as equal:
            // red 100 against 108 is the same, 100 against 109 differs. Alpha is not compared.
            differing += d > 8 ? 1 : 0;
        }
    }

    return differing;
}

bool looksLikeMoth (juce::Colour c)
{
    // Accepts pale, warm colours: (200, 190, 170) passes, while (170, 190, 200) fails because its
    // blue exceeds its red.
    return c.getRed() > 120 && c.getGreen() > 110 && c.getBlue() > 90 && c.getRed() >= c.getBlue();
}
} // namespace

TEST (EasterEggRendering, MothsDamageAndTheThreadInEveryModeAndTheRepairLeavesNoTrace)
{
    struct Mode
    {
        int mode, width, height;
        const char* name;
    };

    for (const auto& mode : { Mode { Kelmora::EditorScaling::compact, 980, 750, "compact" },
                              Mode { Kelmora::EditorScaling::relaxed, 1280, 940, "relaxed" },
                              Mode { Kelmora::EditorScaling::classic, 1120, 850, "classic" },
                              Mode { Kelmora::EditorScaling::classic, 1800, 1200, "classic-large" } })
    {
        WaveformRig rig (mode.mode, mode.width, mode.height);
        auto* waveform = rig.waveform;
        ASSERT_NE (waveform, nullptr) << mode.name;
        auto probe = rig.probe();
        auto& overlay = *rig.overlay;
        // Taken before any damage, this is the picture that the repaired editor has to match.
        const auto before = render (*rig.editor, 1.0f);

        // The thread, pulled hard towards the bottom left corner (first: a
        // press or drag anywhere scares moths away).
        rig.harness.processor->getRandomiser().randomizeFilter();
        rig.tick (1.0);
        rig.tick (0.6);
        ASSERT_EQ (overlay.threadVisibility(), 1.0f);
        const juce::Point<int> pulledTo (30, mode.height - 60);
        // The button stays down until after the first picture, which therefore shows the thread
        // stretched.
        rig.harness.mouse.press (*rig.editor, probe.threadTip().roundToInt());
        ASSERT_TRUE (probe.threadGrabbed()) << mode.name;
        rig.harness.mouse.dragTo (*rig.editor, pulledTo);

        auto labels = probe.knobLabels();
        ASSERT_GE (labels.size(), 9u) << mode.name;
        const auto wave = overlay.getLocalArea (waveform, waveform->getLocalBounds());

        // Bites: a whole letter, half letters from either side, a label half eaten.
        probe.eat (*labels[0], 0, 1.0f);
        probe.eat (*labels[0], 1, 0.5f, { 10000.0f, 0.0f });
        probe.eat (*labels[2], 2, 0.45f);
        for (int i = 0; i < 3; ++i)
            probe.eat (*labels[4], i, 1.0f);
        probe.eat (*labels[4], 3, 0.3f, { 10000.0f, 0.0f });

        // Holes in the waveform.
        const juce::Point<float> holeSpots[] { { 0.2f, 0.4f }, { 0.55f, 0.6f }, { 0.8f, 0.35f } };
        for (const auto& spot : holeSpots)
            probe.chew (*waveform, rig.onWave (spot.x, spot.y), 26.0f, 3.0f);

        // A moth eating the third letter of a label, one chewing the
        // waveform, one flying over the knobs.
        const auto labelArea = overlay.getLocalArea (labels[0], labels[0]->getLocalBounds()).toFloat();
        auto& eater = probe.landedAt ({ labelArea.getCentreX(), labelArea.getCentreY() });
        eater.goalKind = EasterEggOverlay::glyphGoal;
        eater.landingTarget = labels[0];
        eater.glyph = 2;
        eater.angle = juce::MathConstants<float>::halfPi;
        // A copy, because more moths are added and a tick runs before the pixel at this place is
        // looked at.
        const auto eaterAt = eater.position;

        const auto chewerAt = rig.onWave (0.4f, 0.5f);
        auto& chewer = probe.landedAt (chewerAt);
        chewer.goalKind = EasterEggOverlay::holeGoal;
        chewer.landingTarget = waveform;

        // The flying moth is only there for the kept picture and no check depends on it, so the
        // test goes on when spawn gives none.
        if (auto* flyer = probe.spawn (Scene::engineTab))
        {
            const auto knobArea = overlay.getLocalArea (labels[6], labels[6]->getLocalBounds()).toFloat();
            flyer->position = knobArea.getCentre() - juce::Point<float> (0.0f, 60.0f);
            flyer->goal = flyer->position + juce::Point<float> (0.0f, -300.0f);
            flyer->velocity = { 0.0f, -80.0f };
            flyer->angle = 0.0f;
        }

        // Eggs and grubs beside the waveform.
        EasterEggOverlay::Moth layer;
        layer.size = 20.0f;
        layer.position = { (float) wave.getRight() - 80.0f, (float) wave.getBottom() - 30.0f };
        for (int i = 0; i < 8; ++i)
            probe.layEgg (layer);
        probe.hatch (probe.eggs()[0]);
        probe.hatch (probe.eggs()[1]);
        // The pause outlasts the rest of the test, so the grubs do not wander off before the
        // picture is taken.
        probe.grubs()[0].pauseUntil = probe.grubs()[1].pauseUntil = rig.now + 1000.0;

        rig.tick (0.025);
        const auto shot = render (*rig.editor, 1.0f);
        keepForInspection (shot, juce::String ("eggs-") + mode.name);

        EXPECT_TRUE (looksLikeMoth (shot.at (eaterAt))) << mode.name << " " << shot.at (eaterAt).toDisplayString (true);
        EXPECT_TRUE (looksLikeMoth (shot.at (chewerAt))) << mode.name << " " << shot.at (chewerAt).toDisplayString (true);
        const auto bar = overlay.messageBar();
        EXPECT_GT (countPixels (shot, bar, [] (juce::Colour c) { return c.getBrightness() > 0.5f; }), 30) << mode.name;

        // Let go, come back, and let it all grow back.
        rig.harness.mouse.release (*rig.editor, pulledTo);
        // With the moths gone nothing goes on eating while the damage grows back.
        probe.moths().clear();
        rig.runFor (1.0);
        rig.overlay->noteActivity (false);
        rig.runFor (2.2);
        EXPECT_FALSE (overlay.damageExists()) << mode.name;
        // The thread needs at most about 5.4 s after the release to rewind, hang and fade. The
        // three runs give it 9.2 s, so it is gone from the second picture as well.
        rig.runFor (6.0);

        const auto after = render (*rig.editor, 1.0f);
        keepForInspection (after, juce::String ("eggs-") + mode.name + "-repaired");

        juce::Rectangle<int> knobRow;
        for (auto* k : probe.knobs())
        {
            const auto area = overlay.getLocalArea (k, k->getLocalBounds());
            knobRow = knobRow.isEmpty() ? area : knobRow.getUnion (area);
        }

        for (auto* l : labels)
            knobRow = knobRow.getUnion (overlay.getLocalArea (l, l->getLocalBounds()));

        // The area is cut to the picture because pixels outside it would read the same in both
        // renderings and pass unnoticed.
        EXPECT_EQ (differingPixels (before, after, knobRow.getIntersection (after.image.getBounds())), 0) << mode.name;
        // The eggs and grubs were placed 80 px in from the right edge and 30 px up from the bottom
        // of this area, so one left behind would be counted too.
        EXPECT_EQ (differingPixels (before, after, wave.getIntersection (after.image.getBounds())), 0) << mode.name;
    }
}
