// The layer's effects chain as a whole, the processor's impulse-response
// operations that reach it, and the chain on the audio thread: no allocation,
// lock or free while responses are switched and cleared.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "dsp/LayerEffectsChain.h"
#include "support/AudioThreadTrap.h"
#include "support/EffectsTestSupport.h"
#include "support/ProcessorHarness.h"
#include "support/ProcessorSound.h"
#include "support/TrappedBlocks.h"

#include <atomic>
#include <random>
#include <thread>

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
LayerParameterSnapshot everyEffectOn()
{
    auto s = baselineSnapshot();
    s.filter.enabled = true;
    s.filter.type = FilterType::lp12;
    s.filter.cutoff = 1000.0f;
    s.delay.enabled = true;
    s.delay.time = 120.0f;
    s.delay.feedback = 0.6f;
    s.delay.mix = 0.3f;
    s.reverb.enabled = true;
    s.reverb.engine = ReverbEngine::algorithmic;
    s.reverb.mix = 0.3f;
    return s;
}

juce::File writeResponse (const TemporaryFolder& folder, const juce::String& name, int length, double rate, int channels = 1)
{
    const auto file = folder.getChildFile (name);
    const auto written = writeAudioFile (file, makeImpulseAudio (channels, length, { { 0, 1.0f }, { length / 3, 0.5f }, { length - 1, 0.2f } }),
                                         rate, 16);
    jassert (written.wasOk());
    juce::ignoreUnused (written);
    return file;
}

juce::File writeUnreadable (const TemporaryFolder& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("this is not audio, whatever its name says");
    return file;
}

// A processor prepared at 48 kHz in 256-sample blocks with the reference patch.
struct ProcessorRig
{
    ProcessorRig()
    {
        processor.setPlayConfigDetails (0, 2, rate, block);
        processor.prepareToPlay (rate, block);
        useBaselinePatch (processor);
    }

    ~ProcessorRig() { processor.releaseResources(); }

    void run (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
            processor.processBlock (buffer, midi);
    }

    // Runs blocks until the newest response is in use with `size` samples,
    // waiting for the convolution's loader between them.
    bool runUntilReady (int size)
    {
        return runUntilImpulseReady ([this] { run (1); }, processor.getLayerEngine().getReverb(), size, rate / block);
    }

    const double rate = 48000.0;
    const int block = 256;
    TemporaryFolder folder;
    KelmoraAudioProcessor processor;
};
} // namespace

//==============================================================================
// Non-finite samples never reach the effects: the chain replaces them by 0
// before the filter, so its output is exactly that of the cleaned input.
TEST (EffectsChain, NonFiniteInputIsReplacedBeforeTheEffects)
{
    const double rate = 48000.0;
    LayerEffectsChain poisoned, clean;
    poisoned.prepare ({ rate, 64, 2 });
    clean.prepare ({ rate, 64, 2 });
    const auto patch = everyEffectOn();

    juce::AudioBuffer<float> a (2, 64), b (2, 64);
    bool identical = true, finite = true;
    for (int chunk = 0; chunk < 300; ++chunk)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
            {
                const float v = 0.3f * (float) std::sin (0.01 * (chunk * 64 + i) + c);
                a.setSample (c, i, v);
                b.setSample (c, i, v);
            }
        if (chunk == 20)
        {
            a.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
            a.setSample (1, 9, std::numeric_limits<float>::infinity());
            b.setSample (0, 5, 0.0f);
            b.setSample (1, 9, 0.0f);
        }
        poisoned.process (a, patch, 120.0);
        clean.process (b, patch, 120.0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
            {
                identical = identical && a.getSample (c, i) == b.getSample (c, i);
                finite = finite && std::isfinite (a.getSample (c, i));
            }
    }
    EXPECT_TRUE (identical);
    EXPECT_TRUE (finite);
}

// A sample holding NaN and infinity, played through every effect: the layer
// stays finite and the effects keep working (a held note settles where it
// would with a clean sample).
TEST (EffectsChain, NonFiniteSampleNeverSilencesTheLayer)
{
    const double rate = 44100.0;
    auto audio = makeBaselineDcAudio();
    for (int i : { 4410, 4411, 4412, 20000 })
        audio.setSample (0, i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());

    EffectsLayerRig rig (rate, makeSampleData (audio, rate), everyEffectOn());
    EffectsLayerRig reference (rate, makeSampleData (makeBaselineDcAudio(), rate), everyEffectOn());
    const auto out = rig.render (4.0, EffectsLayerRig::atFirstChunk (noteOn (60)));
    const auto expected = reference.render (4.0, EffectsLayerRig::atFirstChunk (noteOn (60)));

    bool finite = true;
    for (size_t i = 0; i < out.size(); ++i)
        finite = finite && std::isfinite (out.left[i]) && std::isfinite (out.right[i]);
    EXPECT_TRUE (finite);
    EXPECT_GT (out.left.back(), 0.01f);
    EXPECT_NEAR (out.left.back(), expected.left.back(), 1e-3f * expected.left.back());
    EXPECT_NEAR (out.right.back(), expected.right.back(), 1e-3f * expected.right.back());
}

// With filter, delay and reverb all switched off, once the delay's and the
// reverb's fade-outs are over the layer plays exactly as the reference patch.
TEST (EffectsChain, AllEffectsOffPassesTheLayerUnchanged)
{
    const double rate = 44100.0;
    const auto sample = makeSampleData (makeSineAudio ((int) rate, rate, 441.0, 0.5f), rate);
    EffectsLayerRig rig (rate, sample, everyEffectOn());
    EffectsLayerRig baseline (rate, sample);
    const int off = 200;
    const auto out = rig.render (1.0, EffectsLayerRig::atFirstChunk (noteOn (60)), [&] (LayerParameterSnapshot& s, int index)
    {
        if (index == off)
        {
            s.filter.enabled = false;
            s.delay.enabled = false;
            s.reverb.enabled = false;
        }
    });
    const auto expected = baseline.render (1.0, EffectsLayerRig::atFirstChunk (noteOn (60)));
    const auto from = (long) (off * 64 + (int) (0.06 * rate));
    EXPECT_NE (out.left[(size_t) off * 32], expected.left[(size_t) off * 32]) << "the effects were heard before";
    EXPECT_EQ (std::vector<float> (out.left.begin() + from, out.left.end()), std::vector<float> (expected.left.begin() + from, expected.left.end()));
    EXPECT_EQ (std::vector<float> (out.right.begin() + from, out.right.end()), std::vector<float> (expected.right.begin() + from, expected.right.end()));
}

//==============================================================================
// The status line turns from loading to loaded when the reverb really holds
// the new response; a 20-second response names the long-tail engine.
TEST (EffectsChain, StatusFollowsTheResponseComingIntoUse)
{
    ProcessorRig rig;
    setPlainParameter (rig.processor, ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::convolution));
    setPlainParameter (rig.processor, ParamIDs::layer1::reverb::mix, 0.4f);
    const auto longResponse = writeResponse (rig.folder, "Long Hall.wav", 20 * 8000, 8000.0);

    ASSERT_TRUE (rig.processor.getDocument().impulseResponse().loadFile (longResponse, {}));
    EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Loading convolution IR: Long Hall  |  long-tail engine");
    rig.run (1);
    EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Loading convolution IR: Long Hall  |  long-tail engine") << "taken, not yet in use";
    ASSERT_TRUE (rig.runUntilReady (20 * 48000));
    EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Loaded convolution IR: Long Hall  |  long-tail engine");
    EXPECT_TRUE (rig.processor.getLayerEngine().hasImpulseResponse());

    const auto shortResponse = writeResponse (rig.folder, "Plate.wav", 4800, 48000.0);
    ASSERT_TRUE (rig.processor.getDocument().impulseResponse().loadFile (shortResponse, {}));
    EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Loading convolution IR: Plate");
    ASSERT_TRUE (rig.runUntilReady (4800));
    EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Loaded convolution IR: Plate");

    rig.processor.getDocument().impulseResponse().clear();
    EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Convolution IR cleared.");
    rig.run (1);
    EXPECT_FALSE (rig.processor.getLayerEngine().hasImpulseResponse());
    EXPECT_EQ (rig.processor.getDocument().impulseResponse().getCurrentName(), "No IR loaded");
}

// A file that no reader opens is refused on the spot with a clear status: the
// loaded response, the document and the sound stay as they were.
TEST (EffectsChain, UnreadableResponseIsRefusedAndTheCurrentOneStays)
{
    ProcessorRig rig;
    setPlainParameter (rig.processor, ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::convolution));
    setPlainParameter (rig.processor, ParamIDs::layer1::reverb::mix, 0.4f);
    const auto good = writeResponse (rig.folder, "Room.wav", 4800, 48000.0);
    ASSERT_TRUE (rig.processor.getDocument().impulseResponse().loadFile (good, {}));
    ASSERT_TRUE (rig.runUntilReady (4800));

    const std::pair<juce::String, juce::String> files[] { { "Broken.wav", "not a WAV, AIFF or FLAC file that can be decoded" },
                                                          { "Broken.flac", "not a WAV, AIFF or FLAC file that can be decoded" },
                                                          { "Empty.aiff", "no audio in it" } };
    for (const auto& [name, why] : files)
    {
        SCOPED_TRACE (name);
        const auto bad = name.startsWith ("Empty") ? rig.folder.getChildFile (name) : writeUnreadable (rig.folder, name);
        if (name.startsWith ("Empty"))
        {
            ASSERT_TRUE (writeAudioFile (bad, juce::AudioBuffer<float> (1, 0), 48000.0, 16).wasOk());
        }

        EXPECT_FALSE (rig.processor.getDocument().impulseResponse().loadFile (bad, {}));
        EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Impulse response could not be read: " + name + " (" + why + ")");
        EXPECT_EQ (rig.processor.getDocument().impulseResponse().getLoadedFile(), good);
        EXPECT_EQ (rig.processor.getDocument().impulseResponse().getCurrentName(), "Room");
        rig.run (20);
        EXPECT_TRUE (rig.processor.getLayerEngine().hasImpulseResponse());
        EXPECT_EQ (rig.processor.getLayerEngine().getCurrentImpulseResponseSize(), 4800);
        EXPECT_TRUE (rig.processor.getLayerEngine().isImpulseResponseReady());
    }
}

// A stored reference to a file that is there but unreadable restores like a
// missing one: no response in the engine, the reference kept for saving.
TEST (EffectsChain, RestoringAnUnreadableResponseClearsItAndKeepsTheReference)
{
    ProcessorRig rig;
    const auto good = writeResponse (rig.folder, "Room.wav", 4800, 48000.0);
    ASSERT_TRUE (rig.processor.getDocument().impulseResponse().loadFile (good, {}));
    rig.run (2);
    ASSERT_TRUE (rig.processor.getLayerEngine().hasImpulseResponse());

    const auto bad = writeUnreadable (rig.folder, "Gone Bad.wav");
    AssetReference stored;
    stored.kind = AssetKind::impulseResponse;
    stored.absolutePath = bad.getFullPathName();
    stored.fileName = bad.getFileName();
    rig.processor.getDocument().impulseResponse().restoreReference (stored);
    rig.run (2);

    EXPECT_FALSE (rig.processor.getLayerEngine().hasImpulseResponse());
    EXPECT_EQ (rig.processor.getDocument().impulseResponse().getLoadedFile(), juce::File());
    EXPECT_EQ (rig.processor.getDocument().getStatusText(),
               "Impulse response could not be read: Gone Bad.wav (not a WAV, AIFF or FLAC file that can be decoded)");
    juce::MemoryBlock state;
    rig.processor.getStateInformation (state);
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    EXPECT_EQ (tree.getChildWithName ("ASSETS").getChildWithName ("IMPULSE_RESPONSE").getProperty ("fileName").toString(),
               "Gone Bad.wav") << "kept for the next save";
}

// Responses chosen through the document at every block while the algorithmic
// engine plays, the convolution's loader held up so that its queue fills: the
// status line says "Loaded" for the newest choice exactly when the loader has
// taken it, "Loading" while it is refused, and once the loader has settled
// it names the last one chosen, which the convolution holds.
TEST (EffectsChain, StatusSaysLoadedOnlyForAResponseTheLoaderTook)
{
    ProcessorRig rig;
    setPlainParameter (rig.processor, ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::algorithmic));
    setPlainParameter (rig.processor, ParamIDs::layer1::reverb::mix, 0.4f);
    const juce::File files[] = { writeResponse (rig.folder, "Room A.wav", 4800, 48000.0),
                                 writeResponse (rig.folder, "Hall B.wav", 9600, 48000.0) };
    const int sizes[] = { 4800, 9600 };
    auto& loader = rig.processor.getLayerEngine().getReverb().getLoader();

    constexpr int choices = 40;
    int amiss = 0;
    juce::String firstAmiss;
    loader.setHeld (true);
    for (int i = 0; i < choices; ++i)
    {
        const auto& file = files[i % 2];
        const auto taken = loader.commandsPosted();
        ASSERT_TRUE (rig.processor.getDocument().impulseResponse().loadFile (file, {}));
        rig.run (1);
        const bool took = loader.commandsPosted() > taken;
        const auto expected = juce::String (took ? "Loaded" : "Loading") + " convolution IR: " + file.getFileNameWithoutExtension();
        const auto status = rig.processor.getDocument().getStatusText();
        if (status != expected && amiss++ == 0)
            firstAmiss = "choice " + juce::String (i) + ": \"" + status + "\", expected \"" + expected + "\"";
    }
    loader.setHeld (false);

    EXPECT_EQ (amiss, 0) << firstAmiss;
    const int last = (choices - 1) % 2;
    ASSERT_TRUE (rig.runUntilReady (sizes[last]));
    EXPECT_EQ (rig.processor.getDocument().getStatusText(), "Loaded convolution IR: " + files[last].getFileNameWithoutExtension());
}

//==============================================================================
// Requests from another thread while the audio thread runs (paced a little
// faster than real time): whenever readiness is seen after a request, the
// size read back is that request's, never the previous response's.
TEST (EffectsChain, ReadinessNeverRunsAheadOfTheResponseUnderConcurrency)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    // Each request names another file than the one before, so every load
    // changes the size the convolution reports.
    const juce::File files[] = { writeResponse (folder, "a.wav", 1000, rate), writeResponse (folder, "b.wav", 2000, rate),
                                 writeResponse (folder, "c.wav", 3000, rate) };
    const int sizes[] = { 1000, 2000, 3000 };

    ReverbProcessor reverb;
    reverb.prepare ({ rate, 64, 2 });
    ReverbParameters parameters;
    parameters.engine = ReverbEngine::convolution;
    parameters.mix = 0.5f;
    parameters.trim = false;

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        int chunks = 0;
        while (running.load())
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.1f);
            reverb.process (buffer, parameters);
            if (++chunks % 4 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (1000));
        }
    });

    std::mt19937 generator (5);
    int mismatches = 0, settled = 0, which = 0;
    for (int round = 0; round < 40; ++round)
    {
        which = (which + 1) % 3;
        reverb.requestImpulseResponse (files[which], false, sizes[which] / rate, 1.0f, rate);
        if (generator() % 2 == 0) // often another one on top, while the first is under way
        {
            std::this_thread::sleep_for (std::chrono::microseconds (generator() % 3000));
            which = (which + 1) % 3;
            reverb.requestImpulseResponse (files[which], false, sizes[which] / rate, 1.0f, rate);
        }
        // Readiness comes with a pass of the audio thread once the loader
        // has built the response; the minute only bounds a failure.
        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (! reverb.isImpulseResponseReady() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        if (reverb.isImpulseResponseReady())
        {
            ++settled;
            mismatches += reverb.getCurrentImpulseResponseSize() != sizes[which] ? 1 : 0;
        }
        if (generator() % 4 == 0)
            reverb.clearImpulseResponse();
    }
    running.store (false);
    audio.join();

    EXPECT_EQ (settled, 40);
    EXPECT_EQ (mismatches, 0);
}

//==============================================================================
// The trap sees frees as well, or the test below proves nothing about them.
TEST (EffectsChain, TrapCountsFrees)
{
    KelmoraTest::TrapCounts afterDelete;
    auto* kept = new int (4);
    asm volatile ("" : : "r"(kept) : "memory");
    {
        KelmoraTest::ScopedAudioThreadTrap trap;
        delete kept;
        afterDelete = trap.counts();
    }
    EXPECT_EQ (afterDelete.frees, 1u);
    EXPECT_EQ (afterDelete.allocations, 0u);
}

// Eight voices through all three effects, with impulse responses loaded,
// switched (twice within one block), reloaded by the trim and CPU-saver
// switches, switched between engines and cleared (also during a fade-out),
// all taken on the audio thread inside trapped blocks: no allocation, no
// lock, and no free, so the audio thread never drops the last reference to a
// request or its file name. Then, with the convolution's loader held up so
// that its queue fills, the trim changed at every block while the
// convolution is heard and responses chosen at every block while it is not:
// loads the loader refuses are asked for again at later blocks, and the
// responses it builds are taken in unheard, in trapped blocks too.
TEST (AudioThreadSafety, EffectsWithImpulseResponseSwitchesNeitherAllocateNorLockNorFree)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 256;
    constexpr int numBlocks = 1800;
    const int blockSizes[] = { 256, 64, 1, 255, 200, 0, 128, 256 };

    TemporaryFolder folder;
    const auto sampleFile = folder.getChildFile ("sample.wav");
    ASSERT_TRUE (writeAudioFile (sampleFile, makeSine (2, 96000, sampleRate, 441.0, 0.4f), sampleRate, 24).wasOk());
    const juce::File responses[] = { writeResponse (folder, "Room A.wav", 9600, sampleRate, 2),
                                     writeResponse (folder, "Hall B.wav", 48000, 44100.0),
                                     writeResponse (folder, "Tail C.wav", 16 * 8000, 8000.0) };

    KelmoraAudioProcessor processor;
    prepareStereoOutput (processor, sampleRate, preparedBlock);
    ASSERT_TRUE (loadSampleAndWait (processor, sampleFile));
    setPlainParameter (processor, ParamIDs::layer1::sample::bypassEngine, 1.0f);
    setPlainParameter (processor, ParamIDs::layer1::filter::enabled, 1.0f);
    setPlainParameter (processor, ParamIDs::layer1::filter::cutoff, 2000.0f);
    setPlainParameter (processor, ParamIDs::layer1::delay::mix, 0.4f);
    setPlainParameter (processor, ParamIDs::layer1::delay::feedback, 0.7f);
    setPlainParameter (processor, ParamIDs::layer1::reverb::mix, 0.5f);
    setPlainParameter (processor, ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::convolution));

    auto& loader = processor.getLayerEngine().getReverb().getLoader();
    const auto postedBefore = loader.commandsPosted();
    // The loader is held over two stretches, each ten blocks longer than its
    // changes: the trim at every block while the convolution is heard, then
    // a response chosen at every block while it is not.
    const auto loaderHeld = [] (int i) { return (i >= 1450 && i < 1510) || (i >= 1515 && i < 1570); };
    const auto trimChanges = [] (int i) { return i >= 1450 && i < 1500; };
    const auto responseChoices = [] (int i) { return i >= 1520 && i < 1560; };

    // Message-thread work between blocks, as the editor would do it.
    auto between = [&] (int i)
    {
        if (trimChanges (i))
            setPlainParameter (processor, ParamIDs::layer1::reverb::trim, (float) (i % 2));
        if (responseChoices (i))
            processor.getDocument().impulseResponse().loadFile (responses[(i + 1) % 2], {});

        switch (i)
        {
            case 150: processor.getDocument().impulseResponse().loadFile (responses[0], {}); break;
            case 400: processor.getDocument().impulseResponse().loadFile (responses[1], {}); break;
            case 402: processor.getDocument().impulseResponse().loadFile (responses[2], {});
                      processor.getDocument().impulseResponse().loadFile (responses[0], {}); break; // two within one block
            case 600: setPlainParameter (processor, ParamIDs::layer1::reverb::cpuSaver, 1.0f); break;
            case 650: setPlainParameter (processor, ParamIDs::layer1::reverb::trim, 0.0f); break;
            case 700: processor.getDocument().impulseResponse().loadFile (responses[2], {}); break;
            case 760: setPlainParameter (processor, ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::algorithmic)); break;
            case 800: setPlainParameter (processor, ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::convolution)); break;
            case 900: processor.getDocument().impulseResponse().loadFile (responses[1], {}); break;
            case 902: processor.getDocument().impulseResponse().clear(); break; // during the fade-out
            case 1000: processor.getDocument().impulseResponse().loadFile (responses[0], {}); break;
            case 1200: processor.getDocument().impulseResponse().clear(); break;
            case 1250: setPlainParameter (processor, ParamIDs::layer1::delay::enabled, 0.0f); break;
            case 1300: setPlainParameter (processor, ParamIDs::layer1::delay::enabled, 1.0f);
                       setPlainParameter (processor, ParamIDs::layer1::filter::type, plainValueOf (FilterType::combPlus)); break;
            case 1400: processor.getDocument().impulseResponse().loadFile (responses[1], {}); break;
            case 1450: loader.setHeld (true); break;
            case 1510: loader.setHeld (false); break;
            case 1515: setPlainParameter (processor, ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::algorithmic));
                       loader.setHeld (true); break;
            case 1570: loader.setHeld (false); break;
            case 1650: setPlainParameter (processor, ParamIDs::layer1::reverb::engine, plainValueOf (ReverbEngine::convolution)); break;
            default: break;
        }
        if (i % 97 == 0)
            setPlainParameter (processor, ParamIDs::layer1::filter::type, (float) ((i / 97) % 10));
        // Every so often the loader finishes all it was asked, so the blocks
        // after take in what it built.
        if ((i % 40 == 0 || i == 1510) && ! loaderHeld (i))
            EXPECT_TRUE (loader.waitUntilDone (60000)) << "block " << i;
    };

    std::vector<juce::MidiBuffer> midiBlocks;
    for (int i = 0; i < numBlocks; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0 || i == 800)
            for (int note = 50; note < 58; ++note)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
        midiBlocks.push_back (midi);
    }

    // Loads refused in held blocks that changed nothing: loads refused before
    // and asked for again, while heard and while not.
    std::uint64_t refusedBeforeBlock = 0, refusedAgainHeard = 0, refusedAgainUnheard = 0;
    const auto run = runTrappedBlocks (processor, numBlocks, 100, blockSizes, [&] (int i, int, juce::MidiBuffer& midi)
    {
        between (i);
        midi.swapWith (midiBlocks[(size_t) i]);
        refusedBeforeBlock = loader.postsRefused();
    }, [&] (int i, const juce::AudioBuffer<float>&)
    {
        if (loaderHeld (i) && ! trimChanges (i) && ! responseChoices (i))
            (i < 1510 ? refusedAgainHeard : refusedAgainUnheard) += loader.postsRefused() - refusedBeforeBlock;
    });
    const auto& total = run.total;
    const float loudest = run.loudest;

    EXPECT_EQ (total.allocations, 0u);
    EXPECT_EQ (total.locks, 0u);
    EXPECT_EQ (total.frees, 0u);
    EXPECT_GT (loudest, 0.05f);
    EXPECT_GT (refusedAgainHeard, 0u) << "loads the full queue refused were asked for again";
    EXPECT_GT (refusedAgainUnheard, 0u) << "loads the full queue refused were asked for again";
    EXPECT_GT (loader.commandsPosted(), postedBefore);
    EXPECT_TRUE (processor.getLayerEngine().hasImpulseResponse()) << "the last response was taken";
    EXPECT_EQ (processor.getLayerEngine().getCurrentImpulseResponseSize(), 9600) << "the last one chosen, Room A";
    processor.releaseResources();
}
