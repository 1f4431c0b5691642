#include "core/ProcessLaunch.h"

#include <juce_events/juce_events.h>

#include <algorithm>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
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
