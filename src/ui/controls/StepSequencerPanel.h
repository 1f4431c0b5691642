#pragma once

// The page of one step sequencer in the modulation workspace: its settings,
// a dice that writes a new pattern, and the grid on which the 16 step levels
// are painted with the mouse. Everything lives in the parameters; the page
// reads and writes them through the modulation record. Message thread only.

#include "midi/MidiLearnSupport.h"
#include "ui/EditorTick.h"
#include "ui/controls/ControlAttachments.h"
#include "ui/IconButtons.h"
#include "ui/controls/ModUi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace Kelmora::ModUi
{
/** The 16 x 8 grid of a sequencer's levels, showing the playing step. A
    press-drag-release paints the levels under the pointer (the top row is 7)
    as one undo step "Edit Step Seq N"; nothing is painted while AUTO plays
    its own patterns, which the grid then shows. Polls at 20 Hz while shown
    in its tree, and repaints only when the pattern, the loop, AUTO or the
    playing step changed. */
class StepGrid : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    StepGrid (std::shared_ptr<const Context> context, int sequencer);
    ~StepGrid() override;

    /** The level (0-7) the grid shows for a step (clamped to 0-15): the
        engine's random pattern while AUTO is on, else the painted one. */
    int stepValue (int step) const;
    /** The loop length, 2-16 (2 when unreadable). */
    int patternLength() const;

    /** One poll (what the tick runs). */
    void tick();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void applyPosition (juce::Point<int> position);
    bool autoOn() const;
    juce::String signature() const;
    int playingStep() const;

    std::shared_ptr<const Context> context;
    int sequencer = 0;
    // Where the state keeps the values the grid polls (null: unreadable).
    std::array<const std::atomic<float>*, 16> stepValues {};
    const std::atomic<float>* lengthValue = nullptr;
    const std::atomic<float>* autoValue = nullptr;
    int lastDrawnStep = -1;
    int lastPaintedStep = -1;
    juce::String lastSignature;

    EditorTick ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepGrid)
};

/** The SEQ page: step rate, feel, length, slew, BIPOLAR, SYNC PLAY, AUTO, the
    dice and the grid. */
class StepSequencerPanel : public juce::Component
{
public:
    StepSequencerPanel (std::shared_ptr<const Context> context, int sequencer);
    ~StepSequencerPanel() override;

    /** Writes 16 random levels as one undo step "Randomise Step Seq N"; the
        length, AUTO and the other settings stay. */
    void randomise();

    /** One labelled list bound to a choice parameter. */
    struct Choice
    {
        juce::Label caption;
        juce::ComboBox box;
        std::unique_ptr<ListAttachment> attachment;
    };

    void paint (juce::Graphics&) override;
    void resized() override;

    int getSequencer() const noexcept { return sequencer; }

    Choice stepRate, feel, length;
    juce::Label slewCaption;
    KelmoraMidi::LearnSlider slewKnob;
    juce::ToggleButton bipolarSwitch { "BIPOLAR" };
    juce::ToggleButton syncSwitch { "SYNC PLAY" };
    juce::TextButton autoButton { "AUTO" };
    std::unique_ptr<SvgIconButton> diceButton;
    StepGrid grid;

private:
    void setUpChoice (Choice& choice, const char* parameterId, const juce::String& caption);

    std::shared_ptr<const Context> context;
    int sequencer = 0;
    std::unique_ptr<SliderAttachment> slewAttachment;
    std::unique_ptr<SwitchAttachment> bipolarAttachment, syncAttachment, autoAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepSequencerPanel)
};
} // namespace Kelmora::ModUi
