#pragma once

// A look inside the easter-egg overlay for tests and benchmarks: its moths,
// eggs, grubs, damage and thread, and its steps called one at a time. The
// overlay's clock and seed come from its own seam (setClock, setRandomSeed).

#include "ui/settings/EasterEggOverlay.h"

#include <vector>

namespace Kelmora
{
struct EasterEggOverlayProbe
{
    using Overlay = EasterEggOverlay;
    using Scene = Overlay::Scene;
    using Moth = Overlay::Moth;

    Overlay& o;

    /** The overlay, told to look at whether its window shows now (it asks once per tick or paint). */
    Overlay& fresh()
    {
        o.refreshWindowShowing();
        return o;
    }

    std::vector<Moth>& moths() { return o.moths; }
    std::vector<Overlay::Egg>& eggs() { return o.eggs; }
    std::vector<Overlay::Grub>& grubs() { return o.grubs; }
    std::vector<Overlay::LabelDamage>& labelDamage() { return o.labelDamage; }
    std::vector<Overlay::Hole>& holes() { return o.holes; }
    const std::vector<juce::Rectangle<int>>& dirtyAreas() const { return o.dirtyAreas; }
    double clock() const { return o.clock; }
    double repairClock() const { return o.repairClock; }
    bool threadGrabbed() const { return o.threadGrabbed; }
    bool threadRewinding() const { return o.threadRewinding; }

    /** Makes a moth as the spawn check would; returns it, or nullptr when none was made. */
    Moth* spawn (Scene scene)
    {
        const auto before = o.moths.size();
        fresh().spawnMoth (o.clock, scene);
        return o.moths.size() > before ? &o.moths.back() : nullptr;
    }

    /** A moth that sits at a point (pointGoal), staying for minutes. */
    Moth& landedAt (juce::Point<float> where, float size = 20.0f)
    {
        Moth m;
        m.id = o.nextMothId++;
        m.size = size;
        m.goal = where;
        o.moths.push_back (m);
        o.land (o.moths.back(), o.clock, Scene::engineTab);
        o.moths.back().leaveAt = o.clock + 1000.0;
        o.moths.back().decisionTime = o.clock + 1000.0;
        return o.moths.back();
    }

    bool pickLanding (Moth& m, Scene scene) { return fresh().pickLanding (m, scene); }
    void updateFlying (Moth& m, double now, float dt) { fresh().updateFlying (m, now, dt); }
    void updateLanded (Moth& m, double now, float dt, Scene scene) { fresh().updateLanded (m, now, dt, scene); }
    juce::Point<float> oCentre (int i) const { return o.oCentre (i); }
    juce::Point<float> brightLogoSpot (juce::Point<float> near, float radius) { return o.brightLogoSpot (near, radius); }
    std::vector<juce::Label*> knobLabels() { return fresh().knobLabels(); }
    std::vector<juce::Component*> knobs() { return fresh().knobs(); }
    Overlay::LabelDamage& damageFor (juce::Label& l) { return o.damageFor (l); }
    static juce::GlyphArrangement glyphsOf (const juce::Label& l) { return Overlay::glyphsOf (l); }
    void eat (juce::Label& l, int glyph, float amount, juce::Point<float> head = {}) { fresh().eatLabelGlyph (l, glyph, amount, head); }
    void chew (juce::Component& c, juce::Point<float> overlayPoint, float size, float amount) { fresh().growHoleAt (c, overlayPoint, size, amount); }
    void layEgg (const Moth& m) { o.layEgg (m, o.clock); }
    void hatch (Overlay::Egg& e) { o.hatch (e, o.clock); }
    void chooseGrubTarget (Overlay::Grub& g, bool roam) { fresh().chooseGrubTarget (g, roam); }
    /** Eggs and grubs alone, one step at a given time (no moths, no repair). */
    void updateEggsAndGrubs (double now, float dt) { fresh().updateEggsAndGrubs (now, dt); }
    juce::Point<float> threadTip() const { return o.threadTip(); }
    juce::Point<float> threadAnchor() const { return o.threadAnchor(); }
    float tension() const { return o.unravelAmount(); }
    /** A hole's outline as the overlay draws it, in the overlay's coordinates. */
    juce::Path holeOutline (const Overlay::Hole& h) const
    {
        return Overlay::holeOutline (h.centre, h.radius, h.seed, o.transformFrom (*h.component));
    }
    /** The image the holes are drawn into (invalid while there is none). */
    const juce::Image& holeImage() const { return o.holeImage.image; }
    static std::pair<juce::String, float> message (float tension) { return Overlay::messageFor (tension); }

    /** The heaviest scene: twelve dancing moths, 90 eggs, 24 grubs, every
        knob label bitten (up to 20) and 20 holes in the landing component. */
    void buildHeavyScene (juce::Component& landing)
    {
        for (int i = 0; i < 12; ++i)
            spawn (Scene::discoScene);

        Moth layer;
        layer.size = 20.0f;

        for (int i = 0; i < 90; ++i)
        {
            layer.position = { 100.0f + 9.0f * (float) (i % 30), 200.0f + 12.0f * (float) (i / 30) };
            o.layEgg (layer, o.clock);
        }

        for (int i = 0; i < 24; ++i)
            o.hatch (o.eggs[(size_t) i], o.clock);

        int bitten = 0;

        for (auto* label : fresh().knobLabels())
        {
            if (bitten++ == 20)
                break;

            fresh().eatLabelGlyph (*label, 0, 0.5f, {});
        }

        const auto area = o.getLocalArea (&landing, landing.getLocalBounds()).toFloat();

        for (int i = 0; i < 20; ++i)
            fresh().growHoleAt (landing, { area.getX() + area.getWidth() * (0.05f + 0.045f * (float) i), area.getCentreY() }, 20.0f, 3.0f);
    }
};
} // namespace Kelmora
