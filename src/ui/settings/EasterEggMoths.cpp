// The moths of the easter-egg overlay in flight: each tick's update of the
// swarm, steering toward a goal, the flight states, taking off, landing and
// leaving. Where they go is in EasterEggGoals.cpp, what a landed moth does
// in EasterEggLanded.cpp.

#include "ui/settings/EasterEggOverlay.h"

#include "ui/settings/EasterEggGeometry.h"

#include <cmath>

namespace Kelmora
{
namespace
{
using Point = juce::Point<float>;
using namespace EasterEggGeometry;
} // namespace

//==============================================================================
juce::Rectangle<int> EasterEggOverlay::logo() const
{
    // The host may leave this callback unset, in which case the logo counts as an empty rectangle.
    return host.logoBounds ? host.logoBounds() : juce::Rectangle<int>();
}

Point EasterEggOverlay::headOf (const Moth& m) const
{
    return m.position + direction (m.angle) * (0.32f * m.size * m.scale);
}

//==============================================================================
void EasterEggOverlay::flyTo (Moth& m, Point goal, float dt, float speed, float wobble)
{
    const auto d = goal - m.position;
    const float dist = d.getDistanceFromOrigin();
    const float top = 8.0f * m.size;

    // The wander angle is a slowly fading random walk, held within 1.2 radians either way, so the
    // course drifts smoothly instead of jittering.
    m.wander = juce::jlimit (-1.2f, 1.2f, (rand() - 0.5f) * dt * 7.0f + m.wander * 0.995f);

    // near fades from 1 at five sizes to 0 at the goal and takes the wobble out of the approach.
    // slow brakes inside three sizes but never drops below 0.12, so the moth does not stall. For
    // size 10 at distance 15, near is 0.3, slow is 0.5 and the desired speed is 40 pixels per
    // second at speed 1.
    const float near = dist / (5.0f * m.size) < 1.0f ? dist / (5.0f * m.size) : 1.0f;
    const float ratio = dist / (3.0f * m.size);
    const float slow = ratio < 0.12f ? 0.12f : juce::jmin (1.0f, ratio);

    const float a = heading (d) + m.wander * wobble * near;
    const auto desired = direction (a) * (slow * speed * top);

    if (clock >= m.nextFlutter)
    {
        // This is a single impulse, hence no dt. It shrinks to a quarter of its strength at the
        // goal, for size 10 with speed and wobble 1 from 44 down to 11 pixels per second.
        m.velocity += direction (twoPi * rand()) * (speed * top * 0.55f * (0.75f * near + 0.25f) * wobble);
        m.nextFlutter = clock + 0.05 + 0.17 * rand();
    }

    // The cap at 1 keeps a long frame from pushing the velocity past the desired value.
    m.velocity += (desired - m.velocity) * juce::jmin (5.0f * dt, 1.0f);
    m.position += m.velocity * dt;

    if (m.velocity.getDistanceFromOrigin() > 1.0f)
        m.angle += juce::jmin (10.0f * dt, 1.0f) * wrap (heading (m.velocity) - m.angle);
}

void EasterEggOverlay::startLeaving (Moth& m, Point from)
{
    auto d = m.position - from;

    // A moth practically on top of the point has no usable direction and would risk a division by
    // zero below, so it gets a random one that leans upwards.
    if (d.getDistanceFromOrigin() < 1.0f)
        d = { rand() - 0.5f, -1.0f };

    // takeOff overwrites velocity and goal data, so it comes before the new goal and the extra
    // push. A moth already in the air skips it and keeps its momentum.
    if (! m.flying)
        takeOff (m, clock);

    const auto unit = d / d.getDistanceFromOrigin();
    m.state = leaving;
    m.waitUntil = -1.0;
    // Width plus height is at least the overlay's diagonal, so from any point inside, the goal
    // lies at or beyond the edge.
    m.goal = m.position + unit * (float) (getWidth() + getHeight());
    m.velocity += unit * (6.0f * m.size);
}

// The state is not touched here. Callers set it themselves or through startLeaving or
// chooseNextGoal, and until then the moth is flying with the state it had before.
void EasterEggOverlay::takeOff (Moth& m, double now)
{
    m.flying = true;
    m.walking = false;
    m.goalKind = pointGoal;
    m.landingTarget = nullptr;
    m.glyph = -1;
    m.waitUntil = -1.0;
    // In flight, decisionTime is the start of the timeout after which flyToGoal gives up on its
    // goal.
    m.decisionTime = now;

    const float a = m.angle + (rand() - 0.5f) * 1.2f;
    // Angle 0 points up and angles grow clockwise, hence sine for x and negative cosine for y. The
    // extra term always adds lift: for size 10, angle 0 and no jitter the velocity is (0, -55).
    m.velocity = { 3.5f * m.size * std::sin (a), -3.5f * m.size * std::cos (a) - 2.0f * m.size };
}

void EasterEggOverlay::land (Moth& m, double now, Scene s)
{
    m.flying = false;
    m.velocity = {};
    m.walking = false;
    // flyToGoal lands the moth up to 0.45 sizes short, so the rest is closed by a snap.
    m.position = m.goal;
    m.decisionTime = now + 0.5 + 1.2 * rand();
    m.nextTwitch = now + 2.0 + 4.0 * rand();

    double stay;

    // The order matters: a moth with a partner gets the long stay of a pair whatever the scene,
    // and the tab-specific times apply only to the remaining ones.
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

    // The moth faces the way it will work through the text: a quarter turn is right, its negative
    // is left.
    if (m.goalKind == glyphGoal && m.glyph >= 0)
        m.angle = m.glyphStep > 0 ? pi / 2.0f : -pi / 2.0f;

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
    const bool isBlocked = blocked();

    // A mouse near any moth sends them all away.
    bool near = false;

    for (const auto& m : moths)
        if (! m.gone && m.state != leaving && m.state != dive
            && m.position.getDistanceFrom (mouse) < juce::jmax (3.5f * m.size, 70.0f))
            near = true;

    if (near)
    {
        // One moth close to the mouse is enough to alarm the swarm. Those already leaving or
        // diving neither trigger this nor react to it, so their goals stay as they are.
        for (auto& m : moths)
        {
            if (m.gone || m.state == leaving || m.state == dive)
                continue;

            // The flag is read at removal, where a scared moth does not extend friendlyUntil.
            m.scared = true;
            startLeaving (m, mouse);
        }

        // A repair clock that is already running is left alone, so repeated scares do not restart
        // it.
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

            if (m.state != leaving && m.state != dive && (isBlocked || (m.kind == discoMoth && scene != Scene::discoScene)))
                startLeaving (m, overlayCentre());

            // Only moths that have not begun to shrink in a dive grow to full size; without the
            // diveStart test this would work against the shrinking.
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
        if (intruderMoth.kind != intruder || intruderMoth.gone || intruderMoth.chaseTarget >= 0)
            continue;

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

        // A sitting second of the pair is preferred as defender, then a first. It reacts only when
        // the intruder is within nine of its own sizes.
        if (defender == nullptr || defender->position.getDistanceFrom (intruderMoth.position) >= 9.0f * defender->size)
            continue;

        takeOff (*defender, now);
        defender->state = chase;
        defender->chaseTarget = intruderMoth.id;
        defender->chaseUntil = now + 6.0 + 3.0 * rand();
        // This marks the intruder as already being chased, so the next tick does not send out
        // another defender.
        intruderMoth.chaseTarget = defender->id;
        intruderMoth.scared = true;
        startLeaving (intruderMoth, defender->position);
    }

    // Removal.
    for (const auto& m : moths)
    {
        if (! m.gone)
            continue;

        if (! m.scared && m.kind != intruder)
            friendlyUntil = now + 150.0;

        // Partner ids are cleared before the erase, so no survivor keeps the id of a removed moth.
        for (auto& other : moths)
            if (other.partner == m.id)
                other.partner = -1;
    }

    moths.erase (std::remove_if (moths.begin(), moths.end(), [] (const Moth& m) { return m.gone; }), moths.end());

    if (std::none_of (moths.begin(), moths.end(), [] (const Moth& m) { return m.kind == discoMoth; }))
        swarmCentreValid = false;

    // Spawning comes after all loops over the vector, because adding a moth could invalidate the
    // references they hold.
    spawnCheck (now);
}

void EasterEggOverlay::updateFlying (Moth& m, double now, float dt)
{
    switch (m.state)
    {
        case flyToGoal:
        {
            if ((m.goalKind == glyphGoal || m.goalKind == holeGoal || m.goalKind == knobGoal)
                && (m.landingTarget == nullptr || ! showing (m.landingTarget.getComponent())))
            {
                // The component under the goal can vanish in mid-flight, so this is tested each
                // tick before steering toward it.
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

            // Very close counts as arrived at any speed, somewhat farther out only once the moth
            // is slow. The timeout covers a moth that keeps circling its goal.
            if (dist < 0.18f * m.size || (dist < 0.45f * m.size && m.velocity.getDistanceFromOrigin() < 3.0f * m.size))
                land (m, now, scene);
            else if (now > m.decisionTime + 14.0)
                chooseNextGoal (m, now, scene);

            return;
        }

        case flutter:
        {
            if (now < m.nextBounce)
            {
                // Between two bounces the moth hovers below the logo spot, until nextBounce sends
                // it at the spot again, fast and almost straight.
                flyTo (m, m.goal + Point (0.0f, 2.2f * m.size), dt, 0.8f, 1.6f);
                return;
            }

            flyTo (m, m.goal, dt, 1.35f, 0.35f);

            if (m.position.getDistanceFrom (m.goal) >= 0.35f * m.size)
                return;

            auto d = m.position - m.goal;
            // Exactly at the goal there is no direction to bounce in, so a downward one is made up
            // before dividing by the length.
            d = d.getDistanceFromOrigin() < 0.01f ? Point (rand() - 0.5f, 1.0f) : d;
            d /= d.getDistanceFromOrigin();
            const float r = rand() - 0.5f;
            // The moth is thrown back at 7 sizes per second, plus up to 4 sideways along the
            // perpendicular of d.
            m.velocity = d * (7.0f * m.size) + Point (-d.y, d.x) * (8.0f * m.size * r);
            m.nextBounce = now + 0.18 + 0.45 * rand();
            m.bounces -= 1;

            if (rand() < 0.3f)
            {
                flickerStart = now;
                flickerLength = 0.12 + 0.25 * rand();
                flickerSeed = random.nextInt();
            }

            if (m.bounces > 0)
            {
                m.goal = brightLogoSpot (m.goal, 1.6f * m.size);
                return;
            }

            const float g = rand();

            // Disco moths return to the swarm in 55 percent of cases, which leaves them no share
            // of the logo branch. For the others the split is 40 percent landing on the logo and
            // 20 each for leaving, another round of 3 to 8 bounces, and diving.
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

            // The margin of three sizes lets the moth get fully out of view before it is dropped.
            // gone only marks it; updateMoths erases it at the end of the tick.
            if (! getLocalBounds().toFloat().expanded (3.0f * m.size).contains (m.position))
                m.gone = true;

            return;
        }

        case takeSpot:
        {
            auto* t = find (m.targetMoth);

            if (t == nullptr || t->flying)
            {
                chooseNextGoal (m, now, scene);
                return;
            }

            m.goal = t->position;
            flyTo (m, m.goal, dt, 1.15f, 0.8f);

            if (m.position.getDistanceFrom (t->position) >= 3.2f * t->size)
                return;

            // These copies have to be made before takeOff clears the goal kind, target and glyph
            // of the sitting moth.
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

            // The newcomer inherits the spot along with its target and glyph, so land() treats it
            // as if it had chosen the place itself.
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
            if (m.diveStart < 0.0)
            {
                flyTo (m, m.goal, dt, 0.9f, 0.25f);

                if (m.position.getDistanceFrom (m.goal) < 0.5f * m.size)
                    m.diveStart = now;

                return;
            }

            // The dive lasts 0.9 seconds. Halfway through, p is 0.5, which gives a scale of 0.55
            // and an alpha of 0.5.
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
                // Aiming 0.3 seconds ahead of the intruder's position lets the defender cut it off
                // instead of trailing behind.
                flyTo (m, t->position + t->velocity * 0.3f, dt, 1.7f, 0.5f);

                if (m.position.getDistanceFrom (t->position) < 1.4f * m.size)
                {
                    m.velocity += direction (twoPi * rand()) * (6.0f * m.size);
                    t->velocity += direction (twoPi * rand()) * (7.0f * t->size);
                    t->wander = -t->wander;
                }

                return;
            }

            // The chase ends when the intruder has been removed or the time is up. The defender
            // then tries for a place near its partner, and decisionTime is set last so that the
            // flight timeout starts afresh.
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
} // namespace Kelmora
