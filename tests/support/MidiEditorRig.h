#pragma once

// The real editor on the (virtual) screen with its MIDI parts at hand: the
// learn overlay, the settings panel and its MIDI page. Controllers reach the
// processor through its audio callback, as a host delivers them.

#include "midi/MidiSettingsPage.h"
#include "support/EditorTestSupport.h"
#include "ui/EditorOverlays.h"
#include "ui/settings/SettingsPanel.h"

#include <memory>
#include <vector>

namespace KelmoraTest
{

class MidiEditorRig
{
public:
    static constexpr int blockSize = 64;

    explicit MidiEditorRig (int scalingMode = Kelmora::EditorScaling::relaxed, int width = 1280, int height = 940)
        : harness (scalingMode)
    {
        harness.open (width, height);
        harness.showOnDesktop();
        processor().prepareToPlay (48000.0, blockSize);
    }

    ~MidiEditorRig()
    {
        extraKnobs.clear();
        harness.closeEditor();
        processor().releaseResources();
    }

    KelmoraAudioProcessor& processor() const { return *harness.processor; }
    KelmoraAudioProcessorEditor& editor() const { return *harness.editor; }
    KelmoraMidi::Manager& map() const { return processor().getMidiManager(); }
    Kelmora::EditorOverlays& overlays() const { return *editor().getOverlays(); }
    KelmoraMidi::LearnController& learn() const { return *overlays().getLearnController(); }
    Kelmora::SettingsPanel& panel() const { return overlays().getSettingsPanel(); }
    Kelmora::MidiSettingsPage& page() const { return *panel().getMidiPage(); }

    /** One audio block that carries the message. */
    void feed (const juce::MidiMessage& message)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (message, 0);
        processor().processBlock (buffer, midi);
    }

    void controller (int channel, int number, int value)
    {
        feed (juce::MidiMessage::controllerEvent (channel, number, value));
    }

    /** The knob of the knob row with this caption. */
    Kelmora::LabeledSlider& knob (const juce::String& caption) const { return *findKnob (editor(), caption); }

    /** A knob for a parameter the window shows elsewhere, put into the
        window for the test at a place of its content. */
    Kelmora::LabeledSlider& addKnob (const juce::String& parameterId, const juce::String& caption, juce::Rectangle<int> bounds)
    {
        extraKnobs.push_back (std::make_unique<Kelmora::LabeledSlider> (processor().getParameterState(), parameterId, caption));
        auto& added = *extraKnobs.back();
        editor().addAndMakeVisible (added);
        added.setBounds (bounds);
        // The window scales the new child and raises its layers above it.
        editor().resized();
        return added;
    }

    void rightClick (juce::Component& c)
    {
        harness.mouse.click (c, c.getLocalBounds().getCentre(), SyntheticMouse::right);
    }

    void click (juce::Component& c) { harness.mouse.clickCentre (c); }

    /** Opens the settings panel as the Settings button does. */
    void openSettings() { click (harness.button ("Settings")); }

    juce::String notice() const { return learn().getNoticeLabel().getText(); }
    bool noticeShowing() const { return learn().getNoticeLabel().isVisible(); }

    EditorHarness harness;
    std::vector<std::unique_ptr<Kelmora::LabeledSlider>> extraKnobs;
};

} // namespace KelmoraTest
