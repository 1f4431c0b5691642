// What the moths of the easter-egg overlay leave behind: bitten labels, holes,
// eggs and grubs, and how it all grows back.

#include "ui/settings/EasterEggOverlay.h"

#include "ui/settings/EasterEggGeometry.h"
#include "ui/KelmTheme.h"

#include <cmath>

namespace Kelmora
{
namespace
{
using Point = juce::Point<float>;
using namespace EasterEggGeometry;

// Drops the items whose alpha has come down to zero and keeps the others in order. The fades clamp
// alpha with jmax at 0, so a finished item meets the test exactly. Erasing moves elements, so it
// must not be called from inside a loop over the same vector.
template <typename Item>
void removeFaded (std::vector<Item>& items)
{
    items.erase (std::remove_if (items.begin(), items.end(), [] (const Item& item) { return item.alpha <= 0.0f; }), items.end());
}

// At this count layEgg returns without adding an egg.
constexpr size_t maxEggs = 90;
// At this count an egg still hatches and fades, but no grub comes out of it.
constexpr size_t maxGrubs = 24;
} // namespace

//==============================================================================
float EasterEggOverlay::LabelDamage::eatenAt (int i) const
{
    // An index outside the record reads as uneaten, so a caller may ask about a glyph of a layout
    // longer than the one the record was made for.
    return i >= 0 && (size_t) i < eaten.size() ? eaten[(size_t) i] : 0.0f;
}

int EasterEggOverlay::LabelDamage::biteSideAt (int i) const
{
    // The fallback 1 is the same side a fresh record starts with.
    return i >= 0 && (size_t) i < biteSide.size() ? biteSide[(size_t) i] : 1;
}

bool EasterEggOverlay::LabelDamage::regrowingAt (int i) const
{
    return i >= 0 && (size_t) i < regrowing.size() ? (bool) regrowing[(size_t) i] : false;
}

//==============================================================================
void EasterEggOverlay::collect (juce::Component& root, std::vector<juce::Label*>* labels,
                                std::vector<juce::Component*>* knobList) const
{
    // A knob and its caption belong together by sharing a parent. Each level of the tree yields at
    // most one pair: where several visible labels or rotary sliders are siblings, the last one
    // found counts.
    juce::Label* levelLabel = nullptr;
    juce::Slider* levelKnob = nullptr;

    for (auto* child : root.getChildren())
    {
        // A hidden child is skipped with its whole subtree, and the overlay never searches itself.
        if (child == this || ! child->isVisible())
            continue;

        // Labels and rotary sliders end the descent. Any other child, a linear slider included, is
        // searched as a container with a level of its own.
        if (auto* label = dynamic_cast<juce::Label*> (child))
            levelLabel = label;
        else if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->isRotary())
            levelKnob = slider;
        else
            collect (*child, labels, knobList);
    }

    // Without a showing knob at least 24 wide the level yields nothing, not even its label.
    if (levelKnob == nullptr || ! showing (levelKnob) || levelKnob->getWidth() < 24)
        return;

    if (knobList != nullptr)
        knobList->push_back (levelKnob);

    // The label is taken only beside an accepted knob. Blank text is refused because it has no
    // letter to eat; 24 characters still pass, 25 do not.
    if (labels != nullptr && levelLabel != nullptr && showing (levelLabel)
        && levelLabel->getText().trim().isNotEmpty() && levelLabel->getWidth() >= 16 && levelLabel->getText().length() <= 24)
        labels->push_back (levelLabel);
}

// Walks the editor's tree anew at each call, so the list reflects what shows now. The pointers are
// raw and meant for use at once. The list is empty once the editor is gone.
std::vector<juce::Label*> EasterEggOverlay::knobLabels() const
{
    std::vector<juce::Label*> labels;

    if (auto* editor = attachedEditor.getComponent())
        collect (*editor, &labels, nullptr);

    return labels;
}

std::vector<juce::Component*> EasterEggOverlay::knobs() const
{
    std::vector<juce::Component*> knobList;

    if (auto* editor = attachedEditor.getComponent())
        collect (*editor, nullptr, &knobList);

    return knobList;
}

// Lays the text out with the font, border, justification and line count a JUCE label is normally
// drawn with, so that glyph positions match the label's own text. Coordinates are the label's;
// callers convert them with getLocalPoint or getLocalArea.
juce::GlyphArrangement EasterEggOverlay::glyphsOf (const juce::Label& label)
{
    // getLabelFont takes a non-const label, hence the cast.
    auto& label_ = const_cast<juce::Label&> (label);
    const auto font = label_.getLookAndFeel().getLabelFont (label_);
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    // An area 40 high with a font 15 high gives 2 lines. The inner jmax prevents a division by
    // zero, the outer one keeps at least one line.
    const int lines = juce::jmax (1, (int) ((float) area.getHeight() / juce::jmax (font.getHeight(), 1.0f)));

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), label.getJustificationType(), lines, label.getMinimumHorizontalScale());
    return glyphs;
}

Point EasterEggOverlay::glyphCentre (const juce::GlyphArrangement& glyphs, int index)
{
    const auto& g = glyphAt (glyphs, index);
    return g.getBounds().getCentre();
}

// There is no range check: the index must be below getNumGlyphs(), and the reference is good only
// as long as the arrangement lives.
const juce::PositionedGlyph& EasterEggOverlay::glyphAt (const juce::GlyphArrangement& glyphs, int index)
{
    return glyphs.begin()[index];
}

bool EasterEggOverlay::isWhitespace (const juce::PositionedGlyph& glyph)
{
    return glyph.isWhitespace();
}

// Null means the label is not bitten. The pointer goes into labelDamage, so it must not be kept
// across damageFor, which may add a record and move the others.
const EasterEggOverlay::LabelDamage* EasterEggOverlay::existingDamage (const juce::Component& label) const
{
    for (const auto& record : labelDamage)
        if (record.label.getComponent() == &label)
            return &record;

    return nullptr;
}

// Finds the label's record or makes one, and in making it hides the label's own text behind a
// transparent colour. The reference holds until labelDamage next grows or shrinks.
EasterEggOverlay::LabelDamage& EasterEggOverlay::damageFor (juce::Label& label)
{
    // Sizes the per-glyph lists to the current layout, whitespace included, so that a glyph's
    // index is also its index in the record.
    const auto fresh = [&label] (LabelDamage& record)
    {
        const auto count = (size_t) glyphsOf (label).getNumGlyphs();
        record.text = label.getText();
        record.eaten.assign (count, 0.0f);
        record.biteSide.assign (count, 1);
        record.regrowing.assign (count, false);
    };

    for (auto& record : labelDamage)
    {
        if (record.label.getComponent() != &label)
            continue;

        // New text makes the old bites meaningless, so they are forgotten. The saved colour stays,
        // since the label is already hidden.
        if (record.text != label.getText())
            fresh (record);

        return record;
    }

    LabelDamage record;
    record.label = &label;
    // Must be read before the label is made transparent below; otherwise the saved colour would be
    // the transparent one and the text would not come back after the repair.
    record.ownColour = label.findColour (juce::Label::textColourId);
    fresh (record);
    labelDamage.push_back (std::move (record));
    label.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    return labelDamage.back();
}

// A moth beside a label has glyph -1 and therefore eats nothing.
void EasterEggOverlay::eatGlyph (Moth& m, float amount)
{
    if (auto* label = dynamic_cast<juce::Label*> (m.landingTarget.getComponent()); label != nullptr && m.glyph >= 0)
        eatLabelGlyph (*label, m.glyph, amount, headOf (m));
}

void EasterEggOverlay::eatLabelGlyph (juce::Label& label, int i, float amount, Point head)
{
    auto& d = damageFor (label);

    // The layout may by now have more glyphs than the record; those beyond its end are left alone.
    if (i < 0 || (size_t) i >= d.eaten.size())
        return;

    const auto index = (size_t) i;
    d.regrowing[index] = false;

    // The side is settled at the first bite only, so it does not flip when the eater moves during
    // the meal.
    if (d.eaten[index] <= 0.0f)
    {
        const auto glyphs = glyphsOf (label);

        if (i < glyphs.getNumGlyphs())
        {
            const auto c = getLocalPoint (&label, glyphCentre (glyphs, i));
            // Both points are in overlay coordinates. A head to the left of the letter's centre
            // gives -1, otherwise 1.
            d.biteSide[index] = c.x > head.x ? -1 : 1;
        }
    }

    d.eaten[index] = juce::jmin (d.eaten[index] + amount, 1.0f);
}

// Builds the component-to-overlay matrix from where three points land: the origin and one point
// 100 along each axis. For a component at (40, 10) drawn at twice its size this gives origin (40,
// 10), x axis (2, 0) and y axis (0, 2). It assumes the mapping is affine.
juce::AffineTransform EasterEggOverlay::transformFrom (const juce::Component& component) const
{
    const auto origin = getLocalPoint (&component, Point (0.0f, 0.0f));
    const auto xAxis = (getLocalPoint (&component, Point (100.0f, 0.0f)) - origin) / 100.0f;
    const auto yAxis = (getLocalPoint (&component, Point (0.0f, 100.0f)) - origin) / 100.0f;
    return { xAxis.x, yAxis.x, origin.x, xAxis.y, yAxis.y, origin.y };
}

// Does nothing once the component the moth landed on is gone.
void EasterEggOverlay::growHole (Moth& m, float amount)
{
    if (auto* target = m.landingTarget.getComponent())
        growHoleAt (*target, headOf (m), m.size, amount);
}

// Widens a hole near the point or starts one there. Centre and radii are kept in the component's
// coordinates, so a hole stays in its place when the component moves; `point` and `size` come in
// overlay units.
void EasterEggOverlay::growHoleAt (juce::Component& component, Point point, float size, float amount)
{
    const auto transform = transformFrom (component);
    // The root of the determinant is the length scale: doubling both axes gives 4, so 2. The lower
    // limit keeps the divisions below from blowing up for a component scaled to almost nothing.
    const float scale = juce::jmax (0.1f, std::sqrt (std::abs (transform.getDeterminant())));
    const auto p = component.getLocalPoint (this, point);

    Hole* found = nullptr;

    // A bite within the hole's full radius plus a fifth of the eater's size belongs to that hole,
    // so small movements of the head do not start a new one each tick.
    for (auto& hole : holes)
        if (hole.component.getComponent() == &component && hole.centre.getDistanceFrom (p) < hole.maxRadius + 0.2f * size / scale)
            found = &hole;

    if (found == nullptr)
    {
        Hole hole;
        hole.component = &component;
        hole.centre = p;
        hole.radius = 0.0f;
        // With size 30, scale 1 and a draw of 0.5 the full radius is 30 * 0.31 = 9.3.
        hole.maxRadius = size * (0.2f + 0.22f * rand()) / scale;
        hole.seed = random.nextInt();
        hole.alpha = 1.0f;
        holes.push_back (hole);
        // Taken after push_back, which may move the holes.
        found = &holes.back();
    }

    // An amount of 1 adds 35% of the full radius, so a new hole needs a total of about 2.9 to
    // reach its full width.
    found->radius = juce::jmin (found->radius + amount * found->maxRadius * 0.35f, found->maxRadius);
    // Chewing brings a hole that had begun to fade back to full strength.
    found->alpha = 1.0f;
}

//==============================================================================
void EasterEggOverlay::layEgg (const Moth& m, double now)
{
    if (eggs.size() >= maxEggs)
        return;

    Egg egg;
    // Behind the moth, against its direction, with some scatter so that eggs do not pile up on one
    // point.
    egg.position = m.position - direction (m.angle) * (0.42f * m.size)
                   + Point (rand() - 0.5f, rand() - 0.5f) * (0.35f * m.size);
    // A negative time means the egg never hatches, because updateEggsAndGrubs asks for a time
    // above zero.
    egg.hatchAt = (scene == Scene::sequencerPages || scene == Scene::matrixPage) ? now + 8.0 + 8.0 * rand() : -1.0;
    egg.hatchedAt = -1.0;
    egg.alpha = 1.0f;
    eggs.push_back (egg);
}

void EasterEggOverlay::hatch (Egg& egg, double now)
{
    // Set before the limit on grubs is checked: the egg counts as hatched either way, so it does
    // not try again each tick and its shell still fades.
    egg.hatchedAt = now;

    if (grubs.size() >= maxGrubs)
        return;

    Grub grub;
    grub.position = egg.position;
    // An overlay 1200 wide gives a grub of size 8.
    grub.size = juce::jlimit (6.0f, 12.0f, (float) getWidth() / 150.0f);
    grub.heading = twoPi * rand();
    grub.phase = 6.0f * rand();
    grub.alpha = 1.0f;
    // With no glyph and not crawling, the grub picks its first target as soon as its pause is
    // over.
    grub.glyph = -1;
    grub.crawling = false;
    grub.pauseUntil = now + 1.0 + 2.0 * rand();
    grubs.push_back (grub);
}

void EasterEggOverlay::updateEggsAndGrubs (double now, float dt)
{
    for (auto& egg : eggs)
    {
        if (! repairing && egg.hatchAt > 0.0 && now >= egg.hatchAt && egg.hatchedAt < 0.0)
            hatch (egg, now);

        if (egg.hatchedAt >= 0.0)
        {
            const double age = now - egg.hatchedAt;
            // The shell stays for 6 seconds and fades over the next 3: at an age of 7.5 it is at
            // 0.5.
            const float s = age < 6.0 ? 1.0f : (float) juce::jmax (0.0, 1.0 - (age - 6.0) / 3.0);
            // The minimum keeps a fade already begun by the repair from jumping back up.
            egg.alpha = juce::jmin (egg.alpha, s);
        }
    }

    removeFaded (eggs);

    // Grubs stand still during a repair, so they do not bite what is growing back.
    if (repairing)
        return;

    const float crawlSpeed = scene == Scene::matrixPage ? 22.0f : 9.0f;

    for (auto& grub : grubs)
    {
        grub.phase += dt * (grub.crawling ? 7.0f : 3.0f);

        if (now < grub.pauseUntil)
            continue;

        // Arrival and bites are measured from the head, half a body ahead of the position.
        const auto head = grub.position + direction (grub.heading) * (0.5f * grub.size);

        if (grub.crawling)
        {
            const auto d = grub.target - head;
            const float m = d.getDistanceFromOrigin();

            if (m < 1.5f)
            {
                grub.crawling = false;
                grub.pauseUntil = now + 0.3;
                continue;
            }

            // Turns at most 2.5 radians per second. wrap picks the shorter way round: a difference
            // of 350 degrees becomes -10.
            grub.heading += juce::jlimit (-2.5f * dt, 2.5f * dt, wrap (heading (d) - grub.heading));
            // The sine makes the crawl pulse between a quarter of the speed and all of it. The cap
            // at the remaining distance prevents overshooting the target.
            const float step = juce::jmin ((0.25f + 0.75f * juce::jmax (std::sin (grub.phase), 0.0f)) * crawlSpeed * dt, m);
            grub.position += direction (grub.heading) * step;
            continue;
        }

        if (auto* label = dynamic_cast<juce::Label*> (grub.label.getComponent());
            label != nullptr && showing (label) && grub.glyph >= 0)
        {
            eatLabelGlyph (*label, grub.glyph, 0.22f * dt, head);
            // Looked up after the bite, which may have created the record.
            const auto* record = existingDamage (*label);

            // The size test matters when the text has become shorter: eatenAt answers 0 beyond the
            // end, so without it the grub would chew there without end.
            if (record == nullptr || record->eatenAt (grub.glyph) >= 1.0f || (size_t) grub.glyph >= record->eaten.size())
                chooseGrubTarget (grub, scene == Scene::matrixPage && rand() < 0.3f);

            continue;
        }

        if (auto* component = grub.component.getComponent(); component != nullptr && showing (component))
        {
            growHoleAt (*component, head, 1.4f * grub.size, 0.6f * dt);

            // Scaling by dt makes this a chance per second, about one move every 4 seconds
            // whatever the tick rate.
            if (rand() < 0.25f * dt)
                chooseGrubTarget (grub, scene == Scene::matrixPage);

            continue;
        }

        chooseGrubTarget (grub, scene == Scene::matrixPage);
    }
}

void EasterEggOverlay::chooseGrubTarget (Grub& grub, bool roam)
{
    // The old meal is cleared first, so the early returns below leave no stale target behind.
    grub.label = nullptr;
    grub.component = nullptr;
    grub.glyph = -1;

    auto* landing = host.landingComponent ? host.landingComponent() : nullptr;

    if (roam && landing != nullptr && showing (landing) && rand() < 0.35f)
    {
        const auto a = getLocalArea (landing, landing->getLocalBounds()).toFloat();
        grub.component = landing;
        // Keeps 12 from the edges; jmax stops the random span from going negative in a narrow
        // panel.
        grub.target = { a.getX() + 12.0f + rand() * juce::jmax (a.getWidth() - 24.0f, 0.0f),
                        a.getY() + 12.0f + rand() * juce::jmax (a.getHeight() - 24.0f, 0.0f) };
        grub.crawling = true;
        return;
    }

    const auto labels = knobLabels();

    if (labels.empty())
    {
        // Waiting 3 seconds avoids searching the whole editor again at each tick.
        grub.pauseUntil = clock + 3.0;
        return;
    }

    // A bitten label's record keeps one entry per glyph of the layout it was
    // made for. The same text can lay out into more glyphs later (a label
    // squeezed into an ellipsis is widened again); a glyph the record does not
    // reach cannot be eaten (eatLabelGlyph ignores it), so it is never chosen.
    const auto edible = [] (const juce::GlyphArrangement& glyphs, const LabelDamage* record, int i)
    {
        if (isWhitespace (glyphAt (glyphs, i)))
            return false;

        return record == nullptr || ((size_t) i < record->eaten.size() && record->eaten[(size_t) i] < 1.0f);
    };

    juce::Label* best = nullptr;
    float bestScore = 0.0f;

    for (auto* label : labels)
    {
        const auto glyphs = glyphsOf (*label);

        if (glyphs.getNumGlyphs() == 0)
            continue;

        const auto* record = existingDamage (*label);
        bool candidate = record == nullptr;

        for (int i = 0; ! candidate && i < glyphs.getNumGlyphs(); ++i)
            candidate = edible (glyphs, record, i);

        if (! candidate)
            continue;

        // The lowest score wins: a random one when roaming, otherwise the distance to the label's
        // centre.
        const float score = roam ? 1000.0f * rand()
                                 : grub.position.getDistanceFrom (getLocalArea (label, label->getLocalBounds()).toFloat().getCentre());

        if (best == nullptr || score < bestScore)
        {
            best = label;
            bestScore = score;
        }
    }

    if (best == nullptr)
    {
        grub.pauseUntil = clock + 3.0;
        return;
    }

    const auto glyphs = glyphsOf (*best);
    const auto* record = existingDamage (*best);
    int chosen = -1;
    float nearest = 0.0f;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        if (! edible (glyphs, record, i))
            continue;

        const float distance = grub.position.getDistanceFrom (getLocalPoint (best, glyphCentre (glyphs, i)));

        if (chosen < 0 || distance < nearest)
        {
            chosen = i;
            nearest = distance;
        }
    }

    if (chosen < 0)
    {
        grub.pauseUntil = clock + 3.0;
        return;
    }

    grub.label = best;
    grub.glyph = chosen;
    grub.target = getLocalPoint (best, glyphCentre (glyphs, chosen));
    grub.crawling = true;
}

//==============================================================================
void EasterEggOverlay::restoreDamage (float dt)
{
    // A theme change gives a hidden label its colour again: keep that as its
    // own colour and hide the text once more.
    for (auto& record : labelDamage)
    {
        if (auto* label = record.label.getComponent())
        {
            const auto colour = label->findColour (juce::Label::textColourId);

            if (colour != juce::Colours::transparentBlack)
            {
                record.ownColour = colour;
                label->setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
            }
        }
    }

    // Labels and components deleted meanwhile lose their records here, before the repair works on
    // them.
    labelDamage.erase (std::remove_if (labelDamage.begin(), labelDamage.end(),
                                       [] (const LabelDamage& r) { return r.label.getComponent() == nullptr; }),
                       labelDamage.end());
    holes.erase (std::remove_if (holes.begin(), holes.end(), [] (const Hole& h) { return h.component.getComponent() == nullptr; }),
                 holes.end());

    repairing = false;

    // A clock at or below zero means no repair is due; otherwise it begins half a second after
    // that time.
    if (repairClock <= 0.0 || clock - repairClock < 0.5)
        return;

    // One moth still sitting holds the repair back.
    if (std::any_of (moths.begin(), moths.end(), [] (const Moth& m) { return ! m.flying; }))
        return;

    repairing = true;
    // The share healed in this tick; whatever was complete takes 1.5 seconds to grow back or fade.
    const float e = dt / 1.5f;

    for (auto& record : labelDamage)
    {
        for (size_t i = 0; i < record.eaten.size(); ++i)
        {
            if (record.eaten[i] > 0.0f)
            {
                record.regrowing[i] = true;
                record.eaten[i] = juce::jmax (0.0f, record.eaten[i] - e);
            }
        }
    }

    for (auto& hole : holes)
        hole.alpha = juce::jmax (0.0f, hole.alpha - e);

    for (auto& egg : eggs)
        egg.alpha = juce::jmax (0.0f, egg.alpha - e);

    for (auto& grub : grubs)
        grub.alpha = juce::jmax (0.0f, grub.alpha - e);

    removeFaded (eggs);
    removeFaded (grubs);

    for (auto it = labelDamage.begin(); it != labelDamage.end();)
    {
        // A label gets its own colour back only when its last glyph is whole, since until then its
        // own text must stay hidden.
        if (std::all_of (it->eaten.begin(), it->eaten.end(), [] (float amount) { return amount <= 0.0f; }))
        {
            if (auto* label = it->label.getComponent())
            {
                label->setColour (juce::Label::textColourId, it->ownColour);
                KelmTheme::retint (*label);
            }

            // erase returns the next record, so the iterator moves on only in the other branch.
            it = labelDamage.erase (it);
        }
        else
        {
            ++it;
        }
    }

    removeFaded (holes);

    if (! damageExists())
    {
        // Switches the repair off until the clock is set again.
        repairClock = -1.0;
        repairing = false;
    }
}
} // namespace Kelmora
