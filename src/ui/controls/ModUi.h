#pragma once

// The vocabulary of the modulation user interface: which source a page or a
// route names, how it is called and coloured, the two lists a route is edited
// with (sources and destinations), and the one record, ModUi::Context, through
// which every modulation component reads and writes the instrument.
//
// The Context is the Host of the modulation components: it holds the
// parameter state, the identifiers of every modulation parameter and
// function objects bound to the processor by its binder
// (ui/ModulationContextHost.cpp). A component given a Context never needs the
// processor. Message thread only.
//
// How a component uses it:
//  - poll: look a value's place up once (rawPointer, or a SlotReader for the
//    matrix), read it every tick; compare before repainting;
//  - one named undo step of several writes:
//        context.beginTransaction ("Copy LFO 1 to LFO 2");
//        for (...) context.setPlain (id, value);   // each inside its own gesture
//        context.recordPending();                   // the writes belong to this step
//  - a write the host must see but undo must pass over (a value that follows
//    another one by rule): setPlainOutsideHistory.
// A test builds a record without a processor: fillIdentifiers, set
// `parameters`, and set only the function objects it needs.

#include "core/ModulationIds.h"
#include "core/ParameterChoices.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class KelmoraAudioProcessor;

namespace Kelmora::ModUi
{
/** The kinds of modulation source that have a page of their own. */
enum class SourceKind : int
{
    lfo = 0,            ///< LFO 1-4
    wander = 1,         ///< index 0 Wander, 1 Ramble, 2 Meander, 3 Deviate
    stepSequencer = 2   ///< Step Seq 1-2
};

/** One source: a kind and an index (0-3, or 0-1 for the sequencers). The
    lookups by a SourceRef clamp the index into its kind's range (a negative
    index counts as 0), so an out-of-range reference names the nearest source. */
struct SourceRef
{
    SourceKind kind = SourceKind::lfo;
    int index = 0;

    bool operator== (const SourceRef& other) const noexcept { return kind == other.kind && index == other.index; }
    bool operator!= (const SourceRef& other) const noexcept { return ! operator== (other); }
};

/** The parameter identifiers of one LFO, in field order. */
struct LfoIds
{
    const char* shape = nullptr;
    const char* mode = nullptr;
    const char* rate = nullptr;
    const char* division = nullptr;
    const char* modifier = nullptr;
    const char* phase = nullptr;
    const char* unipolar = nullptr;
    const char* retrigger = nullptr;
    const char* fade = nullptr;
    const char* playSync = nullptr;
    const char* randomSmoothness = nullptr;
};

/** The parameter identifiers of one wandering source, in field order. */
struct WanderIds
{
    const char* mode = nullptr;
    const char* rate = nullptr;
    const char* division = nullptr;
    const char* modifier = nullptr;
    const char* smoothness = nullptr;
    const char* range = nullptr;
    const char* unipolar = nullptr;
    const char* retrigger = nullptr;
};

/** The parameter identifiers of one step sequencer, in field order. */
struct SequencerIds
{
    const char* division = nullptr;
    const char* modifier = nullptr;
    const char* smooth = nullptr;
    const char* bipolar = nullptr;
    const char* sync = nullptr;
    const char* length = nullptr;
    std::array<const char*, 16> steps {};   ///< step 1 first
    const char* autoPattern = nullptr;
};

/** The parameter identifiers of one matrix slot. */
struct SlotIds
{
    const char* enabled = nullptr;
    const char* source = nullptr;
    const char* destination = nullptr;
    const char* amount = nullptr;
};

/** The shared record of the modulation user interface, and the Host of every
    modulation component (Quick MOD, the source pages, the workspace, the
    displays, the sequencer pages and the matrix).

    Built once (makeModulationContext, or by hand in a test) and handed out as
    a shared pointer to const; nobody changes it afterwards. It holds no state
    of its own: identifiers, fixed numbers, and function objects that read
    the processor or the engine's read-backs at the moment of the call.
    Every identifier points at the constant text of the parameter tables; a
    null identifier counts as absent. A function object may be empty: the
    components check before calling. */
struct Context
{
    /** The plug-in's parameter state; null makes every read 0 and every write nothing. */
    juce::AudioProcessorValueTreeState* parameters = nullptr;

    std::array<LfoIds, 4> lfos {};
    std::array<WanderIds, 4> wanders {};          ///< Wander, Ramble, Meander, Deviate
    std::array<SequencerIds, 2> sequencers {};
    std::array<SlotIds, 24> slots {};

    std::array<int, 4> lfoSources {};             ///< matrix source numbers: 1, 2, 3, 4
    std::array<int, 4> wanderSources {};          ///< 5, 9, 10, 11
    std::array<int, 2> sequencerSources {};       ///< 12, 13

    /** The live value of a matrix source (0 outside 0-13). */
    std::function<float (int source)> sourceValue;
    /** The step a sequencer (0 or 1; above 0 reads the second) is playing now. */
    std::function<int (int sequencer)> sequencerStep;
    /** The level (0-7) the engine plays on a step (clamped to 0-15) of a sequencer. */
    std::function<int (int sequencer, int step)> sequencerLevel;
    /** The host's last reported tempo in beats per minute; 120 until it reports one. */
    std::function<double()> hostTempo;
    /** Fills a source list (ModulationCatalog::populateSourceCombo). */
    std::function<void (juce::ComboBox&)> fillSourceCombo;
    /** Fills a destination list for the current modes, able to show the given current destination. */
    std::function<void (juce::ComboBox&, int currentDestination)> fillDestinationCombo;
    /** The destination that is the source's own rate (28-31 for sources 1-4), or -1. */
    std::function<int (int source)> lfoRateDestination;
    /** Three characters naming the modes that shape the destination list:
        "s"/"r" grain spacing or reverse, "1"/"0" delay synced or free,
        "1" notch, "2" comb or "0" other filter types. A list filled under one
        key is stale once the key changes. */
    std::function<juce::String()> destinationLayoutKey;
    /** 32 and 34 (the free and synced delay time) mapped onto the one the
        current delay timing uses; every other destination unchanged. */
    std::function<int (int destination)> canonicalDestination;
    /** How many states (a host's, a preset's) have been restored so far;
        each brings its routes and its delay timing together. Unbound: 0. */
    std::function<juce::uint64()> restoresDone;

    //==========================================================================
    /** The parameter's current plain value as the state holds it; 0 without a
        state, for a null identifier or an unknown one. Choices and switches
        are read by rounding (a switch is on at 0.5 or more). */
    float raw (const char* id) const;

    /** Where the state keeps a parameter's plain value, for readers that poll
        (look it up once, read it every tick); null when raw() would give 0. */
    const std::atomic<float>* rawPointer (const char* id) const;

    /** The parameter itself, or null. */
    juce::RangedAudioParameter* parameter (const char* id) const;

    /** Writes a plain value inside one change gesture through the notifying
        setter, so the host and the attachments see it. Nothing is written (and
        no gesture sent) when the normalised value moves by less than 1e-7.
        Opens no undo transaction: callers that want one begin it first. */
    void setPlain (const char* id, float plainValue) const;

    /** The matrix source number of a source (index clamped to its kind). */
    int matrixSourceFor (SourceRef source) const;

    //==========================================================================
    // Undo steps. The parameter state records changes into the undo history
    // late (on its own timer), so a step that must revert exactly one action
    // records what is pending before it begins and again after its writes.

    /** Records pending parameter changes, then begins a transaction of this
        name (empty: unnamed). Unbound: the undo manager's beginNewTransaction. */
    void beginTransaction (const juce::String& name) const;

    /** Writes pending parameter changes into the history now, into the
        transaction that is open. Unbound: nothing. */
    void recordPending() const;

    /** Writes a plain value with a change gesture (the host sees it) but
        outside the undo history: undo and redo pass over it. Unbound: nothing
        is written. */
    void setPlainOutsideHistory (const char* id, float plainValue) const;

    /** As setPlainOutsideHistory, unless a state has been restored since
        restoresDone read `restoresSeen` (or is being restored): then nothing
        is written and the result is false. Unbound: setPlainOutsideHistory. */
    bool setPlainOutsideHistoryUnlessRestored (const char* id, float plainValue, juce::uint64 restoresSeen) const;

    /** What the four functions above call; set by the binder. */
    std::function<void (const juce::String& name)> onBeginTransaction;
    std::function<void()> onRecordPending;
    std::function<void (const char* id, float plainValue)> onSetPlainOutsideHistory;
    std::function<bool (const char* id, float plainValue, juce::uint64 restoresSeen)> onSetPlainOutsideHistoryUnlessRestored;
};

/** Fills the identifier tables and the source numbers of a record; the
    binder and tests start from this. The function objects stay empty. */
void fillIdentifiers (Context& context);

/** The colour of a kind (LFO 0xff57d8ff, wandering 0xffff55db, sequencer
    0xff26dfff), themed. */
juce::Colour colourFor (SourceKind kind);
/** As the kind's colour, except that Step Seq 2 is themed 0xff9d78ff. */
juce::Colour colourFor (SourceRef source);
/** "LFO n", "Step Seq n" (index + 1, not clamped), or "Wander", "Ramble",
    "Meander", "Deviate" (index clamped). */
juce::String nameFor (SourceRef source);
/** Every parameter of one source, in field order: 11 for an LFO, 8 for a
    wandering source, 23 for a sequencer (division, modifier, smooth,
    bipolar, sync, length, auto, then the 16 steps). Index clamped. */
std::vector<const char*> parameterIdsFor (const Context& context, SourceRef source);

/** The destination that is a source's own rate: 28-31 for sources 1-4, else -1. */
int lfoRateDestination (int source);

/** The name of a destination (clamped to 0-40). */
juce::String destinationName (int destination);

/** The matrix slots' enabled, source, destination and amount values, looked
    up once and read without lookups: for components that poll the routes on
    a timer. Reads give 0 where the record has no state. */
class SlotReader
{
public:
    explicit SlotReader (const Context& context);

    bool enabled (int slot) const noexcept;       ///< at 0.5 or more
    int source (int slot) const noexcept;         ///< rounded
    int destination (int slot) const noexcept;    ///< rounded
    float amount (int slot) const noexcept;

    /** A slot that drives a destination: enabled, with a source. */
    bool routes (int slot, int destination) const noexcept;
    /** True when some slot routes to the destination. */
    bool anyRouteTo (int destination) const noexcept;

private:
    struct Values
    {
        const std::atomic<float>* enabled = nullptr;
        const std::atomic<float>* source = nullptr;
        const std::atomic<float>* destination = nullptr;
        const std::atomic<float>* amount = nullptr;
    };

    std::array<Values, 24> slots {};
};
} // namespace Kelmora::ModUi

namespace Kelmora::ModulationCatalog
{
/** "Off", then the groups LFO, WANDERING, STEP SEQUENCERS and PERFORMANCE;
    item id = source number + 1. Clears the box first, without notification. */
void populateSourceCombo (juce::ComboBox& box);

/** "None", then the destinations by group for the current modes. The
    destination of the hidden one of Reverse % and Grain Spacing is listed,
    disabled, only when it is the current destination; the DELAY group lists
    only the delay time of the current timing. Item id = destination + 1.
    Clears the box first, without notification. */
void populateDestinationCombo (juce::ComboBox& box, bool grainSpacingMode, bool delaySynced, int currentDestination);

/** A section heading, then destinations first..last under their names. */
void addDestinationItems (juce::ComboBox& box, const juce::String& heading, int first, int last);

/** The filter's two destination items named for the filter type (a choice
    index): "Notch Frequency"/"Notch Q" for the notch types, "Comb
    Tune"/"Comb Feedback" for the combs, else "Filter Cutoff"/"Filter
    Resonance". */
void nameFilterDestinations (juce::ComboBox& box, FilterType filterType);
} // namespace Kelmora::ModulationCatalog

namespace Kelmora::ComboTools
{
/** Takes one item out of a list and keeps everything else: headings,
    separators, disabled items and the selection (unless the selection was
    the removed item, which leaves nothing selected). Nothing happens when
    the list lacks the id. No notification is sent. */
void removeItem (juce::ComboBox& box, int itemId);
} // namespace Kelmora::ComboTools

namespace Kelmora
{
/** The modulation record bound to a processor: its parameter state, its
    engine's read-backs, its tempo and its undo steps. Defined in the binder
    (ui/ModulationContextHost.cpp). */
std::shared_ptr<const ModUi::Context> makeModulationContext (juce::AudioProcessorValueTreeState& state,
                                                             KelmoraAudioProcessor& processor);
} // namespace Kelmora
