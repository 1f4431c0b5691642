// The sizes a host gets when it sizes the editor: the plug-in client checks
// every request against the window's limits and aspect ratio, and a size on
// the ratio of a scaled mode comes back exactly as asked.

#include "host/HostFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace
{
// The user-interface settings with one scaling mode, written into the home
// this process took as it started; the instance reads them when it starts.
// HOME itself stays as it is: threads of the framework, and of any instance
// still going, may read the environment at any time.
struct ScopedUiSettings
{
    explicit ScopedUiSettings (int scalingMode)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Pallowen Audio/Kelmora/ui-settings.xml");
        file.getParentDirectory().createDirectory();
        juce::XmlElement settings ("KelmoraUiSettings");
        settings.setAttribute ("scalingMode", scalingMode);
        settings.setAttribute ("factoryPalettesSeeded", 1);
        settings.writeTo (file);
    }
};

// Takes out what appeared in the home during its life (the settings the
// test wrote, the files its instance kept), leaving the home as it found it.
struct ScopedHomeAsFound
{
    ScopedHomeAsFound()
    {
        for (const auto& entry : contents())
            found.insert (entry.getFullPathName());
    }

    ~ScopedHomeAsFound()
    {
        // A new folder goes whole, with everything in it.
        for (const auto& entry : contents())
            if (found.count (entry.getFullPathName()) == 0)
                entry.deleteRecursively();
    }

    static juce::Array<juce::File> contents()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                             juce::File::FollowSymlinks::no);
    }

    std::set<juce::String> found;
};
} // namespace

TEST (HostEditorSize, SizesOnTheRatioOfAScaledModeComeBackExactly)
{
    struct Mode { int scalingMode; int unitWidth, unitHeight; };
    // COMPACT is 980:750 (98:75), RELAXED 1280:940 (64:47).
    for (const Mode mode : { Mode { 0, 98, 75 }, Mode { 1, 64, 47 } })
    {
        SCOPED_TRACE (mode.scalingMode);
        const ScopedHomeAsFound home;   // each mode starts from the home as found
        const ScopedUiSettings settings (mode.scalingMode);
        auto plugin = HostedKelmora::create();
        ASSERT_NE (plugin, nullptr);

        const HostedEditorWindow hosted (*plugin);
        ASSERT_NE (hosted.editor, nullptr);
        ASSERT_TRUE (hosted.shown);
        auto& editor = *hosted.editor;

        int asked = 0;
        for (int k = 1; k * mode.unitWidth <= 3200; ++k)
        {
            const int w = k * mode.unitWidth, h = k * mode.unitHeight;
            if (w < 980 || h > 2449)
                continue;
            editor.setSize (w, h);
            // The answer the instance gives, including any it posts, is in.
            ASSERT_TRUE (runPostedCalls());
            EXPECT_EQ (editor.getWidth(), w) << w << " x " << h;
            EXPECT_EQ (editor.getHeight(), h) << w << " x " << h;
            ++asked;
        }
        EXPECT_GT (asked, 10);
    }
}
