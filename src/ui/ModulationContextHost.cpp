// The modulation record, bound to the processor: its parameter state, the
// engine's read-backs, the host tempo and the document's undo steps.

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "ui/controls/ModUi.h"

namespace Kelmora
{
// The callbacks keep plain pointers to the processor, its document and its parameters, so sharing
// the context does not keep those alive: no callback may run once the processor is gone.
std::shared_ptr<const ModUi::Context> makeModulationContext (juce::AudioProcessorValueTreeState& state,
                                                             KelmoraAudioProcessor& processor)
{
    auto context = std::make_shared<ModUi::Context>();
    auto& c = *context;
    c.parameters = &state;
    ModUi::fillIdentifiers (c);

    auto* p = &processor;

    c.sourceValue = [p] (int source)
    {
        // A source outside the engine's range reads as 0 and never reaches the engine.
        return source >= 0 && source < (int) modulationSourceCount ? p->getLayerEngine().getModulationSourceValue (source) : 0.0f;
    };
    c.sequencerStep = [p] (int sequencer)
    {
        // Folds any number to one of two sequencers: 1 and above mean the second, 0 and below the
        // first.
        return p->getLayerEngine().getModulationEngine().getSequencerStep (sequencer > 0 ? 1 : 0);
    };
    c.sequencerLevel = [p] (int sequencer, int step)
    {
        // The step is held to 0..15, so 16 reads step 15 and -1 reads step 0.
        return p->getLayerEngine().getModulationEngine().getSequencerLevel (sequencer > 0 ? 1 : 0, juce::jlimit (0, 15, step));
    };
    c.hostTempo = [p] { return p->getHostBpm(); };

    c.fillSourceCombo = [] (juce::ComboBox& box) { ModulationCatalog::populateSourceCombo (box); };

    // The modes that shape the destination list, read from the state.
    struct Modes
    {
        // Pointers to the live values, not copies of them. The callbacks below capture this struct
        // by value, yet each call still sees the mode as it is at that moment.
        const std::atomic<float>* spacing;
        const std::atomic<float>* delayMode;
        const std::atomic<float>* filterType;

        static bool on (const std::atomic<float>* v) { return v != nullptr && v->load() >= 0.5f; }
        bool spacingOn() const { return on (spacing); }
        bool delaySynced() const
        {
            // The stored float is rounded to the nearest choice index before the comparison;
            // without a parameter the delay counts as not synced.
            return delayMode != nullptr && choiceAt<TimingMode> (juce::roundToInt (delayMode->load())) == TimingMode::sync;
        }
        // A missing parameter falls back to choice 0.
        FilterType filter() const { return choiceAt<FilterType> (filterType != nullptr ? juce::roundToInt (filterType->load()) : 0); }
    };

    const Modes modes { c.rawPointer (ParamIDs::layer1::grain::spacingMode), c.rawPointer (ParamIDs::layer1::delay::mode),
                        c.rawPointer (ParamIDs::layer1::filter::type) };

    c.fillDestinationCombo = [modes] (juce::ComboBox& box, int current)
    {
        // Fills the box first, because the renaming below works on the entries already in it.
        ModulationCatalog::populateDestinationCombo (box, modes.spacingOn(), modes.delaySynced(), current);
        ModulationCatalog::nameFilterDestinations (box, modes.filter());
    };

    c.lfoRateDestination = [] (int source) { return ModUi::lfoRateDestination (source); };

    c.destinationLayoutKey = [modes]
    {
        const auto type = modes.filter();
        const bool notch = type == FilterType::notch12 || type == FilterType::notch24;
        const bool comb = type == FilterType::combPlus || type == FilterType::combMinus;
        juce::String key;
        // One character each for spacing, delay sync and filter family: spacing on, delay synced
        // and either notch type give "s11", while spacing off, delay free and a low comb index
        // give "r02" for both comb types. Two states with the same key differ at most in filter
        // types of the same family.
        key << (modes.spacingOn() ? "s" : "r") << (modes.delaySynced() ? "1" : "0")
            << (notch ? "1" : comb ? "2" : "0");
        return key;
    };

    c.canonicalDestination = [modes] (int destination)
    {
        // The delay time has two destinations, one per timing mode. Either one given is turned
        // into the one for the current mode, so a free-time destination becomes the divisions one
        // while the delay is synced; other destinations pass through unchanged.
        if (destination == (int) ModulationDestination::delayFreeTime || destination == (int) ModulationDestination::delaySyncedDivisions)
            return (int) (modes.delaySynced() ? ModulationDestination::delaySyncedDivisions : ModulationDestination::delayFreeTime);

        return destination;
    };

    // Each undo step holds the document's operation lock, like every other
    // operation on the undo history.
    auto* document = &processor.getDocument();
    c.onBeginTransaction = [document] (const juce::String& name)
    {
        const juce::ScopedLock operation (document->getOperationLock());
        document->undoSteps().beginTransaction (name);
    };
    c.onRecordPending = [document]
    {
        const juce::ScopedLock operation (document->getOperationLock());
        document->undoSteps().recordPendingParameterChanges();
    };
    c.onSetPlainOutsideHistory = [document] (const char* id, float plainValue) { document->undoSteps().setParameterOutsideHistory (id, plainValue); };
    // Read this count before working out a value, then hand it to the callback below as
    // restoresSeen.
    c.restoresDone = [document] { return document->getRestoreCount(); };
    // Under the operation lock no restore is under way: one that ran since
    // the caller looked has changed the count.
    c.onSetPlainOutsideHistoryUnlessRestored = [document] (const char* id, float plainValue, juce::uint64 restoresSeen)
    {
        const juce::ScopedLock operation (document->getOperationLock());
        // The comparison and the write share one hold of the lock. With 4 seen and 5 now counted,
        // the value belongs to the state before the restore, so nothing is written and the caller
        // gets false.
        if (document->getRestoreCount() != restoresSeen)
            return false;
        document->undoSteps().setParameterOutsideHistory (id, plainValue);
        return true;
    };

    return context;
}
} // namespace Kelmora
