// A processor ending while its threads are busy: the sample loader in a long
// decode, the reverb's response loader, the spectral renderer feeding a
// playing note. Its end waits for each of them instead of stopping any by
// force, and nothing they were doing reaches it afterwards.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/LogCapture.h"
#include "support/ProcessorSound.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "support/TrappedBlocks.h"

#include <memory>

using namespace KelmoraTest;
namespace ParamIDs = Kelmora::ParamIDs;

TEST (ProcessorShutdown, EndsWhileItsThreadsAreBusyWithoutStoppingAnyByForce)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    TemporaryFolder folder;
    const auto played = folder.getChildFile ("Played.wav");
    const auto large = folder.getChildFile ("Large.wav");
    const auto response = folder.getChildFile ("Hall.wav");
    ASSERT_TRUE (writeAudioFile (played, makeSine (2, (int) rate, rate, 220.0, 0.4f), rate, 24).wasOk());
    ASSERT_TRUE (writeAudioFile (large, makeSine (2, (int) rate * 60, rate, 110.0, 0.4f), rate, 24).wasOk());
    ASSERT_TRUE (writeAudioFile (response, makeSine (2, (int) rate * 20, rate, 50.0, 0.1f), rate, 16).wasOk());

    LogCapture log;

    // Each round ends a little later into the work, so the threads are caught
    // at different points of it.
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        auto processor = std::make_unique<KelmoraAudioProcessor>();
        prepareStereoOutput (*processor, rate, blockSize);
        ASSERT_TRUE (loadSampleAndWait (*processor, played));

        // The Spectral engine playing a held note: its renderer works ahead.
        setPlainParameter (*processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
        setPlainParameter (*processor, ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::spectral));
        setPlainParameter (*processor, ParamIDs::layer1::reverb::enabled, 1.0f);
        setPlainParameter (*processor, ParamIDs::layer1::reverb::engine, plainValueOf (Kelmora::ReverbEngine::convolution));
        setPlainParameter (*processor, ParamIDs::layer1::reverb::mix, 0.4f);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);

        const auto process = [&]
        {
            block.clear();
            processor->processBlock (block, midi);
            midi.clear();
        };

        for (int i = 0; i < 8; ++i)
            process();

        // A long response and a long sample start loading on their threads.
        ASSERT_TRUE (processor->getDocument().impulseResponse().loadFile (response, {}));
        process();
        processor->getDocument().sample().loadAsync (large, {});

        for (int i = 0; i < round; ++i)
        {
            process();
            juce::Thread::sleep (round);
        }

        processor.reset();
    }

    // Deliveries still on the message queue find nothing to deliver to.
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
    EXPECT_FALSE (log.sawThreadKilled()) << log.text();
}
