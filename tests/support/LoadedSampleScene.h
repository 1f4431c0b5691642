#pragma once

// The scene of the audio-thread safety tests that play a loaded sample: the
// processor prepared for stereo output with a playing transport, a first
// sample loaded, and a second one on disk to be committed in the middle of a
// trapped run.

#include "support/ProcessorHarness.h"
#include "support/ProcessorSound.h"
#include "support/TestAudioFiles.h"
#include "support/TrappedBlocks.h"

namespace KelmoraTest
{

struct LoadedSampleScene
{
    /** The first sample is a stereo sine at `firstHz`, 96,000 frames at the
        run's rate in a 24-bit WAV file; the second a mono sine at `secondHz`,
        30,000 frames at 44.1 kHz, 16-bit, in the format the extension of
        `secondName` names. */
    LoadedSampleScene (double sampleRate, int preparedBlock, double firstHz, const juce::String& secondName, double secondHz)
        : first (folder.getChildFile ("first.wav")), second (folder.getChildFile (secondName))
    {
        written = writeAudioFile (first, makeSine (2, 96000, sampleRate, firstHz, 0.4f), sampleRate, 24).wasOk()
                  && writeAudioFile (second, makeSine (1, 30000, 44100.0, secondHz, 0.4f), 44100.0, 16).wasOk();
        prepareStereoOutput (processor, sampleRate, preparedBlock);
        playHead.info.setIsPlaying (true);
        processor.setPlayHead (&playHead);
    }

    ~LoadedSampleScene()
    {
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }

    /** Whether both files were written and the first one is loaded. */
    bool loadFirst() { return written && loadSampleAndWait (processor, first); }

    TemporaryFolder folder;
    const juce::File first, second;
    KelmoraAudioProcessor processor;
    ManualPlayHead playHead;

private:
    bool written = false;

    JUCE_DECLARE_NON_COPYABLE (LoadedSampleScene)
};

} // namespace KelmoraTest
