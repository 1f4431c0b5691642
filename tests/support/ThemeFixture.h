#pragma once

// Shared pieces for the colour-theme and settings-manager tests.

#include "support/SharedUiState.h"
#include "support/TestAudioFiles.h"
#include "support/TestMessageLoop.h"
#include "ui/KelmTheme.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KelmoraTest
{

using ThemeManagerPointer = juce::SharedResourcePointer<KelmTheme::Manager>;

/** Runs the message loop until every call posted before this one has run. */
inline void flushPostedCalls()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    runMessageLoopUntil ([&] { return *done; });
}

/** Records every settings notification of a manager, for its own lifetime. */
struct RecordingListener final : public KelmTheme::Manager::Listener
{
    explicit RecordingListener (KelmTheme::Manager& managerToHear) : manager (managerToHear) { manager.listeners.add (this); }
    ~RecordingListener() override { manager.listeners.remove (this); }

    void uiSettingsChanged (bool coloursChanged) override
    {
        calls.push_back (coloursChanged);

        if (onCall)
            onCall (coloursChanged);
    }

    KelmTheme::Manager& manager;
    std::vector<bool> calls;
    std::function<void (bool)> onCall;
};

/** Every test gets a fresh, empty home, so the settings file and the colour
    profiles start absent, and the theme's shared state is put back after it.
    No Manager may outlive a test: each test releases its pointers before the
    home goes away. */
class ThemeFixture : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Let any posted recall call run while this test's home still exists.
        flushPostedCalls();
    }

    juce::File settingsPath() const
    {
        return home.getHome().getChildFile (".config")
                   .getChildFile ("Pallowen Audio")
                   .getChildFile ("Kelmora")
                   .getChildFile ("ui-settings.xml");
    }

    juce::File profileFolder() const
    {
        return home.getDocuments().getChildFile ("Pallowen Audio")
                   .getChildFile ("Kelmora")
                   .getChildFile ("Colour Presets")
                   .getChildFile ("Frenn");
    }

    /** Writes a settings file with the given attributes, in the given order. */
    void writeSettingsFile (const std::vector<std::pair<juce::String, juce::String>>& attributes,
                            const juce::String& rootName = "KelmoraUiSettings") const
    {
        juce::XmlElement xml (rootName);

        for (const auto& [name, value] : attributes)
            xml.setAttribute (name, value);

        settingsPath().getParentDirectory().createDirectory();
        ASSERT_TRUE (xml.writeTo (settingsPath()));
    }

    std::unique_ptr<juce::XmlElement> readSettingsFile() const
    {
        return juce::parseXML (settingsPath());
    }

    ScopedSharedUiState sharedUi;   // made first, goes last: after every Manager of the test
    ScopedFreshHome home;
};

/** For tests that turn the theme's colours: holds the shared Manager for the
    test and puts the default colours back before the Manager and the home go. */
class TintedThemeFixture : public ThemeFixture
{
protected:
    void TearDown() override
    {
        (*manager)->setColours (KelmTheme::defaultHues(), { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f });
        manager = nullptr;
        ThemeFixture::TearDown();
    }

    std::unique_ptr<ThemeManagerPointer> manager = std::make_unique<ThemeManagerPointer>();
};

} // namespace KelmoraTest
