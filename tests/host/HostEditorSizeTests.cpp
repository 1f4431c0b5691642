// The sizes a host gets when it sizes the editor: the plug-in client checks
// every request against the window's limits and aspect ratio, and a size on
// the ratio of a scaled mode comes back exactly as asked.

#include "host/HostFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
// A home of its own holding the user-interface settings with one scaling mode;
// the instance reads them when it starts.
struct ScopedSettingsHome
{
    explicit ScopedSettingsHome (int scalingMode)
    {
        home.createDirectory();
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Pallowen Audio/Kelmora/ui-settings.xml");
        file.getParentDirectory().createDirectory();
        juce::XmlElement settings ("KelmoraUiSettings");
        settings.setAttribute ("scalingMode", scalingMode);
        settings.setAttribute ("factoryPalettesSeeded", 1);
        settings.writeTo (file);
    }

    ~ScopedSettingsHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File home = juce::File::createTempFile ("home");
    juce::String previous;
};
} // namespace

TEST (HostEditorSize, SizesOnTheRatioOfAScaledModeComeBackExactly)
{
    struct Mode { int scalingMode; int unitWidth, unitHeight; };
    // COMPACT is 980:750 (98:75), RELAXED 1280:940 (64:47).
    for (const Mode mode : { Mode { 0, 98, 75 }, Mode { 1, 64, 47 } })
    {
        SCOPED_TRACE (mode.scalingMode);
        ScopedSettingsHome settings (mode.scalingMode);
        auto plugin = HostedKelmora::create();
        ASSERT_NE (plugin, nullptr);

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        juce::DocumentWindow window ("Kelmora", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        pump (300);

        int asked = 0;
        for (int k = 1; k * mode.unitWidth <= 3200; ++k)
        {
            const int w = k * mode.unitWidth, h = k * mode.unitHeight;
            if (w < 980 || h > 2449)
                continue;
            editor->setSize (w, h);
            pump (5);
            EXPECT_EQ (editor->getWidth(), w) << w << " x " << h;
            EXPECT_EQ (editor->getHeight(), h) << w << " x " << h;
            ++asked;
        }
        EXPECT_GT (asked, 10);

        // The framework's embedding answers each resize of the plug-in's
        // window with a call it posts; those run before the window goes.
        pump (300);
        window.clearContentComponent();
        editor.reset();
        pump (50);
    }
}
