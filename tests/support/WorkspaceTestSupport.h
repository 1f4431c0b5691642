#pragma once

// The modulation workspace of a real editor, opened the way a user opens it:
// the MODULATION tab, then the toggle that expands the workspace.

#include "support/EditorTestSupport.h"
#include "support/TickWitness.h"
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

    runMessageLoopUntilQueuedMessagesRan();   // the click is posted
    h.tick (12);   // the expansion animates over the editor's ticks
    return tabs.modulationPage.getWorkspace();
}

/** Plays silence through the processor at about the real pace (a block of
    10 ms for every 10 ms of the clock), with the message loop running, until
    the condition holds (a minute at most), so the modulation sources move
    as they would in a host. False when the condition never held. */
template <typename Condition>
bool playUntil (KelmoraAudioProcessor& processor, Condition&& done)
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
    const auto end = juce::Time::getMillisecondCounter() + 60000u;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        runMessageLoopFor (10);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    return true;
}

/** Plays for a stretch of the clock: the displays show the sources over a
    span of the clock, so that is what fills them. */
inline void playFor (KelmoraAudioProcessor& processor, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    playUntil (processor, [end] { return juce::Time::getMillisecondCounter() >= end; });
}

/** Plays until a witness tick at the given rate has been called `count`
    times: every display, grid and ring whose tick falls in the witness's
    slots has come round as often. */
inline bool playThroughTicks (KelmoraAudioProcessor& processor, int hz, int count)
{
    TickWitness witness (hz);
    return playUntil (processor, [&] { return witness.calls >= count; });
}
} // namespace KelmoraTest
