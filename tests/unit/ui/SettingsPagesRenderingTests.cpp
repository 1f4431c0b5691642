// The UI, UPDATES and ABOUT pages (the logo mid-weave and finished) and the
// manual viewer, rendered in the real editor in every scaling mode (set
// KELMORA_TEST_IMAGES to a folder to keep the images for a look).

#include <gtest/gtest.h>

#include "support/EditorTestSupport.h"
#include "support/ManualViewProgram.h"
#include "ui/settings/InfoPages.h"
#include "ui/settings/ManualViewer.h"
#include "ui/settings/SettingsPanel.h"
#include "ui/settings/UiSettingsPage.h"

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

using namespace KelmoraTest;
using Kelmora::EditorScaling;

namespace
{
struct Mode
{
    const char* name;
    int mode;
    int width, height;
};

const Mode modes[] = {
    { "compact-980x750", EditorScaling::compact, 980, 750 },
    { "compact-1960x1500", EditorScaling::compact, 1960, 1500 },
    { "relaxed-1280x940", EditorScaling::relaxed, 1280, 940 },
    { "classic-980x750", EditorScaling::classic, 980, 750 },
    { "classic-1600x1000", EditorScaling::classic, 1600, 1000 },
};

Rendering snapshot (juce::Component& editor)
{
    return { editor.createComponentSnapshot (editor.getLocalBounds()), 1.0f };
}

bool isCyanText (juce::Colour px)
{
    return hueDistance (px, juce::Colour (0xff65eaff)) < 0.05f && px.getBrightness() > 0.6f;
}

#if JUCE_LINUX
/** The window's pixels as the X server shows them, embedded windows (the
    web view) included; invalid when the display cannot be read. */
juce::Image grabScreen (juce::Rectangle<int> area)
{
    struct XImageHead;   // read only through the library's own functions

    void* x11 = dlopen ("libX11.so.6", RTLD_NOW);

    if (x11 == nullptr)
        return {};

    using OpenDisplay = void* (*) (const char*);
    using DefaultRoot = unsigned long (*) (void*);
    using GetImage = XImageHead* (*) (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned long, int);
    using GetPixel = unsigned long (*) (XImageHead*, int, int);
    using Destroy = int (*) (XImageHead*);
    using CloseDisplay = int (*) (void*);

    auto openDisplay = (OpenDisplay) dlsym (x11, "XOpenDisplay");
    auto defaultRoot = (DefaultRoot) dlsym (x11, "XDefaultRootWindow");
    auto getImage = (GetImage) dlsym (x11, "XGetImage");
    auto getPixel = (GetPixel) dlsym (x11, "XGetPixel");
    auto destroy = (Destroy) dlsym (x11, "XDestroyImage");
    auto closeDisplay = (CloseDisplay) dlsym (x11, "XCloseDisplay");
    juce::Image result;

    if (auto* display = openDisplay (nullptr))
    {
        if (auto* image = getImage (display, defaultRoot (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                    (unsigned) area.getHeight(), ~0ul, 2 /* ZPixmap */))
        {
            result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    result.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | (getPixel (image, x, y) & 0xffffffu))));

            destroy (image);
        }

        closeDisplay (display);
    }

    return result;
}
#endif
} // namespace

//==============================================================================
TEST (SettingsPagesInEditor, RenderInEveryScalingMode)
{
    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.name);
        EditorHarness harness (m.mode);
        auto& editor = harness.open (m.width, m.height);
        harness.showOnDesktop();
        auto& overlays = *editor.getOverlays();
        auto& panel = overlays.getSettingsPanel();

        // UI, with one slider showing brightness and a status.
        overlays.showSettings ("UI");
        auto& ui = *dynamic_cast<Kelmora::UiSettingsPage*> (panel.getPage ("UI"));
        harness.mouse.clickCentre (*ui.getSlider (2), SyntheticMouse::right);
        ui.setStatus ("CURRENT COLOURS STORED ON COLOUR SCHEME 5");
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        const auto uiImage = snapshot (editor);
        keepForInspection (uiImage, juce::String ("ui-") + m.name);

        // The snapshot is in the window's real pixels, as getLocalArea gives them
        // through the content's scale.
        const auto statusArea = editor.getLocalArea (&ui, ui.getStatusLabel().getBounds()).toFloat();
        EXPECT_TRUE (anyPixel (uiImage, statusArea, 1.0f, isCyanText));

        // UPDATES.
        overlays.showSettings ("UPDATES");
        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        const auto updatesImage = snapshot (editor);
        keepForInspection (updatesImage, juce::String ("updates-") + m.name);

        // ABOUT, mid-weave and finished.
        overlays.showSettings ("ABOUT");
        auto& about = *dynamic_cast<Kelmora::AboutPage*> (panel.getPage ("ABOUT"));
        auto& weaver = about.getWeaver();
        double now = 0.0;
        weaver.clock = [&now] { return now; };
        weaver.timerCallback();   // sees the page showing: a new run
        ASSERT_TRUE (weaver.isAnimating());

        now = 13.0;
        weaver.timerCallback();
        const auto midWeave = snapshot (editor);
        keepForInspection (midWeave, juce::String ("about-weaving-") + m.name);

        // The cloth's woven rows carry the logo's colours; its unwoven rows are dark.
        const auto cloth = editor.getLocalArea (&about, weaver.getWeaveArea()).toFloat();
        EXPECT_TRUE (anyPixel (midWeave, cloth.withHeight (cloth.getHeight() * 0.4f), 1.0f,
                               [] (juce::Colour px) { return px.getBrightness() > 0.5f; }));

        now = 29.5;
        weaver.timerCallback();
        EXPECT_FALSE (weaver.isAnimating());
        const auto finished = snapshot (editor);
        keepForInspection (finished, juce::String ("about-finished-") + m.name);
        weaver.clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

        // The manual viewer over it all, in the window's own pixels: the real
        // web view where there is one, else a stand-in for the page.
        auto& viewer = overlays.getManualViewer();
        viewer.viewProgram = builtManualViewProgram();
        const bool realView = Kelmora::ManualViewer::webViewCanBeCreated (viewer.viewProgram)
                              && juce::SystemStats::getEnvironmentVariable ("KELMORA_TEST_IMAGES", {}).isNotEmpty();

        if (! realView)
        {
            viewer.canCreateWebView = [] { return true; };
            viewer.makeWebView = [] (const juce::String&, Kelmora::ManualViewer::WebViewEvents)
            {
                return std::make_unique<juce::Component>();
            };
        }

        overlays.openManual();
        ASSERT_TRUE (viewer.isVisible());

        // The real view is only there for the images kept for a person to
        // look at: the page is given a moment to draw into its window, which
        // no event of this process tells. No check reads it.
        if (realView)
        {
            runMessageLoopUntil ([&] { return viewer.isLoaded(); }, 30000);
            runMessageLoopFor (300);
        }

        ASSERT_TRUE (runMessageLoopUntilQueuedMessagesRan());
        const auto manualImage = snapshot (editor);
        keepForInspection (manualImage, juce::String ("manual-") + m.name);
        EXPECT_TRUE (anyPixel (manualImage, viewer.getStatusLabel().getBounds().toFloat(), 1.0f, isCyanText));

       #if JUCE_LINUX
        if (realView)
            if (auto screen = grabScreen (editor.getScreenBounds()); screen.isValid())
                keepForInspection (Rendering { screen, 1.0f }, juce::String ("manual-screen-") + m.name);
       #endif

        viewer.close();
        panel.close();
    }
}
