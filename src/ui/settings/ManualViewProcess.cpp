#include "ui/settings/ManualViewProcess.h"

#include "ui/settings/ManualViewProtocol.h"

#include "core/ProcessLaunch.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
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
/** Starts programs on a thread of its own. posix_spawn returns only once the
    new process has reached the program (the system runs it up to its exec),
    and a busy machine can stretch that to a good part of a second: the
    message thread hands the request over and goes on. The thread is made on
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

        // Its output's only writer is the program now, or nobody: a program
        // that could not start reads as one that ended at once.
        closeDescriptor (request.input);
        closeDescriptor (request.output);
        request.outcome->store (started > 0 ? started : -1, std::memory_order_release);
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

    Spawner::Request request;
    request.arguments = { program.getFullPathName().toStdString(), Protocol::parentOption, std::to_string (::getpid()),
                          address.toStdString() };

    // A plug is embedded on X11 only: GDK_BACKEND=wayland (set by some Wayland
    // sessions, where the host runs under XWayland) would leave the program
    // without a display. Whatever it says, the program gets x11.
    for (auto** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "GDK_BACKEND=", 12) != 0)
            request.environment.emplace_back (*variable);

    request.environment.emplace_back ("GDK_BACKEND=x11");

    request.input = toProgram[0];
    request.output = fromProgram[1];
    request.outcome = std::make_shared<std::atomic<int>> (0);
    starting = request.outcome;
    Spawner::getInstance()->start (std::move (request));

    input = toProgram[1];
    output = fromProgram[0];
    return juce::Result::ok();
   #else
    juce::ignoreUnused (program, address);
    return juce::Result::fail ("the manual view program runs on Linux only");
   #endif
}

int ManualViewProcess::getPid() const noexcept
{
    const int pid = starting != nullptr ? starting->load (std::memory_order_acquire) : 0;
    return pid > 0 ? pid : 0;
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

        // A line too long for the protocol is not taken, not even in part:
        // its end may be missing (an address cut short must not be opened).
        if (std::exchange (droppingLongLine, false) || line.size() >= (size_t) Protocol::maxLineBytes)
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

    // A line already too long is dropped as it goes, and the rest of it with it.
    if (pending.size() >= (size_t) Protocol::maxLineBytes)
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

    if (starting != nullptr)
        ChildReaper::collectOrKill (std::move (starting), graceMilliseconds);
   #endif

    starting = nullptr;
    pending.clear();
}

int ManualViewProcess::numEnding()
{
   #if JUCE_LINUX || JUCE_BSD
    return ChildReaper::numEnding();
   #else
    return 0;
   #endif
}
} // namespace Kelmora
