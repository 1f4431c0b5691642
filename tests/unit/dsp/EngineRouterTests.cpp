#include <gtest/gtest.h>

#include "dsp/FastTables.h"
#include "dsp/PlaybackEngineRouter.h"
#include "support/EngineTestSupport.h"

using namespace Kelmora;
using namespace KelmoraTest;

namespace
{
constexpr float directLevel = 0.1f * 0.72f; // one Direct voice on a constant 0.1 sample

// A router with a constant sample and one note held from the first chunk.
// Every fade is measured on the Direct engine alone: the Granular engine's
// read head starts at the end of a one-shot region, so its one grain reads
// nothing and its note ends on its first sample.
struct RouterRig
{
    explicit RouterRig (double outputRate) : rate (outputRate)
    {
        router.prepare ({ rate, (juce::uint32) chunk, 2 });
        router.setSample (makeSampleData (makeConstantAudio (480000, { 0.1f }), 48000.0));
        snapshot.bypassEngine = false;
        snapshot.playbackLoop = false;
        snapshot.grainPosition = 1.0f;
    }

    // `change` may alter the parameters before each chunk.
    Recording render (int total, const std::function<void (LayerParameterSnapshot&, int)>& change = {})
    {
        return renderChunks (total, chunk, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int index)
        {
            if (change)
                change (snapshot, index + chunksDone);
            router.process (buffer, midi, snapshot);
            lastPlayhead = router.getPlayheadPosition();
        }, [this] (int index) { return index + chunksDone == 0 ? noteOn (60) : juce::MidiBuffer(); });
    }

    Recording renderAndCount (int total, const std::function<void (LayerParameterSnapshot&, int)>& change = {})
    {
        auto out = render (total, change);
        chunksDone += (total + chunk - 1) / chunk;
        return out;
    }

    static constexpr int chunk = 64;
    double rate;
    PlaybackEngineRouter router;
    LayerParameterSnapshot snapshot = directSnapshot();
    int chunksDone = 0;
    float lastPlayhead = -1.0f;
};
} // namespace

TEST (FastTables, SineTableAnchors)
{
    const auto& t = FastTables::sineTable();
    EXPECT_EQ (t.size(), 4097u);
    EXPECT_FLOAT_EQ (t[1024], 1.0f);
    EXPECT_NEAR (t[2048], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ (t[3072], -1.0f);
    EXPECT_NEAR (t[4096], 0.0f, 1e-6f);
    for (const float x : { 0.0f, 0.1f, 0.25f, 0.3333f, 0.7f, 0.99999f, 1.6f })
        EXPECT_NEAR (FastTables::sineOfCycle (x), std::sin (2.0 * juce::MathConstants<double>::pi * x), 2e-6) << x;
}

// Turning the bypass on fades the Direct engine in over 25 ms, turning it off
// fades it out; both with the equal-power (sine) shape, not a straight line.
TEST (EngineRouter, BypassChangeCrossfadesOver25msWithEqualPowerShape)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        RouterRig rig (rate);
        const auto fade = (size_t) std::floor (0.025 * rate);

        // The note is held while the Direct engine is not heard.
        EXPECT_TRUE (allZero (rig.renderAndCount (640).left, 0, 640));

        auto bypassOn = [] (LayerParameterSnapshot& s, int) { s.bypassEngine = true; };
        const auto in = rig.renderAndCount (3 * 1280, bypassOn);
        auto bypassOff = [] (LayerParameterSnapshot& s, int) { s.bypassEngine = false; };
        const auto out = rig.renderAndCount (3 * 1280, bypassOff);

        for (const auto* r : { &in, &out })
        {
            const bool fadingIn = r == &in;
            SCOPED_TRACE (fadingIn ? "fade in" : "fade out");
            const auto& x = r->left;
            EXPECT_EQ (x, r->right);

            // Length: exactly 25 ms, then steady.
            EXPECT_GT (std::abs (x[fade - fade / 20] - (fadingIn ? directLevel : 0.0f)), 1e-4f) << "still fading";
            for (size_t i = fade; i < x.size(); ++i)
                ASSERT_NEAR (x[i], fadingIn ? directLevel : 0.0f, 1e-7f) << i;

            // Monotonic and click-free: no step larger than the steepest part
            // of a quarter sine over the fade.
            const float steepest = directLevel * (float) (juce::MathConstants<double>::halfPi / (double) fade);
            EXPECT_LE (largestStep (x, 0, x.size()), steepest * 1.01f);

            // Equal power: the level at the fade's middle is 1/sqrt 2 of full
            // (a straight fade would give one half), and a fade-in and the
            // fade-out mirrored onto it add up in power to full level.
            const float middle = x[fade / 2 - 1] / directLevel;
            EXPECT_NEAR (middle, std::sqrt (0.5f), 2e-3f);
            for (size_t k = 0; k + 1 < fade; k += fade / 16)
            {
                const float rising = in.left[k] / directLevel;
                const float falling = out.left[k] / directLevel;
                const float mirrored = in.left[fade - 2 - k] / directLevel;
                EXPECT_NEAR (rising * rising + mirrored * mirrored, 1.0f, 2e-3f) << k;
                EXPECT_NEAR (falling, mirrored, 2e-3f) << "the fade-out is the fade-in reversed, at " << k;
            }
        }
    }
}

// With the Direct engine in front, switching the playback mode crossfades
// only the engines behind it: the Direct sound stays exactly as it is.
TEST (EngineRouter, ModeChangeBehindTheBypassLeavesTheDirectSoundAlone)
{
    RouterRig rig (48000.0);
    rig.snapshot.bypassEngine = true;
    rig.renderAndCount (2560);
    const auto out = rig.renderAndCount (4800, [] (LayerParameterSnapshot& s, int index) { s.engineMode = choiceAt<PlaybackMode> ((index / 8) % 3); });
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out.left[i], directLevel) << i;
    EXPECT_GT (rig.lastPlayhead, 0.0f) << "the playhead is the Direct engine's while bypassed";
}

TEST (EngineRouter, PlayheadFollowsTheHeardSide)
{
    RouterRig rig (48000.0);
    rig.renderAndCount (640);
    EXPECT_FLOAT_EQ (rig.lastPlayhead, -1.0f) << "mode engines report no playhead yet";
    rig.renderAndCount (640, [] (LayerParameterSnapshot& s, int) { s.bypassEngine = true; });
    EXPECT_NEAR (rig.lastPlayhead, 640.0f / 479999.0f, 1e-6f) << "Direct resumes where the note was held";
    for (const int mode : { -3, indexOf (PlaybackMode::granular) })
    {
        rig.renderAndCount (64, [mode] (LayerParameterSnapshot& s, int) { s.bypassEngine = false; s.engineMode = choiceAt<PlaybackMode> (mode); });
        EXPECT_FLOAT_EQ (rig.lastPlayhead, -1.0f) << mode;
    }
    // The Transwave engine reports the held note's scan position: its first
    // frame, at the sample's start.
    for (const int mode : { indexOf (PlaybackMode::transwave), 7 })
    {
        rig.renderAndCount (64, [mode] (LayerParameterSnapshot& s, int) { s.bypassEngine = false; s.engineMode = choiceAt<PlaybackMode> (mode); });
        EXPECT_FLOAT_EQ (rig.lastPlayhead, 0.0f) << mode;
    }

    // The Spectral engine reports its renderer's read position while the held note sounds.
    auto spectral = [] (LayerParameterSnapshot& s, int) { s.bypassEngine = false; s.engineMode = PlaybackMode::spectral; };
    rig.renderAndCount (64, spectral);
    for (int i = 0; i < 60000 && rig.router.getSpectralBufferFill() < 1.0f; ++i)
        juce::Thread::sleep (1);
    rig.renderAndCount (64, spectral);
    EXPECT_GE (rig.lastPlayhead, 0.0f);
    EXPECT_LE (rig.lastPlayhead, 1.0f);
}

// A mode below 0 is Granular's and one above 2 Transwave's, in everything the
// router does with the mode: the engines it runs, its fades to and from the
// Direct engine, the sound at rest and the playhead. Each is rendered beside
// its in-range mode through a bypass on and off, sample for sample the same.
TEST (EngineRouter, ModesOutOfRangeActAsTheNearestMode)
{
    constexpr double rate = 48000.0;
    const auto sample = makeSampleData (makeConstantAudio (96000, { 0.1f }), rate);
    const std::pair<int, int> pairs[] = { { indexOf (PlaybackMode::granular), -3 }, { indexOf (PlaybackMode::transwave), 7 } };
    for (const auto& [inRange, outOfRange] : pairs)
    {
        SCOPED_TRACE (inRange);
        std::vector<float> played[2], playheads[2];
        for (int which = 0; which < 2; ++which)
        {
            PlaybackEngineRouter router;
            router.prepare ({ rate, 64, 2 });
            router.setSample (sample);
            // One 100 ms grain in the middle of the sample at the note's start,
            // the next one two seconds later: no randomness within the run.
            auto snapshot = directSnapshot();
            snapshot.engineMode = choiceAt<PlaybackMode> (which == 0 ? inRange : outOfRange);
            snapshot.grainDensity = 0.5f;
            snapshot.grainSize = 100.0f;
            snapshot.grainPositionJitter = 0.0f;
            snapshot.grainPitchJitter = 0.0f;
            snapshot.grainReverseProbability = 0.0f;
            snapshot.grainStereoSpread = 0.0f;
            const auto out = renderChunks (9600, 64, [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int index)
            {
                snapshot.bypassEngine = index >= 20 && index < 60;
                router.process (buffer, midi, snapshot);
                playheads[which].push_back (router.getPlayheadPosition());
            }, [] (int index) { return index == 0 ? noteOn (60) : juce::MidiBuffer(); });
            played[which] = out.left;
            played[which].insert (played[which].end(), out.right.begin(), out.right.end());
        }
        EXPECT_GT (*std::max_element (played[0].begin(), played[0].begin() + 1280), 0.01f) << "the mode's engine sounds";
        EXPECT_EQ (played[0], played[1]);
        EXPECT_EQ (playheads[0], playheads[1]);
    }
}
