#include "core/ProcessLaunch.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

namespace Kelmora
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
//==============================================================================
/** See ChildReaper in the header. One per process, on the message thread. */
class Reaper : public juce::DeletedAtShutdown,
               private juce::Timer
{
public:
    Reaper() = default;

    ~Reaper() override
    {
        stopTimer();

        for (const auto& child : children)
            if (const int pid = child.pid->load (std::memory_order_acquire); pid > 0 && child.graceMilliseconds >= 0 && ! collect (pid))
                ::kill (pid, SIGKILL);

        clearSingletonInstance();
    }

    void adopt (std::shared_ptr<std::atomic<int>> pid, int graceMilliseconds)
    {
        const auto now = juce::Time::getMillisecondCounter();
        children.push_back ({ std::move (pid), graceMilliseconds, now, false });
        timerCallback();
    }

    int count (bool withGrace) const noexcept
    {
        return (int) std::count_if (children.begin(), children.end(),
                                    [withGrace] (const Child& c) { return (c.graceMilliseconds >= 0) == withGrace; });
    }

    int period() const noexcept { return getTimerInterval(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Reaper)

private:
    struct Child
    {
        std::shared_ptr<std::atomic<int>> pid; ///< 0 while it is being started, -1 when it could not be
        int graceMilliseconds;                 ///< -1: never killed
        juce::uint32 handedOver;
        bool killed;

        /** Whether it is in its first seconds: its grace, then a little more. */
        bool isNew (juce::uint32 now) const noexcept
        {
            const auto watched = juce::jmax (0, graceMilliseconds) + ChildReaper::newChildMilliseconds;
            return (juce::int32) (now - handedOver) < watched;
        }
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
            const int pid = child.pid->load (std::memory_order_acquire);

            if (pid == 0)
                return false;

            if (pid < 0 || collect (pid))
                return true;

            // Not collected, so the id is still this child's: the kill cannot
            // reach another process. SIGKILL ends a stopped child too.
            if (child.graceMilliseconds >= 0 && ! child.killed
                && (juce::int32) (now - child.handedOver) >= child.graceMilliseconds)
            {
                ::kill (pid, SIGKILL);
                child.killed = true;
            }

            return false;
        }), children.end());

        if (children.empty())
        {
            stopTimer();
            return;
        }

        // Most children end in their first seconds (and one with a grace is
        // killed at its end): looked at often then, seldom after.
        const bool anyNew = std::any_of (children.begin(), children.end(), [now] (const Child& c) { return c.isNew (now); });
        const int wanted = anyNew ? ChildReaper::fastTickMilliseconds : ChildReaper::slowTickMilliseconds;

        if (getTimerInterval() != wanted)
            startTimer (wanted);
    }

    std::vector<Child> children;

    JUCE_DECLARE_NON_COPYABLE (Reaper)
};

JUCE_IMPLEMENT_SINGLETON (Reaper)

void closeDescriptor (int& fd)
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

//==============================================================================
/** Starts programs on a thread of its own (spawnProgramInBackground in the
    header). posix_spawn returns only once the new process has reached the
    program (the system runs it up to its exec), and a busy machine can
    stretch that to a good part of a second: the message thread hands the
    request over and goes on. The thread is made on
    first use, waits on a condition variable while there is nothing to start,
    and is ended and joined when the framework shuts down in this process;
    requests it never got to are dropped then, their descriptors closed.

    The program ends with its parent through PR_SET_PDEATHSIG, and the
    system sends that signal when the thread that started it ends, not when
    the process does: it holds for as long as this thread lives, which is why
    the thread lives until the framework shuts down (and is never ended while
    a program it started may still run and be wanted). Any program still
    running then is killed with it, as the reaper would kill it anyway.

    A request carries everything the start needs, made on the message thread:
    the arguments, the environment as it was then (nothing here reads the
    process's environment while another thread may change it), and the
    program's ends of its two pipes, which are closed once it started (or
    failed to). Its outcome is the process id, or -1. */
class Spawner : public juce::DeletedAtShutdown
{
public:
    struct Request
    {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int input = -1;  ///< becomes the program's standard input
        int output = -1; ///< becomes the program's standard output
        std::shared_ptr<std::atomic<int>> outcome;
    };

    // The programs this thread starts end when it ends (see above).
    Spawner() : worker ([this] { run(); }) {}

    ~Spawner() override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }

        wake.notify_all();
        worker.join();

        for (auto& request : queue)
            drop (request);

        clearSingletonInstance();
    }

    void start (Request request)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            queue.push_back (std::move (request));
        }

        wake.notify_one();
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Spawner)

private:
    void run()
    {
        for (;;)
        {
            Request request;

            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return stopping || ! queue.empty(); });

                if (stopping)
                    return;

                request = std::move (queue.front());
                queue.pop_front();
            }

            spawn (request);
        }
    }

    static void drop (Request& request)
    {
        closeDescriptor (request.input);
        closeDescriptor (request.output);
        request.outcome->store (-1, std::memory_order_release);
    }

    static void spawn (Request& request)
    {
        const int started = spawnProgram (request.arguments, &request.environment, request.input, request.output);

        // The outcome first: whoever sees the end of the program's output
        // below finds it set.
        request.outcome->store (started > 0 ? started : -1, std::memory_order_release);

        // Its output's only writer is the program now, or nobody: a program
        // that could not start reads as one that ended at once.
        closeDescriptor (request.input);
        closeDescriptor (request.output);
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> queue;
    bool stopping = false;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (Spawner)
};

JUCE_IMPLEMENT_SINGLETON (Spawner)
} // namespace

//==============================================================================
int spawnProgram (const std::vector<std::string>& arguments, const std::vector<std::string>* environment, int input, int output)
{
    if (arguments.empty() || arguments.front().empty())
        return -EINVAL;

    std::vector<char*> argv, envp;

    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);

    if (environment != nullptr)
    {
        for (const auto& e : *environment)
            envp.push_back (const_cast<char*> (e.c_str()));

        envp.push_back (nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawnattr_init (&attributes);

    if (input >= 0)
        ::posix_spawn_file_actions_adddup2 (&actions, input, STDIN_FILENO);

    if (output >= 0)
        ::posix_spawn_file_actions_adddup2 (&actions, output, STDOUT_FILENO);

    // Nothing else this process has open, marked close-on-exec or not (a
    // host's plug-ins and libraries do not all mark theirs), reaches it.
    ::posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    // No signal blocked and the usual handling of every signal, whatever the
    // host set for itself (an ignored SIGPIPE or SIGTERM would otherwise stay
    // ignored in the program).
    sigset_t none, every;
    ::sigemptyset (&none);
    ::sigfillset (&every);
    ::posix_spawnattr_setsigmask (&attributes, &none);
    ::posix_spawnattr_setsigdefault (&attributes, &every);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // glibc runs the child up to its exec and reports a failed exec here.
    pid_t child = 0;
    const int error = ::posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(),
                                      environment != nullptr ? envp.data() : environ);

    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);

    return error == 0 ? (int) child : -error;
}

std::shared_ptr<std::atomic<int>> spawnProgramInBackground (std::vector<std::string> arguments,
                                                            std::vector<std::string> environment,
                                                            int input, int output)
{
    Spawner::Request request;
    request.arguments = std::move (arguments);
    request.environment = std::move (environment);
    request.input = input;
    request.output = output;
    request.outcome = std::make_shared<std::atomic<int>> (0);
    auto outcome = request.outcome;
    Spawner::getInstance()->start (std::move (request));
    return outcome;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> entries;

    for (auto** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
        entries.emplace_back (*variable);

    return entries;
}

bool openReadablePipe (int ends[2])
{
    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return false;

    ::fcntl (ends[0], F_SETFL, ::fcntl (ends[0], F_GETFL) | O_NONBLOCK);
    return true;
}

namespace ChildReaper
{
void collect (int pid)
{
    if (pid <= 0)
        return;

    auto handOver = [pid] { Reaper::getInstance()->adopt (std::make_shared<std::atomic<int>> (pid), -1); };

    if (juce::MessageManager::existsAndIsCurrentThread())
        handOver();
    else
        juce::MessageManager::callAsync (std::move (handOver)); // dropped when there is no message loop
}

void collectOrKill (std::shared_ptr<std::atomic<int>> pid, int graceMilliseconds)
{
    Reaper::getInstance()->adopt (std::move (pid), juce::jmax (0, graceMilliseconds));
}

int numEnding()
{
    auto* reaper = Reaper::getInstanceWithoutCreating();
    return reaper != nullptr ? reaper->count (true) : 0;
}

int numRunning()
{
    auto* reaper = Reaper::getInstanceWithoutCreating();
    return reaper != nullptr ? reaper->count (false) : 0;
}

int tickMilliseconds()
{
    auto* reaper = Reaper::getInstanceWithoutCreating();
    return reaper != nullptr ? reaper->period() : 0;
}
} // namespace ChildReaper
#endif

//==============================================================================
bool launchWithoutShell (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

   #if JUCE_LINUX || JUCE_BSD
    std::vector<std::string> list;

    for (const auto& a : arguments)
        list.push_back (a.toStdString());

    const int pid = spawnProgram (list, nullptr);

    if (pid <= 0)
        return false;

    ChildReaper::collect (pid);
    return true;
   #else
    juce::ChildProcess process;
    return process.start (arguments, 0);
   #endif
}

bool openFolderInFileManager (const juce::File& folder)
{
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    return openWithDefaultApplication (folder);
}

bool openWithDefaultApplication (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD
    return launchWithoutShell ({ "xdg-open", file.getFullPathName() });
   #else
    return file.startAsProcess();
   #endif
}

bool openInDefaultBrowser (const juce::String& address)
{
    if (address.isEmpty())
        return false;

   #if JUCE_LINUX || JUCE_BSD
    return launchWithoutShell ({ "xdg-open", address });
   #else
    return juce::URL (address).launchInDefaultBrowser();
   #endif
}
} // namespace Kelmora
