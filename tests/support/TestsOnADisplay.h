#pragma once

#include <gtest/gtest.h>

#include <string_view>

namespace KelmoraTest
{
/** The suites of the unit tests that need a display: their tests put windows
    on the desktop, ask the desktop about its screens or start the manual's
    view program, and the framework opens its connection to the X server
    for them. A process running any of them starts an X server of its own
    (support/OwnDisplay.h). Every other test runs with no display at all
    (DISPLAY names one no server holds) and fails, by name, if the
    framework's windowing system is created while it runs (TestMain.cpp): a
    test that comes to need a display is added here, and the list cannot
    fall behind unnoticed. */
inline constexpr std::string_view suitesOnADisplay[] {
    // core
    "ComboTools", "ModulationVocabulary",
    // midi
    "MidiEditorLifetime", "MidiLearnOnKnobs", "MidiPage", "MidiPageHost", "MidiProcessorStep",
    // ui
    "AboutPage", "CogButton", "ColumnMenu", "ControlPages", "ControlPagesRendering", "ControlTabs", "ControlTabsTest",
    "ControlUndoSteps", "DisplayEventCatchUp", "DualClickTextButton", "EasterEggDamage", "EasterEggRendering",
    "EasterEggRepaint", "EasterEggScenes", "EasterEggTables", "EasterEggThread", "EditorActions", "EditorFileDrops",
    "EditorHelpTooltips", "EditorLifecycle", "EditorParts", "EditorPresetBrowser", "FileDialogNames", "EditorRendering",
    "EditorStatusLine", "EditorTick", "EditorWindow",
    "IconButtonTheme", "KelmLookAndFeel", "KelmLookAndFeelTheme", "KelmMenuLookAndFeel", "KelmThemeColours", "KnobGlow",
    "ManualEmbedding", "ManualViewProgram", "ManualViewerInEditor", "ManualViewerStates", "ManualWebView",
    "ManualWebViewInput", "ModulationLayout", "ModulationWorkspace", "ModulationWorkspaceRendering", "PageLayout",
    "ScreenReader",
    "PageLife", "ParameterControls", "ParameterControlsTest", "PresetBrowser", "PresetBrowserView", "QuickMod",
    "QuickModLifetime", "SampleWaveformPanel", "SettingsFileInPlace", "SettingsPagesInEditor", "SettingsPanel",
    "SettingsPanelInEditor", "SourceTransfers", "SvgIconButton", "TypedNames", "UiSettingsPageInEditor",
    "UpdatesPageHost", "UpdatesPageTest", "UserManual", "WovenLogo",
};

/** Whether the test is one of those suites'. A value-parameterised suite's
    name carries its instantiation's ("Prefix/Suite") and a typed suite's its
    type's ("Suite/0"): each part is looked up. */
inline bool needsADisplay (const ::testing::TestInfo& test)
{
    std::string_view rest (test.test_suite_name());

    for (;;)
    {
        const auto slash = rest.find ('/');
        const auto part = rest.substr (0, slash);

        for (const auto suite : suitesOnADisplay)
            if (part == suite)
                return true;

        if (slash == std::string_view::npos)
            return false;

        rest.remove_prefix (slash + 1);
    }
}

/** Whether the framework's X window system, which holds its connection to
    the X server, has been created in this process (support/FrameworkWindowing.cpp). */
bool frameworkWindowingCreated();

/** How many requests the framework's own connection to the X server has made
    so far (each of its round trips is one); -1 without a connection
    (support/FrameworkWindowing.cpp). */
long long frameworkDisplayRequests();
} // namespace KelmoraTest
