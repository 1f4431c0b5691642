// The labelled parameter controls: two-way binding without echo, one gesture
// per edit, help texts word for word, the live modulation ring, list orders,
// and the knob row drawn as the window shows it.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/LookAndFeelWindow.h"
#include "support/ParameterTestProcessor.h"
#include "support/ProcessorSound.h"
#include "support/RenderProbe.h"
#include "support/RepaintRecorder.h"
#include "support/SyntheticMouse.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "support/TickWitness.h"
#include "ui/KelmLookAndFeel.h"
#include "ui/EditorHosts.h"
#include "ui/controls/ParameterControls.h"

#include <array>
#include <map>
#include <span>
#include <thread>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;
using Kelmora::LabeledCombo;
using Kelmora::LabeledSlider;
using Kelmora::ModulationDestination;
using Kelmora::ParameterToggle;

namespace
{
// Starts with a space because it is appended straight after the knob's own text. The comparisons
// are exact, so the space and the full stop matter.
const juce::String learnHint (" Right-click: MIDI Learn (right-click again to cancel; right-click a mapped control to unlearn).");
// This part is stored in the tooltip itself, while the learn hint comes from the slider's own
// answer to getTooltip(). The tests therefore compare the two separately.
const juce::String knobHint (" Drag to adjust; double-click returns to default.");

/** Everything the host hears from the processor about its parameters. */
struct HostRecorder final : public juce::AudioProcessorListener
{
    // One record per parameter index. A gesture is complete when its begin and end counts match.
    struct Parameter
    {
        // Normalised 0..1 values in the order they arrive, as JUCE reports them to listeners.
        // Tests mostly use the size: each entry is one notification, whoever caused it.
        std::vector<float> changes;
        int gestureBegins = 0, gestureEnds = 0;
    };

    // JUCE calls this on the thread that changes the parameter, and nothing here locks. A test
    // that changes a parameter from another thread has to join that thread before it reads the
    // record.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { parameters[index].changes.push_back (value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++parameters[index].gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++parameters[index].gestureEnds; }

    // Keyed by parameter index, with entries created at first use. A std::map keeps references to
    // its entries valid when others are inserted, so tests may hold one record while more
    // parameters report.
    std::map<int, Parameter> parameters;
};

class ParameterControlsTest : public ::testing::Test
{
protected:
    ParameterControlsTest()
    {
        // Listening starts before a test builds any control, so whatever a control writes while it
        // is being constructed is counted too.
        processor.addListener (&host);
        window.setVisible (true);   // as on screen: the rings read only while shown
    }

    ~ParameterControlsTest() override
    {
        // The recorder is declared after the processor and so is destroyed before it. Without this
        // call the processor would still hold a pointer to a dead listener while it is being torn
        // down.
        processor.removeListener (&host);
    }

    // Dereferences the lookup directly, so the id must name a parameter in the processor's state.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.getParameterState().getParameter (id); }
    // Looks the record up by the parameter's index. A parameter that has reported nothing yet gets
    // an empty record here, so its counts read as zero.
    HostRecorder::Parameter& heard (const juce::String& id) { return host.parameters[parameter (id).getParameterIndex()]; }
    // Converts the stored 0..1 value into the parameter's own range, so tests can compare in
    // decibels, seconds or choice indices.
    float plainValue (const juce::String& id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

    void hostSets (const juce::String& id, float plain)
    {
        // Takes the value in the parameter's own units and notifies listeners as a host change
        // would. It opens no gesture, but it does reach the recorder: each call that moves a
        // parameter adds an entry to its changes.
        parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (plain));
    }

    // Declared before the processor, so it is in place while the processor is constructed and goes
    // away only after the processor is gone.
    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    HostRecorder host;
    LookAndFeelWindow window;
    // A reference into the window, so it has to stay declared after it.
    Kelmora::KelmLookAndFeel& lookAndFeel = window.lookAndFeel;
    SyntheticMouse mouse;
};

/** An engine's modulation read-back that the test sets by hand, for one destination. */
struct FakeReadBack final : public Kelmora::ModulationReadBack
{
    // Other destinations read as inactive, so a knob that asks for the wrong one shows no ring and
    // its test fails.
    bool active (ModulationDestination d) const override { return d == destination && isActive; }
    // Independent of isActive: an inactive destination still reports its value. The overlay test
    // relies on this when it sets isActive to false and shown to 0.2 and expects both to arrive.
    float value (ModulationDestination d) const override { return d == destination ? shown : 0.0f; }

    // The default suits the LAYER knob that the ring tests use. A test with another knob has to
    // set this, as the one for the filter cutoff does.
    ModulationDestination destination = ModulationDestination::layerGain;
    bool isActive = false;
    float shown = 0.0f;
};

// The ring's state lives in the slider's property set. A property that was never written is a void
// var, which converts to false here and to 0 below, so a knob without a ring needs no special
// case.
bool shownActive (const LabeledSlider& s) { return (bool) s.slider.getProperties()["kelmModActive"]; }
float shownValue (const LabeledSlider& s) { return (float) s.slider.getProperties()["kelmModValue"]; }
} // namespace

//==============================================================================
// Help texts

TEST_F (ParameterControlsTest, EveryKnobOfTheEditorRowCarriesItsHelpText)
{
    struct RowKnob
    {
        const char* caption;
        const char* id;
        const char* help;
    };

    // RELOOP has no text of its own in this table: it expects the general fallback sentence, so
    // the row covers both the specific and the fallback path.
    const RowKnob row[] {
        { "COARSE", ParamIDs::layer1::pitch::coarse, "Transposes the layer in semitone steps." },
        { "FINE", ParamIDs::layer1::pitch::fine, "Fine pitch adjustment in cents." },
        { "ATTACK", ParamIDs::layer1::amp::attack, "Time taken for a triggered layer voice to fade up to full amplitude." },
        { "RELEASE", ParamIDs::layer1::amp::release, "Time taken for a released layer voice to fade to silence." },
        { "LAYER", ParamIDs::layer1::output::gain, "Level of the processed sample layer before the global output stage." },
        { "PAN", ParamIDs::layer1::output::pan, "Positions the sample layer between left and right. Global logo randomisation deliberately preserves this setting." },
        { "WIDTH", ParamIDs::layer1::output::width, "Narrows or widens the stereo image of the sample layer." },
        { "RELOOP", ParamIDs::layer1::sample::reloop, "Adjusts this Kelmora parameter. The tooltip is shown only while the [?] Help mode is enabled." },
        { "MASTER", ParamIDs::global::outputGain, "Final plugin output level after the layer engine and safety limiter." },
    };

    for (const auto& knob : row)
    {
        SCOPED_TRACE (knob.id);
        LabeledSlider control (processor.getParameterState(), knob.id, knob.caption);
        // For PAN this gives "PAN. Positions the sample layer ... preserves this setting. Drag to
        // adjust; double-click returns to default."
        const auto expected = juce::String (knob.caption) + ". " + knob.help + knobHint;

        // The qualified call skips the slider's override and reads the stored text. The plain call
        // on the next line goes through the override, which adds the learn hint, so the pair shows
        // which part comes from where.
        EXPECT_EQ (control.slider.juce::SettableTooltipClient::getTooltip(), expected);
        EXPECT_EQ (control.slider.getTooltip(), expected + learnHint) << "every row knob is learnable";
        EXPECT_EQ (control.slider.parameterId, knob.id);
        EXPECT_EQ (control.label.getText(), knob.caption);
    }
}

TEST_F (ParameterControlsTest, HelpTextsWordForWord)
{
    // Texts that belong to one parameter each: 53 entries. The wording is compared exactly, so a
    // change to a help text has to be made here as well.
    const std::pair<const char*, const char*> byIdentifier[] {
        { ParamIDs::global::outputGain, "Final plugin output level after the layer engine and safety limiter." },
        { ParamIDs::layer1::engine::mode, "Selects the active resynthesis engine: Granular or Spectral Stretch." },
        { ParamIDs::layer1::sample::loop, "Constrains playback and resynthesis to the Loop In/Out region shown in the waveform." },
        { ParamIDs::layer1::sample::reverse, "Reverses the direction in which the source sample is traversed." },
        { ParamIDs::layer1::sample::normalise, "Applies smoothed source level matching while retaining a peak safety margin." },
        { ParamIDs::layer1::sample::bypassEngine, "Bypasses granular/spectral resynthesis and plays the sample directly through the envelope and effects." },
        { ParamIDs::layer1::sample::playbackLoop, "Repeats playback at the end of the active region instead of stopping as a one-shot." },
        { ParamIDs::layer1::pitch::coarse, "Transposes the layer in semitone steps." },
        { ParamIDs::layer1::pitch::fine, "Fine pitch adjustment in cents." },
        { ParamIDs::layer1::amp::attack, "Time taken for a triggered layer voice to fade up to full amplitude." },
        { ParamIDs::layer1::amp::release, "Time taken for a released layer voice to fade to silence." },
        { ParamIDs::layer1::grain::position, "Base position within the active sample region from which grains are read." },
        { ParamIDs::layer1::grain::size, "Duration of each individual grain in milliseconds." },
        { ParamIDs::layer1::grain::density, "Controls how frequently new grains are launched; it is independent of Grain Spacing." },
        { ParamIDs::layer1::grain::scanRate, "Moves the granular read position through the active sample region over time." },
        { ParamIDs::layer1::grain::positionJitter, "Randomises each grain's source position around the current read position." },
        { ParamIDs::layer1::grain::pitchJitter, "Adds random pitch deviation to newly created grains." },
        { ParamIDs::layer1::grain::reverseProbability, "Probability that a newly launched grain plays in the opposite direction. Right-click to swap this control with Grain Spacing." },
        { ParamIDs::layer1::grain::spacing, "Source-time distance between successive grain positions. Density still determines launch timing. Right-click to swap back to Reverse %." },
        { ParamIDs::layer1::grain::stereoSpread, "Distributes grains across the stereo field." },
        { ParamIDs::layer1::spectral::stretch, "Time-stretches the sample in the spectral engine without equivalent pitch transposition." },
        { ParamIDs::layer1::spectral::windowSize, "FFT analysis window size. Larger windows improve low-frequency resolution but increase latency/smearing." },
        { ParamIDs::layer1::spectral::smear, "Blurs spectral energy over time for softer, more diffuse textures." },
        { ParamIDs::layer1::spectral::phaseRandomness, "Randomises spectral phase relationships to make the resynthesis less coherent and more cloud-like." },
        { ParamIDs::layer1::spectral::scanRate, "Moves the spectral analysis position through the sample." },
        { ParamIDs::layer1::spectral::freeze, "Holds the current spectral frame instead of continuing through the source." },
        { ParamIDs::layer1::filter::enabled, "Enables or bypasses the post-engine filter." },
        { ParamIDs::layer1::filter::type, "Selects the filter response used by the layer filter." },
        { ParamIDs::layer1::filter::cutoff, "Sets the filter corner/centre frequency. Filter-header randomisation constrains this to 40-60% of its range." },
        { ParamIDs::layer1::filter::resonance, "Emphasises frequencies around the filter cutoff." },
        { ParamIDs::layer1::filter::drive, "Adds level into the filter's nonlinear drive stage." },
        { ParamIDs::layer1::delay::enabled, "Enables or bypasses the stereo delay." },
        { ParamIDs::layer1::delay::mode, "Chooses free-running milliseconds or host-tempo-synchronised delay timing." },
        { ParamIDs::layer1::delay::time, "Delay time in milliseconds when Timing is Free." },
        { ParamIDs::layer1::delay::division, "Musical delay division when Timing is Sync." },
        { ParamIDs::layer1::delay::modifier, "Applies Straight, Dotted or Triplet timing to the selected synced division." },
        { ParamIDs::layer1::delay::feedback, "Amount of delayed signal fed back into the delay line; higher values produce more repeats." },
        { ParamIDs::layer1::delay::pingPong, "Alternates delay repeats between the left and right channels." },
        { ParamIDs::layer1::delay::mix, "Wet/dry balance of the delay effect." },
        { ParamIDs::layer1::reverb::enabled, "Enables or bypasses the selected reverb engine." },
        { ParamIDs::layer1::reverb::engine, "Selects Algorithmic reverb or Convolution using a loaded impulse response." },
        { ParamIDs::layer1::reverb::model, "Selects the algorithmic reverb character/model." },
        { ParamIDs::layer1::reverb::size, "Controls the apparent room/space size of the algorithmic reverb." },
        { ParamIDs::layer1::reverb::damping, "Reduces high-frequency energy as the algorithmic reverb decays." },
        { ParamIDs::layer1::reverb::width, "Controls stereo width of the algorithmic reverb field." },
        { ParamIDs::layer1::reverb::mix, "Wet/dry balance of the reverb." },
        { ParamIDs::layer1::reverb::trim, "Trims leading/trailing silence from a loaded impulse response before convolution." },
        { ParamIDs::layer1::reverb::normalise, "Uses Kelmora's measured IR level matching so different responses have more consistent perceived level." },
        { ParamIDs::layer1::reverb::level, "Additional gain applied to convolution reverb output." },
        { ParamIDs::layer1::reverb::cpuSaver, "For IRs longer than eight seconds, limits the convolution tail to eight seconds while preserving the IR sample rate and pitch. Shorter IRs are unchanged." },
        { ParamIDs::layer1::output::gain, "Level of the processed sample layer before the global output stage." },
        { ParamIDs::layer1::output::pan, "Positions the sample layer between left and right. Global logo randomisation deliberately preserves this setting." },
        { ParamIDs::layer1::output::width, "Narrows or widens the stereo image of the sample layer." },
    };

    using Family = std::array<const char*, 4>;
    using Fields = std::span<const std::pair<const Family&, const char*>>;

    // Each text holds for all four members of its family, so these 11 rows become 44 cases. The
    // arrays are held by reference and not copied.
    const std::pair<const Family&, const char*> lfoFields[] {
        { ParamIDs::lfoShape, "Selects the LFO waveform, including periodic and random shapes." },
        { ParamIDs::lfoMode, "Chooses Free rate or host-tempo-synchronised timing." },
        { ParamIDs::lfoRate, "Free-running LFO frequency. This control is hidden when Timing is Sync." },
        { ParamIDs::lfoDivision, "Host-tempo division used when the LFO is synchronised." },
        { ParamIDs::lfoModifier, "Applies Straight, Dotted or Triplet feel to the synced division." },
        { ParamIDs::lfoPhase, "Offsets the LFO cycle phase; Play Sync restarts from this phase offset." },
        { ParamIDs::lfoUnipolar, "Maps the LFO from bipolar -1..+1 motion to a unipolar 0..+1 range." },
        { ParamIDs::lfoRetrigger, "Restarts the LFO on MIDI note-on unless Play Sync is enabled." },
        { ParamIDs::lfoPlaySync, "Restarts the LFO when host transport begins playback. This takes precedence over Note Retrigger." },
        { ParamIDs::lfoFade, "Fades modulation depth in after the LFO is restarted." },
        { ParamIDs::lfoRandomSmoothness, "Smooths the Smooth Random waveform, from agile motion to slow drifting changes." },
    };

    // Eight rows of four ids each, 32 cases. Mode and rate have wording of their own here,
    // different from the LFO's.
    const std::pair<const Family&, const char*> wanderFields[] {
        { ParamIDs::wanderMode, "Chooses Free rate or host-tempo-synchronised timing for this wandering source." },
        { ParamIDs::wanderRateAll, "How frequently this wandering source chooses a new target in Free timing mode." },
        { ParamIDs::wanderDivision, "Musical cycle length when this source is host-tempo synchronised." },
        { ParamIDs::wanderModifier, "Applies Straight, Dotted or Triplet feel to the synced cycle." },
        { ParamIDs::wanderSmoothnessAll, "Controls how gradually the source glides from one random target to the next." },
        { ParamIDs::wanderRangeAll, "Scales the maximum excursion of this wandering modulation source." },
        { ParamIDs::wanderUnipolarAll, "Switches this source from bipolar motion to positive-only modulation." },
        { ParamIDs::wanderRetriggerAll, "Restarts this wandering source when a MIDI note is triggered." },
    };

    // Expected for parameters that have no specific text. It must match word for word like the
    // others.
    const char* fallback = "Adjusts this Kelmora parameter. The tooltip is shown only while the [?] Help mode is enabled.";

    // Holds juce::String pairs so that the three sources, single ids, families and fallbacks, end
    // up in one list that a single loop can check.
    std::vector<std::pair<juce::String, juce::String>> cases;

    for (const auto& [id, help] : byIdentifier)
        cases.emplace_back (id, help);

    // The two tables differ in length (11 and 8 rows) and so in type. Viewing both as spans lets
    // one loop expand them.
    for (const auto fields : { Fields (lfoFields), Fields (wanderFields) })
        for (const auto& [family, help] : fields)
            for (const char* id : family)
                cases.emplace_back (id, help);

    // One id each from different areas, including array members such as the third slot's amount
    // and the second sequencer's division, to show that they fall through to the general text.
    for (const char* id : { ParamIDs::modSlotAmount[2], ParamIDs::layer1::transwave::cycle, ParamIDs::layer1::sample::start, ParamIDs::seqSteps[0][0], ParamIDs::seqDivision[1] })
        cases.emplace_back (id, fallback);

    // 53 single ids, 11 x 4 LFO ids, 8 x 4 wander ids and 5 fallbacks, 134 in all. Adding a row to
    // a table means adjusting its term here; the check stops a table from shrinking unnoticed.
    ASSERT_EQ (cases.size(), 53u + 44u + 32u + 5u);

    for (const auto& [id, help] : cases)
    {
        SCOPED_TRACE (id);
        // Stops the test on an id that the state doesn't know, before any control is built on it.
        ASSERT_NE (processor.getParameterState().getParameter (id), nullptr);

        // The same help reaches every kind of control, each with its own action hint.
        LabeledSlider knob (processor.getParameterState(), id, "Caption");
        // Reads the stored text only, past the slider's override. Whether a learn hint follows is
        // the subject of other tests and would only blur this one.
        EXPECT_EQ (knob.slider.juce::SettableTooltipClient::getTooltip(), "Caption. " + help + knobHint);

        // A toggle is built on each id whatever kind of parameter it names. Only the help text is
        // looked at here, so the mismatch between control and parameter doesn't matter.
        ParameterToggle toggle (processor.getParameterState(), id, "Switch");
        EXPECT_EQ (toggle.getTooltip(), "Switch. " + help + " Click to toggle.");
    }

    // A list's text uses its caption and help in the same way but ends in its own action hint. The
    // two item texts given here play no part in the tooltip.
    LabeledCombo list (processor.getParameterState(), ParamIDs::layer1::filter::type, "Type", { "LP 12", "LP 24" }, {});
    EXPECT_EQ (list.combo.getTooltip(), "Type. Selects the filter response used by the layer filter. Choose a value from the list.");
}

TEST_F (ParameterControlsTest, KnobWithAnotherRightClickJobTakesNoLearnHint)
{
    // With no right-click action assigned yet the learn hint is present. That is the baseline for
    // the checks after the assignment.
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::grain::reverseProbability, "REVERSE %");
    EXPECT_TRUE (knob.slider.getTooltip().endsWith (learnHint));

    // An empty function is enough: what counts is that an action is assigned. The tooltip changes
    // without rebuilding the knob, so the hint is decided when the tooltip is asked for.
    knob.onRightClick = [] {};
    EXPECT_FALSE (knob.slider.getTooltip().contains ("MIDI Learn"));
    EXPECT_TRUE (knob.slider.getTooltip().endsWith (knobHint));

    // A knob whose tooltip is empty gets no hint either.
    knob.onRightClick = nullptr;
    // The action was cleared first, so the empty text is the only reason left for the hint to be
    // missing.
    knob.slider.setTooltip ({});
    EXPECT_EQ (knob.slider.getTooltip(), juce::String());
}

//==============================================================================
// Binding

TEST_F (ParameterControlsTest, HostMovesTheKnobAndNothingEchoes)
{
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::output::gain, "LAYER");

    // Called on the message thread, so the knob has followed by the time this returns and can be
    // checked at once, without running the message loop.
    hostSets (ParamIDs::layer1::output::gain, -12.0f);
    EXPECT_FLOAT_EQ ((float) knob.slider.getValue(), -12.0f);

    // Automation arrives on another thread; the knob follows on the message thread.
    std::thread automation ([&] { hostSets (ParamIDs::layer1::output::gain, 6.0f); });
    // Joined before anything is read: the recorder has no lock, and from here on the change has
    // certainly been made. Only the knob's own update is still outstanding.
    automation.join();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (knob.slider.getValue() - 6.0) < 1e-3; }, 60000));
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // whatever the update posted has run

    // Taken after both changes, but it would stay valid either way, because map entries don't
    // move.
    const auto& heardByHost = heard (ParamIDs::layer1::output::gain);
    EXPECT_EQ (heardByHost.changes.size(), 2u) << "only the host's own two changes: the knob writes nothing back";
    EXPECT_EQ (heardByHost.gestureBegins, 0);
    EXPECT_EQ (heardByHost.gestureEnds, 0);
}

TEST_F (ParameterControlsTest, DraggingTheKnobIsOneGestureAndOneUndoStep)
{
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::output::gain, "LAYER");
    window.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 100, 116);
    ScopedDesktopWindow shown (window, { 80, 80, 200, 200 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    // Setting up the knob must leave nothing to undo. Otherwise the canUndo() wait below could
    // succeed on an older step and undo() would revert the wrong thing.
    processor.getUndoManager().clearUndoHistory();

    const float before = plainValue (ParamIDs::layer1::output::gain);
    // The slider's bounds are relative to the knob, while the mouse wants coordinates inside the
    // slider. With the slider at (0, 20) and 100 x 96 in size, the centre (50, 68) becomes (50,
    // 48).
    const auto centre = knob.slider.getBounds().getCentre() - knob.slider.getPosition();

    // Press, five moves of 8 px and a release belong together: the gesture counted below spans all
    // of them.
    mouse.press (knob.slider, centre);
    for (int step = 1; step <= 5; ++step)
        mouse.dragTo (knob.slider, centre.translated (0, -8 * step));
    // Released where the fifth step ended (8 x 5 = 40 px up), so the release adds no movement and
    // no further change.
    mouse.release (knob.slider, centre.translated (0, -40));

    const float after = plainValue (ParamIDs::layer1::output::gain);
    EXPECT_GT (after, before + 1.0f) << "dragging up raises the value";
    // The parameter and the knob must agree after the drag. The tolerance covers the round trip
    // through the normalised float.
    EXPECT_NEAR (after, (float) knob.slider.getValue(), 1e-3f);

    const auto& heardByHost = heard (ParamIDs::layer1::output::gain);
    EXPECT_EQ (heardByHost.gestureBegins, 1);
    EXPECT_EQ (heardByHost.gestureEnds, 1);
    // An assertion, because with an empty list the checks on the number and order of changes would
    // pass without showing anything.
    ASSERT_FALSE (heardByHost.changes.empty());
    EXPECT_LE (heardByHost.changes.size(), 5u) << "at most one change per drag step";

    // Compares each change with the one before it, starting at the second. With a single change
    // there is nothing to compare and the loop doesn't run.
    for (size_t i = 1; i < heardByHost.changes.size(); ++i)
        EXPECT_NE (heardByHost.changes[i], heardByHost.changes[i - 1]) << "no change is reported twice";

    // The drag is one unnamed undo step.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.getUndoManager().canUndo(); }, 60000));
    // One call has to bring back the value from before the press. If the five drag steps were
    // separate undo steps, this would only take back the last of them and the waits below would
    // run out.
    processor.getUndoManager().undo();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (plainValue (ParamIDs::layer1::output::gain) - before) < 1e-3f; }, 60000));
    // Undo has to reach the knob as well as the parameter, so both are waited for.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (knob.slider.getValue() - before) < 1e-3; }, 60000));
}

TEST_F (ParameterControlsTest, DoubleClickReturnsToTheDefaultInOneGesture)
{
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::amp::attack, "ATTACK");
    window.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 100, 116);
    ScopedDesktopWindow shown (window, { 80, 80, 200, 200 });

    // Moves the attack well away from its default of 0.08, so that a double-click that did nothing
    // would be noticed.
    hostSets (ParamIDs::layer1::amp::attack, 5.0f);
    // A copy of the count, not a reference, so it keeps its value while the double-click adds to
    // the record.
    const auto begins = heard (ParamIDs::layer1::amp::attack).gestureBegins;

    // The slider is 96 px high with a 20 px value box at the bottom, so its middle is at y = 48
    // and the dial's at 38. Ten pixels up puts the clicks on the dial and clear of the box.
    mouse.doubleClick (knob.slider, knob.slider.getLocalBounds().getCentre().translated (0, -10));
    EXPECT_NEAR (plainValue (ParamIDs::layer1::amp::attack), 0.08f, 1e-4f);
    EXPECT_NEAR (knob.slider.getValue(), 0.08, 1e-4);
    // Gestures begun since the host's change must equal those ended. The host's change opens none,
    // so this means that no gesture is left open.
    EXPECT_EQ (heard (ParamIDs::layer1::amp::attack).gestureBegins - begins, heard (ParamIDs::layer1::amp::attack).gestureEnds);
    // Rules out the case where the balance above holds only because nothing was begun. It asks for
    // at least one finished gesture, not for an exact number.
    EXPECT_GE (heard (ParamIDs::layer1::amp::attack).gestureEnds, 1);
}

TEST_F (ParameterControlsTest, RightButtonNeverMovesTheKnobAndRunsTheControlsAction)
{
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::output::pan, "PAN");
    window.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 100, 116);
    ScopedDesktopWindow shown (window, { 80, 80, 200, 200 });
    const auto centre = knob.slider.getLocalBounds().getCentre().translated (0, -10);

    // A learnable knob swallows the right press, its drag and its release.
    mouse.press (knob.slider, centre, SyntheticMouse::right);
    // The same 40 px upwards that visibly raises a knob when dragged with the left button.
    mouse.dragTo (knob.slider, centre.translated (0, -40));
    mouse.release (knob.slider, centre.translated (0, -40));
    // Compared exactly with 0, the value the pan starts at: no rounding can occur if nothing was
    // written.
    EXPECT_EQ (plainValue (ParamIDs::layer1::output::pan), 0.0f);
    EXPECT_EQ (heard (ParamIDs::layer1::output::pan).gestureBegins, 0);

    int actions = 0;
    // The counter is captured by reference and increases with each call, so later checks show the
    // running total and not a fresh count.
    knob.onRightClick = [&] { ++actions; };
    mouse.click (knob.slider, centre, SyntheticMouse::right);
    EXPECT_EQ (actions, 1);
    // The caption is a component of its own and gets its own mouse events, so a right-click on it
    // has to be forwarded to the same action.
    mouse.click (knob.label, knob.label.getLocalBounds().getCentre(), SyntheticMouse::right);
    EXPECT_EQ (actions, 2) << "the caption answers like the knob";
    mouse.click (knob.label, knob.label.getLocalBounds().getCentre());
    EXPECT_EQ (actions, 2) << "a left click is not a right-click";
    EXPECT_EQ (plainValue (ParamIDs::layer1::output::pan), 0.0f);
}

TEST_F (ParameterControlsTest, ToggleFollowsAndWritesItsParameter)
{
    ParameterToggle toggle (processor.getParameterState(), ParamIDs::layer1::filter::enabled, "Enabled");
    window.addAndMakeVisible (toggle);
    toggle.setBounds (10, 10, 120, 30);
    ScopedDesktopWindow shown (window, { 80, 80, 200, 100 });

    EXPECT_EQ (toggle.getButtonText(), "Enabled");
    EXPECT_EQ (toggle.findColour (juce::ToggleButton::textColourId), juce::Colours::white);

    // Read from the parameter and not assumed, so the test holds whichever way the filter is set
    // by default. 0.5 and above counts as on.
    const bool initially = parameter (ParamIDs::layer1::filter::enabled).getValue() >= 0.5f;
    EXPECT_EQ (toggle.getToggleState(), initially);

    mouse.clickCentre (toggle);
    // The click must flip the parameter, not just the button's look. It reaches the host as one
    // complete gesture.
    EXPECT_EQ (parameter (ParamIDs::layer1::filter::enabled).getValue() >= 0.5f, ! initially);
    EXPECT_EQ (heard (ParamIDs::layer1::filter::enabled).gestureBegins, 1);
    EXPECT_EQ (heard (ParamIDs::layer1::filter::enabled).gestureEnds, 1);

    // Puts the parameter back to where it started, this time from the host's side. The button has
    // to follow at once, since this runs on the message thread.
    hostSets (ParamIDs::layer1::filter::enabled, initially ? 1.0f : 0.0f);
    EXPECT_EQ (toggle.getToggleState(), initially);
    // Still the one gesture from the click: following the host opens none.
    EXPECT_EQ (heard (ParamIDs::layer1::filter::enabled).gestureBegins, 1);
}

//==============================================================================
// Lists

namespace
{
// Collects the texts in list order, which is what the ordering tests compare. The ids, which map
// back to the choices, are checked separately.
juce::StringArray itemTexts (const juce::ComboBox& combo)
{
    juce::StringArray texts;

    for (int i = 0; i < combo.getNumItems(); ++i)
        texts.add (combo.getItemText (i));

    return texts;
}

juce::StringArray choicesOf (const juce::RangedAudioParameter& p)
{
    // Casts to a reference, so a parameter that isn't a choice throws std::bad_cast and fails the
    // test. The list of texts is returned as a copy.
    return dynamic_cast<const juce::AudioParameterChoice&> (p).choices;
}
} // namespace

TEST_F (ParameterControlsTest, MusicalLengthsAreListedShortestFirst)
{
    const auto divisions = choicesOf (parameter (ParamIDs::lfoDivision[1]));
    // Confirms that the parameter's own order is not sorted: it starts at "1/1", a whole bar,
    // although "1/64" is among its choices. Without that, the sorted list below would show nothing
    // about sorting.
    ASSERT_EQ (divisions[0], "1/1");
    ASSERT_EQ (divisions[12], "64 bars");

    // The empty braces are the order argument: no order is given, so the list picks one itself.
    LabeledCombo list (processor.getParameterState(), ParamIDs::lfoDivision[1], "Division", divisions, {});
    EXPECT_EQ (itemTexts (list.combo).joinIntoString (","),
               "1/64,1/32,1/16,1/8,1/4,1/2,1/1,2 bars,4 bars,8 bars,16 bars,32 bars,64 bars");
    // "1/64" is choice 6 in the parameter's order and first in the list, so its id is 7. Ids
    // follow the choice and not the row; this is what keeps stored values valid when the list is
    // sorted.
    EXPECT_EQ (list.combo.getItemId (0), 7) << "item id = choice index + 1";

    // The list shows the parameter, and choosing "1/64" writes choice 6 as one gesture.
    EXPECT_EQ (list.combo.getSelectedId(), juce::roundToInt (plainValue (ParamIDs::lfoDivision[1])) + 1);
    // Sent synchronously, so the parameter has been written before the next line reads it. Id 7
    // stands for choice 6.
    list.combo.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (juce::roundToInt (plainValue (ParamIDs::lfoDivision[1])), 6);
    EXPECT_EQ (heard (ParamIDs::lfoDivision[1]).gestureBegins, 1);
    EXPECT_EQ (heard (ParamIDs::lfoDivision[1]).gestureEnds, 1);
    EXPECT_EQ (heard (ParamIDs::lfoDivision[1]).changes.size(), 1u);

    // The host moves it: the right item is selected, and nothing is written back.
    hostSets (ParamIDs::lfoDivision[1], plainValueOf (Kelmora::LongDivision::bars8));
    EXPECT_EQ (list.combo.getSelectedId(), 10);
    EXPECT_EQ (list.combo.getText(), "8 bars");
    // Lets posted updates run first, so that a late write from the list would still be counted
    // below.
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    // One change from the list's own selection and one from the host. A third would be an echo.
    EXPECT_EQ (heard (ParamIDs::lfoDivision[1]).changes.size(), 2u);
    EXPECT_EQ (heard (ParamIDs::lfoDivision[1]).gestureBegins, 1);

    // The delay's divisions: "1/64" first, "1/1" last.
    LabeledCombo delay (processor.getParameterState(), ParamIDs::layer1::delay::division, "Division", choicesOf (parameter (ParamIDs::layer1::delay::division)), {});
    EXPECT_EQ (itemTexts (delay.combo).joinIntoString (","), "1/64,1/32,1/16,1/8,1/4,1/2,1/1");
}

TEST_F (ParameterControlsTest, OtherListsKeepTheirOwnOrGivenOrder)
{
    // Already shortest first: the list's own order.
    LabeledCombo steps (processor.getParameterState(), ParamIDs::seqDivision[0], "Rate", { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2" }, {});
    EXPECT_EQ (itemTexts (steps.combo).joinIntoString (","), "1/64,1/32,1/16,1/8,1/4,1/2");
    // Id 1 in the first row is choice 0: nothing was moved.
    EXPECT_EQ (steps.combo.getItemId (0), 1);

    // A text that is not a musical length keeps the own order.
    LabeledCombo timing (processor.getParameterState(), ParamIDs::layer1::delay::mode, "Timing", { "Free", "Sync" }, {});
    EXPECT_EQ (itemTexts (timing.combo).joinIntoString (","), "Free,Sync");

    // Bad lengths ("0/4", "1/0") are no lengths either.
    LabeledCombo odd (processor.getParameterState(), ParamIDs::layer1::delay::division, "Division", { "1/2", "0/4", "1/1", "1/0", "2 bars", "1/8", "1/16" }, {});
    EXPECT_EQ (itemTexts (odd.combo).joinIntoString (","), "1/2,0/4,1/1,1/0,2 bars,1/8,1/16");

    // A given order: indices beyond the choices are skipped, ids stay choice + 1.
    const auto types = choicesOf (parameter (ParamIDs::layer1::filter::type));
    // Eleven indices, of which 12 lies beyond the choices, so ten rows remain. Skipping it shifts
    // the rows that follow up by one but leaves their ids unchanged.
    LabeledCombo filter (processor.getParameterState(), ParamIDs::layer1::filter::type, "Type", types, { 0, 1, 3, 4, 2, 5, 12, 6, 7, 8, 9 });
    ASSERT_EQ (filter.combo.getNumItems(), 10);
    // The order starts 0, 1, 3, so the third row shows choice 3 and carries id 4. Choice 2 has
    // moved to the fifth row.
    EXPECT_EQ (filter.combo.getItemText (2), types[3]);
    EXPECT_EQ (filter.combo.getItemId (2), 4);
    EXPECT_EQ (filter.combo.getItemText (4), types[2]);

    // Id 5 minus 1 is choice 4, which stands in the fourth row. Using the row number instead would
    // write 3.
    filter.combo.setSelectedId (5, juce::sendNotificationSync);   // choice 4
    EXPECT_EQ (juce::roundToInt (plainValue (ParamIDs::layer1::filter::type)), 4);
    EXPECT_EQ (heard (ParamIDs::layer1::filter::type).gestureBegins, 1);

    hostSets (ParamIDs::layer1::filter::type, plainValueOf (Kelmora::FilterType::bp12));
    // bp12 is choice 2, so id 3 is selected, although the given order puts it in the fifth row.
    EXPECT_EQ (filter.combo.getSelectedId(), 3);
    EXPECT_EQ (filter.combo.getText(), types[2]);
    EXPECT_EQ (heard (ParamIDs::layer1::filter::type).gestureBegins, 1) << "the list wrote nothing back";
}

TEST_F (ParameterControlsTest, LayoutOfTheLabelledControls)
{
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::output::gain, "LAYER");
    knob.setBounds (0, 0, 100, 116);
    EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 0, 100, 20));
    // The caption takes the top 20 px and the slider the remaining 116 - 20 = 96.
    EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> (0, 20, 100, 96));
    // Less height than the caption wants: it takes all 12 px and the slider is left with a height
    // of zero, not a negative one.
    knob.setBounds (0, 0, 100, 12);
    EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (0, 0, 100, 12));
    EXPECT_EQ (knob.slider.getHeight(), 0);

    EXPECT_EQ (knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (knob.slider.getTextBoxWidth(), 72);
    EXPECT_EQ (knob.slider.getTextBoxHeight(), 20);
    // Reads as a double negative: the value box must accept typed values.
    EXPECT_FALSE (knob.slider.isTextBoxEditable() == false);
    EXPECT_EQ (knob.label.findColour (juce::Label::textColourId), juce::Colour (0xffd7eaff));
    EXPECT_EQ (knob.label.getFont().getHeight(), 13.0f);

    LabeledCombo list (processor.getParameterState(), ParamIDs::layer1::delay::mode, "Timing", { "Free", "Sync" }, {});
    list.setBounds (0, 0, 150, 60);
    EXPECT_EQ (list.label.getBounds(), juce::Rectangle<int> (0, 0, 150, 20));
    // 40 px remain below the caption, but the box is capped at 28 and doesn't stretch to fill
    // them.
    EXPECT_EQ (list.combo.getBounds(), juce::Rectangle<int> (0, 20, 150, 28));
    list.setBounds (0, 0, 150, 30);
    // Here only 30 - 20 = 10 px remain, less than the cap, so the box shrinks to fit.
    EXPECT_EQ (list.combo.getBounds(), juce::Rectangle<int> (0, 20, 150, 10));
}

TEST_F (ParameterControlsTest, ControlsBuiltBeforeReachingTheWindowTakeItsColours)
{
    // Built first, then placed in a window that already draws with the editor's look-and-feel.
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::output::gain, "LAYER");
    LabeledCombo list (processor.getParameterState(), ParamIDs::layer1::delay::mode, "Timing", { "Free", "Sync" }, {});
    window.addAndMakeVisible (knob);
    window.addAndMakeVisible (list);

    // Relies on the value box being the slider's first child. The cast gives null if it isn't a
    // label, and the assertion then stops the test before it is used.
    auto* valueBox = dynamic_cast<juce::Label*> (knob.slider.getChildComponent (0));
    ASSERT_NE (valueBox, nullptr);
    // The value box is a child that the slider makes for itself, so it has to pick up the editor's
    // colours when the knob joins the window, not only when it is built.
    EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId), juce::Colour (0xff2a3d69));
    EXPECT_EQ (valueBox->findColour (juce::Label::backgroundColourId), juce::Colour (0xff090d1e));
    EXPECT_EQ (valueBox->findColour (juce::Label::textColourId), juce::Colours::white);

    // The same check for the text label inside the combo box, which is also its first child.
    auto* listText = dynamic_cast<juce::Label*> (list.combo.getChildComponent (0));
    ASSERT_NE (listText, nullptr);
    EXPECT_EQ (listText->findColour (juce::Label::textColourId), juce::Colours::white);

    // The value box still shows the value and the knob's tooltip.
    EXPECT_EQ (valueBox->getText(), knob.slider.getTextFromValue (knob.slider.getValue()));
}

//==============================================================================
// The modulation ring

TEST_F (ParameterControlsTest, RingFollowsTheEnginesReadBacks)
{
    // Declared before the knob and so destroyed after it: the ring goes on reading this object on
    // its ticks for as long as the knob lives.
    FakeReadBack engine;
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::output::gain, "LAYER");
    window.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 100, 116);

    // Without a display set there is no ring: both properties are still unwritten.
    EXPECT_FALSE (shownActive (knob));
    EXPECT_EQ (shownValue (knob), 0.0f);

    knob.setModulationDisplay (engine, ModulationDestination::layerGain);
    // Changed after the display was connected, so the new values can only arrive through the
    // ring's own polling.
    engine.isActive = true;
    engine.shown = 0.7f;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownActive (knob); }, 60000));
    EXPECT_FLOAT_EQ (shownValue (knob), 0.7f);

    // Moves of 0.001 or less are not written: the ring's tick (30 Hz) comes round twice.
    engine.shown = 0.7009f;
    ASSERT_TRUE (TickWitness (30).waitForCalls (2));
    EXPECT_FLOAT_EQ (shownValue (knob), 0.7f);
    engine.shown = 0.71f;
    // 0.705 lies between the value held and the new one, so the wait ends only once the move has
    // been written.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shownValue (knob) > 0.705f; }, 60000));

    // While an overlay covers the window, the ring holds still.
    window.getProperties().set ("kelmOverlayOpen", true);
    // Both the value and the active state change while covered, so the checks below show that
    // neither gets through.
    engine.shown = 0.2f;
    engine.isActive = false;
    ASSERT_TRUE (TickWitness (30).waitForCalls (2));
    EXPECT_TRUE (shownActive (knob));
    EXPECT_FLOAT_EQ (shownValue (knob), 0.71f);

    // The nearest ancestor that says anything decides.
    juce::Component page;
    window.addAndMakeVisible (page);
    // Adding the knob to the page takes it out of the window, so its ancestors are now the page
    // and then the window.
    page.addAndMakeVisible (knob);
    // The window still says true, but the page is nearer and says false, so the ring runs again
    // and takes over the values it missed.
    page.getProperties().set ("kelmOverlayOpen", false);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! shownActive (knob); }, 60000));
    EXPECT_FLOAT_EQ (shownValue (knob), 0.2f);

    // Removing the property is different from setting it to false: the page now says nothing, and
    // the search goes on to the window, which still says true.
    page.getProperties().remove ("kelmOverlayOpen");
    // The change the ring must not pick up: it last showed inactive, and it has to stay that way
    // while covered.
    engine.isActive = true;
    ASSERT_TRUE (TickWitness (30).waitForCalls (2));
    EXPECT_FALSE (shownActive (knob)) << "covered again through the window";

    window.getProperties().set ("kelmOverlayOpen", false);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shownActive (knob); }, 60000)) << "catches up once the overlay closes";
    // Detaches the page, a local of this test, from the window, which outlives it.
    window.removeChildComponent (&page);
}

TEST_F (ParameterControlsTest, RingPaintsOnlyChangesAndReadsNothingWhileItsPageIsHidden)
{
    FakeReadBack engine;
    juce::Component page;
    window.setBounds (0, 0, 300, 200);
    window.addAndMakeVisible (page);
    page.setBounds (0, 0, 300, 200);
    LabeledSlider knob (processor.getParameterState(), ParamIDs::layer1::output::gain, "LAYER");
    page.addAndMakeVisible (knob);
    knob.setBounds (0, 0, 100, 116);
    auto* recorder = new RepaintRecorder();
    // Installed as the window's cached image, the recorder is told of the areas that are repainted
    // in the window and in the components inside it.
    window.setCachedComponentImage (recorder);   // the window owns it

    knob.setModulationDisplay (engine, ModulationDestination::layerGain);
    engine.isActive = true;
    engine.shown = 0.5f;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownActive (knob); }, 60000));
    // The page fills the window from (0, 0), so the knob's bounds within the page are also its
    // bounds within the window, where the recorder counts.
    EXPECT_GT (recorder->countWithin (knob.getBounds()), 0) << "a change paints";

    // Many ticks of an unchanged read-back paint nothing.
    recorder->areas.clear();
    // Ten rounds at the ring's own rate, enough for a repaint on each tick to show up. The
    // engine's values stay as they were.
    ASSERT_TRUE (TickWitness (30).waitForCalls (10));
    EXPECT_EQ (recorder->areas.size(), 0u);

    // A page that is not on show: its ring reads nothing and paints nothing,
    // and catches up once the page shows again.
    page.setVisible (false);
    // Cleared after hiding, because hiding the page repaints the area it covered. That must not
    // count against the ring.
    recorder->areas.clear();
    engine.shown = 0.8f;
    ASSERT_TRUE (TickWitness (30).waitForCalls (4));
    // The old value shows that the hidden ring left the properties alone, and did not merely skip
    // the painting.
    EXPECT_FLOAT_EQ (shownValue (knob), 0.5f);
    EXPECT_EQ (recorder->areas.size(), 0u);

    page.setVisible (true);
    // 0.75 lies between the old 0.5 and the new 0.8, so the wait ends only when the ring has read
    // again.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shownValue (knob) > 0.75f; }, 60000));
    window.removeChildComponent (&page);
}

TEST (ParameterControls, BuiltWithoutAProcessor)
{
    // A parameter state and, for the ring, a modulation read-back are all the
    // labelled controls need.
    ParameterTestProcessor parameters;
    auto& state = parameters.parameters;
    FakeReadBack engine;
    // The fake answers for the layer gain unless told otherwise, and this knob asks for the filter
    // cutoff.
    engine.destination = ModulationDestination::filterCutoff;

    juce::Component window;
    window.setSize (400, 200);
    // The ring reads only while its component is shown, so this plain parent has to be visible as
    // well.
    window.setVisible (true);
    LabeledSlider cutoff (state, ParamIDs::layer1::filter::cutoff, "CUTOFF");
    // Rows run BP 12, LP 12, LP 24, but the ids still follow the choices: BP 12 is choice 2 and
    // keeps id 3, the id selected below.
    LabeledCombo type (state, ParamIDs::layer1::filter::type, "TYPE", { "LP 12", "LP 24", "BP 12" }, { 2, 0, 1 });
    ParameterToggle enabled (state, ParamIDs::layer1::filter::enabled, "Enabled");

    // The casts give the braced list one common element type. The three controls are of different
    // classes, and the loop could not deduce a type from them.
    for (juce::Component* c : { (juce::Component*) &cutoff, (juce::Component*) &type, (juce::Component*) &enabled })
        window.addAndMakeVisible (c);

    cutoff.slider.setValue (1000.0, juce::sendNotificationSync);
    // The raw value is in the parameter's own units, here Hz. The tolerance covers the conversion
    // to 0..1 and back.
    EXPECT_NEAR (state.getRawParameterValue (ParamIDs::layer1::filter::cutoff)->load(), 1000.0f, 0.01f);
    type.combo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (state.getRawParameterValue (ParamIDs::layer1::filter::type)->load(), 2.0f);
    enabled.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (state.getRawParameterValue (ParamIDs::layer1::filter::enabled)->load(), 0.0f);

    cutoff.setModulationDisplay (engine, ModulationDestination::filterCutoff);
    engine.isActive = true;
    engine.shown = 0.4f;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownActive (cutoff); }, 60000));
    EXPECT_FLOAT_EQ (shownValue (cutoff), 0.4f);
}

TEST_F (ParameterControlsTest, RingShowsARouteThroughTheProcessor)
{
    // The mod wheel drives the layer pan through matrix slot 5; the width has no route.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    // No inputs and two outputs, matching the two-channel buffer below. This and prepareToPlay
    // come before the first block.
    processor.setPlayConfigDetails (0, 2, rate, block);
    processor.prepareToPlay (rate, block);
    // Slots are counted from 1 in the text and from 0 in the arrays, so slot 5 is index 4.
    setPlainParameter (processor, ParamIDs::modSlotEnabled[4], 1.0f);
    setPlainParameter (processor, ParamIDs::modSlotSource[4], (float) Kelmora::ModulationSource::modWheel);
    setPlainParameter (processor, ParamIDs::modSlotDestination[4], (float) ModulationDestination::layerPan);
    setPlainParameter (processor, ParamIDs::modSlotAmount[4], 0.5f);

    LabeledSlider pan (processor.getParameterState(), ParamIDs::layer1::output::pan, "PAN");
    LabeledSlider width (processor.getParameterState(), ParamIDs::layer1::output::width, "WIDTH");
    window.addAndMakeVisible (pan);
    window.addAndMakeVisible (width);
    pan.setBounds (0, 0, 100, 116);
    width.setBounds (106, 0, 100, 116);
    pan.setModulationDisplay (Kelmora::modulationReadBack (processor), ModulationDestination::layerPan);
    // The width gets a read-back although nothing drives it. It shows that a ring can hold a
    // current value and still be inactive.
    width.setModulationDisplay (Kelmora::modulationReadBack (processor), ModulationDestination::layerWidth);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // Controller 1 is the mod wheel, here at its maximum of 127. It shares the first block with a
    // note-on, so a voice is triggered as well.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    processor.processBlock (buffer, midi);

    // Twenty more blocks without MIDI, about 107 ms of audio (20 x 256 / 48000), so the value read
    // below doesn't hinge on the first block alone.
    for (int i = 0; i < 20; ++i)
    {
        juce::MidiBuffer none;
        processor.processBlock (buffer, none);
    }

    auto& engine = processor.getLayerEngine();
    ASSERT_TRUE (engine.isModulationDestinationActive ((int) ModulationDestination::layerPan));
    // Read once, after the last block. No further audio is processed in this test, so the value
    // stays a fixed reference for the ring and the drawing.
    const float panned = engine.getModulationDestinationValue ((int) ModulationDestination::layerPan);
    EXPECT_GT (panned, 0.6f) << "the wheel pushes the pan to the right";

    // Each knob takes the read-back on its own timer tick: wait for both.
    const float widthValue = engine.getModulationDestinationValue ((int) ModulationDestination::layerWidth);
    // The ring leaves out moves of 0.001 or less, so it may rest that far from the engine's value.
    // 0.0011 allows for this and a little rounding.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownActive (pan) && std::abs (shownValue (width) - widthValue) < 0.0011f; },
                                      2000));
    EXPECT_NEAR (shownValue (pan), panned, 0.0011f);
    // The value is passed on even without a route. Only the active flag tells the two knobs apart.
    EXPECT_FALSE (shownActive (width));
    EXPECT_NEAR (shownValue (width), engine.getModulationDestinationValue ((int) ModulationDestination::layerWidth), 0.0011f);

    // Drawn: a cyan arc from the knob's centre position towards the right on the ring.
    const auto image = render (pan, 2.0f);
    keepForInspection (image, "pan-ring-through-processor-x2");
    // Rebuilds the dial's area from the layout the look-and-feel reports, inset by 8 px, then
    // moves it by the slider's place inside the knob, since the image shows the whole knob.
    const auto area = pan.slider.getLookAndFeel().getSliderLayout (pan.slider).sliderBounds.toFloat().reduced (8.0f)
                          + pan.slider.getPosition().toFloat();
    const auto rotary = pan.slider.getRotaryParameters();
    // The angle of the middle of the sweep, 0.5 on the 0..1 scale, which is the pan's centre
    // position.
    const float a = rotary.startAngleRadians + 0.5f * (rotary.endAngleRadians - rotary.startAngleRadians);
    // The angle of the modulated value on the same scale. With 0.7, for example, it lies 70 % of
    // the way along the sweep.
    const float m = rotary.startAngleRadians + panned * (rotary.endAngleRadians - rotary.startAngleRadians);
    // Probes halfway between the two angles, so well inside the arc and away from its ends: for
    // 0.7 that is 0.6 of the sweep. The ring is sampled 4 px outside the dial's radius.
    const auto onRing = image.onCircle (area.getCentre(), juce::jmin (area.getWidth(), area.getHeight()) * 0.5f + 4.0f, (a + m) * 0.5f);
    // Compares hue and not the exact colour, because blending can change the brightness of a drawn
    // pixel.
    EXPECT_LT (hueDistance (onRing, juce::Colour (0xff39f2ff)), 0.03f) << onRing.toDisplayString (true);

    processor.releaseResources();
}

//==============================================================================
// The knob row as the window shows it

TEST_F (ParameterControlsTest, KnobRowIsLegibleAtEveryScale)
{
    const std::pair<const char*, const char*> row[] {
        { "COARSE", ParamIDs::layer1::pitch::coarse }, { "FINE", ParamIDs::layer1::pitch::fine }, { "ATTACK", ParamIDs::layer1::amp::attack },
        { "RELEASE", ParamIDs::layer1::amp::release }, { "LAYER", ParamIDs::layer1::output::gain }, { "PAN", ParamIDs::layer1::output::pan },
        { "WIDTH", ParamIDs::layer1::output::width }, { "RELOOP", ParamIDs::layer1::sample::reloop }, { "MASTER", ParamIDs::global::outputGain },
    };

    // The compact window's row: nine cells of 106 px, each knob 100 x 116.
    window.setSize (980, 122);
    // Held by pointer because components can't be copied or moved, which a vector of the knobs
    // themselves would need as it grows.
    std::vector<std::unique_ptr<LabeledSlider>> knobs;

    for (size_t i = 0; i < std::size (row); ++i)
    {
        knobs.push_back (std::make_unique<LabeledSlider> (processor.getParameterState(), row[i].second, row[i].first));
        window.addAndMakeVisible (*knobs.back());
        knobs.back()->setBounds (15 + (int) i * 106, 3, 100, 116);
    }

    // Signs and decimals make these value texts longer than most defaults, and the settings away
    // from the default put the arcs at different places.
    hostSets (ParamIDs::layer1::pitch::fine, -37.5f);
    hostSets (ParamIDs::layer1::amp::release, 12.25f);
    hostSets (ParamIDs::layer1::output::pan, -0.35f);
    // Written by hand in place of a ring's ticks. These knobs never get a modulation display, so
    // nothing overwrites the properties. Index 4 is LAYER and index 5 is PAN.
    knobs[4]->slider.getProperties().set ("kelmModActive", true);
    knobs[4]->slider.getProperties().set ("kelmModValue", 0.95);
    knobs[5]->slider.getProperties().set ("kelmModActive", true);
    knobs[5]->slider.getProperties().set ("kelmModValue", 0.1);

    for (auto& knob : knobs)
    {
        SCOPED_TRACE (knob->label.getText());
        // Captions and values fit their boxes: nothing is cut or squeezed.
        const auto captionArea = knob->label.getBorderSize().subtractedFrom (knob->label.getLocalBounds());
        EXPECT_LE (knob->label.getFont().getStringWidthFloat (knob->label.getText()), (float) captionArea.getWidth());

        // The two ends of the range are measured as well as the current value, since an extreme
        // can have more digits or a sign that the current one lacks.
        for (const double v : { knob->slider.getMinimum(), knob->slider.getMaximum(), knob->slider.getValue() })
        {
            const auto text = knob->slider.getTextFromValue (v);
            const auto font = lookAndFeel.getLabelFont (*dynamic_cast<juce::Label*> (knob->slider.getChildComponent (0)));
            // The value box is 72 px wide; with 6 px kept back for its margins, the text may take
            // up to 66.
            EXPECT_LE (font.getStringWidthFloat (text), 72.0f - 6.0f) << text;
        }
    }

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = render (window, scale);
        keepForInspection (image, "knob-row-x" + juce::String (scale));

        // Every knob shows its value arc where its own geometry puts it.
        for (auto& knob : knobs)
        {
            // Two offsets are added here, the knob's place in the window and the slider's place in
            // the knob, because the whole window is rendered and not a single knob.
            const auto area = knob->slider.getLookAndFeel().getSliderLayout (knob->slider).sliderBounds.toFloat().reduced (8.0f)
                                  + knob->getPosition().toFloat() + knob->slider.getPosition().toFloat();
            const auto centre = area.getCentre();
            const float radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
            const auto rotary = knob->slider.getRotaryParameters();
            // A little past the start of the sweep, since a point exactly on its edge could be
            // thinned by antialiasing.
            const float angle = rotary.startAngleRadians + 0.02f;
            // Out of 255, so the pixel must be nearly opaque. The same coordinates serve both
            // scales.
            EXPECT_GT (image.onCircle (centre, radius, angle).getAlpha(), 200) << knob->label.getText();
        }
    }
}
