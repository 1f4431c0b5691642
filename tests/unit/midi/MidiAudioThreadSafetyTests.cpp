// The controller map on the audio thread: 32 mapped slots under a dense
// controller stream, with pickup, relative windows, learn captures and map
// edits between blocks, through the processor's whole audio callback.

#include "core/PluginProcessor.h"
#include "support/AudioThreadTrap.h"
#include "support/MidiMapTestSupport.h"
#include "support/ProcessorHarness.h"
#include "support/TrappedBlocks.h"

using namespace KelmoraTest;

TEST (AudioThreadSafety, ThirtyTwoMappedSlotsUnderADenseControllerStream)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 800;
    const int blockSizes[] = { 256, 64, 1, 255, 700, 128, 1024, 32 };

    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    prepareStereoOutput (processor, sampleRate, preparedBlock);
    auto& map = processor.getMidiManager();

    // Slots 0..30 on controllers 20..50, some on one channel, some inverted,
    // most with pickup; slot 31 on pitch bend. Their targets are the first
    // 32 continuous parameters, so that every slot visibly writes.
    std::vector<int> targetIndex;
    for (int t = 0; t < (int) map.model().targets().size() && targetIndex.size() < 32; ++t)
        if (dynamic_cast<juce::AudioParameterFloat*> (processor.getParameterState().getParameter (map.model().targets()[(size_t) t].id)) != nullptr)
            targetIndex.push_back (t);
    ASSERT_EQ (targetIndex.size(), 32u);

    std::vector<juce::AudioProcessorParameter*> targets;
    for (int i = 0; i < 32; ++i)
    {
        map.model().setSlot (i, makeSlot (i == 31 ? 128 : 20 + i, i % 5 == 4 ? 1 + i % 16 : 0, targetIndex[(size_t) i],
                                  i % 3 == 1, i % 4 != 3));
        targets.push_back (processor.getParameterState().getParameter (map.model().targets()[(size_t) targetIndex[(size_t) i]].id));
    }
    ASSERT_EQ (map.model().mappingCount(), 32);
    for (int i : { 2, 9, 17 })
        map.model().setTargetWindow (map.model().targets()[(size_t) targetIndex[(size_t) i]].id, 0.25f, 0.5f);

    std::vector<float> lastValues;
    for (auto* p : targets)
        lastValues.push_back (p->getValue());
    std::vector<bool> moved (targets.size(), false);

    // The only locks a write may take are the framework's own notification
    // of a parameter's listeners: the lock AudioProcessorParameter holds
    // while it calls them, and the one the value-tree state's adapter of that
    // parameter takes to call its own. Record exactly those, by writing each
    // target once, and excuse nothing else.
    std::unique_ptr<ScopedExcusedLocks> excuse;
    {
        ScopedLockRecorder listenerLocks;
        for (auto* p : targets)
            p->setValueNotifyingHost (p->getValue());
        ASSERT_GT (listenerLocks.size(), 0u);
        ASSERT_LE (listenerLocks.size(), 2u * 32u);
        excuse = std::make_unique<ScopedExcusedLocks> (listenerLocks);
    }

    // 64 controller messages per block: every slot's controller, twice, on
    // sweeps that cross the parameters' values; bends; notes among them.
    std::vector<juce::MidiBuffer> stream ((size_t) numBlocks);
    for (int b = 0; b < numBlocks; ++b)
    {
        const int n = blockSizes[b % 8];
        auto& midi = stream[(size_t) b];
        for (int k = 0; k < 64; ++k)
        {
            const int slot = k % 31;
            const int value = (b * 7 + k * 13 + (k / 31) * 60) % 128;
            const int channel = 1 + (b + k) % 16;
            midi.addEvent (cc (channel, 20 + slot, value), (k * n) / 64);
        }
        midi.addEvent (bend (1 + b % 16, (b * 977) % 16384), n / 2);
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + b % 40, (juce::uint8) 90), 0);
        if (b % 4 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (b + 20) % 40), std::max (0, n - 1));
    }

    juce::String learnedId;
    int learnedCc = 0, learnedChannel = 0, learns = 0;

    const auto run = runTrappedBlocks (processor, numBlocks, 50, blockSizes, [&] (int b, int, juce::MidiBuffer& midi)
    {
        // Between blocks, on the message thread: edits restart pickup
        // everywhere, a learn is armed now and then and completed.
        if (b % 50 == 25)
            map.model().setSlot (b % 31, makeSlot (20 + b % 31, 0, targetIndex[(size_t) (b % 31)], b % 2 == 0, true));
        if (b % 120 == 60)
            map.learn().armForSlot ((b / 120) % 31);
        if (map.learn().pollResult (learnedId, learnedCc, learnedChannel))
            ++learns;
        midi = stream[(size_t) b];
    }, [&] (int, const juce::AudioBuffer<float>&)
    {
        for (size_t i = 0; i < targets.size(); ++i)
        {
            moved[i] = moved[i] || targets[i]->getValue() != lastValues[i];
            lastValues[i] = targets[i]->getValue();
        }
    });
    const auto& total = run.total;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_GT (total.excusedLocks, 0u) << "the stream wrote parameters while trapped";
    EXPECT_GE (learns, 5);
    for (size_t i = 0; i < targets.size(); ++i)
        EXPECT_TRUE (moved[i]) << "slot " << i << " wrote while trapped";
    processor.releaseResources();
}
