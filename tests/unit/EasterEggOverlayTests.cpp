// The easter-egg overlay: moths by scene, their landing, the damage they
// leave and its repair, and the loose thread. Ticks are driven by hand
// through the overlay's clock and seed, so minutes pass in milliseconds.

#include "support/EasterEggProbe.h"
#include "support/EditorTestSupport.h"
#include "ui/controls/ModWorkspace.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using Kelmora::EasterEggOverlay;
using Probe = Kelmora::EasterEggOverlayProbe;
using Scene = EasterEggOverlay::Scene;
using namespace KelmoraTest;

//==============================================================================
/** A small window of labelled knobs, a landing panel and a logo, with the
    overlay over it and a host the test controls. */
struct BareRig
{
    // Knob and caption are siblings inside one parent, with the caption at y 42, just under the 40
    // px high knob. The damage tests rely on the overlay finding them as a pair in this layout.
    struct KnobPair : juce::Component
    {
        // Both widths are parameters because the damage tests probe the smallest label and knob
        // the overlay accepts. The height of 62 given in addPair just holds the label, which ends
        // at 42 + 18 = 60.
        KnobPair (const juce::String& text, int labelWidth, int knobWidth)
        {
            label.setText (text, juce::dontSendNotification);
            label.setColour (juce::Label::textColourId, juce::Colour (0xffd9ebff));
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            addAndMakeVisible (knob);
            addAndMakeVisible (label);
            knob.setBounds (0, 0, knobWidth, 40);
            label.setBounds (0, 42, labelWidth, 18);
        }

        juce::Label label;
        juce::Slider knob;
    };

    // The host callbacks capture this and read the rig's fields at the moment of the call, so a
    // test can change logo, scene or layerOpen and see the effect without rebuilding anything.
    // Clock, seed and pointer are replaced before the first hand-driven tick, so no result depends
    // on real time or the real mouse.
    BareRig()
    {
        root.setSize (800, 600);
        landing.setBounds (20, 380, 500, 150);
        root.addAndMakeVisible (landing);

        EasterEggOverlay::Host host;
        host.logoBounds = [this] { return logo; };
        host.landingComponent = [this]() -> juce::Component* { return &landing; };
        host.randomiseCount = [this] { return randomiseCount; };
        host.layerOpen = [this] { return layerOpen; };
        host.tabScene = [this] { return scene; };
        host.threadHeld = [this] { ++shakes; };
        host.threadHeldLong = [this] { ++jostles; };
        host.mothDelaySeconds = [] { return 30.0; };

        overlay = std::make_unique<EasterEggOverlay> (std::move (host));
        overlay->setClock ([this] { return now; });
        overlay->setRandomSeed (1234);
        overlay->setMousePosition ([this] { return pointer; });
        overlay->attachTo (root);
        overlay->setBounds (root.getLocalBounds());
        window = std::make_unique<ScopedDesktopWindow> (root, juce::Rectangle<int> (0, 0, 800, 600));
    }

    // Members would otherwise go in reverse order of declaration, the window first. Resetting by
    // hand takes the overlay away while the root, the labels it may have recoloured and the fields
    // its callbacks read still exist.
    ~BareRig()
    {
        overlay.reset();
        window.reset();
    }

    // The pairs are held by pointer, so the returned reference stays valid when later calls make
    // the vector grow.
    KnobPair& addPair (const juce::String& text, int labelWidth = 60, int knobWidth = 40)
    {
        auto pair = std::make_unique<KnobPair> (text, labelWidth, knobWidth);
        const int index = (int) pairs.size();
        // Lays the pairs out eight to a row: index 9 lands at x = 20 + 90 * 1 = 110 and y = 100 +
        // 80 * 1 = 180. The parent widens with its label, so a 200 px label gets a parent of 202
        // px and is not clipped; a parent that wide overlaps the next column.
        pair->setBounds (20 + 90 * (index % 8), 100 + 80 * (index / 8), juce::jmax (80, labelWidth + 2), 62);
        root.addAndMakeVisible (*pair);
        pairs.push_back (std::move (pair));
        return *pairs.back();
    }

    // The clock moves before the callback, so the overlay sees the new time within this very tick.
    void tick (double seconds)
    {
        now += seconds;
        overlay->timerCallback();
    }

    // Uses a fixed step, whatever interval the overlay asks for. Because t is a sum of rounded
    // steps, a run may take one tick more than seconds / step, so expectations should leave at
    // least a step of margin.
    void runFor (double seconds, double step = 0.025)
    {
        for (double t = 0.0; t < seconds; t += step)
            tick (step);
    }

    Probe probe() { return { *overlay }; }

    // Starts well above zero, so a time stamp left at 0 can't pass for the present.
    double now = 500.0;
    juce::Point<float> pointer { 5000.0f, 5000.0f };   // on the screen, away from the window
    juce::Rectangle<int> logo { 200, 10, 400, 80 };
    // A test raises this to bring the thread. The overlay notices the new count in one tick and
    // the thread has faded in by a second tick of 1 s.
    int randomiseCount = 0;
    bool layerOpen = false;
    Scene scene = Scene::engineTab;
    // Counted by the threadHeld and threadHeldLong callbacks, so a test can tell both whether an
    // effect fired and how often.
    int shakes = 0, jostles = 0;

    // Root, landing panel and pairs are declared before the overlay and window, so they are
    // destroyed after them.
    juce::Component root;
    juce::Component landing;
    std::vector<std::unique_ptr<KnobPair>> pairs;
    std::unique_ptr<EasterEggOverlay> overlay;
    std::unique_ptr<ScopedDesktopWindow> window;
};

//==============================================================================
/** The real editor on the screen, its overlay on a hand-driven clock, the
    mouse out of the window. */
struct EditorRig
{
    // The moth delay is set before the editor opens, and the overlay's clock, seed and pointer are
    // replaced before the first hand-driven tick. mouseAway comes last because it needs the editor
    // pointer.
    explicit EditorRig (int mode = Kelmora::EditorScaling::relaxed, int width = 1280, int height = 940)
        : harness (mode)
    {
        harness.processor->theme->setMothDelay (4); // 30 s
        editor = &harness.open (width, height);
        harness.showOnDesktop();
        overlay = editor->getEasterEggOverlay();
        overlay->setClock ([this] { return now; });
        overlay->setRandomSeed (99);
        overlay->setMousePosition ([this] { return pointer; });
        mouseAway();
    }

    /** The mouse (the pointer the overlay reads and the events the window gets) at a point of the window. */
    void mouseTo (juce::Point<int> local)
    {
        // The overlay's pointer is in screen coordinates, while the synthetic mouse takes a point
        // local to the editor. Both must be moved together, since nearness is judged from the
        // pointer and presses arrive as events.
        pointer = editor->localPointToGlobal (local).toFloat();
        harness.mouse.moveTo (*editor, local);
    }

    void mouseAway()
    {
        pointer = { 5000.0f, 5000.0f };
        harness.mouse.moveTo (*editor, { -600, -600 });
    }

    void tick (double seconds)
    {
        now += seconds;
        overlay->timerCallback();
    }

    /** Runs ticks at the pace the overlay asks for, calling watch after each. */
    template <typename Watch>
    void runFor (double seconds, Watch&& watch)
    {
        // The end is fixed once, but the interval is read afresh for each tick, because it drops
        // from 1000 ms to 25 ms when something starts to move. The last tick can overshoot the end
        // by up to one interval.
        const double end = now + seconds;

        while (now < end)
        {
            tick (overlay->tickInterval() / 1000.0);
            watch();
        }
    }

    void runFor (double seconds) { runFor (seconds, [] {}); }

    /** Ticks every `step` seconds, whatever pace the overlay asks for. */
    void runEvery (double seconds, double step = 0.025)
    {
        // The small slack absorbs rounding in the repeated sum: 0.45 s at 0.025 s gives 18 ticks,
        // where a sum falling just short of 0.45 would add a nineteenth. Tests that stop just
        // before a limit depend on this.
        for (double t = 0.0; t < seconds - 1.0e-9; t += step)
            tick (step);
    }

    // The result is dereferenced at once, so this may be called only while the editor has its
    // tabs.
    Kelmora::ControlTabs& tabs() { return *findComponent<Kelmora::ControlTabs> (*editor, [] (auto&) { return true; }); }
    Probe probe() { return { *overlay }; }

    // Clock and pointer stand before the harness so that they outlive it: the overlay's callbacks
    // read them through this, and the harness takes the editor down when it is destroyed.
    double now = 1000.0;
    juce::Point<float> pointer { 5000.0f, 5000.0f };
    EditorHarness harness;
    // Editor and overlay are plain pointers to objects that the rig does not delete itself; they
    // are valid while the harness keeps the editor open.
    KelmoraAudioProcessorEditor* editor = nullptr;
    EasterEggOverlay* overlay = nullptr;
};

// Leaves intruders out, so that the highest count seen in the scenes test can be compared with the
// number of moths the scene itself asks for.
int countNonIntruders (Probe p)
{
    int n = 0;

    for (const auto& m : p.moths())
        n += m.kind != EasterEggOverlay::intruder ? 1 : 0;

    return n;
}

// Also true when there are no moths, so a test that needs to prove moths were sent away must first
// make sure that some are there.
bool allLeavingOrDiving (Probe p)
{
    for (const auto& m : p.moths())
        if (m.state != EasterEggOverlay::leaving && m.state != EasterEggOverlay::dive)
            return false;

    return true;
}

//==============================================================================
TEST (EasterEggTables, SettingsScenesAndWants)
{
    // Settings 0 to 4 have their own delays, and values outside that range, here 5 and -1, fall
    // back to the 180 s of setting 0. The negative delay of setting 2 means that no moths come.
    const std::map<int, double> delays { { 0, 180.0 }, { 1, 420.0 }, { 2, -1.0 }, { 3, 60.0 }, { 4, 30.0 }, { 5, 180.0 }, { -1, 180.0 } };

    for (const auto& [setting, seconds] : delays)
        EXPECT_EQ (EasterEggOverlay::mothDelayForSetting (setting), seconds) << setting;

    // Wanting two moths does not by itself make a pair: filter and delay want two that stay
    // single, so both functions are checked for every scene in the table.
    const std::vector<std::tuple<Scene, int, bool>> scenes {
        { Scene::engineTab, 1, false },   { Scene::filterTab, 2, false },     { Scene::delayTab, 2, false },
        { Scene::reverbTab, 2, true },    { Scene::lfoPages, 2, true },       { Scene::wanderPages, 2, true },
        { Scene::sequencerPages, 2, true }, { Scene::matrixPage, 2, true },   { Scene::otherTab, 1, false },
        { Scene::discoScene, 12, false },
    };

    for (const auto& [scene, wanted, paired] : scenes)
    {
        EXPECT_EQ (EasterEggOverlay::wantedMoths (scene), wanted) << (int) scene;
        EXPECT_EQ (EasterEggOverlay::pairScene (scene), paired) << (int) scene;
    }

    // Without a tabs component there is no workspace to ask for its page, so MODULATION falls back
    // to otherTab. The last line shows that names are matched by case: "Engine" is not "ENGINE".
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("ENGINE", nullptr), Scene::engineTab);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("FILTER", nullptr), Scene::filterTab);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("DELAY", nullptr), Scene::delayTab);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("REVERB", nullptr), Scene::reverbTab);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("MODULATION", nullptr), Scene::otherTab);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("Engine", nullptr), Scene::otherTab);
}

// Draws many landings and compares their shares with the weights. A target that is missing drops
// out and the remaining weights share the whole, so the expected values are divided by their sum.
// The fixed seed makes each run draw the same sequence.
TEST (EasterEggTables, PickLandingWeightsWithMissingTargets)
{
    struct Case
    {
        const char* name;
        Scene scene;
        // When false, the captions are empty or a single space. The knobs are still there, so the
        // label weight falls to zero while the knob weight stays.
        bool labels;
        int landingWidth;
        int logoWidth;
        std::array<float, 4> weights; // label, hole, knob, logo
    };

    // The widths sit on the limits: a panel of 80 or a logo of 60 is too narrow, while 81 and 61
    // in the last case still count. With the 80 px panel the weights add up to 0.45 + 0.12 + 0.13
    // = 0.70, so labels are expected in 0.45 / 0.70, about 64% of the draws.
    const Case cases[] {
        { "engine", Scene::engineTab, true, 500, 400, { 0.45f, 0.30f, 0.12f, 0.13f } },
        { "filter", Scene::filterTab, true, 500, 400, { 0.50f, 0.38f, 0.05f, 0.07f } },
        { "delay", Scene::delayTab, true, 500, 400, { 0.20f, 0.15f, 0.12f, 0.50f } },
        { "panel 80 wide", Scene::engineTab, true, 80, 400, { 0.45f, 0.0f, 0.12f, 0.13f } },
        { "logo 60 wide", Scene::engineTab, true, 500, 60, { 0.45f, 0.30f, 0.12f, 0.0f } },
        { "no labels", Scene::otherTab, false, 81, 61, { 0.0f, 0.30f, 0.12f, 0.13f } },
    };

    for (const auto& c : cases)
    {
        BareRig rig;
        rig.addPair (c.labels ? "CUTOFF" : "");
        rig.addPair (c.labels ? "RES" : " ");
        rig.landing.setSize (c.landingWidth, 150);
        rig.logo.setWidth (c.logoWidth);

        auto probe = rig.probe();
        std::array<int, 4> counts {};
        constexpr int draws = 4000;

        for (int i = 0; i < draws; ++i)
        {
            // A new moth for each draw, so that an earlier choice can't influence the next.
            EasterEggOverlay::Moth m;
            ASSERT_TRUE (probe.pickLanding (m, c.scene)) << c.name;
            // goalKind counts from 1 in the order of the weights, hence the minus one. The
            // assertion above must come first, because a moth without a goal has no valid slot
            // here.
            ++counts[(size_t) m.goalKind - 1];
        }

        float total = 0.0f;
        for (auto w : c.weights)
            total += w;

        // With 4000 draws the standard deviation of a share is at most about 0.008, so 0.03 leaves
        // room for nearly four of them and still tells the tables of the scenes apart.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR ((float) counts[k] / draws, c.weights[k] / total, 0.03f) << c.name << " kind " << k + 1;
    }

    // Nothing to land on at all.
    BareRig rig;
    // This rig has no knob pairs, so with the panel hidden and the logo empty none of the four
    // kinds of target is left, and the choice must report failure rather than invent a goal.
    rig.landing.setVisible (false);
    rig.logo = {};
    EasterEggOverlay::Moth m;
    EXPECT_FALSE (rig.probe().pickLanding (m, Scene::engineTab));
}

// The cases bracket two ways to land: very near the goal, between 0.17 and 0.19 sizes, even at
// speed 8, or within about 0.45 sizes when slower than about 3 sizes per second. Beyond that even
// a moth standing still stays in the air.
TEST (EasterEggTables, FlyingMothLandsOnlyWhenCloseAndSlow)
{
    struct Case
    {
        float distance; // sizes
        float speed;    // sizes per second
        bool lands;
    };

    const Case cases[] { { 0.17f, 8.0f, true }, { 0.19f, 8.0f, false }, { 0.44f, 2.9f, true },
                         { 0.44f, 3.1f, false }, { 0.46f, 0.0f, false } };

    for (const auto& c : cases)
    {
        BareRig rig;
        auto probe = rig.probe();
        EasterEggOverlay::Moth m;
        m.size = 20.0f;
        m.goal = { 300.0f, 300.0f };
        // Distances and speeds are scaled by the size, so with a size of 20 the first case is 3.4
        // px from the goal at 160 px per second. The velocity is at right angles to the offset, so
        // it points neither at the goal nor away from it.
        m.position = m.goal + juce::Point<float> (c.distance * m.size, 0.0f);
        m.velocity = { 0.0f, c.speed * m.size };
        // Puts the next flutter far beyond the rig's clock, which stands at 500, so that it can't
        // alter the velocity under test.
        m.nextFlutter = 1.0e9;
        m.decisionTime = rig.now;

        // The elapsed time passed in is zero, so landing is decided at the distance and speed of
        // the case and not after a further move.
        probe.updateFlying (m, rig.now, 0.0f);
        EXPECT_EQ (! m.flying, c.lands) << c.distance << " sizes at " << c.speed << " sizes/s";

        if (c.lands)
        {
            // Landing snaps the moth onto its goal, so the comparison can be exact.
            EXPECT_EQ (m.position, m.goal);
        }
    }
}

TEST (EasterEggTables, LogoLettersAndBrightSpots)
{
    BareRig rig;
    auto probe = rig.probe();
    // The logo is off the origin and not square, so a forgotten offset or swapped axes would show.
    // Letter 0 is expected at x = 100 + 0.486 * 400 = 294.4 and y = 50 + 0.525 * 120 = 113.
    // Indices outside 0 to 2 are clamped: -3 gives letter 0 and 7 gives letter 2.
    rig.logo = { 100, 50, 400, 120 };

    const std::pair<int, juce::Point<float>> letters[] {
        { 0, { 100.0f + 0.486f * 400.0f, 50.0f + 0.525f * 120.0f } }, { 1, { 100.0f + 0.637f * 400.0f, 50.0f + 0.483f * 120.0f } },
        { 2, { 100.0f + 0.713f * 400.0f, 50.0f + 0.474f * 120.0f } }, { -3, { 100.0f + 0.486f * 400.0f, 50.0f + 0.525f * 120.0f } },
        { 7, { 100.0f + 0.713f * 400.0f, 50.0f + 0.474f * 120.0f } },
    };

    for (const auto& [index, expected] : letters)
    {
        EXPECT_NEAR (probe.oCentre (index).x, expected.x, 0.01f) << index;
        EXPECT_NEAR (probe.oCentre (index).y, expected.y, 0.01f) << index;
    }

    // Bright spots lie on the logo, and near the point asked for when one is close enough.
    int near = 0;

    for (int i = 0; i < 200; ++i)
    {
        // A radius of zero asks for a spot anywhere on the logo. The spot found is then used as
        // the centre of a second search, so a bright place within 40 px is known to exist.
        const auto spot = probe.brightLogoSpot ({}, 0.0f);
        EXPECT_TRUE (rig.logo.toFloat().contains (spot) || spot == rig.logo.toFloat().getCentre());
        near += probe.brightLogoSpot (spot, 40.0f).getDistanceFrom (spot) < 40.0f ? 1 : 0;
    }

    // The search near a point is allowed to miss now and then, so 190 hits out of 200 are enough.
    EXPECT_GE (near, 190);

    // The spots are the logo grid's bright cells, spread over the letters.
    std::set<std::pair<int, int>> distinct;
    for (int i = 0; i < 50; ++i)
    {
        const auto spot = probe.brightLogoSpot ({}, 0.0f);
        // Rounding to whole pixels makes equal spots compare equal. A search that kept falling
        // back to one point would leave a single entry in the set.
        distinct.insert ({ juce::roundToInt (spot.x), juce::roundToInt (spot.y) });
    }
    EXPECT_GT (distinct.size(), 10u);

    // With an empty logo both functions give the origin, even when a point to search near is
    // passed in.
    rig.logo = {};
    EXPECT_EQ (probe.oCentre (1), juce::Point<float>());
    EXPECT_EQ (probe.brightLogoSpot ({ 50.0f, 50.0f }, 10.0f), juce::Point<float>());
}

TEST (EasterEggTables, MessagesAndTheirBar)
{
    const juce::String first ("DO NOT PULL THIS THREAD"), second ("SERIOUSLY");
    // The reveal values fit straight ramps: the first text runs from 0.03 to 0.25, so 0.14 gives
    // 0.11 / 0.22 = 0.5. The second starts at 0.32 and the long one at 0.48, and each begins again
    // at zero. The pair 0.479 and 0.48 pins the change between them.
    const struct
    {
        float tension;
        juce::String text; // empty: the long one
        float reveal;
    } cases[] {
        { 0.0f, first, 0.0f },   { 0.03f, first, 0.0f },  { 0.14f, first, 0.5f },   { 0.25f, first, 1.0f },
        { 0.32f, second, 0.0f }, { 0.36f, second, 0.5f }, { 0.479f, second, 1.0f }, { 0.48f, {}, 0.0f },
        { 0.71f, {}, 0.5f },     { 1.0f, {}, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto [text, reveal] = Probe::message (c.tension);

        // Only the opening of the long message is compared, so the rest of its wording can change
        // without touching this test.
        if (c.text.isNotEmpty())
            EXPECT_EQ (text, c.text) << c.tension;
        else
            EXPECT_TRUE (text.startsWith ("YOU HAVE COMPROMISED THE FABRIC OF THIS DIMENSION")) << c.tension;

        EXPECT_NEAR (reveal, c.reveal, 0.001f) << c.tension;
    }

    // The heights fit a bar of one 32nd of the window, rounded and kept between 22 and 38: 1000 /
    // 32 = 31.25 gives 31, and 1300 / 32 = 40.6 is held at 38. A window of 15 px is lower than the
    // minimum, so the bar takes its whole height.
    const std::pair<int, int> bars[] { { 600, 22 }, { 703, 22 }, { 704, 22 }, { 1000, 31 }, { 1300, 38 }, { 15, 15 } };

    for (const auto& [height, bar] : bars)
    {
        // The host is left empty, since the bar depends on the overlay's size alone.
        EasterEggOverlay overlay ({});
        overlay.setSize (500, height);
        EXPECT_EQ (overlay.messageBar(), juce::Rectangle<int> (0, height - bar, 500, bar)) << height;
    }
}

//==============================================================================
TEST (EasterEggDamage, OnlyLabelsOfWideEnoughKnobsWithShortCaptionsCount)
{
    // Pairs just inside and just outside the limits: 24 or 25 characters and a label 16 or 15 px
    // wide, plus a 23 px knob that is too narrow.
    BareRig rig;
    auto& plain = rig.addPair ("FINE");
    auto& longest = rig.addPair ("ABCDEFGHIJKLMNOPQRSTUVWX");    // 24 characters
    auto& tooLong = rig.addPair ("ABCDEFGHIJKLMNOPQRSTUVWXY");   // 25
    auto& narrowLabel = rig.addPair ("PAN", 15);
    auto& narrowestLabel = rig.addPair ("PAN", 16);
    auto& narrowKnob = rig.addPair ("WIDTH", 60, 23);
    auto& hidden = rig.addPair ("GAIN");
    // This hides the parent and leaves the label's and knob's own visible flags set, so the search
    // has to take parents into account.
    hidden.setVisible (false);
    auto& blank = rig.addPair ("   ");

    const auto labels = rig.probe().knobLabels();
    const auto knobs = rig.probe().knobs();
    // Generic because the label and knob lists may hold different pointer types; components are
    // compared by address.
    const auto has = [] (const auto& list, const juce::Component* c) { return std::find (list.begin(), list.end(), c) != list.end(); };

    EXPECT_TRUE (has (labels, &plain.label));
    EXPECT_TRUE (has (labels, &longest.label));
    EXPECT_FALSE (has (labels, &tooLong.label));
    EXPECT_FALSE (has (labels, &narrowLabel.label));
    EXPECT_TRUE (has (labels, &narrowestLabel.label));
    EXPECT_FALSE (has (labels, &narrowKnob.label));
    EXPECT_FALSE (has (labels, &hidden.label));
    EXPECT_FALSE (has (labels, &blank.label));
    // The size catches extra labels that the single checks above would not name.
    EXPECT_EQ (labels.size(), 3u);

    EXPECT_TRUE (has (knobs, &tooLong.knob));
    EXPECT_TRUE (has (knobs, &blank.knob));
    EXPECT_FALSE (has (knobs, &narrowKnob.knob));
    EXPECT_FALSE (has (knobs, &hidden.knob));
    // Eight pairs less the narrow knob and the hidden one. A caption that is blank, too long or
    // too narrow does not disqualify its knob as a landing place.
    EXPECT_EQ (knobs.size(), 6u);

    // A grub never goes for the long caption either.
    auto probe = rig.probe();
    // Eats up the three labels that qualify, so that the long caption, right under the grub, is
    // the nearest text still whole. If the grub finds no target it must rest for 3 s instead of
    // taking that one.
    for (auto* l : { &plain.label, &longest.label, &narrowestLabel.label })
        for (int i = 0; i < l->getText().length(); ++i)
            probe.eat (*l, i, 1.0f);

    EasterEggOverlay::Grub grub;
    grub.position = tooLong.getBounds().getCentre().toFloat();
    probe.chooseGrubTarget (grub, false);
    EXPECT_EQ (grub.label.getComponent(), nullptr);
    EXPECT_EQ (grub.pauseUntil, rig.now + 3.0);
}

TEST (EasterEggDamage, EggAndGrubLimits)
{
    BareRig rig;
    rig.scene = Scene::sequencerPages;
    // A tick of no length hands the overlay the rig's clock, so the hatching times below are
    // measured from 500 and not from an unset time.
    rig.tick (0.0);
    auto probe = rig.probe();
    EasterEggOverlay::Moth layer;
    layer.position = { 300.0f, 300.0f };

    // One more than the limit of 90, so the last call must add nothing.
    for (int i = 0; i < 91; ++i)
        probe.layEgg (layer);

    EXPECT_EQ (probe.eggs().size(), 90u);
    // Eggs need about 8 s or longer to hatch by themselves, which is why the test hatches them by
    // hand.
    EXPECT_GT (probe.eggs().front().hatchAt, rig.now + 7.9);

    // Hatched eggs stay in the list as shells, so the index keeps pointing at the next unhatched
    // one. The 25th goes over the limit of 24 grubs.
    for (int i = 0; i < 25; ++i)
        probe.hatch (probe.eggs()[(size_t) i]);

    EXPECT_EQ (probe.grubs().size(), 24u);
    EXPECT_GE (probe.eggs()[24].hatchedAt, 0.0);   // the 25th egg is a shell, with no grub

    // Shells fade out 6 to 9 s after hatching.
    rig.runFor (8.0, 0.1);
    EXPECT_EQ (probe.eggs().size(), 90u);
    rig.runFor (1.2, 0.1);
    // 90 less the 25 shells made by hand. Eggs that hatch by themselves during the run do so after
    // about 8 s at the earliest, so their shells are still there at 9.2 s.
    EXPECT_EQ (probe.eggs().size(), 65u);
}

TEST (EasterEggDamage, ACaptionThatChangesUnderABiteIsReadSafely)
{
    BareRig rig;
    auto& pair = rig.addPair ("FINE", 200);
    auto probe = rig.probe();
    // Two bites in one label share a record with an entry per character of "FINE". Glyph 2 is gone
    // completely and glyph 3 in part, which the checks after the caption change tell apart.
    probe.eat (pair.label, 3, 0.6f, { 1000.0f, 0.0f });
    probe.eat (pair.label, 2, 1.0f);
    ASSERT_EQ (probe.labelDamage().size(), 1u);
    ASSERT_EQ (probe.labelDamage()[0].eaten.size(), 4u);

    // The caption grows while the user is away: painting and a grub's choice
    // use the record as it stands, reading glyphs it does not reach as whole.
    pair.label.setText ("FINE TUNE SEMIS", juce::dontSendNotification);
    // The text now has 15 characters but the record has 4 entries, so painting must not index the
    // record by the new length.
    juce::Image image (juce::Image::ARGB, 800, 600, true);
    {
        juce::Graphics g (image);
        rig.overlay->paintEntireComponent (g, false);
    }

    EasterEggOverlay::Grub grub;
    grub.position = pair.getBounds().getCentre().toFloat();
    probe.chooseGrubTarget (grub, false);
    EXPECT_EQ (grub.label.getComponent(), &pair.label);
    EXPECT_GE (grub.glyph, 0);
    // Glyph 2 is still recorded as fully eaten, so it offers nothing to a grub; the other glyphs
    // remain open to it.
    EXPECT_NE (grub.glyph, 2);

    ASSERT_EQ (probe.labelDamage().size(), 1u);
    EXPECT_EQ (probe.labelDamage()[0].eaten.size(), 4u) << "painting and looking leave the record alone";

    // A moth eating on at a glyph of the new text starts the record afresh.
    auto& moth = probe.landedAt (pair.getPosition().toFloat() + pair.label.getBounds().getCentre().toFloat());
    // The moth is placed and given its goal by hand. Glyph 12 exists in the new text and lies past
    // the end of the old record, and it is this bite that makes the overlay notice the changed
    // caption.
    moth.goalKind = EasterEggOverlay::glyphGoal;
    moth.glyph = 12;
    moth.landingTarget = &pair.label;
    moth.decisionTime = rig.now - 1.0;
    probe.updateLanded (moth, rig.now, 0.025f, Scene::engineTab);

    // The old bites belonged to other text, so they are dropped: entries 2 and 3 are back at zero
    // and the record has an entry for each of the 15 characters.
    const auto& record = probe.labelDamage()[0];
    EXPECT_EQ (record.text, "FINE TUNE SEMIS");
    ASSERT_EQ (record.eaten.size(), 15u);
    EXPECT_EQ (record.eaten[2], 0.0f);
    EXPECT_EQ (record.eaten[3], 0.0f);
    EXPECT_GT (record.eaten[12], 0.0f);
}

TEST (EasterEggDamage, TheOverlayGivesLabelsTheirColourBackWhenItGoes)
{
    BareRig rig;
    auto& pair = rig.addPair ("FINE");
    // Read before the bite, because a bitten label's own text is hidden by a transparent colour
    // and the label no longer shows what it had.
    const auto own = pair.label.findColour (juce::Label::textColourId);
    rig.probe().eat (pair.label, 0, 0.5f);
    EXPECT_EQ (pair.label.findColour (juce::Label::textColourId), juce::Colours::transparentBlack);

    // Destroying the overlay is the step under test. The rig's destructor later resets an empty
    // pointer, which does nothing.
    rig.overlay.reset();
    EXPECT_EQ (pair.label.findColour (juce::Label::textColourId), own);
}

TEST (EasterEggDamage, RepairWaitsForTheUserAndForSittingMoths)
{
    EditorRig rig;
    // Turns off the 30 s delay set by the rig, so that no moth arrives by itself in the long runs
    // below to bite again or to hold up the repair.
    rig.harness.processor->theme->setMothDelay (2);
    auto probe = rig.probe();
    auto labels = probe.knobLabels();
    ASSERT_GE (labels.size(), 9u);
    auto& bitten = *labels[0];
    // The hue changes during the test, so the colour read at the start is no use as a reference.
    // An unbitten label shows what the theme wants at the end.
    auto& untouched = *labels[1];

    probe.eat (bitten, 0, 0.7f);
    probe.eat (bitten, 1, 1.0f);
    auto* waveform = findComponent<Kelmora::SampleWaveformPanel> (*rig.editor, [] (auto&) { return true; });
    ASSERT_NE (waveform, nullptr);
    // The bite position is in the overlay's coordinates, so the panel's centre is converted before
    // it is passed on.
    probe.chew (*waveform, rig.overlay->getLocalArea (waveform, waveform->getLocalBounds()).getCentre().toFloat(), 20.0f, 3.0f);
    ASSERT_EQ (probe.holes().size(), 1u);

    // Away: nothing grows back.
    rig.runFor (120.0);
    EXPECT_EQ (probe.labelDamage().size(), 1u);
    EXPECT_EQ (probe.holes().size(), 1u);

    // A theme change does not bring the hidden text back.
    rig.harness.processor->theme->setHue (0, 300.0f);
    // Lets updates posted by the theme change reach the label first; the tick then gives the
    // overlay its chance to hide the text again.
    runMessageLoopFor (200);
    rig.tick (0.025);
    EXPECT_EQ (bitten.findColour (juce::Label::textColourId), juce::Colours::transparentBlack);

    // Back: the repair waits half a second, and while a moth sits anywhere.
    rig.overlay->noteActivity (false);
    // A fixed small step is needed here, since a tick at the idle pace of 1 s would jump over the
    // half second wait. The 18 ticks end just before it.
    rig.runEvery (0.45);
    EXPECT_EQ (probe.labelDamage()[0].eaten[1], 1.0f);

    // The moth sits at a chosen point and is not tied to the damaged label. Three seconds would be
    // ample for the wait and the repair together, so unchanged damage shows that the moth is what
    // holds it up.
    probe.landedAt ({ 300.0f, 300.0f });
    rig.runEvery (3.0);
    EXPECT_EQ (probe.labelDamage().size(), 1u);
    EXPECT_EQ (probe.labelDamage()[0].eaten[1], 1.0f);

    // Everything is gone within 1.5 s once no moth sits.
    probe.moths().clear();
    // The half second wait has long passed by now, so this covers the 1.5 s of growing back plus a
    // small margin.
    rig.runEvery (1.55);
    EXPECT_TRUE (probe.labelDamage().empty());
    EXPECT_TRUE (probe.holes().empty());
    EXPECT_FALSE (rig.overlay->damageExists());
    EXPECT_EQ (bitten.findColour (juce::Label::textColourId), untouched.findColour (juce::Label::textColourId));
    EXPECT_NE (bitten.findColour (juce::Label::textColourId), juce::Colours::transparentBlack);
}

//==============================================================================
TEST (EasterEggScenes, HowManyMothsComeAndHow)
{
    struct Case
    {
        const char* name;
        int tab;
        bool disco;
        int most;
        bool pairs;
    };

    const Case cases[] { { "ENGINE", 0, false, 1, false }, { "FILTER", 1, false, 2, false }, { "DELAY", 2, false, 2, false },
                         { "REVERB", 3, false, 2, true },  { "disco", 0, true, 12, false } };

    for (const auto& c : cases)
    {
        // A new editor for each case, so moths, delay and random sequence start afresh.
        EditorRig rig (Kelmora::EditorScaling::classic, 1120, 850);
        rig.tabs().setCurrentTabIndex (c.tab);
        rig.harness.processor->discoMode = c.disco;
        auto probe = rig.probe();

        // Nothing before the delay of 30 s.
        rig.runFor (29.0, [&] { ASSERT_TRUE (probe.moths().empty()) << c.name; });
        // With nothing in the air the overlay asks for a slow tick of 1 s, so the 29 s above took
        // 29 ticks.
        EXPECT_EQ (rig.overlay->tickInterval(), 1000) << c.name;

        int most = 0;
        bool paired = false, allDisco = true;

        // Moths come and go, so the highest count and the flags are gathered after each tick
        // instead of being read once at the end. Disco gets a shorter run but has to reach its
        // twelve within it.
        rig.runFor (c.disco ? 60.0 : 400.0, [&]
        {
            most = juce::jmax (most, countNonIntruders (probe));

            for (const auto& m : probe.moths())
            {
                // A partner of zero or more marks a moth that belongs to a pair; a negative one
                // means it is alone.
                paired = paired || m.partner >= 0;
                allDisco = allDisco && m.kind == EasterEggOverlay::discoMoth;
            }
        });

        if (c.disco)
        {
            EXPECT_EQ (most, 12) << c.name;
            EXPECT_TRUE (allDisco);
        }
        else
        {
            // Tests for equality, so a scene fails both when it goes over its number and when it
            // doesn't reach it.
            EXPECT_EQ (most, c.most) << c.name;
        }

        EXPECT_EQ (paired, c.pairs) << c.name;

        if (c.disco)
        {
            // Disco off sends the dancers away at the next tick.
            rig.harness.processor->discoMode = false;
            rig.tick (0.025);
            EXPECT_TRUE (allLeavingOrDiving (probe));
        }
    }
}

TEST (EasterEggScenes, TheModulationWorkspacesPageSetsTheScene)
{
    EditorRig rig;
    auto& tabs = rig.tabs();
    tabs.setCurrentTabIndex (4);
    auto* workspace = findComponent<Kelmora::ModUi::Workspace> (*rig.editor, [] (auto&) { return true; });
    ASSERT_NE (workspace, nullptr);

    // The pages are the first and last of each group, so a shifted limit between groups would
    // show: 3 and 4 part the LFO pages from the wander pages, 7 and 8 those from the sequencer.
    const std::pair<int, Scene> pages[] {
        { 0, Scene::lfoPages },       { 3, Scene::lfoPages },       { 4, Scene::wanderPages }, { 7, Scene::wanderPages },
        { 8, Scene::sequencerPages }, { 9, Scene::sequencerPages }, { 10, Scene::matrixPage },
    };

    for (const auto& [page, scene] : pages)
    {
        workspace->showTab (page);
        // The page change may arrive through the message loop, so the test waits for it, up to 2
        // s, before asking for the scene.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return workspace->getCurrentPage() == page; }, 2000)) << page;
        EXPECT_EQ (EasterEggOverlay::sceneForTab ("MODULATION", &tabs), scene) << page;
    }

    // The workspace still stands on its last page here; for a tab other than MODULATION that must
    // make no difference.
    tabs.setCurrentTabIndex (0);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("ENGINE", &tabs), Scene::engineTab);
}

TEST (EasterEggScenes, DelayOffBringsNoMothsButTheThreadStillComes)
{
    EditorRig rig;
    rig.harness.processor->theme->setMothDelay (2);
    auto probe = rig.probe();
    // 900 s is more than twice the longest delay of 420 s. The assertion returns from the lambda
    // and not from the test, so the run goes on after a failure.
    rig.runFor (900.0, [&] { ASSERT_TRUE (probe.moths().empty()); });

    rig.harness.processor->randomiseCounter++;
    // The first tick notices the new count and the second gives the thread a second to fade in.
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
        // Goes past the 30 s delay, so new moths would be due and their absence later is the work
        // of the covering layer.
        rig.runFor (31.0);
        ASSERT_NE (probe.spawn (Scene::engineTab), nullptr);
        ASSERT_NE (probe.spawn (Scene::engineTab), nullptr);
        // Moths made later get higher ids, so this one separates those already here from new
        // arrivals.
        const int lastId = probe.moths().back().id;

        if (settings)
            rig.editor->getOverlays()->showSettings ({});
        else
            rig.editor->getPresetBrowser()->showLoad();

        rig.tick (0.025);
        EXPECT_TRUE (allLeavingOrDiving (probe)) << settings;

        // The two spawned moths may still be flying out for a while, so the watch checks ids
        // rather than an empty list; the list must be empty by the end.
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
    diver->state = EasterEggOverlay::dive;
    diver->diveStart = rig.now;
    // The id is kept instead of the pointer, because the list of moths may change before the
    // check.
    const int diverId = diver->id;

    // The pointer is put on the point that gets the click, 5 px inside the status component, so
    // the position the overlay reads agrees with the event. No tick follows: the press itself must
    // send the moths off.
    rig.pointer = rig.harness.status().getScreenBounds().getTopLeft().toFloat() + juce::Point<float> (5.0f, 5.0f);
    rig.harness.mouse.click (rig.harness.status(), { 5, 5 });

    for (const auto& m : probe.moths())
        EXPECT_EQ (m.state, m.id == diverId ? (int) EasterEggOverlay::dive : (int) EasterEggOverlay::leaving);

    // The mouse coming within reach of one moth sends them all.
    probe.moths().clear();
    rig.mouseAway();
    // The reach is 3.5 moth sizes but at least 70 px, so a moth smaller than 20 px still reacts at
    // 70.
    const float reach = juce::jmax (3.5f * probe.landedAt ({ 400.0f, 300.0f }).size, 70.0f);
    probe.landedAt ({ 900.0f, 600.0f });

    // Two pixels outside the reach and then two inside. Rounding shifts the point by half a pixel
    // at most, so each stays on its intended side.
    rig.mouseTo ({ 400 + juce::roundToInt (reach) + 2, 300 });
    rig.tick (0.025);
    EXPECT_FALSE (allLeavingOrDiving (probe));

    rig.mouseTo ({ 400 + juce::roundToInt (reach) - 2, 300 });
    rig.tick (0.025);
    EXPECT_TRUE (allLeavingOrDiving (probe));
    // The second moth is hundreds of pixels away from the mouse, so its flag shows that the scare
    // spreads from one moth to the others.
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

    // Looks the moth up again after each tick, since a pointer or index from before might no
    // longer belong to it.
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
    // A moth at 80 px per second may move 8 px in this tick, where the full 8 s would carry it
    // 640. The small addition allows for rounding.
    EXPECT_LE (after->position.getDistanceFrom (before), 0.1f * after->velocity.getDistanceFromOrigin() + 0.01f);
    // Only movement is capped; the overlay's clock follows the full 8 s, so timed events do not
    // fall behind.
    EXPECT_EQ (probe.clock(), rig.now);
}

//==============================================================================
TEST (EasterEggThread, AppearsForANewCountAndGoesAfterAMinute)
{
    EditorHarness harness;
    // The harness is used directly because the counter must be set before the editor opens, and
    // EditorRig opens it in its constructor. The overlay has to take this count as its starting
    // point and show nothing for it.
    harness.processor->randomiseCounter = 5;   // a randomise from before the window opened
    auto& editor = harness.open (1280, 940);
    harness.showOnDesktop();
    auto& overlay = *editor.getEasterEggOverlay();
    double now = 100.0;
    overlay.setClock ([&] { return now; });
    const auto tick = [&] (double seconds) { now += seconds; overlay.timerCallback(); };

    tick (1.0);
    EXPECT_EQ (overlay.threadVisibility(), 0.0f);
    EXPECT_EQ (overlay.tickInterval(), 1000);

    harness.processor->randomiseCounter++;
    tick (1.0);
    // Noticing the new count switches from the idle tick of 1 s to the 25 ms needed for animation.
    EXPECT_EQ (overlay.tickInterval(), 25);
    tick (0.6);
    EXPECT_EQ (overlay.threadVisibility(), 1.0f);

    // Clicks away from the tip and the anchor reach the editor.
    Probe probe { overlay };
    // The tip is grabbed within about 13 px, so 12 hits and 14 misses. Elsewhere the overlay must
    // refuse the hit, or it would swallow clicks meant for the controls under it.
    const auto tip = probe.threadTip().roundToInt();
    EXPECT_TRUE (overlay.hitTest (tip.x + 12, tip.y));
    EXPECT_FALSE (overlay.hitTest (tip.x + 14, tip.y));
    const auto anchor = probe.threadAnchor();
    EXPECT_TRUE (overlay.hitTest (juce::roundToInt (anchor.x) + 5, juce::roundToInt (anchor.y)));
    EXPECT_FALSE (overlay.hitTest (20, 600));
    EXPECT_EQ (editor.getComponentAt (20, 600) == &overlay, false);

    // Brings the thread to 0.6 + 58 = 58.6 s since it was noticed, just short of its minute; the 2
    // s after that carry it past. The last tick shows the overlay returning to its idle pace.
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
        int shakes, jostles;
    };

    // The hold times lie on either side of two limits: 3 s has no effect, 10.5 s shakes, and 21 s
    // shakes and jostles. The longest hold also rewinds faster, in 0.35 s instead of 0.9 s.
    for (const auto& c : { Case { 3.0, 0.9, 0, 0 }, Case { 10.5, 0.9, 1, 0 }, Case { 21.0, 0.35, 1, 1 } })
    {
        BareRig rig;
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
        // A tension above 0.48 is the range of the long message, so the drag counts as a hard
        // pull.
        EXPECT_GT (probe.tension(), 0.48f);

        // Halves add up exactly, so 10.5 s takes 21 ticks. The short tick above adds 0.025 s to
        // the hold.
        for (double t = 0.0; t < c.held; t += 0.5)
            rig.tick (0.5);

        synthetic.release (rig.root, { 600, 500 });
        EXPECT_TRUE (probe.threadRewinding());

        // Stops 0.05 s before the rewind ends. The shake must not have happened yet, as it belongs
        // to the end of the rewind and not to the release.
        rig.tick (c.rewind - 0.05);
        EXPECT_TRUE (probe.threadRewinding()) << c.held;
        EXPECT_EQ (rig.shakes, 0);
        rig.tick (0.1);
        EXPECT_FALSE (probe.threadRewinding()) << c.held;
        EXPECT_EQ (rig.shakes, c.shakes) << c.held;
        EXPECT_EQ (rig.jostles, c.jostles) << c.held;

        // Hangs for 3 s, fades over 1.5 s, early in its minute.
        rig.tick (4.3);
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
    // The mouse button is still down here; the open layer alone must end the grab. The thread
    // rewinds as after a release, and its tip stops taking clicks so that the layer gets them.
    rig.tick (0.025);
    EXPECT_FALSE (probe.threadGrabbed());
    EXPECT_TRUE (probe.threadRewinding());
    EXPECT_FALSE (rig.overlay->hitTest (probe.threadTip().roundToInt().x, probe.threadTip().roundToInt().y));
    // Ends the synthetic press, so no held button is left over for later tests.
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

    // A logo of 40 px is wide enough, and the thread shows without another tick. The count was
    // thus noticed while the logo was too small, and the width is looked at when the visibility is
    // asked for.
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
            // Takes the largest difference among red, green and blue: (3, 9, 0) counts as 9 and is
            // over the limit, while (8, 8, 8) does not count. Alpha is not compared.
            const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()));
            differing += d > 8 ? 1 : 0;
        }
    }

    return differing;
}

// Accepts light colours that are not bluish. A pale blue such as 0xffd9ebff fails because its red
// of 217 is below its blue of 255, so light blue text is not mistaken for a wing.
bool looksLikeMoth (juce::Colour c)
{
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
        EditorRig rig (mode.mode, mode.width, mode.height);
        rig.harness.loadSample();
        rig.mouseAway();
        runMessageLoopFor (100);
        auto probe = rig.probe();
        auto& overlay = *rig.overlay;
        // The reference picture must be taken before the thread and the damage, since the repaired
        // editor is compared with it at the end.
        const auto before = render (*rig.editor, 1.0f);

        // The thread, pulled hard towards the bottom left corner (first: a
        // press or drag anywhere scares moths away).
        rig.harness.processor->randomiseCounter++;
        rig.tick (1.0);
        rig.tick (0.6);
        ASSERT_EQ (overlay.threadVisibility(), 1.0f);
        const juce::Point<int> pulledTo (30, mode.height - 60);
        // The button stays down until after the picture is taken, because the tension of the held
        // thread is what fills the message bar.
        rig.harness.mouse.press (*rig.editor, probe.threadTip().roundToInt());
        ASSERT_TRUE (probe.threadGrabbed()) << mode.name;
        rig.harness.mouse.dragTo (*rig.editor, pulledTo);

        auto labels = probe.knobLabels();
        // Labels are used up to index 6 below, so too short a list has to stop the test here.
        ASSERT_GE (labels.size(), 9u) << mode.name;
        auto* waveform = findComponent<Kelmora::SampleWaveformPanel> (*rig.editor, [] (auto&) { return true; });
        ASSERT_NE (waveform, nullptr);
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
        // Positions are fractions of the panel, so the holes fall in the same places at each
        // window size.
        for (const auto& spot : holeSpots)
            probe.chew (*waveform, { (float) wave.getX() + spot.x * (float) wave.getWidth(), (float) wave.getY() + spot.y * (float) wave.getHeight() },
                        26.0f, 3.0f);

        // A moth eating the third letter of a label, one chewing the
        // waveform, one flying over the knobs.
        const auto labelArea = overlay.getLocalArea (labels[0], labels[0]->getLocalBounds()).toFloat();
        auto& eater = probe.landedAt ({ labelArea.getCentreX(), labelArea.getCentreY() });
        eater.goalKind = EasterEggOverlay::glyphGoal;
        eater.landingTarget = labels[0];
        eater.glyph = 2;
        eater.angle = juce::MathConstants<float>::halfPi;
        // Copied now, because adding further moths may move the list and leave the reference to
        // this one invalid.
        const auto eaterAt = eater.position;

        const juce::Point<float> chewerAt ((float) wave.getX() + 0.4f * (float) wave.getWidth(), (float) wave.getCentreY());
        auto& chewer = probe.landedAt (chewerAt);
        chewer.goalKind = EasterEggOverlay::holeGoal;
        chewer.landingTarget = waveform;

        // The flyer is there for the kept picture and nothing is expected of it, so a failed spawn
        // is skipped. Its goal is 300 px ahead, and at 80 px per second it covers about 2 px in
        // the coming tick, so it is still flying when drawn.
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
        // This moth is just a source of position and size for the eggs and is not added to the
        // overlay's list.
        layer.size = 20.0f;
        layer.position = { (float) wave.getRight() - 80.0f, (float) wave.getBottom() - 30.0f };
        for (int i = 0; i < 8; ++i)
            probe.layEgg (layer);
        probe.hatch (probe.eggs()[0]);
        probe.hatch (probe.eggs()[1]);
        // Keeps both grubs resting for the whole test, so they don't start new damage while the
        // repair is being checked.
        probe.grubs()[0].pauseUntil = probe.grubs()[1].pauseUntil = rig.now + 1000.0;

        rig.tick (0.025);
        const auto shot = render (*rig.editor, 1.0f);
        keepForInspection (shot, juce::String ("eggs-") + mode.name);

        EXPECT_TRUE (looksLikeMoth (shot.at (eaterAt))) << mode.name << " " << shot.at (eaterAt).toDisplayString (true);
        EXPECT_TRUE (looksLikeMoth (shot.at (chewerAt))) << mode.name << " " << shot.at (chewerAt).toDisplayString (true);
        const auto bar = overlay.messageBar();
        // Bright pixels in the bar stand for the message text, and more than 30 of them rule out a
        // few stray highlights.
        EXPECT_GT (countPixels (shot, bar, [] (juce::Colour c) { return c.getBrightness() > 0.5f; }), 30) << mode.name;

        // Let go, come back, and let it all grow back.
        rig.harness.mouse.release (*rig.editor, pulledTo);
        // A sitting moth would hold up the repair. The next second lets the thread finish
        // rewinding.
        probe.moths().clear();
        rig.runFor (1.0);
        rig.overlay->noteActivity (false);
        // Half a second of waiting and 1.5 s of growing back make 2.0 s, which leaves 0.2 s to
        // spare.
        rig.runFor (2.2);
        EXPECT_FALSE (overlay.damageExists()) << mode.name;
        // Gives the released thread time for its 3 s of hanging and 1.5 s of fading, so that it
        // can't show up in the second picture.
        rig.runFor (6.0);

        const auto after = render (*rig.editor, 1.0f);
        keepForInspection (after, juce::String ("eggs-") + mode.name + "-repaired");

        // Grows into one box around the knobs and labels, so the space between them is compared
        // too, where a stray wing or crumb could be left.
        juce::Rectangle<int> knobRow;
        for (auto* k : probe.knobs())
        {
            const auto area = overlay.getLocalArea (k, k->getLocalBounds());
            knobRow = knobRow.isEmpty() ? area : knobRow.getUnion (area);
        }

        for (auto* l : labels)
            knobRow = knobRow.getUnion (overlay.getLocalArea (l, l->getLocalBounds()));

        // Clipped to the picture so that pixels outside it are not compared. No pixel may differ
        // by more than the small tolerance, neither here nor in the waveform.
        EXPECT_EQ (differingPixels (before, after, knobRow.getIntersection (after.image.getBounds())), 0) << mode.name;
        EXPECT_EQ (differingPixels (before, after, wave.getIntersection (after.image.getBounds())), 0) << mode.name;
    }
}
