// The control pages as the window shows them, in every scaling mode and on
// both sides of the pages' layout thresholds: every control inside its page,
// none over another, every caption and switch text whole, drawn in the
// theme's colours. Set KELMORA_TEST_IMAGES to a folder to keep the images.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/RepaintRecorder.h"
#include "support/TextFit.h"
#include "support/TickWitness.h"
#include "ui/controls/ControlTabs.h"

using namespace KelmoraTest;
using Kelmora::EditorScaling;

namespace
{
struct Arrangement
{
    const char* name;
    int tab;
    std::vector<std::pair<const char*, float>> parameters;
};

namespace P = Kelmora::ParamIDs::layer1;

const Arrangement arrangements[] {
    { "engine-granular", 0, {} },
    { "engine-spectral", 0, { { P::engine::mode, plainValueOf (Kelmora::PlaybackMode::spectral) } } },
    { "engine-transwave", 0, { { P::engine::mode, plainValueOf (Kelmora::PlaybackMode::transwave) } } },
    { "engine-bypassed", 0, { { P::sample::bypassEngine, 1.0f } } },
    { "filter-comb", 1, { { P::filter::type, plainValueOf (Kelmora::FilterType::combPlus) }, { P::filter::cutoff, 440.0f } } },
    { "delay-free", 2, {} },
    { "delay-synced", 2, { { P::delay::mode, plainValueOf (Kelmora::TimingMode::sync) } } },
    { "reverb-algorithmic", 3, {} },
    { "reverb-convolution", 3, { { P::reverb::engine, plainValueOf (Kelmora::ReverbEngine::convolution) } } },
};

} // namespace

TEST (ControlPagesRendering, EveryPageInEveryScalingMode)
{
    struct Mode
    {
        const char* name;
        int mode, width, height;
    };

    // COMPACT pages are below every page's height threshold; RELAXED above
    // them all; CLASSIC at 1275 and 1276 wide puts the ENGINE page (1249 and 1250) on either
    // side of its width threshold.
    const Mode modes[] {
        { "compact-980x750", EditorScaling::compact, 980, 750 },
        { "relaxed-1280x940", EditorScaling::relaxed, 1280, 940 },
        { "classic-1120x850", EditorScaling::classic, 1120, 850 },
        { "classic-1275x1000", EditorScaling::classic, 1275, 1000 },
        { "classic-1276x1000", EditorScaling::classic, 1276, 1000 },
        { "classic-1800x1200", EditorScaling::classic, 1800, 1200 },
    };

    for (const auto& m : modes)
    {
        EditorHarness h (m.mode);
        auto& editor = h.open (m.width, m.height);
        auto* tabs = findComponent<Kelmora::ControlTabs> (editor, [] (auto&) { return true; });
        ASSERT_NE (tabs, nullptr);

        if (m.width == 1275 || m.width == 1276)
            EXPECT_EQ (tabs->enginePage.getWidth(), m.width - 26);

        for (const auto& a : arrangements)
        {
            const auto name = juce::String ("page-") + m.name + "-" + a.name;
            SCOPED_TRACE (name);

            h.processor->getDocument().presets().loadInit (true, false);
            for (const auto& [id, value] : a.parameters)
            {
                auto* p = h.processor->getParameterState().getParameter (id);
                p->setValueNotifyingHost (p->convertTo0to1 (value));
            }

            tabs->setCurrentTabIndex (a.tab);
            // The pages' ticks follow the parameters: each comes round once.
            ASSERT_TRUE (TickWitness (2).waitForCalls (1));

            auto* page = tabs->getCurrentContentComponent();
            ASSERT_NE (page, nullptr);

            // Every visible control inside the page's panel, and none over another.
            const auto panel = page->getLocalBounds().reduced (4);
            std::vector<juce::Component*> shown;

            for (auto* child : page->getChildren())
                if (child->isVisible() && ! child->getBounds().isEmpty())
                    shown.push_back (child);

            for (size_t i = 0; i < shown.size(); ++i)
            {
                EXPECT_TRUE (panel.contains (shown[i]->getBounds())) << shown[i]->getBounds().toString() << " in " << panel.toString();

                for (size_t j = i + 1; j < shown.size(); ++j)
                    EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                        << shown[i]->getBounds().toString() << " and " << shown[j]->getBounds().toString();
            }

            expectTextShownWhole (*page);

            // The page as the window draws it.
            const auto full = render (editor, 1.0f);
            const float scale = editor.getScaling().scale;
            const auto area = editor.getLocalArea (page, page->getLocalBounds()).toFloat() * scale;
            const Rendering cropped { full.image.getClippedImage (area.getSmallestIntegerContainer()), 1.0f };
            keepForInspection (cropped, name);
            const Rendering logical { full.image, scale };
            const auto origin = editor.getLocalPoint (page, juce::Point<int>());

            // The panel's dark gradient shows between the controls, and the MOD
            // buttons carry light text.
            EXPECT_LT (logical.at ((float) origin.x + 8.0f, (float) (origin.y + page->getHeight() - 8)).getBrightness(), 0.15f);

            for (auto* child : shown)
                if (auto* mod = dynamic_cast<Kelmora::ModulationQuickButton*> (child))
                    EXPECT_TRUE (anyPixel (logical, editor.getLocalArea (page, mod->getBounds()).toFloat().reduced (2.0f), 0.5f,
                                           [] (juce::Colour c) { return c.getBrightness() > 0.7f; }))
                        << "MOD at " << mod->getBounds().toString();
        }
    }
}

TEST (ControlPagesRendering, APageAtRestRepaintsNothing)
{
    // Every page's timer and all its MOD buttons keep ticking while nothing
    // changes: none of them may ask for a repaint. The window is a real one,
    // out of reach of what other processes on the display do to windows.
    EditorHarness h (EditorScaling::relaxed);
    auto& editor = h.open (1280, 940);
    h.showOutOfReach();
    auto* tabs = findComponent<Kelmora::ControlTabs> (editor, [] (auto&) { return true; });
    ASSERT_NE (tabs, nullptr);

    auto* recorder = new RepaintRecorder();
    editor.setCachedComponentImage (recorder);   // the window owns it
    OutsideActivity outside;
    editor.addMouseListener (&outside, true);

    for (const auto& a : arrangements)
    {
        SCOPED_TRACE (a.name);
        for (const auto& [id, value] : a.parameters)
        {
            auto* p = h.processor->getParameterState().getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        // The page shown takes the keyboard focus (the framework brings it to
        // the front with it), and with it the display's focus, which other
        // processes take and give back now and then, a focused control
        // repainting each time: the test lets go of it.
        tabs->setCurrentTabIndex (a.tab);
        juce::Component::unfocusAllComponents();
        auto* page = tabs->getCurrentContentComponent();
        const auto region = editor.getLocalArea (page, page->getLocalBounds());

        // The page follows: every tick of the window (8 to 60 Hz, all due in
        // a 2 Hz witness's slots) comes round once, and what the changes
        // posted has run. Then it rests: two more rounds, each a slot of
        // every tick, several ticks of the slowest.
        TickWitness everyTick (2);
        ASSERT_TRUE (everyTick.waitForCalls (1));
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        recorder->areas.clear();
        outside.clear();
        ASSERT_TRUE (everyTick.waitForCalls (2));

        EXPECT_EQ (recorder->countWithin (region), 0);
        EXPECT_EQ (outside.events, 0) << "nothing from outside reached the window: " << outside.describe();
        h.processor->getDocument().presets().loadInit (true, false);
    }

    // A real change does repaint: a route lights a MOD button.
    tabs->setCurrentTabIndex (1);
    {
        TickWitness everyTick (2);
        ASSERT_TRUE (everyTick.waitForCalls (1));
    }
    recorder->areas.clear();
    const auto setPlain = [&] (const char* id, float value)
    {
        auto* p = h.processor->getParameterState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    setPlain (Kelmora::ParamIDs::modSlotDestination[0], (float) Kelmora::ModulationDestination::filterCutoff);
    setPlain (Kelmora::ParamIDs::modSlotSource[0], (float) Kelmora::ModulationSource::lfo1);
    setPlain (Kelmora::ParamIDs::modSlotEnabled[0], 1.0f);
    const auto button = editor.getLocalArea (&tabs->filterPage, tabs->filterPage.cutoffMod.getBounds());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return recorder->countWithin (button) > 0; }, 60000));

    editor.removeMouseListener (&outside);
    editor.setCachedComponentImage (nullptr);
}
