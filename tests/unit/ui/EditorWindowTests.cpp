// The editor window as a host opens and closes it, drawn under a real
// display: its size rules, the three scaling modes, the layout of every part,
// resizing through the corner, and what it looks like in each mode.

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/ThemeFixture.h"
#include "ui/controls/ControlTabs.h"

using namespace KelmoraTest;
using Bounds = juce::Rectangle<int>;
using Kelmora::EditorScaling;

namespace
{
juce::Component& waveformArea (KelmoraAudioProcessorEditor& editor)
{
    return *findComponent<Kelmora::SampleWaveformPanel> (editor, [] (auto&) { return true; });
}

/** Logical bounds of the parts of the window, as laid out. */
struct Geometry
{
    int banner;
    Bounds logo;
    Bounds loadSample, clear, sampleLabel, load, save, init, undoRedo, settings, help, bannerToggle;
    Bounds waveform, firstKnob, lastKnob, tabs, status, limiter, workspaceToggle;
};

Geometry measure (KelmoraAudioProcessorEditor& editor)
{
    Geometry g;
    g.banner = juce::jmin (editor.getScaling().logicalBounds.getHeight(), editor.getBannerHeight());
    g.logo = editor.getLogoBounds();
    g.loadSample = findButton (editor, "LOAD SAMPLE")->getBounds();
    g.clear = findButton (editor, "CLEAR")->getBounds();
    g.sampleLabel = findLabel (editor, "Sample name")->getBounds();
    g.load = findButton (editor, "LOAD")->getBounds();
    g.save = findButton (editor, "SAVE")->getBounds();
    g.init = findButton (editor, "INIT")->getBounds();
    g.undoRedo = findButton (editor, "Undo / Redo")->getBounds();
    g.settings = findButton (editor, "Settings")->getBounds();
    g.help = findButton (editor, "Help")->getBounds();
    g.bannerToggle = findBannerToggle (editor)->getBounds();
    g.waveform = waveformArea (editor).getBounds();
    g.firstKnob = findKnob (editor, "COARSE")->getBounds();
    g.lastKnob = findKnob (editor, "MASTER")->getBounds();
    g.tabs = findComponent<Kelmora::ControlTabs> (editor, [] (auto&) { return true; })->getBounds();
    g.status = findLabel (editor, "Status")->getBounds();
    g.limiter = findLabel (editor, "Limiter")->getBounds();
    g.workspaceToggle = findComponent<juce::TextButton> (editor, [] (juce::TextButton& b)
                        { return b.getName().contains ("Modulation workspace"); })->getBounds();
    return g;
}

void expectGeometry (const Geometry& actual, const Geometry& expected)
{
    EXPECT_EQ (actual.banner, expected.banner);
    EXPECT_EQ (actual.logo, expected.logo);
    EXPECT_EQ (actual.loadSample, expected.loadSample);
    EXPECT_EQ (actual.clear, expected.clear);
    EXPECT_EQ (actual.sampleLabel, expected.sampleLabel);
    EXPECT_EQ (actual.load, expected.load);
    EXPECT_EQ (actual.save, expected.save);
    EXPECT_EQ (actual.init, expected.init);
    EXPECT_EQ (actual.undoRedo, expected.undoRedo);
    EXPECT_EQ (actual.settings, expected.settings);
    EXPECT_EQ (actual.help, expected.help);
    EXPECT_EQ (actual.bannerToggle, expected.bannerToggle);
    EXPECT_EQ (actual.waveform, expected.waveform);
    EXPECT_EQ (actual.firstKnob, expected.firstKnob);
    EXPECT_EQ (actual.lastKnob, expected.lastKnob);
    EXPECT_EQ (actual.tabs, expected.tabs);
    EXPECT_EQ (actual.status, expected.status);
    EXPECT_EQ (actual.limiter, expected.limiter);
    EXPECT_EQ (actual.workspaceToggle, expected.workspaceToggle);
}

// The logo is the 1584 x 458 banner picture scaled by the smallest of
// banner x 1.22 / 458, width x 0.7 / 1584 and 0.54, centred on the banner.

// 980 x 750 logical (COMPACT): banner 132, column 12..968, knob cells 106 wide.
const Geometry compactGeometry {
    132, { 212, -14, 557, 161 },
    { 14, 134, 126, 38 }, { 144, 134, 76, 38 }, { 230, 134, 340, 38 },
    { 580, 134, 64, 38 }, { 648, 134, 82, 38 }, { 734, 134, 54, 38 },
    { 804, 134, 38, 38 }, { 846, 134, 38, 38 }, { 888, 134, 38, 38 }, { 930, 134, 38, 38 },
    { 12, 174, 956, 146 }, { 15, 327, 100, 116 }, { 15 + 8 * 106, 327, 100, 116 },
    { 12, 449, 956, 271 }, { 16, 723, 790, 27 }, { 814, 723, 150, 27 }, { 930, 447, 38, 38 },
};

// 1280 x 940 logical (RELAXED): banner 183, column 12..1268, knob cells 139 wide.
const Geometry relaxedGeometry {
    183, { 254, -20, 772, 223 },
    { 14, 185, 126, 38 }, { 144, 185, 76, 38 }, { 230, 185, 640, 38 },
    { 880, 185, 64, 38 }, { 948, 185, 82, 38 }, { 1034, 185, 54, 38 },
    { 1104, 185, 38, 38 }, { 1146, 185, 38, 38 }, { 1188, 185, 38, 38 }, { 1230, 185, 38, 38 },
    { 12, 225, 1256, 146 }, { 15, 378, 133, 116 }, { 15 + 8 * 139, 378, 133, 116 },
    { 12, 500, 1256, 410 }, { 16, 913, 1090, 27 }, { 1114, 913, 150, 27 }, { 1230, 498, 38, 38 },
};

// CLASSIC at 1200 x 1080: banner 220, column 12..1188, knob cells 130 wide.
const Geometry classic1200x1080 {
    220, { 180, -11, 840, 243 },
    { 14, 222, 126, 38 }, { 144, 222, 76, 38 }, { 230, 222, 560, 38 },
    { 800, 222, 64, 38 }, { 868, 222, 82, 38 }, { 954, 222, 54, 38 },
    { 1024, 222, 38, 38 }, { 1066, 222, 38, 38 }, { 1108, 222, 38, 38 }, { 1150, 222, 38, 38 },
    { 12, 262, 1176, 146 }, { 15, 415, 124, 116 }, { 15 + 8 * 130, 415, 124, 116 },
    { 12, 537, 1176, 513 }, { 16, 1053, 1010, 27 }, { 1034, 1053, 150, 27 }, { 1150, 535, 38, 38 },
};

// CLASSIC at 1500 x 900: banner 132 + 88 x 150 / 330 = 172, knob cells 164 wide.
const Geometry classic1500x900 {
    172, { 387, -19, 726, 210 },
    { 14, 174, 126, 38 }, { 144, 174, 76, 38 }, { 230, 174, 860, 38 },
    { 1100, 174, 64, 38 }, { 1168, 174, 82, 38 }, { 1254, 174, 54, 38 },
    { 1324, 174, 38, 38 }, { 1366, 174, 38, 38 }, { 1408, 174, 38, 38 }, { 1450, 174, 38, 38 },
    { 12, 214, 1476, 146 }, { 15, 367, 158, 116 }, { 15 + 8 * 164, 367, 158, 116 },
    { 12, 489, 1476, 381 }, { 16, 873, 1310, 27 }, { 1334, 873, 150, 27 }, { 1450, 487, 38, 38 },
};
} // namespace

//==============================================================================
TEST (EditorWindow, OpensAtTheStoredSizeAndKeepsItWhenClosed)
{
    struct Case
    {
        int mode;
        int openWidth, openHeight;   // the stored size, as the window opens with it
        int width, height;           // a later size
        juce::String kept;
    };

    const Case cases[] {
        { EditorScaling::classic, 1300, 900, 1400, 950, "1400,950\r\n" },
        // The stored width and the design aspect ratio: 1300 x 940 / 1280 = 954.7.
        { EditorScaling::relaxed, 1300, 955, 1400, 1028, "1400,1028\r\n" },
        { EditorScaling::compact, 1300, 995, 1400, 1071, "1400,1071\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        EditorHarness h (c.mode);
        const auto sizeFile = Kelmora::EditorSizePersistence::settingsFile ("Kelmora");
        sizeFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (sizeFile.replaceWithText ("1300,900"));

        auto& editor = h.open();
        EXPECT_EQ (editor.getWidth(), c.openWidth);
        EXPECT_EQ (editor.getHeight(), c.openHeight);

        // On screen, the window posts a re-size to the size it went on screen
        // with; a host that sizes the window itself before that runs gets the
        // stored size back.
        const ScopedDesktopWindow shown (editor, editor.getBounds());
        editor.setSize (1100, 800);
        flushPostedCalls();
        EXPECT_EQ (editor.getWidth(), c.openWidth);
        EXPECT_EQ (editor.getHeight(), c.openHeight);

        editor.setSize (1500, 1000);
        EXPECT_EQ (h.processor->getLastEditorWidth(), 1500);

        // The size kept for the next window stays inside the limits.
        editor.setSize (400, 5000);
        EXPECT_EQ (h.processor->getLastEditorWidth(), 980);
        EXPECT_EQ (h.processor->getLastEditorHeight(), 2160);
        editor.setSize (c.width, c.height);
        h.closeEditor();

        juce::MemoryBlock bytes;
        ASSERT_TRUE (sizeFile.loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString(), c.kept);
    }
}

TEST (EditorWindow, AWindowClosedBeforeItsDelayedResizeRunsIsLeftAlone)
{
    EditorHarness h;

    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor->createEditor());
        const ScopedDesktopWindow shown (*editor, { 0, 0, 1120, 850 });
        editor.reset();
    }

    // The re-sizes posted by the three windows as they went on screen find them gone.
    flushPostedCalls();
    auto& editor = h.open();
    EXPECT_GT (editor.getWidth(), 0);
}

TEST (EditorWindow, ResizesItselfOnlyOnceOnScreen)
{
    // Until a host has embedded the window, the framework may run the
    // plug-in's posted calls on a thread of its own: a window that resized
    // itself from there would reach into the host's window from outside the
    // host's message thread. So the size a host gives it before showing it stays.
    EditorHarness h (EditorScaling::classic);
    h.processor->setLastEditorSize (1234, 876);
    std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor->createEditor());
    ASSERT_EQ (editor->getWidth(), 1234);

    editor->setSize (1100, 800);
    flushPostedCalls();
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 800);

    // On screen, a host that sizes the window itself once it is open gets the
    // size the window went on screen with back when the message loop runs.
    const ScopedDesktopWindow shown (*editor, { 0, 0, 1150, 820 });
    editor->setSize (1000, 760);
    flushPostedCalls();
    EXPECT_EQ (editor->getWidth(), 1150);
    EXPECT_EQ (editor->getHeight(), 820);
}

TEST (EditorWindow, WithoutASizeFileTheHostsSizeIsKept)
{
    EditorHarness h (EditorScaling::classic);
    h.processor->setLastEditorSize (1234, 876);

    auto& editor = h.open();
    EXPECT_EQ (editor.getWidth(), 1234);
    EXPECT_EQ (editor.getHeight(), 876);
}

//==============================================================================
TEST (EditorWindow, GeometryInEveryScalingMode)
{
    struct Case
    {
        const char* what;
        int mode;
        int width, height;
        float scale;
        const Geometry* expected;
    };

    const Case cases[] {
        { "COMPACT at its design size", EditorScaling::compact, 980, 750, 1.0f, &compactGeometry },
        { "COMPACT at twice the size", EditorScaling::compact, 1960, 1500, 2.0f, &compactGeometry },
        { "COMPACT at the largest size", EditorScaling::compact, 3200, 2449, 3200.0f / 980.0f, &compactGeometry },
        { "RELAXED at its design size", EditorScaling::relaxed, 1280, 940, 1.0f, &relaxedGeometry },
        { "RELAXED at 1.25", EditorScaling::relaxed, 1600, 1175, 1.25f, &relaxedGeometry },
        { "CLASSIC at 1200 x 1080", EditorScaling::classic, 1200, 1080, 1.0f, &classic1200x1080 },
        { "CLASSIC at 1500 x 900", EditorScaling::classic, 1500, 900, 1.0f, &classic1500x900 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorHarness h (c.mode);
        auto& editor = h.open (c.width, c.height);
        ASSERT_EQ (editor.getWidth(), c.width);
        ASSERT_EQ (editor.getHeight(), c.height);

        const auto& scaling = editor.getScaling();
        EXPECT_FLOAT_EQ (scaling.scale, c.scale);
        EXPECT_EQ (scaling.logicalBounds,
                   EditorScaling::isScaledMode (c.mode) ? EditorScaling::designBounds (c.mode) : editor.getLocalBounds());

        expectGeometry (measure (editor), *c.expected);

        // Every part is drawn through the one scale; the corner resizer stays in real pixels.
        auto* loadSample = findButton (editor, "LOAD SAMPLE");
        EXPECT_EQ (loadSample->getBoundsInParent(), c.expected->loadSample.toFloat().transformedBy (
                       juce::AffineTransform::scale (c.scale)).getSmallestIntegerContainer());

        auto* corner = findComponent<juce::ResizableCornerComponent> (editor, [] (auto&) { return true; });
        ASSERT_NE (corner, nullptr);
        EXPECT_TRUE (corner->getTransform().isIdentity());
        EXPECT_EQ (corner->getBounds(), Bounds (c.width - 18, c.height - 18, 18, 18));
    }
}

TEST (EditorWindow, BannerHeightsFollowTheLogicalHeight)
{
    struct Case
    {
        int mode, width, height;
        int expanded, collapsed;
    };

    const Case cases[] {
        { EditorScaling::compact, 1960, 1500, 132, 69 },
        { EditorScaling::relaxed, 2000, 1469, 183, 95 },
        { EditorScaling::classic, 1200, 1080, 220, 114 },
        { EditorScaling::classic, 1200, 2000, 220, 114 },
        { EditorScaling::classic, 1200, 750, 132, 69 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.width) + "x" + juce::String (c.height));
        EditorHarness h (c.mode);
        auto& editor = h.open (c.width, c.height);
        EXPECT_EQ (editor.getExpandedBannerHeight(), c.expanded);
        EXPECT_EQ (editor.getBannerHeight(), c.expanded);

        editor.setBannerCollapsed (true);
        h.tick (9);
        EXPECT_EQ (editor.getBannerHeight(), c.collapsed);
    }
}

TEST (EditorWindow, WorkspaceAndSmallLogoMoveTheRows)
{
    EditorHarness h (EditorScaling::compact);
    auto& editor = h.open (980, 750);

    // A small logo collapses the banner at once and gives the toggle's place to the sample name.
    h.processor->getTheme().setSmallLogo (true);
    EXPECT_FALSE (findBannerToggle (editor)->isVisible());
    EXPECT_EQ (editor.getBannerHeight(), 69);
    EXPECT_EQ (findButton (editor, "Help")->getBounds(), Bounds (930, 71, 38, 38));
    EXPECT_EQ (h.sampleName().getBounds(), Bounds (230, 71, 340 + 42, 38));
    EXPECT_EQ (findKnob (editor, "COARSE")->getBounds(), Bounds (15, 264, 100, 116));
    EXPECT_EQ (editor.getLogoBounds(), Bounds (345, -8, 291, 84));

    // Switched off again, the banner opens over nine ticks.
    h.processor->getTheme().setSmallLogo (false);
    EXPECT_TRUE (findBannerToggle (editor)->isVisible());
    h.tick (8);
    EXPECT_LT (editor.getBannerHeight(), 132);
    h.tick();
    EXPECT_EQ (editor.getBannerHeight(), 132);

    // The workspace toggle shows only on the MODULATION page; expanded, the
    // waveform folds away and the rows below move up by 150.
    auto* toggle = findComponent<juce::TextButton> (editor, [] (juce::TextButton& b) { return b.getName() == "Expand the Modulation workspace"; });
    ASSERT_NE (toggle, nullptr);
    h.tick();
    EXPECT_FALSE (toggle->isVisible());

    auto* tabs = findComponent<Kelmora::ControlTabs> (editor, [] (auto&) { return true; });
    tabs->setCurrentTabIndex (4);
    h.tick();
    EXPECT_TRUE (toggle->isVisible());
    EXPECT_TRUE (editor.isWorkspaceExpandableTabSelected());

    toggle->triggerClick();
    ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());   // the click is posted
    EXPECT_EQ (toggle->getButtonText(), "v");
    EXPECT_EQ (toggle->getName(), "Contract the Modulation workspace");
    h.tick (8);
    EXPECT_FLOAT_EQ (editor.getWorkspaceExpansion(), 1.0f);
    EXPECT_EQ (findKnob (editor, "COARSE")->getBounds(), Bounds (15, 327 - 150, 100, 116));
    EXPECT_EQ (tabs->getBounds(), Bounds (12, 449 - 150, 956, 271 + 150));

    // Another page: the waveform comes back though the toggle stays expanded.
    tabs->setCurrentTabIndex (1);
    h.tick (8);
    EXPECT_FALSE (toggle->isVisible());
    EXPECT_FLOAT_EQ (editor.getWorkspaceExpansion(), 0.0f);
    EXPECT_EQ (findKnob (editor, "COARSE")->getBounds(), Bounds (15, 327, 100, 116));
    tabs->setCurrentTabIndex (4);
    h.tick (8);
    EXPECT_FLOAT_EQ (editor.getWorkspaceExpansion(), 1.0f);
}

//==============================================================================
TEST (EditorWindow, CornerResizeKeepsTheAspectRatioInScaledModesAndReflowsInClassic)
{
    struct Case
    {
        int mode;
        double aspect;   // 0: free
    };

    for (const Case c : { Case { EditorScaling::compact, 980.0 / 750.0 },
                          Case { EditorScaling::relaxed, 1280.0 / 940.0 },
                          Case { EditorScaling::classic, 0.0 } })
    {
        SCOPED_TRACE (c.mode);
        EditorHarness h (c.mode);
        auto& editor = h.open (1100, c.aspect > 0.0 ? juce::roundToInt (1100 / c.aspect) : 800);
        h.showOnDesktop();

        auto* corner = findComponent<juce::ResizableCornerComponent> (editor, [] (auto&) { return true; });
        ASSERT_NE (corner, nullptr);
        const auto grip = corner->getLocalBounds().getCentre();

        // Drag the corner in steps, as a user would.
        h.mouse.press (*corner, grip);

        for (const auto step : { juce::Point<int> (40, 5), juce::Point<int> (120, 10), juce::Point<int> (260, -20), juce::Point<int> (-90, 60) })
        {
            h.mouse.dragTo (*corner, grip + step);

            if (c.aspect > 0.0)
            {
                EXPECT_NEAR ((double) editor.getWidth() / (double) editor.getHeight(), c.aspect, 0.002);
            }

            const auto& scaling = editor.getScaling();

            if (c.aspect > 0.0)
            {
                EXPECT_NEAR (scaling.scale, (float) editor.getWidth() / (float) scaling.logicalBounds.getWidth(), 0.002f);
            }
            else
            {
                // CLASSIC reflows: no transform, the logical area is the window.
                EXPECT_EQ (scaling.scale, 1.0f);
                EXPECT_EQ (scaling.logicalBounds, editor.getLocalBounds());
                EXPECT_EQ (findLabel (editor, "Status")->getBottom(), editor.getHeight());
                EXPECT_EQ (findKnob (editor, "MASTER")->getRight(), 15 + 8 * ((editor.getWidth() - 24) / 9) + (editor.getWidth() - 24) / 9 - 6);
            }

            // The corner follows the window.
            EXPECT_EQ (corner->getBounds(), Bounds (editor.getWidth() - 18, editor.getHeight() - 18, 18, 18));
        }

        h.mouse.release (*corner, corner->getLocalBounds().getCentre());

        // A host asking for a size goes through the same rules.
        auto asked = Bounds (0, 0, 2000, 1000);
        editor.getConstrainer()->checkBounds (asked, editor.getBounds(), editor.getParentMonitorArea(), false, false, true, true);

        if (c.aspect > 0.0)
        {
            EXPECT_NEAR ((double) asked.getWidth() / (double) asked.getHeight(), c.aspect, 0.002);
        }
        else
        {
            EXPECT_EQ (asked.getWidth(), 2000);
        }
    }
}

TEST (EditorWindow, ChangingTheScalingModeReconfiguresTheOpenWindow)
{
    EditorHarness h (EditorScaling::classic);
    auto& editor = h.open (1500, 900);
    EXPECT_EQ (editor.getScaling().scale, 1.0f);

    h.processor->getTheme().setScalingMode (EditorScaling::compact);
    EXPECT_EQ (editor.getWidth(), 1500);
    EXPECT_EQ (editor.getHeight(), 1148);   // 1500 x 750 / 980 = 1147.96
    EXPECT_NEAR (editor.getScaling().scale, 1500.0f / 980.0f, 1.0e-4f);
    EXPECT_EQ (editor.getScaling().logicalBounds, Bounds (0, 0, 980, 750));
    EXPECT_EQ (findButton (editor, "LOAD SAMPLE")->getBounds(), compactGeometry.loadSample);

    // Limits of the scaled mode: 980 .. 3200 wide at the fixed aspect.
    auto* constrainer = editor.getConstrainer();
    // One under 750: the narrowest window, 980 x 750, is itself on the ratio.
    EXPECT_EQ (constrainer->getMinimumHeight(), 749);
    EXPECT_EQ (constrainer->getMaximumHeight(), 2449);

    h.processor->getTheme().setScalingMode (EditorScaling::relaxed);
    EXPECT_EQ (editor.getHeight(), 1102);   // 1500 x 940 / 1280 = 1101.6
    EXPECT_EQ (constrainer->getMinimumHeight(), 720);
    EXPECT_EQ (constrainer->getMaximumHeight(), 2350);

    h.processor->getTheme().setScalingMode (EditorScaling::classic);
    EXPECT_EQ (constrainer->getFixedAspectRatio(), 0.0);
    EXPECT_EQ (constrainer->getMaximumHeight(), 2160);
    editor.setSize (1200, 1080);
    expectGeometry (measure (editor), classic1200x1080);
}

TEST (EditorWindow, UnscaledChildrenKeepRealPixels)
{
    for (const int mode : { EditorScaling::compact, EditorScaling::relaxed, EditorScaling::classic })
    {
        SCOPED_TRACE (mode);
        EditorHarness h (mode);
        auto& editor = h.open (1960, 1500);

        juce::Component realPixels;
        realPixels.getProperties().set (EditorScaling::unscaledProperty(), true);
        editor.addAndMakeVisible (realPixels);
        editor.resized();

        EXPECT_TRUE (realPixels.getTransform().isIdentity());
        EXPECT_EQ (findButton (editor, "LOAD SAMPLE")->getTransform().isIdentity(), mode == EditorScaling::classic);

        // The help tooltip window is one of them.
        h.button ("Help").triggerClick();
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        ASSERT_NE (editor.getHelpTooltipWindow(), nullptr);
        EXPECT_TRUE (editor.getHelpTooltipWindow()->getTransform().isIdentity());
        editor.removeChildComponent (&realPixels);
    }
}
