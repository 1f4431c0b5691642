#include <gtest/gtest.h>

#include "dsp/ReverbProcessor.h"
#include "support/EffectsTestSupport.h"

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
using enum ReverbModel;

ReverbParameters convolutionOf (float mix, float levelDb = 0.0f)
{
    ReverbParameters r;
    r.enabled = true;
    r.engine = ReverbEngine::convolution;
    r.mix = mix;
    r.level = levelDb;
    r.trim = false;
    return r;
}

ReverbParameters algorithmicOf (ReverbModel model, float size, float mix)
{
    ReverbParameters r;
    r.enabled = true;
    r.engine = ReverbEngine::algorithmic;
    r.model = model;
    r.size = size;
    r.mix = mix;
    return r;
}

// A lone reverb processor rendered in chunks, with a wait for its loader.
struct ReverbRig
{
    explicit ReverbRig (double outputRate, int chunkSize = 256) : rate (outputRate), chunk (chunkSize)
    {
        reverb.prepare ({ rate, (juce::uint32) chunk, 2 });
    }

    // Runs `input` (both channels) through the reverb; returns the left channel
    // (and the right one into `right` when given).
    std::vector<float> run (const std::vector<float>& input, std::vector<float>* right = nullptr,
                            const std::vector<float>* rightInput = nullptr)
    {
        std::vector<float> left;
        juce::AudioBuffer<float> buffer (2, chunk);
        for (size_t done = 0; done < input.size(); done += (size_t) chunk)
        {
            const int n = (int) std::min<size_t> ((size_t) chunk, input.size() - done);
            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                buffer.setSample (0, i, input[done + (size_t) i]);
                buffer.setSample (1, i, rightInput != nullptr ? (*rightInput)[done + (size_t) i] : input[done + (size_t) i]);
            }
            reverb.process (buffer, parameters);
            for (int i = 0; i < n; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                if (right != nullptr)
                    right->push_back (buffer.getSample (1, i));
            }
        }
        return left;
    }

    std::vector<float> silence (double seconds) { return run (std::vector<float> ((size_t) (seconds * rate), 0.0f)); }

    // One chunk of silence: a pass of process, or of idle as the layer makes
    // it while silent.
    void pass (bool idle = false)
    {
        if (idle)
            reverb.idle (parameters);
        else
            run (std::vector<float> ((size_t) chunk, 0.0f));
    }

    // As the layer rig's wait: until the newest response is in use and has
    // `size` samples, then `after` seconds more.
    bool runUntilReady (int size, double after = 0.15)
    {
        if (! runUntilImpulseReady ([this] { pass(); }, reverb, size, rate / chunk))
            return false;
        silence (after);
        return true;
    }

    // Until the loader has done all it was asked (loaded, refused or skipped
    // every load), then one pass, which takes what it built.
    bool passOnceTheLoaderIsDone (bool idle = false)
    {
        if (! reverb.getLoader().waitUntilDone (60000))
            return false;
        pass (idle);
        return true;
    }

    double rate;
    int chunk;
    ReverbParameters parameters;
    ReverbProcessor reverb;
};

double rms (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (end - begin, 1));
}

// Writes an impulse response as a 32-bit float WAV.
juce::File writeResponse (const TemporaryFolder& folder, const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto file = folder.getChildFile (name);
    const auto written = writeAudioFile (file, audio, rate, 32);
    jassert (written.wasOk());
    juce::ignoreUnused (written);
    return file;
}

// A mono response of the given length: a full tap first, a tenth at its last
// sample, so whether the whole response plays shows at that sample.
juce::File writeTwoTapResponse (const TemporaryFolder& folder, const juce::String& name, int length, double rate)
{
    return writeResponse (folder, name, makeImpulseAudio (1, length, { { 0, 1.0f }, { length - 1, 0.1f } }), rate);
}
} // namespace

//==============================================================================
// At mix 0 (once its ramp has ended) either engine passes the layer bit for
// bit; for the algorithmic engine that includes fading out from mix 0.5.
TEST (Reverb, MixZeroIsBitExactForBothEngines)
{
    const double rate = 44100.0;
    const auto sample = makeSampleData (makeSineAudio ((int) rate, rate, 441.0, 0.5f), rate);
    TemporaryFolder folder;
    const auto response = writeResponse (folder, "room.wav", makeImpulseAudio (1, 4410, { { 0, 1.0f }, { 441, 0.5f }, { 2000, 0.25f } }), rate);

    EffectsLayerRig baseline (rate, sample);
    const auto expected = baseline.render (1.0, EffectsLayerRig::atFirstChunk (noteOn (60)));

    {
        SCOPED_TRACE ("algorithmic, faded out from 0.5");
        auto patch = baselineSnapshot();
        patch.reverb = algorithmicOf (hall, 0.8f, 0.5f);
        EffectsLayerRig rig (rate, sample, patch);
        const auto out = rig.render (1.0, EffectsLayerRig::atFirstChunk (noteOn (60)), [] (LayerParameterSnapshot& s, int index)
        {
            s.reverb.mix = index < 300 ? 0.5f : 0.0f;
        });
        const size_t quiet = (size_t) (300 * 64) + (size_t) (0.06 * rate);
        EXPECT_NE (out.left[quiet / 2], expected.left[quiet / 2]) << "the reverb was heard";
        EXPECT_EQ (std::vector<float> (out.left.begin() + (long) quiet, out.left.end()),
                   std::vector<float> (expected.left.begin() + (long) quiet, expected.left.end()));
        EXPECT_EQ (std::vector<float> (out.right.begin() + (long) quiet, out.right.end()),
                   std::vector<float> (expected.right.begin() + (long) quiet, expected.right.end()));
    }
    {
        SCOPED_TRACE ("convolution");
        auto patch = baselineSnapshot();
        patch.reverb = convolutionOf (0.0f);
        EffectsLayerRig rig (rate, sample, patch);
        rig.layer.requestImpulseResponse (response, false, 0.1, 1.0f, rate);
        ASSERT_TRUE (rig.renderUntilImpulseReady (4410));
        const auto out = rig.render (1.0, EffectsLayerRig::atFirstChunk (noteOn (60)));
        EXPECT_EQ (out.left, expected.left);
        EXPECT_EQ (out.right, expected.right);
    }
}

// "Void" freezes above size 0.97: a tail built at size 0.96 holds its level
// once the size moves to 0.98, and keeps decaying at 0.97.
TEST (Reverb, VoidFreezesItsTailAboveSize097)
{
    const double rate = 48000.0;
    for (auto [size, frozen] : { std::pair { 0.98f, true }, std::pair { 0.97f, false } })
    {
        SCOPED_TRACE (size);
        ReverbRig rig (rate);
        rig.parameters = algorithmicOf (voidModel, 0.96f, 1.0f);
        rig.silence (0.1);
        rig.run (uniformNoise ((int) (0.3 * rate), 0.5f, 7));
        rig.parameters.size = size;
        const auto tail = rig.silence (3.0);
        const double early = rms (tail, (size_t) (0.5 * rate), (size_t) (1.0 * rate));
        const double late = rms (tail, (size_t) (2.5 * rate), (size_t) (3.0 * rate));
        EXPECT_GT (early, 0.01);
        if (frozen)
        {
            EXPECT_NEAR (late / early, 1.0, 0.1);
        }
        else
        {
            EXPECT_LT (late / early, 0.5);
        }
    }
}

// A unit impulse as the response (no framework normalisation, match gain 1):
// the equal-power balance gives the layer x (sin a + cos a) at mix 0.5 and
// x 1 at mix 1; the level acts on the wet part only.
TEST (Reverb, UnitImpulseGivesTheEqualPowerValues)
{
    const double rate = 44100.0;
    TemporaryFolder folder;
    const auto unit = writeResponse (folder, "unit.wav", makeImpulseAudio (1, 2048, { { 0, 1.0f } }), rate);

    struct Case { float mix, levelDb, gain; };
    const Case cases[] = { { 0.5f, 0.0f, 1.41421356f },
                           { 1.0f, 0.0f, 1.0f },
                           { 1.0f, -6.0f, 0.50118723f },
                           { 0.5f, -6.0f, 0.70710678f * (1.0f + 0.50118723f) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mix " << c.mix << ", level " << c.levelDb);
        auto patch = baselineSnapshot();
        patch.reverb = convolutionOf (c.mix, c.levelDb);
        EffectsLayerRig rig (rate, makeSampleData (makeBaselineDcAudio(), rate), patch);
        rig.layer.requestImpulseResponse (unit, false, 2048.0 / rate, 1.0f, rate);
        ASSERT_TRUE (rig.renderUntilImpulseReady (2048));
        const auto out = rig.render (0.3, EffectsLayerRig::atFirstChunk (noteOn (60)));
        EXPECT_NEAR (out.left.back(), c.gain * baselineLayerLevel, 2e-6f);
        EXPECT_NEAR (out.right.back(), c.gain * baselineLayerLevel, 2e-6f);
    }
}

// The CPU saver cuts a response longer than 8 s to 8 s of the file's own
// samples: a 96 kHz file in a 48 kHz session loses its echo at 9 s and keeps
// the one at 5 s. Without the saver both are there.
TEST (Reverb, CpuSaverCutsEightSecondsOfTheFilesOwnRate)
{
    const double fileRate = 96000.0, rate = 48000.0;
    TemporaryFolder folder;
    const auto response = writeResponse (folder, "long.wav",
                                         makeImpulseAudio (1, (int) (10.0 * fileRate),
                                                           { { 0, 1.0f }, { (int) (5.0 * fileRate), 0.5f }, { (int) (9.0 * fileRate), 0.5f } }),
                                         fileRate);
    for (bool saver : { true, false })
    {
        SCOPED_TRACE (saver ? "saver on" : "saver off");
        ReverbRig rig (rate, 512);
        rig.parameters = convolutionOf (1.0f);
        rig.parameters.cpuSaver = saver;
        rig.reverb.requestImpulseResponse (response, false, 10.0, 1.0f, fileRate);
        ASSERT_TRUE (rig.runUntilReady (saver ? 384000 : 480000)) << "8 s or 10 s at the session's rate";

        std::vector<float> click ((size_t) (9.5 * rate), 0.0f);
        click[0] = 1.0f;
        const auto out = rig.run (click);
        const auto around = [&] (double seconds) { return peak (out, (size_t) std::max (0.0, (seconds - 0.01) * rate), (size_t) ((seconds + 0.01) * rate)); };
        const float direct = around (0.0);
        EXPECT_GT (direct, 0.1f);
        EXPECT_GT (around (5.0), 0.25f * direct) << "the 5 s echo";
        if (saver)
        {
            EXPECT_LT (around (9.0), 1e-4f * direct) << "the 9 s echo is cut";
        }
        else
        {
            EXPECT_GT (around (9.0), 0.25f * direct) << "the 9 s echo";
        }
    }
}

// A clear returns the dry sound and the read-backs show no response; a clear
// that arrives while a switch fades out cancels the staged response, which
// never comes back.
TEST (Reverb, ClearReturnsTheDrySoundEvenDuringASwitch)
{
    const double rate = 44100.0;
    TemporaryFolder folder;
    const auto unit = writeResponse (folder, "unit.wav", makeImpulseAudio (1, 2048, { { 0, 1.0f } }), rate);
    const auto other = writeResponse (folder, "other.wav", makeImpulseAudio (1, 4096, { { 0, 0.5f }, { 100, 0.5f } }), rate);

    for (bool duringSwitch : { false, true })
    {
        SCOPED_TRACE (duringSwitch ? "during a switch's fade-out" : "steady");
        auto patch = baselineSnapshot();
        patch.reverb = convolutionOf (0.5f);
        EffectsLayerRig rig (rate, makeSampleData (makeBaselineDcAudio(), rate), patch);
        rig.layer.requestImpulseResponse (unit, false, 2048.0 / rate, 1.0f, rate);
        ASSERT_TRUE (rig.renderUntilImpulseReady (2048));
        const auto wet = rig.render (0.3, EffectsLayerRig::atFirstChunk (noteOn (60)));
        ASSERT_NEAR (wet.left.back(), 1.41421356f * baselineLayerLevel, 2e-6f);

        if (duringSwitch)
        {
            rig.layer.requestImpulseResponse (other, false, 4096.0 / rate, 1.0f, rate);
            rig.render (128); // the fade-out has begun
        }
        rig.layer.clearImpulseResponse();
        const auto out = rig.render (2.5);
        float furthest = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            furthest = std::max ({ furthest, std::abs (out.left[i] - baselineLayerLevel), std::abs (out.right[i] - baselineLayerLevel) });
        EXPECT_LT (furthest, 1e-7f) << "only the dry sound, from the first chunk on";
        EXPECT_FALSE (rig.layer.hasImpulseResponse());
        EXPECT_EQ (rig.layer.getCurrentImpulseResponseSize(), 0);
        EXPECT_TRUE (rig.layer.isImpulseResponseReady());
    }
}

// Readiness follows the response actually in use: after a request it reads
// false until the new response has replaced the old one (its size is
// published by then), through the fade-out, the load and the 2 s limit.
TEST (Reverb, ReadinessFollowsTheResponseInUse)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    const auto a = writeTwoTapResponse (folder, "a.wav", 1000, rate);
    const auto b = writeTwoTapResponse (folder, "b.wav", 3000, rate);

    ReverbRig rig (rate, 64);
    rig.parameters = convolutionOf (0.5f);
    EXPECT_TRUE (rig.reverb.isImpulseResponseReady()) << "nothing requested yet";
    EXPECT_FALSE (rig.reverb.hasImpulseResponse());

    rig.reverb.requestImpulseResponse (a, false, 1000.0 / rate, 1.0f, rate);
    EXPECT_FALSE (rig.reverb.isImpulseResponseReady());
    ASSERT_TRUE (rig.runUntilReady (1000));

    rig.reverb.requestImpulseResponse (b, false, 3000.0 / rate, 1.0f, rate);
    EXPECT_FALSE (rig.reverb.isImpulseResponseReady()) << "requested, not yet taken";
    rig.silence (0.01);
    EXPECT_FALSE (rig.reverb.isImpulseResponseReady()) << "fading out";
    // Pass by pass, the loader finishing its work between them.
    for (int i = 0; i < 2000 && ! rig.reverb.isImpulseResponseReady(); ++i)
    {
        ASSERT_TRUE (rig.passOnceTheLoaderIsDone());
        if (! rig.reverb.isImpulseResponseReady())
        {
            EXPECT_NE (rig.reverb.getCurrentImpulseResponseSize(), 3000);
        }
    }
    EXPECT_TRUE (rig.reverb.isImpulseResponseReady());
    EXPECT_EQ (rig.reverb.getCurrentImpulseResponseSize(), 3000);
}

// A new trim or CPU-saver setting reloads the response in use: from that
// pass on, readiness reads false, and the size read back stays the old one,
// until the reloaded response is in use.
TEST (Reverb, ReadinessFollowsAReloadForANewTrimOrCpuSaver)
{
    const double rate = 8000.0;
    TemporaryFolder folder;
    // 9 s: 500 silent samples first (trimmed away), a tap just inside the
    // saver's 8 s and one at the very end.
    const auto response = writeResponse (folder, "long.wav",
                                         makeImpulseAudio (1, 72000, { { 500, 1.0f }, { 63999, 0.1f }, { 71999, 0.1f } }), rate);

    ReverbRig rig (rate, 64);
    rig.parameters = convolutionOf (1.0f);
    rig.reverb.requestImpulseResponse (response, false, 9.0, 1.0f, rate);
    ASSERT_TRUE (rig.runUntilReady (72000));

    struct Step { const char* name; bool trim, cpuSaver; int size; };
    const Step steps[] = { { "trim on", true, false, 71500 },
                           { "trim off", false, false, 72000 },
                           { "saver on", false, true, 64000 },
                           { "saver off", false, false, 72000 } };
    int before = 72000;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        rig.parameters.trim = step.trim;
        rig.parameters.cpuSaver = step.cpuSaver;
        // The pass that asks for the reload, with the loader held: a loader
        // that ran while the pass was paused could otherwise have the new
        // response ready for that very pass to take.
        rig.reverb.getLoader().setHeld (true);
        rig.run (std::vector<float> (64, 0.0f));
        EXPECT_FALSE (rig.reverb.isImpulseResponseReady());
        rig.reverb.getLoader().setHeld (false);

        for (int i = 0; i < 2000 && ! rig.reverb.isImpulseResponseReady(); ++i)
        {
            ASSERT_EQ (rig.reverb.getCurrentImpulseResponseSize(), before) << "not ready, so the old response";
            ASSERT_TRUE (rig.passOnceTheLoaderIsDone());
        }
        ASSERT_TRUE (rig.reverb.isImpulseResponseReady());
        EXPECT_EQ (rig.reverb.getCurrentImpulseResponseSize(), step.size);
        before = step.size;
    }
}

// While the algorithmic engine is heard nothing waits for the convolution: a
// request is taken into use at the next pass and reads ready there, and a
// clear too. Back on the convolution the response in use plays.
TEST (Reverb, RequestsWhileTheAlgorithmicEngineIsHeardAreReadyAtTheNextPass)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    const auto a = writeTwoTapResponse (folder, "a.wav", 1000, rate);
    const auto b = writeTwoTapResponse (folder, "b.wav", 3000, rate);

    ReverbRig rig (rate, 64);
    rig.parameters = algorithmicOf (room, 0.5f, 0.3f);
    rig.silence (0.01);

    for (const auto& file : { a, b })
    {
        rig.reverb.requestImpulseResponse (file, false, 0.05, 1.0f, rate);
        EXPECT_FALSE (rig.reverb.isImpulseResponseReady());
        rig.silence (64.0 / rate);
        EXPECT_TRUE (rig.reverb.isImpulseResponseReady());
        EXPECT_TRUE (rig.reverb.hasImpulseResponse());
    }

    rig.reverb.clearImpulseResponse();
    rig.silence (64.0 / rate);
    EXPECT_TRUE (rig.reverb.isImpulseResponseReady());
    EXPECT_FALSE (rig.reverb.hasImpulseResponse());

    rig.reverb.requestImpulseResponse (b, false, 3000.0 / rate, 1.0f, rate);
    rig.silence (64.0 / rate);
    EXPECT_TRUE (rig.reverb.isImpulseResponseReady());
    rig.parameters = convolutionOf (0.5f);
    // One pass first: the convolution's settings differ from the algorithmic
    // engine's (trim), so that pass asks for the response again, and the wait
    // is for that.
    rig.silence (64.0 / rate);
    ASSERT_TRUE (rig.runUntilReady (3000));
    std::vector<float> click (4096, 0.0f);
    click[0] = 1.0f;
    const auto out = rig.run (click);
    EXPECT_GT (std::abs (out[2999]), 0.01f) << "the response's last tap";
}

// Two requests between two passes: only the second is taken, and requests
// the audio thread can no longer reach are let go on the message side.
TEST (Reverb, OnlyTheNewestOfTwoRequestsIsTaken)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    const auto a = writeTwoTapResponse (folder, "a.wav", 1000, rate);
    const auto b = writeTwoTapResponse (folder, "b.wav", 3000, rate);

    ReverbRig rig (rate, 64);
    rig.parameters = convolutionOf (0.5f);
    rig.reverb.requestImpulseResponse (a, false, 1000.0 / rate, 1.0f, rate);
    rig.reverb.requestImpulseResponse (b, false, 3000.0 / rate, 1.0f, rate);
    ASSERT_TRUE (rig.runUntilReady (3000));
    // Whatever the loader still had, it has done, and the pass after it took
    // what it built.
    ASSERT_TRUE (rig.passOnceTheLoaderIsDone());
    EXPECT_EQ (rig.reverb.getCurrentImpulseResponseSize(), 3000) << "the first never arrives later";

    for (int i = 0; i < 6; ++i)
    {
        rig.reverb.requestImpulseResponse (i % 2 == 0 ? a : b, false, 0.05, 1.0f, rate);
        ASSERT_TRUE (rig.runUntilReady (i % 2 == 0 ? 1000 : 3000, 0.0));
    }
    rig.reverb.clearImpulseResponse();
    rig.silence (0.01);
    rig.reverb.clearImpulseResponse();
    EXPECT_LE (rig.reverb.getNumRetainedRequests(), 2u) << "the newest request, and the one pending";
}

// The trim or the CPU saver changed at every 64-sample pass, 100 to 105
// times, as an automation lane or a controller moves it, on a 12 s response
// whose sizes tell the four settings apart: the loader's queue fills (held up
// on purpose, as behind a slow disk, or by the storm alone), and once it has
// settled the response in use is the newest settings' one, by its size and by
// where a click's first echo falls. Readiness never stands for another, and
// the loads the storm superseded are skipped, not read one after another.
TEST (Reverb, SettingsChangedAtEveryPassEndOnTheNewest)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    // A quarter second of silence first, taps at 7.5 s (inside the saver's
    // 8 s) and 11.5 s, silence after.
    const auto response = writeResponse (folder, "twelve.wav",
                                         makeImpulseAudio (1, 576000, { { 12000, 1.0f }, { 360000, 0.1f }, { 552000, 0.1f } }), rate);
    const auto sizeFor = [] (bool trim, bool cpuSaver)
    {
        if (cpuSaver)
            return trim ? 360001 - 12000 : 384000;
        return trim ? 552001 - 12000 : 576000;
    };

    struct Case { const char* name; bool changesTrim; int changes; bool held; };
    const Case cases[] = { { "trim, 100 changes, loader held", true, 100, true },
                           { "trim, 105 changes, loader held", true, 105, true },
                           { "trim, 103 changes", true, 103, false },
                           { "CPU saver, 101 changes, loader held", false, 101, true },
                           { "CPU saver, 104 changes", false, 104, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReverbRig rig (rate, 64);
        rig.parameters = convolutionOf (1.0f);
        rig.reverb.requestImpulseResponse (response, false, 12.0, 1.0f, rate);
        ASSERT_TRUE (rig.runUntilReady (sizeFor (false, false)));

        auto& loader = rig.reverb.getLoader();
        const auto readBefore = loader.filesRead();
        int readyWithAnother = 0;
        const auto check = [&]
        {
            if (rig.reverb.isImpulseResponseReady()
                && rig.reverb.getCurrentImpulseResponseSize() != sizeFor (rig.parameters.trim, rig.parameters.cpuSaver))
                ++readyWithAnother;
        };

        loader.setHeld (c.held);
        for (int i = 0; i < c.changes; ++i)
        {
            auto& setting = c.changesTrim ? rig.parameters.trim : rig.parameters.cpuSaver;
            setting = ! setting;
            rig.pass();
            check();
        }
        loader.setHeld (false);

        for (int i = 0; i < 2000 && ! rig.reverb.isImpulseResponseReady(); ++i)
        {
            ASSERT_TRUE (rig.passOnceTheLoaderIsDone());
            check();
        }
        ASSERT_TRUE (rig.reverb.isImpulseResponseReady());
        // Nothing the loader still had arrives after that.
        ASSERT_TRUE (rig.passOnceTheLoaderIsDone());
        check();

        const auto expected = sizeFor (rig.parameters.trim, rig.parameters.cpuSaver);
        EXPECT_EQ (readyWithAnother, 0) << "passes that read ready with another response in use";
        EXPECT_TRUE (rig.reverb.isImpulseResponseReady());
        EXPECT_EQ (rig.reverb.getCurrentImpulseResponseSize(), expected);
        if (c.held)
        {
            EXPECT_LE (loader.filesRead() - readBefore, 2u) << "the superseded loads are skipped unread";
        }

        // Past the convolution's crossfade, a click: trimmed, its echo comes
        // at once; untrimmed, a quarter second later.
        rig.silence (0.1);
        std::vector<float> click ((size_t) (0.3 * rate), 0.0f);
        click[0] = 1.0f;
        const auto out = rig.run (click);
        const float atOnce = std::abs (out[0]), later = std::abs (out[12000]);
        EXPECT_NEAR (rig.parameters.trim ? atOnce : later, 1.0f, 1e-3f);
        EXPECT_LT (rig.parameters.trim ? later : atOnce, 1e-4f);
    }
}

// Two responses chosen in turn at every pass, 60 to 65 times, while the
// convolution is not heard (the algorithmic engine plays, or the layer is
// silent and only idles the reverb), as while a user browses responses.
// Each pass reads ready exactly when the loader has taken that pass's
// request; once the loader has settled the convolution holds the last one
// chosen, its size is read back, and it is what plays once the convolution
// is heard.
TEST (Reverb, ResponsesChosenAtEveryPassWhileUnheardEndOnTheLastOne)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    const auto a = writeTwoTapResponse (folder, "a.wav", 1000, rate);
    const auto b = writeTwoTapResponse (folder, "b.wav", 3000, rate);

    struct Case { const char* name; bool idle; int requests; bool held; };
    const Case cases[] = { { "algorithmic engine, loader held", false, 60, true },
                           { "algorithmic engine", false, 63, false },
                           { "layer silent, loader held", true, 65, true },
                           { "layer silent", true, 61, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReverbRig rig (rate, 64);
        rig.parameters = convolutionOf (1.0f);
        if (! c.idle)
            rig.parameters.engine = ReverbEngine::algorithmic;
        rig.pass (c.idle);

        auto& loader = rig.reverb.getLoader();
        const auto readBefore = loader.filesRead();
        int readinessAmiss = 0;
        loader.setHeld (c.held);
        for (int i = 0; i < c.requests; ++i)
        {
            const auto taken = loader.commandsPosted();
            rig.reverb.requestImpulseResponse (i % 2 == 0 ? a : b, false, 0.05, 1.0f, rate);
            rig.pass (c.idle);
            if (rig.reverb.isImpulseResponseReady() != (loader.commandsPosted() > taken))
                ++readinessAmiss;
        }
        loader.setHeld (false);

        const int last = (c.requests - 1) % 2 == 0 ? 1000 : 3000, other = last == 1000 ? 3000 : 1000;
        for (int i = 0; i < 2000 && ! rig.reverb.isImpulseResponseReady(); ++i)
            ASSERT_TRUE (rig.passOnceTheLoaderIsDone (c.idle));
        ASSERT_TRUE (rig.passOnceTheLoaderIsDone (c.idle));

        EXPECT_EQ (readinessAmiss, 0) << "passes whose readiness said otherwise than the loader";
        EXPECT_TRUE (rig.reverb.isImpulseResponseReady());
        EXPECT_TRUE (rig.reverb.hasImpulseResponse());
        EXPECT_EQ (rig.reverb.getCurrentImpulseResponseSize(), last);
        if (c.held)
        {
            EXPECT_LE (loader.filesRead() - readBefore, 2u) << "the superseded loads are skipped unread";
        }

        // Heard: the last one chosen plays, its last tap and not the other's.
        rig.parameters.engine = ReverbEngine::convolution;
        ASSERT_TRUE (rig.runUntilReady (last));
        std::vector<float> click (4096, 0.0f);
        click[0] = 1.0f;
        const auto out = rig.run (click);
        EXPECT_NEAR (out[(size_t) last - 1], 0.1f, 1e-4f);
        EXPECT_LT (std::abs (out[(size_t) other - 1]), 1e-6f);
    }
}

// A request while the layer is gated (ten silent seconds) is still taken.
TEST (Reverb, RequestsAreTakenWhileTheLayerIsSilent)
{
    const double rate = 8000.0;
    TemporaryFolder folder;
    const auto a = writeTwoTapResponse (folder, "a.wav", 800, rate);
    auto patch = baselineSnapshot();
    patch.reverb = convolutionOf (0.5f);
    EffectsLayerRig rig (rate, nullptr, patch);
    rig.render (11.0);
    rig.layer.requestImpulseResponse (a, false, 0.1, 1.0f, rate);
    rig.render (64);
    EXPECT_TRUE (rig.layer.hasImpulseResponse());
    EXPECT_TRUE (rig.layer.isImpulseResponseReady());
}

//==============================================================================
// Properties of both engines: silence stays silence; a chunk of NaN and
// infinity clears the state instead of poisoning it; and the convolution with
// a mono response keeps the two sides apart.
TEST (Reverb, SilenceNonFiniteInputAndStereo)
{
    const double rate = 48000.0;
    TemporaryFolder folder;
    const auto response = writeResponse (folder, "r.wav", makeImpulseAudio (1, 4800, { { 0, 1.0f }, { 480, 0.6f }, { 3000, 0.3f } }), rate);
    const auto tone = [&]
    {
        std::vector<float> x ((size_t) (0.5 * rate));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * (double) i / rate);
        return x;
    }();

    for (const auto engine : { ReverbEngine::algorithmic, ReverbEngine::convolution })
    {
        SCOPED_TRACE (engine == ReverbEngine::algorithmic ? "algorithmic" : "convolution");
        auto setUp = [&] (ReverbRig& rig)
        {
            rig.parameters = engine == ReverbEngine::algorithmic ? algorithmicOf (hall, 0.7f, 0.6f) : convolutionOf (0.6f);
            if (engine == ReverbEngine::convolution)
            {
                rig.reverb.requestImpulseResponse (response, false, 0.1, 1.0f, rate);
                return rig.runUntilReady (4800);
            }
            rig.silence (0.1);
            return true;
        };

        {
            ReverbRig rig (rate, 64);
            ASSERT_TRUE (setUp (rig));
            EXPECT_TRUE (allZero (rig.silence (1.0), 0, (size_t) rate)) << "silence";
        }
        {
            ReverbRig rig (rate, 64), fresh (rate, 64);
            ASSERT_TRUE (setUp (rig));
            ASSERT_TRUE (setUp (fresh));
            auto poisoned = tone;
            poisoned[1000] = std::numeric_limits<float>::quiet_NaN();
            poisoned[1001] = -std::numeric_limits<float>::infinity();
            rig.run (poisoned);
            fresh.run (tone);
            const auto after = rig.run (tone);
            const auto reference = fresh.run (tone);
            bool finite = true;
            for (float v : after)
                finite = finite && std::isfinite (v);
            EXPECT_TRUE (finite);
            EXPECT_NEAR (rms (after, after.size() / 2, after.size()), rms (reference, after.size() / 2, after.size()), 0.02);
        }
        if (engine == ReverbEngine::convolution)
        {
            ReverbRig rig (rate, 64);
            ASSERT_TRUE (setUp (rig));
            const std::vector<float> silence (tone.size(), 0.0f);
            std::vector<float> right;
            const auto left = rig.run (tone, &right, &silence);
            EXPECT_GT (peak (left, 0, left.size()), 0.1f);
            EXPECT_LT (peak (right, 0, right.size()), 1e-6f * peak (left, 0, left.size())) << "left stays left (rounding aside)";
        }
    }
}
