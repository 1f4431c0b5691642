#include "support/ProcessHome.h"
#include "support/SharedUiState.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// After the framework, whose headers tell the platform.
#include "host/HostX11.h"

#if JUCE_LINUX && defined (__SANITIZE_ADDRESS__)
 #include <dlfcn.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

/** A test process runs on an X server of its own, started here before
    anything opens a display and ended with the process. Test processes running side
    by side on one display take its keyboard focus from each other, map
    windows under its pointer and raise theirs over each other's: a focus
    taken away closes an open call-out box or menu and moves a component's
    keyboard focus, whatever the test was doing. On a display of its own,
    nothing but the test touches its windows. The server picks a free display
    number itself and writes it down once it is ready (-displayfd), so
    processes starting together never race for a number. */
class OwnDisplay
{
public:
    OwnDisplay()
    {
        // Listing the tests (as the build does) opens no window.
        if (::testing::GTEST_FLAG (list_tests))
            return;

        int ready[2];
        if (::pipe2 (ready, O_CLOEXEC) != 0)
        {
            problem = "no pipe for the X server's display number";
            return;
        }

        const auto parent = ::getpid();
        server = ::fork();

        if (server == 0)
        {
            // Ends with this process, however it ends (the main thread
            // started it and lives as long as the process).
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit (1);

            ::dup2 (ready[1], 3);
            ::fcntl (3, F_SETFD, 0);
            if (const int devNull = ::open ("/dev/null", O_WRONLY); devNull >= 0)
            {
                ::dup2 (devNull, 1);
                ::dup2 (devNull, 2);
            }

            ::execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", (char*) nullptr);
            ::_exit (127);
        }

        ::close (ready[1]);

        if (server < 0)
        {
            ::close (ready[0]);
            problem = "could not start Xvfb";
            return;
        }

        std::string number;
        char c = 0;
        while (::read (ready[0], &c, 1) == 1 && c != '\n')
            number += c;

        ::close (ready[0]);

        if (number.empty())
        {
            problem = "Xvfb did not start (is the xvfb package installed?)";
            return;
        }

        ::setenv ("DISPLAY", (":" + number).c_str(), 1);
    }

    ~OwnDisplay()
    {
        if (server > 0)
        {
            ::kill (server, SIGTERM);
            ::waitpid (server, nullptr, 0);
        }
    }

    /** Empty unless a display of its own was asked for and could not be had. */
    std::string problem;

private:
    pid_t server = -1;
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

    // Tests that put windows on the desktop run on a bare X server of their own.
    const OwnDisplay display;
    if (! display.problem.empty())
    {
        std::fprintf (stderr, "No X server of its own for the test: %s\n", display.problem.c_str());
        return 1;
    }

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
