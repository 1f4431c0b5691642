#include <gtest/gtest.h>

#include "dsp/DirectSampleEngine.h"
#include "dsp/GranularEngine.h"
#include "dsp/TranswaveEngine.h"
#include "support/BaselinePatch.h"
#include "support/EngineRigs.h"

#include <cmath>

using namespace Kelmora;
using namespace KelmoraTest;

// A voice taken for a new note leaves what it last played in a residual that
// decays over about 4 ms. These tests hold every polyphonic engine to one
// rule: only sound the engine has just played goes into that residual, never
// sound from before a stretch in which the engine was not heard, a reset or a
// new sample.
namespace
{
constexpr double rate = 48000.0;
constexpr int chunk = 64;
const std::vector<int> eightNotes { 60, 61, 62, 63, 64, 65, 66, 67 };
const std::vector<int> nineNotes { 70, 71, 72, 73, 74, 75, 76, 77, 78 };

// The engines' patches: a 10 ms attack, so a voice's first sample after it
// (re)starts is 1/480 of its level.
template <typename Engine>
LayerParameterSnapshot patchFor();

template <>
LayerParameterSnapshot patchFor<DirectSampleEngine>()
{
    auto s = baselineSnapshot();
    s.attack = 0.01f;
    return s;
}

template <>
LayerParameterSnapshot patchFor<TranswaveEngine>()
{
    auto s = baselineSnapshot();
    s.attack = 0.01f;
    s.bypassEngine = false;
    s.engineMode = PlaybackMode::transwave;
    s.transwaveMorph = TranswaveMorph::step;
    return s;
}

// Every voice's one grain of 100 ms starts with its note: 50 ms in, the
// grains are at their peak.
template <>
LayerParameterSnapshot patchFor<GranularEngine>()
{
    auto s = granularBaselineSnapshot();
    s.attack = 0.01f;
    return s;
}

juce::MidiBuffer notesOff (const std::vector<int>& notes)
{
    juce::MidiBuffer midi;
    for (int n : notes)
        midi.addEvent (juce::MidiMessage::noteOff (1, n), 0);
    return midi;
}

template <typename Engine>
struct StolenVoice : ::testing::Test
{
    PlaybackEngineRig<Engine> rig { rate, makeSampleData (makeBaselineDcAudio (96000), rate), patchFor<Engine>(), chunk };

    // Eight held notes played for 50 ms: what one voice plays at the end.
    float playEightNotes()
    {
        const auto out = rig.render (2400, atFirstChunk (notesOn (eightNotes)));
        return std::abs (out.left.back()) / 8.0f;
    }

    // A chunk starting with `midi`: its first sample may hold only the voices'
    // attacks (eight at 1/480 of a voice at most), nothing near a whole voice.
    void expectFreshStart (const juce::MidiBuffer& midi, float oneVoice)
    {
        ASSERT_GT (oneVoice, 0.005f) << "the notes sounded before";
        const auto out = rig.render (chunk, atFirstChunk (midi));
        EXPECT_LT (std::abs (out.left[0]), 0.25f * oneVoice);
        EXPECT_LT (std::abs (out.right[0]), 0.25f * oneVoice);
    }
};

using PolyphonicEngines = ::testing::Types<DirectSampleEngine, TranswaveEngine, GranularEngine>;

struct EngineNames
{
    template <typename Engine>
    static std::string GetName (int)
    {
        if constexpr (std::is_same_v<Engine, DirectSampleEngine>)
            return "Direct";
        else if constexpr (std::is_same_v<Engine, TranswaveEngine>)
            return "Transwave";
        else
            return "Granular";
    }
};
} // namespace

TYPED_TEST_SUITE (StolenVoice, PolyphonicEngines, EngineNames);

// Notes held while the engine is not heard restart from their attack when it
// is heard again; stealing one of them then carries nothing of what it played
// before the silence.
TYPED_TEST (StolenVoice, HeldThroughSilenceLeavesNothingOldToTheSteal)
{
    const float oneVoice = this->playEightNotes();
    this->rig.renderSilent (4);
    this->expectFreshStart (noteOn (72), oneVoice);
}

// Notes released while the engine is not heard end there; a chord that takes
// their voices again and steals one carries nothing from before the silence.
TYPED_TEST (StolenVoice, ReleasedInSilenceLeavesNothingOldToTheSteal)
{
    const float oneVoice = this->playEightNotes();
    this->rig.renderSilent (4, atFirstChunk (notesOff (eightNotes)));
    this->expectFreshStart (notesOn (nineNotes), oneVoice);
}

// A voice stolen in a chunk in which the engine is not heard leaves nothing
// that plays once it is heard again: the residual ends with the silence.
TYPED_TEST (StolenVoice, StealInSilenceEndsWithTheSilence)
{
    const float oneVoice = this->playEightNotes();
    this->rig.renderSilent (4, atFirstChunk (noteOn (72)));
    this->expectFreshStart ({}, oneVoice);
}

// A reset or a new sample stops every voice and drops the residual of a voice
// stolen just before: none of the old sound plays with the next notes, nor
// through a steal among them.
TYPED_TEST (StolenVoice, ResetAndNewSampleDropEverythingOfTheOldSound)
{
    auto& rig = this->rig;
    const auto sample = makeSampleData (makeBaselineDcAudio (96000), rate);
    const std::function<void()> stops[] = { [&] { rig.engine.reset(); }, [&] { rig.engine.setSample (sample); } };
    for (int which = 0; which < 2; ++which)
    {
        SCOPED_TRACE (which == 0 ? "reset" : "new sample");

        float oneVoice = this->playEightNotes();
        rig.render (16, atFirstChunk (noteOn (72)));
        stops[which]();
        this->expectFreshStart (noteOn (60), oneVoice);
        rig.render (2400, atFirstChunk (notesOff ({ 60, 61, 62, 63, 64, 65, 66, 67, 72 })));

        oneVoice = this->playEightNotes();
        stops[which]();
        this->expectFreshStart (notesOn (nineNotes), oneVoice);
        rig.render (2400, atFirstChunk (notesOff (nineNotes)));
    }
}
