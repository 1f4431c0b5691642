// The Transwave engine's Spectral morph: band-limited to the note, aligned
// fundamentals, scanning, the tables of new and switched notes built over
// several blocks; and the audio thread with that morph, which neither
// allocates nor locks.

#include "TranswaveEngineTestRig.h"

using namespace Kelmora;
using namespace KelmoraTest;
using namespace TranswaveEngineTest;

//==============================================================================
// The Spectral morph keeps only the partials the note can carry below 0.45 of
// the output rate, where Step and Linear play the frame as it is and alias.
TEST (TranswaveEngine, SpectralMorphIsBandLimitedToTheNote)
{
    constexpr double rate = 48000.0;
    const auto sample = noiseSample (48000, rate);
    for (const int note : { 69, 100, 117 })
        for (const auto morph : { linear, spectral })
        {
            SCOPED_TRACE (testing::Message() << "note " << note << ", " << morphName (morph));
            TranswaveRig rig (rate, sample, morph);
            const auto out = rig.render (16384, atFirstChunk (noteOn (note)));
            const double share = energyShareAbove (out.left, 4096, 0.455);
            if (morph == spectral)
                EXPECT_LT (share, 1e-5);
            else
                EXPECT_GT (share, 0.01);
        }
}

// Two frames holding the same sine with opposite signs, morphed half way:
// Linear cancels them to silence, Spectral turns B's partials into phase with
// A's first and keeps the full level.
TEST (TranswaveEngine, SpectralMorphAlignsTheFundamentalsAndDoesNotCancel)
{
    constexpr double rate = 44100.0;
    const auto sample = sineFramesSample (512, { 0.4f, -0.4f });
    for (const auto morph : { linear, spectral })
    {
        SCOPED_TRACE (morphName (morph));
        TranswaveRig rig (rate, sample, morph);
        rig.snapshot.transwaveSeam = 0.0f;
        rig.snapshot.transwavePosition = 0.5f; // two frames: half way from the first to the second
        const auto out = rig.render (8192, atFirstChunk (noteOn (69)));
        const float level = peak (out.left, 2048, out.size());
        if (morph == linear)
            EXPECT_LT (level, 0.01f * 0.4f * voiceLevel);
        else
            EXPECT_NEAR (level, 0.4f * voiceLevel, 0.01f * 0.4f * voiceLevel);
        EXPECT_NEAR (rig.playheads.back(), 256.0f / 1023.0f, 1e-6f) << "the playhead sits half way through the first frame";
    }
}

// The Spectral morph scans too: frames of sines of rising amplitude are
// played one after the other, each table faded in over one cycle.
TEST (TranswaveEngine, SpectralScanRebuildsTheCycleAsTheFramesChange)
{
    constexpr double rate = 44100.0;
    const std::vector<float> amplitudes { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f };
    TranswaveRig rig (rate, sineFramesSample (512, amplitudes), spectral);
    rig.snapshot.transwaveSeam = 0.0f;
    rig.snapshot.transwaveScan = 1.0f;
    rig.snapshot.playbackLoop = false;
    const auto out = rig.render (6000, atFirstChunk (noteOn (69)));

    // Peak level per frame's worth of output (512 samples): rising with the
    // frames, without steps, then held at the last frame.
    float previous = 0.0f;
    for (int f = 1; f < 11; ++f)
    {
        const float level = peak (out.left, (size_t) f * 512, (size_t) (f + 1) * 512) / voiceLevel;
        const float expected = amplitudes[(size_t) std::min (f, 7)];
        EXPECT_NEAR (level, expected, 0.11f) << "frame " << f;
        EXPECT_GE (level, previous - 1e-4f) << "frame " << f;
        previous = level;
    }
    EXPECT_NEAR (peak (out.left, 5000, 6000) / voiceLevel, 0.8f, 0.002f);
    EXPECT_LT (largestStep (out.left, 0, out.size()), 0.8f * voiceLevel * 2.0f * 3.1416f / 100.0f * 1.2f)
        << "no step larger than the loudest sine's own";
}

// A chord of eight new notes in the Spectral morph: a block builds the first
// tables of as many voices as it may (three in a block of 64) and those start
// on them; the other voices play their frames as the Linear morph reads them
// until a later cycle boundary builds their tables, which fade in over a
// cycle. So the first block is three Spectral notes and five Linear ones, and
// once every table is in, the chord is the sum of its notes played alone.
TEST (TranswaveEngine, ChordOfNewNotesTakesItsFirstTablesOverSeveralBlocks)
{
    constexpr double rate = 48000.0;
    constexpr int length = 8192;
    const auto sample = noiseSample (48000, rate, 1, 8);
    const std::vector<int> notes { 48, 52, 55, 59, 62, 65, 69, 72 }; // every cycle longer than a block
    auto play = [&] (const std::vector<int>& played, TranswaveMorph morph)
    {
        TranswaveRig rig (rate, sample, morph);
        rig.snapshot.transwaveScan = 0.0f; // the blends stay put: a table built late is the same table
        return rig.render (length, atFirstChunk (notesOn (played)));
    };

    const auto chord = play (notes, spectral);
    std::vector<double> sumAlone ((size_t) length, 0.0), firstBlock (64, 0.0);
    for (size_t v = 0; v < notes.size(); ++v)
    {
        const auto alone = play ({ notes[v] }, spectral);
        const auto linearAlone = play ({ notes[v] }, linear);
        for (size_t i = 0; i < (size_t) length; ++i)
            sumAlone[i] += alone.left[i];
        for (size_t i = 0; i < 64; ++i)
            firstBlock[i] += v < 3 ? alone.left[i] : linearAlone.left[i];
    }

    double firstBlockDifference = 0.0, differenceFromAlone = 0.0;
    for (size_t i = 0; i < 64; ++i)
    {
        firstBlockDifference = std::max (firstBlockDifference, std::abs (chord.left[i] - firstBlock[i]));
        differenceFromAlone = std::max (differenceFromAlone, std::abs (chord.left[i] - sumAlone[i]));
    }
    EXPECT_LT (firstBlockDifference, 1e-6) << "three voices on their tables, five on the Linear morph";
    EXPECT_GT (differenceFromAlone, 1e-3) << "not every table is built in the first block";

    for (size_t i = 2048; i < (size_t) length; ++i)
        ASSERT_NEAR (chord.left[i], sumAlone[i], 1e-6) << "every table is in by sample 2048; " << i;
}

// Held notes switched from Linear to Spectral in the middle of their cycles
// keep playing their frames as the Linear morph does until a cycle boundary
// builds each voice's table, which then fades in over one cycle. The frames
// carry a DC offset that the band-limited tables do not: a voice that jumped
// to its table mid-cycle would step by its share of the offset (0.075). They
// glide instead, so no step is much larger than the Linear morph's own, and
// once every table is in the offset is gone.
TEST (TranswaveEngine, HeldNotesSwitchedToSpectralGlideIntoTheirTables)
{
    constexpr double rate = 48000.0;
    constexpr float offset = 0.15f;
    juce::AudioBuffer<float> audio (1, 4096);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, offset + 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (i % 512) / 512.0));
    TranswaveRig rig (rate, makeSampleData (std::move (audio), rate), linear);
    rig.snapshot.transwaveSeam = 0.0f;
    const std::vector<int> notes { 36, 38, 40, 41, 43, 45, 47, 48 };
    constexpr int switchChunk = 50; // 3,200 samples in: the middle of a cycle for every note
    const auto out = rig.render (64 * 900, atFirstChunk (notesOn (notes)), [] (LayerParameterSnapshot& s, int index)
    {
        s.transwaveMorph = index < switchChunk ? linear : spectral;
    });

    const size_t switchSample = 64 * switchChunk;
    const float linearSteps = largestStep (out.left, 100, switchSample);
    const float stepsFromTheSwitch = largestStep (out.left, switchSample - 1, out.size());
    EXPECT_LT (stepsFromTheSwitch, 1.5f * linearSteps);
    EXPECT_LT (stepsFromTheSwitch, 0.25f * offset * voiceLevel) << "no voice steps by its share of the offset";

    auto mean = [&] (size_t begin, size_t end)
    {
        double sum = 0.0;
        for (size_t i = begin; i < end; ++i)
            sum += out.left[i];
        return sum / (double) (end - begin);
    };
    EXPECT_NEAR (mean (0, switchSample), 8.0 * offset * voiceLevel, 0.02) << "the Linear morph plays the offset";
    EXPECT_NEAR (mean (out.size() - 38400, out.size()), 0.0, 0.01) << "every table is in, without the offset";
}

//==============================================================================
// The audio thread with the Spectral morph: eight voices scanning through a
// loaded sample rebuild their tables again and again, with tuning, cycle,
// seam and morph changes, stealing, releases and a new sample committed in
// the middle of the run; nothing allocates or locks.
TEST (AudioThreadSafety, TranswaveSpectralMorphWithEightVoicesRebuildingTablesNeitherAllocatesNorLocks)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 1200;
    const int blockSizes[] = { 256, 64, 1, 255, 700, 0, 128, 1024 };

    LoadedSampleScene scene (sampleRate, preparedBlock, 331.0, "second.wav", 97.0);
    auto& processor = scene.processor;
    ASSERT_TRUE (scene.loadFirst());
    setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
    setPlainParameter (processor, ParamIDs::layer1::engine::mode, plainValueOf (PlaybackMode::transwave));
    setPlainParameter (processor, ParamIDs::layer1::transwave::morph, plainValueOf (TranswaveMorph::spectral));
    setPlainParameter (processor, ParamIDs::layer1::transwave::scan, 2.5f);
    setPlainParameter (processor, ParamIDs::layer1::transwave::cycle, 300.0f);
    setPlainParameter (processor, ParamIDs::layer1::amp::attack, 0.001f);
    setPlainParameter (processor, ParamIDs::layer1::amp::release, 5.0f);

    std::vector<juce::MidiBuffer> midiBlocks;
    for (int i = 0; i < numBlocks; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0 || i == 700)
            for (int note = 40; note < 48; ++note)
                midi.addEvent (juce::MidiMessage::noteOn (1, note + 4 * (note % 3), (juce::uint8) 110), 0);
        if (i % 40 == 20) // a ninth note steals, a release follows
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (i / 40) % 24, (juce::uint8) 90), 0);
        if (i % 40 == 35)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (i / 40) % 24), 0);
        midiBlocks.push_back (midi);
    }

    const auto run = runTrappedBlocks (processor, numBlocks, 20, blockSizes, [&] (int i, int, juce::MidiBuffer& midi)
    {
        midi.swapWith (midiBlocks[(size_t) i]);
        if (i % 70 == 35)
            setPlainParameter (processor, ParamIDs::layer1::pitch::coarse, (float) ((i / 70) % 5) * 3.0f - 6.0f); // new harmonic counts
        if (i % 90 == 45)
            setPlainParameter (processor, ParamIDs::layer1::transwave::cycle, (float) (64 + 97 * ((i / 90) % 7)));
        if (i % 110 == 55)
            setPlainParameter (processor, ParamIDs::layer1::transwave::seam, (float) ((i / 110) % 4) * 0.15f);
        if (i % 130 == 65)
            setPlainParameter (processor, ParamIDs::layer1::sample::playbackLoop, (i / 130) % 2 == 0 ? 0.0f : 1.0f);
        if (i == 400 || i == 430)
            setPlainParameter (processor, ParamIDs::layer1::transwave::morph,
                               plainValueOf (i == 400 ? TranswaveMorph::linear : TranswaveMorph::spectral));
        if (i == 500 || i == 540)
            setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, i == 500 ? 1.0f : 0.0f);
        if (i == 690) // the message thread decodes and submits; the audio thread commits in a trapped block
        {
            ASSERT_TRUE (loadSampleAndWait (processor, scene.second));
        }
    });
    const auto& total = run.total;
    const float loudest = run.loudest;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_GT (loudest, 0.2f) << "several voices sounded while trapped";
}

// The trap sees allocations that bypass operator new (the FFT library's, the
// framework's heap blocks), or the tests above could miss them.
TEST (AudioThreadSafety, TrapCountsCLibraryAllocations)
{
    if (! ScopedAudioThreadTrap::countsCAllocations())
        GTEST_SKIP() << "C library allocations are not counted in this build (sanitizer or other C library)";

    TrapCounts counts;
    {
        ScopedAudioThreadTrap trap;
        void* a = std::malloc (100);
        void* b = std::calloc (4, 8);
        void* c = std::realloc (a, 400);
        void* d = std::aligned_alloc (64, 128);
        void* e = nullptr;
        const int failed = posix_memalign (&e, 32, 64);
        asm volatile ("" : : "r"(b), "r"(c), "r"(d), "r"(e) : "memory");
        counts = trap.counts();
        std::free (b);
        std::free (c);
        std::free (d);
        if (failed == 0)
            std::free (e);
    }
    EXPECT_EQ (counts.allocations, 5u);

    TrapCounts viaNew;
    {
        ScopedAudioThreadTrap trap;
        auto* p = new int (3);
        asm volatile ("" : : "r"(p) : "memory");
        delete p;
        viaNew = trap.counts();
    }
    EXPECT_EQ (viaNew.allocations, 1u) << "operator new is counted once";
}
