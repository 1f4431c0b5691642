#include "ui/settings/WebViewLifetime.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#if JUCE_LINUX
 #include <dirent.h>
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <pthread.h>
 #include <signal.h>
 #include <sys/mman.h>
 #include <sys/prctl.h>
 #include <unistd.h>
#endif

namespace Kelmora::WebViewLifetime
{
#if JUCE_LINUX
namespace
{
//==============================================================================
// The guard around the fork of a web view's helper. The handler runs in every
// child forked in this process; it acts only in a child forked by the thread
// that armed it, while armed, and only there.
std::atomic<bool> guardArmed { false };
pthread_t guardThread {};
pid_t guardParent = 0;
pid_t* guardChildPid = nullptr; // one page shared with every child

void guardForkedChild()
{
    if (! guardArmed.load (std::memory_order_acquire) || ! pthread_equal (pthread_self(), guardThread))
        return;

    // The helper's own children (the web engine's processes) are its business.
    guardArmed.store (false, std::memory_order_relaxed);

    // Kept across the Standalone's exec of itself as the helper.
    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (::getppid() != guardParent)
        ::_exit (0);

    __atomic_store_n (guardChildPid, ::getpid(), __ATOMIC_SEQ_CST);
}

bool installForkGuard()
{
    // The handler goes with this code if it is ever unloaded.
    static const bool installed = []
    {
        auto* page = ::mmap (nullptr, sizeof (pid_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);

        if (page == MAP_FAILED)
            return false;

        guardChildPid = static_cast<pid_t*> (page);
        return ::pthread_atfork (nullptr, nullptr, guardForkedChild) == 0;
    }();

    return installed;
}

//==============================================================================
// What the system tells about our threads and the helper.
juce::String readProcFile (const juce::String& path)
{
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return {};

    char text[512];
    const auto got = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    return got > 0 ? juce::String::fromUTF8 (text, (int) got) : juce::String();
}

std::vector<int> ourThreads()
{
    std::vector<int> ids;

    if (auto* folder = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (folder))
            if (const int id = std::atoi (entry->d_name); id > 0)
                ids.push_back (id);

        ::closedir (folder);
    }

    return ids;
}

juce::String taskPath (int thread)
{
    return "/proc/self/task/" + juce::String (thread);
}

bool threadExists (int thread)
{
    return ::access (taskPath (thread).toRawUTF8(), F_OK) == 0;
}

/** Whether the reader thread is blocked in a wait: the framework's reader then
    waits for the message thread to handle what it sent. While it has nothing
    to do it polls its pipes without sleeping. */
bool readerWaitsForUs (int thread)
{
    if (thread <= 0 || ! threadExists (thread))
        return false;

    if (const auto call = readProcFile (taskPath (thread) + "/syscall"); call.isNotEmpty())
        return call.upToFirstOccurrenceOf (" ", false, false).trim() == "202"; // futex

    const auto stat = readProcFile (taskPath (thread) + "/stat");
    const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart();
    return state.startsWithChar ('S') || state.startsWithChar ('D');
}

bool helperStopped (char state) { return state == 'T' || state == 't'; }
bool helperGone (char state) { return state == 0 || state == 'Z' || state == 'X' || state == 'x'; }

//==============================================================================
/** The views on their way out, and those that can never go. Lives until the
    framework shuts down in this process. */
class Retirer : public juce::DeletedAtShutdown,
                private juce::Timer
{
public:
    Retirer() = default;

    ~Retirer() override
    {
        stopTimer();

        // The message loop does not run again: what can end now ends, the
        // rest is left as it is (never destroyed, so never waited for).
        for (auto& entry : entries)
            if (! finishNow (entry))
            {
                ::kill (entry.helper.pid, SIGKILL);
                entry.view.release();
            }

        for (auto& view : kept)
            view.release();

        for (auto& continuer : continuers)
            continuer.thread.join();

        clearSingletonInstance();
    }

    void add (std::unique_ptr<juce::Component> view, Helper helper)
    {
        joinFinishedContinuers();
        ::kill (helper.pid, SIGSTOP);
        entries.push_back ({ std::move (view), helper, ++lastEntryId });
        startTimer (tickMilliseconds);
    }

    int count() const noexcept { return (int) entries.size(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Retirer)

private:
    static constexpr int tickMilliseconds = 10;
    static constexpr int quietTicksNeeded = 3;
    // How long the helper stays stopped before its view goes: what the
    // display still sends about the helper's window (sent before it stopped)
    // arrives by then, and nothing new can come while it is stopped.
    static constexpr juce::uint32 stoppedMillisecondsNeeded = 250;

    struct Entry
    {
        std::unique_ptr<juce::Component> view;
        Helper helper;
        juce::uint64 id = 0;
        int quietTicks = 0;
        int waitingTicks = 0;
        juce::uint32 stoppedSince = 0;
        bool endPosted = false;
    };

    struct Continuer
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void timerCallback() override
    {
        joinFinishedContinuers();

        for (auto it = entries.begin(); it != entries.end();)
        {
            if (step (*it))
                it = entries.erase (it);
            else
                ++it;
        }

        if (entries.empty())
            stopTimer();
    }

    /** One tick of an entry; true once it is done with. */
    bool step (Entry& entry)
    {
        const auto state = processState (entry.helper.pid);

        if (helperGone (state))
        {
            kept.push_back (std::move (entry.view));
            return true;
        }

        if (! helperStopped (state))
        {
            // A stop that got lost (the helper was being continued): again.
            if (++entry.waitingTicks % 20 == 0)
                ::kill (entry.helper.pid, SIGSTOP);

            entry.stoppedSince = 0;
            return false;
        }

        const auto now = juce::Time::getMillisecondCounter();

        if (entry.stoppedSince == 0)
            entry.stoppedSince = now;

        // Stopped: the reader hands on what was sent before, one message per
        // turn of the loop; once it has been idle for a few turns, nothing is
        // on its way.
        entry.quietTicks = readerWaitsForUs (entry.helper.readerThread) ? 0 : entry.quietTicks + 1;

        if (entry.quietTicks < quietTicksNeeded || now - entry.stoppedSince < stoppedMillisecondsNeeded
            || entry.endPosted)
            return false;

        // The embedded window posts calls to itself when the display reports
        // a change of its window: the view goes in a message of its own, after
        // everything posted so far.
        entry.endPosted = true;
        juce::MessageManager::callAsync ([id = entry.id]
        {
            if (auto* retirer = getInstanceWithoutCreating())
                retirer->end (id);
        });
        return false;
    }

    /** The posted end of an entry: destroyed when its helper is still stopped
        and its reader idle, else the entry waits for quiet again. */
    void end (juce::uint64 id)
    {
        const auto it = std::find_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; });

        if (it == entries.end())
            return;

        it->endPosted = false;
        const auto state = processState (it->helper.pid);

        if (helperGone (state))
        {
            kept.push_back (std::move (it->view));
            entries.erase (it);
            return;
        }

        if (! helperStopped (state) || readerWaitsForUs (it->helper.readerThread))
        {
            it->quietTicks = 0;
            return;
        }

        destroy (*it);
        entries.erase (it);
    }

    /** Ends the entry without the message loop (at shutdown) when it can be
        done: its helper stops within a moment and its reader waits for
        nothing. What the view posted to itself is never handled then. */
    bool finishNow (Entry& entry)
    {
        auto state = processState (entry.helper.pid);

        for (int i = 0; i < 200 && ! helperStopped (state) && ! helperGone (state); ++i)
        {
            juce::Thread::sleep (1);
            state = processState (entry.helper.pid);
        }

        if (helperGone (state))
        {
            kept.push_back (std::move (entry.view));
            return true;
        }

        if (! helperStopped (state))
            return false;

        for (int i = 0; i < 10; ++i)
        {
            if (readerWaitsForUs (entry.helper.readerThread))
                return false;

            juce::Thread::sleep (1);
        }

        destroy (entry);
        return true;
    }

    /** Destroys the view of a stopped helper whose reader is idle. The
        framework tells the reader to leave, tells the helper to quit and waits
        for it to end; the helper is continued as soon as the reader is gone
        (before, it could send a message the reader would wait on). */
    void destroy (Entry& entry)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        const auto helper = entry.helper;

        continuers.push_back ({ std::thread ([helper, done]
                                             {
                                                 for (int i = 0; i < 3000 && helper.readerThread > 0 && threadExists (helper.readerThread); ++i)
                                                     ::usleep (1000);

                                                 ::kill (helper.pid, SIGCONT);
                                                 done->store (true);
                                             }),
                                done });

        entry.view.reset();
    }

    void joinFinishedContinuers()
    {
        for (auto it = continuers.begin(); it != continuers.end();)
        {
            if (it->done->load())
            {
                it->thread.join();
                it = continuers.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    std::vector<Entry> entries;
    juce::uint64 lastEntryId = 0;
    std::vector<std::unique_ptr<juce::Component>> kept;
    std::vector<Continuer> continuers;

    JUCE_DECLARE_NON_COPYABLE (Retirer)
};

JUCE_IMPLEMENT_SINGLETON (Retirer)
} // namespace

//==============================================================================
bool loadEngineForGood()
{
    static const bool loaded = []
    {
        // RTLD_NODELETE stays with the loaded library, so nobody's dlclose
        // (the framework's included) unloads it later.
        auto* webkit = ::dlopen ("libwebkit2gtk-4.0.so", RTLD_LAZY | RTLD_NODELETE);
        auto* gtk = ::dlopen ("libgtk-3.so", RTLD_LAZY | RTLD_NODELETE);

        return webkit != nullptr && gtk != nullptr
               && ::dlsym (webkit, "webkit_web_view_new_with_settings") != nullptr
               && ::dlsym (gtk, "gtk_plug_new") != nullptr;
    }();

    return loaded;
}

std::unique_ptr<juce::Component> makeGuarded (const std::function<std::unique_ptr<juce::Component>()>& make, Helper& helper)
{
    helper = {};

    if (! installForkGuard())
        return make();

    const auto threadsBefore = ourThreads();

    __atomic_store_n (guardChildPid, 0, __ATOMIC_SEQ_CST);
    guardThread = ::pthread_self();
    guardParent = ::getpid();
    guardArmed.store (true, std::memory_order_release);

    auto view = make();

    guardArmed.store (false, std::memory_order_release);

    // The helper noted itself before it answered the framework, which waits
    // for that answer while the view is made.
    helper.pid = __atomic_load_n (guardChildPid, __ATOMIC_SEQ_CST);

    if (view == nullptr || ! helper.known())
        return view;

    // The reader is the framework's thread started meanwhile; it names itself
    // "Webview" as it starts.
    for (int attempt = 0; attempt < 200 && helper.readerThread == 0; ++attempt)
    {
        for (const int thread : ourThreads())
            if (std::find (threadsBefore.begin(), threadsBefore.end(), thread) == threadsBefore.end()
                && readProcFile (taskPath (thread) + "/comm").trim() == "Webview")
                helper.readerThread = thread;

        if (helper.readerThread == 0)
            juce::Thread::sleep (1);
    }

    return view;
}

void retire (std::unique_ptr<juce::Component> view, Helper helper)
{
    if (view == nullptr)
        return;

    view->setVisible (false);

    if (auto* parent = view->getParentComponent())
        parent->removeChildComponent (view.get());

    if (! helper.known())
    {
        view.reset();
        return;
    }

    Retirer::getInstance()->add (std::move (view), helper);
}

int numRetiring()
{
    auto* retirer = Retirer::getInstanceWithoutCreating();
    return retirer != nullptr ? retirer->count() : 0;
}

char processState (int pid)
{
    if (pid <= 0)
        return 0;

    const auto stat = readProcFile ("/proc/" + juce::String (pid) + "/stat");
    const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart();
    return state.isNotEmpty() ? (char) state[0] : 0;
}

#else
//==============================================================================
bool loadEngineForGood() { return true; }

std::unique_ptr<juce::Component> makeGuarded (const std::function<std::unique_ptr<juce::Component>()>& make, Helper& helper)
{
    helper = {};
    return make();
}

void retire (std::unique_ptr<juce::Component> view, Helper)
{
    view.reset();
}

int numRetiring() { return 0; }
char processState (int) { return 0; }
#endif
} // namespace Kelmora::WebViewLifetime
