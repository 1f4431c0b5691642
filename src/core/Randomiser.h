#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

namespace Kelmora
{
// The share of the way from a parameter's value to its target that the
// instrument's own writes move it: 1 except while a section randomiser runs.
// Shared by every instance in the process; message thread only.
extern float randomiseBlend;

// The one writer of parameters for the instrument's own operations (Init, the
// randomisers, the grain-spacing switch): blends towards the normalised target,
// clamps to 0..1 and, unless the change is negligible, sets the value inside
// one change gesture. A missing identifier does nothing.
void setParameterNormalised (juce::AudioProcessorValueTreeState& parameters, const char* id, float target);

// The instrument's randomisers: the section randomisers of the control pages,
// the modulation-matrix randomiser, the whole-instrument randomiser of the
// logo menu, and the switch between the Reverse % and Grain spacing controls.
//
// Given the parameter state, its undo history, the lock every document
// operation holds, a random source and the amount setting. Each action holds
// the lock, is one named undo step (pending parameter changes are recorded
// before it begins and after its writes) and, except the switch, counts as one
// randomise action. Every draw comes from the one random source, in a fixed
// order, so two randomisers given the same seed and actions end with the same
// values. The whole-instrument randomiser and the switch report a change
// through `changed` once they have ended. Message thread only.
class Randomiser
{
public:
    enum class Strength : int { mild = 0, medium = 1, wild = 2 };

    // `amount` reads the user-interface setting that scales the section
    // randomisers: 0 mild, 1 medium, anything else the whole way.
    Randomiser (juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undoManager,
                juce::CriticalSection& operationLock, juce::Random source, std::function<int()> amount,
                std::function<void()> changed = {});

    void randomizeLfo (int index);
    void randomizeWander (int index);
    void randomizeFilter();
    void randomizeDelay();
    void randomizeReverb();
    void randomizeCurrentEngine();
    void randomizeModulationMatrix();
    void randomizePlugin (Strength strength);

    bool isGrainSpacingMode() const;
    void toggleGrainSpacingMode();

    // How many randomise actions have run (the spacing switch is none).
    int actionCount() const noexcept { return actions; }

private:
    // One action from start to end: its lock, blend, count and undo
    // transaction, with the blend put back on the way out.
    class Action;

    float sectionBlend() const;
    float plainValue (const char* id, float whenMissing) const;
    void setPlainValue (const char* id, float plain);
    // The matrix draw itself, inside the caller's action.
    void drawModulationMatrix();

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager& undoManager;
    juce::CriticalSection& operationLock;
    juce::Random random;
    std::function<int()> amountSetting;
    std::function<void()> changed;
    int actions = 0;

    JUCE_DECLARE_NON_COPYABLE (Randomiser)
};
} // namespace Kelmora
