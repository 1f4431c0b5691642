#pragma once

#include "ui/controls/ControlPageHost.h"
#include "ui/controls/DelayTab.h"
#include "ui/controls/EngineTab.h"
#include "ui/controls/FilterTab.h"
#include "ui/controls/ModulationTab.h"
#include "ui/controls/ReverbTab.h"
#include "ui/GradientPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

class KelmoraAudioProcessor;

namespace Kelmora
{
/** The control pages below the knob row, one tab each: ENGINE, FILTER, DELAY,
    REVERB and MODULATION, made from one table of pages (ControlTabs.cpp:
    each page's header, its section's randomiser and how it is made). A
    right-click on a tab header randomises that section; it does not switch
    the page. The pages are this component's own: the framework's tabs never
    delete them. */
class ControlTabs : public juce::TabbedComponent,
                    private juce::ComponentListener
{
public:
    /** What the tabs and their pages need of the instrument. */
    struct Host
    {
        /** The header right-clicks: one randomiser per section, each one named undo step. */
        std::function<void()> randomiseEngine, randomiseFilter, randomiseDelay, randomiseReverb, randomiseMatrix;
        /** The MODULATION page's source tabs: one LFO (0-3) or wandering source (0-3). */
        std::function<void (int)> randomiseLfo, randomiseWander;
        /** The MOD buttons' modulation record and the knobs' rings. */
        ControlPageHost pages;
        /** Swaps Reverse % and Grain spacing on the ENGINE page, one named undo step. */
        std::function<void()> toggleGrainSpacingMode;
        /** The REVERB page's impulse responses. */
        ReverbTab::ImpulseResponses impulseResponses;
    };

    ControlTabs (juce::AudioProcessorValueTreeState& state, Host host);
    ~ControlTabs() override;

    /** Receives the mouse presses of the tab headers. */
    void mouseDown (const juce::MouseEvent&) override;

    /** The page the modulation workspace shows (0-3 LFOs, 4-7 wandering
        sources, 8-9 step sequencers, 10 the matrix), whether or not the
        MODULATION tab is the one showing. */
    int currentModulationPage() const;

    /** The pages' background picture, shared: one page shows at a time. */
    GradientPanel pageBackground;

private:
    const Host host;
    /** The pages in tab order, as the table makes them. */
    std::vector<std::unique_ptr<juce::Component>> pages;

    /** The page of a type. */
    template <typename Page>
    Page& pageOfType() const;

public:
    EngineTab& enginePage;
    FilterTab& filterPage;
    DelayTab& delayPage;
    ReverbTab& reverbPage;
    ModulationTab& modulationPage;

private:
    void randomiseSection (int tabIndex);
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void updatePageOpacity();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlTabs)
};

//==============================================================================
// Helpers shared by the control pages.

/** The page background: the tab's background colour, then a dark diagonal
    gradient in a rounded panel, 4 px in from the page's bounds, with a faint
    outline. It paints every pixel of the page (the tabs mark their pages
    opaque), from the tabs' shared picture. */
void paintPanel (juce::Graphics& g, juce::Component& page);

/** Lays the visible controls out as a row of equal cells (at most
    maxCellWidth x maxCellHeight) centred in the area, each control inset by
    4 px left and right and 2 px top and bottom. Hidden and missing controls
    take no cell and keep their bounds. */
void layoutCentredRow (const std::vector<juce::Component*>& controls, juce::Rectangle<int> area,
                       int maxCellWidth, int maxCellHeight);

/** Puts button i under control i, centred on it and at most maxButtonWidth
    wide, no lower than the strip allows and 2 px below the control when the
    strip lies lower. The button of a hidden or missing control gets empty
    bounds; missing buttons are skipped. */
void layoutButtonsBelowControls (const std::vector<juce::Component*>& controls,
                                 const std::vector<juce::Component*>& buttons,
                                 juce::Rectangle<int> strip, int maxButtonWidth);
/** The tabs' record bound to a processor: its section randomisers, its
    modulation record and rings, the grain-spacing switch and its
    impulse-response document. Defined in the binder (ui/ControlTabsHost.cpp). */
ControlTabs::Host controlTabsHost (KelmoraAudioProcessor& processor);
} // namespace Kelmora
