#include "support/FreedBlockGuard.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace KelmoraTest
{
namespace
{
/** The reserved region: a megabyte no one may touch, mapped once. Freed
    blocks are filled with the address of its middle, so that a member read
    at any offset of a few hundred kilobytes either way from a pointer taken
    from a freed block still falls inside. */
constexpr std::size_t regionBytes = std::size_t (1) << 20;

struct Region
{
    Region()
    {
        void* mapped = ::mmap (nullptr, regionBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        start = mapped != MAP_FAILED ? static_cast<char*> (mapped) : nullptr;
    }

    bool contains (const void* p) const noexcept
    {
        const auto* c = static_cast<const char*> (p);
        return start != nullptr && c >= start && c < start + regionBytes;
    }

    std::uintptr_t fill() const noexcept { return reinterpret_cast<std::uintptr_t> (start + regionBytes / 2); }

    char* start = nullptr;
};

Region& region()
{
    static Region r;
    return r;
}

std::atomic<bool> guarding { false };
std::mutex keptLock;
void** kept = nullptr;
std::size_t numKeptBlocks = 0, keptCapacity = 0;

struct sigaction previousSegv {}, previousBus {};

void putBackHandlers()
{
    ::sigaction (SIGSEGV, &previousSegv, nullptr);
    ::sigaction (SIGBUS, &previousBus, nullptr);
}

/** A fault inside the region is a freed block used: said, then the fault
    comes again with the handlers that were there before (a core, or a
    sanitizer's report). Any other fault goes to them as it is. */
void onFault (int, siginfo_t* info, void*)
{
    if (info != nullptr && region().contains (info->si_addr))
    {
        static const char message[] = "\n[ FREED    ] a block freed while the freed-block guard lived was used afterwards: "
                                      "a pointer read from a deleted object was followed\n";
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message, sizeof (message) - 1);
    }

    putBackHandlers();
}
} // namespace

bool keepFreedBlock (void* block) noexcept
{
    if (block == nullptr || ! guarding.load (std::memory_order_acquire))
        return false;

    const auto fill = region().fill();
    auto* words = static_cast<std::uintptr_t*> (block);

    for (std::size_t i = 0, n = ::malloc_usable_size (block) / sizeof (std::uintptr_t); i < n; ++i)
        words[i] = fill;

    const std::lock_guard<std::mutex> lock (keptLock);

    if (numKeptBlocks == keptCapacity)
    {
        const auto capacity = keptCapacity == 0 ? std::size_t (4096) : keptCapacity * 2;

        if (auto* grown = static_cast<void**> (std::realloc (kept, capacity * sizeof (void*))))
        {
            kept = grown;
            keptCapacity = capacity;
        }
        else
        {
            return false; // no room to note it: freed as usual
        }
    }

    kept[numKeptBlocks++] = block;
    return true;
}

ScopedFreedBlockGuard::ScopedFreedBlockGuard()
{
    if (region().start == nullptr)
        return;

    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    ::sigaction (SIGSEGV, &action, &previousSegv);
    ::sigaction (SIGBUS, &action, &previousBus);
    guarding.store (true, std::memory_order_release);
}

ScopedFreedBlockGuard::~ScopedFreedBlockGuard()
{
    if (! guarding.exchange (false, std::memory_order_acq_rel))
        return;

    putBackHandlers();
    const std::lock_guard<std::mutex> lock (keptLock);

    for (std::size_t i = 0; i < numKeptBlocks; ++i)
        std::free (kept[i]);

    numKeptBlocks = 0;
}

std::size_t ScopedFreedBlockGuard::numKept() const
{
    const std::lock_guard<std::mutex> lock (keptLock);
    return numKeptBlocks;
}
} // namespace KelmoraTest
