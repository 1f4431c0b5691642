#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KelmoraTest
{
/** An X server of the test process's own, started before anything opens a
    display and ended with the process; DISPLAY names it from then on. Test
    processes running side by side on one display take its keyboard focus
    from each other, map windows under its pointer and raise theirs over
    each other's: a focus taken away closes an open call-out box or menu and
    moves a component's keyboard focus, whatever the test was doing. On a
    display of its own, nothing but the test touches its windows. The server
    picks a free display number itself and writes it down once it is ready
    (-displayfd), so processes starting together never race for a number.
    Start one only while the process has no other threads: it sets DISPLAY. */
class OwnDisplay
{
public:
    OwnDisplay()
    {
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

    OwnDisplay (const OwnDisplay&) = delete;
    OwnDisplay& operator= (const OwnDisplay&) = delete;

    /** Empty unless the server could not be had. */
    std::string problem;

private:
    pid_t server = -1;
};

/** For a test main whose every test needs a display: one of the process's
    own, unless the run only lists the tests (as the build does). False,
    having said why, when one was needed and could not be had. */
inline bool startOwnDisplayForTheRun (std::optional<OwnDisplay>& display, bool onlyListing)
{
    if (onlyListing)
        return true;

    display.emplace();

    if (display->problem.empty())
        return true;

    std::fprintf (stderr, "No X server of its own for the test: %s\n", display->problem.c_str());
    return false;
}
} // namespace KelmoraTest
