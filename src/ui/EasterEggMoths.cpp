// The moths of the easter-egg overlay: flight, goals, landing and what a
// landed moth does.

#include "ui/EasterEggOverlay.h"

#include "ui/EasterEggGeometry.h"
#include "ui/settings/LogoGrid.h"

#include <cmath>

namespace Kelmora
{
namespace
{
using Point = juce::Point<float>;
using namespace EasterEggGeometry;

// An area reduced by more than its size has no width or height left; the point then lands on the
// line or point that remains, so callers may pass a small component's area without checking it.
Point clampInto (Point p, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return { juce::jlimit (area.getX(), area.getRight(), p.x), juce::jlimit (area.getY(), area.getBottom(), p.y) };

    return area.getConstrainedPoint (p);
}

// The bright cells of the banner logo's grid (132 x 38, row-major).
const std::vector<int>& brightLogoCells()
{
    return logoGrid().brightCells;
}
} // namespace

//==============================================================================
juce::Rectangle<int> EasterEggOverlay::logo() const
{
    return host.logoBounds ? host.logoBounds() : juce::Rectangle<int>();
}

// Only a moth without a pair role feeds, and only in these four scenes. updateLanded asks this
// before it damages anything and again when it decides whether to walk to the next glyph.
bool EasterEggOverlay::mayFeed (const Moth& moth) const
{
    return moth.kind == single
           && (scene == Scene::engineTab || scene == Scene::filterTab || scene == Scene::delayTab || scene == Scene::otherTab);
}

float EasterEggOverlay::feedFactor() const
{
    return scene == Scene::filterTab ? 2.0f : 1.0f;
}

// The point lies 0.32 of the drawn size ahead of the centre along the facing angle, so it moves in
// with the body while scale is below 1.
Point EasterEggOverlay::headOf (const Moth& m) const
{
    return m.position + direction (m.angle) * (0.32f * m.size * m.scale);
}

// The centres are fractions of the logo's bounds, so they follow its size: with a logo 400 wide at
// x = 20, index 0 lies at x = 20 + 0.486 * 400 = 214.4. An index outside 0 to 2 is clamped, and an
// empty logo gives the origin.
Point EasterEggOverlay::oCentre (int index) const
{
    const auto l = logo();

    if (l.isEmpty())
        return {};

    static constexpr float centres[3][2] { { 0.486f, 0.525f }, { 0.637f, 0.483f }, { 0.713f, 0.474f } };
    const auto& c = centres[juce::jlimit (0, 2, index)];
    return { (float) l.getX() + c[0] * (float) l.getWidth(), (float) l.getY() + c[1] * (float) l.getHeight() };
}

// Picks the middle of a random bright cell, scaled to the logo's present bounds. A positive radius
// asks for one close to near; a radius of 0 takes any cell and ignores near.
Point EasterEggOverlay::brightLogoSpot (Point near, float radius)
{
    const auto l = logo().toFloat();
    const auto& cells = brightLogoCells();

    if (cells.empty())
        return l.getCentre();

    const auto pointOf = [&] (int cell)
    {
        // Cell 300 is row 2, column 36, which puts the point at 36.5 / 132 of the width and 2.5 /
        // 38 of the height.
        const int row = cell / 132, column = cell % 132;
        return Point (l.getX() + ((float) column + 0.5f) / 132.0f * l.getWidth(),
                      l.getY() + ((float) row + 0.5f) / 38.0f * l.getHeight());
    };

    if (radius > 0.0f)
    {
        // The search is bounded because no bright cell may lie within the radius. After 60 misses
        // the line below takes any bright cell, so the result can be further away than asked.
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
    // The centre is measured once and then shared by the whole swarm, so its members gather round
    // one point. updateMoths clears the flag when the last disco moth is gone, and the next swarm
    // measures again.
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

    // After 14 tries the last spot is used even if it is crowded, so the caller gets a place
    // however full the swarm is.
    for (int tries = 0; tries < 14; ++tries)
    {
        const float theta = twoPi * rand();
        // The square root spreads the spots evenly over the ellipse; a plain random radius would
        // crowd them in the middle.
        const float r = std::sqrt (rand());
        spot = swarmCentre + Point (4.8f * std::cos (theta), 2.3f * std::sin (theta)) * (r * moth.size);

        bool free = true;

        for (const auto& other : moths)
        {
            if (&other == &moth || other.gone)
                continue;

            // A flying moth counts where it is going to land, so two moths in the air do not pick
            // the same place.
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

    return spot;
}

//==============================================================================
void EasterEggOverlay::flyTo (Moth& m, Point goal, float dt, float speed, float wobble)
{
    // One step of steering: a wished velocity towards the goal is formed, and the real velocity is
    // drawn towards it. With size 20 and 30 pixels to go, slow is 30 / 60 = 0.5 and near is 30 /
    // 100 = 0.3, so at speed 1 the moth aims for 80 of its 160 pixels per second and keeps 0.3 of
    // its sideways drift.
    const auto d = goal - m.position;
    const float dist = d.getDistanceFromOrigin();
    const float top = 8.0f * m.size;

    m.wander = juce::jlimit (-1.2f, 1.2f, (rand() - 0.5f) * dt * 7.0f + m.wander * 0.995f);

    const float near = dist / (5.0f * m.size) < 1.0f ? dist / (5.0f * m.size) : 1.0f;
    const float ratio = dist / (3.0f * m.size);
    // The floor of 0.12 keeps some speed at the very end, so the moth still reaches the goal
    // instead of creeping ever slower.
    const float slow = ratio < 0.12f ? 0.12f : juce::jmin (1.0f, ratio);

    const float a = heading (d) + m.wander * wobble * near;
    const auto desired = direction (a) * (slow * speed * top);

    // A random kick every 0.05 to 0.22 seconds makes the path jittery. It weakens near the goal
    // but keeps at least a quarter of its strength.
    if (clock >= m.nextFlutter)
    {
        m.velocity += direction (twoPi * rand()) * (speed * top * 0.55f * (0.75f * near + 0.25f) * wobble);
        m.nextFlutter = clock + 0.05 + 0.17 * rand();
    }

    // The blend is capped at 1, so a long frame lands on the wished velocity instead of shooting
    // past it.
    m.velocity += (desired - m.velocity) * juce::jmin (5.0f * dt, 1.0f);
    m.position += m.velocity * dt;

    // At almost no speed the direction of travel is meaningless, so the angle is left alone.
    // Otherwise it turns by a share of the wrapped difference.
    if (m.velocity.getDistanceFromOrigin() > 1.0f)
        m.angle += juce::jmin (10.0f * dt, 1.0f) * wrap (heading (m.velocity) - m.angle);
}

// Sends a moth straight away from a point and out of the overlay; updateFlying marks it gone once
// it is well outside. It works for landed and flying moths, and the direction depends only on
// where the given point lies.
void EasterEggOverlay::startLeaving (Moth& m, Point from)
{
    auto d = m.position - from;

    // Almost on top of the point there is no usable direction and the division below could be by
    // zero, so a random upward one is taken.
    if (d.getDistanceFromOrigin() < 1.0f)
        d = { rand() - 0.5f, -1.0f };

    // takeOff overwrites the velocity, so it has to come before the push added at the end.
    if (! m.flying)
        takeOff (m, clock);

    const auto unit = d / d.getDistanceFromOrigin();
    m.state = leaving;
    m.waitUntil = -1.0;
    // Width plus height is further than any straight way out: in an overlay of 800 by 600 the goal
    // lies 1400 pixels off, so the moth does not slow down before it has left.
    m.goal = m.position + unit * (float) (getWidth() + getHeight());
    m.velocity += unit * (6.0f * m.size);
}

// Lifts a moth off and forgets what it sat on. It does not set state, so the caller has to follow
// with chooseNextGoal, startLeaving or a state of its own. Whoever still needs the old goal kind,
// target or glyph must copy them first, as takeSpot does.
void EasterEggOverlay::takeOff (Moth& m, double now)
{
    m.flying = true;
    m.walking = false;
    m.goalKind = pointGoal;
    m.landingTarget = nullptr;
    m.glyph = -1;
    m.waitUntil = -1.0;
    m.decisionTime = now;

    const float a = m.angle + (rand() - 0.5f) * 1.2f;
    // The push goes within 0.6 radians of the facing angle, with two sizes per second of lift
    // added; y grows downwards, hence the minus signs.
    m.velocity = { 3.5f * m.size * std::sin (a), -3.5f * m.size * std::cos (a) - 2.0f * m.size };
}

// Settles a moth on its goal and starts the timers that updateLanded runs on. Goal, goalKind and
// glyph must already describe the spot, since the facing angle and the egg laying are taken from
// them.
void EasterEggOverlay::land (Moth& m, double now, Scene s)
{
    m.flying = false;
    m.velocity = {};
    m.walking = false;
    // Flight ends up to 0.45 sizes short of the goal, so the rest is closed here.
    m.position = m.goal;
    m.decisionTime = now + 0.5 + 1.2 * rand();
    m.nextTwitch = now + 2.0 + 4.0 * rand();

    double stay;

    // The first match decides, so a disco moth or a paired moth keeps its own range of stay
    // whatever the scene.
    if (m.kind == discoMoth)
        stay = 120.0 + 200.0 * rand();
    else if (m.partner >= 0)
        stay = 90.0 + 120.0 * rand();
    else if (s == Scene::filterTab)
        stay = 40.0 + 80.0 * rand();
    else if (s == Scene::delayTab)
        stay = 25.0 + 50.0 * rand();
    else
        stay = 60.0 + 110.0 * rand();

    m.leaveAt = now + stay;
    m.moveOnAt = s == Scene::wanderPages ? now + 2.0 + 4.0 * rand() : now + 8.0 + 12.0 * rand();

    // A moth on a glyph faces the way it will walk along the text. A glyph of -1 means it sits
    // beside the label, and it keeps the angle it flew in with.
    if (m.goalKind == glyphGoal && m.glyph >= 0)
        m.angle = m.glyphStep > 0 ? pi / 2.0f : -pi / 2.0f;

    // The range test relies on the order of the Scene values from wanderPages to matrixPage. The
    // first of a pair gets 5 to 9 eggs, laid one by one in updateLanded.
    if ((m.goalKind == glyphGoal || m.goalKind == holeGoal) && s >= Scene::wanderPages && s <= Scene::matrixPage
        && m.kind == firstOfPair)
    {
        m.eggsToLay = 5 + random.nextInt (5);
        m.nextEggAt = now + 1.0 + rand();
    }
}

//==============================================================================
void EasterEggOverlay::updateMoths (double now, float dt, Point mouse)
{
    // The passes run in a fixed order: scare, move each moth, pair off intruders, remove, spawn.
    // Moths that finish are only marked gone on the way, so the references and pointers held in
    // the earlier passes stay valid until the erase.
    const bool isBlocked = blocked();

    // A mouse near any moth sends them all away.
    bool near = false;

    // The distance is 3.5 sizes but at least 70 pixels, so a moth of size 16 reacts at 70 and one
    // of size 30 at 105. Moths already leaving or diving neither raise the alarm nor get a second
    // push.
    for (const auto& m : moths)
        if (! m.gone && m.state != leaving && m.state != dive
            && m.position.getDistanceFrom (mouse) < juce::jmax (3.5f * m.size, 70.0f))
            near = true;

    if (near)
    {
        for (auto& m : moths)
        {
            if (m.gone || m.state == leaving || m.state == dive)
                continue;

            m.scared = true;
            startLeaving (m, mouse);
        }

        // Only starts the clock when it is not running, so further scares do not put the repair
        // off.
        if (damageExists() && repairClock <= 0.0)
            repairClock = now;
    }

    // Moths may be appended while this runs (none are here), so go by index.
    for (size_t i = 0; i < moths.size(); ++i)
    {
        if (moths[i].gone)
            continue;

        {
            auto& m = moths[i];

            // A blocked overlay empties itself this way, and a disco moth also goes as soon as its
            // scene ends. The state test stops the push from being repeated in each frame.
            if (m.state != leaving && m.state != dive && (isBlocked || (m.kind == discoMoth && scene != Scene::discoScene)))
                startLeaving (m, overlayCentre());

            // Fades and grows a new moth in. A moth that has begun its dive is left out, or this
            // would undo the shrinking in updateFlying.
            if (m.scale < 1.0f && m.diveStart < 0.0)
            {
                m.scale = juce::jmin (m.scale + 1.3f * dt, 1.0f);
                m.alpha = juce::jmin (m.alpha + 1.6f * dt, 1.0f);
            }
        }

        if (moths[i].flying)
            updateFlying (moths[i], now, dt);
        else
            updateLanded (moths[i], now, dt, scene);
    }

    // Intruders are chased off by the pair.
    for (auto& intruderMoth : moths)
    {
        // A chaseTarget that is set marks an intruder that already has its chaser, so no second
        // defender is sent after it.
        if (intruderMoth.kind != intruder || intruderMoth.gone || intruderMoth.chaseTarget >= 0)
            continue;

        // Only landed moths defend. The second of a pair is preferred, and a first one is looked
        // for only when there is none; the defender must also sit within nine of its own sizes.
        Moth* defender = nullptr;

        for (auto& m : moths)
            if (! m.gone && ! m.flying && m.kind == secondOfPair)
                defender = &m;

        if (defender == nullptr)
            for (auto& m : moths)
                if (! m.gone && ! m.flying && m.kind == firstOfPair)
                {
                    defender = &m;
                    break;
                }

        if (defender == nullptr || defender->position.getDistanceFrom (intruderMoth.position) >= 9.0f * defender->size)
            continue;

        // takeOff comes first because it resets the flight data. The two moths then hold each
        // other's id rather than a pointer, which stays usable when the vector shifts.
        takeOff (*defender, now);
        defender->state = chase;
        defender->chaseTarget = intruderMoth.id;
        defender->chaseUntil = now + 6.0 + 3.0 * rand();
        intruderMoth.chaseTarget = defender->id;
        intruderMoth.scared = true;
        startLeaving (intruderMoth, defender->position);
    }

    // Removal.
    for (const auto& m : moths)
    {
        if (! m.gone)
            continue;

        // A moth that left undisturbed extends the friendly time to 150 seconds from now; one that
        // was scared away, or an intruder, does not.
        if (! m.scared && m.kind != intruder)
            friendlyUntil = now + 150.0;

        // The links to a vanished moth are cut before it is erased, so its former partner behaves
        // as a moth on its own from the next frame.
        for (auto& other : moths)
            if (other.partner == m.id)
                other.partner = -1;
    }

    // Erasing moves the moths behind the gap, so no reference, pointer or index into the vector
    // may be carried past this line.
    moths.erase (std::remove_if (moths.begin(), moths.end(), [] (const Moth& m) { return m.gone; }), moths.end());

    if (std::none_of (moths.begin(), moths.end(), [] (const Moth& m) { return m.kind == discoMoth; }))
        swarmCentreValid = false;

    // Runs last, so that it sees the list without the moths just removed.
    spawnCheck (now);
}

void EasterEggOverlay::updateFlying (Moth& m, double now, float dt)
{
    switch (m.state)
    {
        case flyToGoal:
        {
            // The component can be deleted or hidden while the moth is on its way, so the goal is
            // checked in each frame and replaced when it no longer shows.
            if ((m.goalKind == glyphGoal || m.goalKind == holeGoal || m.goalKind == knobGoal)
                && (m.landingTarget == nullptr || ! showing (m.landingTarget.getComponent())))
            {
                chooseNextGoal (m, now, scene);
                return;
            }

            float speed = 1.0f, wobble = 1.0f;

            if (m.kind == secondOfPair && scene == Scene::wanderPages)
            {
                speed = 1.3f;
                wobble = 1.5f;
            }
            else if ((m.kind == firstOfPair || m.kind == secondOfPair)
                     && (scene == Scene::sequencerPages || scene == Scene::matrixPage))
            {
                speed = 0.6f;
                wobble = 0.7f;
            }

            flyTo (m, m.goal, dt, speed, wobble);

            const float dist = m.position.getDistanceFrom (m.goal);

            // Either very close, or fairly close and slow: the second test lets a moth settle that
            // keeps circling its goal. One that has not arrived 14 seconds after its decisionTime
            // picks another goal, so it cannot hang in the air for good.
            if (dist < 0.18f * m.size || (dist < 0.45f * m.size && m.velocity.getDistanceFromOrigin() < 3.0f * m.size))
                land (m, now, scene);
            else if (now > m.decisionTime + 14.0)
                chooseNextGoal (m, now, scene);

            return;
        }

        case flutter:
        {
            // Between two hits the moth hovers 2.2 sizes below its goal; once nextBounce has
            // passed it darts at the goal itself.
            if (now < m.nextBounce)
            {
                flyTo (m, m.goal + Point (0.0f, 2.2f * m.size), dt, 0.8f, 1.6f);
                return;
            }

            flyTo (m, m.goal, dt, 1.35f, 0.35f);

            if (m.position.getDistanceFrom (m.goal) >= 0.35f * m.size)
                return;

            auto d = m.position - m.goal;
            // Replaces a direction of almost zero length, which the next line could not normalise.
            d = d.getDistanceFromOrigin() < 0.01f ? Point (rand() - 0.5f, 1.0f) : d;
            d /= d.getDistanceFromOrigin();
            const float r = rand() - 0.5f;
            // It bounces back at seven sizes per second, with up to four sizes per second to
            // either side along the perpendicular.
            m.velocity = d * (7.0f * m.size) + Point (-d.y, d.x) * (8.0f * m.size * r);
            m.nextBounce = now + 0.18 + 0.45 * rand();
            m.bounces -= 1;

            if (rand() < 0.3f)
            {
                flickerStart = now;
                flickerLength = 0.12 + 0.25 * rand();
                flickerSeed = random.nextInt();
            }

            // The next hit is looked for within 1.6 sizes of the last, so the moth works its way
            // along the bright letters.
            if (m.bounces > 0)
            {
                m.goal = brightLogoSpot (m.goal, 1.6f * m.size);
                return;
            }

            // One draw decides what follows the last hit. A disco moth returns to the swarm in 55
            // % of cases and leaves in 5 %; another moth settles on the logo in 40 % and leaves in
            // 20 %. For both, 20 % start a new round and 20 % dive.
            const float g = rand();

            if (m.kind == discoMoth && g < 0.55f)
            {
                m.state = flyToGoal;
                m.goalKind = pointGoal;
                m.goal = swarmSpot (m);
                m.decisionTime = now;
            }
            else if (g < 0.4f)
            {
                m.state = flyToGoal;
                m.goalKind = logoGoal;
                m.goal = brightLogoSpot (m.position, 3.0f * m.size);
                m.decisionTime = now;
            }
            else if (g < 0.6f)
            {
                // The point above the moth sends it off downwards.
                startLeaving (m, m.position + Point (0.0f, -10.0f));
            }
            else if (g < 0.8f)
            {
                m.bounces = 3 + random.nextInt (6);
                m.goal = brightLogoSpot ({}, 0.0f);
            }
            else
            {
                m.state = dive;
                m.goal = oCentre (random.nextInt (3));
            }

            return;
        }

        case leaving:
        {
            if (m.kind == intruder)
                flyTo (m, m.goal, dt, 1.45f, 1.9f);
            else
                flyTo (m, m.goal, dt, 1.3f, 0.6f);

            // The margin of three sizes lets the moth disappear fully from view before it is
            // marked gone; updateMoths erases it later in the same frame.
            if (! getLocalBounds().toFloat().expanded (3.0f * m.size).contains (m.position))
                m.gone = true;

            return;
        }

        case takeSpot:
        {
            auto* t = find (m.targetMoth);

            // The moth sitting there may have left or been removed since it was chosen; without it
            // there is no spot to take.
            if (t == nullptr || t->flying)
            {
                chooseNextGoal (m, now, scene);
                return;
            }

            m.goal = t->position;
            flyTo (m, m.goal, dt, 1.15f, 0.8f);

            if (m.position.getDistanceFrom (t->position) >= 3.2f * t->size)
                return;

            // takeOff clears the goal kind, target and glyph of the moth that is driven out, so
            // they are copied before the call and handed to the newcomer below.
            const auto formerPosition = t->position;
            const int formerKind = t->goalKind;
            const auto formerTarget = t->landingTarget;
            const int formerGlyph = t->glyph;
            const auto newcomer = m.position;
            const int newcomerId = m.id;

            takeOff (*t, now);

            if (random.nextBool())
                startLeaving (*t, newcomer);
            else
                chooseNextGoal (*t, now, scene);

            // chooseNextGoal never adds moths, so m is still where it was.
            auto* self = find (newcomerId);

            if (self == nullptr)
                return;

            self->state = flyToGoal;
            self->goal = formerPosition;
            self->goalKind = formerKind;
            self->landingTarget = formerTarget;
            self->glyph = formerGlyph;
            self->decisionTime = now;
            return;
        }

        case dive:
        {
            // The dive has two parts: while diveStart is negative the moth flies to the goal, and
            // within half a size of it the clock starts.
            if (m.diveStart < 0.0)
            {
                flyTo (m, m.goal, dt, 0.9f, 0.25f);

                if (m.position.getDistanceFrom (m.goal) < 0.5f * m.size)
                    m.diveStart = now;

                return;
            }

            // The fall lasts 0.9 seconds: after 0.45 seconds p is 0.5, scale 0.55 and alpha 0.5.
            // The moth spins and is drawn to the goal meanwhile, and at p = 1 it is marked gone.
            const float p = (float) ((now - m.diveStart) / 0.9);
            m.scale = juce::jmax (1.0f - 0.9f * p, 0.05f);
            m.alpha = juce::jmax (1.0f - p, 0.05f);
            m.angle += 5.0f * dt;
            m.position += (m.goal - m.position) * juce::jmin (4.0f * dt, 1.0f);

            if (p >= 1.0f)
                m.gone = true;

            return;
        }

        case chase:
        {
            auto* t = find (m.chaseTarget);

            if (t != nullptr && now <= m.chaseUntil)
            {
                // Aims 0.3 seconds ahead of the target, so at 100 pixels per second it steers for
                // a point 30 pixels in front of it.
                flyTo (m, t->position + t->velocity * 0.3f, dt, 1.7f, 0.5f);

                if (m.position.getDistanceFrom (t->position) < 1.4f * m.size)
                {
                    // On contact both are thrown in random directions, which reads as a scuffle
                    // and parts them again before the next contact.
                    m.velocity += direction (twoPi * rand()) * (6.0f * m.size);
                    t->velocity += direction (twoPi * rand()) * (7.0f * t->size);
                    t->wander = -t->wander;
                }

                return;
            }

            // The chase ends when the time is up or the target is gone. The defender goes back
            // beside its partner if that has a place to share, otherwise to a new goal.
            // decisionTime is set afterwards because landNearPartner does not set it and the 14
            // second limit counts from it.
            m.chaseTarget = -1;
            m.state = flyToGoal;

            if (! landNearPartner (m, 1.8f, 3.2f))
                chooseNextGoal (m, now, scene);

            m.decisionTime = now;
            return;
        }

        default:
            return;
    }
}

//==============================================================================
void EasterEggOverlay::chooseNextGoal (Moth& m, double now, Scene s)
{
    // Picks where a moth flies next, from the most special rule to the most general: disco moths,
    // the flutter at the logo, taking another's spot, pair behaviour, any landing place, and
    // leaving when nothing can be landed on. It marks the moth as flying but gives it no push, so
    // a landed moth goes through takeOff first.
    m.flying = true;
    m.decisionTime = now;
    m.state = flyToGoal;
    m.waitUntil = -1.0;
    m.followAt = -1.0;

    const auto l = logo();
    const bool logoUsable = ! l.isEmpty() && l.getWidth() > 60;

    if (m.kind == discoMoth)
    {
        // The moth's own state was set to flyToGoal above, so it does not count itself, and at
        // most four flutter at once through this choice.
        const auto fluttering = std::count_if (moths.begin(), moths.end(), [] (const Moth& o) { return o.state == flutter; });

        if (logoUsable && fluttering < 4 && rand() < 0.35f)
        {
            m.state = flutter;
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

        // The other 45 % go straight to pickLanding, past the spot-taking and pair rules.
        skipToLanding = true;
    }

    if (! skipToLanding && s == Scene::filterTab && rand() < 0.3f)
    {
        for (const auto& other : moths)
        {
            // Takes the first landed moth in list order. When all the others are flying, the
            // choice falls through to the rules below.
            if (&other != &m && ! other.flying && ! other.gone)
            {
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
            auto* landing = host.landingComponent ? host.landingComponent() : nullptr;

            // Borrows the engineTab weights and keeps the result only if it is the landing
            // component. With all four kinds of place available that is 0.3 * 0.30, or 9 % of
            // choices. A rejected pick leaves its goal behind, which the branches below replace.
            if (landing != nullptr && showing (landing) && rand() < 0.3f && pickLanding (m, Scene::engineTab)
                && m.goalKind == holeGoal)
                return;

            if (landBesideLabel (m))
                return;
        }

        // In 60 % of cases the moth goes to its young: a random grub, or an egg if there are no
        // grubs, at 1.6 to 3.2 sizes from it. Without either it falls back to its partner.
        if ((s == Scene::sequencerPages || s == Scene::matrixPage) && rand() < 0.6f)
        {
            const Point* near = nullptr;

            if (! grubs.empty())
                near = &grubs[(size_t) random.nextInt ((int) grubs.size())].position;
            else if (! eggs.empty())
                near = &eggs[(size_t) random.nextInt ((int) eggs.size())].position;

            if (near != nullptr)
            {
                m.goalKind = pointGoal;
                m.landingTarget = nullptr;
                const auto spot = *near + direction (twoPi * rand()) * ((1.6f + 1.6f * rand()) * m.size);
                m.goal = clampInto (spot, getLocalBounds().toFloat().reduced (m.size));
                return;
            }
        }

        // The radii are in moth sizes: close together on the LFO pages, 1.1 to 1.8, and looser in
        // the other scenes.
        const float minRadius = s == Scene::reverbTab ? 1.8f : (s == Scene::lfoPages ? 1.1f : 1.6f);
        const float maxRadius = s == Scene::reverbTab ? 3.4f : (s == Scene::lfoPages ? 1.8f : 4.5f);

        if (landNearPartner (m, minRadius, maxRadius))
            return;
    }

    if (pickLanding (m, s))
        return;

    startLeaving (m, overlayCentre());
}

// Draws one of four kinds of place by weight: a glyph of a label, the landing component, a knob or
// the logo. It sets the goal but not the state, which the caller must have set. A false result can
// come after goalKind was changed, so the caller has to give the moth something else to do.
bool EasterEggOverlay::pickLanding (Moth& m, Scene s)
{
    std::vector<juce::Label*> labels;
    std::vector<juce::Component*> knobList;

    if (auto* editor = attachedEditor.getComponent())
        collect (*editor, &labels, &knobList);

    float weights[4];

    if (s == Scene::filterTab)
        weights[0] = 0.50f, weights[1] = 0.38f, weights[2] = 0.05f, weights[3] = 0.07f;
    else if (s == Scene::delayTab)
        weights[0] = 0.20f, weights[1] = 0.15f, weights[2] = 0.12f, weights[3] = 0.50f;
    else
        weights[0] = 0.45f, weights[1] = 0.30f, weights[2] = 0.12f, weights[3] = 0.13f;

    auto* landing = host.landingComponent ? host.landingComponent() : nullptr;
    const auto l = logo();

    // A kind that is not available gets weight 0, and its share goes to the others because the
    // draw is scaled by the total.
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

    // With the default weights and only labels and the landing component available, the total is
    // 0.75. A draw of 0.8 gives 0.60, which is past 0.45, and the remaining 0.15 is under 0.30, so
    // the landing component is chosen.
    float r = total * rand();
    int chosen = -1;

    for (int k = 0; k < 4; ++k)
    {
        if (r < weights[k])
        {
            chosen = k;
            break;
        }

        r -= weights[k];
    }

    if (chosen < 0)
        return false;

    // The goal kinds must be numbered 1 to 4 in the order of the weights for this to name the
    // right one.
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

            // Glyphs without ink are left out, so a moth does not land on a gap. A label of blanks
            // only has no place to offer.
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
            // Keeps 1.5 sizes free at the sides and one at the top and bottom: 300 pixels wide and
            // size 20 gives x from 30 to 270. In a component too small for that the spread is 0
            // instead of negative.
            m.goal = { a.getX() + 1.5f * m.size + rand() * juce::jmax (a.getWidth() - 3.0f * m.size, 0.0f),
                       a.getY() + m.size + rand() * juce::jmax (a.getHeight() - 2.0f * m.size, 0.0f) };
            break;
        }

        case 2:
        {
            auto* knob = knobList[(size_t) random.nextInt ((int) knobList.size())];
            const auto a = getLocalArea (knob, knob->getLocalBounds()).toFloat();
            m.landingTarget = knob;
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

// Puts the moth 0.7 sizes to the left or right of a knob label's text. The goal is a glyphGoal
// with glyph -1, so it still depends on the label being visible and can start egg laying, but
// nothing is eaten.
bool EasterEggOverlay::landBesideLabel (Moth& m)
{
    const auto labels = knobLabels();

    if (labels.empty())
        return false;

    auto* label = labels[(size_t) random.nextInt ((int) labels.size())];
    const auto glyphs = glyphsOf (*label);

    if (glyphs.getNumGlyphs() == 0)
        return false;

    const auto r = getLocalArea (label, glyphs.getBoundingBox (0, -1, true));
    m.goalKind = glyphGoal;
    m.glyph = -1;
    m.landingTarget = label;
    m.state = flyToGoal;
    m.goal = { random.nextBool() ? r.getRight() + 0.7f * m.size : r.getX() - 0.7f * m.size,
               r.getY() + r.getHeight() / 2.0f + 0.15f * m.size };
    return true;
}

// Aims for a ring round the partner, or round the partner's goal while that is still in the air.
// It fails without a partner, or when the partner flutters, chases, dives or leaves and so has no
// landing place to share.
bool EasterEggOverlay::landNearPartner (Moth& m, float minRadius, float maxRadius)
{
    auto* p = partnerOf (m);

    if (p == nullptr)
        return false;

    if (p->flying && p->state != flyToGoal)
        return false;

    const auto base = p->flying ? p->goal : p->position;
    auto target = base + direction (twoPi * rand()) * ((minRadius + rand() * (maxRadius - minRadius)) * m.size);

    // A spot beside the partner is no longer on its glyph or knob, so these become a free point;
    // the landing component and the logo are wide enough to share.
    m.goalKind = (p->goalKind == glyphGoal || p->goalKind == knobGoal) ? (int) pointGoal : p->goalKind;

    if (m.goalKind == holeGoal && p->landingTarget != nullptr)
    {
        auto* component = p->landingTarget.getComponent();
        m.landingTarget = component;
        // Keeps the moth on the component it shares, even when the ring reaches over the edge.
        target = clampInto (target, getLocalArea (component, component->getLocalBounds()).toFloat().reduced (0.6f * m.size));
    }
    else
    {
        if (m.goalKind == holeGoal)
            m.goalKind = pointGoal;

        m.landingTarget = nullptr;
    }

    m.glyph = -1;
    m.goal = clampInto (target, getLocalBounds().toFloat().reduced (m.size));
    m.state = flyToGoal;
    return true;
}

//==============================================================================
void EasterEggOverlay::updateLanded (Moth& m, double now, float dt, Scene s)
{
    // 1. The spot went away.
    if ((m.goalKind == glyphGoal || m.goalKind == holeGoal || m.goalKind == knobGoal)
        && (m.landingTarget == nullptr || ! showing (m.landingTarget.getComponent())))
    {
        // The steps below are tried in order and most of them return when they act, so an earlier
        // one takes precedence over those after it. Here the component went away under the moth,
        // so it must fly before anything uses that target.
        takeOff (m, now);
        chooseNextGoal (m, now, s);
        return;
    }

    auto* p = partnerOf (m);

    // 2. Wing twitch.
    if (now >= m.nextTwitch)
    {
        m.lastTwitch = now;
        // A moth sitting with its partner twitches every 1.2 to 4.2 seconds, otherwise every 2.5
        // to 8.5.
        m.nextTwitch = (p == nullptr || p->flying) ? now + 2.5 + 6.0 * rand() : now + 1.2 + 3.0 * rand();
    }

    // 3. Pause.
    if (m.waitUntil > 0.0)
    {
        // The pause ends early when the partner flies off. The moth then walks 1.3 sizes straight
        // ahead, which parts the two.
        if (p != nullptr && ! p->flying && now < m.waitUntil)
            return;

        m.waitUntil = -1.0;
        m.walkTarget = m.position + direction (m.angle) * (1.3f * m.size);
        m.walking = true;
        return;
    }

    // 4. Follow the partner that took off.
    if (m.followAt > 0.0 && now >= m.followAt)
    {
        m.followAt = -1.0;
        takeOff (m, now);
        m.state = flyToGoal;

        if (p != nullptr && p->state == leaving && p->flying)
        {
            // Mirrors the partner's goal through the moth's own position, so that moving away from
            // the mirrored point means following the partner: at x = 100 with the partner heading
            // for 900, the point is at -700 and the moth leaves to the right.
            startLeaving (m, m.position * 2.0f - p->goal);
            return;
        }

        if (p != nullptr && landNearPartner (m, 1.1f, 1.8f))
            return;

        chooseNextGoal (m, now, s);
        return;
    }

    // 5. Stayed long enough.
    if (now >= m.leaveAt)
    {
        // An intruder always leaves at the end of its stay, while others leave in half the cases
        // and move to a new place in the rest. The point below the moth sends it off upwards.
        if (m.kind == intruder || rand() < 0.5f)
        {
            startLeaving (m, m.position + Point (0.0f, 10.0f));
        }
        else
        {
            takeOff (m, now);
            chooseNextGoal (m, now, s);
        }

        // The partner left sitting is told to follow 0.4 to 1.2 seconds later, which step 4
        // carries out.
        if (s == Scene::lfoPages && p != nullptr && ! p->flying)
            p->followAt = now + 0.4 + 0.8 * rand();

        return;
    }

    const float f = feedFactor();

    // 6. Walking.
    if (m.walking)
    {
        const auto d = m.walkTarget - m.position;
        const float length = d.getDistanceFromOrigin();

        if (length < 0.8f)
        {
            m.walking = false;

            // The value -2 is set in step 15 for a walk that ends behind the partner; the usual
            // idle value is -1. On arrival the two face opposite ways and both hold still for the
            // same 4 to 10 seconds.
            if (p != nullptr && ! p->flying && m.waitUntil < -1.5)
            {
                m.angle = p->angle + pi;
                m.waitUntil = p->waitUntil = now + 4.0 + 6.0 * rand();
                p->walking = false;
            }
            else
            {
                m.waitUntil = -1.0;
                // On a glyph the next decision comes after 1.0 to 2.6 seconds, or half that in
                // filterTab, where the feed factor is 2.
                m.decisionTime = (m.goalKind == glyphGoal && m.glyph >= 0) ? now + (1.0 + 1.6 * rand()) / f
                                                                           : now + 1.2 + 2.5 * rand();
            }

            return;
        }

        const float turn = wrap (heading (d) - m.angle);
        m.angle += juce::jlimit (-3.5f * dt, 3.5f * dt, turn);

        // It turns first and walks only when it faces the target within 0.6 radians. The step is
        // capped at the remaining length, so it cannot overshoot, and the id shifts the sine so
        // that moths do not pulse in unison.
        if (std::abs (turn) < 0.6f)
        {
            const float step = juce::jmin (f * dt * (0.9f + 0.4f * std::sin (9.0f * (float) now + (float) m.id)) * m.size, length);
            m.position += d / length * step;
        }

        return;
    }

    // 7. Pairs face each other.
    if ((s == Scene::reverbTab || s == Scene::lfoPages) && p != nullptr && ! p->flying)
        m.angle += juce::jlimit (-1.2f * dt, 1.2f * dt, wrap (heading (p->position - m.position) - m.angle));

    // 8. Feeding.
    if (mayFeed (m))
    {
        // Both amounts grow with dt, so the damage does not depend on the frame rate, and the feed
        // factor doubles them in filterTab.
        if (m.goalKind == glyphGoal && m.glyph >= 0)
            eatGlyph (m, 0.55f * dt * f);
        else if (m.goalKind == holeGoal)
            growHole (m, dt * f);
    }

    // 9. Eggs.
    if (m.eggsToLay > 0 && now >= m.nextEggAt)
    {
        layEgg (m, now);
        m.eggsToLay -= 1;
        m.nextEggAt = now + 0.35 + 0.4 * rand();

        // After the last egg the moth rests for 2 to 5 seconds; then step 12 finds nothing left to
        // lay and sends it on.
        if (m.eggsToLay == 0)
            m.decisionTime = now + 2.0 + 3.0 * rand();

        return;
    }

    // 10. A restless second of a pair.
    if (s == Scene::wanderPages && m.kind == secondOfPair && now >= m.moveOnAt)
    {
        // land set moveOnAt only 2 to 6 seconds ahead in this scene, so the second of a pair keeps
        // changing places while the first one lays.
        takeOff (m, now);
        chooseNextGoal (m, now, s);
        return;
    }

    // 11.
    if (now < m.decisionTime)
        return;

    // 12. Done laying.
    if (s >= Scene::wanderPages && s <= Scene::matrixPage && m.kind == firstOfPair && m.eggsToLay == 0
        && (m.goalKind == glyphGoal || m.goalKind == holeGoal))
    {
        takeOff (m, now);
        chooseNextGoal (m, now, s);
        return;
    }

    // 13.
    if ((s == Scene::sequencerPages || s == Scene::matrixPage) && p != nullptr && now >= m.moveOnAt)
    {
        takeOff (m, now);
        chooseNextGoal (m, now, s);
        return;
    }

    // 14. Dancing.
    if (m.kind == discoMoth)
    {
        // Of these decisions 12 % fly to a new spot, 33 % walk and 55 % stay put.
        const float r = rand();

        if (r < 0.12f)
        {
            takeOff (m, now);
            chooseNextGoal (m, now, s);
        }
        else if (r < 0.45f)
        {
            auto spot = swarmSpot (m);

            // A far spot is approached by 40 % of the way only, so dancers shuffle about rather
            // than cross the whole swarm.
            if (spot.getDistanceFrom (m.position) > 2.5f * m.size)
                spot = m.position + (spot - m.position) * 0.4f;

            m.walkTarget = spot;
            m.walking = true;
        }

        m.decisionTime = now + 2.0 + 4.0 * rand();
        return;
    }

    // 15. Partner play.
    if (m.kind != intruder && p != nullptr && ! p->flying)
    {
        // Keeps roughly the side of the partner the moth is already on, within 0.7 radians, and
        // sets it at the given distance in sizes.
        const auto besidePartner = [&] (float distance)
        {
            auto away = m.position - p->position;
            const float a = heading (away) + (rand() - 0.5f) * 1.4f;
            m.walkTarget = p->position + direction (a) * (distance * m.size);
            m.walking = true;
        };

        if (s == Scene::lfoPages)
        {
            // The draws follow one another. For a close partner that is not pausing, 20 % walk up
            // behind it, 0.8 * 0.55 = 44 % shift beside it, and 0.8 * 0.45 * 0.12, about 4 %, fly
            // off.
            if (p->waitUntil < 0.0 && p->position.getDistanceFrom (m.position) < 6.0f * m.size && rand() < 0.2f)
            {
                m.walkTarget = p->position - direction (p->angle) * (0.8f * m.size);
                m.walking = true;
                // Marks this walk for step 6, which starts the shared pause when the moth arrives.
                m.waitUntil = -2.0;
                return;
            }

            if (rand() < 0.55f)
            {
                besidePartner (1.3f);
                return;
            }

            if (rand() < 0.12f)
            {
                const int partnerId = p->id;
                takeOff (m, now);
                // This sets up the flight but may pick a place beside the partner, so pickLanding
                // then replaces the goal with one of its own. The partner is told to follow
                // shortly after.
                chooseNextGoal (m, now, s);

                if (! pickLanding (m, Scene::lfoPages))
                    startLeaving (m, m.position + Point (0.0f, 10.0f));

                if (auto* partner = find (partnerId))
                    partner->followAt = now + 0.4 + 0.8 * rand();

                return;
            }
        }
        else if (s == Scene::reverbTab)
        {
            if (rand() < 0.55f)
            {
                besidePartner (2.4f);
                return;
            }
        }
    }

    // 16. A feeding moth moves on now and then.
    if (mayFeed (m) && rand() < (s == Scene::filterTab ? 0.06f : 0.10f))
    {
        takeOff (m, now);
        chooseNextGoal (m, now, s);
        return;
    }

    // 17. By what it sits on.
    switch (m.goalKind)
    {
        case glyphGoal:
        {
            auto* label = dynamic_cast<juce::Label*> (m.landingTarget.getComponent());

            // Moths that do not feed, or sit beside the text, only wait for their next decision
            // here.
            if (! mayFeed (m) || m.glyph < 0 || label == nullptr)
            {
                m.decisionTime = now + 2.0 + 3.0 * rand();
                return;
            }

            const auto glyphs = glyphsOf (*label);
            const auto* record = existingDamage (*label);
            const auto eatenUp = [&] (int i) { return record != nullptr && record->eatenAt (i) >= 1.0f; };

            // The glyph under the moth is not finished, so it stays and looks again in 0.4 seconds
            // while step 8 goes on eating.
            if (m.glyph < glyphs.getNumGlyphs() && ! eatenUp (m.glyph))
            {
                m.decisionTime = now + 0.4;
                return;
            }

            const auto nextFrom = [&] (int from, int step)
            {
                for (int i = from + step; i >= 0 && i < glyphs.getNumGlyphs(); i += step)
                    if (! isWhitespace (glyphAt (glyphs, i)) && ! eatenUp (i))
                        return i;

                return -1;
            };

            // The text may have become shorter since the glyph was chosen. With glyph 9 and only 4
            // glyphs left, start is 4: the search to the right finds nothing, and the reversed one
            // looks at 3, 2, 1 and 0.
            const int start = juce::jmin (m.glyph, glyphs.getNumGlyphs());
            int next = nextFrom (start, m.glyphStep);

            if (next < 0)
            {
                m.glyphStep = -m.glyphStep;
                next = nextFrom (start, m.glyphStep);
            }

            // Nothing is left to eat in either direction, so the moth looks for another place.
            if (next < 0)
            {
                takeOff (m, now);
                chooseNextGoal (m, now, s);
                return;
            }

            m.glyph = next;
            // It stops 0.3 sizes short of the glyph on the side it comes from, which brings the
            // head, 0.32 sizes ahead, onto the glyph.
            m.walkTarget = getLocalPoint (label, glyphCentre (glyphs, next)) - Point (0.3f * m.size * (float) m.glyphStep, 0.0f);
            m.walking = true;
            return;
        }

        case holeGoal:
        {
            // Wanders 0.6 to 1.6 sizes ahead, within 1.2 radians of the facing angle. Step 1 has
            // made sure the component still exists and shows, and step 6 sets the next decision
            // when the walk ends.
            const float r = (rand() + 0.6f) * m.size;
            const float a = m.angle + (rand() - 0.5f) * 2.4f;
            auto* component = m.landingTarget.getComponent();
            const auto area = getLocalArea (component, component->getLocalBounds()).toFloat().reduced (m.size);
            m.walkTarget = clampInto (m.position + direction (a) * r, area);
            m.walking = true;
            return;
        }

        case logoGoal:
            m.walkTarget = brightLogoSpot (m.position, 2.5f * m.size);
            m.walking = true;
            return;

        // At a free point or on a knob the moth takes a step of half a size in half of the cases,
        // and otherwise sits still until the next decision.
        default:
            m.walkTarget = m.position + direction (twoPi * rand()) * (0.5f * m.size);
            m.walking = random.nextBool();
            m.decisionTime = now + 2.0 + 4.0 * rand();
            return;
    }
}
} // namespace Kelmora
