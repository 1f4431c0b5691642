#pragma once

// The modulation workspace of a real editor, opened the way a user opens it:
// the MODULATION tab, then the toggle that expands the workspace.

#include "support/EditorTestSupport.h"
#include "ui/controls/ControlTabs.h"

namespace KelmoraTest
{
inline Kelmora::ControlTabs& controlTabsOf (KelmoraAudioProcessorEditor& editor)
{
    return *findComponent<Kelmora::ControlTabs> (editor, [] (auto&) { return true; });
}

/** Shows the MODULATION tab and expands the workspace over the waveform. */
inline Kelmora::ModUi::Workspace& openExpandedWorkspace (EditorHarness& h)
{
    auto& tabs = controlTabsOf (*h.editor);
    tabs.setCurrentTabIndex (4);
    h.tick();

    if (auto* toggle = findComponent<juce::TextButton> (*h.editor, [] (juce::TextButton& b)
                                                        { return b.getName() == "Expand the Modulation workspace"; }))
        toggle->triggerClick();

    runMessageLoopFor (20);
    h.tick (12);   // the expansion animates over the editor's ticks
    return tabs.modulationPage.getWorkspace();
}

/** Plays silence through the processor at about the real pace for a while,
    with the message loop running, so the modulation sources move as they
    would in a host. */
inline void playFor (KelmoraAudioProcessor& processor, int milliseconds)
{
    constexpr int blockSize = 480;

    // Prepared once: preparing again restarts the sources, a jump the
    // displays would record.
    if (processor.getSampleRate() != 48000.0 || processor.getBlockSize() != blockSize)
    {
        processor.setRateAndBufferSizeDetails (48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        runMessageLoopFor (10);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}
} // namespace KelmoraTest
