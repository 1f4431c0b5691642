#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class KelmoraAudioProcessor;

namespace Kelmora
{
/** The control pages below the knob row, one tab each: ENGINE, FILTER, DELAY,
    REVERB and MODULATION. A right-click on a tab header randomises that
    section; it does not switch the page. The pages are members, so the tabs
    never delete them. */
class ControlTabs : public juce::TabbedComponent
{
public:
    ControlTabs (juce::AudioProcessorValueTreeState& state, KelmoraAudioProcessor& processor);
    ~ControlTabs() override;

    /** Receives the mouse presses of the tab headers. */
    void mouseDown (const juce::MouseEvent&) override;

private:
    /** A page that holds no controls yet: the panel background alone. */
    class SectionPage : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    void randomiseSection (int tabIndex);

    KelmoraAudioProcessor& processor;
    SectionPage enginePage;
    SectionPage filterPage;
    SectionPage delayPage;
    SectionPage reverbPage;
    SectionPage modulationPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlTabs)
};

//==============================================================================
// Helpers shared by the control pages.

/** The page background: a dark diagonal gradient in a rounded panel, 4 px in
    from the bounds, with a faint outline. */
void paintPanel (juce::Graphics& g, juce::Rectangle<int> bounds);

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
} // namespace Kelmora
