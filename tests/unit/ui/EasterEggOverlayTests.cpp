// The easter-egg overlay's tables (settings, scenes, landing weights, the
// logo's letters and bright spots, the messages) and the damage the moths
// leave and its repair. Scenes, the thread and rendering are in
// EasterEggSceneTests.cpp.

#include "EasterEggOverlayTestRig.h"
#include "support/ThemeFixture.h"

using namespace EasterEggOverlayTest;

namespace
{
//==============================================================================
TEST (EasterEggTables, SettingsScenesAndWants)
{
    // Settings outside 0 to 4, here 5 and -1, fall back to the 180 s of setting 0. Setting 2
    // answers -1, which is no length of time, so callers must check the sign before counting down.
    const std::map<int, double> delays { { 0, 180.0 }, { 1, 420.0 }, { 2, -1.0 }, { 3, 60.0 }, { 4, 30.0 }, { 5, 180.0 }, { -1, 180.0 } };

    for (const auto& [setting, seconds] : delays)
        EXPECT_EQ (EasterEggOverlay::mothDelayForSetting (setting), seconds) << setting;

    // Each row holds the scene, how many moths it wants and whether it is a pair scene. Wanting
    // two moths does not make a pair: the filter and delay tabs want two and are unpaired, so
    // neither value can be worked out from the other.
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

    // Tab names are matched exactly, and here no component is passed to narrow the choice down.
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("ENGINE", nullptr), Scene::engineTab);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("FILTER", nullptr), Scene::filterTab);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("DELAY", nullptr), Scene::delayTab);
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("REVERB", nullptr), Scene::reverbTab);
    // With nullptr there is nothing to tell the modulation pages apart by, so the tab counts as
    // any other.
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("MODULATION", nullptr), Scene::otherTab);
    // The match is case sensitive: "Engine" is not "ENGINE" and falls through to the general
    // scene.
    EXPECT_EQ (EasterEggOverlay::sceneForTab ("Engine", nullptr), Scene::otherTab);
}

TEST (EasterEggTables, PickLandingWeightsWithMissingTargets)
{
    struct Case
    {
        const char* name;
        Scene scene;
        bool labels;
        int landingWidth;
        int logoWidth;
        // Weights are relative and need not add up to 1. A target that is missing gets 0 and the
        // others share its part: with the panel 80 wide the total is 0.70, so labels are drawn
        // 0.45 / 0.70, about 64 % of the time.
        std::array<float, 4> weights; // label, hole, knob, logo
    };

    // The sizes sit on both sides of the limits: a panel 80 wide offers no holes and a logo 60
    // wide no landing, while 81 and 61 in the last row are just enough for both.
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
        // A new rig for each case keeps the knobs and captions of one case out of the next.
        BareRig rig;
        // Without labels the captions are empty or blank, but the pairs are still added, so the
        // knobs keep their weight of 0.12.
        rig.addPair (c.labels ? "CUTOFF" : "");
        rig.addPair (c.labels ? "RES" : " ");
        rig.landing.setSize (c.landingWidth, 150);
        rig.logo.setWidth (c.logoWidth);

        auto probe = rig.probe();
        std::array<int, 4> counts {};
        constexpr int draws = 4000;

        for (int i = 0; i < draws; ++i)
        {
            // Each draw starts from a new moth, so no earlier goal can sway the choice.
            EasterEggOverlay::Moth m;
            ASSERT_TRUE (probe.pickLanding (m, c.scene)) << c.name;
            // Landing kinds are numbered from 1 in the order label, hole, knob, logo, so taking 1
            // off gives the index into the counts. Renumbering the kinds would break this and the
            // weight table together.
            ++counts[(size_t) m.goalKind - 1];
        }

        float total = 0.0f;
        for (auto w : c.weights)
            total += w;

        // Over 4000 draws the standard deviation of a share is at most about 0.008, so a tolerance
        // of 0.03 leaves nearly four of them and chance alone seldom fails the test.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR ((float) counts[k] / draws, c.weights[k] / total, 0.03f) << c.name << " kind " << k + 1;
    }

    // Nothing to land on at all.
    BareRig rig;
    // No pair was added to this rig, so labels and knobs are missing already; hiding the panel and
    // emptying the logo takes away the other two kinds.
    rig.landing.setVisible (false);
    rig.logo = {};
    EasterEggOverlay::Moth m;
    EXPECT_FALSE (rig.probe().pickLanding (m, Scene::engineTab));
}

TEST (EasterEggTables, FlyingMothLandsOnlyWhenCloseAndSlow)
{
    struct Case
    {
        float distance; // sizes
        float speed;    // sizes per second
        bool lands;
    };

    // The rows close in on two limits: a fast moth lands from 0.17 sizes but not from 0.19, and a
    // slow one from 0.44 but not from 0.46. The slower limit applies somewhere between 2.9 and 3.1
    // sizes per second.
    const Case cases[] { { 0.17f, 8.0f, true }, { 0.19f, 8.0f, false }, { 0.44f, 2.9f, true },
                         { 0.44f, 3.1f, false }, { 0.46f, 0.0f, false } };

    for (const auto& c : cases)
    {
        BareRig rig;
        auto probe = rig.probe();
        EasterEggOverlay::Moth m;
        m.size = 20.0f;
        m.goal = { 300.0f, 300.0f };
        // Distances and speeds scale with the moth: at size 20, 0.17 sizes is 3.4 pixels from the
        // goal and 8 sizes per second is 160 pixels per second.
        m.position = m.goal + juce::Point<float> (c.distance * m.size, 0.0f);
        m.velocity = { 0.0f, c.speed * m.size };
        // The next flutter is put far beyond the test's clock, so it cannot disturb the speed
        // under test.
        m.nextFlutter = 1.0e9;
        m.decisionTime = rig.now;

        // The step lasts no time, so the landing is judged at the very distance and speed the case
        // sets.
        probe.updateFlying (m, rig.now, 0.0f);
        EXPECT_EQ (! m.flying, c.lands) << c.distance << " sizes at " << c.speed << " sizes/s";

        if (c.lands)
        {
            // Landing puts the moth exactly on its goal, not where it was when it came close
            // enough.
            EXPECT_EQ (m.position, m.goal);
        }
    }
}

TEST (EasterEggTables, LogoLettersAndBrightSpots)
{
    BareRig rig;
    auto probe = rig.probe();
    rig.logo = { 100, 50, 400, 120 };

    // Letter centres are fractions of the logo's rectangle: letter 0 lies at 100 + 0.486 * 400 =
    // 294.4 across and 50 + 0.525 * 120 = 113 down. An index out of range is held to the nearest
    // letter, so -3 reads as 0 and 7 as 2.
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
        // A distance of 0 asks for a spot anywhere on the logo. The centre is accepted too, as an
        // answer that need not be a bright spot.
        const auto spot = probe.brightLogoSpot ({}, 0.0f);
        EXPECT_TRUE (rig.logo.toFloat().contains (spot) || spot == rig.logo.toFloat().getCentre());
        // The point asked for is itself a spot just returned, so one within 40 pixels exists. The
        // choice is random, hence the count below allows ten misses in 200.
        near += probe.brightLogoSpot (spot, 40.0f).getDistanceFrom (spot) < 40.0f ? 1 : 0;
    }

    EXPECT_GE (near, 190);

    // The spots are the logo grid's bright cells, spread over the letters.
    std::set<std::pair<int, int>> distinct;
    for (int i = 0; i < 50; ++i)
    {
        const auto spot = probe.brightLogoSpot ({}, 0.0f);
        // Spots are rounded to whole pixels so that tiny differences in the floats do not count as
        // different places.
        distinct.insert ({ juce::roundToInt (spot.x), juce::roundToInt (spot.y) });
    }
    EXPECT_GT (distinct.size(), 10u);

    // An empty logo gives the origin for both, even when a point elsewhere is asked for, so
    // callers get no usable place from it.
    rig.logo = {};
    EXPECT_EQ (probe.oCentre (1), juce::Point<float>());
    EXPECT_EQ (probe.brightLogoSpot ({ 50.0f, 50.0f }, 10.0f), juce::Point<float>());
}

TEST (EasterEggTables, MessagesAndTheirBar)
{
    const juce::String first ("DO NOT PULL THIS THREAD"), second ("SERIOUSLY");
    const struct
    {
        float tension;
        juce::String text; // empty: the long one
        // The reveal starts again from 0 with each message, at 0.32 and at 0.48. Within the first
        // it runs from 0.03 to 0.25, so 0.14, midway, shows half of it.
        float reveal;
    } cases[] {
        { 0.0f, first, 0.0f },   { 0.03f, first, 0.0f },  { 0.14f, first, 0.5f },   { 0.25f, first, 1.0f },
        { 0.32f, second, 0.0f }, { 0.36f, second, 0.5f }, { 0.479f, second, 1.0f }, { 0.48f, {}, 0.0f },
        { 0.71f, {}, 0.5f },     { 1.0f, {}, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto [text, reveal] = Probe::message (c.tension);

        if (c.text.isNotEmpty())
            EXPECT_EQ (text, c.text) << c.tension;
        else
            EXPECT_TRUE (text.startsWith ("YOU HAVE COMPROMISED THE FABRIC OF THIS DIMENSION")) << c.tension;

        EXPECT_NEAR (reveal, c.reveal, 0.001f) << c.tension;
    }

    // The values fit a 32nd of the height, held between 22 and 38: 1000 gives 31, while 703 and
    // 1300 meet the limits. A window lower than 22 is filled by the bar and no more, so 15 gives
    // 15.
    const std::pair<int, int> bars[] { { 600, 22 }, { 703, 22 }, { 704, 22 }, { 1000, 31 }, { 1300, 38 }, { 15, 15 } };

    for (const auto& [height, bar] : bars)
    {
        EasterEggOverlay overlay ({});
        overlay.setSize (500, height);
        EXPECT_EQ (overlay.messageBar(), juce::Rectangle<int> (0, height - bar, 500, bar)) << height;
    }
}

//==============================================================================
TEST (EasterEggDamage, OnlyLabelsOfWideEnoughKnobsWithShortCaptionsCount)
{
    BareRig rig;
    auto& plain = rig.addPair ("FINE");
    auto& longest = rig.addPair ("ABCDEFGHIJKLMNOPQRSTUVWX");    // 24 characters
    auto& tooLong = rig.addPair ("ABCDEFGHIJKLMNOPQRSTUVWXY");   // 25
    // The second number is the label's width and the third the knob's. A label needs 16 pixels, so
    // 15 is one too few; a knob of 23 is too narrow and takes its label out with it.
    auto& narrowLabel = rig.addPair ("PAN", 15);
    auto& narrowestLabel = rig.addPair ("PAN", 16);
    auto& narrowKnob = rig.addPair ("WIDTH", 60, 23);
    auto& hidden = rig.addPair ("GAIN");
    hidden.setVisible (false);
    auto& blank = rig.addPair ("   ");

    const auto labels = rig.probe().knobLabels();
    const auto knobs = rig.probe().knobs();
    const auto has = [] (const auto& list, const juce::Component* c) { return std::find (list.begin(), list.end(), c) != list.end(); };

    EXPECT_TRUE (has (labels, &plain.label));
    EXPECT_TRUE (has (labels, &longest.label));
    EXPECT_FALSE (has (labels, &tooLong.label));
    EXPECT_FALSE (has (labels, &narrowLabel.label));
    EXPECT_TRUE (has (labels, &narrowestLabel.label));
    EXPECT_FALSE (has (labels, &narrowKnob.label));
    EXPECT_FALSE (has (labels, &hidden.label));
    EXPECT_FALSE (has (labels, &blank.label));
    // The count catches labels that should not be in the list but are not named above.
    EXPECT_EQ (labels.size(), 3u);

    // Knobs are judged without their captions: a caption too long or blank rules out the label
    // only. Of the eight pairs just the narrow knob and the hidden one drop out, which leaves six.
    EXPECT_TRUE (has (knobs, &tooLong.knob));
    EXPECT_TRUE (has (knobs, &blank.knob));
    EXPECT_FALSE (has (knobs, &narrowKnob.knob));
    EXPECT_FALSE (has (knobs, &hidden.knob));
    EXPECT_EQ (knobs.size(), 6u);

    // A grub never goes for the long caption either.
    auto probe = rig.probe();
    // Eating up the labels that count leaves the long caption as the only one with letters left.
    for (auto* l : { &plain.label, &longest.label, &narrowestLabel.label })
        for (int i = 0; i < l->getText().length(); ++i)
            probe.eat (*l, i, 1.0f);

    EasterEggOverlay::Grub grub;
    // The grub sits right on the long caption, so distance cannot be why it is passed over.
    grub.position = tooLong.getBounds().getCentre().toFloat();
    probe.chooseGrubTarget (grub, false);
    EXPECT_EQ (grub.label.getComponent(), nullptr);
    // A grub that finds no target rests for 3 s before it looks again.
    EXPECT_EQ (grub.pauseUntil, rig.now + 3.0);
}

TEST (EasterEggDamage, EggAndGrubLimits)
{
    BareRig rig;
    // The scene has to be set before the eggs are laid, because an egg gets its hatching time when
    // it is laid.
    rig.scene = Scene::sequencerPages;
    rig.tick (0.0);
    auto probe = rig.probe();
    EasterEggOverlay::Moth layer;
    layer.position = { 300.0f, 300.0f };

    // The 91st egg is dropped: 90 is the most that lie at once.
    for (int i = 0; i < 91; ++i)
        probe.layEgg (layer);

    EXPECT_EQ (probe.eggs().size(), 90u);
    EXPECT_GT (probe.eggs().front().hatchAt, rig.now + 7.9);

    // These are hatched by hand, well before their time, so that 25 hatch at the same moment and
    // one goes over the limit of 24 grubs.
    for (int i = 0; i < 25; ++i)
        probe.hatch (probe.eggs()[(size_t) i]);

    EXPECT_EQ (probe.grubs().size(), 24u);
    EXPECT_GE (probe.eggs()[24].hatchedAt, 0.0);   // the 25th egg is a shell, with no grub

    // Shells fade out 6 to 9 s after hatching.
    rig.runFor (8.0, 0.1);
    EXPECT_EQ (probe.eggs().size(), 90u);
    rig.runFor (1.2, 0.1);
    // After 9.2 s the 25 shells are gone, 90 - 25 = 65. The other eggs hatch on their own at about
    // 8 s at the earliest, so their shells have not had time to fade.
    EXPECT_EQ (probe.eggs().size(), 65u);
}

TEST (EasterEggDamage, ACaptionThatChangesUnderABiteIsReadSafely)
{
    BareRig rig;
    auto& pair = rig.addPair ("FINE", 200);
    auto probe = rig.probe();
    probe.eat (pair.label, 3, 0.6f, { 1000.0f, 0.0f });
    probe.eat (pair.label, 2, 1.0f);
    ASSERT_EQ (probe.labelDamage().size(), 1u);
    // The record has one entry for each glyph shown, eaten or not, so "FINE" gives four.
    ASSERT_EQ (probe.labelDamage()[0].eaten.size(), 4u);

    // The caption grows while the user is away: painting uses the record as it
    // stands, reading glyphs it does not reach as whole; a grub chooses among
    // the glyphs it reaches.
    pair.label.setText ("FINE TUNE SEMIS", juce::dontSendNotification);
    // The picture itself is not compared; what counts is that painting 15 glyphs copes with a
    // record of four.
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
    // Glyph 2 is wholly eaten, so it is no target; glyph 3, at 0.6, still is.
    EXPECT_NE (grub.glyph, 2);

    ASSERT_EQ (probe.labelDamage().size(), 1u);
    EXPECT_EQ (probe.labelDamage()[0].eaten.size(), 4u) << "painting and looking leave the record alone";

    // A moth eating on at a glyph of the new text starts the record afresh.
    auto& moth = probe.landedAt (pair.getPosition().toFloat() + pair.label.getBounds().getCentre().toFloat());
    moth.goalKind = EasterEggOverlay::glyphGoal;
    // Glyph 12 lies beyond the four entries of the old record, so the bite cannot be written
    // without a new one.
    moth.glyph = 12;
    moth.landingTarget = &pair.label;
    moth.decisionTime = rig.now - 1.0;
    probe.updateLanded (moth, rig.now, 0.025f, Scene::engineTab);

    const auto& record = probe.labelDamage()[0];
    EXPECT_EQ (record.text, "FINE TUNE SEMIS");
    // Spaces have entries too: 4 + 1 + 4 + 1 + 5 = 15. The bites in the old text are forgotten,
    // since their positions mean nothing in the new one.
    ASSERT_EQ (record.eaten.size(), 15u);
    EXPECT_EQ (record.eaten[2], 0.0f);
    EXPECT_EQ (record.eaten[3], 0.0f);
    EXPECT_GT (record.eaten[12], 0.0f);
}

TEST (EasterEggDamage, AGrubEatsOnlyTheLettersItsLabelsRecordReaches)
{
    // A label squeezed into an ellipsis is bitten, then widened again: the
    // same text now shows more letters than its record has entries for.
    BareRig rig;
    auto& pair = rig.addPair ("FINE TUNE", 200);
    pair.label.setSize (40, 18);
    auto probe = rig.probe();
    const int squeezed = probe.glyphsOf (pair.label).getNumGlyphs();
    // The first bite fixes the size of the record at the number of glyphs showing then, ellipsis
    // included.
    probe.eat (pair.label, 0, 0.1f);
    ASSERT_EQ (probe.labelDamage().size(), 1u);
    const auto reached = probe.labelDamage()[0].eaten.size();
    ASSERT_EQ (reached, (size_t) squeezed);

    pair.label.setSize (200, 18);
    ASSERT_GT (probe.glyphsOf (pair.label).getNumGlyphs(), squeezed + 2) << "the whole text shows again";

    // A grub starts at the end of the label, nearest the letters the record does not reach.
    EasterEggOverlay::Grub grub;
    grub.position = rig.overlay->getLocalArea (&pair.label, pair.label.getLocalBounds()).toFloat().getBottomRight();
    probe.grubs().push_back (grub);

    std::set<int> chosen;

    // Time is counted here and handed to the grubs directly, so the rig's clock stands still and
    // no moths or repair take part.
    for (double t = rig.now; t < rig.now + 120.0; t += 0.025)
    {
        probe.updateEggsAndGrubs (t, 0.025f);
        // The grub is looked up again after each update, as the list may have changed.
        const auto& g = probe.grubs().front();

        if (g.label.getComponent() != nullptr)
            chosen.insert (g.glyph);
    }

    ASSERT_FALSE (chosen.empty());
    // The set is sorted, so its last entry is the highest glyph chosen, and checking that one
    // covers them all.
    EXPECT_LT (*chosen.rbegin(), (int) reached);

    // Every letter the record reaches is eaten up, and the grub has nothing left to go for.
    const auto& record = probe.labelDamage()[0];
    ASSERT_EQ (record.eaten.size(), reached);
    auto glyphs = probe.glyphsOf (pair.label);

    for (size_t i = 0; i < reached; ++i)
    {
        // Grubs leave spaces alone, so their entries are not expected to fill up.
        if (! glyphs.getGlyph ((int) i).isWhitespace())
            EXPECT_EQ (record.eaten[i], 1.0f) << i;
    }

    EXPECT_EQ (probe.grubs().front().label.getComponent(), nullptr);
}

TEST (EasterEggDamage, TheOverlayGivesLabelsTheirColourBackWhenItGoes)
{
    BareRig rig;
    auto& pair = rig.addPair ("FINE");
    // The colour is read before the bite, because a bitten label has its own text made
    // transparent.
    const auto own = pair.label.findColour (juce::Label::textColourId);
    rig.probe().eat (pair.label, 0, 0.5f);
    EXPECT_EQ (pair.label.findColour (juce::Label::textColourId), juce::Colours::transparentBlack);

    rig.overlay.reset();
    EXPECT_EQ (pair.label.findColour (juce::Label::textColourId), own);
}

TEST (EasterEggDamage, RepairWaitsForTheUserAndForSittingMoths)
{
    EditorRig rig;
    // Setting 2 is the one with a delay of -1, and the test brings in its one moth by hand.
    rig.harness.processor->getTheme().setMothDelay (2);
    auto probe = rig.probe();
    auto labels = probe.knobLabels();
    ASSERT_GE (labels.size(), 9u);
    auto& bitten = *labels[0];
    // This label is never bitten, so after the theme change it shows which colour a repaired label
    // should have; the colour from before would be out of date.
    auto& untouched = *labels[1];

    probe.eat (bitten, 0, 0.7f);
    probe.eat (bitten, 1, 1.0f);
    auto* waveform = findComponent<Kelmora::SampleWaveformPanel> (*rig.editor, [] (auto&) { return true; });
    ASSERT_NE (waveform, nullptr);
    // The hole is given in the overlay's coordinates, so the panel's centre is converted first.
    probe.chew (*waveform, rig.overlay->getLocalArea (waveform, waveform->getLocalBounds()).getCentre().toFloat(), 20.0f, 3.0f);
    ASSERT_EQ (probe.holes().size(), 1u);

    // Away: nothing grows back.
    rig.runFor (120.0);
    EXPECT_EQ (probe.labelDamage().size(), 1u);
    EXPECT_EQ (probe.holes().size(), 1u);

    // A theme change does not bring the hidden text back. The change reaches
    // the window (at once, or held by the theme up to 25 ms) in one call of
    // every listener, the one heard here first.
    RecordingListener heard (rig.harness.processor->getTheme());
    rig.harness.processor->getTheme().setHue (0, 300.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! heard.calls.empty(); }, 60000));
    // The listener here is called first, so the messages still queued must run before the window
    // is sure to have had the change.
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    rig.tick (0.025);
    EXPECT_EQ (bitten.findColour (juce::Label::textColourId), juce::Colours::transparentBlack);

    // Back: the repair waits half a second, and while a moth sits anywhere.
    rig.overlay->noteActivity (false);
    // 0.45 s is just short of the half-second wait, so the eaten letter must still be whole in the
    // record.
    rig.runEvery (0.45);
    EXPECT_EQ (probe.labelDamage()[0].eaten[1], 1.0f);

    probe.landedAt ({ 300.0f, 300.0f });
    // Twice the time a full repair takes, so only the sitting moth can be holding it back.
    rig.runEvery (3.0);
    EXPECT_EQ (probe.labelDamage().size(), 1u);
    EXPECT_EQ (probe.labelDamage()[0].eaten[1], 1.0f);

    // Everything is gone within 1.5 s once no moth sits.
    probe.moths().clear();
    // The half-second wait ran out while the moth sat, so 1.55 s covers the 1.5 s of repair with a
    // little to spare.
    rig.runEvery (1.55);
    EXPECT_TRUE (probe.labelDamage().empty());
    EXPECT_TRUE (probe.holes().empty());
    EXPECT_FALSE (rig.overlay->damageExists());
    EXPECT_EQ (bitten.findColour (juce::Label::textColourId), untouched.findColour (juce::Label::textColourId));
    EXPECT_NE (bitten.findColour (juce::Label::textColourId), juce::Colours::transparentBlack);
}
} // namespace
