/*
 * Turns draws from one random source into parameter values for an instrument: single sections, the
 * modulation matrix, or nearly the whole set. A public randomiser opens an Action, which holds the
 * operation lock, sets the shared blend and starts an undo transaction, then draws targets and
 * passes them to setParameterNormalised, the function that touches the parameters. Section
 * randomisers scale their movement by that blend, while the matrix and whole-instrument ones run
 * it at 1. Later choices depend on values already written, such as a timing mode or the playback
 * engine, so the order of writes and draws matters.
 */
#include "core/Randomiser.h"

#include "core/ModulationIds.h"
#include "core/ParamIDs.h"
#include "core/ParameterStateTools.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace ParamIDs = Kelmora::ParamIDs;

namespace
{
// Used in two ways. As a section blend it is the part of the way to the drawn target: 0.5 towards
// 1.0 gives 0.54. In randomizePlugin it is the largest nudge either way: 0.5 ends between 0.42 and
// 0.58.
constexpr float mildShare = 0.08f;
constexpr float mediumShare = 0.28f;

// A choice's plain value as an index: nearest integer, halves to even.
int choiceIndex (float plain) noexcept { return (int) std::nearbyint (plain); }

// ... and as its choice.
template <typename Choice>
Choice choiceOf (float plain) noexcept { return Kelmora::choiceAt<Choice> (choiceIndex (plain)); }

// Compares by text, not by pointer, so an equal identifier from another array still matches.
// randomizePlugin uses it to keep slot parameters out of its general loop, because
// drawModulationMatrix writes them as whole routes.
bool isMatrixSlotParameter (const char* id) noexcept
{
    using namespace Kelmora::ParamIDs;

    for (size_t k = 0; k < modSlotCount; ++k)
        for (const char* slotId : { modSlotEnabled[k], modSlotSource[k], modSlotDestination[k], modSlotAmount[k] })
            if (std::strcmp (id, slotId) == 0)
                return true;

    return false;
}

// Left alone by the whole-instrument randomiser: levels, pan, the envelope's
// ends, the loop switches and region shift, the engine bypass and freeze.
// The engine mode is not listed: it is randomised first, on its own.
constexpr const char* keptByWholeRandomise[] {
    // Being in this list makes the loop in randomizePlugin pass over the mode, which was mutated
    // before the loop began. A second draw there could change the engine after its parameter group
    // had been chosen.
    ParamIDs::layer1::engine::mode,
    ParamIDs::layer1::output::gain,
    ParamIDs::layer1::amp::attack,
    ParamIDs::layer1::amp::release,
    ParamIDs::layer1::output::pan,
    ParamIDs::global::outputGain,
    ParamIDs::layer1::sample::bypassEngine,
    ParamIDs::layer1::sample::playbackLoop,
    ParamIDs::layer1::sample::normalise,
    ParamIDs::layer1::sample::loop,
    ParamIDs::layer1::sample::reloop,
    ParamIDs::layer1::sample::loopShift,
    ParamIDs::layer1::spectral::freeze,
};

bool isKeptByWholeRandomise (const char* id) noexcept
{
    for (const char* kept : keptByWholeRandomise)
        if (std::strcmp (id, kept) == 0)
            return true;

    return false;
}

// The playback engine whose own parameters the identifier belongs to, if it
// belongs to one.
std::optional<Kelmora::PlaybackMode> engineGroupOf (const char* id) noexcept
{
    using Kelmora::PlaybackMode;

    // The dots on both sides make this match a whole middle segment of the identifier, not a word
    // that merely contains it.
    if (std::strstr (id, ".grain.") != nullptr)
        return PlaybackMode::granular;
    if (std::strstr (id, ".spectral.") != nullptr)
        return PlaybackMode::spectral;
    if (std::strstr (id, ".transwave.") != nullptr)
        return PlaybackMode::transwave;
    // No group means the parameter is shared by the engines, so randomizePlugin draws it whichever
    // one is selected.
    return std::nullopt;
}
} // namespace

namespace Kelmora
{
// Starts at the whole way, so a write made outside an Action lands on its target. Action saves the
// value it finds and puts it back.
float randomiseBlend = 1.0f;

void setParameterNormalised (juce::AudioProcessorValueTreeState& parameters, const char* id, float target)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const float current = parameter->getValue();
    float value = randomiseBlend >= 1.0f ? target : current + (target - current) * randomiseBlend;
    value = juce::jlimit (0.0f, 1.0f, value);

    // An unchanged value opens no gesture and notifies nobody. The caller has already taken its
    // random number by then, so skipping the write does not shift later draws.
    if (std::abs (parameter->getValue() - value) <= 1.0e-7f)
        return;

    // The host sees the write as one complete touch of the control, so the begin and end calls
    // must stay paired around it, with no return between them.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

//==============================================================================
class Randomiser::Action
{
public:
    // Takes the lock, sets the blend, counts the action when it is a
    // randomise, and opens the named undo transaction (none for an empty name).
    Action (Randomiser& owner, float blend, bool counts, const juce::String& transaction)
        : randomiser (owner),
          operation (owner.operationLock),
          keptBlend (randomiseBlend)
    {
        randomiseBlend = blend;

        if (counts)
            ++randomiser.actions;

        if (transaction.isNotEmpty())
        {
            // Changes made before this action are flushed first, so they stay in the earlier undo
            // step. After beginNewTransaction they would be undone together with the randomise.
            ParameterStateTools::recordPendingChanges (randomiser.parameters);
            randomiser.undoManager.beginNewTransaction (transaction);
        }
    }

    // The body runs before the members are destroyed, so recording the changes and restoring the
    // blend both happen while the lock is still held.
    ~Action()
    {
        // The action's changes belong to its own transaction, even when
        // another one opens before the parameter state's timer runs.
        ParameterStateTools::recordPendingChanges (randomiser.parameters);
        randomiseBlend = keptBlend;
    }

private:
    Randomiser& randomiser;
    // Declared before keptBlend on purpose of order: members are initialised in this sequence, so
    // the lock is held before the shared blend is read, and it is released after keptBlend has
    // gone.
    const juce::ScopedLock operation;
    const float keptBlend;

    JUCE_DECLARE_NON_COPYABLE (Action)
};

//==============================================================================
Randomiser::Randomiser (juce::AudioProcessorValueTreeState& parameterState, juce::UndoManager& history,
                        juce::CriticalSection& lock, juce::Random source, std::function<int()> amount,
                        std::function<void()> changedCallback)
    : parameters (parameterState),
      undoManager (history),
      operationLock (lock),
      random (source),
      amountSetting (std::move (amount)),
      changed (std::move (changedCallback))
{
}

// A missing setting function counts as 2, the whole way. Callers evaluate this while building the
// Action's arguments, so the setting is read before the lock is taken.
float Randomiser::sectionBlend() const
{
    switch (amountSetting != nullptr ? amountSetting() : 2)
    {
        case 0:  return mildShare;
        case 1:  return mediumShare;
        default: return 1.0f;
    }
}

// Reads the parameter in its own units (a choice's index, a switch's 0 or 1), not the 0..1 form
// that setParameterNormalised takes. Callers pass whenMissing so that an absent parameter still
// gives a defined choice.
float Randomiser::plainValue (const char* id, float whenMissing) const
{
    const auto* value = parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : whenMissing;
}

// Converts to 0..1 and then goes through the common writer, so the blend applies here too. Its
// callers run with a blend of 1, which is what makes the given value arrive whole.
void Randomiser::setPlainValue (const char* id, float plain)
{
    if (auto* parameter = parameters.getParameter (id))
        setParameterNormalised (parameters, id, parameter->convertTo0to1 (plain));
}

//==============================================================================
void Randomiser::randomizeLfo (int index)
{
    // Out-of-range indices are clamped, not refused: 7 becomes 3 and the undo step reads
    // "Randomise LFO 4". The label counts from 1, the arrays from 0.
    const auto i = (size_t) juce::jlimit (0, 3, index);
    const Action action (*this, sectionBlend(), true, "Randomise LFO " + juce::String ((int) i + 1));

    // The shape takes the first draw and the rate or division the second. Both timing modes use
    // two draws, so the random sequence afterwards does not depend on the mode.
    setParameterNormalised (parameters, ParamIDs::lfoShape[i], random.nextFloat());

    // The timing mode decides which of rate and division is in use.
    if (choiceOf<TimingMode> (plainValue (ParamIDs::lfoMode[i], 0.0f)) == TimingMode::sync)
        setParameterNormalised (parameters, ParamIDs::lfoDivision[i], random.nextFloat());
    else
        setParameterNormalised (parameters, ParamIDs::lfoRate[i], random.nextFloat());
}

void Randomiser::randomizeWander (int index)
{
    // Shares its index with the wander parameter arrays, so the order here must match theirs or
    // the undo step names the wrong modulator.
    static constexpr const char* names[] { "Wander", "Ramble", "Meander", "Deviate" };
    const auto i = (size_t) juce::jlimit (0, 3, index);
    const Action action (*this, sectionBlend(), true, juce::String ("Randomise ") + names[i]);

    if (choiceOf<TimingMode> (plainValue (ParamIDs::wanderMode[i], 0.0f)) == TimingMode::sync)
        setParameterNormalised (parameters, ParamIDs::wanderDivision[i], random.nextFloat());
    else
        setParameterNormalised (parameters, ParamIDs::wanderRateAll[i], random.nextFloat());
}

void Randomiser::randomizeFilter()
{
    const Action action (*this, sectionBlend(), true, "Randomise Filter");

    // The cutoff stays in the middle of its travel, resonance and drive in
    // their lower halves; the on/off switch is left as it is.
    setParameterNormalised (parameters, ParamIDs::layer1::filter::type, random.nextFloat());
    // The target lies from 0.4 up to 0.6, but a smaller blend only moves towards it: a cutoff at
    // 1.0 with target 0.5 and the mild share ends at 0.96, still outside that band.
    setParameterNormalised (parameters, ParamIDs::layer1::filter::cutoff, 0.4f + 0.2f * random.nextFloat());
    setParameterNormalised (parameters, ParamIDs::layer1::filter::resonance, 0.5f * random.nextFloat());
    setParameterNormalised (parameters, ParamIDs::layer1::filter::drive, 0.5f * random.nextFloat());
}

void Randomiser::randomizeDelay()
{
    const Action action (*this, sectionBlend(), true, "Randomise Delay");

    // The mode is drawn before it is read below. Drawing it last could leave the new mode with a
    // time or division that this action never touched.
    setParameterNormalised (parameters, ParamIDs::layer1::delay::mode, random.nextFloat());

    // Read after the mode has moved: a delay that has just turned Sync gets
    // its division and feel in the same step.
    if (choiceOf<TimingMode> (plainValue (ParamIDs::layer1::delay::mode, 0.0f)) == TimingMode::sync)
    {
        // Sync takes two draws here and free time takes one, so feedback, ping-pong and mix get
        // different random numbers depending on the mode.
        setParameterNormalised (parameters, ParamIDs::layer1::delay::division, random.nextFloat());
        setParameterNormalised (parameters, ParamIDs::layer1::delay::modifier, random.nextFloat());
    }
    else
    {
        setParameterNormalised (parameters, ParamIDs::layer1::delay::time, random.nextFloat());
    }

    // Caps the target below 0.86, keeping the drawn feedback short of the top of its range.
    setParameterNormalised (parameters, ParamIDs::layer1::delay::feedback, 0.86f * random.nextFloat());
    setParameterNormalised (parameters, ParamIDs::layer1::delay::pingPong, random.nextBool() ? 1.0f : 0.0f);
    setParameterNormalised (parameters, ParamIDs::layer1::delay::mix, random.nextFloat());
}

void Randomiser::randomizeReverb()
{
    const Action action (*this, sectionBlend(), true, "Randomise Reverb");

    // The engine itself stays; only the controls of the one in use move.
    if (choiceOf<ReverbEngine> (plainValue (ParamIDs::layer1::reverb::engine, 0.0f)) == ReverbEngine::convolution)
    {
        setParameterNormalised (parameters, ParamIDs::layer1::reverb::trim, random.nextBool() ? 1.0f : 0.0f);
        setParameterNormalised (parameters, ParamIDs::layer1::reverb::normalise, random.nextBool() ? 1.0f : 0.0f);
        // Targets run from 0.15 up to 0.85, which leaves out both ends of the level's travel.
        setParameterNormalised (parameters, ParamIDs::layer1::reverb::level, 0.15f + 0.7f * random.nextFloat());
        setParameterNormalised (parameters, ParamIDs::layer1::reverb::cpuSaver, random.nextBool() ? 1.0f : 0.0f);
    }
    else
    {
        setParameterNormalised (parameters, ParamIDs::layer1::reverb::model, random.nextFloat());
        setParameterNormalised (parameters, ParamIDs::layer1::reverb::size, random.nextFloat());
        setParameterNormalised (parameters, ParamIDs::layer1::reverb::damping, random.nextFloat());
        setParameterNormalised (parameters, ParamIDs::layer1::reverb::width, random.nextFloat());
    }

    // Outside the branch because both kinds of reverb use it. The target stays below 0.75, so a
    // draw never aims at a fully wet mix.
    setParameterNormalised (parameters, ParamIDs::layer1::reverb::mix, 0.75f * random.nextFloat());
}

void Randomiser::randomizeCurrentEngine()
{
    // Kept apart from the value because plainValue gives 0 for a missing parameter, which looks
    // the same as the first choice. Without the parameter this method falls back to the granular
    // controls.
    const bool haveMode = parameters.getParameter (ParamIDs::layer1::engine::mode) != nullptr;
    const auto mode = choiceOf<PlaybackMode> (plainValue (ParamIDs::layer1::engine::mode, 0.0f));

    if (haveMode && mode == PlaybackMode::transwave)
    {
        // This branch has its own Action and returns, so only one is opened per call: the count
        // rises by one and there is one undo step.
        const Action action (*this, sectionBlend(), true, "Randomise Transwave Engine");

        for (const char* id : { ParamIDs::layer1::transwave::position, ParamIDs::layer1::transwave::cycle,
                                ParamIDs::layer1::transwave::scan, ParamIDs::layer1::transwave::seam })
            setParameterNormalised (parameters, id, random.nextFloat());

        return;
    }

    // Transwave has already returned, so what is not granular here is handled as spectral.
    const bool granular = ! haveMode || mode == PlaybackMode::granular;
    const Action action (*this, sectionBlend(), true,
                                  granular ? "Randomise Granular Engine" : "Randomise Spectral Engine");

    // One fresh value per parameter, in list order.
    if (granular)
    {
        for (const char* id : { ParamIDs::layer1::grain::position, ParamIDs::layer1::grain::size, ParamIDs::layer1::grain::density,
                                ParamIDs::layer1::grain::scanRate, ParamIDs::layer1::grain::positionJitter,
                                ParamIDs::layer1::grain::pitchJitter, ParamIDs::layer1::grain::stereoSpread })
            setParameterNormalised (parameters, id, random.nextFloat());

        // Only the control on show: Grain spacing or Reverse %.
        if (plainValue (ParamIDs::layer1::grain::spacingMode, 0.0f) >= 0.5f)
            setParameterNormalised (parameters, ParamIDs::layer1::grain::spacing, random.nextFloat());
        else
            setParameterNormalised (parameters, ParamIDs::layer1::grain::reverseProbability, random.nextFloat());
    }
    else
    {
        // Freeze is a performance switch and is left alone.
        for (const char* id : { ParamIDs::layer1::spectral::stretch, ParamIDs::layer1::spectral::windowSize, ParamIDs::layer1::spectral::smear,
                                ParamIDs::layer1::spectral::phaseRandomness, ParamIDs::layer1::spectral::scanRate })
            setParameterNormalised (parameters, id, random.nextFloat());
    }
}

//==============================================================================
void Randomiser::randomizeModulationMatrix()
{
    // Runs at the whole way whatever the amount setting says. Sources and destinations are
    // choices, and moving part of the way between two of them would land on an unrelated one.
    const Action action (*this, 1.0f, true, "Randomise Modulation Matrix");
    drawModulationMatrix();
}

// Needs an Action already open with a blend of 1, since it opens none itself. It reads the old
// slots before it overwrites them, so the scan for performance sources has to stay ahead of the
// writes.
void Randomiser::drawModulationMatrix()
{
    using Source = ModulationSource;
    using Destination = ModulationDestination;

    // Velocity, mod wheel and the amp envelope join the draw only when an
    // enabled slot already uses one of them.
    bool performanceSourcesInUse = false;

    // Stops at the first match, as one enabled slot is enough to admit all three sources.
    for (size_t k = 0; k < ParamIDs::modSlotCount && ! performanceSourcesInUse; ++k)
    {
        if (parameters.getRawParameterValue (ParamIDs::modSlotSource[k]) == nullptr)
            continue;

        const int source = choiceIndex (plainValue (ParamIDs::modSlotSource[k], 0.0f));
        // A disabled slot does not count, even if its source is still set to velocity.
        performanceSourcesInUse = plainValue (ParamIDs::modSlotEnabled[k], 0.0f) >= 0.5f
                                  && (source == (int) Source::velocity || source == (int) Source::modWheel
                                      || source == (int) Source::ampEnvelope);
    }

    // The step sequencers are never drawn.
    std::array<int, modulationSourceCount> sources {};
    // Counts the filled part of the array: 8 entries, or 11 with the performance sources. Draws
    // must use this count, because the rest of the array is zeros.
    int numSources = 0;

    for (const auto source : { Source::lfo1, Source::lfo2, Source::lfo3, Source::lfo4,
                               Source::wander, Source::ramble, Source::meander, Source::deviate })
        sources[(size_t) numSources++] = (int) source;

    if (performanceSourcesInUse)
        for (const auto source : { Source::velocity, Source::modWheel, Source::ampEnvelope })
            sources[(size_t) numSources++] = (int) source;

    const bool spacingShown = plainValue (ParamIDs::layer1::grain::spacingMode, 0.0f) >= 0.5f;
    const bool delaySynced = choiceOf<TimingMode> (plainValue (ParamIDs::layer1::delay::mode, 0.0f)) == TimingMode::sync;
    // Read at the time of the draw. When randomizePlugin calls this, the engine has already been
    // mutated, so routes suit the new engine and not the old one.
    const auto engine = choiceOf<PlaybackMode> (plainValue (ParamIDs::layer1::engine::mode, 0.0f));

    // Only what the current engine, spacing switch and delay mode listen to;
    // never the layer's level and pan or the loop region.
    const auto allowed = [&] (int d)
    {
        // There is no default case. A destination without a case here falls out of the switch and
        // is refused by the final return, so a new one has to be listed before it can be drawn.
        switch ((Destination) d)
        {
            case Destination::layerGain:
            case Destination::layerPan:
            case Destination::loopShift:
            case Destination::loopStart:
            case Destination::loopEnd:
                return false;

            case Destination::grainSize:
            case Destination::density:
            case Destination::scan:
            case Destination::position:
            case Destination::positionJitter:
            case Destination::pitchJitter:
            case Destination::spread:
                return engine == PlaybackMode::granular;
            // Reverse and spacing exclude each other, as do the two delay times below, so a route
            // does not go to the control that is not in use.
            case Destination::reversePercent:
                return engine == PlaybackMode::granular && ! spacingShown;
            case Destination::grainSpacing:
                return engine == PlaybackMode::granular && spacingShown;

            case Destination::spectralStretch:
            case Destination::spectralSmear:
            case Destination::spectralPhaseChaos:
            case Destination::spectralScan:
                return engine == PlaybackMode::spectral;

            case Destination::transwavePosition:
            case Destination::transwaveCycle:
            case Destination::transwaveScan:
                return engine == PlaybackMode::transwave;

            case Destination::delayFreeTime:
                return ! delaySynced;
            case Destination::delaySyncedDivisions:
                return delaySynced;

            // These do not depend on the engine, the spacing switch or the delay mode. They also
            // keep the destination list from being empty, which the nextInt call on its size
            // relies on.
            case Destination::filterCutoff:
            case Destination::filterResonance:
            case Destination::filterDrive:
            case Destination::delayFeedback:
            case Destination::delayMix:
            case Destination::reverbSize:
            case Destination::reverbDamping:
            case Destination::reverbWidth:
            case Destination::reverbMix:
            case Destination::irLevel:
            case Destination::coarseTune:
            case Destination::fineTune:
            case Destination::layerWidth:
            case Destination::lfo1Rate:
            case Destination::lfo2Rate:
            case Destination::lfo3Rate:
            case Destination::lfo4Rate:
                return true;

            case Destination::none:
                return false;
        }

        return false;
    };

    std::array<int, modulationDestinationCount> destinations {};
    int numDestinations = 0;

    for (int d = 1; d < (int) modulationDestinationCount; ++d)
        if (allowed (d))
            destinations[(size_t) numDestinations++] = d;

    // nextInt (16) gives 0 to 15, so between 1 and 16 slots are filled. A draw of 4 fills slots 0
    // to 4 and clears those from 5 on.
    const int filledSlots = random.nextInt (16) + 1;

    for (size_t k = 0; k < ParamIDs::modSlotCount; ++k)
    {
        if ((int) k < filledSlots)
        {
            // Drawn independently for each slot, so two slots may share a source, a destination or
            // both.
            const int source = sources[(size_t) random.nextInt (numSources)];
            const int destination = destinations[(size_t) random.nextInt (numDestinations)];

            // Never so shallow that the route cannot be heard.
            float amount = 2.0f * random.nextFloat() - 1.0f;
            // Small amounts keep their sign and are pushed out to 0.12: a draw of 0.53 gives 0.06
            // and becomes 0.12, while 0.47 gives -0.06 and becomes -0.12. Exactly zero goes to the
            // positive side.
            if (std::abs (amount) < 0.12f)
                amount = amount < 0.0f ? -0.12f : 0.12f;

            // The route is written first and the switch last, so a slot that was off does not come
            // on with its old source, destination or amount.
            setPlainValue (ParamIDs::modSlotSource[k], (float) source);
            setPlainValue (ParamIDs::modSlotDestination[k], (float) destination);
            setPlainValue (ParamIDs::modSlotAmount[k], amount);
            setPlainValue (ParamIDs::modSlotEnabled[k], 1.0f);
        }
        else
        {
            // The reverse order of the filled case: the slot goes off before its route is cleared.
            setPlainValue (ParamIDs::modSlotEnabled[k], 0.0f);
            setPlainValue (ParamIDs::modSlotSource[k], (float) Source::off);
            setPlainValue (ParamIDs::modSlotDestination[k], (float) Destination::none);
            setPlainValue (ParamIDs::modSlotAmount[k], 0.0f);
        }
    }
}

//==============================================================================
void Randomiser::randomizePlugin (Strength strength)
{
    const bool wild = strength != Strength::mild && strength != Strength::medium;
    const char* name = strength == Strength::mild     ? "Mild Mutation"
                       : strength == Strength::medium ? "Medium Mutation"
                                                      : "Wild Randomise";
    // Only the nudging strengths use this. Wild takes the drawn number itself as the new value.
    const float amount = strength == Strength::mild ? mildShare : mediumShare;

    {
        // The blend is 1 because mutate works out the final value itself; a smaller blend would
        // shrink the change a second time. The section amount setting therefore plays no part
        // here.
        const Action action (*this, 1.0f, true, name);

        // Wild draws every value afresh; mild and medium nudge each one up or
        // down by at most their share of its range.
        const auto mutate = [&] (const char* id)
        {
            auto* parameter = parameters.getParameter (id);
            // Returns before drawing, so an absent parameter uses up no random number.
            if (parameter == nullptr)
                return;

            const float current = parameter->getValue();
            const float r = random.nextFloat();
            // r maps to -1..1 and is scaled by the share. Medium with 0.95 and r = 0.9 gives 0.95
            // + 0.8 * 0.28 = 1.174, clamped to 1.0; mild with 0.5 and r = 0.25 gives 0.46.
            setParameterNormalised (parameters, id,
                                    wild ? r : juce::jlimit (0.0f, 1.0f, current + (2.0f * r - 1.0f) * amount));
        };

        // The engine first: only its own parameters move with it.
        mutate (ParamIDs::layer1::engine::mode);
        // Read back after the mutation, so it is the engine now selected. Without a mode parameter
        // it is empty, which matches no group, and the loop then skips the parameters of all three
        // engines.
        const auto engine = parameters.getParameter (ParamIDs::layer1::engine::mode) != nullptr
                                ? std::optional (choiceOf<PlaybackMode> (plainValue (ParamIDs::layer1::engine::mode, 0.0f)))
                                : std::nullopt;

        // The order of this list decides which parameter gets which draw. Skipped ones draw
        // nothing, so reordering or adding entries changes the result for a given seed.
        for (const char* id : ParamIDs::allParameterIDs)
        {
            if (isKeptByWholeRandomise (id) || isMatrixSlotParameter (id))
                continue;

            const auto group = engineGroupOf (id);
            if (group.has_value() && group != engine)
                continue;

            mutate (id);
        }

        // Comes after the loop so that it sees the newly drawn settings. The loop left the slots
        // alone, so the check for performance sources still sees the routes from before this
        // action.
        drawModulationMatrix();

        // The region must stay playable: an end at or before its start gets
        // a region of 0.2 from the start (moved down to 0.65 when it is
        // too close to the end of the sample).
        const float start = plainValue (ParamIDs::layer1::sample::start, 0.0f);
        const float end = plainValue (ParamIDs::layer1::sample::end, 0.0f);

        // The margin also catches a region that is barely open: start 0.5 with end 0.5005 counts
        // as closed and gets an end of 0.7.
        if (start + 0.001f >= end)
        {
            // Start 0.6 with end 0.4 keeps its start and ends at 0.8. Start 0.9 with end 0.3
            // becomes 0.65 to 0.85. A start of exactly 0.8 stays and ends at 1.0. These writes are
            // still inside the Action, so one undo step covers them.
            const float newStart = start > 0.8f ? 0.65f : start;
            setPlainValue (ParamIDs::layer1::sample::start, newStart);
            setPlainValue (ParamIDs::layer1::sample::end, std::min (newStart + 0.2f, 1.0f));
        }
    }

    // Called after the block has closed, so the Action has released its lock, restored the blend
    // and recorded its changes before the callback runs.
    if (changed != nullptr)
        changed();
}

//==============================================================================
bool Randomiser::isGrainSpacingMode() const
{
    return plainValue (ParamIDs::layer1::grain::spacingMode, 0.0f) >= 0.5f;
}

void Randomiser::toggleGrainSpacingMode()
{
    {
        // Read before the write because it decides both the new value and the label. The label
        // names the control about to appear: when spacing is on, the switch goes to 0 and the step
        // reads "Show Reverse".
        const bool on = isGrainSpacingMode();
        const Action action (*this, 1.0f, false, on ? "Show Reverse" : "Show Grain Spacing");
        setParameterNormalised (parameters, ParamIDs::layer1::grain::spacingMode, on ? 0.0f : 1.0f);
    }

    // Outside the block for the same reason as in randomizePlugin: the Action must have ended
    // before the callback runs.
    if (changed != nullptr)
        changed();
}
} // namespace Kelmora
