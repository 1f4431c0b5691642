/*
 * Replaces the global operator new and delete, pthread_mutex_lock and, where the macro below
 * allows, the C allocation functions, so that each call passes through a counter before the real
 * work is done. The scoped classes at the end hold no data: they switch and read thread-local
 * flags, counts and lists that the replaced functions consult. A test that wants to excuse locks
 * runs the path once under a ScopedLockRecorder, hands that to a ScopedExcusedLocks, then measures
 * under a ScopedAudioThreadTrap, all on the same thread.
 */
#include "support/AudioThreadTrap.h"
#include "support/FreedBlockGuard.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
// Per thread, so work on other threads is not counted. Keep at most one trap alive per thread: its
// constructor zeroes these shared counts and its destructor clears the flag.
thread_local bool trapping = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;
thread_local std::size_t excusedLockCount = 0;

// Fixed arrays: the lock hook itself must never allocate.
constexpr std::size_t maxMutexes = KelmoraTest::ScopedLockRecorder::maxRecorded;
thread_local bool recording = false;
// Addresses are only compared, never dereferenced. Each mutex is listed once, however often it is
// locked.
thread_local const void* recorded[maxMutexes] {};
thread_local std::size_t numRecorded = 0;
thread_local const void* excused[maxMutexes] {};
thread_local std::size_t numExcused = 0;

bool contains (const void* const* list, std::size_t n, const void* p) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        if (list[i] == p)
            return true;
    return false;
}

thread_local std::size_t freeCount = 0;

// Where the C library's allocation functions can be replaced (glibc without a
// sanitizer, which brings allocators of its own), every malloc, calloc,
// realloc and aligned allocation is counted below, which also covers
// operator new and the framework's and libraries' own heap blocks.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define KELMORA_TRAP_UNDER_SANITIZER 1
 #endif
#endif
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__) && ! defined(KELMORA_TRAP_UNDER_SANITIZER)
 #define KELMORA_TRAP_COUNTS_C_ALLOCATIONS 1
#else
 #define KELMORA_TRAP_COUNTS_C_ALLOCATIONS 0
#endif

void release (void* p) noexcept
{
    // With the C functions replaced, std::free below lands in the counting free, so adding one
    // here as well would count the same block twice.
    if (trapping && p != nullptr && ! KELMORA_TRAP_COUNTS_C_ALLOCATIONS)
        ++freeCount;

    // Kept while a freed-block guard lives (never reaching free(), which
    // counts it otherwise).
    if (KelmoraTest::keepFreedBlock (p))
    {
        if (trapping && KELMORA_TRAP_COUNTS_C_ALLOCATIONS)
            ++freeCount;
        return;
    }

    std::free (p);
}

void* allocate (std::size_t size)
{
    if (trapping && ! KELMORA_TRAP_COUNTS_C_ALLOCATIONS)
        ++allocationCount;
    // malloc (0) may return null, which would be taken for exhausted memory, so an empty request
    // asks for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (trapping && ! KELMORA_TRAP_COUNTS_C_ALLOCATIONS)
        ++allocationCount;
    auto a = static_cast<std::size_t> (alignment);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64
    // become 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

#if KELMORA_TRAP_COUNTS_C_ALLOCATIONS
extern "C"
{
// glibc's own entry points. Calling malloc or free from their replacements would recurse without
// end.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void free (void* p) noexcept
{
    if (trapping && p != nullptr)
        ++freeCount;
    __libc_free (p);
}

void* malloc (std::size_t size) noexcept
{
    if (trapping)
        ++allocationCount;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    if (trapping)
        ++allocationCount;
    return __libc_calloc (count, size);
}

// Counts as one allocation even if the block is resized in place, and adds nothing to freeCount.
void* realloc (void* p, std::size_t size) noexcept
{
    if (trapping)
        ++allocationCount;
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    if (trapping)
        ++allocationCount;
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    if (trapping)
        ++allocationCount;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (trapping)
        ++allocationCount;
    // Failures come back as the return value. A power of two shares no bit with the number below
    // it: 64 & 63 is 0 and passes, 24 & 23 is 16 and is refused. The call has been counted by
    // then.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}
}
#endif

// Every mutex lock in the process goes through here; the real one is found once.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    static LockFunction real = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    // Recording and trapping are independent, so one lock can do both. Once the list is full,
    // further mutexes are dropped.
    if (recording && numRecorded < maxMutexes && ! contains (recorded, numRecorded, mutex))
        recorded[numRecorded++] = mutex;
    if (trapping)
    {
        if (contains (excused, numExcused, mutex))
            ++excusedLockCount;
        else
            ++lockCount;
    }
    return real (mutex);
}

namespace KelmoraTest
{
ScopedAudioThreadTrap::ScopedAudioThreadTrap()
{
    allocationCount = 0;
    lockCount = 0;
    excusedLockCount = 0;
    freeCount = 0;
    trapping = true;
}

ScopedAudioThreadTrap::~ScopedAudioThreadTrap() { trapping = false; }

TrapCounts ScopedAudioThreadTrap::counts() const { return { allocationCount, lockCount, excusedLockCount, freeCount }; }

bool ScopedAudioThreadTrap::countsCAllocations() { return KELMORA_TRAP_COUNTS_C_ALLOCATIONS != 0; }

ScopedLockRecorder::ScopedLockRecorder()
{
    numRecorded = 0;
    recording = true;
}

ScopedLockRecorder::~ScopedLockRecorder() { recording = false; }

std::size_t ScopedLockRecorder::size() const { return numRecorded; }

// Reads the calling thread's list, which the next recorder on that thread empties; an index past
// the end gives null.
const void* ScopedLockRecorder::operator[] (std::size_t index) const { return index < numRecorded ? recorded[index] : nullptr; }

ScopedExcusedLocks::ScopedExcusedLocks (const ScopedLockRecorder& list)
{
    numExcused = 0;
    // Copies the list as it stands, so mutexes recorded later are not excused.
    for (std::size_t i = 0; i < list.size() && numExcused < maxMutexes; ++i)
        excused[numExcused++] = list[i];
}

ScopedExcusedLocks::~ScopedExcusedLocks() { numExcused = 0; }
} // namespace KelmoraTest
