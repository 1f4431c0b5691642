#include <benchmark/benchmark.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "ui/KelmLookAndFeel.h"
#include "ui/controls/MatrixPage.h"
#include "ui/controls/ModSourceDisplays.h"

#include <cmath>

// The modulation workspace's costly moments: one repaint of an LFO's scope
// (up to 60 a second while the source moves), building the destination
// list's column popup when a row's list opens, and the 24 rows refilling
// their destination lists when the filter type changes the list's names.
namespace
{
/** One paint of a scope at its size on a RELAXED LFO page (560 x 230, the
    page in the compact arrangement above the matrix), its trace full of a
    moving source recorded at 60 Hz. Arg: the view (0 live waveform, 1 shape,
    2 live output). */
void BM_ScopePaintFromAFullTrace (benchmark::State& state)
{
    const auto value = std::make_shared<float> (0.0f);
    auto context = std::make_shared<Kelmora::ModUi::Context>();
    Kelmora::ModUi::fillIdentifiers (*context);
    context->sourceValue = [value] (int) { return *value; };

    Kelmora::KelmLookAndFeel lookAndFeel;
    Kelmora::ModUi::ScopeDisplay scope (context, { Kelmora::ModUi::SourceKind::lfo, 0 });
    scope.setLookAndFeel (&lookAndFeel);
    scope.setBounds (0, 0, 560, 230);

    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;

    for (int i = Kelmora::ModUi::Trace::capacity; --i >= 0;)
    {
        const double t = now - i / 60.0;
        *value = (float) std::sin (t * 2.3) * 0.8f + 0.1f * (float) std::sin (t * 17.0);
        scope.tick (t);
    }

    // The view advances with left clicks.
    for (int v = 0; v < (int) state.range (0); ++v)
        scope.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                                           0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &scope, &scope, juce::Time(), {}, juce::Time(), 1, false));

    juce::Image image (juce::Image::ARGB, 560, 230, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        scope.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (280, 115));
    }

    scope.setLookAndFeel (nullptr);
    // 60 paints a second: the percentage of one core is 6000 x the seconds of one paint.
    state.counters["core_percent"] = benchmark::Counter ((double) state.iterations() / 6000.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_ScopePaintFromAFullTrace)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

/** The 48 rows of a destination list packed into the popup's columns. */
void BM_DestinationPopupBuild (benchmark::State& state)
{
    Kelmora::ModUi::ColumnMenuCombo box;
    Kelmora::ModulationCatalog::populateDestinationCombo (box, false, false, 13);
    box.setSelectedId (14, juce::dontSendNotification);

    for (auto _ : state)
    {
        Kelmora::ModUi::ColumnMenuCombo::Packing packing;
        auto menu = box.buildColumnMenu (packing);
        benchmark::DoNotOptimize (menu.getNumItems());
    }
}
BENCHMARK (BM_DestinationPopupBuild)->Unit (benchmark::kMicrosecond);

/** A filter-type change, then one tick of each of the 24 rows: every row's
    layout key has changed, so each refills its destination list. */
void BM_MatrixRefillAfterFilterTypeChange (benchmark::State& state)
{
    KelmoraAudioProcessor processor;
    const auto context = Kelmora::makeModulationContext (processor.getParameterState(), processor);
    Kelmora::ModUi::MatrixPage page (context);
    page.setBounds (0, 0, 1234, 400);

    auto* filterType = processor.getParameterState().getParameter (Kelmora::ParamIDs::layer1::filter::type);
    bool notch = false;

    for (auto _ : state)
    {
        notch = ! notch;
        filterType->setValueNotifyingHost (filterType->convertTo0to1 (notch ? 6.0f : 0.0f));

        for (int slot = 0; slot < 24; ++slot)
            page.row (slot).tick();

        benchmark::DoNotOptimize (page.row (23).destinationList.getNumItems());
    }
}
BENCHMARK (BM_MatrixRefillAfterFilterTypeChange)->Unit (benchmark::kMillisecond);
} // namespace
