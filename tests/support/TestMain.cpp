#include "support/ProcessHome.h"
#include "support/SharedUiState.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// After the framework, whose headers tell the platform.
#include "host/HostX11.h"

#if JUCE_LINUX && defined (__SANITIZE_ADDRESS__)
 #include <dlfcn.h>
#endif

/** All the tests of a run share one process, and with it the colour theme's
    module state and the settings file under HOME. A test that leaves them
    otherwise than it found them fails here, by name, rather than a later test
    that happens to paint or read them; such a test holds a ScopedSharedUiState. */
class SharedUiStateCheck final : public ::testing::EmptyTestEventListener
{
public:
    /** firstStart: the settings file a first start writes, which a test may
        leave behind in a home that had none. */
    explicit SharedUiStateCheck (juce::MemoryBlock firstStart) : firstStartFile (std::move (firstStart)) {}

    void OnTestStart (const ::testing::TestInfo&) override { before = KelmoraTest::SharedUiSnapshot::take(); }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        const auto differences = KelmoraTest::SharedUiSnapshot::take().differencesFrom (before, firstStartFile);

        if (differences.isNotEmpty())
            ADD_FAILURE() << "The test leaves shared user-interface state changed for the tests after it: " << differences;
    }

private:
    juce::MemoryBlock firstStartFile;
    KelmoraTest::SharedUiSnapshot before;
};

/** The settings file the theme's Manager writes on a first start. */
static juce::MemoryBlock firstStartSettingsFile()
{
    KelmoraTest::ScopedFreshHome scratch;
    {
        juce::SharedResourcePointer<KelmTheme::Manager> manager;
    }

    juce::MemoryBlock bytes;
    KelmoraTest::SharedUiSnapshot::settingsPath().loadFileAsData (bytes);
    return bytes;
}

// The test thread is the message thread: the processor and its services are
// built, used and destroyed here exactly as a host's message thread would.
int main (int argc, char** argv)
{
    const KelmoraTest::ScopedProcessHome home;
    ::testing::InitGoogleTest (&argc, argv);
    // Tests that put windows on the desktop run on a bare X server, shared by
    // the test processes running side by side.
    nameWindowManagerAtoms();
    ignoreXErrors();
   #if JUCE_LINUX && defined (__SANITIZE_ADDRESS__)
    // JUCE unloads the X libraries it opened before the leak check runs at
    // exit, so what they keep in their own globals would look leaked: keep
    // them loaded for the whole run.
    for (const char* name : { "libX11.so.6", "libXext.so.6" })
        dlopen (name, RTLD_NOW | RTLD_NODELETE);
   #endif
    juce::ScopedJuceInitialiser_GUI juce;

    // Listeners hear a test's end in the reverse order of their start: this
    // one, appended after the result printer, hears it first.
    ::testing::UnitTest::GetInstance()->listeners().Append (new SharedUiStateCheck (firstStartSettingsFile()));
    return RUN_ALL_TESTS();
}
