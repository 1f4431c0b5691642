// The control tab container: its headers and their right button, the page
// background, and the integer layout helpers the pages share.

#include <gtest/gtest.h>

#include "core/ParamIDs.h"
#include "core/PluginProcessor.h"
#include "support/RenderProbe.h"
#include "support/SyntheticMouse.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "support/ParameterTestProcessor.h"
#include "ui/EditorHosts.h"
#include "ui/KelmLookAndFeel.h"
#include "ui/controls/ControlTabs.h"

#include <memory>

namespace ParamIDs = Kelmora::ParamIDs;

using namespace KelmoraTest;

namespace
{
using Bounds = juce::Rectangle<int>;

/** A row of plain components standing in for knobs and buttons. */
struct Controls
{
    // An empty visible list shows all the controls. A list that is given needs at least count
    // entries, because it is indexed without a range check.
    explicit Controls (int count, std::vector<bool> visible = {})
    {
        for (int i = 0; i < count; ++i)
        {
            items.push_back (std::make_unique<juce::Component>());
            // The x offset gives each control bounds of its own, so a control that was skipped can
            // be told from one that received another's bounds.
            items.back()->setBounds (1000 + i, 1000, 7, 7);   // recognisable "untouched" bounds
            // A juce::Component starts hidden, so visibility is set even for the controls that are
            // meant to show.
            items.back()->setVisible (visible.empty() || visible[(size_t) i]);
        }
    }

    // The pointers don't own anything: they are valid while this Controls lives and its items stay
    // in place.
    std::vector<juce::Component*> pointers() const
    {
        std::vector<juce::Component*> p;

        for (auto& item : items)
            p.push_back (item.get());

        return p;
    }

    Bounds bounds (size_t i) const { return items[i]->getBounds(); }

    std::vector<std::unique_ptr<juce::Component>> items;
};
} // namespace

//==============================================================================
TEST (PageLayout, CentredRowOverATableOfSizes)
{
    struct Case
    {
        const char* what;
        int count;
        std::vector<bool> visible;
        Bounds area;
        int maxCellWidth, maxCellHeight;
        // Hidden controls need an entry too, because the check below walks this list and compares
        // by index.
        std::vector<Bounds> expected;   // for every control, visible or not
    };

    // The starting bounds the Controls constructor gives to items 0, 1 and 2; a control the layout
    // skips must still have them.
    const Bounds untouched0 (1000, 1000, 7, 7), untouched1 (1001, 1000, 7, 7), untouched2 (1002, 1000, 7, 7);

    // The expected numbers follow from one rule: a cell is the area's width divided by the visible
    // controls, capped at the maximum, the row is centred, and each control sits 4 px in from the
    // sides of its cell and 2 px from top and bottom. In the first case 700 / 3 = 233 is capped to
    // 210, the row is 630 wide and starts at (700 - 630) / 2 = 35, so the first control is at x =
    // 39 with width 202. In the second, 500 / 3 truncates to 166, the row is 498 and starts at 10
    // + 1.
    const Case cases[] {
        { "three knobs, cells at their widest, row centred",
          3, {}, { 0, 0, 700, 260 }, 210, 220,
          { { 39, 22, 202, 216 }, { 249, 22, 202, 216 }, { 459, 22, 202, 216 } } },
        { "cells narrower than the maximum: the area divided, truncating",
          3, {}, { 10, 5, 500, 100 }, 400, 220,
          { { 15, 7, 158, 96 }, { 181, 7, 158, 96 }, { 347, 7, 158, 96 } } },
        { "an odd remainder is split towards the left",
          2, {}, { 0, 0, 101, 50 }, 40, 30,
          { { 14, 12, 32, 26 }, { 54, 12, 32, 26 } } },
        { "hidden controls take no cell and keep their bounds",
          3, { true, false, true }, { 0, 0, 600, 120 }, 150, 120,
          { { 154, 2, 142, 116 }, untouched1, { 304, 2, 142, 116 } } },
        { "all hidden: nothing moves",
          3, { false, false, false }, { 0, 0, 600, 120 }, 150, 120,
          { untouched0, untouched1, untouched2 } },
        { "cells too small for the insets collapse to empty, not negative",
          2, {}, { 0, 0, 10, 3 }, 100, 100,
          { { 4, 2, 0, 0 }, { 9, 2, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Controls controls (c.count, c.visible);
        Kelmora::layoutCentredRow (controls.pointers(), c.area, c.maxCellWidth, c.maxCellHeight);

        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (controls.bounds (i), c.expected[i]) << "control " << i;
    }

    // Missing controls are skipped like hidden ones.
    Controls two (2);
    auto pointers = two.pointers();
    // The null goes between the two controls. If it took a cell, the 400 px would be split in
    // three and the second control would not start at 204.
    pointers.insert (pointers.begin() + 1, nullptr);
    Kelmora::layoutCentredRow (pointers, { 0, 0, 400, 100 }, 200, 100);
    EXPECT_EQ (two.bounds (0), Bounds (4, 2, 192, 96));
    EXPECT_EQ (two.bounds (1), Bounds (204, 2, 192, 96));
}

TEST (PageLayout, ButtonsBelowControlsOverATableOfSizes)
{
    struct Case
    {
        // Names the case in the failure output through SCOPED_TRACE.
        const char* what;
        Bounds control;
        bool controlVisible;
        Bounds strip;
        int maxButtonWidth;
        Bounds expected;
    };

    // The width is the control's less 16, kept between 40 and maxButtonWidth, and centred on the
    // control. The height is 24 or the strip's height if that is smaller. The top is the higher of
    // two places, 2 px below the control or flush with the strip's bottom, but not less than 0.
    // For the first case: 50 - 16 = 34 becomes 40, x = 100 + (50 - 40) / 2 = 105, and y is the
    // smaller of 130 + 2 = 132 and 160 - 24 = 136.
    const Case cases[] {
        { "a narrow knob gets a 40 px button", { 100, 10, 50, 120 }, true, { 0, 100, 800, 60 }, 194, { 105, 132, 40, 24 } },
        { "a wide knob: its width less 16, at most the maximum", { 0, 10, 300, 120 }, true, { 0, 100, 800, 60 }, 194, { 53, 132, 194, 24 } },
        { "a 57 px knob: 41 px", { 0, 0, 57, 100 }, true, { 0, 80, 800, 60 }, 194, { 8, 102, 41, 24 } },
        { "strip lower than the control: 2 px below the control", { 0, 0, 100, 100 }, true, { 0, 300, 800, 30 }, 194, { 8, 102, 84, 24 } },
        { "strip at the control: at the strip's bottom", { 0, 0, 100, 100 }, true, { 0, 60, 800, 30 }, 194, { 8, 66, 84, 24 } },
        { "a shallow strip sets the height", { 0, 0, 100, 100 }, true, { 0, 90, 800, 10 }, 194, { 8, 90, 84, 10 } },
        { "never above the top", { 0, -80, 100, 60 }, true, { 0, -40, 800, 20 }, 194, { 8, 0, 84, 20 } },
        { "a hidden control's button gets empty bounds", { 0, 0, 100, 100 }, false, { 0, 60, 800, 30 }, 194, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Component control, button;
        control.setBounds (c.control);
        control.setVisible (c.controlVisible);
        button.setVisible (true);
        // Bounds that are not empty to begin with, so the hidden control's case proves that the
        // button was emptied and not just left alone.
        button.setBounds (500, 500, 5, 5);

        Kelmora::layoutButtonsBelowControls ({ &control }, { &button }, c.strip, c.maxButtonWidth);
        EXPECT_EQ (button.getBounds(), c.expected);
    }

    // Pairs run to the shorter list; a missing button is skipped, a missing control empties its button.
    juce::Component a, b, buttonA, buttonC;
    // Without this the controls would count as hidden, as new components are, and buttonA would
    // get empty bounds.
    a.setVisible (true);
    b.setVisible (true);
    a.setBounds (0, 0, 100, 100);
    b.setBounds (100, 0, 100, 100);
    // A new component already has empty bounds, so buttonC needs others for the last check to mean
    // anything.
    buttonC.setBounds (9, 9, 9, 9);
    // Pair 1 is laid out, pair 2 has no button, pair 3 has no control and so empties buttonC, and
    // the fourth button has no partner in the shorter list. For buttonA, 2 px below the control is
    // 102, which is higher than the strip's bottom less the height, 130 - 24 = 106.
    Kelmora::layoutButtonsBelowControls ({ &a, &b, nullptr }, { &buttonA, nullptr, &buttonC, &buttonC }, { 0, 0, 300, 130 }, 194);
    EXPECT_EQ (buttonA.getBounds(), Bounds (8, 102, 84, 24));
    EXPECT_EQ (buttonC.getBounds(), Bounds (0, 0, 0, 0));
}

TEST (PageLayout, PanelBackgroundAtEveryScale)
{
    // The same points are probed at both scales: they are in the page's own units, not in pixels
    // of the image.
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        juce::Component page;
        page.setBounds (0, 0, 300, 200);
        const auto image = renderWith (300, 200, scale, [&] (juce::Graphics& g) { Kelmora::paintPanel (g, page); });
        keepForInspection (image, "panel-x" + juce::String (scale));

        EXPECT_EQ (image.at (2.0f, 100.0f).getAlpha(), 0) << "4 px margin";
        // This point is inside the 4 px margin on both axes, so a panel with square corners would
        // cover it.
        EXPECT_EQ (image.at (5.0f, 5.0f).getAlpha(), 0) << "rounded corner";
        EXPECT_EQ (image.at (150.0f, 100.0f).getAlpha(), 255);

        // The gradient runs from the lighter top-left to the darker bottom-right.
        EXPECT_GT (image.at (20.0f, 20.0f).getBrightness(), image.at (280.0f, 180.0f).getBrightness());
        // A faint blue outline on the panel's edge.
        EXPECT_GT (image.at (4.2f, 100.0f).getBlue(), image.at (12.0f, 100.0f).getBlue());
    }
}

//==============================================================================
class ControlTabsTest : public ::testing::Test
{
protected:
    ControlTabsTest()
    {
        // Built in the body, once the members are ready: the tabs use the processor's parameter
        // state, and the host is made from the processor.
        tabs = std::make_unique<Kelmora::ControlTabs> (processor.getParameterState(), Kelmora::controlTabsHost (processor));
        tabs->setLookAndFeel (&lookAndFeel);
    }

    ~ControlTabsTest() override
    {
        // The tabs let go of the look and feel before either is destroyed, since JUCE asserts when
        // a LookAndFeel is deleted while something still refers to it.
        tabs->setLookAndFeel (nullptr);
        tabs.reset();
    }

    // The index must be that of an existing tab: getTabButton returns nullptr outside the range,
    // and the result is dereferenced here.
    juce::TabBarButton& header (int index) { return *tabs->getTabbedButtonBar().getTabButton (index); }

    // Declared first, so it is in place before the processor is constructed and is destroyed after
    // it.
    ScopedFreshHome home;
    KelmoraAudioProcessor processor;
    Kelmora::KelmLookAndFeel lookAndFeel;
    std::unique_ptr<Kelmora::ControlTabs> tabs;
    SyntheticMouse mouse;
};

TEST_F (ControlTabsTest, FiveSectionsWithTheirHeaders)
{
    const char* names[] { "ENGINE", "FILTER", "DELAY", "REVERB", "MODULATION" };
    // An assertion that ends the test, because the calls to header() below would dereference null
    // if tabs were missing.
    ASSERT_EQ (tabs->getNumTabs(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (tabs->getTabNames()[i], names[i]);
        EXPECT_EQ (tabs->getTabBackgroundColour (i), juce::Colour (0xff0a0d1b));
        EXPECT_NE (tabs->getTabContentComponent (i), nullptr);
    }

    EXPECT_EQ (header (0).getTooltip(), "Playback engine. Right-click this header to randomise the currently selected Granular or Spectral engine settings.");
    EXPECT_EQ (header (1).getTooltip(), "Filter. Right-click this header to randomise its settings; Cutoff is constrained to the central 40-60% of its parameter range.");
    EXPECT_EQ (header (2).getTooltip(), "Delay. Right-click this header to randomise delay settings.");
    EXPECT_EQ (header (3).getTooltip(), "Reverb. Right-click this header to randomise settings for the currently selected algorithmic/convolution engine.");
    EXPECT_EQ (header (4).getTooltip(), "Modulation. Right-click this header to randomise the matrix. External sources are only included when an external source is already in use.");

    EXPECT_EQ (tabs->getTabBarDepth(), 34);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 0);
    EXPECT_EQ (tabs->getOrientation(), juce::TabbedButtonBar::TabsAtTop);
}

TEST_F (ControlTabsTest, OnlyALeftClickOnAHeaderSwitchesThePage)
{
    ScopedDesktopWindow shown (*tabs, { 60, 60, 956, 360 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    // Page 2 is brought to the front first, so a wrong switch by the right-click on header 1 would
    // show as a change of index.
    mouse.clickCentre (header (2));
    EXPECT_EQ (tabs->getCurrentTabIndex(), 2);

    mouse.clickCentre (header (1), SyntheticMouse::right);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 2) << "a right-click randomises, it does not switch";

    // Where the platform counts a control-click as a popup click (macOS), it does not switch either.
    const bool controlClickIsPopup = juce::ModifierKeys (SyntheticMouse::left | juce::ModifierKeys::ctrlModifier).isPopupMenu();
    mouse.clickCentre (header (4), SyntheticMouse::left, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (tabs->getCurrentTabIndex(), controlClickIsPopup ? 2 : 4);
    // Where a control-click is an ordinary click, page 4 is now in front; this brings both
    // platforms back to the same state.
    tabs->setCurrentTabIndex (2);

    auto* page = tabs->getCurrentContentComponent();
    ASSERT_NE (page, nullptr);
    // The right button on the page itself, not on a header, must leave both the index and the page
    // component as they were.
    mouse.clickCentre (*page, SyntheticMouse::right);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 2);
    EXPECT_EQ (tabs->getCurrentContentComponent(), page);

    mouse.clickCentre (header (3));
    EXPECT_EQ (tabs->getCurrentTabIndex(), 3);
}

TEST_F (ControlTabsTest, ARightClickOnAHeaderRandomisesItsSectionAsOneStep)
{
    ScopedDesktopWindow shown (*tabs, { 60, 60, 956, 360 });
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());

    struct Case
    {
        int header;
        const char* transaction;
        const char* moved;   // a parameter that section owns
    };

    // The ENGINE case expects the Granular name, so it relies on a new processor starting with
    // that engine selected.
    const Case cases[] {
        { 1, "Randomise Filter", ParamIDs::layer1::filter::cutoff },
        { 2, "Randomise Delay", ParamIDs::layer1::delay::mix },
        { 3, "Randomise Reverb", ParamIDs::layer1::reverb::mix },
        { 4, "Randomise Modulation Matrix", ParamIDs::modSlotEnabled[0] },
        { 0, "Randomise Granular Engine", ParamIDs::layer1::grain::position },
    };

    for (const auto& c : cases)
    {
        // Read afresh for each case, as the count keeps growing from one click to the next.
        const int counter = processor.getRandomiser().actionCount();
        const float before = processor.getParameterState().getParameter (c.moved)->getValue();

        mouse.clickCentre (header (c.header), SyntheticMouse::right);

        // Exactly one more action, under the section's own name in the undo history, shows that
        // the whole section was changed as a single step.
        EXPECT_EQ (processor.getRandomiser().actionCount(), counter + 1) << c.transaction;
        EXPECT_EQ (processor.getUndoManager().getUndoDescription(), juce::String (c.transaction));
        EXPECT_NE (processor.getParameterState().getParameter (c.moved)->getValue(), before) << c.transaction;
        EXPECT_EQ (tabs->getCurrentTabIndex(), 0) << "the ENGINE page stays in front";
    }

    // A left click only switches.
    const int counter = processor.getRandomiser().actionCount();
    mouse.clickCentre (header (2));
    EXPECT_EQ (processor.getRandomiser().actionCount(), counter);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 2);
}

TEST (ControlTabs, BuiltWithoutAProcessor)
{
    // A parameter state and a Host of plain functions are all the container needs.
    ParameterTestProcessor parameters;
    std::vector<int> called;

    Kelmora::ControlTabs::Host host;
    host.randomiseEngine = [&] { called.push_back (0); };
    host.randomiseFilter = [&] { called.push_back (1); };
    host.randomiseDelay = [&] { called.push_back (2); };
    host.randomiseReverb = [&] { called.push_back (3); };
    host.randomiseMatrix = [&] { called.push_back (4); };

    // The pages' modulation record on the same bare state, without live sources.
    auto modulation = std::make_shared<Kelmora::ModUi::Context>();
    // A plain address, not a share in ownership: the state must stay alive as long as the context
    // is used.
    modulation->parameters = &parameters.parameters;
    host.pages.modulation = modulation;

    Kelmora::KelmLookAndFeel lookAndFeel;
    Kelmora::ControlTabs tabs (parameters.parameters, host);
    tabs.setLookAndFeel (&lookAndFeel);

    {
        ScopedDesktopWindow shown (tabs, { 60, 60, 956, 360 });
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        SyntheticMouse mouse;

        // The order is deliberately not ascending, so the recorded numbers must come from the
        // header that was clicked and not from a running count. Comparing the whole list also
        // catches a randomiser that is called twice or not at all.
        for (const int i : { 3, 0, 4, 1, 2 })
            mouse.clickCentre (*tabs.getTabbedButtonBar().getTabButton (i), SyntheticMouse::right);

        EXPECT_EQ (called, (std::vector<int> { 3, 0, 4, 1, 2 })) << "each header calls its own section's randomiser";

        // A host without randomisers: the right-click does nothing.
        Kelmora::ControlTabs::Host withoutRandomisers;
        // The pages keep their modulation record; just the randomise functions are left unset.
        withoutRandomisers.pages = host.pages;
        Kelmora::ControlTabs bare (parameters.parameters, withoutRandomisers);
        bare.setLookAndFeel (&lookAndFeel);
        // Placed at y = 460, below the first window, which ends at 60 + 360 = 420, so the two
        // don't overlap and the click reaches this one.
        ScopedDesktopWindow shownBare (bare, { 60, 460, 956, 360 });
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        // Header 1 is clicked while page 0 is in front, so the index check also shows that the
        // page did not switch.
        mouse.clickCentre (*bare.getTabbedButtonBar().getTabButton (1), SyntheticMouse::right);
        EXPECT_EQ (bare.getCurrentTabIndex(), 0);
        bare.setLookAndFeel (nullptr);
    }

    tabs.setLookAndFeel (nullptr);
}

TEST_F (ControlTabsTest, DrawnAsTheWindowShowsIt)
{
    tabs->setBounds (0, 0, 956, 300);
    // Selects FILTER, so header 1 is the one expected in cyan and header 3 stands for those not
    // selected.
    tabs->setCurrentTabIndex (1);

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = render (*tabs, scale);
        keepForInspection (image, "control-tabs-x" + juce::String (scale));

        // The header strip is 34 px deep; the page below it shows the panel.
        EXPECT_EQ (header (0).getHeight(), 34);
        // The middle of the 956 by 300 container, well below the header strip.
        EXPECT_GT (image.at (478.0f, 150.0f).getAlpha(), 250);

        // The selected header's name is drawn in the bright cyan, the others in white.
        auto brightest = [&] (juce::TabBarButton& b, bool wantCyan)
        {
            // Bounds in the tab bar serve as image coordinates because the bar sits at the
            // container's top left. The 4 px taken off each side keep the header's edges out of
            // the search.
            return largestPixel (image, b.getBoundsInParent().toFloat().reduced (4.0f), 0.5f, [wantCyan] (juce::Colour c)
            {
                // Cyan is judged by closeness of hue plus a minimum saturation, since hue means
                // little in a near-grey pixel; white is judged by low saturation alone.
                const bool wanted = wantCyan ? hueDistance (c, juce::Colour (0xff65eaff)) < 0.03f && c.getSaturation() > 0.4f
                                             : c.getSaturation() < 0.1f;
                // Pixels of the wrong colour count as 0, so the result is the brightest pixel of
                // the wanted colour, and a header without one fails the 0.85 threshold.
                return wanted ? c.getBrightness() : 0.0f;
            });
        };

        EXPECT_GT (brightest (header (1), true), 0.85f);
        EXPECT_GT (brightest (header (3), false), 0.85f);
    }
}
