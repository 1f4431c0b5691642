// The Spectral engine's ring and its renderer thread: only new material
// heard across mode switches, however fast the host calls, no underrun
// reported for an emptied ring, the same sound at any pace, hops rendered
// on the audio thread without allocating or locking, the fill the editor
// shows, and one renderer thread per instance.

#include "SpectralEngineTestRig.h"

using namespace Kelmora;
using namespace KelmoraTest;
using namespace SpectralEngineTest;

//==============================================================================
// The ring under stress, with the interleaving that used to break it: a key
// held while another engine is heard, then the mode switched to Spectral.
// Every round plays a different region of a sample that encodes its own
// position, so whatever is heard must come from this round's region and from
// no further than the time since the switch. Paced at real time.
TEST (SpectralEngine, RingPlaysOnlyNewMaterialOverManyModeSwitchesWithAHeldKey)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 128;
    constexpr double seconds = 20.0;
    const auto length = (int64_t) (seconds * rate);
    SpectralEngineRig rig (rate, positionEncodingSample (rate, seconds), chunk);
    rig.snapshot.attack = 0.002f;
    rig.snapshot.release = 0.02f;

    RealTimePacer pacer (rate);
    juce::AudioBuffer<float> buffer (2, chunk);
    int violations = 0, roundsWithoutSound = 0, decoded = 0;
    juce::String firstViolation;

    for (int round = 0; round < 200; ++round)
    {
        const float start = (float) ((round * 7) % 40) / 50.0f;
        rig.snapshot.sampleStart = start;
        rig.snapshot.sampleEnd = start + 0.15f;
        const auto regionStart = (double) (int64_t) ((float) (length - 1) * start);

        auto chunkOnce = [&] (const juce::MidiBuffer& midi, bool heard)
        {
            buffer.clear();
            rig.chunkOnce (buffer, midi, heard, false);
            pacer.afterChunk (chunk);
        };

        // Another mode is heard: the key goes down there.
        chunkOnce (noteOn (60 + round % 12), false);
        for (int i = 1; i < 4; ++i)
            chunkOnce ({}, false);

        // Switched to Spectral for 50 ms, released, and heard until it fades.
        const double speed = std::pow (2.0, (double) (round % 12) / 12.0); // source samples per output sample
        int64_t sinceSwitch = 0, firstSound = -1;
        for (int i = 0; i < 36; ++i)
        {
            chunkOnce (i == 19 ? noteOff (60 + round % 12) : juce::MidiBuffer(), true);
            for (int s = 0; s < chunk; ++s, ++sinceSwitch)
            {
                const float l = buffer.getSample (0, s), r = buffer.getSample (1, s);
                if (r != 0.0f && firstSound < 0)
                    firstSound = sinceSwitch;
                if (std::abs (r) < 0.05f)
                    continue;
                ++decoded;
                const double position = (double) (l / r) * (double) length;
                if (position < regionStart - 32.0 || position > regionStart + speed * (double) sinceSwitch + 32.0)
                {
                    if (violations++ == 0)
                        firstViolation << "round " << round << ": position " << position << " at " << sinceSwitch
                                       << " samples after the switch, region from " << regionStart;
                }
            }
        }
        if (firstSound < 0 || firstSound > (int64_t) (0.15 * rate))
            ++roundsWithoutSound;

        // Back to the other mode.
        for (int i = 0; i < 4; ++i)
            chunkOnce ({}, false);
    }

    EXPECT_EQ (violations, 0) << firstViolation;
    EXPECT_EQ (roundsWithoutSound, 0) << "new audio within 150 ms of every switch";
    EXPECT_GT (decoded, 200 * 1000);
    EXPECT_EQ (rig.underruns, 0);
}

// The same interleavings as fast as the test can call them, with the renderer
// lagging behind: stale material must never come through, however the two
// threads meet.
TEST (SpectralEngine, RingPlaysOnlyNewMaterialWhenCalledFasterThanRealTime)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 64;
    constexpr double seconds = 20.0;
    const auto length = (int64_t) (seconds * rate);
    SpectralEngineRig rig (rate, positionEncodingSample (rate, seconds), chunk);
    rig.snapshot.attack = 0.0f;
    rig.snapshot.release = 0.0f;

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, chunk);
    int violations = 0, decoded = 0;
    juce::String firstViolation;

    for (int round = 0; round < 3000; ++round)
    {
        const float start = (float) ((round * 7) % 40) / 50.0f;
        rig.snapshot.sampleStart = start;
        rig.snapshot.sampleEnd = start + 0.15f;
        const auto regionStart = (double) (int64_t) ((float) (length - 1) * start);

        buffer.clear();
        rig.chunkOnce (buffer, noteOn (60), false, false);
        int64_t sinceSwitch = 0;
        const int heardChunks = 1 + random.nextInt (40);
        for (int i = 0; i < heardChunks; ++i)
        {
            buffer.clear();
            rig.chunkOnce (buffer, i + 1 == heardChunks ? noteOff (60) : juce::MidiBuffer(), true, false);
            for (int s = 0; s < chunk; ++s, ++sinceSwitch)
            {
                const float l = buffer.getSample (0, s), r = buffer.getSample (1, s);
                if (std::abs (r) < 0.05f)
                    continue;
                ++decoded;
                const double position = (double) (l / r) * (double) length;
                if ((position < regionStart - 32.0 || position > regionStart + (double) sinceSwitch + 32.0) && violations++ == 0)
                    firstViolation << "round " << round << ": position " << position << " at " << sinceSwitch << " samples, region from " << regionStart;
            }
            if (random.nextInt (8) == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (400)));
        }
    }

    EXPECT_EQ (violations, 0) << firstViolation;
    EXPECT_GT (decoded, 0) << "some rounds were heard";
}

//==============================================================================
// Emptying the ring on purpose (a note-on, a restart, the engine heard again,
// a new window size, a transport stop, a new sample) is not a shortage: with
// the renderer keeping up, the underrun flag stays down through all of them.
TEST (SpectralEngine, NotesAndRestartsDoNotRaiseTheUnderrunFlag)
{
    constexpr double rate = 48000.0;
    SpectralEngineRig rig (rate, sineSample (rate, 10.0), 256);
    rig.snapshot.attack = 0.005f;
    rig.snapshot.release = 0.05f;

    juce::AudioBuffer<float> buffer (2, rig.chunk);
    int silentStretches = 0, quietRun = 0;
    for (int i = 0; i < 520; ++i)
    {
        juce::MidiBuffer midi;
        bool heard = true;
        if (i == 0 || i == 200 || i == 421 || i == 461)
            midi = noteOn (60);
        else if (i == 40)
            midi = noteOn (64);
        else if (i == 80)
            midi = noteOff (64);
        else if (i == 120)
            midi = noteOff (60);
        else if (i == 240)
        {
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 0);
        }
        heard = ! (i >= 280 && i < 300);
        rig.snapshot.spectralWindowSize = i >= 380 ? FftWindow::samples2048 : (i >= 340 ? FftWindow::samples8192 : FftWindow::samples4096);
        if (i == 420)
            rig.engine.stopForTransport();
        if (i == 460)
            rig.engine.setSample (sineSample (rate, 5.0, 220.0));

        buffer.clear();
        rig.chunkOnce (buffer, midi, heard);
        ASSERT_EQ (rig.underruns, 0) << "chunk " << i;

        // While a note is held and heard, sound resumes within two chunks.
        const bool expectSound = heard && ((i > 0 && i < 120) || (i > 200 && i < 420) || i > 421);
        quietRun = expectSound && buffer.getMagnitude (0, rig.chunk) == 0.0f ? quietRun + 1 : 0;
        if (quietRun == 3)
            ++silentStretches;
    }
    EXPECT_EQ (silentStretches, 0);
}

// A host may call faster than real time without saying so (some hosts'
// track bounces do). What the renderer thread has not rendered yet, the audio
// thread renders itself, so the sound does not depend on the pace: the same
// notes (a held note, a legato second key, both released) rendered as fast
// as the machine goes and paced at real time have no gap in the held note
// and the same level in every 100 ms. Neither render allocates or locks on
// the audio thread, and neither reports an underrun.
TEST (SpectralEngine, TheSoundDoesNotDependOnTheHostsPace)
{
    constexpr double rate = 48000.0;
    constexpr int preparedBlock = 512;
    const int blockSizes[] = { 512, 256, 100, 512, 37, 512, 300 };
    constexpr int warmUpBlocks = 10;
    constexpr int numBlocks = 470; // about three seconds
    const int secondKeyAt = (int) (1.2 * rate), releaseAt = (int) (2.4 * rate);

    TemporaryFolder folder;
    const auto file = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (writeAudioFile (file, makeSine (2, (int) (10 * rate), rate, 441.0, 0.4f), rate, 24).wasOk());

    struct Render
    {
        Recording out;
        TrappedRun run;
        int underruns = 0;
    };
    auto render = [&] (bool paced)
    {
        KelmoraAudioProcessor processor;
        prepareStereoOutput (processor, rate, preparedBlock);
        Render result;
        if (! loadSampleAndWait (processor, file))
        {
            ADD_FAILURE() << "the sample did not load";
            return result;
        }
        useBaselinePatch (processor);
        setPlainParameter (processor, ParamIDs::layer1::engine::mode, plainValueOf (PlaybackMode::spectral));
        setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
        setPlainParameter (processor, ParamIDs::layer1::spectral::windowSize, plainValueOf (FftWindow::samples8192));
        setPlainParameter (processor, ParamIDs::layer1::spectral::phaseRandomness, 0.0f);
        EXPECT_FALSE (processor.isNonRealtime());

        auto& layer = processor.getLayerEngine();
        RealTimePacer pacer (rate);
        int since = -1; // samples since the first note-on
        result.run = runTrappedBlocks (processor, numBlocks, warmUpBlocks, blockSizes, [&] (int i, int n, juce::MidiBuffer& midi)
        {
            if (i == warmUpBlocks)
                since = 0;
            auto at = [&] (int sample) { return since >= 0 && since <= sample && sample < since + n; };
            if (at (0))
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (at (secondKeyAt))
                midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), secondKeyAt - since);
            if (at (releaseAt))
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), releaseAt - since);
                midi.addEvent (juce::MidiMessage::noteOff (1, 67), releaseAt - since);
            }
            if (since >= 0)
                since += n;
        }, [&] (int, const juce::AudioBuffer<float>& block)
        {
            result.underruns += layer.consumeSpectralUnderrunFlag() ? 1 : 0;
            result.out.append (block);
            if (paced)
                pacer.afterChunk (block.getNumSamples());
        });
        return result;
    };

    const auto paced = render (true);
    const auto fast = render (false);
    ASSERT_EQ (paced.out.size(), fast.out.size());
    ASSERT_GT (paced.out.size(), (size_t) releaseAt);

    for (const auto* r : { &paced, &fast })
    {
        SCOPED_TRACE (r == &paced ? "paced" : "as fast as it goes");
        EXPECT_EQ (r->run.total.allocations, 0u);
        EXPECT_EQ (r->run.total.locks, 0u);
        EXPECT_EQ (r->underruns, 0);
        // From the first frame's fade-in to the release, no stretch of exact zeros.
        const auto heldFrom = (size_t) (0.01 * rate), heldTo = (size_t) releaseAt;
        const std::vector<float> heldLeft (r->out.left.begin() + (std::ptrdiff_t) heldFrom, r->out.left.begin() + (std::ptrdiff_t) heldTo);
        const std::vector<float> heldRight (r->out.right.begin() + (std::ptrdiff_t) heldFrom, r->out.right.begin() + (std::ptrdiff_t) heldTo);
        EXPECT_LT (longestSilentRun (heldLeft, 0), (size_t) 8);
        EXPECT_LT (longestSilentRun (heldRight, 0), (size_t) 8);
    }

    const auto window = (size_t) (0.1 * rate);
    int compared = 0;
    for (size_t w = 0; w + window <= paced.out.size(); w += window)
    {
        const double a = rmsDecibels (paced.out.left, w, w + window), b = rmsDecibels (fast.out.left, w, w + window);
        if (a < -60.0 && b < -60.0)
            continue;
        ++compared;
        EXPECT_NEAR (a, b, 0.5) << "the 100 ms from " << (double) w / rate << " s";
    }
    EXPECT_GE (compared, 24);
}

// When the renderer thread has not got there, the audio thread renders the
// hops itself: with buffers made in advance, without an allocation or a lock,
// also across new notes, new window sizes and new samples (stereo and mono),
// with smear and phase randomness.
TEST (AudioThreadSafety, SpectralHopsRenderedOnTheAudioThreadNeitherAllocateNorLock)
{
    constexpr double rate = 48000.0;
    constexpr int chunk = 64;
    SpectralStretchEngine engine;
    engine.prepare ({ rate, (juce::uint32) chunk, 2 });
    engine.setSample (makeSampleData (makeSine (2, (int) (4 * rate), rate, 330.0, 0.4f), rate));
    const auto mono = sineSample (rate, 4.0, 220.0);
    auto snapshot = spectralSnapshot();
    snapshot.spectralSmear = 0.5f;
    snapshot.spectralPhaseRandomness = 0.4f;
    snapshot.spectralStretch = 3.0f;

    juce::AudioBuffer<float> buffer (2, chunk);
    TrapCounts total;
    float loudest = 0.0f;
    int underruns = 0;
    for (int i = 0; i < 4000; ++i)
    {
        juce::MidiBuffer midi;
        if (i % 1000 == 0)
            midi = noteOn (60 + i / 1000);
        snapshot.spectralWindowSize = choiceAt<FftWindow> ((i / 700) % 3);
        buffer.clear();
        {
            ScopedAudioThreadTrap trap;
            if (i == 2500)
                engine.setSample (mono);
            engine.process (buffer, midi, snapshot);
            const auto counts = trap.counts();
            total.allocations += counts.allocations;
            total.locks += counts.locks;
        }
        underruns += engine.consumeUnderrunFlag() ? 1 : 0;
        loudest = std::max (loudest, buffer.getMagnitude (0, chunk));
    }

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_EQ (underruns, 0);
    EXPECT_GT (loudest, 0.05f);
    // Each note, the sample change and each window change make the audio
    // thread render the first hops itself, before the renderer thread has
    // any; how many more it renders depends on how the two threads race.
    EXPECT_GE (engine.getHopsRenderedOnAudioThread(), 4) << "the audio thread rendered hops while trapped";
}

// The ring keeps at least two of the host's blocks: a host that asks for 8192
// samples at once is served from the ring, where a fill of 100 ms (4410
// samples) would leave every block short.
TEST (SpectralEngine, LargeHostBlocksAreServedFromTheRing)
{
    constexpr double rate = 44100.0;
    for (const int chunk : { 4096, 8192, 16384 })
    {
        SCOPED_TRACE (chunk);
        SpectralEngineRig rig (rate, sineSample (rate, 10.0), chunk);
        const auto out = rig.render (40 * chunk, noteOn (60));
        EXPECT_EQ (rig.underruns, 0);
        // The first block is silent while the ring fills and the note fades in
        // over the first frame; no stretch of the rest is missing.
        for (size_t i = (size_t) chunk + 4096; i < out.size(); i += 64)
            ASSERT_GT (peak (out.left, i, i + 64), 0.05f) << i;
    }
}

//==============================================================================
//==============================================================================
// The fill the editor shows reads full whenever the renderer has nothing to
// do: before the first prepare, with no note, and after the note has ended.
TEST (SpectralEngine, BufferFillReadsFullWhileTheRendererIsNotRunning)
{
    {
        KelmoraAudioProcessor processor;
        EXPECT_EQ (processor.getLayerEngine().getSpectralBufferFill(), 1.0f) << "before prepareToPlay";
        processor.setPlayConfigDetails (0, 2, 48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        EXPECT_EQ (processor.getLayerEngine().getSpectralBufferFill(), 1.0f) << "prepared, no note";
        processor.releaseResources();
    }

    SpectralStretchEngine engine;
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "before prepare";
    engine.prepare ({ 48000.0, 256, 2 });
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "prepared, no note";

    // A held note with nothing to render: the ring stays empty, once the
    // renderer has looked at the note.
    auto snapshot = spectralSnapshot();
    snapshot.release = 0.0f;
    juce::AudioBuffer<float> buffer (2, 256);
    engine.process (buffer, noteOn (60), snapshot);
    const auto passes = engine.getRendererPassCount();
    ASSERT_TRUE (waitUntil ([&] { return engine.getRendererPassCount() >= passes + 2; }));
    engine.process (buffer, {}, snapshot);
    EXPECT_EQ (engine.getBufferFill(), 0.0f) << "a held note without a sample";
    EXPECT_FALSE (engine.consumeUnderrunFlag()) << "nothing to render is no shortage";

    engine.setSample (sineSample (48000.0, 4.0));
    engine.process (buffer, {}, snapshot);
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "a new sample drops the note";
    engine.process (buffer, noteOn (60), snapshot);
    EXPECT_TRUE (waitUntil ([&] { return engine.getBufferFill() >= 1.0f; })) << "the renderer fills the ring to its target";

    engine.process (buffer, noteOff (60), snapshot);
    engine.process (buffer, {}, snapshot);
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "the note has ended";

    engine.process (buffer, noteOn (60), snapshot);
    engine.processSilent ({}, snapshot);
    EXPECT_EQ (engine.getBufferFill(), 1.0f) << "another engine is heard";
}

//==============================================================================
#if JUCE_LINUX
// Each instance has one renderer thread, started by its first prepare, and it
// is gone once the instance is destroyed.
TEST (SpectralEngine, OneRendererThreadPerInstanceGoneWithTheInstance)
{
    const std::string name = std::string (SpectralStretchEngine::rendererThreadName).substr (0, 15);
    ASSERT_EQ (name, "Kelmora spectra");
    ASSERT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 0; }));
    {
        KelmoraAudioProcessor first, second;
        EXPECT_EQ (countThreadsNamed (name), 0) << "no renderer before prepare";
        const auto prepareBoth = [&] (double rate)
        {
            for (auto* processor : { &first, &second })
            {
                processor->setPlayConfigDetails (0, 2, rate, 256);
                processor->prepareToPlay (rate, 256);
            }
        };

        prepareBoth (48000.0);
        EXPECT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 2; })) << countThreadsNamed (name);
        const auto renderers = threadsNamed (name);

        // A thread is listed from the moment it is started, before it has a
        // name: one started while preparing again shows once that returns.
        const auto before = threadsNamed ({});
        prepareBoth (44100.0);
        std::set<int> started;
        for (const int id : threadsNamed ({}))
            if (before.count (id) == 0)
                started.insert (id);
        EXPECT_TRUE (started.empty()) << "preparing again starts no thread, " << started.size() << " started";
        EXPECT_EQ (threadsNamed (name), renderers) << "the same renderers go on";
    }
    EXPECT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 0; })) << countThreadsNamed (name);
}

// Destroying an instance while its renderer is busy with the largest frames,
// at a different point of a hop each time, returns, and its renderer thread
// has ended: the renderer asks after every hop whether to stop, and is
// joined, never left running. (How long the destruction takes is measured by
// BM_SpectralDestroyWhileRendering.)
TEST (SpectralEngine, DestroyingAnEngineWhileItRendersEndsItsRenderer)
{
    const std::string name = std::string (SpectralStretchEngine::rendererThreadName).substr (0, 15);
    ASSERT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 0; }));
    for (int i = 0; i < 20; ++i)
    {
        auto engine = std::make_unique<SpectralStretchEngine>();
        engine->prepare ({ 96000.0, 1024, 2 });
        engine->setSample (sineSample (48000.0, 4.0));
        auto snapshot = spectralSnapshot();
        snapshot.spectralWindowSize = FftWindow::samples8192;
        snapshot.spectralPhaseRandomness = 1.0f;
        snapshot.spectralSmear = 1.0f;
        juce::AudioBuffer<float> buffer (2, 1024);
        engine->process (buffer, noteOn (60), snapshot);
        ASSERT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 1; })) << "the renderer runs";
        std::this_thread::sleep_for (std::chrono::microseconds (100 * i));

        engine.reset();
        // The thread is joined; the system may take a moment more to drop its entry.
        EXPECT_TRUE (waitUntil ([&] { return countThreadsNamed (name) == 0; })) << countThreadsNamed (name);
    }
}
#endif


//==============================================================================
// Spectral mode joins the audio-thread safety check: a loaded sample played
// through the Spectral engine with every one of its parameters moving, window
// size changes, freeze, mode and bypass switches, transport stops and a new
// sample committed, without a heap allocation or a lock on the audio thread.
TEST (AudioThreadSafety, SpectralModeNeitherAllocatesNorLocks)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 1200;
    const int blockSizes[] = { 256, 64, 1, 255, 200, 0, 128, 256 };

    LoadedSampleScene scene (sampleRate, preparedBlock, 441.0, "second.flac", 220.0);
    auto& processor = scene.processor;
    auto& playHead = scene.playHead;
    ASSERT_TRUE (scene.loadFirst());
    setPlainParameter (processor, ParamIDs::layer1::engine::mode, plainValueOf (PlaybackMode::spectral));
    setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 0.0f);
    setPlainParameter (processor, ParamIDs::layer1::amp::attack, 0.005f);

    juce::int64 position = 0;
    const auto run = runTrappedBlocks (processor, numBlocks, 20, blockSizes, [&] (int i, int n, juce::MidiBuffer& midi)
    {
        if (i % 50 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 55 + (i / 50) % 12, (juce::uint8) 100), 0);
        if (i % 50 == 30)
            midi.addEvent (juce::MidiMessage::noteOff (1, 55 + (i / 50) % 12), 0);
        if (i % 170 == 100)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

        playHead.info.setIsPlaying ((i / 300) % 2 == 0 || i % 300 > 5);
        playHead.info.setTimeInSamples (position);
        position += n;

        // Parameter moves between blocks, as a host or the editor would make them.
        if (i % 90 == 45)
            setPlainParameter (processor, ParamIDs::layer1::sample::start, (float) ((i / 90) % 4) * 0.1f);
        if (i % 140 == 70)
            setPlainParameter (processor, ParamIDs::layer1::spectral::windowSize, (float) ((i / 140) % 3));
        if (i % 130 == 65)
            setPlainParameter (processor, ParamIDs::layer1::spectral::freeze, (float) ((i / 130) % 2));
        if (i % 70 == 35)
            setPlainParameter (processor, ParamIDs::layer1::spectral::stretch, 1.0f + (float) ((i / 70) % 4) * 20.0f);
        if (i % 110 == 55)
        {
            setPlainParameter (processor, ParamIDs::layer1::spectral::phaseRandomness, (float) ((i / 110) % 3) * 0.5f);
            setPlainParameter (processor, ParamIDs::layer1::spectral::smear, (float) ((i / 110) % 2));
        }
        if (i % 160 == 80)
            setPlainParameter (processor, ParamIDs::layer1::spectral::scanRate, (i / 160) % 2 == 0 ? -1.0f : 1.0f);
        if (i % 190 == 95)
            setPlainParameter (processor, ParamIDs::layer1::sample::playbackLoop, (float) ((i / 190) % 2));
        if (i == 400 || i == 440)
            setPlainParameter (processor, ParamIDs::layer1::engine::mode,
                               plainValueOf (i == 400 ? PlaybackMode::granular : PlaybackMode::spectral));
        if (i == 500 || i == 540)
            setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, i == 500 ? 1.0f : 0.0f);
        if (i == 690) // the message thread decodes and submits; the audio thread commits in a trapped block
        {
            ASSERT_TRUE (loadSampleAndWait (processor, scene.second));
        }
    }, [&] (int, const juce::AudioBuffer<float>&)
    {
        // Give the renderer the time a real callback period would.
        waitUntil ([&] { return processor.getLayerEngine().getSpectralBufferFill() >= 1.0f; }, 20);
    });
    const auto& total = run.total;
    const float loudest = run.loudest;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_GT (loudest, 0.05f) << "the Spectral engine sounded while trapped";
}
