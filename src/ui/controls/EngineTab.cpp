/*
 * Builds the ENGINE page and shows the set of controls that fits the current playback engine. The
 * constructor makes the controls for every engine at once, then keeps pointers to three raw
 * parameter values: bypass, engine and grain spacing. A 12 Hz tick runs updateVisibility, which
 * reduces the three values to one arrangement and, when it differs from the one shown, sets the
 * visible flags and calls resized. The layout reads no parameters; it picks its branch from those
 * flags, so flags and layout branches must be changed together.
 */
#include "ui/controls/EngineTab.h"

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

constexpr const char* bannerText =
    "DIRECT SAMPLE PLAYBACK  -  region, tuning, envelope, effects and layer controls remain active";

// What the page shows: one arrangement per engine, and the granular one
// with either Reverse % or Grain spacing.
enum Arrangement
{
    // updateVisibility keeps one of these as an int in shownArrangement, whose starting value of
    // -1 is none of them.
    granularReverse,
    granularSpacing,
    spectral,
    transwave,
    bypassed,
    noEngine   // a mode outside the list: only the header shows
};

// Gives the layout helpers plain pointers in array order. The array keeps ownership, so the list
// is only good while its buttons live.
std::vector<juce::Component*> pointers (const std::unique_ptr<ModulationQuickButton>* first, size_t count)
{
    std::vector<juce::Component*> list;

    for (size_t i = 0; i < count; ++i)
        list.push_back (first[i].get());

    return list;
}

// Gives a group of buttons empty bounds, so that none keeps a place from an earlier arrangement.
// The pointers are used unchecked, so the arrays must have been filled by addMods first.
template <size_t size>
void clearBounds (std::array<std::unique_ptr<ModulationQuickButton>, size>& buttons)
{
    for (auto& b : buttons)
        b->setBounds ({});
}
} // namespace

//==============================================================================
EngineTab::EngineTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host,
                      std::function<void()> toggleGrainSpacingMode)
    : engineList (state, ParamIDs::layer1::engine::mode, "Playback Engine", items (ParameterLayout::playbackModeNames), {}),
      loopSwitch (state, ParamIDs::layer1::sample::loop, "Loop region"),
      reverseSwitch (state, ParamIDs::layer1::sample::reverse, "Reverse direction"),
      normaliseSwitch (state, ParamIDs::layer1::sample::normalise, "Normalise sample"),
      playbackLoopSwitch (state, ParamIDs::layer1::sample::playbackLoop, "Loop playback"),
      bypassSwitch (state, ParamIDs::layer1::sample::bypassEngine, "Bypass engine"),
      grainPositionKnob (state, ParamIDs::layer1::grain::position, "Position"),
      grainSizeKnob (state, ParamIDs::layer1::grain::size, "Grain size"),
      densityKnob (state, ParamIDs::layer1::grain::density, "Density"),
      grainScanKnob (state, ParamIDs::layer1::grain::scanRate, "Scan"),
      positionJitterKnob (state, ParamIDs::layer1::grain::positionJitter, "Pos jitter"),
      pitchJitterKnob (state, ParamIDs::layer1::grain::pitchJitter, "Pitch jitter"),
      reverseChanceKnob (state, ParamIDs::layer1::grain::reverseProbability, "Reverse %"),
      grainSpacingKnob (state, ParamIDs::layer1::grain::spacing, "Grain spacing"),
      spreadKnob (state, ParamIDs::layer1::grain::stereoSpread, "Spread"),
      stretchKnob (state, ParamIDs::layer1::spectral::stretch, "Stretch"),
      fftList (state, ParamIDs::layer1::spectral::windowSize, "FFT window", items (ParameterLayout::fftWindowNames), {}),
      smearKnob (state, ParamIDs::layer1::spectral::smear, "Smear"),
      phaseChaosKnob (state, ParamIDs::layer1::spectral::phaseRandomness, "Phase chaos"),
      spectralScanKnob (state, ParamIDs::layer1::spectral::scanRate, "Scan"),
      freezeSwitch (state, ParamIDs::layer1::spectral::freeze, "Freeze position"),
      transwavePositionKnob (state, ParamIDs::layer1::transwave::position, "Position"),
      cycleKnob (state, ParamIDs::layer1::transwave::cycle, "Cycle"),
      transwaveScanKnob (state, ParamIDs::layer1::transwave::scan, "Scan"),
      seamKnob (state, ParamIDs::layer1::transwave::seam, "Seam"),
      morphKnob (state, ParamIDs::layer1::transwave::morph, "Morph")
{
    // Each MOD button, one per knob in the order given, goes on the page as
    // it is made.
    auto addMods = [&] (auto& buttons, std::initializer_list<LabeledSlider*> knobs)
    {
        // Knobs and buttons are paired by position. The check runs in debug builds only; with a
        // knob too few, the iterator below would run past the end of the list.
        jassert (knobs.size() == buttons.size());
        auto knob = knobs.begin();

        for (auto& button : buttons)
        {
            // Made in place: a button cannot be moved.
            button.reset (new ModulationQuickButton (modButtonFor (host, **knob++)));
            addAndMakeVisible (*button);
        }
    };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &engineList, &loopSwitch, &reverseSwitch, &normaliseSwitch, &playbackLoopSwitch, &bypassSwitch,
             &grainPositionKnob, &grainSizeKnob, &densityKnob, &grainScanKnob, &positionJitterKnob, &pitchJitterKnob,
             &reverseChanceKnob, &grainSpacingKnob, &spreadKnob })
        addAndMakeVisible (c);

    // This order fixes the indices used in the rest of the class: 6 is Reverse %, 7 is Spread and
    // 8 is Grain spacing. Spacing comes last here although its knob sits before Spread on the
    // page, so updateVisibility and resized must be changed along with this list.
    addMods (granularMods, { &grainSizeKnob, &densityKnob, &grainScanKnob, &grainPositionKnob, &positionJitterKnob,
                             &pitchJitterKnob, &reverseChanceKnob, &spreadKnob, &grainSpacingKnob });

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &stretchKnob, &fftList, &smearKnob, &phaseChaosKnob, &spectralScanKnob, &freezeSwitch })
        addAndMakeVisible (c);

    // The FFT list has no MOD button, so the indices follow the knobs alone: 1 is Smear, 2 Phase
    // chaos and 3 Scan.
    addMods (spectralMods, { &stretchKnob, &smearKnob, &phaseChaosKnob, &spectralScanKnob });

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &transwavePositionKnob, &cycleKnob, &transwaveScanKnob, &seamKnob, &morphKnob })
        addAndMakeVisible (c);

    // Seam and Morph get no button; resized leaves them out of the button row for the same reason.
    addMods (transwaveMods, { &transwavePositionKnob, &cycleKnob, &transwaveScanKnob });

    // Reverse % and Grain spacing swap places on a right-click, so they take no MIDI learn.
    reverseChanceKnob.onRightClick = toggleGrainSpacingMode;
    // Both knobs get the same callback, so a right-click on whichever one is showing swaps to the
    // other. The page itself changes when updateVisibility next reads the spacing value.
    grainSpacingKnob.onRightClick = toggleGrainSpacingMode;

    normaliseSwitch.setTooltip ("Match the active-signal RMS toward -18 dBFS, with a -1 dBFS peak guard and a +24 dB maximum boost. "
                                "The gain change is smoothed. Already-hot or transient-heavy samples may change only slightly "
                                "because the peak guard takes precedence.");
    playbackLoopSwitch.setTooltip ("Repeat the selected region, or the full file when Loop region is off. Disable for one-shot "
                                   "playback. This also applies when the granular/spectral engine is bypassed.");
    bypassSwitch.setTooltip ("Use direct sample playback instead of the granular or spectral engine. Effects and layer controls remain active.");
    reverseChanceKnob.slider.setTooltip ("Reverse probability for each new grain. Right-click this knob to replace it with Grain "
                                         "Spacing; the Reverse value is remembered while hidden.");
    grainSpacingKnob.slider.setTooltip ("Source-time distance added between successive grain launches. Density still controls "
                                        "launch timing. Right-click to return to Reverse %; the spacing value is remembered while hidden.");
    transwavePositionKnob.slider.setTooltip ("Where the cycle is taken from, across the loop region (or the whole sample when Loop "
                                             "region is off). Also the handle on the waveform.");
    cycleKnob.slider.setTooltip ("Length of one cycle in samples of the source file. The cycle is always tuned to the played key, "
                                 "whatever its length.");
    transwaveScanKnob.slider.setTooltip ("Lets the position travel through the region on its own. 1 x is the sample's own speed; "
                                         "negative values travel backwards.");
    morphKnob.slider.setTooltip ("Frame interpolation: how the sound is filled in between two neighbouring frames. Step jumps from "
                                 "frame to frame (gritty, vintage sampler). Linear crossfades their amplitude (liquid, vocal "
                                 "sweeps). Spectral interpolates their harmonics with the phases aligned, so complex frames do not "
                                 "cancel or dip in level; it also keeps the cycle band-limited to the played note.");
    seamKnob.slider.setTooltip ("How much of the cycle is used to smooth the join where it repeats. 0 leaves the raw cycle, which can buzz.");

    directBanner.setText (bannerText, juce::dontSendNotification);
    KelmTheme::setColour (directBanner, juce::Label::textColourId, juce::Colour (0xff65eaff));
    directBanner.setFont (juce::Font (14.0f));
    directBanner.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (directBanner);

    // These point at values held by the parameter state, which must therefore outlive the page.
    // They are fetched before the first updateVisibility, which reads them.
    bypassValue = state.getRawParameterValue (ParamIDs::layer1::sample::bypassEngine);
    modeValue = state.getRawParameterValue (ParamIDs::layer1::engine::mode);
    spacingValue = state.getRawParameterValue (ParamIDs::layer1::grain::spacingMode);

    // The controls were all added as visible, so this call has to hide the ones that do not belong
    // to the current engine before the page is first seen.
    updateVisibility();
    life.follow (12, [this] { poll(); });
}

void EngineTab::poll()
{
    updateVisibility();
}

// Turns the three raw values into one arrangement, then sets every engine-dependent control from
// it. The header controls other than the FFT list and the freeze switch are not touched, so they
// show in each arrangement.
void EngineTab::updateVisibility()
{
    const bool bypass = isOn (bypassValue);
    const auto mode = choiceAt<PlaybackMode> (choiceOf (modeValue));
    const bool spacing = isOn (spacingValue);

    // Bypass outranks the engine, and the spacing switch counts only for the granular one. With
    // Spectral chosen and spacing on, the result is spectral; turn bypass on and it is bypassed.
    // Changing the engine while bypassed therefore gives the same arrangement and no new layout.
    const auto arrangement = bypass ? bypassed
                           : mode == PlaybackMode::spectral ? spectral
                           : mode == PlaybackMode::transwave ? transwave
                           : mode == PlaybackMode::granular ? (spacing ? granularSpacing : granularReverse)
                                                            : noEngine;

    // Nothing to show or lay out again while the arrangement stands.
    if ((int) arrangement == shownArrangement)
        return;

    // Stored before the layout runs, so a later tick with the same values stops at the test above.
    shownArrangement = (int) arrangement;

    const bool granular = arrangement == granularReverse || arrangement == granularSpacing;

    // These seven knobs are common to both granular arrangements; Reverse % and Grain spacing are
    // set separately below.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &grainSizeKnob, &densityKnob, &grainScanKnob,
                                                                        &grainPositionKnob, &positionJitterKnob,
                                                                        &pitchJitterKnob, &spreadKnob })
        c->setVisible (granular);

    // The buttons of those seven knobs. Indices 6 and 8 are left out because they follow Reverse %
    // and Grain spacing.
    for (size_t i : { 0u, 1u, 2u, 3u, 4u, 5u, 7u })
        granularMods[i]->setVisible (granular);

    // At most one knob of this pair is visible, and its button goes with it, so the granular row
    // always holds eight knobs.
    reverseChanceKnob.setVisible (arrangement == granularReverse);
    granularMods[6]->setVisible (arrangement == granularReverse);
    grainSpacingKnob.setVisible (arrangement == granularSpacing);
    granularMods[8]->setVisible (arrangement == granularSpacing);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &stretchKnob, &fftList, &smearKnob, &phaseChaosKnob,
                                                                        &spectralScanKnob, &freezeSwitch })
        c->setVisible (arrangement == spectral);

    for (auto& b : spectralMods)
        b->setVisible (arrangement == spectral);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &transwavePositionKnob, &cycleKnob, &transwaveScanKnob,
                                                                        &seamKnob, &morphKnob })
        c->setVisible (arrangement == transwave);

    for (auto& b : transwaveMods)
        b->setVisible (arrangement == transwave);

    directBanner.setVisible (arrangement == bypassed);
    // The page's size has not changed, so nothing else would trigger a layout for the new set of
    // controls.
    resized();
}

void EngineTab::paint (juce::Graphics& g)
{
    paintPanel (g, *this);
}

// Lays out the header, then the one arrangement whose controls are visible. Each path also empties
// the bounds of the button groups it does not use.
void EngineTab::resized()
{
    // The roomier widths add up to 1088 px with the FFT list included. They apply from a page
    // width of 1250 px, which leaves 1222 px inside the 14 px margins, so the whole header fits.
    const bool compact = isCompact (getWidth(), getHeight());
    auto area = getLocalBounds().reduced (pick (compact, 10, 14));

    auto header = area.removeFromTop (juce::jmin (pick (compact, 48, 54), area.getHeight()));
    engineList.setBounds (takeLeft (header, pick (compact, 150, 200)).reduced (4));

    // The list takes header width only with the spectral engine; otherwise the switches after it
    // move left to close the gap.
    if (fftList.isVisible())
        fftList.setBounds (takeLeft (header, pick (compact, 110, 150)).reduced (4));
    else
        fftList.setBounds ({});

    loopSwitch.setBounds (takeLeft (header, pick (compact, 92, 108)).reduced (5));
    reverseSwitch.setBounds (takeLeft (header, pick (compact, 110, 132)).reduced (5));
    normaliseSwitch.setBounds (takeLeft (header, pick (compact, 115, 132)).reduced (5));
    playbackLoopSwitch.setBounds (takeLeft (header, pick (compact, 105, 124)).reduced (5));
    bypassSwitch.setBounds (takeLeft (header, pick (compact, 100, 112)).reduced (5));
    // Comes last in the header, so the width it takes while hidden shifts no other control.
    freezeSwitch.setBounds (takeLeft (header, pick (compact, 110, 130)).reduced (5));

    // Cleared up front for every path; only the transwave branch below gives these buttons bounds
    // again.
    clearBounds (transwaveMods);
    area.removeFromTop (juce::jmin (pick (compact, 2, 5), area.getHeight()));

    // While bypassed, the banner takes the whole area under the header. The knobs are hidden and
    // may keep their old bounds.
    if (directBanner.isVisible())
    {
        directBanner.setBounds (area.reduced (20));
        clearBounds (granularMods);
        clearBounds (spectralMods);
        return;
    }

    // The strip for the MOD buttons comes off before the knobs are laid out, so the row cannot
    // grow into it. The height limits keep a very low page from giving negative sizes.
    const auto strip = area.removeFromBottom (juce::jmin (28, area.getHeight()));
    area.removeFromBottom (juce::jmin (2, area.getHeight()));

    // One knob stands for its whole group in these tests, since updateVisibility shows or hides
    // the group together.
    if (transwavePositionKnob.isVisible())
    {
        layoutCentredRow ({ &transwavePositionKnob, &cycleKnob, &transwaveScanKnob, &seamKnob, &morphKnob }, area, 190, 220);
        // Reads the bounds the row above has just set, so it must come second. Only the first
        // three knobs are passed, to match the three buttons.
        layoutButtonsBelowControls ({ &transwavePositionKnob, &cycleKnob, &transwaveScanKnob },
                                    pointers (transwaveMods.data(), transwaveMods.size()), strip, 194);
        clearBounds (granularMods);
        clearBounds (spectralMods);
    }
    else if (grainPositionKnob.isVisible())
    {
        // The hidden one of Reverse % and Grain spacing takes no cell, and its button empty bounds.
        const std::vector<juce::Component*> row { &grainSizeKnob, &densityKnob, &grainScanKnob, &grainPositionKnob,
                                                  &positionJitterKnob, &pitchJitterKnob, &reverseChanceKnob,
                                                  &grainSpacingKnob, &spreadKnob };
        // Listed in the order of the row, not of the array: Grain spacing's button (8) goes before
        // Spread's (7). Buttons are matched to knobs by position, so a swap here would put each
        // under the wrong knob.
        const std::vector<juce::Component*> buttons { granularMods[0].get(), granularMods[1].get(), granularMods[2].get(),
                                                      granularMods[3].get(), granularMods[4].get(), granularMods[5].get(),
                                                      granularMods[6].get(), granularMods[8].get(), granularMods[7].get() };
        // The cells are narrower than in the other arrangements because eight knobs share the row:
        // at most 8 x 164 = 1312 px, centred when the area is wider.
        layoutCentredRow (row, area, 164, 208);
        layoutButtonsBelowControls (row, buttons, strip, 148);
        clearBounds (spectralMods);
    }
    else
    {
        // Reached for the spectral engine and also for noEngine. In the latter case the four knobs
        // are hidden, so they take no cells and their buttons get empty bounds.
        layoutCentredRow ({ &stretchKnob, &smearKnob, &phaseChaosKnob, &spectralScanKnob }, area, 210, 220);
        layoutButtonsBelowControls ({ &stretchKnob, &smearKnob, &phaseChaosKnob, &spectralScanKnob },
                                    pointers (spectralMods.data(), spectralMods.size()), strip, 194);
        clearBounds (granularMods);
    }
}
} // namespace Kelmora
