/*
 * Carries out the reads, writes and lookups behind the modulation pages and fills the lists a
 * route is edited with. A missing state or identifier becomes a null pointer in rawPointer, and
 * the readers built on it turn that into 0 or off. Writes go through setPlain in a gesture of
 * their own, or through a bound function object when undo must pass over them. fillIdentifiers has
 * to run before the lookups by SourceRef give usable results, and a SlotReader takes its pointers
 * when constructed, so the record needs its state and identifiers by then. List items carry their
 * source or destination number plus one, because a combo box reserves id 0 for no selection.
 */
#include "ui/controls/ModUi.h"

#include "core/ParamIDs.h"
#include "ui/KelmTheme.h"

#include <cmath>

namespace Kelmora::ModUi
{
namespace
{
// Brings an index into an array of the given size: for size 4, 7 becomes 3 and -1 becomes 0.
template <size_t size>
int clampIndex (int index) noexcept
{
    return juce::jlimit (0, (int) size - 1, index);
}

// Relaxed loads are enough here and below, since each value is used alone and orders no other
// memory.
bool isOn (const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load (std::memory_order_relaxed) >= 0.5f;
}

int rounded (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? juce::roundToInt (value->load (std::memory_order_relaxed)) : 0;
}
} // namespace

//==============================================================================
juce::RangedAudioParameter* Context::parameter (const char* id) const
{
    // The null test comes first because the identifier is converted to a string reference, which
    // must not be built from null.
    if (parameters == nullptr || id == nullptr)
        return nullptr;

    return parameters->getParameter (id);
}

const std::atomic<float>* Context::rawPointer (const char* id) const
{
    if (parameters == nullptr || id == nullptr)
        return nullptr;

    // The atomic belongs to the parameter state, so a pointer kept for polling must not outlive
    // that state.
    return parameters->getRawParameterValue (id);
}

float Context::raw (const char* id) const
{
    const auto* value = rawPointer (id);
    return value != nullptr ? value->load() : 0.0f;
}

void Context::setPlain (const char* id, float plainValue) const
{
    auto* p = parameter (id);

    if (p == nullptr)
        return;

    // The conversion also snaps to the parameter's range and step, so a value beyond the range
    // lands on its nearest end.
    const float normalised = p->convertTo0to1 (plainValue);

    // The test is on the normalised scale: for a linear range of 0 to 100, the threshold is a
    // plain change of 0.00001. It keeps components that write the same value repeatedly from
    // sending the host empty gestures.
    if (std::abs (p->getValue() - normalised) < 1.0e-7f)
        return;

    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}

int Context::matrixSourceFor (SourceRef source) const
{
    switch (source.kind)
    {
        case SourceKind::lfo:    return lfoSources[(size_t) clampIndex<4> (source.index)];
        case SourceKind::wander: return wanderSources[(size_t) clampIndex<4> (source.index)];
        case SourceKind::stepSequencer:
        default:                 return sequencerSources[(size_t) clampIndex<2> (source.index)];
    }
}

void Context::beginTransaction (const juce::String& name) const
{
    // The bound function takes precedence. The fallback only starts a named transaction and
    // records nothing pending, so changes still waiting can end up in the new step.
    if (onBeginTransaction != nullptr)
        onBeginTransaction (name);
    else if (parameters != nullptr && parameters->undoManager != nullptr)
        parameters->undoManager->beginNewTransaction (name);
}

void Context::recordPending() const
{
    if (onRecordPending != nullptr)
        onRecordPending();
}

void Context::setPlainOutsideHistory (const char* id, float plainValue) const
{
    // Without a binding the write is dropped rather than passed to setPlain, which would put it
    // into the undo history.
    if (onSetPlainOutsideHistory != nullptr)
        onSetPlainOutsideHistory (id, plainValue);
}

bool Context::setPlainOutsideHistoryUnlessRestored (const char* id, float plainValue, juce::uint64 restoresSeen) const
{
    if (onSetPlainOutsideHistoryUnlessRestored != nullptr)
        return onSetPlainOutsideHistoryUnlessRestored (id, plainValue, restoresSeen);

    setPlainOutsideHistory (id, plainValue);
    // True says that no restore stood in the way, not that a value was written: with neither
    // function bound, nothing is.
    return true;
}

//==============================================================================
void fillIdentifiers (Context& c)
{
    using namespace Kelmora::ParamIDs;

    // The braces fill the fields by position and every field is a plain text pointer, so two
    // entries in the wrong order would still compile and bind the wrong parameters. Keep them in
    // step with the field order of the identifier structs.
    for (size_t i = 0; i < c.lfos.size(); ++i)
        c.lfos[i] = { lfoShape[i], lfoMode[i], lfoRate[i], lfoDivision[i], lfoModifier[i], lfoPhase[i],
                      lfoUnipolar[i], lfoRetrigger[i], lfoFade[i], lfoPlaySync[i], lfoRandomSmoothness[i] };

    for (size_t i = 0; i < c.wanders.size(); ++i)
        c.wanders[i] = { wanderMode[i], wanderRateAll[i], wanderDivision[i], wanderModifier[i],
                         wanderSmoothnessAll[i], wanderRangeAll[i], wanderUnipolarAll[i], wanderRetriggerAll[i] };

    for (size_t i = 0; i < c.sequencers.size(); ++i)
    {
        auto& s = c.sequencers[i];
        // The empty braces hold the place of the steps array, so that the auto identifier lands in
        // autoPattern; the loop below fills the steps.
        s = { seqDivision[i], seqModifier[i], seqSmooth[i], seqBipolar[i], seqSync[i], seqLength[i], {}, seqAuto[i] };

        for (size_t step = 0; step < s.steps.size(); ++step)
            s.steps[step] = seqSteps[i][step];
    }

    for (size_t i = 0; i < c.slots.size(); ++i)
        c.slots[i] = { modSlotEnabled[i], modSlotSource[i], modSlotDestination[i], modSlotAmount[i] };

    c.lfoSources = lfoSourceNumbers;
    c.wanderSources = wanderSourceNumbers;
    c.sequencerSources = sequencerSourceNumbers;
}

juce::Colour colourFor (SourceKind kind)
{
    switch (kind)
    {
        case SourceKind::lfo:    return KelmTheme::themed (0xff57d8ff);
        case SourceKind::wander: return KelmTheme::themed (0xffff55db);
        case SourceKind::stepSequencer:
        default:                 return KelmTheme::themed (0xff26dfff);
    }
}

juce::Colour colourFor (SourceRef source)
{
    // Any index but 0 takes the second sequencer's colour; index 0 falls through to the colour of
    // its kind.
    if (source.kind == SourceKind::stepSequencer && source.index != 0)
        return KelmTheme::themed (0xff9d78ff);

    return colourFor (source.kind);
}

juce::String nameFor (SourceRef source)
{
    // The order must follow the index of a wandering source, as in the wanders table: index 2 is
    // Meander in both.
    static constexpr const char* wanderNames[] { "Wander", "Ramble", "Meander", "Deviate" };

    switch (source.kind)
    {
        case SourceKind::lfo:    return "LFO " + juce::String (source.index + 1);
        case SourceKind::wander: return wanderNames[clampIndex<4> (source.index)];
        case SourceKind::stepSequencer:
        default:                 return "Step Seq " + juce::String (source.index + 1);
    }
}

// The order matters beyond this function: transferSource pairs the lists of two sources by
// position, so both must come from the same branch.
std::vector<const char*> parameterIdsFor (const Context& c, SourceRef source)
{
    if (source.kind == SourceKind::lfo)
    {
        const auto& l = c.lfos[(size_t) clampIndex<4> (source.index)];
        return { l.shape, l.mode, l.rate, l.division, l.modifier, l.phase,
                 l.unipolar, l.retrigger, l.fade, l.playSync, l.randomSmoothness };
    }

    if (source.kind == SourceKind::wander)
    {
        const auto& w = c.wanders[(size_t) clampIndex<4> (source.index)];
        return { w.mode, w.rate, w.division, w.modifier, w.smoothness, w.range, w.unipolar, w.retrigger };
    }

    const auto& s = c.sequencers[(size_t) clampIndex<2> (source.index)];
    // The auto identifier precedes the steps here although the struct has it last, so step 1 sits
    // at position 7 and step 16 at position 22.
    std::vector<const char*> ids { s.division, s.modifier, s.smooth, s.bipolar, s.sync, s.length, s.autoPattern };
    ids.insert (ids.end(), s.steps.begin(), s.steps.end());
    return ids;
}

int lfoRateDestination (int source)
{
    // Sources 1-4 and their rate destinations run in parallel, 27 apart: source 3 gives 30. Off
    // (0) and everything above 4 give -1.
    return source >= 1 && source <= 4 ? source + 27 : -1;
}

juce::String destinationName (int destination)
{
    return modulationDestinationNames[(size_t) juce::jlimit (0, (int) modulationDestinationCount - 1, destination)];
}

//==============================================================================
SlotReader::SlotReader (const Context& context)
{
    // A null pointer from a missing state or identifier is kept as it is; such a slot reads as
    // disabled and routes nothing.
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& ids = context.slots[i];
        slots[i] = { context.rawPointer (ids.enabled), context.rawPointer (ids.source),
                     context.rawPointer (ids.destination), context.rawPointer (ids.amount) };
    }
}

// The slot is not clamped in these readers, so callers must pass 0-23.
bool SlotReader::enabled (int slot) const noexcept       { return isOn (slots[(size_t) slot].enabled); }
int SlotReader::source (int slot) const noexcept         { return rounded (slots[(size_t) slot].source); }
int SlotReader::destination (int slot) const noexcept    { return rounded (slots[(size_t) slot].destination); }

float SlotReader::amount (int slot) const noexcept
{
    const auto* value = slots[(size_t) slot].amount;
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

bool SlotReader::routes (int slot, int destinationNumber) const noexcept
{
    // Source 0 is Off, so an enabled slot without a source drives nothing. The amount is not
    // consulted: a route with amount 0 still counts.
    return enabled (slot) && source (slot) > 0 && destination (slot) == destinationNumber;
}

bool SlotReader::anyRouteTo (int destinationNumber) const noexcept
{
    for (int slot = 0; slot < (int) slots.size(); ++slot)
        if (routes (slot, destinationNumber))
            return true;

    return false;
}
} // namespace Kelmora::ModUi

//==============================================================================
namespace Kelmora::ModulationCatalog
{
namespace
{
void addDestination (juce::ComboBox& box, int destination, bool enabled = true)
{
    // The same plus one must be used wherever an item is selected or renamed: destination 28 has
    // id 29.
    box.addItem (ModUi::destinationName (destination), destination + 1);

    // The item has to exist before it can be disabled, hence after addItem.
    if (! enabled)
        box.setItemEnabled (destination + 1, false);
}

void addSource (juce::ComboBox& box, ModulationSource source)
{
    box.addItem (modulationSourceNames[(size_t) source], (int) source + 1);
}
} // namespace

void populateSourceCombo (juce::ComboBox& box)
{
    // Silent, so that refilling does not reach listeners as a choice by the user. Clearing can
    // drop the selection, so the caller selects again afterwards.
    box.clear (juce::dontSendNotification);

    addSource (box, ModulationSource::off);

    box.addSeparator();
    box.addSectionHeading ("LFO");
    for (auto s : { ModulationSource::lfo1, ModulationSource::lfo2, ModulationSource::lfo3, ModulationSource::lfo4 })
        addSource (box, s);

    box.addSeparator();
    box.addSectionHeading ("WANDERING");
    for (auto s : { ModulationSource::wander, ModulationSource::ramble, ModulationSource::meander, ModulationSource::deviate })
        addSource (box, s);

    box.addSeparator();
    box.addSectionHeading ("STEP SEQUENCERS");
    for (auto s : { ModulationSource::stepSeq1, ModulationSource::stepSeq2 })
        addSource (box, s);

    box.addSeparator();
    box.addSectionHeading ("PERFORMANCE");
    for (auto s : { ModulationSource::velocity, ModulationSource::modWheel, ModulationSource::ampEnvelope })
        addSource (box, s);
}

void addDestinationItems (juce::ComboBox& box, const juce::String& heading, int first, int last)
{
    box.addSectionHeading (heading);

    // Both ends are included, and the loop relies on the destinations of a group having
    // consecutive numbers.
    for (int d = first; d <= last; ++d)
        addDestination (box, d);
}

void populateDestinationCombo (juce::ComboBox& box, bool grainSpacingMode, bool delaySynced, int currentDestination)
{
    using D = ModulationDestination;
    box.clear (juce::dontSendNotification);

    addDestination (box, (int) D::none);
    box.addSeparator();

    // The knob that the grain-spacing switch hides keeps its destination in
    // the list only while a route still uses it, and then greyed out.
    addDestinationItems (box, "GRANULAR", (int) D::grainSize, (int) D::pitchJitter);

    // Without the greyed item the box would have no entry to select for a route that still uses
    // this destination, and its name could not be shown. With grain spacing on, it is added
    // disabled; with it off, it is added enabled.
    if (! grainSpacingMode || currentDestination == (int) D::reversePercent)
        addDestination (box, (int) D::reversePercent, ! grainSpacingMode);

    addDestination (box, (int) D::spread);

    // The mirror case: enabled with grain spacing on, disabled when it is off and a route still
    // holds it.
    if (grainSpacingMode || currentDestination == (int) D::grainSpacing)
        addDestination (box, (int) D::grainSpacing, grainSpacingMode);

    box.addSeparator();
    addDestinationItems (box, "SPECTRAL", (int) D::spectralStretch, (int) D::spectralScan);

    box.addSeparator();
    addDestinationItems (box, "TRANSWAVE", (int) D::transwavePosition, (int) D::transwaveScan);

    box.addSeparator();
    addDestinationItems (box, "FILTER", (int) D::filterCutoff, (int) D::filterDrive);

    // Only the delay time that the current timing uses.
    box.addSeparator();
    box.addSectionHeading ("DELAY");
    // Unlike the pair above, the current destination is not consulted. A route to the other delay
    // time finds no item here until its number is mapped, as Context::canonicalDestination does.
    addDestination (box, (int) (delaySynced ? D::delaySyncedDivisions : D::delayFreeTime));
    addDestination (box, (int) D::delayFeedback);
    addDestination (box, (int) D::delayMix);

    box.addSeparator();
    addDestinationItems (box, "REVERB", (int) D::reverbSize, (int) D::irLevel);

    box.addSeparator();
    addDestinationItems (box, "SAMPLE LAYER", (int) D::coarseTune, (int) D::layerWidth);

    box.addSeparator();
    addDestinationItems (box, "MODULATORS", (int) D::lfo1Rate, (int) D::lfo4Rate);

    box.addSeparator();
    box.addSectionHeading ("LOOP");
    addDestination (box, (int) D::loopStart);
    addDestination (box, (int) D::loopEnd);
    addDestination (box, (int) D::loopShift);
}

void nameFilterDestinations (juce::ComboBox& box, FilterType filterType)
{
    // The usual names are written back too, so a list renamed for a notch or comb recovers them
    // when the type changes.
    const char* cutoff = "Filter Cutoff";
    const char* resonance = "Filter Resonance";

    if (filterType == FilterType::notch12 || filterType == FilterType::notch24)
    {
        cutoff = "Notch Frequency";
        resonance = "Notch Q";
    }
    else if (filterType == FilterType::combPlus || filterType == FilterType::combMinus)
    {
        cutoff = "Comb Tune";
        resonance = "Comb Feedback";
    }

    // Both items must already be in the list, so populateDestinationCombo comes before this.
    box.changeItemText ((int) ModulationDestination::filterCutoff + 1, cutoff);
    box.changeItemText ((int) ModulationDestination::filterResonance + 1, resonance);
}
} // namespace Kelmora::ModulationCatalog

//==============================================================================
namespace Kelmora::ComboTools
{
void removeItem (juce::ComboBox& box, int itemId)
{
    // Leaving early avoids a pointless rebuild when there is nothing to take out.
    if (itemId == 0 || box.indexOfItemId (itemId) < 0)
        return;

    // A combo box cannot drop a single item, so the list is copied, cleared and rebuilt. Only
    // these fields survive; an item's tick, icon or submenu would be lost.
    struct Copy
    {
        juce::String text;
        int id = 0;
        bool enabled = true, separator = false, heading = false;
    };

    std::vector<Copy> copies;

    // The copy must be finished before the clear, which empties the very menu being walked. Only
    // the top level is visited.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        copies.push_back ({ item.text, item.itemID, item.isEnabled, item.isSeparator, item.isSectionHeader });
    }

    // Taken before the clear, which can reset it.
    const int selected = box.getSelectedId();
    box.clear (juce::dontSendNotification);

    for (const auto& c : copies)
    {
        // Separators and headings are recognised before the id is looked at, because they are not
        // selectable items. A heading stays even when the removed item was the last one under it.
        if (c.separator)
        {
            box.addSeparator();
        }
        else if (c.heading)
        {
            box.addSectionHeading (c.text);
        }
        else if (c.id != 0 && c.id != itemId)
        {
            box.addItem (c.text, c.id);

            if (! c.enabled)
                box.setItemEnabled (c.id, false);
        }
    }

    // The selection is restored by id because positions shift: taking 5 out of 4, 5, 6 moves 6 up
    // one place, while its id still finds it.
    if (selected != 0 && selected != itemId)
        box.setSelectedId (selected, juce::dontSendNotification);
}
} // namespace Kelmora::ComboTools
