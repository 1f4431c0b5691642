#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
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

/** A display name that no X server holds, for a process that runs without
    a display: with DISPLAY unset the framework opens ":0.0", which is
    usually another test process's own server (Xvfb -displayfd takes the
    lowest free number). A server of display N listens on the socket
    /tmp/.X11-unix/XN, and on an abstract socket of that name: a number far
    above any a server picks, at which neither answers, is held by none. */
inline std::string displayNobodyHolds()
{
    const auto answers = [] (const std::string& socketPath, bool abstract)
    {
        const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        socketPath.copy (address.sun_path + offset, sizeof (address.sun_path) - 1 - offset);
        const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + offset + socketPath.size());
        const bool connected = ::connect (s, reinterpret_cast<const sockaddr*> (&address), length) == 0;
        ::close (s);
        return connected;
    };

    for (int number = 65000; number > 64000; --number)
    {
        const auto socketPath = "/tmp/.X11-unix/X" + std::to_string (number);

        if (! answers (socketPath, false) && ! answers (socketPath, true))
            return ":" + std::to_string (number);
    }

    return ":65000";
}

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
