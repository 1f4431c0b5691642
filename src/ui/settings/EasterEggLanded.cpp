// What a landed moth of the easter-egg overlay does: twitching, pausing,
// following its partner, walking, feeding on letters and holes, laying eggs,
// dancing and partner play, and when it takes off again.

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
bool EasterEggOverlay::mayFeed (const Moth& moth) const
{
    // Feeding is reserved for single moths on these four tabs. Paired moths, disco moths and
    // intruders may land on letters or holes too, but for them steps 8 and 16 do nothing.
    return moth.kind == single
           && (scene == Scene::engineTab || scene == Scene::filterTab || scene == Scene::delayTab || scene == Scene::otherTab);
}

// This factor scales the walking step of any landed moth as well as the eating rate, and it
// divides the pause before the next decision on a letter. It reads the overlay's own scene rather
// than one passed in.
float EasterEggOverlay::feedFactor() const
{
    return scene == Scene::filterTab ? 2.0f : 1.0f;
}

//==============================================================================
void EasterEggOverlay::updateLanded (Moth& m, double now, float dt, Scene s)
{
    // 1. The spot went away.
    if ((m.goalKind == glyphGoal || m.goalKind == holeGoal || m.goalKind == knobGoal)
        && (m.landingTarget == nullptr || ! showing (m.landingTarget.getComponent())))
    {
        // takeOff resets the goal kind, landing target and glyph, so it has to run before the next
        // goal is chosen. In the other order it would wipe the new choice.
        takeOff (m, now);
        chooseNextGoal (m, now, s);
        return;
    }

    auto* p = partnerOf (m);

    // 2. Wing twitch.
    if (now >= m.nextTwitch)
    {
        m.lastTwitch = now;
        m.nextTwitch = (p == nullptr || p->flying) ? now + 2.5 + 6.0 * rand() : now + 1.2 + 3.0 * rand();
    }

    // 3. Pause.
    if (m.waitUntil > 0.0)
    {
        // A positive waitUntil is the end of a pause, -1 means none, and -2 marks a walk toward
        // the partner that is to end in a shared pause. The pause breaks off early if the partner
        // flies up or is gone. While it lasts, the return keeps every later step from running,
        // including the check of leaveAt.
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
        // takeOff does not clear followAt, so it is reset here. Otherwise the old time would still
        // be due after the next landing and send the moth straight up again.
        m.followAt = -1.0;
        takeOff (m, now);
        m.state = flyToGoal;

        if (p != nullptr && p->state == leaving && p->flying)
        {
            // startLeaving flees from the point it is given, so the partner's goal is mirrored
            // through this moth to make it flee toward that goal. A moth at (100, 100) with the
            // partner heading for (400, 100) passes (-200, 100) and gets the direction (300, 0).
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
        if (m.kind == intruder || rand() < 0.5f)
        {
            // The y axis points down, so fleeing from a point 10 pixels below sends the moth
            // upwards.
            startLeaving (m, m.position + Point (0.0f, 10.0f));
        }
        else
        {
            takeOff (m, now);
            chooseNextGoal (m, now, s);
        }

        // The partner still sitting there picks this time up in its own step 4. If it is in a
        // pause, step 3 ends that first, because its partner is now flying.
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

            if (p != nullptr && ! p->flying && m.waitUntil < -1.5)
            {
                // Only a walk marked with -2 gets here. The moth turns opposite to its partner,
                // and both receive the same end time so that they pause together for 4 to 10
                // seconds.
                m.angle = p->angle + pi;
                m.waitUntil = p->waitUntil = now + 4.0 + 6.0 * rand();
                p->walking = false;
            }
            else
            {
                // This also clears a -2 marker whose partner flew off during the walk, so that a
                // later walk is not mistaken for an approach.
                m.waitUntil = -1.0;
                m.decisionTime = (m.goalKind == glyphGoal && m.glyph >= 0) ? now + (1.0 + 1.6 * rand()) / f
                                                                           : now + 1.2 + 2.5 * rand();
            }

            return;
        }

        const float turn = wrap (heading (d) - m.angle);
        // Turning is limited to 3.5 radians per second, and the moth steps forward only once it
        // was less than 0.6 radians off course. With its target behind it, it therefore turns on
        // the spot first.
        m.angle += juce::jlimit (-3.5f * dt, 3.5f * dt, turn);

        if (std::abs (turn) < 0.6f)
        {
            // The sine varies the pace between 0.5 and 1.3 sizes per second, times the feed
            // factor, and the id shifts the rhythm from moth to moth. Capping the step at the
            // remaining length prevents overshooting the target.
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
        // A walking moth has already returned above, so it eats only while standing. Both amounts
        // scale with dt and do not depend on the frame rate.
        if (m.goalKind == glyphGoal && m.glyph >= 0)
            eatGlyph (m, 0.55f * dt * f);
        else if (m.goalKind == holeGoal)
            growHole (m, dt * f);
    }

    // 9. Eggs.
    if (m.eggsToLay > 0 && now >= m.nextEggAt)
    {
        // At most one egg is laid per tick. After the last one, decisionTime holds the moth for
        // another 2 to 5 seconds before step 12 lets it move on.
        layEgg (m, now);
        m.eggsToLay -= 1;
        m.nextEggAt = now + 0.35 + 0.4 * rand();

        if (m.eggsToLay == 0)
            m.decisionTime = now + 2.0 + 3.0 * rand();

        return;
    }

    // 10. A restless second of a pair.
    if (s == Scene::wanderPages && m.kind == secondOfPair && now >= m.moveOnAt)
    {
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
        // The scene test above is a range comparison, as in land(), so both depend on the order of
        // the Scene values. land() hands out a new batch of eggs at the next letter or hole.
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
        // One draw decides all three outcomes: below 0.12 the moth takes off, up to 0.45 it walks,
        // and otherwise it stays put.
        const float r = rand();

        if (r < 0.12f)
        {
            takeOff (m, now);
            chooseNextGoal (m, now, s);
        }
        else if (r < 0.45f)
        {
            auto spot = swarmSpot (m);

            // A distant spot is approached in stages: one 10 sizes away gives a walk of 4 sizes.
            if (spot.getDistanceFrom (m.position) > 2.5f * m.size)
                spot = m.position + (spot - m.position) * 0.4f;

            m.walkTarget = spot;
            m.walking = true;
        }

        // After a takeoff this also postpones the flight timeout, which updateFlying counts from
        // decisionTime.
        m.decisionTime = now + 2.0 + 4.0 * rand();
        return;
    }

    // 15. Partner play.
    if (m.kind != intruder && p != nullptr && ! p->flying)
    {
        const auto besidePartner = [&] (float distance)
        {
            // The target lies on a circle around the partner, on this moth's own side give or take
            // 0.7 radians, so the walk does not lead across the partner.
            auto away = m.position - p->position;
            const float a = heading (away) + (rand() - 0.5f) * 1.4f;
            m.walkTarget = p->position + direction (a) * (distance * m.size);
            m.walking = true;
        };

        if (s == Scene::lfoPages)
        {
            if (p->waitUntil < 0.0 && p->position.getDistanceFrom (m.position) < 6.0f * m.size && rand() < 0.2f)
            {
                m.walkTarget = p->position - direction (p->angle) * (0.8f * m.size);
                m.walking = true;
                // The marker is read when the walk ends, which is where the shared pause begins.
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

            if (! mayFeed (m) || m.glyph < 0 || label == nullptr)
            {
                m.decisionTime = now + 2.0 + 3.0 * rand();
                return;
            }

            const auto glyphs = glyphsOf (*label);
            const auto* record = existingDamage (*label);
            const auto eatenUp = [&] (int i) { return record != nullptr && record->eatenAt (i) >= 1.0f; };

            if (m.glyph < glyphs.getNumGlyphs() && ! eatenUp (m.glyph))
            {
                // The letter is not finished, so the moth stays and step 8 goes on eating; this
                // only sets the next check.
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

            // The text may have become shorter since the moth landed. With glyph 12 and only 8
            // glyphs left, the search starts at 8, finds nothing forwards and then tries 7
            // backwards.
            const int start = juce::jmin (m.glyph, glyphs.getNumGlyphs());
            int next = nextFrom (start, m.glyphStep);

            if (next < 0)
            {
                m.glyphStep = -m.glyphStep;
                next = nextFrom (start, m.glyphStep);
            }

            if (next < 0)
            {
                takeOff (m, now);
                chooseNextGoal (m, now, s);
                return;
            }

            m.glyph = next;
            // The moth stops 0.3 sizes short of the letter's centre, which puts its head, 0.32
            // sizes ahead of its position, roughly over the letter.
            m.walkTarget = getLocalPoint (label, glyphCentre (glyphs, next)) - Point (0.3f * m.size * (float) m.glyphStep, 0.0f);
            m.walking = true;
            return;
        }

        case holeGoal:
        {
            const float r = (rand() + 0.6f) * m.size;
            const float a = m.angle + (rand() - 0.5f) * 2.4f;
            auto* component = m.landingTarget.getComponent();
            // The component cannot be null here, since step 1 has already sent off moths whose
            // target is gone. Clamping to the reduced area keeps the walk a body size inside its
            // edges.
            const auto area = getLocalArea (component, component->getLocalBounds()).toFloat().reduced (m.size);
            m.walkTarget = clampInto (m.position + direction (a) * r, area);
            m.walking = true;
            return;
        }

        case logoGoal:
            m.walkTarget = brightLogoSpot (m.position, 2.5f * m.size);
            m.walking = true;
            return;

        default:
            m.walkTarget = m.position + direction (twoPi * rand()) * (0.5f * m.size);
            m.walking = random.nextBool();
            m.decisionTime = now + 2.0 + 4.0 * rand();
            return;
    }
}
} // namespace Kelmora
