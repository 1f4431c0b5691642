#pragma once

// The user-interface state that every test of one process shares: the colour
// theme's module state (the family tints themed() applies, the disco tint, the
// colours published for recall) and the settings file under HOME. The theme's
// Manager sets the tints when it is made and when its colours change, and
// they stay when it goes; a later test that paints without a Manager of its
// own would paint in them. A test that changes any of this state holds a
// ScopedSharedUiState, which puts it back when the test ends.

#include "support/TestAudioFiles.h"
#include "ui/KelmTheme.h"

#include <array>

namespace KelmoraTest
{

/** What the tests can see of the shared user-interface state. */
struct SharedUiSnapshot
{
    std::array<juce::Colour, KelmTheme::numFamilies> tints {};   ///< each family's probe colour as themed() shows it
    bool disco = false;
    juce::String recall;                                          ///< KelmTheme::recallStateString()
    juce::String home;
    bool settingsFileExists = false;
    juce::MemoryBlock settingsFile;

    /** A saturated colour of middle brightness at the family's own hue:
        themed() gives it back unchanged exactly while the family is neither
        turned nor dimmed nor brightened. */
    static juce::Colour probe (int family)
    {
        return juce::Colour::fromHSV (KelmTheme::defaultHue (family) / 360.0f, 0.8f, 0.4f, 1.0f);
    }

    /** The settings file under the current HOME. */
    static juce::File settingsPath()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Pallowen Audio")
            .getChildFile ("Kelmora")
            .getChildFile ("ui-settings.xml");
    }

    static SharedUiSnapshot take()
    {
        SharedUiSnapshot s;

        for (int f = 0; f < KelmTheme::numFamilies; ++f)
            s.tints[(size_t) f] = KelmTheme::themed (probe (f), f);

        s.disco = KelmTheme::discoActive();
        s.recall = KelmTheme::recallStateString();
        s.home = juce::SystemStats::getEnvironmentVariable ("HOME", {});

        const auto file = settingsPath();
        s.settingsFileExists = file.existsAsFile();

        if (s.settingsFileExists)
            file.loadFileAsData (s.settingsFile);

        return s;
    }

    /** True while no family is tinted, no disco tint lies over them and no
        colours are published for recall: the theme of a process without
        settings. */
    bool themeNeutral() const
    {
        for (int f = 0; f < KelmTheme::numFamilies; ++f)
            if (tints[(size_t) f] != probe (f))
                return false;

        return ! disco && recall.isEmpty();
    }

    bool sameTheme (const SharedUiSnapshot& other) const
    {
        return tints == other.tints && disco == other.disco && recall == other.recall;
    }

    /** What differs from an earlier snapshot, in words; empty when nothing
        does. A theme that is neutral again counts as put back (a test that
        makes a Manager resets what an earlier one left). A settings file that
        appeared is passed over when it holds what a first start writes
        (firstStartFile). */
    juce::String differencesFrom (const SharedUiSnapshot& before, const juce::MemoryBlock& firstStartFile = {}) const
    {
        juce::StringArray d;

        if (! themeNeutral())
        {
            for (int f = 0; f < KelmTheme::numFamilies; ++f)
                if (tints[(size_t) f] != before.tints[(size_t) f])
                    d.add ("the tint of " + KelmTheme::familyName (f) + " (" + before.tints[(size_t) f].toDisplayString (false)
                           + " shows as " + tints[(size_t) f].toDisplayString (false) + ")");

            if (disco != before.disco)
                d.add ("the disco tint is left on");

            if (recall != before.recall)
                d.add ("the colours published for recall (\"" + before.recall + "\" became \"" + recall + "\")");
        }

        if (home != before.home)
            d.add ("HOME (" + before.home + " became " + home + ")");
        else if (settingsFileExists != before.settingsFileExists || settingsFile != before.settingsFile)
            if (before.settingsFileExists || ! settingsFileExists || settingsFile != firstStartFile)
                d.add ("the settings file " + settingsPath().getFullPathName());

        return d.joinIntoString ("; ");
    }
};

/** Remembers the shared user-interface state; when it goes, writes the
    settings file under HOME back as it was (or removes one that was not
    there), and gives the theme back its module state when the test changed
    it. Make it before anything that holds the theme's Manager (and before a
    ScopedFreshHome of the same test), so that it goes after them: the Manager
    writes its file when its last holder goes.

    The theme is put back by a Manager made and dropped again under a scratch
    home: it reads no settings, so it applies and publishes the default
    colours with recall off, which is the theme before any test (the test
    runner checks that every test leaves it so). The disco tint belongs to the
    editor that claimed it, which clears it when it goes. */
class ScopedSharedUiState
{
public:
    ScopedSharedUiState() : before (SharedUiSnapshot::take()) {}

    ~ScopedSharedUiState()
    {
        if (! SharedUiSnapshot::take().sameTheme (before) && before.themeNeutral())
            resetTheme();

        restoreSettingsFile();
    }

    /** Gives the theme the module state of a process without settings, unless
        some holder keeps a Manager alive (its colours are its own). */
    static void resetTheme()
    {
        ScopedFreshHome scratch;
        juce::SharedResourcePointer<KelmTheme::Manager> manager;
        juce::ignoreUnused (manager);
    }

    const SharedUiSnapshot before;

private:
    void restoreSettingsFile() const
    {
        if (juce::SystemStats::getEnvironmentVariable ("HOME", {}) != before.home)
            return;

        const auto file = SharedUiSnapshot::settingsPath();

        if (! before.settingsFileExists)
        {
            file.deleteFile();
            return;
        }

        juce::MemoryBlock now;

        if (! file.loadFileAsData (now) || now != before.settingsFile)
            file.replaceWithData (before.settingsFile.getData(), before.settingsFile.getSize());
    }

    JUCE_DECLARE_NON_COPYABLE (ScopedSharedUiState)
};

} // namespace KelmoraTest
