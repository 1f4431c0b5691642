#include <gtest/gtest.h>

#include "core/ModulationIds.h"
#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/AudioThreadTrap.h"
#include "support/LoadedSampleScene.h"
#include "support/ProcessorHarness.h"
#include "support/ProcessorSound.h"
#include "support/TrappedBlocks.h"

namespace ParamIDs = Kelmora::ParamIDs;

// Runs the audio callback over many host blocks of changing size, with a busy
// MIDI stream, a moving transport, the preview note and disco mode, and
// counts every heap allocation and mutex lock made on the audio thread.
TEST (AudioThreadSafety, ProcessBlockNeitherAllocatesNorLocksAfterWarmUp)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 1500;
    const int blockSizes[] = { 256, 64, 1, 255, 700, 0, 128, 1024 };

    KelmoraAudioProcessor processor;
    KelmoraTest::prepareStereoOutput (processor, sampleRate, preparedBlock);

    KelmoraTest::ManualPlayHead playHead;
    processor.setPlayHead (&playHead);

    std::vector<juce::MidiBuffer> midiBlocks;
    for (int i = 0; i < numBlocks; ++i)
        midiBlocks.push_back (KelmoraTest::makeBusyMidi (i, blockSizes[i % 8]));
    auto* outputGain = processor.getParameterState().getParameter (ParamIDs::global::outputGain);

    juce::int64 position = 0;
    const auto run = KelmoraTest::runTrappedBlocks (processor, numBlocks, 100, blockSizes, [&] (int i, int n, juce::MidiBuffer& midi)
    {
        midi.swapWith (midiBlocks[(size_t) i]);
        playHead.info.setIsPlaying ((i / 200) % 2 == 0);
        playHead.info.setTimeInSamples (i % 300 == 150 ? position + 48000 : position);
        playHead.info.setPpqPosition ((double) position / sampleRate * 2.0);
        playHead.info.setBpm (100.0 + i % 40);
        position += n;

        if (i % 100 == 10)
            processor.getPreviewNote().setRequested (! processor.getPreviewNote().isRequested());
        if (i % 250 == 20)
            processor.getDisco().enabled = ! processor.getDisco().enabled;
        if (i % 60 == 30)
            outputGain->setValueNotifyingHost ((float) ((i / 60) % 10) / 10.0f);
    });
    const auto& total = run.total;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    processor.setPlayHead (nullptr);
    processor.releaseResources();
}

// The same with a loaded sample and eight sounding voices on the Direct
// engine: stealing, releases, region and tuning changes, crossfades between
// the engines, and a new sample committed in the middle of the run.
TEST (AudioThreadSafety, PlayingEightVoicesOfALoadedSampleNeitherAllocatesNorLocks)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 1200;
    const int blockSizes[] = { 256, 64, 1, 255, 700, 0, 128, 1024 };

    KelmoraTest::LoadedSampleScene scene (sampleRate, preparedBlock, 441.0, "second.aiff", 220.0);
    auto& processor = scene.processor;
    auto& playHead = scene.playHead;
    ASSERT_TRUE (scene.loadFirst());
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 1.0f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::amp::release, 5.0f);

    std::vector<juce::MidiBuffer> midiBlocks;
    for (int i = 0; i < numBlocks; ++i)
    {
        auto midi = KelmoraTest::makeBusyMidi (i, blockSizes[i % 8]);
        if (i == 0 || i == 700)
            for (int note = 50; note < 58; ++note)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
        midiBlocks.push_back (midi);
    }

    juce::int64 position = 0;
    const auto run = KelmoraTest::runTrappedBlocks (processor, numBlocks, 100, blockSizes, [&] (int i, int n, juce::MidiBuffer& midi)
    {
        midi.swapWith (midiBlocks[(size_t) i]);
        playHead.info.setTimeInSamples (i % 300 == 150 ? position + 48000 : position);
        playHead.info.setPpqPosition ((double) position / sampleRate * 2.0);
        position += n;

        // Parameter moves between blocks, as a host or the editor would make them.
        if (i % 90 == 45)
            KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::sample::start, (float) ((i / 90) % 4) * 0.1f);
        if (i % 70 == 35)
            KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::pitch::coarse, (float) ((i / 70) % 5) - 2.0f);
        if (i % 130 == 65)
            KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::sample::reverse, (float) ((i / 130) % 2));
        if (i % 110 == 55)
            KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::sample::playbackLoop, (i / 110) % 3 == 2 ? 0.0f : 1.0f);
        if (i % 150 == 75)
            KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::engine::mode, (float) ((i / 150) % 3));
        if (i == 500 || i == 540)
            KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, i == 500 ? 0.0f : 1.0f);
        if (i % 100 == 10)
            processor.getPreviewNote().setRequested (! processor.getPreviewNote().isRequested());
        if (i == 690) // the message thread decodes and submits; the audio thread commits in a trapped block
        {
            ASSERT_TRUE (KelmoraTest::loadSampleAndWait (processor, scene.second));
        }
    });
    const auto& total = run.total;
    const float loudest = run.loudest;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_GT (loudest, 0.2f) << "several voices sounded while trapped (one alone stays below 0.15)";
}

// Eight Granular voices with every grain slot sounding while LFO 1 sweeps
// Grain Size through the matrix, so nearly every grain has a length of its
// own and computes its window from its age; with note churn and steals.
TEST (AudioThreadSafety, GranularWithGrainSizeUnderAnLfoNeitherAllocatesNorLocks)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 900;
    const int blockSizes[] = { 256, 64, 1, 255, 700, 0, 128, 1024 };

    KelmoraTest::LoadedSampleScene scene (sampleRate, preparedBlock, 331.0, "second.wav", 97.0);
    auto& processor = scene.processor;
    ASSERT_TRUE (scene.loadFirst());
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::granular));
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::grain::density, 100.0f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::grain::size, 650.0f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::grain::positionJitter, 0.3f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::grain::reverseProbability, 0.3f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::lfoRate[0], 3.0f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::modSlotEnabled[0], 1.0f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::modSlotSource[0], (float) Kelmora::ModulationSource::lfo1);
    KelmoraTest::setPlainParameter (processor, ParamIDs::modSlotDestination[0], (float) Kelmora::ModulationDestination::grainSize);
    KelmoraTest::setPlainParameter (processor, ParamIDs::modSlotAmount[0], 0.8f);

    const auto run = KelmoraTest::runTrappedBlocks (processor, numBlocks, 50, blockSizes, [&] (int i, int, juce::MidiBuffer& midi)
    {
        if (i == 0 || i == 500)
            for (int note = 50; note < 58; ++note)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
        if (i % 40 == 20)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 24, (juce::uint8) 90), 0); // a steal
        if (i % 40 == 30)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (i - 10) % 24), 0);
    });

    EXPECT_EQ (run.total.allocations, 0u);
    EXPECT_EQ (run.total.locks, 0u);
    EXPECT_GT (run.loudest, 0.2f) << "the voices sounded while trapped";
}

// The Transwave Spectral morph from a cold start: chords of eight new notes,
// and held notes switched from Linear to Spectral, need every voice's first
// table in the same block; the builds spread over the following blocks, the
// voices waiting on the Linear morph. The first chord comes in the first
// trapped block, after a warm-up in which the engine was heard but silent.
TEST (AudioThreadSafety, TranswaveFirstSpectralTablesFromAColdStartNeitherAllocateNorLock)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 64;
    constexpr int numBlocks = 1000;
    const int blockSizes[] = { 64, 64, 1, 63, 64, 0, 32, 64 };

    KelmoraTest::LoadedSampleScene scene (sampleRate, preparedBlock, 331.0, "second.wav", 97.0);
    auto& processor = scene.processor;
    ASSERT_TRUE (scene.loadFirst());
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::engine::mode, plainValueOf (Kelmora::PlaybackMode::transwave));
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::transwave::morph, plainValueOf (Kelmora::TranswaveMorph::spectral));
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::transwave::scan, 4.0f);
    KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::amp::release, 0.01f);

    constexpr int warmUp = 20;
    const auto run = KelmoraTest::runTrappedBlocks (processor, numBlocks, warmUp, blockSizes, [&] (int i, int, juce::MidiBuffer& midi)
    {
        const int step = (i - warmUp) % 200;
        if (i >= warmUp && step == 0)
            for (int v = 0; v < 8; ++v)
                midi.addEvent (juce::MidiMessage::noteOn (1, 45 + (i / 200) % 5 + 4 * v, (juce::uint8) 110), 0);
        if (step == 60) // held notes to Linear and back to Spectral
            KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::transwave::morph, plainValueOf (Kelmora::TranswaveMorph::linear));
        if (step == 90)
            KelmoraTest::setPlainParameter (processor, ParamIDs::layer1::transwave::morph, plainValueOf (Kelmora::TranswaveMorph::spectral));
        if (step == 150)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    });

    EXPECT_EQ (run.total.allocations, 0u);
    EXPECT_EQ (run.total.locks, 0u);
    EXPECT_GT (run.loudest, 0.2f) << "the chords sounded while trapped";
}

// The trap itself must see what it is meant to catch, or the test above proves nothing.
TEST (AudioThreadSafety, TrapCountsAllocationsAndLocks)
{
    std::mutex mutex;
    juce::CriticalSection section;
    KelmoraTest::TrapCounts afterNew, afterMutex, afterSection;
    {
        KelmoraTest::ScopedAudioThreadTrap trap;
        auto* p = new int (3);
        asm volatile ("" : : "r"(p) : "memory"); // keep the allocation from being elided
        delete p;
        afterNew = trap.counts();
        { std::lock_guard<std::mutex> lock (mutex); }
        afterMutex = trap.counts();
        { const juce::ScopedLock sl (section); }
        afterSection = trap.counts();
    }
    EXPECT_EQ (afterNew.allocations, 1u);
    EXPECT_EQ (afterNew.locks, 0u);
    EXPECT_EQ (afterMutex.locks, 1u);
    EXPECT_EQ (afterSection.locks, 2u);
}
