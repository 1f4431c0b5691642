// The modulation workspace as the window shows it, with the MODULATION tab
// expanded, in every scaling mode: LFO 1 with the matrix below, SEQ 1 and
// MATRIX. Every control inside its page, none over another, every text whole,
// regions where the layout puts them. Set KELMORA_TEST_IMAGES to a folder to
// keep the images.

#include <gtest/gtest.h>

#include "support/RepaintRecorder.h"
#include "support/TextFit.h"
#include "core/ParamIDs.h"
#include "support/WorkspaceTestSupport.h"

using namespace KelmoraTest;
using Kelmora::EditorScaling;
using Kelmora::ModUi::Workspace;

namespace
{
/** The visible children of a component with a size. */
std::vector<juce::Component*> shownChildren (juce::Component& parent)
{
    std::vector<juce::Component*> shown;

    for (auto* child : parent.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty())
            shown.push_back (child);

    return shown;
}

void expectInsideAndApart (juce::Component& parent, juce::Rectangle<int> area)
{
    const auto shown = shownChildren (parent);

    for (size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_TRUE (area.contains (shown[i]->getBounds())) << shown[i]->getBounds().toString() << " in " << area.toString();

        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                << shown[i]->getBounds().toString() << " and " << shown[j]->getBounds().toString();
    }
}
} // namespace

TEST (ModulationWorkspaceRendering, LfoSequencerAndMatrixInEveryScalingMode)
{
    struct Mode
    {
        const char* name;
        int mode, width, height;
    };

    const Mode modes[] {
        { "compact", EditorScaling::compact, 980, 750 },
        { "relaxed", EditorScaling::relaxed, 1280, 940 },
        { "classic", EditorScaling::classic, 1120, 850 },
    };

    struct Page
    {
        const char* name;
        int number;
    };

    const Page pages[] { { "lfo1", 0 }, { "seq1", 8 }, { "matrix", 10 } };

    for (const auto& m : modes)
    {
        EditorHarness h (m.mode);
        auto& editor = h.open (m.width, m.height);
        auto& workspace = openExpandedWorkspace (h);
        const auto context = Kelmora::makeModulationContext (h.processor->getParameterState(), *h.processor);

        // Sources that move, and a few routes for the matrix to show.
        const std::pair<const char*, float> settings[] {
            { context->lfos[0].rate, 0.9f }, { context->lfos[1].shape, plainValueOf (Kelmora::LfoShape::triangle) }, { context->lfos[1].rate, 2.5f },
            { context->wanders[1].rate, 2.0f }, { context->wanders[1].smoothness, 0.3f },
            { context->slots[0].enabled, 1.0f }, { context->slots[0].source, (float) Kelmora::ModulationSource::lfo1 }, { context->slots[0].destination, (float) Kelmora::ModulationDestination::filterCutoff }, { context->slots[0].amount, 0.45f },
            { context->slots[1].enabled, 1.0f }, { context->slots[1].source, (float) Kelmora::ModulationSource::ramble }, { context->slots[1].destination, (float) Kelmora::ModulationDestination::grainSize }, { context->slots[1].amount, -0.3f },
            { context->slots[2].enabled, 1.0f }, { context->slots[2].source, (float) Kelmora::ModulationSource::stepSeq1 }, { context->slots[2].destination, (float) Kelmora::ModulationDestination::layerPan }, { context->slots[2].amount, 0.8f },
        };

        for (const auto& [id, value] : settings)
        {
            auto* p = h.processor->getParameterState().getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        playFor (*h.processor, 3200);

        for (const auto& p : pages)
        {
            const auto name = juce::String ("workspace-") + m.name + "-" + p.name;
            SCOPED_TRACE (name);

            workspace.showTab (p.number);
            ASSERT_TRUE (playThroughTicks (*h.processor, 2, 1));   // every tick of the page comes round

            auto* page = workspace.pageComponent (p.number);
            ASSERT_TRUE (page->isVisible());
            EXPECT_EQ (page->getY(), 30) << "below the tab row";

            // The matrix sits below a source page, over the whole area on its own
            // tab, and nowhere else.
            auto& matrix = workspace.getMatrixPage();
            EXPECT_EQ (matrix.isVisible(), p.number < 8 || p.number == 10);

            if (p.number < 8)
            {
                EXPECT_EQ (matrix.getY(), page->getBottom() + 4);
            }

            if (p.number == 8)
            {
                auto& grid = workspace.sequencerPanel (0).grid;
                EXPECT_EQ (grid.getY(), 80);
                EXPECT_EQ (grid.getHeight(), page->getHeight() - 86);
            }

            if (p.number == 10)
            {
                // Two columns from a usable width (less the scroll bar) of 1040.
                const auto& viewport = matrix.getViewport();
                EXPECT_EQ (matrix.getColumnCount(), viewport.getWidth() - viewport.getScrollBarThickness() >= 1040 ? 2 : 1);
                EXPECT_EQ (matrix.getColumnCount(), m.mode == EditorScaling::compact ? 1 : 2);
            }

            expectInsideAndApart (*page, page->getLocalBounds());
            expectTextShownWhole (*page);

            const auto full = render (editor, 1.0f);
            const float scale = editor.getScaling().scale;
            const auto area = editor.getLocalArea (&workspace, workspace.getLocalBounds()).toFloat() * scale;
            keepForInspection ({ full.image.getClippedImage (area.getSmallestIntegerContainer()), 1.0f }, name);

            // The scope's curve is drawn in LFO 1's themed colour.
            if (p.number == 0)
            {
                const Rendering logical { full.image, scale };
                auto& scope = controlTabsOf (editor).modulationPage.lfoPanel (0).scope;
                const auto lfoColour = Kelmora::ModUi::colourFor (Kelmora::ModUi::SourceKind::lfo);
                EXPECT_GT (countPixels (logical, editor.getLocalArea (&scope, scope.getLocalBounds().reduced (8)).toFloat(), 1.0f,
                                        [&] (juce::Colour c) { return c.getSaturation() > 0.4f && hueDistance (c, lfoColour) < 0.04f; }),
                           40);
            }
        }
    }
}

namespace
{
/** The areas of the window (in its coordinates) that may repaint on their
    own: the source displays, the step grids and the knobs' rings. */
std::vector<juce::Rectangle<int>> liveAreas (KelmoraAudioProcessorEditor& editor)
{
    std::vector<juce::Rectangle<int>> areas;

    forEachComponent (editor, [&] (juce::Component& c)
    {
        const bool live = dynamic_cast<Kelmora::ModUi::ScopeDisplay*> (&c) != nullptr
                          || dynamic_cast<Kelmora::ModUi::MiniDisplay*> (&c) != nullptr
                          || dynamic_cast<Kelmora::ModUi::StepGrid*> (&c) != nullptr
                          || (dynamic_cast<KelmoraMidi::LearnSlider*> (&c) != nullptr && dynamic_cast<Kelmora::LabeledSlider*> (c.getParentComponent()) != nullptr);

        if (live && c.isShowing())
            areas.push_back (editor.getLocalArea (&c, c.getLocalBounds()).getSmallestIntegerContainer().expanded (1));
    });

    return areas;
}

bool insideAny (juce::Rectangle<int> area, const std::vector<juce::Rectangle<int>>& regions)
{
    for (const auto& r : regions)
        if (r.contains (area))
            return true;

    return false;
}
} // namespace

TEST (ModulationWorkspaceRendering, OnlyLiveDisplaysRepaintAndNothingWhileSourcesRest)
{
    // A real window, out of reach of what other processes on the display do
    // to windows (a control rightly repaints when the pointer or the focus
    // comes or goes): what repaints is the window's own doing.
    EditorHarness h (EditorScaling::relaxed);
    auto& editor = h.open (1280, 940);
    h.showOutOfReach();
    auto& workspace = openExpandedWorkspace (h);
    const auto workspaceArea = editor.getLocalArea (&workspace, workspace.getLocalBounds()).getSmallestIntegerContainer();

    auto* recorder = new RepaintRecorder();
    editor.setCachedComponentImage (recorder);   // the window owns it
    OutsideActivity outside;
    editor.addMouseListener (&outside, true);

    // A round: a witness tick at 2 Hz comes round; every display, grid and
    // ring (30 or 60 Hz) has come round in each of its slots, many times a round.
    // A page shown takes the keyboard focus (the framework brings it to the
    // front with it), and with it the display's focus, which other processes
    // take and give back now and then, a focused control repainting each
    // time: the test lets go of it, so that focus reaches no control.
    const auto show = [&] (int page)
    {
        workspace.showTab (page);
        juce::Component::unfocusAllComponents();
    };

    for (const int page : { 0, Workspace::firstSequencerPage, Workspace::matrixPageNumber })
    {
        SCOPED_TRACE (page);
        show (page);

        // The sources move: only displays, grids and rings ask for paint
        // (once every tick came round and what the page's showing posted ran).
        ASSERT_TRUE (playThroughTicks (*h.processor, 2, 1));
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        outside.clear();
        recorder->areas.clear();
        ASSERT_TRUE (playThroughTicks (*h.processor, 2, 2));
        EXPECT_EQ (outside.events, 0) << "nothing from outside reached the window: " << outside.describe();

        const auto allowed = liveAreas (editor);
        int displayRepaints = 0;

        for (const auto& area : recorder->areas)
        {
            if (! area.intersects (workspaceArea))
                continue;

            ++displayRepaints;
            EXPECT_TRUE (insideAny (area, allowed)) << area.toString();
        }

        EXPECT_GT (displayRepaints, 10) << "the moving sources are drawn";
    }

    // With the sources at rest, a display repaints on every tick until its
    // window (6 s of the clock on a page, 3 s on a small display) holds
    // nothing but the still value: the first round in which nothing in the
    // workspace repaints comes once every window does. Then nothing does.
    show (0);
    TickWitness round (2);
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        recorder->areas.clear();
        return round.waitForCalls (1) && recorder->countWithin (workspaceArea) == 0;
    }, 60000)) << "the displays never came to rest";

    outside.clear();
    ASSERT_TRUE (round.waitForCalls (3));
    EXPECT_EQ (recorder->countWithin (workspaceArea), 0);
    EXPECT_EQ (outside.events, 0) << "nothing from outside reached the window: " << outside.describe();

    editor.removeMouseListener (&outside);
    editor.setCachedComponentImage (nullptr);
}

TEST (ModulationWorkspaceRendering, APanelThatChangesRepaintsOnlyTheControlsThatMoved)
{
    // The panels paint nothing and their tick never repaints them: when the
    // timing changes, the controls that appear, go or move repaint their own
    // areas, and the panel as a whole is not painted again.
    EditorHarness h (EditorScaling::relaxed);
    auto& editor = h.open (1280, 940);
    h.showOutOfReach();
    auto& workspace = openExpandedWorkspace (h);
    auto& panel = controlTabsOf (editor).modulationPage.lfoPanel (0);
    TickWitness round (2);   // in its slots, every tick of the window
    ASSERT_TRUE (round.waitForCalls (1));

    auto* recorder = new RepaintRecorder();
    editor.setCachedComponentImage (recorder);
    recorder->areas.clear();

    const auto inWindow = [&] (juce::Component& c) { return editor.getLocalArea (&c, c.getLocalBounds()).getSmallestIntegerContainer(); };
    const auto rateBefore = inWindow (panel.rateKnob);
    const auto panelArea = inWindow (panel);

    auto* mode = h.processor->getParameterState().getParameter (Kelmora::ParamIDs::lfoMode[0]);
    mode->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.divisionList.isShowing(); }, 60000));
    ASSERT_TRUE (round.waitForCalls (1));   // the panel's tick, and every other, after the change

    const auto covered = [&] (juce::Rectangle<int> target)
    {
        juce::RectangleList<int> union_;
        for (const auto& a : recorder->areas)
            union_.add (a);
        return union_.containsRectangle (target);
    };

    EXPECT_TRUE (covered (rateBefore)) << "the rate knob's old place";
    EXPECT_TRUE (covered (inWindow (panel.divisionList)));
    EXPECT_TRUE (covered (inWindow (panel.feelList)));

    for (const auto& a : recorder->areas)
        EXPECT_FALSE (a.contains (panelArea)) << a.toString();

    juce::ignoreUnused (workspace);
    editor.setCachedComponentImage (nullptr);
}
