// Where the easter-egg overlay's moths go: spots on the banner logo and in
// the disco swarm, the next goal by scene, and the choice of a landing place
// (a label's letter, the waveform panel, a knob, the logo, beside a partner).

#include "ui/settings/EasterEggOverlay.h"

#include "ui/settings/EasterEggGeometry.h"
#include "ui/settings/LogoGrid.h"

#include <cmath>

namespace Kelmora
{
namespace
{
using Point = juce::Point<float>;
using namespace EasterEggGeometry;

// The bright cells of the banner logo's grid (132 x 38, row-major).
const std::vector<int>& brightLogoCells()
{
    return logoGrid().brightCells;
}
} // namespace

//==============================================================================
Point EasterEggOverlay::oCentre (int index) const
{
    // The three centres are fractions of the logo's area, so they follow its size. For a logo at
    // (100, 20), 400 wide and 100 high, index 0 gives (294.4, 72.5). An index out of range is
    // clamped to 0..2.
    const auto l = logo();

    if (l.isEmpty())
        return {};

    static constexpr float centres[3][2] { { 0.486f, 0.525f }, { 0.637f, 0.483f }, { 0.713f, 0.474f } };
    const auto& c = centres[juce::jlimit (0, 2, index)];
    return { (float) l.getX() + c[0] * (float) l.getWidth(), (float) l.getY() + c[1] * (float) l.getHeight() };
}

// Picks a random bright cell and returns its centre in overlay coordinates. A radius of 0 means
// anywhere on the logo, and `near` is then ignored.
Point EasterEggOverlay::brightLogoSpot (Point near, float radius)
{
    const auto l = logo().toFloat();
    const auto& cells = brightLogoCells();

    if (cells.empty())
        return l.getCentre();

    const auto pointOf = [&] (int cell)
    {
        // Cell 265 is row 2, column 1. The added 0.5 below aims at the middle of the cell instead
        // of its corner.
        const int row = cell / 132, column = cell % 132;
        return Point (l.getX() + ((float) column + 0.5f) / 132.0f * l.getWidth(),
                      l.getY() + ((float) row + 0.5f) / 38.0f * l.getHeight());
    };

    if (radius > 0.0f)
    {
        // Random draws instead of a search: after 60 misses the nearness is given up and any
        // bright cell will do, so the result may lie outside the radius.
        for (int i = 0; i < 60; ++i)
        {
            const auto p = pointOf (cells[(size_t) random.nextInt ((int) cells.size())]);

            if (p.getDistanceFrom (near) < radius)
                return p;
        }
    }

    return pointOf (cells[(size_t) random.nextInt ((int) cells.size())]);
}

Point EasterEggOverlay::swarmSpot (const Moth& moth)
{
    // The centre is worked out once and then shared, so the moths gather around the same point
    // until swarmCentreValid is reset.
    if (! swarmCentreValid)
    {
        auto* landing = host.landingComponent ? host.landingComponent() : nullptr;

        if (landing != nullptr && showing (landing))
            swarmCentre = getLocalArea (landing, landing->getLocalBounds().toFloat()).getCentre();
        else
            swarmCentre = overlayCentre();

        swarmCentreValid = true;
    }

    Point spot;

    for (int tries = 0; tries < 14; ++tries)
    {
        const float theta = twoPi * rand();
        // The root spreads the spots evenly over the ellipse; a plain random radius would crowd
        // them in the middle.
        const float r = std::sqrt (rand());
        spot = swarmCentre + Point (4.8f * std::cos (theta), 2.3f * std::sin (theta)) * (r * moth.size);

        bool free = true;

        for (const auto& other : moths)
        {
            if (&other == &moth || other.gone)
                continue;

            // A flying moth counts where it is going, so two moths do not pick the same spot while
            // both are in the air.
            const auto reference = other.flying ? other.goal : other.position;

            if (reference.getDistanceFrom (spot) < 0.95f * moth.size)
            {
                free = false;
                break;
            }
        }

        if (free)
            break;
    }

    // After 14 crowded tries the last spot is used all the same.
    return spot;
}

//==============================================================================
void EasterEggOverlay::chooseNextGoal (Moth& m, double now, Scene s)
{
    // Wipes the waiting and following times of the last stop. The state is reset before the
    // flutter count below, so a moth that has just fluttered does not count itself.
    m.flying = true;
    m.decisionTime = now;
    m.state = flyToGoal;
    m.waitUntil = -1.0;
    m.followAt = -1.0;

    const auto l = logo();
    const bool logoUsable = ! l.isEmpty() && l.getWidth() > 60;

    if (m.kind == discoMoth)
    {
        const auto fluttering = std::count_if (moths.begin(), moths.end(), [] (const Moth& o) { return o.state == flutter; });

        // At most four disco moths flutter at the logo through this choice; the others join the
        // swarm.
        if (logoUsable && fluttering < 4 && rand() < 0.35f)
        {
            m.state = flutter;
            // 3 to 7 bounces.
            m.bounces = 3 + random.nextInt (5);
            m.goal = brightLogoSpot ({}, 0.0f);
            m.goalKind = pointGoal;
        }
        else
        {
            m.goalKind = pointGoal;
            m.landingTarget = nullptr;
            m.goal = swarmSpot (m);
        }

        return;
    }

    bool skipToLanding = false;

    if (s == Scene::delayTab && logoUsable)
    {
        if (rand() < 0.55f)
        {
            m.state = flutter;
            m.bounces = 3 + random.nextInt (6);
            m.goal = brightLogoSpot ({}, 0.0f);
            m.goalKind = pointGoal;
            return;
        }

        // On this tab a moth that does not flutter goes straight to pickLanding, past the partner
        // and spot-taking rules.
        skipToLanding = true;
    }

    if (! skipToLanding && s == Scene::filterTab && rand() < 0.3f)
    {
        for (const auto& other : moths)
        {
            if (&other != &m && ! other.flying && ! other.gone)
            {
                // Only the other moth's id is noted here; goal and goalKind keep their former
                // values.
                m.state = takeSpot;
                m.targetMoth = other.id;
                return;
            }
        }
    }

    if (! skipToLanding && pairScene (s) && m.kind != intruder)
    {
        if (m.kind == firstOfPair && s >= Scene::wanderPages)
        {
            // The comparison relies on the order in which the scenes are declared.
            auto* landing = host.landingComponent ? host.landingComponent() : nullptr;

            // The engine tab's weights are borrowed, and the result is kept only if it is the
            // waveform panel. Any other pick is overwritten by the choices that follow.
            if (landing != nullptr && showing (landing) && rand() < 0.3f && pickLanding (m, Scene::engineTab)
                && m.goalKind == holeGoal)
                return;

            if (landBesideLabel (m))
                return;
        }

        if ((s == Scene::sequencerPages || s == Scene::matrixPage) && rand() < 0.6f)
        {
            // Points into grubs or eggs, so it must be used before either vector changes.
            const Point* near = nullptr;

            if (! grubs.empty())
                near = &grubs[(size_t) random.nextInt ((int) grubs.size())].position;
            else if (! eggs.empty())
                near = &eggs[(size_t) random.nextInt ((int) eggs.size())].position;

            if (near != nullptr)
            {
                m.goalKind = pointGoal;
                m.landingTarget = nullptr;
                // Lands 1.6 to 3.2 moth sizes away in a random direction, then is clamped so that
                // the moth stays inside the overlay.
                const auto spot = *near + direction (twoPi * rand()) * ((1.6f + 1.6f * rand()) * m.size);
                m.goal = clampInto (spot, getLocalBounds().toFloat().reduced (m.size));
                return;
            }
        }

        // Both radii are in moth sizes, as landNearPartner multiplies them by the size.
        const float minRadius = s == Scene::reverbTab ? 1.8f : (s == Scene::lfoPages ? 1.1f : 1.6f);
        const float maxRadius = s == Scene::reverbTab ? 3.4f : (s == Scene::lfoPages ? 1.8f : 4.5f);

        if (landNearPartner (m, minRadius, maxRadius))
            return;
    }

    if (pickLanding (m, s))
        return;

    // Reached when no landing place was found: the moth flies off instead of hovering without a
    // goal.
    startLeaving (m, overlayCentre());
}

// Draws one of four kinds of landing place by weight and fills in the goal. Returns false when
// nothing suitable shows, and the caller then sends the moth away.
bool EasterEggOverlay::pickLanding (Moth& m, Scene s)
{
    std::vector<juce::Label*> labels;
    std::vector<juce::Component*> knobList;

    if (auto* editor = attachedEditor.getComponent())
        collect (*editor, &labels, &knobList);

    // In order: a label's letter, the landing panel, a knob, the logo. The switch below uses the
    // same order.
    float weights[4];

    if (s == Scene::filterTab)
        weights[0] = 0.50f, weights[1] = 0.38f, weights[2] = 0.05f, weights[3] = 0.07f;
    else if (s == Scene::delayTab)
        weights[0] = 0.20f, weights[1] = 0.15f, weights[2] = 0.12f, weights[3] = 0.50f;
    else
        weights[0] = 0.45f, weights[1] = 0.30f, weights[2] = 0.12f, weights[3] = 0.13f;

    auto* landing = host.landingComponent ? host.landingComponent() : nullptr;
    const auto l = logo();

    // A kind with nothing to land on gets weight 0. The draw is scaled by the sum of what is left,
    // so the other kinds share its part in proportion.
    if (labels.empty())
        weights[0] = 0.0f;

    if (landing == nullptr || ! showing (landing) || landing->getWidth() <= 80)
        weights[1] = 0.0f;

    if (knobList.empty())
        weights[2] = 0.0f;

    if (l.isEmpty() || l.getWidth() <= 60)
        weights[3] = 0.0f;

    const float total = weights[0] + weights[1] + weights[2] + weights[3];

    if (total <= 0.0f)
        return false;

    float r = total * rand();
    int chosen = -1;

    for (int k = 0; k < 4; ++k)
    {
        // On the filter tab a draw of 0.6 is not below 0.50; less 0.50 it is 0.1, which is below
        // 0.38, so the panel is chosen.
        if (r < weights[k])
        {
            chosen = k;
            break;
        }

        r -= weights[k];
    }

    // Rounding in the subtractions can leave a draw at the very top without a match.
    if (chosen < 0)
        return false;

    // Relies on the goal kinds being numbered from 1 in the order of the weights.
    m.goalKind = chosen + 1;
    m.glyph = -1;
    m.landingTarget = nullptr;

    switch (chosen)
    {
        case 0:
        {
            auto* label = labels[(size_t) random.nextInt ((int) labels.size())];
            const auto glyphs = glyphsOf (*label);
            std::vector<int> candidates;

            // Spaces are left out, so the moth always lands on a letter it can eat.
            for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
                if (! isWhitespace (glyphAt (glyphs, i)))
                    candidates.push_back (i);

            if (candidates.empty())
                return false;

            m.glyph = candidates[(size_t) random.nextInt ((int) candidates.size())];
            m.landingTarget = label;
            m.glyphStep = random.nextBool() ? 1 : -1;
            m.goal = getLocalPoint (label, glyphCentre (glyphs, m.glyph));
            break;
        }

        case 1:
        {
            const auto a = getLocalArea (landing, landing->getLocalBounds()).toFloat();
            m.landingTarget = landing;
            // Keeps 1.5 sizes from the sides and one from top and bottom. In a panel 200 wide
            // starting at 0, a moth of size 20 lands between 30 and 170.
            m.goal = { a.getX() + 1.5f * m.size + rand() * juce::jmax (a.getWidth() - 3.0f * m.size, 0.0f),
                       a.getY() + m.size + rand() * juce::jmax (a.getHeight() - 2.0f * m.size, 0.0f) };
            break;
        }

        case 2:
        {
            auto* knob = knobList[(size_t) random.nextInt ((int) knobList.size())];
            const auto a = getLocalArea (knob, knob->getLocalBounds()).toFloat();
            m.landingTarget = knob;
            // Near the knob's middle: within 15% of its width to either side, and 30 to 60% of the
            // way down.
            m.goal = { a.getX() + a.getWidth() / 2.0f + (rand() - 0.5f) * 0.3f * a.getWidth(),
                       a.getY() + a.getHeight() * (0.3f + 0.3f * rand()) };
            break;
        }

        default:
            m.goal = brightLogoSpot ({}, 0.0f);
            break;
    }

    return true;
}

// Sends the moth to the left or right of a label's text. The goal is of the glyph kind, but with
// glyph -1, so eatGlyph leaves the letters alone.
bool EasterEggOverlay::landBesideLabel (Moth& m)
{
    const auto labels = knobLabels();

    if (labels.empty())
        return false;

    auto* label = labels[(size_t) random.nextInt ((int) labels.size())];
    const auto glyphs = glyphsOf (*label);

    if (glyphs.getNumGlyphs() == 0)
        return false;

    // The box around the glyphs, not the label's bounds, so that the moth sits next to the text
    // even in a wide label.
    const auto r = getLocalArea (label, glyphs.getBoundingBox (0, -1, true));
    m.goalKind = glyphGoal;
    m.glyph = -1;
    m.landingTarget = label;
    m.state = flyToGoal;
    m.goal = { random.nextBool() ? r.getRight() + 0.7f * m.size : r.getX() - 0.7f * m.size,
               r.getY() + r.getHeight() / 2.0f + 0.15f * m.size };
    return true;
}

// Chooses a spot in a ring around the partner, or around the partner's goal while it flies. False
// means there is no partner to join, and the caller picks another place.
bool EasterEggOverlay::landNearPartner (Moth& m, float minRadius, float maxRadius)
{
    auto* p = partnerOf (m);

    if (p == nullptr)
        return false;

    // A partner that is fluttering, leaving or taking a spot has no settled goal to land beside.
    if (p->flying && p->state != flyToGoal)
        return false;

    const auto base = p->flying ? p->goal : p->position;
    auto target = base + direction (twoPi * rand()) * ((minRadius + rand() * (maxRadius - minRadius)) * m.size);

    // A letter or a knob is not shared: the second moth lands beside it on a plain point. Other
    // kinds are taken over from the partner.
    m.goalKind = (p->goalKind == glyphGoal || p->goalKind == knobGoal) ? (int) pointGoal : p->goalKind;

    if (m.goalKind == holeGoal && p->landingTarget != nullptr)
    {
        auto* component = p->landingTarget.getComponent();
        m.landingTarget = component;
        // Kept 0.6 sizes inside the panel, so that a hole made here lies on it.
        target = clampInto (target, getLocalArea (component, component->getLocalBounds()).toFloat().reduced (0.6f * m.size));
    }
    else
    {
        // The partner's panel is gone, so there is nothing to make a hole in.
        if (m.goalKind == holeGoal)
            m.goalKind = pointGoal;

        m.landingTarget = nullptr;
    }

    m.glyph = -1;
    // The last clamp is to the overlay itself, since the ring may reach beyond its edge.
    m.goal = clampInto (target, getLocalBounds().toFloat().reduced (m.size));
    m.state = flyToGoal;
    return true;
}
} // namespace Kelmora
