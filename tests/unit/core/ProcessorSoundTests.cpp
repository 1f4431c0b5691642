#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "support/BaselinePatch.h"
#include "support/EngineTestSupport.h"
#include "support/ProcessorHarness.h"
#include "support/ProcessorSound.h"

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;

namespace
{
constexpr float voiceLevel = 0.72f;
const float centre = std::sqrt (0.5f);
const float masterGain = std::pow (10.0f, -3.0f / 20.0f); // the master output's default

// A processor with a sample file loaded through its asynchronous load and the
// reference patch (Direct engine in front, no effects), rendered block by block.
struct ProcessorRig
{
    ProcessorRig (double outputRate, int blockSize) : rate (outputRate), block (blockSize)
    {
        processor.setPlayConfigDetails (0, 2, rate, block);
        processor.prepareToPlay (rate, block);
        useBaselinePatch (processor);
    }

    ~ProcessorRig()
    {
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }

    bool load (const juce::AudioBuffer<float>& audio, double fileRate, const juce::String& name = "sample.wav")
    {
        const auto file = folder.getChildFile (name);
        if (writeAudioFile (file, audio, fileRate, 32).failed())
            return false;
        return loadSampleAndWait (processor, file);
    }

    // Renders whole blocks; `before` runs ahead of each block and may return its MIDI.
    Recording run (int numBlocks, const std::function<juce::MidiBuffer (int)>& before = {})
    {
        Recording out;
        juce::AudioBuffer<float> buffer (2, block);
        for (int i = 0; i < numBlocks; ++i)
        {
            auto midi = before ? before (i) : juce::MidiBuffer();
            processor.processBlock (buffer, midi);
            out.append (buffer);
        }
        return out;
    }

    // Lets the engine router's fade to the Direct engine finish.
    void settle() { run ((int) std::ceil (0.05 * rate / block)); }

    double rate;
    int block;
    TemporaryFolder folder;
    KelmoraAudioProcessor processor;
};
} // namespace

//==============================================================================
TEST (ProcessorSound, LoadedSamplePlaysAtPitchAndLevel)
{
    struct Case { double fileRate, outputRate; int note; double expectedHz; };
    const Case cases[] = {
        { 44100.0, 44100.0, 60, 441.0 },
        { 44100.0, 44100.0, 72, 882.0 },
        { 48000.0, 44100.0, 60, 441.0 }, // a 48 kHz file keeps its pitch at 44.1 kHz
        { 44100.0, 48000.0, 55, 441.0 * std::pow (2.0, -5.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "file " << c.fileRate << " Hz, output " << c.outputRate << " Hz, note " << c.note);
        ProcessorRig rig (c.outputRate, 512);
        ASSERT_TRUE (rig.load (makeSine (1, (int) (2.0 * c.fileRate), c.fileRate, 441.0, 0.5f), c.fileRate));
        rig.settle();

        const auto out = rig.run ((int) (0.4 * c.outputRate / 512), [&] (int i) { return i == 0 ? noteOn (c.note) : juce::MidiBuffer(); });
        const auto from = (size_t) (0.02 * c.outputRate);
        EXPECT_NEAR (estimateFrequency (out.left, from, out.size(), c.outputRate), c.expectedHz, c.expectedHz * 0.001);
        EXPECT_NEAR (estimateFrequency (out.right, from, out.size(), c.outputRate), c.expectedHz, c.expectedHz * 0.001);
        const float expectedPeak = 0.5f * voiceLevel * centre * masterGain;
        EXPECT_NEAR (peak (out.left, from, out.size()), expectedPeak, expectedPeak * 0.005f);
        EXPECT_NEAR (peak (out.right, from, out.size()), expectedPeak, expectedPeak * 0.005f);
    }
}

TEST (ProcessorSound, NoSampleGivesExactSilenceForAnyNotes)
{
    ProcessorRig rig (48000.0, 256);
    const auto out = rig.run (200, [] (int i) { return makeBusyMidi (i, 256); });
    EXPECT_TRUE (allZero (out.left, 0, out.size()));
    EXPECT_TRUE (allZero (out.right, 0, out.size()));
}

//==============================================================================
// A change of the master output gain ramps over 25 ms without a step.
TEST (ProcessorSound, EventsOfAnEmptyBlockReachEveryEngine)
{
    // A host may flush note-offs in a block without samples: the note must
    // still end, in whichever engine plays it.
    struct Case { const char* engine; float mode; bool bypass; bool allNotesOff; };
    const Case cases[] = {
        { "Direct", 0.0f, true, false },     { "Granular", 0.0f, false, false },
        { "Spectral", 1.0f, false, false },  { "Transwave", 2.0f, false, false },
        { "Direct", 0.0f, true, true },      { "Spectral", 1.0f, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.engine << (c.allNotesOff ? ", all notes off" : ", note-off"));
        ProcessorRig rig (48000.0, 256);
        ASSERT_TRUE (rig.load (makeSine (2, 96000, 48000.0, 220.0, 0.4f), 48000.0));
        setPlainParameter (rig.processor, ParamIDs::layer1::sample::bypassEngine, c.bypass ? 1.0f : 0.0f);
        setPlainParameter (rig.processor, ParamIDs::layer1::engine::mode, c.mode);
        setPlainParameter (rig.processor, ParamIDs::layer1::sample::playbackLoop, 1.0f);
        // The Spectral renderer is waited for, so the note sounds however fast this runs.
        rig.processor.setNonRealtime (true);
        rig.settle();

        const auto held = rig.run (80, [] (int i) { return i == 0 ? noteOn (60) : juce::MidiBuffer(); });
        ASSERT_GT (peak (held.left, held.size() - 4800, held.size()), 0.001f) << "the held note sounds";

        juce::AudioBuffer<float> empty (2, 0);
        auto release = c.allNotesOff ? juce::MidiBuffer() : noteOff (60);
        if (c.allNotesOff)
            release.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        rig.processor.processBlock (empty, release);

        const auto after = rig.run ((int) (0.6 * 48000 / 256));
        const auto from = after.size() - (size_t) (0.2 * 48000);
        EXPECT_LT (peak (after.left, from, after.size()), 1.0e-5f);
        EXPECT_LT (peak (after.right, from, after.size()), 1.0e-5f);
    }
}

TEST (ProcessorSound, OutputGainChangeRampsWithoutAStep)
{
    constexpr double rate = 48000.0;
    const int ramp = (int) std::floor (0.025 * rate);
    for (const float newDb : { -20.0f, 6.0f })
    {
        SCOPED_TRACE (newDb);
        ProcessorRig rig (rate, 256);
        ASSERT_TRUE (rig.load (makeConstantAudio (96000, { 0.1f }), rate));
        rig.settle();

        const auto out = rig.run (40, [&] (int i)
        {
            if (i == 10)
                setPlainParameter (rig.processor, ParamIDs::global::outputGain, newDb);
            return i == 0 ? noteOn (60) : juce::MidiBuffer();
        });

        const float before = 0.1f * voiceLevel * centre * masterGain;
        const float after = 0.1f * voiceLevel * centre * std::pow (10.0f, newDb / 20.0f);
        EXPECT_NEAR (out.left[2559], before, 1e-6f);
        EXPECT_NEAR (out.left.back(), after, 1e-6f);

        int between = 0;
        const float low = std::min (before, after), high = std::max (before, after);
        for (size_t i = 2560; i < out.size(); ++i)
            if (out.left[i] > low + 1e-6f && out.left[i] < high - 1e-6f)
                ++between;
        EXPECT_NEAR (between, ramp, 2) << "the ramp lasts 25 ms";
        EXPECT_LE (largestStep (out.left, 2560, out.size()), 1.01f * (high - low) / (float) ramp) << "a straight ramp";
    }
}

//==============================================================================
// A transport jump or loop wrap fades out the step between chunks over 2 ms.
// The step here is made by clearing the sample in the chunk of the transport
// event, which stops the sounding note at once; without a jump or wrap the
// step stays.
TEST (ProcessorSound, DeclickFadesTheStepAtTransportJumpsAndLoopWraps)
{
    constexpr double rate = 48000.0;
    constexpr int prepared = 256;
    const int declick = (int) std::nearbyint (0.002 * rate);
    constexpr int eventBlock = 20;

    // What the host reports for a block: the case may change the continuous
    // position and quarter-note position, knowing the previous block's.
    struct Report { bool playing = true; juce::int64 samples = 0; double ppq = 0.0; };
    using Transport = std::function<void (Report&, int block, double previousPpq)>;
    struct Case { const char* name; int hostBlock; Transport transport; bool fades; };
    const int threshold = std::max (256, 4 * prepared); // how far the position may stray without counting as a jump
    auto fromEvent = [] (auto change) -> Transport
    {
        return [change] (Report& r, int block, double previousPpq) { if (block >= eventBlock) change (r, previousPpq); };
    };
    const Case cases[] = {
        { "continuous", prepared, {}, false },
        { "jump", prepared, fromEvent ([] (Report& r, double) { r.samples += 48000; }), true },
        { "jump of exactly the threshold", prepared, fromEvent ([=] (Report& r, double) { r.samples += threshold; }), false },
        { "jump just past the threshold", prepared, fromEvent ([=] (Report& r, double) { r.samples += threshold + 1; }), true },
        { "loop wrap", prepared, fromEvent ([] (Report& r, double) { r.ppq -= 4.0; }), true },
        { "quarter-note fall of 0.05", prepared, [] (Report& r, int block, double previous) { if (block == eventBlock) r.ppq = previous - 0.05; }, false },
        { "quarter-note fall of 0.06", prepared, [] (Report& r, int block, double previous) { if (block == eventBlock) r.ppq = previous - 0.06; }, true },
        { "transport starts far away", prepared, [] (Report& r, int block, double)
          {
              r.playing = block >= eventBlock;
              r.samples += block >= eventBlock ? 480000 : 0;
          }, false },
        { "cut host blocks, continuous", 4 * prepared, {}, false },
        { "cut host blocks, jump", 4 * prepared, fromEvent ([] (Report& r, double) { r.samples -= 96000; }), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig (rate, prepared);
        ManualPlayHead playHead;
        playHead.info.setBpm (120.0);
        rig.processor.setPlayHead (&playHead);
        ASSERT_TRUE (rig.load (makeConstantAudio (96000, { 0.1f }), rate));

        rig.block = c.hostBlock;
        juce::int64 position = 0;
        double previousPpq = 0.0;
        const auto out = rig.run (eventBlock + 10, [&] (int i)
        {
            Report report { true, position, (double) position / rate * 2.0 };
            if (c.transport)
                c.transport (report, i, previousPpq);
            playHead.info.setIsPlaying (report.playing);
            playHead.info.setTimeInSamples (report.samples);
            playHead.info.setPpqPosition (report.ppq);
            previousPpq = report.ppq;
            position += c.hostBlock;
            if (i == eventBlock)
                rig.processor.getLayerEngine().submitSample (nullptr);
            return i == 2 ? noteOn (60) : juce::MidiBuffer();
        });

        const float level = 0.1f * voiceLevel * centre * masterGain;
        const auto cut = (size_t) (eventBlock * c.hostBlock);
        EXPECT_NEAR (out.left[cut - 100], level, 1e-6f);
        EXPECT_TRUE (allZero (out.left, cut + (size_t) (declick + prepared), out.size())) << "silent afterwards";

        const float largest = largestStep (out.left, cut - 100, out.size());
        if (c.fades)
        {
            // A smoothstep over 2 ms is at most 1.5 times steeper than a straight line.
            EXPECT_LE (largest, 1.55f * level / (float) declick);
            int fading = 0;
            for (size_t i = cut - 100; i < out.size(); ++i)
                if (out.left[i] > 0.0f && out.left[i] < level - 1e-6f)
                    ++fading;
            EXPECT_NEAR (fading, declick, 2) << "the fade lasts 2 ms";
        }
        else
        {
            EXPECT_NEAR (largest, level, 1e-6f) << "no fade: the step stays";
        }
    }
}

//==============================================================================
// The preview note: a host note-off of note 60 (any channel), all-notes-off or
// all-sound-off releases it, and the next chunk plays it again; a new sample
// also makes it play again; withdrawing the request releases it for good.
TEST (ProcessorSound, PreviewNoteRetriggersAfterHostReleasesAndSampleChanges)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const float previewLevel = 100.0f / 127.0f * voiceLevel * centre * masterGain;

    struct Case { const char* name; juce::MidiMessage message; };
    const Case cases[] = {
        { "note-off on another channel", juce::MidiMessage::noteOff (5, 60) },
        { "note-on with velocity 0", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) },
        { "all notes off", juce::MidiMessage::allNotesOff (3) },
        { "all sound off", juce::MidiMessage::allSoundOff (1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig (rate, block);
        ASSERT_TRUE (rig.load (makeConstantAudio (96000, { 0.1f }), rate, "first.wav"));
        rig.settle();

        auto levelAtEndOf = [] (const Recording& r, int blockIndex) { return r.left[(size_t) ((blockIndex + 1) * block - 1)]; };

        rig.processor.getPreviewNote().setRequested (true);
        const auto held = rig.run (6, [&] (int i)
        {
            juce::MidiBuffer midi;
            if (i == 2)
                midi.addEvent (c.message, 0);
            return midi;
        });
        EXPECT_NEAR (levelAtEndOf (held, 1), 0.1f * previewLevel, 1e-6f) << "the preview note sounds";
        EXPECT_LT (levelAtEndOf (held, 2), 0.2f * 0.1f * previewLevel) << "released by the host's message";
        EXPECT_NEAR (levelAtEndOf (held, 3), 0.1f * previewLevel, 1e-6f) << "and played again in the next chunk";

        // A new sample stops the note at the next chunk; the chunk after plays it again.
        const auto second = rig.folder.getChildFile ("second.wav");
        ASSERT_TRUE (writeAudioFile (second, makeConstantAudio (96000, { 0.3f }), rate, 32).wasOk());
        ASSERT_TRUE (loadSampleAndWait (rig.processor, second));
        const auto changed = rig.run (4);
        EXPECT_LT (levelAtEndOf (changed, 0), 1e-6f) << "the old note stopped with the old sample";
        EXPECT_NEAR (levelAtEndOf (changed, 1), 0.3f * previewLevel, 1e-6f) << "the preview plays the new sample";

        rig.processor.getPreviewNote().setRequested (false);
        const auto released = rig.run (4);
        // 10 ms of release plus the limiter's 1.5 ms look-ahead end within the second block.
        EXPECT_TRUE (allZero (released.left, (size_t) (2 * block), released.size())) << "withdrawn: released for good";
    }
}

//==============================================================================
TEST (ProcessorSound, DiscoLevelsFreezeWhileDiscoModeIsOffAndResumeFromThere)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    ProcessorRig rig (rate, block);
    ASSERT_TRUE (rig.load (makeSine (1, (int) rate, rate, 100.0, 0.5f), rate));
    rig.settle();
    auto& p = rig.processor;

    // Off: nothing is followed while the note plays.
    rig.run (20, [] (int i) { return i == 0 ? noteOn (60) : juce::MidiBuffer(); });
    EXPECT_EQ (p.getDisco().bass.load(), 0.0f);
    EXPECT_EQ (p.getDisco().treble.load(), 0.0f);

    // On: the levels follow the playing note.
    p.getDisco().enabled = true;
    rig.run (20);
    const float bass = p.getDisco().bass.load();
    const float treble = p.getDisco().treble.load();
    EXPECT_GT (bass, 0.05f);
    EXPECT_GT (treble, 0.0f);

    // Off again: the note ends and the output falls silent, but the levels
    // keep exactly the values they had.
    p.getDisco().enabled = false;
    const auto silent = rig.run (40, [] (int i) { return i == 0 ? noteOff (60) : juce::MidiBuffer(); });
    ASSERT_TRUE (allZero (silent.left, silent.size() - (size_t) block, silent.size()));
    EXPECT_EQ (p.getDisco().bass.load(), bass);
    EXPECT_EQ (p.getDisco().treble.load(), treble);

    // On over silence: the peaks decay from the frozen values (0.18 s time
    // constant) instead of starting again from zero.
    p.getDisco().enabled = true;
    rig.run (1);
    const float decay = std::exp (-(float) block / (0.18f * (float) rate));
    EXPECT_NEAR (p.getDisco().bass.load(), bass * decay, bass * 1.0e-3f);
    EXPECT_GE (p.getDisco().treble.load(), treble * decay * 0.999f);
    p.getDisco().enabled = false;
}
