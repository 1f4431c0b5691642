#include "support/OwnDisplay.h"
#include "support/ProcessHome.h"
#include "support/SharedUiState.h"
#include "support/TestsOnADisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// After the framework, whose headers tell the platform.
#include "host/HostX11.h"

#if JUCE_LINUX && defined (__SANITIZE_ADDRESS__)
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

/** Starts an X server of the process's own when a test of the run needs a
    display (support/TestsOnADisplay.h), once the run knows which tests it
    runs and before any of them does; every other run has no display at all.
    After each test that was not given one, checks that the framework did not
    create its windowing system (its display connection) while it ran. A test
    that crashes once the framework has no display to work with says so as
    it crashes, before the crash takes its end away. */
class DisplayForTests final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestProgramStart (const ::testing::UnitTest& run) override
    {
        if (KelmoraTest::frameworkWindowingCreated())
            stop ("the framework's windowing system was created before any test ran: nothing of the test "
                  "runner's own may open a display");

        bool wanted = false;
        for (int i = 0; i < run.total_test_suite_count() && ! wanted; ++i)
        {
            const auto& suite = *run.GetTestSuite (i);
            for (int j = 0; j < suite.total_test_count() && ! wanted; ++j)
                wanted = suite.GetTestInfo (j)->should_run() && KelmoraTest::needsADisplay (*suite.GetTestInfo (j));
        }

        if (! wanted)
        {
            noteCrashesWithoutADisplay();
            return;
        }

        display = std::make_unique<KelmoraTest::OwnDisplay>();
        if (! display->problem.empty())
            stop ("no X server of its own for the tests that need a display: " + display->problem);

        nameWindowManagerAtoms();
        ignoreXErrors();
    }

    void OnTestStart (const ::testing::TestInfo& test) override
    {
        createdBefore = KelmoraTest::frameworkWindowingCreated();
        const int length = std::snprintf (crashNote, sizeof (crashNote), "\n%s.%s%s\n", test.test_suite_name(), test.name(),
                                          crashedWithoutADisplay);
        crashNoteLength = std::clamp (length, 0, (int) sizeof (crashNote) - 1);
    }

    void OnTestEnd (const ::testing::TestInfo& test) override
    {
        if (! createdBefore && KelmoraTest::frameworkWindowingCreated() && ! KelmoraTest::needsADisplay (test))
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << createdWithoutADisplay;
    }

private:
    static constexpr const char* createdWithoutADisplay =
        " made the framework create its windowing system (a connection to an X server), but it runs without a "
        "display: add its suite to suitesOnADisplay (tests/support/TestsOnADisplay.h)";
    static constexpr const char* crashedWithoutADisplay =
        " crashed after it made the framework create its windowing system (a connection to an X server), but it "
        "runs without a display: add its suite to suitesOnADisplay (tests/support/TestsOnADisplay.h)";

    static constexpr int crashSignals[] { SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL };
    static inline struct sigaction previous[std::size (crashSignals)] {};
    static inline char crashNote[1024] {};
    static inline volatile int crashNoteLength = 0;

    /** A crash of a test run without a display, once the framework has
        created its windowing system, writes the note, then goes on as it
        would have: the handler puts back the one it replaced and returns,
        so the fault happens again (an abort raises again) and reaches it. */
    static void noteCrashesWithoutADisplay()
    {
        for (size_t i = 0; i < std::size (crashSignals); ++i)
        {
            struct sigaction action {};
            action.sa_handler = [] (int signal)
            {
                if (KelmoraTest::frameworkWindowingCreated())
                    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, crashNote, (size_t) crashNoteLength);

                for (size_t j = 0; j < std::size (crashSignals); ++j)
                    if (crashSignals[j] == signal)
                        ::sigaction (signal, &previous[j], nullptr);
            };
            ::sigemptyset (&action.sa_mask);
            ::sigaction (crashSignals[i], &action, &previous[i]);
        }
    }

    [[noreturn]] static void stop (const std::string& why)
    {
        std::fprintf (stderr, "%s\n", why.c_str());
        std::fflush (stderr);
        std::_Exit (1);
    }

    std::unique_ptr<KelmoraTest::OwnDisplay> display;
    bool createdBefore = false;
};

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

    // No test reaches a display it was not given (DisplayForTests gives one
    // to the tests that need it): not the one the run was started on, nor
    // one a program it starts would find there, nor the one the framework
    // opens when none is named (":0.0", usually another test's own server).
    ::setenv ("DISPLAY", KelmoraTest::displayNobodyHolds().c_str(), 1);
    // The framework asks gsettings for the desktop's theme as it creates its
    // desktop, and gives up on it after 200 ms; on a loaded machine the
    // program goes on and makes its dconf cache under the HOME of the test
    // then running, in the middle of what the test watches there. The
    // desktop's settings have no say in a test: gsettings keeps them in memory.
    ::setenv ("GSETTINGS_BACKEND", "memory", 1);
   #if JUCE_LINUX && defined (__SANITIZE_ADDRESS__)
    // JUCE unloads the X libraries it opened before the leak check runs at
    // exit, so what they keep in their own globals would look leaked: keep
    // them loaded for the whole run.
    for (const char* name : { "libX11.so.6", "libXext.so.6" })
        dlopen (name, RTLD_NOW | RTLD_NODELETE);
   #endif
    juce::ScopedJuceInitialiser_GUI juce;

    // Listeners hear a test's end in the reverse order of their start: these,
    // appended after the result printer, hear it first.
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append (new DisplayForTests);
    listeners.Append (new SharedUiStateCheck (firstStartSettingsFile()));
    return RUN_ALL_TESTS();
}
