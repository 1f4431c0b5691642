#include <benchmark/benchmark.h>

#include "ui/KelmTheme.h"

#include <array>

// themed() runs for nearly every colour the interface paints: the neutral
// path must cost next to nothing, the tinted path one HSB round trip.
namespace
{
    const std::array<juce::Colour, 8> paintedColours {
        juce::Colour (0xff57d8ffu), juce::Colour (0xff9d78ffu), juce::Colour (0xffff55dbu), juce::Colour (0xffffb84du),
        juce::Colour (0xff090d1eu), juce::Colour (0xff808080u), juce::Colour (0xc0203050u), juce::Colour (0xff00ff00u)
    };

    void runThemed (benchmark::State& state, int family)
    {
        size_t i = 0;

        for (auto _ : state)
        {
            auto c = KelmTheme::themed (paintedColours[i++ & 7], family);
            benchmark::DoNotOptimize (c);
        }

        state.SetItemsProcessed (state.iterations());
    }
}

static void BM_ThemedNeutral (benchmark::State& state)
{
    juce::SharedResourcePointer<KelmTheme::Manager> manager;
    manager->recallPalette (0);
    runThemed (state, (int) state.range (0));
}
BENCHMARK (BM_ThemedNeutral)->Arg (-1)->Arg (0);

static void BM_ThemedTinted (benchmark::State& state)
{
    juce::SharedResourcePointer<KelmTheme::Manager> manager;
    manager->setHue (0, KelmTheme::defaultHue (0) + 40.0f);
    manager->setBrightness (4, 1.3f);
    runThemed (state, (int) state.range (0));
    manager->recallPalette (0);   // leave the settings file as it was found
}
BENCHMARK (BM_ThemedTinted)->Arg (-1)->Arg (0);
