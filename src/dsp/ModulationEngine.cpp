/*
 * Runs the modulation sources once per chunk and returns a copy of the parameter snapshot with the
 * routed parameters moved. process() applies transport and MIDI events first, then works out the
 * LFO rate offsets, advances the sources and sums the matrix slots into one offset per
 * destination. Offsets act on normalised positions, so a skewed range is travelled as its control
 * shows it. LFO rates are the exception in timing: their offsets use the source values left by the
 * previous chunk, because the LFOs need their rates before they can advance. Source values,
 * sequencer steps and destination positions are also published as relaxed atomics for the getters
 * at the end.
 */
#include "dsp/ModulationEngine.h"

#include "core/ParameterModulation.h"
#include "core/ParameterTable.h"
#include "dsp/VoiceRules.h"

#include <algorithm>
#include <cmath>

namespace Kelmora
{
namespace
{
    constexpr double fallbackTempo = 120.0;

    // Beats of the long note values: 1/1 .. 1/64, then 2 to 64 bars.
    constexpr std::array<double, choiceNames<LongDivision>.size()> divisionBeats { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625,
                                                                                8.0, 16.0, 32.0, 64.0, 128.0, 256.0 };
    // Beats of the sequencer step rates, shortest first: 1/64 .. 1/2.
    constexpr std::array<double, choiceNames<StepRate>.size()> stepBeats { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0 };

    // Every range and skew below is the parameter table's: the rows say which
    // destination moves which parameter, in which range.
    using ParameterTable::modulatedFloats;

    // The range an LFO rate is modulated in, and the rate parameter's own range
    // (in which the rate destinations are shown).
    constexpr auto& lfoRateRow = *ParameterTable::rowModulatedBy (ModulationDestination::lfo1Rate);
    // The four LFOs share the first LFO's row, so one set of limits and one skew serves them all.
    constexpr float lfoRateLow = lfoRateRow.modulatedStart(), lfoRateHigh = lfoRateRow.modulatedEnd();
    constexpr float lfoRateSkew = lfoRateRow.modulatedSkew();
    constexpr float lfoRateParameterLow = lfoRateRow.start, lfoRateParameterHigh = lfoRateRow.end;
    constexpr float lfoRateParameterSkew = lfoRateRow.skew();

    // The synced delay division moves over the note values of its list, in whole steps.
    constexpr auto& syncedDivisionRow = *ParameterTable::rowModulatedBy (ModulationDestination::delaySyncedDivisions);
    constexpr int lastSyncedDivision = (int) syncedDivisionRow.choices.size() - 1;

    // The loop region's latest start.
    constexpr float regionLength = ParameterTable::minimumRegionLength;
    // Leaves room for the shortest region behind the start, so that the end can stay inside the
    // sample.
    constexpr float latestRegionStart = 1.0f - regionLength;

    // Code below tests for a range between these two and subtracts the first to get an LFO index,
    // so the four rate destinations must stay consecutive and in LFO order.
    constexpr int firstLfoRate = (int) ModulationDestination::lfo1Rate;
    constexpr int lastLfoRate = (int) ModulationDestination::lfo4Rate;

    // A tempo that is NaN, infinite, zero or negative is replaced, which keeps the divisions by it
    // finite and positive.
    double tempoOf (double bpm) noexcept
    {
        return std::isfinite (bpm) && bpm > 0.0 ? bpm : fallbackTempo;
    }

    // A factor on the length of a note, not on its rate: a dotted quarter lasts 1.5 beats, a
    // quarter triplet two thirds of a beat.
    double feelFactor (Feel modifier) noexcept
    {
        return modifier == Feel::dotted ? 1.5 : (modifier == Feel::triplet ? 2.0 / 3.0 : 1.0);
    }

    // 0..1, with NaN read as 0.
    float unitClamp (float x) noexcept
    {
        return x > 0.0f ? std::min (x, 1.0f) : 0.0f;
    }

    // The fractional part in 0..1 (a value that rounds up to 1 counts as 0).
    float fractionalPart (double x) noexcept
    {
        double f = x - std::floor (x);
        if (f < 0.0)
            f += 1.0;
        const auto p = (float) f;
        return p < 1.0f ? p : 0.0f;
    }

    // Position of a plain value in a skewed range, 0..1.
    float toNormalised (float value, float start, float end, float skew) noexcept
    {
        // A skew below 1 gives the low end of the range more room. In 0 to 100 with skew 0.5, the
        // value 25 is at 0.25 of the span and at position 0.5.
        float p = std::clamp ((value - start) / (end - start), 0.0f, 1.0f);
        if (skew != 1.0f)
            p = std::pow (p, skew);
        return p;
    }

    // The inverse of toNormalised: q to the power 1 / skew. With skew 0.5, position 0.5 gives 0.25
    // of the span. Position 0 skips the logarithm, which has no finite value there.
    float fromNormalised (float q, float start, float end, float skew) noexcept
    {
        if (skew != 1.0f && q > 0.0f)
            q = std::exp (std::log (q) / skew);
        return start + (end - start) * q;
    }

    // Carries both results of a move, since the matrix writes the value into the snapshot and
    // publishes the position.
    struct Moved
    {
        float value;    // plain, inside the range
        float position; // 0..1 in the range
    };

    // A value at normalised position p moved by an offset in the normalised
    // space of its range. With no offset the value only comes back clamped
    // into the range, so a field that no route reaches reads exactly as its
    // parameter.
    Moved moveFrom (float value, float p, float start, float end, float skew, float offset) noexcept
    {
        if (offset == 0.0f)
            return { std::clamp (value, start, end), p };
        // In 0 to 100 with skew 0.5, the value 25 is at position 0.5; an offset of 0.25 takes it
        // to 0.75, which is the value 56.25.
        const float q = std::clamp (p + offset, 0.0f, 1.0f);
        return { fromNormalised (q, start, end, skew), q };
    }

    Moved moveInRange (float value, float start, float end, float skew, float offset) noexcept
    {
        return moveFrom (value, toNormalised (value, start, end, skew), start, end, skew, offset);
    }

    // Gives -1 for a source that is not a wander, which routeScale() uses to tell the kinds apart.
    constexpr int wanderIndexOfSource (int source) noexcept
    {
        for (int k = 0; k < (int) wanderSourceNumbers.size(); ++k)
            if (wanderSourceNumbers[(size_t) k] == source)
                return k;
        return -1;
    }

    // Number 0 on either side means the slot is not routed. The upper bounds matter as well,
    // because the matrix uses the destination as an array index. The amount is not looked at, so a
    // slot with amount 0 still marks its destination as active.
    bool slotCounts (const MatrixSlotParameters& slot) noexcept
    {
        return slot.enabled && slot.source >= 1 && slot.source < (int) modulationSourceCount
               && slot.destination >= 1 && slot.destination < (int) modulationDestinationCount;
    }
} // namespace

// The pattern levels are zeroed here and not in reset(), which leaves the last pattern on show.
ModulationEngine::ModulationEngine (juce::int64 seed) : random (seed)
{
    for (auto& steps : publishedLevels)
        for (auto& level : steps)
            level.store (0, std::memory_order_relaxed);
    clearReadBacks();
}

// Every read-back but the sequencers' pattern levels, which keep showing the
// last pattern.
void ModulationEngine::clearReadBacks() noexcept
{
    for (auto& step : publishedSteps)
        step.store (0, std::memory_order_relaxed);
    for (auto& value : sourceValues)
        value.store (0.0f, std::memory_order_relaxed);
    for (auto& value : destinationValues)
        value.store (0.0f, std::memory_order_relaxed);
    for (auto& active : destinationActive)
        active.store (false, std::memory_order_relaxed);
}

//==============================================================================
void ModulationEngine::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The floor keeps the rate usable as a divisor when chunk lengths are turned into seconds.
    sampleRate = std::max (spec.sampleRate, 1.0);
    reset();
}

// Returns the sources to rest but does not reseed the random generator, so the LFOs start from
// fresh random values after each reset. The position memos may stay, as they depend on parameter
// values alone.
void ModulationEngine::reset()
{
    wanderValues = {};
    wanderTargets = {};
    wanderCountdowns = {};
    sequencers = {};
    heldNotes.reset();
    velocity = 0.0f;
    modWheel = 0.0f;
    ampEnvelope = 0.0f;
    clearReadBacks();

    for (auto& lfo : lfos)
    {
        const float a = 2.0f * random.nextFloat() - 1.0f;
        const float b = 2.0f * random.nextFloat() - 1.0f;
        lfo.cyclePhase = 0.0;
        // No fade-in after a reset: a fade starts from 0 only through restartLfo().
        lfo.fadeLevel = 1.0f;
        lfo.heldValue = lfo.fromValue = lfo.output = a;
        lfo.toValue = b;
        lfo.randomValid = true;
    }
}

// The order matters. Restarts must come before the sources advance, the rate offsets must be ready
// for the LFOs, and updateSources() must have filled lfoRatesHz before the matrix reports those
// rates.
LayerParameterSnapshot ModulationEngine::process (const LayerParameterSnapshot& snapshot, const juce::MidiBuffer& midi,
                                                  double bpm, int numSamples, bool transportStarted)
{
    if (transportStarted)
        handleTransportStart (snapshot.modulation);
    handleMidi (midi, snapshot.modulation);
    const auto lfoRateOffsets = collectLfoRateOffsets (snapshot);
    updateSources (snapshot, bpm, std::max (numSamples, 1), lfoRateOffsets);
    return applyMatrixAtRates (snapshot, lfoRatesHz);
}

//==============================================================================
void ModulationEngine::handleTransportStart (const ModulationParameters& parameters)
{
    for (size_t s = 0; s < sequencers.size(); ++s)
    {
        if (parameters.sequencers[s].sync)
        {
            // A countdown of 0 makes updateSequencers() load a full step length, so step 0 is
            // played from its beginning and not skipped.
            sequencers[s].step = 0;
            sequencers[s].countdown = 0.0;
        }
    }
    for (size_t k = 0; k < lfos.size(); ++k)
        if (parameters.lfos[k].playSync)
            restartLfo ((int) k, parameters.lfos[k]);
}

// Puts an LFO at the start of its cycle. Clearing randomValid makes the random shapes draw a new
// value on the next update. The zeroed output matters to the smooth random shape, which glides on
// from it; the other shapes overwrite it.
void ModulationEngine::restartLfo (int index, const LfoParameters& parameters)
{
    auto& lfo = lfos[(size_t) index];
    lfo.cyclePhase = 0.0;
    lfo.fadeLevel = parameters.fade > 0.0f ? 0.0f : 1.0f;
    lfo.output = 0.0f;
    lfo.randomValid = false;
}

// Applies the chunk's events in one go before the sources advance, so positions inside the chunk
// have no effect. The last note-on sets the velocity, and a note that starts and ends within the
// chunk leaves the envelope's gate closed.
void ModulationEngine::handleMidi (const juce::MidiBuffer& midi, const ModulationParameters& parameters)
{
    using VoiceRules::NoteEventKind;

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const int numBytes = metadata.numBytes;
        const auto event = VoiceRules::parseNoteEvent (data, numBytes);

        switch (event.kind)
        {
            case NoteEventKind::noteOn:
                heldNotes.set ((size_t) std::clamp (event.note, 0, 127));
                velocity = (float) event.velocity / 127.0f;
                // An LFO set to follow the transport ignores notes, even if retrigger is on as
                // well.
                for (size_t k = 0; k < lfos.size(); ++k)
                    if (parameters.lfos[k].retrigger && ! parameters.lfos[k].playSync)
                        restartLfo ((int) k, parameters.lfos[k]);
                for (size_t k = 0; k < wanderValues.size(); ++k)
                {
                    if (parameters.wanders[k].retrigger)
                    {
                        wanderValues[k] = 0.0f;
                        wanderTargets[k] = 0.0f;
                        // With the countdown at 0, the next update draws a new target at once and
                        // the value glides there from 0.
                        wanderCountdowns[k] = 0.0;
                    }
                }
                break;

            case NoteEventKind::noteOff:
                heldNotes.reset ((size_t) std::clamp (event.note, 0, 127));
                // The velocity outlasts single releases: with two notes held, letting one go keeps
                // the last velocity until the other ends too.
                if (heldNotes.none())
                    velocity = 0.0f;
                break;

            case NoteEventKind::allNotesOff:
                heldNotes.reset();
                velocity = 0.0f;
                break;

            case NoteEventKind::other:
                // Controller 1 on any channel. The masks keep the data within 7 bits, so 64 gives
                // about 0.504 and 127 gives 1.
                if (numBytes >= 3 && (data[0] & 0xf0) == 0xb0 && (data[1] & 0x7f) == 1)
                    modWheel = (float) (data[2] & 0x7f) / 127.0f;
                break;
        }
    }
}

//==============================================================================
double ModulationEngine::synchronisedRateHz (LongDivision division, Feel modifier, double bpm)
{
    // Clamping keeps an out-of-range division from indexing past the table. A dotted quarter at
    // 120 bpm lasts 1 * 1.5 * 60 / 120 = 0.75 s, a rate of about 1.33 Hz.
    const auto listed = std::clamp (division, LongDivision::whole, lastChoice<LongDivision>);
    const double beats = divisionBeats[(size_t) indexOf (listed)] * feelFactor (modifier);
    const double period = beats * 60.0 / tempoOf (bpm);
    return period > 0.0 ? 1.0 / period : 1.0;
}

// Remembers the last conversion to spare the power function while a parameter stands still. The
// value is the only key, so one memo must always be used with the same range and skew. A linear
// range bypasses the memo, as it needs no power.
float ModulationEngine::PositionMemo::positionOf (float value, float start, float end, float skew) noexcept
{
    if (skew == 1.0f)
        return toNormalised (value, start, end, skew);
    // Written as a negated equality so that NaN, which equals nothing, never counts as a hit.
    if (! (value == lastValue))
    {
        lastValue = value;
        lastPosition = toNormalised (value, start, end, skew);
    }
    return lastPosition;
}

// The rate in Hz before modulation comes from the note value or the rate parameter. The result
// always ends up inside the modulated range, so a very long synced division runs no slower than
// that range's lower limit.
double ModulationEngine::lfoRateHz (size_t index, const LfoParameters& lfo, double tempo, float offset)
{
    const double base = lfo.sync ? synchronisedRateHz (lfo.division, lfo.modifier, tempo)
                                 : std::max ((double) lfo.rate, 0.001);
    if (offset == 0.0f)
        return std::clamp (base, (double) lfoRateLow, (double) lfoRateHigh);
    const auto p = lfoBasePositions[index].positionOf ((float) base, lfoRateLow, lfoRateHigh, lfoRateSkew);
    return moveFrom ((float) base, p, lfoRateLow, lfoRateHigh, lfoRateSkew, offset).value;
}

// Gives -1 to 1 for a phase of any size. The random shapes draw when the cycle wraps or after a
// restart, and a chunk that spans several cycles still draws once.
float ModulationEngine::shapeValue (LfoShape shape, double phase, LfoRuntime& lfo, bool cycleWrapped, juce::Random& random)
{
    const float p = fractionalPart (phase);
    switch (shape)
    {
        // Starts at -1, peaks at 1 in the middle of the cycle and is back at 0 at p = 0.75.
        case LfoShape::triangle: return 1.0f - 4.0f * std::abs (p - 0.5f);
        case LfoShape::sawUp: return 2.0f * p - 1.0f;
        case LfoShape::sawDown: return 1.0f - 2.0f * p;
        case LfoShape::square: return p < 0.5f ? 1.0f : -1.0f;
        case LfoShape::sampleAndHold:
            if (cycleWrapped || ! lfo.randomValid)
            {
                lfo.heldValue = 2.0f * random.nextFloat() - 1.0f;
                lfo.randomValid = true;
            }
            return lfo.heldValue;
        case LfoShape::smoothRandom:
            if (cycleWrapped || ! lfo.randomValid)
            {
                lfo.fromValue = lfo.toValue;
                lfo.toValue = 2.0f * random.nextFloat() - 1.0f;
                lfo.randomValid = true;
            }
            // The smoothstep weight p * p * (3 - 2p) leaves and arrives with slope 0: p = 0.25
            // covers about 16 percent of the way, p = 0.5 exactly half.
            return lfo.fromValue + (lfo.toValue - lfo.fromValue) * p * p * (3.0f - 2.0f * p);
        case LfoShape::sine:
        default:
            return std::sin (juce::MathConstants<float>::twoPi * p);
    }
}

void ModulationEngine::updateSources (const LayerParameterSnapshot& snapshot, double bpm, int numSamples,
                                      const std::array<float, 4>& lfoRateOffsets)
{
    numSamples = std::max (numSamples, 1);
    // The sequencers get the raw bpm and apply a fallback of their own, 0.5 s per beat, which is
    // the same 120 bpm.
    const double tempo = tempoOf (bpm);
    const double blockSeconds = (double) numSamples / sampleRate;

    updateLfos (snapshot.modulation, tempo, blockSeconds, lfoRateOffsets);
    updateWanderingSources (snapshot.modulation, tempo, numSamples, blockSeconds);
    updateSequencers (snapshot.modulation, bpm, numSamples, blockSeconds);
    updatePerformanceSources (snapshot, blockSeconds);
}

void ModulationEngine::updateLfos (const ModulationParameters& parameters, double tempo, double blockSeconds,
                                   const std::array<float, 4>& lfoRateOffsets)
{
    for (size_t k = 0; k < lfos.size(); ++k)
    {
        const auto& p = parameters.lfos[k];
        auto& lfo = lfos[k];

        const double rate = lfoRateHz (k, p, tempo, lfoRateOffsets[k]);
        lfoRatesHz[k] = rate;
        const double raw = lfo.cyclePhase + rate * blockSeconds;
        // At phase 0.9, a rate of 5 Hz and a chunk of 50 ms give 1.15: the floor rises from 0 to
        // 1, the cycle has wrapped and phase 0.15 remains.
        const bool cycleWrapped = std::floor (raw) > std::floor (lfo.cyclePhase);
        double cyclePhase = raw - std::floor (raw);
        if (cyclePhase < 0.0)
            cyclePhase += 1.0;
        lfo.cyclePhase = cyclePhase < 1.0 ? cyclePhase : 0.0;

        // The phase parameter is added for reading and not stored, so turning it shifts the shape
        // without disturbing the running cycle.
        const float v = shapeValue (p.shape, (double) p.phase + lfo.cyclePhase, lfo, cycleWrapped, random);

        if (p.shape == LfoShape::smoothRandom)
        {
            // The time constant runs from 2 ms to 1.5 s. The step 1 - exp(-time / tau) depends on
            // the chunk's duration, so the glide keeps its speed when the chunk size changes.
            const double tau = 0.002 + 1.498 * (double) unitClamp (p.randomSmoothness);
            if (! std::isfinite (lfo.output))
                lfo.output = v;
            lfo.output += (v - lfo.output) * (float) (1.0 - std::exp (-blockSeconds / tau));
        }
        else
        {
            lfo.output = v;
        }

        // A linear fade: with a fade of 2 s, a 10 ms chunk adds 0.005. Once at 1 the level stays
        // there until a restart, and setting the fade to 0 opens it at once.
        if (p.fade > 0.0f && lfo.fadeLevel < 1.0f)
            lfo.fadeLevel = (float) std::min (1.0, (double) lfo.fadeLevel + blockSeconds / (double) p.fade);
        else
            lfo.fadeLevel = 1.0f;

        float value = lfo.output * lfo.fadeLevel;
        // Maps -1..1 onto 0..1 after the fade, so a level of 0 puts a unipolar LFO at 0.5.
        if (p.unipolar)
            value = value * 0.5f + 0.5f;
        publishSource (lfoSourceNumbers[k], std::clamp (value, -1.0f, 1.0f));
    }
}

void ModulationEngine::updateWanderingSources (const ModulationParameters& parameters, double tempo, int numSamples,
                                               double blockSeconds)
{
    for (size_t k = 0; k < wanderValues.size(); ++k)
    {
        const auto& p = parameters.wanders[k];
        double rate = p.sync ? synchronisedRateHz (p.division, p.modifier, tempo) : std::max ((double) p.rate, 0.01);
        // Also covers the synced case, keeping the divisions by the rate below finite.
        rate = std::max (rate, 0.00001);

        auto& countdown = wanderCountdowns[k];
        // Counted in samples: at 48 kHz a rate of 2 Hz draws a new target each 24000 samples. The
        // overshoot stays in the countdown, so the draws keep their average rate whatever the
        // chunk size.
        countdown -= numSamples;
        if (countdown <= 0.0)
        {
            float r = 2.0f * random.nextFloat() - 1.0f;
            if (p.unipolar)
                r = r * 0.5f + 0.5f;
            // Range and polarity are applied at the draw, so changing them takes effect with the
            // next target.
            wanderTargets[k] = r * p.range;
            countdown += sampleRate / rate;
            // A period shorter than the chunk draws once per chunk; the time it
            // falls behind is not carried over, so slowing down later takes
            // effect at once.
            countdown = std::max (countdown, 0.0);
        }

        // The glide scales with the period: at 1 Hz the time constant runs from 0.01 to 0.65 s,
        // and smoothness 0.5 gives 0.33 s. At high rates the floors of 5 and 20 ms take over.
        const double shortest = std::max (0.01 / rate, 0.005);
        const double longest = std::max (0.65 / rate, 0.02);
        const double tau = (longest - shortest) * (double) unitClamp (p.smoothness) + shortest;
        wanderValues[k] += (wanderTargets[k] - wanderValues[k]) * (float) (1.0 - std::exp (-blockSeconds / tau));

        publishSource (wanderSourceNumbers[k], std::clamp (wanderValues[k], -1.0f, 1.0f));
    }
}

void ModulationEngine::updateSequencers (const ModulationParameters& parameters, double bpm, int numSamples,
                                         double blockSeconds)
{
    const double secondsPerBeat = std::isfinite (bpm) && bpm > 0.0 ? 60.0 / bpm : 0.5;

    for (size_t s = 0; s < sequencers.size(); ++s)
    {
        const auto& p = parameters.sequencers[s];
        auto& seq = sequencers[s];
        const int length = std::clamp (p.length, ParameterLayout::fewestSteps, (int) ParamIDs::sequencerStepCount);

        // After the pattern is shortened, the position wraps into it: step 9 of a pattern now 8
        // long becomes step 1.
        if (seq.step >= length)
            seq.step %= length;

        const double beats = stepBeats[(size_t) indexOf (std::clamp (p.division, StepRate::sixtyFourth, lastChoice<StepRate>))];
        // In samples: a 1/16 step of 0.25 beats at 120 bpm and 48 kHz lasts 6000. The floor of 1
        // guarantees that the loop below ends.
        const double stepLength = std::max (1.0, sampleRate * secondsPerBeat * beats * feelFactor (p.modifier));

        // True after a reset or a transport start, since the loop below always leaves a positive
        // countdown. A new step length otherwise takes hold from the next step on.
        if (seq.countdown <= 0.0)
            seq.countdown = stepLength;

        if (p.autoRandom)
        {
            if (! seq.autoActive)
            {
                // Automatic patterns begin as a copy of the written one and are redrawn when the
                // sequence comes round to step 0. The written steps are not changed, so switching
                // the mode off brings them back.
                for (size_t i = 0; i < seq.autoPattern.size(); ++i)
                    seq.autoPattern[i] = std::clamp (p.steps[i], 0, 7);
                seq.autoActive = true;
            }
        }
        else
        {
            seq.autoActive = false;
        }

        seq.countdown -= numSamples;
        // A chunk may pass several steps. With 6000 samples per step and 1000 left, a chunk of
        // 8000 advances two steps and leaves 5000, so no time is lost between chunks.
        while (seq.countdown <= 0.0)
        {
            seq.step = (seq.step + 1) % length;
            seq.countdown += stepLength;
            if (seq.step == 0 && p.autoRandom)
                for (auto& level : seq.autoPattern)
                    level = random.nextInt (8);
        }

        const auto& pattern = seq.autoActive ? seq.autoPattern : p.steps;
        for (size_t i = 0; i < pattern.size(); ++i)
            publishedLevels[s][i].store (std::clamp (pattern[i], 0, 7), std::memory_order_relaxed);

        const float level = (float) std::clamp (pattern[(size_t) seq.step], 0, 7);
        // Levels 0 to 7 map to 0..1 or to -1..1. The bipolar form has no exact zero: levels 3 and
        // 4 give about -0.14 and 0.14.
        const float target = p.bipolar ? 2.0f * level / 7.0f - 1.0f : level / 7.0f;
        const float smooth = unitClamp (p.smooth);
        // Below this limit the value jumps to the step. Above it, the time constant grows from
        // about 2 ms to 250 ms.
        if (smooth <= 0.0001f)
            seq.value = target;
        else
            seq.value += (target - seq.value) * (float) (1.0 - std::exp (-blockSeconds / ((double) smooth * 0.248 + 0.002)));

        publishedSteps[s].store (seq.step, std::memory_order_relaxed);
        publishSource (sequencerSourceNumbers[s], std::clamp (seq.value, -1.0f, 1.0f));
    }
}

// The envelope is a straight ramp gated by the held notes, with attack and release as the seconds
// for the full way. With a release of 0.5 s, a 10 ms chunk lowers it by 0.02. The 1 ms floor
// avoids dividing by zero.
void ModulationEngine::updatePerformanceSources (const LayerParameterSnapshot& snapshot, double blockSeconds)
{
    const float target = heldNotes.any() ? 1.0f : 0.0f;
    if (ampEnvelope < target)
        ampEnvelope = std::min (target, ampEnvelope + (float) (blockSeconds / std::max ((double) snapshot.attack, 0.001)));
    else
        ampEnvelope = std::max (target, ampEnvelope - (float) (blockSeconds / std::max ((double) snapshot.release, 0.001)));

    publishSource ((int) ModulationSource::velocity, std::clamp (velocity, 0.0f, 1.0f));
    publishSource ((int) ModulationSource::modWheel, std::clamp (modWheel, 0.0f, 1.0f));
    publishSource ((int) ModulationSource::ampEnvelope, std::clamp (ampEnvelope, 0.0f, 1.0f));
}

//==============================================================================
float ModulationEngine::routeScale (const ModulationParameters& parameters, int source) const
{
    if (source >= 1 && source <= (int) ParamIDs::lfoCount)
        return parameters.lfos[(size_t) (source - 1)].unipolar ? 0.5f : 1.0f;
    if (const int k = wanderIndexOfSource (source); k >= 0)
        return parameters.wanders[(size_t) k].unipolar ? 0.5f : 1.0f;
    return 1.0f;
}

// Sums the routes into each LFO's rate, with those that form a feedback loop kept apart from the
// rest. If LFO 1 drives the rate of LFO 2 and LFO 2 that of LFO 1, both routes belong to a loop.
std::array<float, 4> ModulationEngine::collectLfoRateOffsets (const LayerParameterSnapshot& snapshot) const
{
    const auto& parameters = snapshot.modulation;
    constexpr int numLfos = (int) ParamIDs::lfoCount;

    // i -> j: LFO i drives the rate of LFO j (directly or through others).
    bool drives[numLfos][numLfos] {};
    for (const auto& slot : parameters.slots)
    {
        // A route with amount 0 has no influence, so it must not make a loop out of other routes.
        if (! slot.enabled || slot.amount == 0.0f || slot.source < 1 || slot.source > numLfos
            || slot.destination < firstLfoRate || slot.destination > lastLfoRate)
            continue;
        const int i = slot.source - 1;
        const int j = slot.destination - firstLfoRate;
        if (i != j)
            drives[i][j] = true;
    }
    // Extends direct links to indirect ones: if i drives m and m drives j, then i drives j. The
    // middle LFO must be the outermost loop, or longer chains could be missed in a single pass.
    for (int m = 0; m < numLfos; ++m)
        for (int i = 0; i < numLfos; ++i)
            if (drives[i][m])
                for (int j = 0; j < numLfos; ++j)
                    if (drives[m][j])
                        drives[i][j] = true;

    std::array<float, 4> loopSums {}, plainSums {};
    for (const auto& slot : parameters.slots)
    {
        if (! slotCounts (slot) || slot.destination < firstLfoRate || slot.destination > lastLfoRate)
            continue;
        const int j = slot.destination - firstLfoRate;
        if (slot.source == j + 1)
            continue; // an LFO's route to its own rate does nothing

        const float x = readSource (slot.source) * slot.amount * routeScale (parameters, slot.source);
        // The source number is tested first, since a source that is not an LFO would index past
        // the table.
        const bool closesLoop = slot.source <= numLfos && drives[j][slot.source - 1];
        (closesLoop ? loopSums : plainSums)[(size_t) j] += x;
    }

    std::array<float, 4> offsets {};
    for (size_t j = 0; j < offsets.size(); ++j)
        offsets[j] = std::clamp (std::max (loopSums[j], 0.0f) + plainSums[j], -1.0f, 1.0f);
    return offsets;
}

// Sums the slots per destination, moves each parameter once by its total and publishes where it
// ended up. It works on a copy, so the caller's snapshot keeps the unmodulated values.
LayerParameterSnapshot ModulationEngine::applyMatrixAtRates (const LayerParameterSnapshot& snapshot,
                                                             const std::array<double, ParamIDs::lfoCount>& rates)
{
    const auto& parameters = snapshot.modulation;
    const bool spacingShown = snapshot.grainSpacingMode;
    const bool delaySynced = snapshot.delay.sync;

    std::array<float, modulationDestinationCount> sums {};
    std::array<bool, modulationDestinationCount> reached {};

    for (const auto& slot : parameters.slots)
    {
        if (! slotCounts (slot))
            continue;

        // Both delay time destinations lead to whichever one the sync setting has in use, so a
        // route keeps working when sync is switched.
        auto d = (ModulationDestination) slot.destination;
        if (d == ModulationDestination::delayFreeTime || d == ModulationDestination::delaySyncedDivisions)
            d = delaySynced ? ModulationDestination::delaySyncedDivisions : ModulationDestination::delayFreeTime;
        // Reverse and grain spacing take turns with the spacing mode. A route to the one not in
        // use is dropped and does not show as active.
        if ((d == ModulationDestination::reversePercent && spacingShown)
            || (d == ModulationDestination::grainSpacing && ! spacingShown))
            continue;

        const int index = (int) d;
        if (index >= firstLfoRate && index <= lastLfoRate)
        {
            // Rate routes act through the rate offsets; only mark them here.
            if (slot.source != index - firstLfoRate + 1)
                reached[(size_t) index] = true;
            continue;
        }

        reached[(size_t) index] = true;
        sums[(size_t) index] += readSource (slot.source) * slot.amount * routeScale (parameters, slot.source);
    }

    // Clamped after summing, so opposite routes cancel first: 0.8, 0.7 and -0.4 add up to 1.1 and
    // give 1.
    auto offsetOf = [&sums] (ModulationDestination d) { return std::clamp (sums[(size_t) d], -1.0f, 1.0f); };
    std::array<float, modulationDestinationCount> positions {};

    LayerParameterSnapshot result = snapshot;
    for (const auto& destination : modulatedFloats)
    {
        const auto d = destination.destination;
        float& field = destination.field (result);
        const bool applies = ! (d == ModulationDestination::reversePercent && spacingShown)
                             && ! (d == ModulationDestination::grainSpacing && ! spacingShown)
                             && ! (d == ModulationDestination::delayFreeTime && delaySynced);
        // Read before the field is moved, so the memo sees the plain parameter and hits while that
        // parameter rests, even if the modulation keeps changing.
        const float p = fieldPositions[(size_t) d].positionOf (field, destination.start, destination.end, destination.skew);
        if (applies)
        {
            const auto moved = moveFrom (field, p, destination.start, destination.end, destination.skew, offsetOf (d));
            field = moved.value;
            positions[(size_t) d] = moved.position;
        }
        else
        {
            // A parameter that is not in use keeps its value, but its unmoved position is still
            // published.
            positions[(size_t) d] = p;
        }
    }

    // The synced delay division: whole note values only.
    if (delaySynced)
    {
        // The index itself is moved along a linear range and then rounded, so small offsets may
        // leave the division where it is.
        const auto moved = moveInRange ((float) indexOf (snapshot.delay.division), 0.0f, (float) lastSyncedDivision, 1.0f,
                                        offsetOf (ModulationDestination::delaySyncedDivisions));
        result.delay.division = choiceAt<DelayDivision> (std::clamp ((int) std::nearbyint (moved.value), 0, lastSyncedDivision));
    }
    positions[(size_t) ModulationDestination::delaySyncedDivisions]
        = std::clamp ((float) indexOf (result.delay.division) / (float) lastSyncedDivision, 0.0f, 1.0f);

    // The loop region, in shares of the sample: start and end move on their
    // own, the shift moves both and stops at the sample's ends.
    {
        const float shiftSum = offsetOf (ModulationDestination::loopShift);
        const float start = std::clamp (snapshot.sampleStart + offsetOf (ModulationDestination::loopStart), 0.0f, latestRegionStart);
        float end = std::min (snapshot.sampleEnd + offsetOf (ModulationDestination::loopEnd), 1.0f);
        // A start pushed past the end takes the end along at the shortest length. The start's
        // upper limit leaves room for this.
        if (end < start + regionLength)
            end = start + regionLength;
        // The shift stops where the region meets an edge, so its length is kept: 0.2 to 0.5
        // shifted by 0.7 moves by 0.5 and ends as 0.7 to 1. The inner maximum keeps the clamp's
        // limits in order if rounding puts the end just above 1.
        const float shift = std::clamp (shiftSum, -start, std::max (0.0f, 1.0f - end));
        result.sampleStart = start + shift;
        result.sampleEnd = end + shift;
    }

    // The rates the LFOs ran at in this chunk, in Hz.
    for (size_t k = 0; k < ParamIDs::lfoCount; ++k)
    {
        auto& lfo = result.modulation.lfos[k];
        // Replaces the parameter with the rate in use, for synced LFOs too. The position is then
        // taken in the rate parameter's own range, not in the range of the modulation.
        lfo.rate = (float) rates[k];
        positions[(size_t) firstLfoRate + k] = lfoRatePositions[k].positionOf (lfo.rate, lfoRateParameterLow, lfoRateParameterHigh,
                                                                                lfoRateParameterSkew);
    }

    // Read-back. The loop destinations are shown through the region offsets instead.
    for (size_t d = 0; d < modulationDestinationCount; ++d)
    {
        const auto destination = (ModulationDestination) d;
        if (destination == ModulationDestination::loopShift || destination == ModulationDestination::loopStart
            || destination == ModulationDestination::loopEnd)
            continue;
        const bool isNone = destination == ModulationDestination::none;
        // Each value is stored on its own, so a reader on another thread may see some from this
        // chunk and some from the one before.
        destinationActive[d].store (! isNone && reached[d], std::memory_order_relaxed);
        destinationValues[d].store (isNone ? 0.0f : std::clamp (positions[d], 0.0f, 1.0f), std::memory_order_relaxed);
    }

    return result;
}

//==============================================================================
float ModulationEngine::getSourceValue (int source) const
{
    // A number outside the list reads as 0 instead of reaching past the stored values.
    return source >= 0 && source < (int) modulationSourceCount ? readSource (source) : 0.0f;
}

int ModulationEngine::getSequencerStep (int sequencer) const
{
    // Any number above 0 means the second sequencer and anything else the first, so the index is
    // always valid.
    return publishedSteps[sequencer > 0 ? 1 : 0].load (std::memory_order_relaxed);
}

int ModulationEngine::getSequencerLevel (int sequencer, int step) const
{
    const auto s = (size_t) (sequencer > 0 ? 1 : 0);
    // A step outside the pattern reads the nearest end.
    return publishedLevels[s][(size_t) std::clamp (step, 0, (int) ParamIDs::sequencerStepCount - 1)].load (std::memory_order_relaxed);
}

// The normalised position from the last matrix pass, not a plain value; an unknown number gives 0.
// For the three loop destinations it stays 0, as the matrix does not publish them.
float ModulationEngine::getDestinationValue (int destination) const
{
    return destination >= 0 && destination < (int) modulationDestinationCount
               ? destinationValues[(size_t) destination].load (std::memory_order_relaxed)
               : 0.0f;
}

bool ModulationEngine::isDestinationActive (int destination) const
{
    return destination >= 0 && destination < (int) modulationDestinationCount
           && destinationActive[(size_t) destination].load (std::memory_order_relaxed);
}
} // namespace Kelmora
