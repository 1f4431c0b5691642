#pragma once

#include <atomic>
#include <mutex>

namespace Kelmora
{

/** Work done once per host process, from whichever thread asks first: a
    second caller waits until the first has finished, and every later call
    returns at once. Whatever the work throws stays here, since it must not
    escape into the host; the work then counts as done all the same.

    Unlike std::once_flag it can be forgotten, so that tests can imitate a
    new host process. */
class OncePerProcess
{
public:
    template <typename Work>
    void run (Work&& work)
    {
        if (done.load (std::memory_order_acquire))
            return;

        const std::lock_guard<std::mutex> guard (lock);

        if (done.load (std::memory_order_relaxed))
            return;

        try
        {
            work();
        }
        catch (...)
        {
        }

        done.store (true, std::memory_order_release);
    }

    /** Forgets that the work has run, after making a change under the lock
        the work runs under (what the work reads, say). */
    template <typename Change>
    void forget (Change&& change)
    {
        const std::lock_guard<std::mutex> guard (lock);
        change();
        done.store (false, std::memory_order_release);
    }

    void forget()
    {
        forget ([] {});
    }

private:
    std::mutex lock;
    std::atomic<bool> done { false };
};

} // namespace Kelmora
