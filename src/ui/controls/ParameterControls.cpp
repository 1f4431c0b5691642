/*
 * Builds the knob, list and switch that each bind one parameter of the value tree state to a
 * captioned widget with a help tooltip. A control looks up its parameter by ID, creates an
 * attachment that keeps widget and parameter in step, and joins caption and help text into the
 * tooltip. Knobs can also show live modulation: a tick copies the read-back into the slider's
 * properties and repaints on a visible change. Lists of musical lengths are sorted by duration,
 * which needs item IDs that still carry the original choice index. Knobs and lists re-read their
 * colours when a new parent brings another look-and-feel.
 */
#include "ui/controls/ParameterControls.h"

#include "core/ParamIDs.h"
#include "ui/KelmTheme.h"
#include "ui/OverlayGate.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace Kelmora
{
namespace
{
// Help texts, keyed by the parameters' named constants: single parameters
// one by one, the LFOs' and the wandering sources' fields by family (one text
// for every member of the family).
struct HelpEntry
{
    const char* id;
    const char* text;
};

struct FamilyHelpEntry
{
    // A view, not a copy: the ID arrays it points to need static storage, which the constexpr
    // tables below require in any case.
    std::span<const char* const> ids;
    const char* text;
};

// Searched from the top, and the first row with a matching ID wins. A parameter without a row here
// or in the family tables gets the fallback text. The texts end with a full stop because the
// controls append a further sentence to them.
constexpr HelpEntry helpByIdentifier[] {
    { ParamIDs::global::outputGain,
      "Final plugin output level after the layer engine and safety limiter." },
    { ParamIDs::layer1::engine::mode,
      "Selects the active resynthesis engine: Granular or Spectral Stretch." },
    { ParamIDs::layer1::sample::loop,
      "Constrains playback and resynthesis to the Loop In/Out region shown in the waveform." },
    { ParamIDs::layer1::sample::reverse,
      "Reverses the direction in which the source sample is traversed." },
    { ParamIDs::layer1::sample::normalise,
      "Applies smoothed source level matching while retaining a peak safety margin." },
    { ParamIDs::layer1::sample::bypassEngine,
      "Bypasses granular/spectral resynthesis and plays the sample directly through the envelope and effects." },
    { ParamIDs::layer1::sample::playbackLoop,
      "Repeats playback at the end of the active region instead of stopping as a one-shot." },
    { ParamIDs::layer1::pitch::coarse,
      "Transposes the layer in semitone steps." },
    { ParamIDs::layer1::pitch::fine,
      "Fine pitch adjustment in cents." },
    { ParamIDs::layer1::amp::attack,
      "Time taken for a triggered layer voice to fade up to full amplitude." },
    { ParamIDs::layer1::amp::release,
      "Time taken for a released layer voice to fade to silence." },
    { ParamIDs::layer1::grain::position,
      "Base position within the active sample region from which grains are read." },
    { ParamIDs::layer1::grain::size,
      "Duration of each individual grain in milliseconds." },
    { ParamIDs::layer1::grain::density,
      "Controls how frequently new grains are launched; it is independent of Grain Spacing." },
    { ParamIDs::layer1::grain::scanRate,
      "Moves the granular read position through the active sample region over time." },
    { ParamIDs::layer1::grain::positionJitter,
      "Randomises each grain's source position around the current read position." },
    { ParamIDs::layer1::grain::pitchJitter,
      "Adds random pitch deviation to newly created grains." },
    { ParamIDs::layer1::grain::reverseProbability,
      "Probability that a newly launched grain plays in the opposite direction. Right-click to swap this control with Grain Spacing." },
    { ParamIDs::layer1::grain::spacing,
      "Source-time distance between successive grain positions. Density still determines launch timing. Right-click to swap back to Reverse %." },
    { ParamIDs::layer1::grain::stereoSpread,
      "Distributes grains across the stereo field." },
    { ParamIDs::layer1::spectral::stretch,
      "Time-stretches the sample in the spectral engine without equivalent pitch transposition." },
    { ParamIDs::layer1::spectral::windowSize,
      "FFT analysis window size. Larger windows improve low-frequency resolution but increase latency/smearing." },
    { ParamIDs::layer1::spectral::smear,
      "Blurs spectral energy over time for softer, more diffuse textures." },
    { ParamIDs::layer1::spectral::phaseRandomness,
      "Randomises spectral phase relationships to make the resynthesis less coherent and more cloud-like." },
    { ParamIDs::layer1::spectral::scanRate,
      "Moves the spectral analysis position through the sample." },
    { ParamIDs::layer1::spectral::freeze,
      "Holds the current spectral frame instead of continuing through the source." },
    { ParamIDs::layer1::filter::enabled,
      "Enables or bypasses the post-engine filter." },
    { ParamIDs::layer1::filter::type,
      "Selects the filter response used by the layer filter." },
    { ParamIDs::layer1::filter::cutoff,
      "Sets the filter corner/centre frequency. Filter-header randomisation constrains this to 40-60% of its range." },
    { ParamIDs::layer1::filter::resonance,
      "Emphasises frequencies around the filter cutoff." },
    { ParamIDs::layer1::filter::drive,
      "Adds level into the filter's nonlinear drive stage." },
    { ParamIDs::layer1::delay::enabled,
      "Enables or bypasses the stereo delay." },
    { ParamIDs::layer1::delay::mode,
      "Chooses free-running milliseconds or host-tempo-synchronised delay timing." },
    { ParamIDs::layer1::delay::time,
      "Delay time in milliseconds when Timing is Free." },
    { ParamIDs::layer1::delay::division,
      "Musical delay division when Timing is Sync." },
    { ParamIDs::layer1::delay::modifier,
      "Applies Straight, Dotted or Triplet timing to the selected synced division." },
    { ParamIDs::layer1::delay::feedback,
      "Amount of delayed signal fed back into the delay line; higher values produce more repeats." },
    { ParamIDs::layer1::delay::pingPong,
      "Alternates delay repeats between the left and right channels." },
    { ParamIDs::layer1::delay::mix,
      "Wet/dry balance of the delay effect." },
    { ParamIDs::layer1::reverb::enabled,
      "Enables or bypasses the selected reverb engine." },
    { ParamIDs::layer1::reverb::engine,
      "Selects Algorithmic reverb or Convolution using a loaded impulse response." },
    { ParamIDs::layer1::reverb::model,
      "Selects the algorithmic reverb character/model." },
    { ParamIDs::layer1::reverb::size,
      "Controls the apparent room/space size of the algorithmic reverb." },
    { ParamIDs::layer1::reverb::damping,
      "Reduces high-frequency energy as the algorithmic reverb decays." },
    { ParamIDs::layer1::reverb::width,
      "Controls stereo width of the algorithmic reverb field." },
    { ParamIDs::layer1::reverb::mix,
      "Wet/dry balance of the reverb." },
    { ParamIDs::layer1::reverb::trim,
      "Trims leading/trailing silence from a loaded impulse response before convolution." },
    { ParamIDs::layer1::reverb::normalise,
      "Uses Kelmora's measured IR level matching so different responses have more consistent perceived level." },
    { ParamIDs::layer1::reverb::level,
      "Additional gain applied to convolution reverb output." },
    { ParamIDs::layer1::reverb::cpuSaver,
      "For IRs longer than eight seconds, limits the convolution tail to eight seconds while preserving the IR sample rate and pitch. Shorter IRs are unchanged." },
    { ParamIDs::layer1::output::gain,
      "Level of the processed sample layer before the global output stage." },
    { ParamIDs::layer1::output::pan,
      "Positions the sample layer between left and right. Global logo randomisation deliberately preserves this setting." },
    { ParamIDs::layer1::output::width,
      "Narrows or widens the stereo image of the sample layer." },
};
// Each row covers a whole array of IDs, so its text is shown for every LFO alike and must not
// speak of a particular one.
constexpr FamilyHelpEntry lfoHelp[] {
    { ParamIDs::lfoShape,
      "Selects the LFO waveform, including periodic and random shapes." },
    { ParamIDs::lfoMode,
      "Chooses Free rate or host-tempo-synchronised timing." },
    { ParamIDs::lfoRate,
      "Free-running LFO frequency. This control is hidden when Timing is Sync." },
    { ParamIDs::lfoDivision,
      "Host-tempo division used when the LFO is synchronised." },
    { ParamIDs::lfoModifier,
      "Applies Straight, Dotted or Triplet feel to the synced division." },
    { ParamIDs::lfoPhase,
      "Offsets the LFO cycle phase; Play Sync restarts from this phase offset." },
    { ParamIDs::lfoUnipolar,
      "Maps the LFO from bipolar -1..+1 motion to a unipolar 0..+1 range." },
    { ParamIDs::lfoRetrigger,
      "Restarts the LFO on MIDI note-on unless Play Sync is enabled." },
    { ParamIDs::lfoPlaySync,
      "Restarts the LFO when host transport begins playback. This takes precedence over Note Retrigger." },
    { ParamIDs::lfoFade,
      "Fades modulation depth in after the LFO is restarted." },
    { ParamIDs::lfoRandomSmoothness,
      "Smooths the Smooth Random waveform, from agile motion to slow drifting changes." },
};
// The same scheme for the wandering sources. An ID that also stood in an earlier table would take
// its text from there.
constexpr FamilyHelpEntry wanderHelp[] {
    { ParamIDs::wanderMode,
      "Chooses Free rate or host-tempo-synchronised timing for this wandering source." },
    { ParamIDs::wanderRateAll,
      "How frequently this wandering source chooses a new target in Free timing mode." },
    { ParamIDs::wanderDivision,
      "Musical cycle length when this source is host-tempo synchronised." },
    { ParamIDs::wanderModifier,
      "Applies Straight, Dotted or Triplet feel to the synced cycle." },
    { ParamIDs::wanderSmoothnessAll,
      "Controls how gradually the source glides from one random target to the next." },
    { ParamIDs::wanderRangeAll,
      "Scales the maximum excursion of this wandering modulation source." },
    { ParamIDs::wanderUnipolarAll,
      "Switches this source from bipolar motion to positive-only modulation." },
    { ParamIDs::wanderRetriggerAll,
      "Restarts this wandering source when a MIDI note is triggered." },
};

// Keeps the tooltip filled for a parameter that has no row, so a missing text shows up as this
// general sentence and not as an empty tip.
constexpr const char* fallbackHelp =
    "Adjusts this Kelmora parameter. The tooltip is shown only while the [?] Help mode is enabled.";

// A plain linear search, which is enough because the controls here call it once, while they are
// built. The comparison is between the characters of the IDs, not their addresses, so an ID put
// together at run time matches too.
juce::String helpText (const juce::String& parameterId)
{
    for (const auto& entry : helpByIdentifier)
        if (parameterId == entry.id)
            return entry.text;

    // The two tables differ in length and so in array type; viewing both as spans gives them one
    // type that a single loop can walk.
    for (const auto family : { std::span<const FamilyHelpEntry> (lfoHelp), std::span<const FamilyHelpEntry> (wanderHelp) })
        for (const auto& entry : family)
            for (const char* id : entry.ids)
                if (parameterId == id)
                    return entry.text;

    return fallbackHelp;
}

/** The caption, ". " and the help text of the parameter. */
juce::String detailedParameterHelp (const juce::String& parameterId, const juce::String& caption)
{
    // With the caption "Mix", the delay's mix parameter gives "Mix. Wet/dry balance of the delay
    // effect." and the control then adds its own sentence on how to operate it.
    return caption + ". " + helpText (parameterId);
}

/** The length in beats of "n/d" or "n bar(s)", or 0 when the text is neither
    or its numbers are not positive. */
double musicalLengthInBeats (const juce::String& choice)
{
    const auto text = choice.trim();

    if (text.matchesWildcard ("*/*", true))
    {
        // Beats are quarter notes, hence the factor 4: "1/4" gives 4 * 1 / 4 = 1 beat and "3/8"
        // gives 1.5. Text without a leading number reads as 0, so a choice such as "On/Off" passes
        // the wildcard but still returns 0, and a zero denominator is never divided by.
        const double numerator = text.upToFirstOccurrenceOf ("/", false, false).getDoubleValue();
        const double denominator = text.fromFirstOccurrenceOf ("/", false, false).getDoubleValue();
        return numerator > 0.0 && denominator > 0.0 ? 4.0 * numerator / denominator : 0.0;
    }

    if (text.endsWithIgnoreCase ("bars") || text.endsWithIgnoreCase ("bar"))
    {
        // A bar counts as four beats whatever the host's time signature, so "2 bars" gives 8. A
        // choice that merely ends in "bar" without a leading number reads as 0 and is not taken
        // for a length.
        const double bars = text.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        return bars > 0.0 ? 4.0 * bars : 0.0;
    }

    return 0.0;
}

/** The choice indices sorted shortest first when every choice is a musical
    length (equal lengths keep their order); empty otherwise. */
std::vector<int> musicalLengthOrder (const juce::StringArray& choices)
{
    // Holds one length per choice at the same index, so the sort below can compare choices by
    // index. For "1 bar", "1/4", "1/2" the lengths are 4, 1, 2 and the resulting order is 1, 2, 0.
    std::vector<double> lengths;

    for (const auto& choice : choices)
    {
        const double beats = musicalLengthInBeats (choice);

        // One choice that is not a length rules out sorting the whole list; the caller takes the
        // empty result as "keep the order given". This also leaves ordinary lists, such as filter
        // types, untouched.
        if (beats <= 0.0)
            return {};

        lengths.push_back (beats);
    }

    std::vector<int> order ((size_t) choices.size());

    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (int) i;

    // Sorts indices, not texts, so each entry still tells which parameter value it stands for.
    // Stability keeps equal lengths, such as "4/4" and "1 bar", in their given order.
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return lengths[(size_t) a] < lengths[(size_t) b]; });
    return order;
}

// True for 0, 1, 2 and so on, where a row's position equals its choice index. An empty order also
// counts as natural.
bool isNaturalOrder (const std::vector<int>& order)
{
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] != (int) i)
            return false;

    return true;
}

/** Stock components take some colours from their look-and-feel once, when
    they build their parts (the knob's value box, the list's text). A control
    built before it reaches the window's look-and-feel re-reads it here, as
    soon as the look-and-feel in effect is another one. */
void followLookAndFeel (juce::Component& control, const juce::LookAndFeel*& inUse)
{
    // A component without its own look-and-feel takes its nearest ancestor's, or the default one,
    // so the answer can change when it gains a parent. The remembered pointer is only compared,
    // never followed, so it does no harm if the old object is gone.
    const auto* current = &control.getLookAndFeel();

    if (current != inUse)
    {
        inUse = current;
        // Reaches the child components as well, which is how the label and the slider or list
        // inside the control pick up the new colours.
        control.sendLookAndFeelChange();
    }
}

// Returns a reference, so the ID has to exist in the state; the controls rely on this and make no
// check of their own.
juce::RangedAudioParameter& parameterFor (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId)
{
    auto* parameter = state.getParameter (parameterId);
    jassert (parameter != nullptr); // every control names an existing parameter
    return *parameter;
}
} // namespace

//==============================================================================
const juce::Identifier& LabeledSlider::modActiveProperty()
{
    // Made on the first call and kept, because creating an Identifier searches JUCE's string pool.
    // Writing and reading the property through this one function keeps the name from drifting
    // apart.
    static const juce::Identifier id ("kelmModActive");
    return id;
}

const juce::Identifier& LabeledSlider::modValueProperty()
{
    static const juce::Identifier id ("kelmModValue");
    return id;
}

LabeledSlider::LabeledSlider (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                              const juce::String& caption)
    : boundParameterId (parameterId)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 20);

    // Starts with the ring off, so whatever draws the knob finds both properties even if
    // setModulationDisplay() is never called.
    slider.getProperties().set (modActiveProperty(), false);
    slider.getProperties().set (modValueProperty(), 0.0);

    addAndMakeVisible (slider);
    addAndMakeVisible (label);
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (13.0f));
    KelmTheme::setColour (label, juce::Label::textColourId, juce::Colour (0xffd7eaff));

    auto& parameter = parameterFor (state, parameterId);
    attachment = std::make_unique<SliderAttachment> (state, parameterId, slider);

    // Double-click (or alt-click) returns to the default, snapped to a legal value.
    const auto& range = parameter.getNormalisableRange();
    // The parameter gives its default as 0 to 1, while the slider works in real units. On an
    // unskewed range of -24 to 24 in steps of 1, a default of 0.51 converts to 0.48 and snaps to
    // 0; without the snap, a double-click would ask for a value between two steps.
    const float defaultValue = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
    slider.setDoubleClickReturnValue (true, (double) defaultValue);

    slider.setTooltip (detailedParameterHelp (parameterId, caption) + " Drag to adjust; double-click returns to default.");
    slider.parameterId = parameterId;
    // Looks at onRightClick on each call, so a handler assigned after construction counts as well.
    slider.rightClickReserved = [this] { return onRightClick != nullptr; };

    // Clicks on a child do not reach its parent by themselves. Listening with nested children
    // included brings those on the knob, its value box and the caption to mouseDown() below.
    slider.addMouseListener (this, true);
    label.addMouseListener (this, true);
    // Remembers which look-and-feel the parts were built with; parentHierarchyChanged() compares
    // against it later.
    lookAndFeelInUse = &getLookAndFeel();
}

LabeledSlider::~LabeledSlider() = default;

void LabeledSlider::setModulationDisplay (const ModulationReadBack& source, ModulationDestination newDestination)
{
    // Only the address is kept, so the source has to outlive the knob's ticks. A later call
    // switches the knob to another source or destination.
    readBack = &source;
    destination = newDestination;
    ringTick.start (30, [this] { showModulation(); }, this);
}

void LabeledSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick != nullptr)
        onRightClick();
}

void LabeledSlider::resized()
{
    auto area = getLocalBounds();
    // The caption has first claim on the height: 90 pixels split into 20 and 70, while at 15 the
    // caption takes everything and the knob gets none.
    label.setBounds (area.removeFromTop (juce::jmin (20, area.getHeight())));
    slider.setBounds (area);
}

// JUCE calls this when any ancestor changes, not just the direct parent, so a control built inside
// a page notices when the page itself joins the window.
void LabeledSlider::parentHierarchyChanged()
{
    followLookAndFeel (*this, lookAndFeelInUse);
}

void LabeledSlider::showModulation()
{
    // Leaving early keeps the stored properties as last drawn, so the first tick after the cover
    // is gone sees the difference and catches up.
    if (readBack == nullptr || OverlayGate::isCovered (*this))
        return;

    const bool active = readBack->active (destination);
    const float value = readBack->value (destination);

    // The properties serve two ends: they hand the ring's state to the drawing code and they
    // record what was last shown, so no separate copy is needed.
    auto& knobProperties = slider.getProperties();
    const bool shownActive = (bool) knobProperties.getWithDefault (modActiveProperty(), false);
    const float shownValue = (float) knobProperties.getWithDefault (modValueProperty(), 0.0);

    // Compares with the value last shown, not the one last read, so slow movement adds up: in
    // steps of 0.0004 the third tick is 0.0012 away and repaints. Smaller changes cost no repaint.
    if (active != shownActive || std::abs (value - shownValue) > 0.001f)
    {
        knobProperties.set (modActiveProperty(), active);
        knobProperties.set (modValueProperty(), (double) value);
        // Setting a property does not redraw a component, so the repaint has to be asked for.
        slider.repaint();
    }
}

//==============================================================================
LabeledCombo::LabeledCombo (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                            const juce::String& caption, const juce::StringArray& choices, std::vector<int> order)
{
    // An order passed in by the caller wins; only without one are the choices tested for musical
    // lengths.
    if (order.empty())
        order = musicalLengthOrder (choices);

    addAndMakeVisible (combo);
    addAndMakeVisible (label);
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    KelmTheme::setColour (label, juce::Label::textColourId, juce::Colour (0xffd7eaff));

    auto& parameter = parameterFor (state, parameterId);

    if (order.empty() || isNaturalOrder (order))
    {
        // Rows and choice indices agree here, so the plain attachment will do. Item IDs start at 1
        // because a ComboBox uses 0 for "nothing selected".
        combo.addItemList (choices, 1);
        listAttachment = std::make_unique<ListAttachment> (state, parameterId, combo);
    }
    else
    {
        // The ID carries the choice index, whatever the row: for "1 bar", "1/4", "1/2" in the
        // order 1, 2, 0 the rows get the IDs 2, 3, 1. Indices outside the list are skipped, and a
        // choice that the order leaves out gets no row.
        for (const int index : order)
            if (index >= 0 && index < choices.size())
                combo.addItem (choices[index], index + 1);

        parameterAttachment = std::make_unique<GestureAttachment> (
            state, parameter,
            [this] (float value)
            {
                // Marks the change as coming from the parameter, so onChange does not write it
                // back as a new gesture. The setter restores the flag on leaving. A value of 2
                // selects ID 3, wherever that row stands.
                const juce::ScopedValueSetter<bool> writing (syncing, true);
                combo.setSelectedId (juce::roundToInt (value) + 1, juce::dontSendNotification);
            });

        combo.onChange = [this]
        {
            const int id = combo.getSelectedId();

            // An ID of 0 means that no row is selected and would turn into the value -1, so it is
            // ignored. Picking the row with ID 3 writes 2, the reverse of the mapping above.
            if (! syncing && parameterAttachment != nullptr && id > 0)
                parameterAttachment->setValueAsCompleteGesture ((float) (id - 1));
        };

        // Comes after the rows are added, since selecting an ID needs its row to exist. Nothing
        // earlier in this branch selects one.
        parameterAttachment->sendInitialUpdate();
    }

    combo.setTooltip (detailedParameterHelp (parameterId, caption) + " Choose a value from the list.");
    lookAndFeelInUse = &getLookAndFeel();
}

LabeledCombo::~LabeledCombo()
{
    // The handler reaches syncing and parameterAttachment through this, so it is removed before
    // any member is destroyed.
    combo.onChange = nullptr;
}

void LabeledCombo::resized()
{
    auto area = getLocalBounds();
    label.setBounds (area.removeFromTop (juce::jmin (20, area.getHeight())));
    // The list keeps to 28 pixels and leaves the rest empty: at a height of 60, 20 go to the
    // caption, 28 to the list and 12 stay free. At 30 the list shrinks to 10.
    combo.setBounds (area.removeFromTop (juce::jmin (28, area.getHeight())));
}

void LabeledCombo::parentHierarchyChanged()
{
    followLookAndFeel (*this, lookAndFeelInUse);
}

//==============================================================================
ParameterToggle::ParameterToggle (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                                  const juce::String& caption)
    : juce::ToggleButton (caption)
{
    setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    // The button is the base class, so it is complete before this line binds it, and on
    // destruction the attachment goes before the button it refers to.
    attachment = std::make_unique<SwitchAttachment> (state, parameterId, *this);
    setTooltip (detailedParameterHelp (parameterId, caption) + " Click to toggle.");
}

ParameterToggle::~ParameterToggle() = default;
} // namespace Kelmora
