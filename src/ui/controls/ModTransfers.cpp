/*
 * Turns a drop of one modulation source on another into parameter writes. applyDrop picks the
 * path: equal kinds go to transferSource, which pairs two identifier lists by position, while
 * different kinds pass through CommonSettings, filled by readCommon and put into the target's own
 * terms by writeCommon or writeToSequencer. Lengths cross between kinds as beats, since a division
 * index and a step-rate index do not name the same length. Both paths begin a transaction before
 * the first write and record pending changes after the last, which keeps a drop to one undo step.
 */
#include "ui/controls/ModTransfers.h"

#include "ui/controls/ModSourceDisplays.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Kelmora::ModUi
{
namespace
{
// Indexed by StepRate, with a quarter note as 1 beat: 1/64 is 0.0625 and 1/2 is 2. The size
// follows the choice names, so a rate added there without a length here would read as 0 beats.
constexpr std::array<double, choiceNames<StepRate>.size()> stepBeats { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0 };

/** The timing settings two kinds of source can share; -1 is absent. */
struct CommonSettings
{
    float sync = -1.0f;        ///< 0 free, 1 synced
    float rate = -1.0f;        ///< free rate in Hz
    // The absent -1 equals no table length, so the lookups answer -1 and no division is written.
    double beats = -1.0;       ///< synced length, feel not applied
    float modifier = -1.0f;    ///< feel index
    float unipolar = -1.0f;
    float retrigger = -1.0f;
    float playSync = -1.0f;
};

// Gives exactly 0 or 1, so a switch that was read cannot be mistaken for an absent one.
float switchValue (const Context& c, const char* id)
{
    return c.raw (id) >= 0.5f ? 1.0f : 0.0f;
}

float choiceValue (const Context& c, const char* id)
{
    return (float) juce::roundToInt (c.raw (id));
}

CommonSettings readCommon (const Context& c, SourceRef source)
{
    CommonSettings s;
    const int index = juce::jlimit (0, source.kind == SourceKind::stepSequencer ? 1 : 3, source.index);

    // What an LFO and a wandering source both have.
    const auto readFreeOrSynced = [&] (const auto& ids)
    {
        s.sync = choiceValue (c, ids.mode);
        s.rate = c.raw (ids.rate);
        // The feel travels separately in modifier. With it multiplied in, a dotted 1/4 would
        // arrive as 1.5 beats and match no division.
        s.beats = divisionBeats (choiceAt<LongDivision> (juce::roundToInt (c.raw (ids.division))), Feel::straight);
        s.modifier = choiceValue (c, ids.modifier);
        s.unipolar = switchValue (c, ids.unipolar);
        s.retrigger = switchValue (c, ids.retrigger);
    };

    if (source.kind == SourceKind::lfo)
    {
        readFreeOrSynced (c.lfos[(size_t) index]);
        s.playSync = switchValue (c, c.lfos[(size_t) index].playSync);
    }
    else if (source.kind == SourceKind::wander)
    {
        readFreeOrSynced (c.wanders[(size_t) index]);
    }
    else
    {
        const auto& ids = c.sequencers[(size_t) index];
        // A sequencer counts as synced, so an LFO or wandering target is switched to synced too.
        // Rate and retrigger stay at -1, which leaves the target's own values alone.
        s.sync = 1.0f;
        s.beats = stepRateBeats (choiceAt<StepRate> (juce::roundToInt (c.raw (ids.division))));
        s.modifier = choiceValue (c, ids.modifier);
        // The sequencer stores the opposite sense, so bipolar off becomes unipolar 1;
        // writeToSequencer turns it back.
        s.unipolar = c.raw (ids.bipolar) < 0.5f ? 1.0f : 0.0f;
        s.playSync = switchValue (c, ids.sync);
    }

    return s;
}

/** Writes shared timing to an LFO or a wandering source, in a fixed order. */
void writeCommon (const Context& c, SourceRef target, const CommonSettings& s)
{
    const bool isLfo = target.kind == SourceKind::lfo;
    const int index = juce::jlimit (0, 3, target.index);
    const auto& lfo = c.lfos[(size_t) index];
    const auto& wander = c.wanders[(size_t) index];

    const char* mode = isLfo ? lfo.mode : wander.mode;
    const char* rate = isLfo ? lfo.rate : wander.rate;
    const char* division = isLfo ? lfo.division : wander.division;
    const char* modifier = isLfo ? lfo.modifier : wander.modifier;
    const char* unipolar = isLfo ? lfo.unipolar : wander.unipolar;
    const char* retrigger = isLfo ? lfo.retrigger : wander.retrigger;

    if (s.sync >= 0.0f)
        c.setPlain (mode, s.sync);

    // Rate and division are both written whatever the mode, so a target switched between free and
    // synced later finds the dragged source's other setting as well.
    if (s.rate >= 0.0f)
        c.setPlain (rate, s.rate);

    if (const int d = divisionForBeats (s.beats); d >= 0)
        c.setPlain (division, (float) d);

    if (s.modifier >= 0.0f)
        c.setPlain (modifier, s.modifier);

    if (s.unipolar >= 0.0f)
        c.setPlain (unipolar, s.unipolar);

    if (s.retrigger >= 0.0f)
        c.setPlain (retrigger, s.retrigger);

    if (isLfo && s.playSync >= 0.0f)
        c.setPlain (lfo.playSync, s.playSync);
}

void writeToSequencer (const Context& c, SourceRef target, const CommonSettings& s)
{
    const auto& ids = c.sequencers[(size_t) juce::jlimit (0, 1, target.index)];

    // A free source has no length to offer, and a synced one longer than 1/2 has no step rate: 1/1
    // is 4 beats, the lookup gives -1 and the sequencer keeps its rate. The feel below is still
    // written.
    if (s.sync >= 0.5f)
        if (const int rate = stepRateForBeats (s.beats); rate >= 0)
            c.setPlain (ids.division, (float) rate);

    if (s.modifier >= 0.0f)
        c.setPlain (ids.modifier, s.modifier);

    if (s.unipolar >= 0.0f)
        c.setPlain (ids.bipolar, s.unipolar >= 0.5f ? 0.0f : 1.0f);

    if (s.playSync >= 0.0f)
        c.setPlain (ids.sync, s.playSync);
}

bool hasUndo (const Context& c)
{
    return c.parameters != nullptr && c.parameters->undoManager != nullptr;
}

/** One normalised value written inside its own gesture, changed or not. */
void writeNormalised (juce::RangedAudioParameter& p, float value)
{
    // Context::setPlain skips unchanged values; here the gesture is sent regardless.
    p.beginChangeGesture();
    p.setValueNotifyingHost (value);
    p.endChangeGesture();
}
} // namespace

double stepRateBeats (StepRate stepRate)
{
    return stepBeats[(size_t) indexOf (std::clamp (stepRate, StepRate::sixtyFourth, lastChoice<StepRate>))];
}

int stepRateForBeats (double beats)
{
    // The lengths lie at least 0.0625 apart, so the tolerance absorbs rounding without ever
    // matching two entries.
    for (int i = 0; i < (int) stepBeats.size(); ++i)
        if (std::abs (stepBeats[(size_t) i] - beats) <= 1.0e-9)
            return i;

    return -1;
}

int divisionForBeats (double beats)
{
    for (int i = 0; i <= indexOf (lastChoice<LongDivision>); ++i)
        if (std::abs (divisionBeats (choiceAt<LongDivision> (i), Feel::straight) - beats) <= 1.0e-9)
            return i;

    return -1;
}

void transferSource (const Context& c, SourceRef from, SourceRef to, bool swap)
{
    if (c.parameters == nullptr || from.kind != to.kind || from == to)
        return;

    const auto fromIds = parameterIdsFor (c, from);
    const auto toIds = parameterIdsFor (c, to);

    if (hasUndo (c))
        c.beginTransaction (swap ? "Swap " + nameFor (from) + " and " + nameFor (to)
                                 : "Copy " + nameFor (from) + " to " + nameFor (to));

    for (size_t i = 0; i < juce::jmin (fromIds.size(), toIds.size()); ++i)
    {
        auto* source = c.parameter (fromIds[i]);
        auto* target = c.parameter (toIds[i]);

        // A parameter missing on either side drops the whole pair, so a swap never writes just one
        // half.
        if (source == nullptr || target == nullptr)
            continue;

        // Both values are taken before either write; read later, a swap would hand the source its
        // own value back. They are normalised, so the copy relies on paired parameters having the
        // same range.
        const float sourceValue = source->getValue();
        const float targetValue = target->getValue();

        writeNormalised (*target, sourceValue);

        if (swap)
            writeNormalised (*source, targetValue);
    }

    // The writes belong to this step, whatever opens the next one.
    c.recordPending();
}

void applyDrop (const Context& c, SourceRef dragged, SourceRef target, bool swap)
{
    if (dragged.kind == target.kind)
    {
        if (dragged != target)
            transferSource (c, dragged, target, swap);

        return;
    }

    if (c.parameters == nullptr)
        return;

    if (hasUndo (c))
        c.beginTransaction ("Copy " + nameFor (dragged) + " timing to " + nameFor (target));

    const auto settings = readCommon (c, dragged);

    // Equal kinds have returned above, so a sequencer target here always receives from an LFO or a
    // wandering source.
    if (target.kind == SourceKind::stepSequencer)
        writeToSequencer (c, target, settings);
    else
        writeCommon (c, target, settings);

    c.recordPending();
}
} // namespace Kelmora::ModUi
