/*
 * Times one direct call to the look-and-feel's rotary drawing, without the slider's own paint or a
 * window. The three benchmarks each pass a state to one shared routine, which stores it as
 * properties on a real slider before the loop, so the loop measures little but drawing.
 */
#include <benchmark/benchmark.h>

#include "ui/KelmLookAndFeel.h"

// One knob of the editor's row drawn into an image, as a repaint does: plain,
// with the live modulation ring (redrawn up to 30 times a second while a
// route moves it) and while glowing. Arg: the display scale (1 or 2).
namespace
{
    enum class KnobState { plain, modulated, glowing };

    void drawKnob (benchmark::State& state, KnobState look)
    {
        const float scale = (float) state.range (0);
        Kelmora::KelmLookAndFeel lookAndFeel;
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel (&lookAndFeel);
        knob.setBounds (0, 0, 100, 76);
        knob.setValue (0.4, juce::dontSendNotification);

        if (look == KnobState::modulated)
        {
            knob.getProperties().set ("kelmModActive", true);
            knob.getProperties().set ("kelmModValue", 0.75);
        }
        else if (look == KnobState::glowing)
        {
            knob.getProperties().set (Kelmora::KnobGlow::glowProperty(), 1.0f);
        }

        // At scale 2 the image is 200 x 152 pixels, while the drawing below keeps its 100 x 76
        // layout and relies on the transform to fill it.
        juce::Image image (juce::Image::ARGB, juce::roundToInt (100 * scale), juce::roundToInt (76 * scale), true);
        const auto rotary = knob.getRotaryParameters();

        for (auto _ : state)
        {
            // A new context starts without a transform; one kept across passes would multiply the
            // scale each time.
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            lookAndFeel.drawRotarySlider (g, 0, 0, 100, 76, 0.4f, rotary.startAngleRadians, rotary.endAngleRadians, knob);
            benchmark::DoNotOptimize (image.getPixelAt (50, 38));
        }

        // The slider holds a plain pointer to the look-and-feel, so it lets go while both still
        // exist.
        knob.setLookAndFeel (nullptr);
        state.SetItemsProcessed (state.iterations());
    }
}

static void BM_KnobPlain (benchmark::State& state) { drawKnob (state, KnobState::plain); }
static void BM_KnobModulated (benchmark::State& state) { drawKnob (state, KnobState::modulated); }
static void BM_KnobGlowing (benchmark::State& state) { drawKnob (state, KnobState::glowing); }
BENCHMARK (BM_KnobPlain)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobModulated)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobGlowing)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
