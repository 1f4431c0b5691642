#pragma once

#include <cstddef>

// Counts heap allocations, frees and mutex locks made on the calling thread
// while a ScopedAudioThreadTrap is alive. Any allocation or lock on the audio
// path is a real-time safety fault; frees show where the audio thread let go
// of the last reference to something. Allocations and frees are counted at
// operator new and delete and, on glibc without a sanitizer, at the C
// library's allocation functions too (malloc, calloc, realloc, aligned
// allocations, free), so those made inside the framework or other libraries
// are seen as well.
namespace KelmoraTest
{
struct TrapCounts
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
    std::size_t excusedLocks = 0; // locks of mutexes a ScopedExcusedLocks names
    std::size_t frees = 0;
};

class ScopedAudioThreadTrap
{
public:
    ScopedAudioThreadTrap();
    ~ScopedAudioThreadTrap();

    TrapCounts counts() const;

    /** True when C library allocations are counted as well as operator new. */
    static bool countsCAllocations();

    ScopedAudioThreadTrap (const ScopedAudioThreadTrap&) = delete;
    ScopedAudioThreadTrap& operator= (const ScopedAudioThreadTrap&) = delete;
};

// Records which mutexes the calling thread locks while alive (at most
// maxRecorded of them), so that a test can name the framework's own locks on
// a path it calls on purpose, such as a parameter's listener lock.
class ScopedLockRecorder
{
public:
    static constexpr std::size_t maxRecorded = 128;

    ScopedLockRecorder();
    ~ScopedLockRecorder();

    std::size_t size() const;
    const void* operator[] (std::size_t index) const;

    ScopedLockRecorder (const ScopedLockRecorder&) = delete;
    ScopedLockRecorder& operator= (const ScopedLockRecorder&) = delete;
};

// While alive, a trap on the calling thread counts locks of these mutexes as
// excusedLocks instead of locks. Every other lock still counts.
class ScopedExcusedLocks
{
public:
    explicit ScopedExcusedLocks (const ScopedLockRecorder& recorded);
    ~ScopedExcusedLocks();

    ScopedExcusedLocks (const ScopedExcusedLocks&) = delete;
    ScopedExcusedLocks& operator= (const ScopedExcusedLocks&) = delete;
};
} // namespace KelmoraTest
