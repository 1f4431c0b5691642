/*
 * Builds the DELAY page and keeps its layout in step with the timing mode. The constructor ties
 * each control to its parameter, keeps a pointer to the raw mode value and starts a 12 Hz tick.
 * Every tick runs updateVisibility, which compares the mode with the one last shown and, only on a
 * change, swaps the time knob for the division and feel lists, redirects the time button and calls
 * resized. The layout reads the time knob's visible flag to choose its arrangement, so the flags
 * must be set first.
 */
#include "ui/controls/DelayTab.h"

#include "core/ParamIDs.h"
#include "core/ParameterTable.h"
#include "ui/KelmTheme.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/PageSupport.h"

namespace Kelmora
{
namespace
{
using namespace PageSupport;

constexpr const char* tempoText = "Sync follows the host tempo; 120 BPM is used when a host tempo is unavailable.";
} // namespace

// The MOD buttons are made from the knobs, so the knobs must stay declared ahead of them in the
// class: members are built in declaration order, whatever the order of this list.
DelayTab::DelayTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host)
    : enabledSwitch (state, ParamIDs::layer1::delay::enabled, "Delay enabled"),
      pingPongSwitch (state, ParamIDs::layer1::delay::pingPong, "Ping-pong"),
      timingList (state, ParamIDs::layer1::delay::mode, "Timing", items (ParameterLayout::timingModeNames), {}),
      timeKnob (state, ParamIDs::layer1::delay::time, "Time"),
      divisionList (state, ParamIDs::layer1::delay::division, "Division", items (ParameterLayout::delayDivisionNames), {}),
      feelList (state, ParamIDs::layer1::delay::modifier, "Feel", items (ParameterLayout::feelNames), {}),
      feedbackKnob (state, ParamIDs::layer1::delay::feedback, "Feedback"),
      mixKnob (state, ParamIDs::layer1::delay::mix, "Wet / dry"),
      // The time knob's ring stays on the free time in both timing modes;
      // its button follows the timing (updateVisibility).
      timeMod (modButtonFor (host, timeKnob)),
      feedbackMod (modButtonFor (host, feedbackKnob)),
      mixMod (modButtonFor (host, mixKnob))
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &enabledSwitch, &pingPongSwitch, &timingList, &timeKnob, &divisionList, &feelList, &feedbackKnob,
             &mixKnob, &timeMod, &feedbackMod, &mixMod, &tempoNote })
        addAndMakeVisible (c);

    tempoNote.setText (tempoText, juce::dontSendNotification);
    KelmTheme::setColour (tempoNote, juce::Label::textColourId, juce::Colour (0xff91a9c9));
    tempoNote.setJustificationType (juce::Justification::centredRight);
    tempoNote.setFont (juce::Font (12.0f));

    modeValue = state.getRawParameterValue (ParamIDs::layer1::delay::mode);
    // Needs modeValue from the line above. shownSynced starts at -1, which matches neither timing
    // mode, so this first call always sets the flags.
    updateVisibility();
    life.follow (12, [this] { poll(); });
}

void DelayTab::poll()
{
    updateVisibility();
}

void DelayTab::updateVisibility()
{
    const bool synced = choiceAt<TimingMode> (choiceOf (modeValue)) == TimingMode::sync;

    // Nothing to show or lay out again while the mode stands.
    if ((int) synced == shownSynced)
        return;

    shownSynced = (int) synced;
    timeKnob.setVisible (! synced);
    timeMod.setVisible (true);
    timeMod.setDestination (synced ? ModulationDestination::delaySyncedDivisions : ModulationDestination::delayFreeTime);
    divisionList.setVisible (synced);
    feelList.setVisible (synced);
    // Changing the visible flags leaves the page's bounds alone, so the layout has to be asked for
    // here.
    resized();
}

void DelayTab::paint (juce::Graphics& g)
{
    paintPanel (g, *this);
}

void DelayTab::resized()
{
    const bool compact = getHeight() < 240;
    auto area = getLocalBounds().reduced (pick (compact, 12, 18));

    auto header = area.removeFromTop (juce::jmin (pick (compact, 50, 58), area.getHeight()));
    enabledSwitch.setBounds (takeLeft (header, pick (compact, 136, 160)));
    pingPongSwitch.setBounds (takeLeft (header, pick (compact, 126, 150)));
    timingList.setBounds (takeLeft (header, pick (compact, 176, 200)).reduced (4));
    tempoNote.setBounds (header.getX() + 4, header.getY(), juce::jmax (0, header.getWidth() - 8), header.getHeight());

    const auto strip = area.removeFromBottom (juce::jmin (28, area.getHeight()));
    const std::vector<juce::Component*> buttons { &timeMod, &feedbackMod, &mixMod };

    if (timeKnob.isVisible())
    {
        const std::vector<juce::Component*> row { &timeKnob, &feedbackKnob, &mixKnob };
        layoutCentredRow (row, area, 210, 220);
        layoutButtonsBelowControls (row, buttons, strip, 194);
        divisionList.setBounds ({});
        feelList.setBounds ({});
        return;
    }

    const std::vector<juce::Component*> row { &divisionList, &feedbackKnob, &mixKnob };
    layoutCentredRow (row, area, 210, 220);
    layoutButtonsBelowControls (row, buttons, strip, 194);

    // Division over feel, as one block centred in the division's cell.
    const auto cell = divisionList.getBounds();
    // The full block is 48 + 8 + 48 = 104 px. In a cell 200 px high it starts 48 px down; in one
    // of 80 px it fills the cell and the feel list shrinks to 24 px.
    const int blockHeight = juce::jmin (cell.getHeight(), 104);
    auto block = cell.withY (cell.getY() + (cell.getHeight() - blockHeight) / 2).withHeight (blockHeight);

    divisionList.setBounds (block.removeFromTop (juce::jmin (blockHeight, 48)));
    block.removeFromTop (juce::jmin (8, block.getHeight()));
    feelList.setBounds (block.removeFromTop (juce::jmin (block.getHeight(), 48)));

    // The button was placed against the whole cell, before the lists were stacked in it, so it is
    // pushed down where needed to stay 4 px clear of the feel list.
    timeMod.setTopLeftPosition (timeMod.getX(), juce::jmax (timeMod.getY(), feelList.getBottom() + 4));
    timeKnob.setBounds ({});
}
} // namespace Kelmora
