/*
 * Builds the modulation page: ModulationTab makes four LFO panels and four wander panels and hands
 * pointers to them to a workspace, which shows them as pages. A panel binds its controls to the
 * parameters of its index, checks the raw values again through a callback, and lays itself out
 * when the arrangement has changed. Both kinds share one layout path: layOutPanel places the scope
 * and measures, then header, MOD button, timing controls and knobs are fitted into the rest.
 * Visibility must be set before a layout, which reads it. Right-clicks on tabs come back from the
 * workspace and go to the randomisers.
 */
#include "ui/controls/ModulationTab.h"

#include "core/ParamIDs.h"
#include "core/ParameterTable.h"
#include "ui/controls/ControlTabs.h"
#include "ui/controls/PageSupport.h"

namespace Kelmora
{
namespace
{
using namespace PageSupport;

constexpr const char* lfoTabTooltip =
    "LFO source. Right-click this header to randomise its waveform and current Free Rate or synced Division.";
constexpr const char* wanderTabTooltip =
    "Wandering source. Right-click this header to randomise its current Free Rate or synced Division.";
constexpr const char* wanderTitles[] { "WANDER", "RAMBLE", "MEANDER", "DEVIATE" };

/** The geometry the two kinds of panel share. */
struct PanelLayout
{
    juce::Rectangle<int> inner;
    int controlsWidth = 0;          ///< W': the width left of the scope
    juce::Rectangle<int> header;    ///< the header row
    int knobHeight = 0;             ///< K
    int blockTop = 0, blockHeight = 0;
};

/** Lays the scope out (or hides it) and measures the rest, for a panel
    whose scope switches to its minimum of 172 px below `threshold` and
    otherwise leaves the controls `controlsBase` px. */
PanelLayout layOutPanel (juce::Component& panel, ModUi::ScopeDisplay& scope, int threshold, int controlsBase,
                         int buttonRow)
{
    PanelLayout l;
    l.inner = panel.getLocalBounds().reduced (8);
    const int w = juce::jmax (l.inner.getWidth(), 0);
    const int h = juce::jmax (l.inner.getHeight(), 0);

    const bool scopeShown = ! scope.hiddenBySettings();
    scope.setVisible (scopeShown);

    if (scopeShown)
    {
        // For an LFO panel (threshold 823, base 650) a width of 900 gives a scope of 250, 823
        // gives 173 and 822 gives 172, so the scope does not jump at the threshold. A panel
        // narrower than 172 px is filled by its scope, and the controls get no width.
        const int s = juce::jmin (w >= threshold ? w - controlsBase : 172, w);
        const int columnX = l.inner.getRight() - s;
        scope.setBounds (columnX + 4, l.inner.getY() + 2, juce::jmax (s - 8, 0), juce::jmax (h - 4, 0));
        l.controlsWidth = w - s - juce::jmin (8, w - s);
    }
    else
    {
        l.controlsWidth = w;
    }

    const int headerHeight = juce::jmin (48, h);
    l.header = { l.inner.getX(), l.inner.getY(), l.controlsWidth, headerHeight };

    const int below = l.inner.getY() + headerHeight + juce::jmin (4, h - headerHeight);
    const int h2 = l.inner.getBottom() - below;
    // The knobs grow from 84 at 112 px of height to 132 at 160 px and above. Below 112 they stay
    // at 84, even if that is taller than the block.
    l.knobHeight = h2 < 112 ? 84 : juce::jmin (h2, 160) - 28;
    // 104 leaves room for two 48 px lists with a 6 px gap. With 200 px left and a button row of
    // 28, the knobs are 132 and the block is 160, so it starts 20 px down.
    l.blockHeight = juce::jmin (juce::jmax (l.knobHeight, 104) + buttonRow, h2);
    l.blockTop = below + (h2 - l.blockHeight) / 2;
    return l;
}

/** Takes the next header cell of at most `width` px from the row. */
juce::Rectangle<int> headerCell (juce::Rectangle<int>& row, int width)
{
    return takeLeft (row, width);
}

/** The timing controls of a panel's left column: the rate knob (free), or
    division over feel (synced); the hidden ones get empty bounds. */
void layOutTiming (const PanelLayout& l, int columnWidth, int controlsHeight, bool synced,
                   LabeledSlider& rateKnob, LabeledCombo& divisionList, LabeledCombo& feelList)
{
    const int left = l.inner.getX();

    if (! synced)
    {
        rateKnob.setBounds (left + (columnWidth - 112) / 2, l.blockTop, 112, juce::jmin (controlsHeight, l.knobHeight));
        divisionList.setBounds ({});
        feelList.setBounds ({});
        return;
    }

    rateKnob.setBounds ({});
    const int listWidth = juce::jmax (columnWidth - 8, 0);
    int heightLeft = controlsHeight;
    // The lists take height in order, division first: 80 px gives division 48, gap 6 and feel 26,
    // while 50 px leaves feel with none.
    const int divisionHeight = juce::jmin (48, heightLeft);
    divisionList.setBounds (left + 4, l.blockTop, listWidth, divisionHeight);
    heightLeft -= divisionHeight;
    const int gap = juce::jmin (6, heightLeft);
    heightLeft -= gap;
    feelList.setBounds (left + 4, l.blockTop + divisionHeight + gap, listWidth, juce::jmin (heightLeft, 48));
}

/** The knobs of a panel's right column, one cell of at most 112 px each. */
void layOutKnobs (const PanelLayout& l, int columnWidth, std::initializer_list<LabeledSlider*> knobs)
{
    // With controls 642 px wide and a column of 190, the knobs start 202 px in and have 440 px,
    // enough for three cells of 112.
    const int start = l.inner.getX() + columnWidth + juce::jmin (12, l.controlsWidth - columnWidth);
    int x = start;
    int widthLeft = l.inner.getX() + l.controlsWidth - start;

    for (auto* knob : knobs)
    {
        // A hidden knob uses up no cell, so those after it close up. isVisible reads the
        // component's own flag, not its parents', so this holds while the whole page is hidden
        // too.
        if (! knob->isVisible())
        {
            knob->setBounds ({});
            continue;
        }

        const int cell = juce::jmax (0, juce::jmin (112, widthLeft));
        knob->setBounds (x + 4, l.blockTop, juce::jmax (cell - 8, 0), l.knobHeight);
        x += cell;
        widthLeft -= cell;
    }
}

/** What a source panel lays out: its header row, cell by cell; in the left
    column its timing controls, with the MOD button of its rate below them
    where it has one; and its knobs in the right column. */
struct SourcePanelParts
{
    struct HeaderCell
    {
        juce::Component* component;
        int width, inset;
    };

    // An initializer_list does not own its elements, so the parts are good for the layout call
    // they are written in and must not be kept.
    std::initializer_list<HeaderCell> header;
    LabeledSlider& rateKnob;
    LabeledCombo& divisionList;
    LabeledCombo& feelList;
    std::initializer_list<LabeledSlider*> knobs;
    juce::Component* rateMod = nullptr;
};

/** The layout both kinds of source panel share; the scope as layOutPanel
    places it, for `threshold` and `controlsBase`. */
void layOutSourcePanel (juce::Component& panel, ModUi::ScopeDisplay& scope, int threshold, int controlsBase,
                        const SourcePanelParts& parts)
{
    // The 28 px row is the 24 px button plus a 4 px gap above it; without a button nothing is
    // reserved.
    const auto l = layOutPanel (panel, scope, threshold, controlsBase, parts.rateMod != nullptr ? 28 : 0);

    auto header = l.header;
    for (const auto& cell : parts.header)
        cell.component->setBounds (headerCell (header, cell.width).reduced (cell.inset));

    const int columnWidth = juce::jmin (190, l.controlsWidth);
    int controlsHeight = l.blockHeight;

    if (parts.rateMod != nullptr)
    {
        // The MOD button at the block's bottom, centred in the left column.
        const int blockBottom = l.blockTop + l.blockHeight;
        // A block shorter than the button has the button centred over it: a height of 10 puts it 7
        // px above the block's top. Otherwise it sits on the bottom edge.
        const int buttonTop = l.blockHeight < 24 ? l.blockTop - (24 - l.blockHeight) / 2 : blockBottom - 24;
        parts.rateMod->setBounds (l.inner.getX() + (columnWidth - 92) / 2, buttonTop, 92, 24);
        controlsHeight -= juce::jmin (24, l.blockHeight);
    }

    // Whether the source is synced is read from the rate knob's visibility, so updateVisibility
    // has to set that first.
    layOutTiming (l, columnWidth, controlsHeight, ! parts.rateKnob.isVisible(), parts.rateKnob, parts.divisionList, parts.feelList);
    layOutKnobs (l, columnWidth, parts.knobs);
}

bool isSynced (const std::atomic<float>* mode)
{
    return choiceAt<TimingMode> (choiceOf (mode)) == TimingMode::sync;
}
} // namespace

//==============================================================================
LfoSourcePanel::LfoSourcePanel (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host, int lfo)
    : index (juce::jlimit (0, 3, lfo)),
      scope (host.modulation, { ModUi::SourceKind::lfo, index }),
      shapeList (state, ParamIDs::lfoShape[(size_t) index], "Shape", items (ParameterLayout::lfoShapeNames), {}),
      timingList (state, ParamIDs::lfoMode[(size_t) index], "Timing", items (ParameterLayout::timingModeNames), {}),
      rateKnob (state, ParamIDs::lfoRate[(size_t) index], "Rate"),
      divisionList (state, ParamIDs::lfoDivision[(size_t) index], "Division", items (ParameterLayout::longDivisionNames), {}),
      feelList (state, ParamIDs::lfoModifier[(size_t) index], "Feel", items (ParameterLayout::feelNames), {}),
      phaseKnob (state, ParamIDs::lfoPhase[(size_t) index], "Phase"),
      fadeKnob (state, ParamIDs::lfoFade[(size_t) index], "Fade in"),
      smoothingKnob (state, ParamIDs::lfoRandomSmoothness[(size_t) index], "Random smooth"),
      unipolarSwitch (state, ParamIDs::lfoUnipolar[(size_t) index], "Unipolar"),
      retriggerSwitch (state, ParamIDs::lfoRetrigger[(size_t) index], "Note retrigger"),
      playSyncSwitch (state, ParamIDs::lfoPlaySync[(size_t) index], "Play Sync"),
      rateMod (modButtonFor (host, rateKnob))
{
    addAndMakeVisible (scope);

    // This makes the listed controls visible, including those that do not apply; updateVisibility
    // below hides them again.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &shapeList, &timingList, &rateKnob, &divisionList, &feelList, &phaseKnob, &fadeKnob, &smoothingKnob,
             &unipolarSwitch, &retriggerSwitch, &playSyncSwitch, &rateMod })
        addAndMakeVisible (c);

    playSyncSwitch.setTooltip ("Restart this LFO from its phase setting when host playback starts. Play Sync takes "
                               "precedence over Note Retrigger while enabled.");
    retriggerSwitch.setTooltip ("Restart this LFO on MIDI note-on. This is ignored while Play Sync is enabled.");

    // These point into the parameter state, which must outlive the panel; they have to be set
    // before the first updateVisibility, which reads them.
    mode = state.getRawParameterValue (ParamIDs::lfoMode[(size_t) index]);
    shape = state.getRawParameterValue (ParamIDs::lfoShape[(size_t) index]);
    playSync = state.getRawParameterValue (ParamIDs::lfoPlaySync[(size_t) index]);

    updateVisibility();
    life.follow (20, [this] { updateVisibility(); });
}

void LfoSourcePanel::updateVisibility()
{
    const bool synced = isSynced (mode);
    const bool smoothRandom = choiceAt<LfoShape> (choiceOf (shape)) == LfoShape::smoothRandom;
    const bool playSyncOn = isOn (playSync);
    const bool scopeHidden = scope.hiddenBySettings();

    // Nothing to show or lay out again while the arrangement stands.
    juce::String arrangement;
    // One digit per condition: a synced LFO with another shape, Play Sync off and the scope shown
    // gives "1000". The scope's digit is needed although nothing below reads it, since layOutPanel
    // is what shows or hides the scope.
    arrangement << (int) synced << (int) smoothRandom << (int) playSyncOn << (int) scopeHidden;

    if (arrangement == shownArrangement)
        return;

    shownArrangement = arrangement;
    rateKnob.setVisible (! synced);
    divisionList.setVisible (synced);
    feelList.setVisible (synced);
    smoothingKnob.setVisible (smoothRandom);
    retriggerSwitch.setEnabled (! playSyncOn);
    // The bounds have not changed, so the framework would not call this by itself.
    resized();
}

void LfoSourcePanel::resized()
{
    // The header cells add up to 638 px and fit the 642 px that the controls get from a panel
    // width (inside its margins) of 823 on.
    layOutSourcePanel (*this, scope, 823, 650,
                       { { { &shapeList, 184, 2 }, { &timingList, 112, 2 }, { &unipolarSwitch, 104, 3 },
                           { &retriggerSwitch, 126, 3 }, { &playSyncSwitch, 112, 3 } },
                         rateKnob, divisionList, feelList, { &phaseKnob, &fadeKnob, &smoothingKnob }, &rateMod });
}

//==============================================================================
WanderSourcePanel::WanderSourcePanel (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host, int source)
    : index (juce::jlimit (0, 3, source)),
      scope (host.modulation, { ModUi::SourceKind::wander, index }),
      timingList (state, ParamIDs::wanderMode[(size_t) index], "Timing", items (ParameterLayout::timingModeNames), {}),
      rateKnob (state, ParamIDs::wanderRateAll[(size_t) index], "Rate"),
      divisionList (state, ParamIDs::wanderDivision[(size_t) index], "Division", items (ParameterLayout::longDivisionNames), {}),
      feelList (state, ParamIDs::wanderModifier[(size_t) index], "Feel", items (ParameterLayout::feelNames), {}),
      smoothnessKnob (state, ParamIDs::wanderSmoothnessAll[(size_t) index], "Smoothness"),
      rangeKnob (state, ParamIDs::wanderRangeAll[(size_t) index], "Range"),
      unipolarSwitch (state, ParamIDs::wanderUnipolarAll[(size_t) index], "Unipolar"),
      retriggerSwitch (state, ParamIDs::wanderRetriggerAll[(size_t) index], "Note retrigger")
{
    addAndMakeVisible (scope);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &timingList, &rateKnob, &divisionList, &feelList, &smoothnessKnob, &rangeKnob, &unipolarSwitch, &retriggerSwitch })
        addAndMakeVisible (c);

    mode = state.getRawParameterValue (ParamIDs::wanderMode[(size_t) index]);

    updateVisibility();
    life.follow (20, [this] { updateVisibility(); });
}

void WanderSourcePanel::updateVisibility()
{
    const bool synced = isSynced (mode);
    const bool scopeHidden = scope.hiddenBySettings();

    juce::String arrangement;
    // A wander source has no shape or Play Sync to follow, so two digits are enough: synced with
    // the scope shown gives "10".
    arrangement << (int) synced << (int) scopeHidden;

    if (arrangement == shownArrangement)
        return;

    shownArrangement = arrangement;
    rateKnob.setVisible (! synced);
    divisionList.setVisible (synced);
    feelList.setVisible (synced);
    resized();
}

void WanderSourcePanel::resized()
{
    // Without a rate MOD button the timing controls may use the full height of the block. The
    // header cells take 376 of the 430 px the controls get from an inner width of 611 on.
    layOutSourcePanel (*this, scope, 611, 438,
                       { { { &timingList, 118, 2 }, { &unipolarSwitch, 112, 3 }, { &retriggerSwitch, 146, 3 } },
                         rateKnob, divisionList, feelList, { &smoothnessKnob, &rangeKnob }, nullptr });
}

//==============================================================================
ModulationTab::ModulationTab (juce::AudioProcessorValueTreeState& state, const ControlPageHost& host, Randomisers pageRandomisers)
    : context (host.modulation), randomisers (std::move (pageRandomisers))
{
    // The workspace reads this list while it is being built and keeps the component pointers, so
    // the list may go afterwards but the panels must outlive the workspace.
    std::vector<ModUi::Workspace::SourcePage> pages;

    // The LFOs must come first: pageRightClicked relies on pages 0-3 being LFOs and 4-7 wander
    // sources, and the workspace's page constants rely on there being eight in all.
    for (int i = 0; i < 4; ++i)
    {
        lfoPanels[(size_t) i] = std::make_unique<LfoSourcePanel> (state, host, i);
        pages.push_back ({ "LFO " + juce::String (i + 1), lfoPanels[(size_t) i].get(), { ModUi::SourceKind::lfo, i }, lfoTabTooltip });
    }

    for (int i = 0; i < 4; ++i)
    {
        wanderPanels[(size_t) i] = std::make_unique<WanderSourcePanel> (state, host, i);
        pages.push_back ({ wanderTitles[i], wanderPanels[(size_t) i].get(), { ModUi::SourceKind::wander, i }, wanderTabTooltip });
    }

    workspace = std::make_unique<ModUi::Workspace> (context, pages);
    workspace->onHeaderRightClick = [this] (int page) { pageRightClicked (page); };
    addAndMakeVisible (*workspace);
}

ModulationTab::~ModulationTab()
{
    // The workspace shows the panels: it goes first.
    workspace.reset();
}

// Page 6 goes to wander source 2. Pages 8 and 9 do not arrive here, as the workspace randomises
// its sequencers itself; a randomiser that was not set is skipped.
void ModulationTab::pageRightClicked (int page)
{
    if (page >= 0 && page < 4)
    {
        if (randomisers.lfo != nullptr)
            randomisers.lfo (page);
    }
    else if (page >= 4 && page < 8)
    {
        if (randomisers.wander != nullptr)
            randomisers.wander (page - 4);
    }
    else if (page == ModUi::Workspace::matrixPageNumber && randomisers.matrix != nullptr)
    {
        randomisers.matrix();
    }
}

void ModulationTab::paint (juce::Graphics& g)
{
    paintPanel (g, *this);
}

void ModulationTab::resized()
{
    const auto b = getLocalBounds();
    // Leaves a margin of 10 px at the sides and 8 px above and below, with the size held at zero
    // on a very small page.
    workspace->setBounds (b.getX() + 10, b.getY() + 8, juce::jmax (b.getWidth() - 20, 0), juce::jmax (b.getHeight() - 16, 0));
}
} // namespace Kelmora
