#include <gtest/gtest.h>

#include "dsp/KelmLayerEngine.h"
#include "support/BaselinePatch.h"

using namespace Kelmora;
using namespace KelmoraTest;

// The reference patch that the engine and effect tests start from: a held
// note 60 on the constant sample settles at the reference level on both sides.
TEST (BaselinePatch, HeldNoteSettlesAtTheReferenceLevel)
{
    const double rate = 44100.0;
    KelmLayerEngine layer;
    layer.prepare ({ rate, 64, 2 });
    layer.submitSample (makeSampleData (makeBaselineDcAudio(), rate));
    auto snapshot = baselineSnapshot();

    const auto out = renderChunks ((int) (0.2 * rate), 64,
                                   [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int)
                                   { layer.process (buffer, midi, snapshot, 120.0, false); },
                                   [] (int index) { return index == 0 ? noteOn (60) : juce::MidiBuffer(); });

    EXPECT_NEAR (out.left.back(), baselineLayerLevel, 1e-6f);
    EXPECT_NEAR (out.right.back(), baselineLayerLevel, 1e-6f);
}
