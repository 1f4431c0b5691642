#include "ui/settings/ManualViewProcess.h"

#include "ui/settings/ManualViewProtocol.h"

#include <juce_events/juce_events.h>

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <cstring>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace Kelmora
{
namespace Protocol = ManualViewProtocol;

#if JUCE_LINUX || JUCE_BSD
namespace
{
void closeDescriptor (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

juce::String systemError (const char* what, int error)
{
    return juce::String (what) + ": " + juce::String (std::strerror (error));
}

//==============================================================================
/** The programs let go and not collected yet. One per process, on the
    message thread: a timer collects what ended, without waiting, and kills
    what outstayed its grace period; it stops when nothing is left. When the
    framework shuts down in this process, what is left is killed and, once
    gone, collected by the system with this process. */
class Reaper : public juce::DeletedAtShutdown,
               private juce::Timer
{
public:
    Reaper() = default;

    ~Reaper() override
    {
        stopTimer();

        for (const auto& child : children)
            if (! collect (child.pid))
                ::kill (child.pid, SIGKILL);

        clearSingletonInstance();
    }

    void adopt (int pid, int graceMilliseconds)
    {
        if (collect (pid))
            return;

        children.push_back ({ pid, juce::Time::getMillisecondCounter() + (juce::uint32) graceMilliseconds, false });

        if (! isTimerRunning())
            startTimer (tickMilliseconds);
    }

    int count() const noexcept { return (int) children.size(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Reaper)

private:
    static constexpr int tickMilliseconds = 50;

    struct Child
    {
        int pid;
        juce::uint32 deadline;
        bool killed;
    };

    /** True once the child is gone: collected now, or by someone else (a host
        that collects every child, or ignores SIGCHLD). Never waits. */
    static bool collect (int pid)
    {
        for (;;)
        {
            const auto result = ::waitpid (pid, nullptr, WNOHANG);

            if (result == pid)
                return true;

            if (result < 0 && errno == EINTR)
                continue;

            return result < 0;
        }
    }

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();

        children.erase (std::remove_if (children.begin(), children.end(), [now] (Child& child)
        {
            if (collect (child.pid))
                return true;

            // Not collected, so the id is still this child's: the kill cannot
            // reach another process. SIGKILL ends a stopped child too.
            if (! child.killed && (juce::int32) (now - child.deadline) >= 0)
            {
                ::kill (child.pid, SIGKILL);
                child.killed = true;
            }

            return false;
        }), children.end());

        if (children.empty())
            stopTimer();
    }

    std::vector<Child> children;

    JUCE_DECLARE_NON_COPYABLE (Reaper)
};

JUCE_IMPLEMENT_SINGLETON (Reaper)
} // namespace
#endif

//==============================================================================
ManualViewProcess::~ManualViewProcess()
{
    end();
}

juce::File ManualViewProcess::programBesideThisCode()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (Protocol::programName);
}

juce::Result ManualViewProcess::start (const juce::File& program, const juce::String& address)
{
    end();
    outputEnded = false;
    droppingLongLine = false;
    pending.clear();

   #if JUCE_LINUX || JUCE_BSD
    if (! program.existsAsFile())
        return juce::Result::fail ("the manual view program " + program.getFullPathName() + " is missing");

    // Both pipes close on exec: only the program gets them, as its 0 and 1.
    int toProgram[2] = { -1, -1 };
    int fromProgram[2] = { -1, -1 };

    if (::pipe2 (toProgram, O_CLOEXEC) != 0)
        return juce::Result::fail (systemError ("no pipe", errno));

    if (::pipe2 (fromProgram, O_CLOEXEC) != 0)
    {
        const int error = errno;
        closeDescriptor (toProgram[0]);
        closeDescriptor (toProgram[1]);
        return juce::Result::fail (systemError ("no pipe", error));
    }

    // Our ends never block.
    ::fcntl (fromProgram[0], F_SETFL, ::fcntl (fromProgram[0], F_GETFL) | O_NONBLOCK);
    ::fcntl (toProgram[1], F_SETFL, ::fcntl (toProgram[1], F_GETFL) | O_NONBLOCK);

    const auto path = program.getFullPathName().toStdString();
    const auto parent = std::to_string (::getpid());
    const auto where = address.toStdString();
    char* const argv[] = { const_cast<char*> (path.c_str()), const_cast<char*> (Protocol::parentOption),
                           const_cast<char*> (parent.c_str()), const_cast<char*> (where.c_str()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawnattr_init (&attributes);
    ::posix_spawn_file_actions_adddup2 (&actions, toProgram[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2 (&actions, fromProgram[1], STDOUT_FILENO);

    // The program starts with no signal blocked and the usual handling of
    // every signal, whatever the host set for itself (an ignored SIGPIPE or
    // SIGTERM would otherwise stay ignored in it).
    sigset_t none, every;
    ::sigemptyset (&none);
    ::sigfillset (&every);
    ::posix_spawnattr_setsigmask (&attributes, &none);
    ::posix_spawnattr_setsigdefault (&attributes, &every);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int error = ::posix_spawn (&child, path.c_str(), &actions, &attributes, argv, environ);

    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);
    closeDescriptor (toProgram[0]);
    closeDescriptor (fromProgram[1]);

    if (error != 0)
    {
        closeDescriptor (toProgram[1]);
        closeDescriptor (fromProgram[0]);
        return juce::Result::fail (systemError ("the manual view program could not be started", error));
    }

    pid = (int) child;
    input = toProgram[1];
    output = fromProgram[0];
    return juce::Result::ok();
   #else
    juce::ignoreUnused (program, address);
    return juce::Result::fail ("the manual view program runs on Linux only");
   #endif
}

std::vector<ManualViewProcess::Event> ManualViewProcess::read()
{
    std::vector<Event> events;

   #if JUCE_LINUX || JUCE_BSD
    if (output < 0)
        return events;

    // What is there now, and no more than a few lines' worth per call.
    char chunk[4096];

    for (int round = 0; round < 16; ++round)
    {
        const auto got = ::read (output, chunk, sizeof (chunk));

        if (got > 0)
        {
            pending.append (chunk, (size_t) got);
            continue;
        }

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;

        // The end of its output, or an error reading it: either way it says no more.
        closeOutput();
        outputEnded = true;
        break;
    }

    size_t start = 0;

    for (auto newline = pending.find ('\n'); newline != std::string::npos; newline = pending.find ('\n', start))
    {
        const auto line = pending.substr (start, newline - start);
        start = newline + 1;

        if (std::exchange (droppingLongLine, false) || line.size() > (size_t) Protocol::maxLineBytes)
            continue;

        const auto text = juce::String::fromUTF8 (line.data(), (int) line.size());
        const auto word = text.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = text.fromFirstOccurrenceOf (" ", false, false);

        if (word == Protocol::window)
        {
            const auto id = (unsigned long) rest.trim().getLargeIntValue();

            if (id != 0 && rest.trim().containsOnly ("0123456789"))
                events.push_back ({ Event::Kind::window, {}, id });
        }
        else if (word == Protocol::loaded)
        {
            events.push_back ({ Event::Kind::loaded, rest, 0 });
        }
        else if (word == Protocol::failed)
        {
            events.push_back ({ Event::Kind::failed, rest, 0 });
        }
        else if (word == Protocol::link)
        {
            events.push_back ({ Event::Kind::link, rest, 0 });
        }
    }

    pending.erase (0, start);

    // A line that never ends is dropped as it goes, and the rest of it with it.
    if (pending.size() > (size_t) Protocol::maxLineBytes)
    {
        pending.clear();
        droppingLongLine = true;
    }
   #endif

    return events;
}

void ManualViewProcess::closeOutput()
{
   #if JUCE_LINUX || JUCE_BSD
    closeDescriptor (output);
   #endif
}

void ManualViewProcess::end()
{
   #if JUCE_LINUX || JUCE_BSD
    closeDescriptor (input);
    closeOutput();

    if (pid > 0)
        Reaper::getInstance()->adopt (pid, graceMilliseconds);
   #endif

    pid = 0;
    pending.clear();
}

int ManualViewProcess::numEnding()
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* reaper = Reaper::getInstanceWithoutCreating())
        return reaper->count();
   #endif

    return 0;
}
} // namespace Kelmora
