/*
 * Routes a modulation source to one destination from a small button, storing the route in the
 * parameters of a matrix slot. The button polls the slots for its lit state and opens a call-out,
 * whose content picks a slot through chooseSlot while it is being built. A slot that already names
 * the destination is bound at once; with a fresh one, the first edit goes through materialise,
 * which resets and aims the slot and then calls bindSlot. Source, switch and unipolar edits run as
 * beginTransaction, materialise, write, recordPending, so the reset and the edit share one undo
 * step. Button and box share the context, and detach cuts the box off from the parameters.
 */
#include "ui/controls/QuickMod.h"

#include "ui/KelmTheme.h"

#include <cmath>

namespace Kelmora
{
namespace
{
// Bounds the slot scans in chooseSlot, so the context's slot table must hold at least this many
// entries. noSlotMessage spells the number out as well and has to change with it.
constexpr int slotCount = 24;

constexpr const char* noSlotMessage = "All 24 modulation slots are in use. Clear a matrix slot first.";
constexpr const char* unipolarTooltip =
    "Changes the selected LFO or Wander source globally. Velocity, Mod Wheel and Amp Envelope are already unipolar.";
constexpr const char* depthTooltip = "Positive depth follows the source; negative depth inverts it.";

// The full box leaves 406 x 196 inside its 12 pixel margins. The rows in resized take 26 + 4 + 42
// + 34 + 48 = 154 of that height, and the clear button's 34 fits in the remaining 42.
constexpr int fullWidth = 430, fullHeight = 220;
constexpr int messageWidth = 390, messageHeight = 110;

/** The unipolar parameter of a source, or null for sources without one. */
const char* unipolarIdFor (const ModUi::Context& c, int source)
{
    // Sources 1 to 4 index the LFO table directly, so source 3 reads lfos[2]. Wander sources have
    // no such fixed numbering here and are searched for; the index found in wanderSources also
    // selects the entry in wanders, so the two tables must keep the same order.
    if (source >= 1 && source <= 4)
        return c.lfos[(size_t) source - 1].unipolar;

    for (size_t i = 0; i < c.wanderSources.size(); ++i)
        if (c.wanderSources[i] == source)
            return c.wanders[i].unipolar;

    return nullptr;
}

/** Velocity, Mod Wheel and Amp Envelope never go below 0. */
bool isAlwaysUnipolar (int source)
{
    return source == (int) ModulationSource::velocity || source == (int) ModulationSource::modWheel
           || source == (int) ModulationSource::ampEnvelope;
}

void styleCaption (juce::Label& label, const juce::String& text, juce::uint32 colour)
{
    label.setText (text, juce::dontSendNotification);
    KelmTheme::setColour (label, juce::Label::textColourId, juce::Colour (colour));
}

// Clamps the size at 0, because layouts also run while the box has no size yet: bindSlot calls
// resized from the constructor before setSize. A 250 x 42 cell inset by 2 and 6 becomes 246 x 30.
juce::Rectangle<int> inset (juce::Rectangle<int> r, int horizontal, int vertical)
{
    return { r.getX() + horizontal, r.getY() + vertical,
             juce::jmax (0, r.getWidth() - 2 * horizontal), juce::jmax (0, r.getHeight() - 2 * vertical) };
}
} // namespace

//==============================================================================
ModulationQuickButton::ModulationQuickButton (std::shared_ptr<const ModUi::Context> c, ModulationDestination d)
    : juce::TextButton ("MOD"),
      context (std::move (c)),
      slots (*context),
      destination (d)
{
    // The toggle state serves as the lamp that refreshLit sets from the slots. A click must not
    // flip it, or the button would look routed until the next poll.
    setClickingTogglesState (false);
    updateTooltip();
    onClick = [this] { openEditor(); };
    refreshLit();
    ticker.start (8, [this] { refreshLit(); }, this);
}

ModulationQuickButton::~ModulationQuickButton()
{
    // Stopped first, so that no tick reaches refreshLit while the button is being taken apart.
    ticker.stop();

    // The call-out deletes its content only later, perhaps after the editor
    // and the processor are gone: the box lets go of the parameters now.
    if (auto* open = editor.getComponent())
        open->detach();

    if (auto* box = callOut.getComponent())
        box->dismiss();
}

void ModulationQuickButton::setDestination (ModulationDestination d)
{
    if (d == destination)
        return;

    // A box that is already open keeps the destination it was built with, since the editor holds
    // its own copy; the new one counts from the next openEditor.
    destination = d;
    updateTooltip();
    refreshLit();
    repaint();
}

void ModulationQuickButton::updateTooltip()
{
    setTooltip ("Quickly assign a modulation source and signed depth to " + ModUi::destinationName ((int) destination) + ".");
}

void ModulationQuickButton::refreshLit()
{
    // Only a change repaints (the button compares before it redraws).
    setToggleState (slots.anyRouteTo ((int) destination), juce::dontSendNotification);
}

void ModulationQuickButton::openEditor()
{
    // A second click replaces the open box, so the two SafePointers below always refer to the
    // newest one.
    if (auto* box = callOut.getComponent())
        box->dismiss();

    auto content = std::make_unique<QuickModEditor> (context, (int) destination);
    // Taken before the move below hands ownership to the call-out. The SafePointer turns null by
    // itself when the call-out deletes the editor.
    editor = content.get();

    auto* top = getTopLevelComponent();

    // With a parent, the target area must be in that parent's coordinates. A button that is its
    // own top level has no parent to host the box, so the box goes on the desktop and the area is
    // given in screen coordinates.
    if (top != nullptr && top != this)
        callOut = &juce::CallOutBox::launchAsynchronously (std::move (content), top->getLocalArea (this, getLocalBounds()), top);
    else
        callOut = &juce::CallOutBox::launchAsynchronously (std::move (content), getScreenBounds(), nullptr);
}

//==============================================================================
void QuickModEditor::DepthSlider::startedDragging()
{
    // JUCE calls this before it tells the slider's listeners that a drag starts. An attachment
    // created inside beforeChange therefore still receives that start and opens its gesture for
    // the very change that caused the binding.
    if (beforeChange != nullptr)
        beforeChange();
}

// Four passes over the slots, from best match to last resort, and the lowest index wins within a
// pass. If slot 0 names the destination but is disabled while slot 5 routes to it, the answer is
// slot 5 with bound true; without slot 5 it is slot 0, also bound.
QuickModEditor::Choice QuickModEditor::chooseSlot (const ModUi::Context& c, int d)
{
    // Slot -1 sends the constructor into its message branch, which returns before the parameter
    // state is dereferenced.
    if (c.parameters == nullptr)
        return {};

    const ModUi::SlotReader slots (c);

    for (int s = 0; s < slotCount; ++s)
        if (slots.routes (s, d))
            return { s, true };

    // A disabled or sourceless slot aimed here is reopened with its values, rather than a second
    // slot being spent on the same destination.
    for (int s = 0; s < slotCount; ++s)
        if (slots.destination (s) == d)
            return { s, true };

    // A fresh slot: one never touched first, so a disabled or half-built
    // route elsewhere is left as it is.
    for (int s = 0; s < slotCount; ++s)
        if (! slots.enabled (s) && slots.source (s) == 0 && slots.destination (s) == 0 && slots.amount (s) == 0.0f)
            return { s, false };

    // Such a slot may still hold a source, a depth or another destination. Those leftovers stay in
    // place until the first edit, when materialise overwrites them.
    for (int s = 0; s < slotCount; ++s)
        if (! slots.enabled (s) || slots.source (s) == 0 || slots.destination (s) == 0)
            return { s, false };

    return {};
}

QuickModEditor::QuickModEditor (std::shared_ptr<const ModUi::Context> c, int d)
    : context (std::move (c)),
      destination (d)
{
    title.setText ("QUICK MOD: " + ModUi::destinationName (d), juce::dontSendNotification);
    KelmTheme::setColour (title, juce::Label::textColourId, juce::Colour (0xff65eaff));
    title.setFont (juce::Font (14.0f));
    addAndMakeVisible (title);

    // Decided once for the life of the box. Changes made to the matrix while it is open do not
    // move it to another slot.
    const auto choice = chooseSlot (*context, d);
    slot = choice.slot;

    if (slot < 0)
    {
        message.setText (noSlotMessage, juce::dontSendNotification);
        KelmTheme::setColour (message, juce::Label::textColourId, juce::Colour (0xffffa84d));
        message.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (message);
        setSize (messageWidth, messageHeight);
        return;
    }

    const auto& ids = context->slots[(size_t) slot];

    // Until the slot is bound the switch is a stand-in showing the reset.
    enabledStandIn.setTooltip (ParameterToggle (*context->parameters, ids.enabled, "Enabled").getTooltip());
    enabledStandIn.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    enabledStandIn.onClick = [this] { enabledStandInClicked(); };
    addAndMakeVisible (enabledStandIn);

    styleCaption (sourceCaption, "Source", 0xffd7eaff);
    addAndMakeVisible (sourceCaption);

    if (context->fillSourceCombo != nullptr)
        context->fillSourceCombo (sourceList);
    else
        ModulationCatalog::populateSourceCombo (sourceList);

    // An LFO cannot modulate its own rate from here.
    if (d >= (int) ModulationDestination::lfo1Rate && d <= (int) ModulationDestination::lfo4Rate)
        ComboTools::removeItem (sourceList, d - (int) ModulationDestination::lfo1Rate + (int) ModulationSource::lfo1 + 1);

    addAndMakeVisible (sourceList);

    // Explains that the flag belongs to the source, so a change here reaches the other routes that
    // use the same source.
    unipolarSwitch.setTooltip (unipolarTooltip);
    KelmTheme::setColour (unipolarSwitch, juce::ToggleButton::textColourId, juce::Colours::white);
    addAndMakeVisible (unipolarSwitch);

    styleCaption (depthCaption, "Signed depth (+/-)", 0xffd7eaff);
    addAndMakeVisible (depthCaption);

    depthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    depthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 68, 22);
    depthSlider.setDoubleClickReturnValue (true, 0.0);
    depthSlider.setTooltip (depthTooltip);

    if (auto* amount = context->parameter (ids.amount))
    {
        // Shown like the bound slider will show it, at the reset depth.
        const auto& range = amount->getNormalisableRange();
        // The slider works in double and the parameter in float, so the range is rebuilt from its
        // three numbers instead of being passed on.
        depthSlider.setNormalisableRange ({ range.start, range.end, range.interval });
        depthSlider.textFromValueFunction = [amount] (double v) { return amount->getText (amount->convertTo0to1 ((float) v), 0); };
        depthSlider.setValue (0.0, juce::dontSendNotification);
        // Needed because setting a value the slider already holds does not refresh its text, and a
        // new slider starts at 0. Without it the box could keep text made before
        // textFromValueFunction was set.
        depthSlider.updateText();
    }

    addAndMakeVisible (depthSlider);
    addAndMakeVisible (clearButton);

    // The depth's own attachment opens the undo step of each change; what
    // is still pending belongs to the step before. While the slot is not yet
    // bound, the reset and the destination written here land in the change's
    // step too.
    depthSlider.beforeChange = [this]
    {
        if (detached)
            return;

        context->recordPending();

        if (! bound)
            materialise();
    };

    if (choice.bound)
    {
        // Item ids are source numbers plus 1, as id 0 means no selection in a ComboBox: a stored
        // source of 2 selects item 3. bindSlot is called directly, not through materialise, so
        // opening an existing route leaves its values alone.
        sourceList.setSelectedId (juce::roundToInt (context->raw (ids.source)) + 1, juce::dontSendNotification);
        bindSlot();
    }
    else
    {
        // Shows "Off" even if the chosen slot still holds an old source, because that source is
        // reset before the slot is used.
        sourceList.setSelectedId ((int) ModulationSource::off + 1, juce::dontSendNotification);
    }

    // Reads the selected source, so it has to follow the selection made above.
    updateUnipolarControl();

    sourceList.onChange = [this] { sourceChanged(); };
    unipolarSwitch.onClick = [this] { unipolarClicked(); };
    clearButton.onClick = [this] { clearClicked(); };

    setSize (fullWidth, fullHeight);
}

QuickModEditor::~QuickModEditor()
{
    detach();
}

juce::ToggleButton& QuickModEditor::enabledSwitch()
{
    return enabledToggle != nullptr ? static_cast<juce::ToggleButton&> (*enabledToggle) : enabledStandIn;
}

// Safe to call twice, as happens when the button goes first and the editor's destructor follows.
// The flag is set before anything else, because the edit handlers and bindSlot test it and then do
// nothing; releasing the attachment and the toggle ends their hold on the parameters.
void QuickModEditor::detach()
{
    detached = true;
    sourceList.onChange = nullptr;
    unipolarSwitch.onClick = nullptr;
    clearButton.onClick = nullptr;
    enabledStandIn.onClick = nullptr;
    depthSlider.beforeChange = nullptr;
    depthAttachment.reset();
    enabledToggle.reset();
}

// Runs once per box: from the constructor for a slot that names the destination, otherwise from
// materialise. Both new controls take their starting values from the parameters, so a fresh slot
// must be written before this call.
void QuickModEditor::bindSlot()
{
    if (bound || detached || slot < 0)
        return;

    const auto& ids = context->slots[(size_t) slot];
    enabledToggle = std::make_unique<ParameterToggle> (*context->parameters, ids.enabled, "Enabled");
    // Only taken out of the component tree, not destroyed: this can run inside the switch's own
    // onClick.
    removeChildComponent (&enabledStandIn);
    addAndMakeVisible (*enabledToggle);

    depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (*context->parameters, ids.amount, depthSlider);

    bound = true;
    // The new toggle has no bounds until a layout, and enabledSwitch now returns it in place of
    // the old one.
    resized();
}

// Does nothing once the slot is bound, so the edit handlers can call it unconditionally. They open
// the transaction first, which puts these writes in the same undo step as the edit.
void QuickModEditor::materialise()
{
    if (bound || detached || slot < 0)
        return;

    // The slot as it starts a route: reset, then aimed at the destination.
    const auto& ids = context->slots[(size_t) slot];
    // Switched off before the other values change, so an old source and the new destination never
    // form an enabled route in between.
    write (ids.enabled, 0.0f);
    write (ids.source, 0.0f);
    write (ids.amount, 0.0f);
    write (ids.destination, (float) destination);
    bindSlot();
}

int QuickModEditor::selectedSource() const
{
    // An empty selection has id 0 and is raised to 1, which makes it source 0, the same as "Off".
    return juce::jmax (sourceList.getSelectedId(), 1) - 1;
}

void QuickModEditor::write (const char* id, float plainValue) const
{
    auto* p = context->parameter (id);

    if (p == nullptr)
        return;

    // Parameters store 0 to 1, so the plain value is converted before the comparison. The small
    // tolerance treats float rounding as unchanged and spares the host a notification.
    const float normalised = p->convertTo0to1 (plainValue);

    if (std::abs (p->getValue() - normalised) < 1.0e-7f)
        return;

    p->setValueNotifyingHost (normalised);
}

void QuickModEditor::sourceChanged()
{
    if (detached || slot < 0)
        return;

    const int source = selectedSource();
    const auto& ids = context->slots[(size_t) slot];

    // Picking item 3 on a fresh slot gives source 2: materialise writes the reset and the
    // destination, then source 2 and enabled 1 follow while the depth stays 0. On a bound slot the
    // depth is kept. The source is written before the switch, so a route is enabled with its new
    // source in place.
    context->beginTransaction ({});
    materialise();
    write (ids.source, (float) source);
    write (ids.enabled, source != 0 ? 1.0f : 0.0f);
    context->recordPending();

    enabledSwitch().setToggleState (source != 0, juce::dontSendNotification);
    updateUnipolarControl();
}

void QuickModEditor::enabledStandInClicked()
{
    if (detached || slot < 0)
        return;

    // Read before materialise, which writes 0 to the parameter and swaps in a bound toggle showing
    // off. The write below then turns the parameter, and through its attachment the new toggle, to
    // the state the user clicked.
    const bool on = enabledStandIn.getToggleState();
    context->beginTransaction ({});
    materialise();
    write (context->slots[(size_t) slot].enabled, on ? 1.0f : 0.0f);
    context->recordPending();
}

void QuickModEditor::unipolarClicked()
{
    if (detached)
        return;

    // The flag written is the source's own, not one of the slot's four values. Sources without
    // one, "Off" included, end here, before a transaction is opened.
    const auto* id = unipolarIdFor (*context, selectedSource());

    if (id == nullptr)
        return;

    context->beginTransaction ({});
    materialise();
    write (id, unipolarSwitch.getToggleState() ? 1.0f : 0.0f);
    context->recordPending();
}

void QuickModEditor::clearClicked()
{
    if (detached)
        return;

    // A slot the box only showed as reset is not this destination's route:
    // clearing leaves it alone.
    if (bound && slot >= 0)
    {
        const auto& ids = context->slots[(size_t) slot];
        context->beginTransaction ({});
        write (ids.enabled, 0.0f);
        write (ids.source, 0.0f);
        write (ids.destination, 0.0f);
        write (ids.amount, 0.0f);
        context->recordPending();
    }

    // The box closes whether or not a slot was cleared. The parent is looked up because the editor
    // can also exist outside a call-out, where there is nothing to dismiss.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

// Three outcomes: an LFO or Wander source gives a live switch showing its parameter, Velocity, Mod
// Wheel and Amp Envelope give a greyed switch that is on, and other sources give a greyed one that
// is off. The updates are silent, so showing a state does not write it back.
void QuickModEditor::updateUnipolarControl()
{
    const int source = selectedSource();

    if (const auto* id = unipolarIdFor (*context, source))
    {
        unipolarSwitch.setEnabled (true);
        unipolarSwitch.setToggleState (context->raw (id) >= 0.5f, juce::dontSendNotification);
    }
    else
    {
        unipolarSwitch.setEnabled (false);
        unipolarSwitch.setToggleState (isAlwaysUnipolar (source), juce::dontSendNotification);
    }
}

void QuickModEditor::paint (juce::Graphics& g)
{
    g.fillAll (KelmTheme::themed (0xff080c19));
    g.setColour (KelmTheme::themed (0xff315183));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (getWidth() - 2, 0), (float) juce::jmax (getHeight() - 2, 0), 7.0f, 1.0f);
}

void QuickModEditor::resized()
{
    // Cuts rows from the top and then cells from the left, capping each at what remains so a small
    // box yields empty cells, not negative ones. At full size the depth row is 406 wide: 126 for
    // the caption and 280 for the slider's cell.
    auto area = inset (getLocalBounds(), 12, 12);
    auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };

    title.setBounds (take (26));
    take (4);

    // Without a slot the editing controls were never added as children, so the message takes the
    // whole remaining area.
    if (slot < 0)
    {
        message.setBounds (area);
        return;
    }

    auto first = take (42);
    sourceCaption.setBounds (first.removeFromLeft (juce::jmin (70, first.getWidth())));
    sourceList.setBounds (inset (first.removeFromLeft (juce::jmin (250, first.getWidth())), 2, 6));

    auto second = take (34);
    enabledSwitch().setBounds (inset (second.removeFromLeft (juce::jmin (110, second.getWidth())), 2, 2));
    unipolarSwitch.setBounds (inset (second.removeFromLeft (juce::jmin (180, second.getWidth())), 2, 2));

    auto third = take (48);
    depthCaption.setBounds (third.removeFromLeft (juce::jmin (126, third.getWidth())));
    depthSlider.setBounds (inset (third, 2, 5));

    auto bottom = area.removeFromBottom (juce::jmin (34, area.getHeight()));
    clearButton.setBounds (inset (bottom.removeFromRight (juce::jmin (120, bottom.getWidth())), 2, 2));
}
} // namespace Kelmora
