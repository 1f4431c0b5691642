#pragma once

#include <cstddef>

// Counts heap allocations and mutex locks made on the calling thread while a
// ScopedAudioThreadTrap is alive. Any count above zero on the audio path is a
// real-time safety fault. Allocations are counted at operator new and, on
// glibc without a sanitizer, at the C library's allocation functions too
// (malloc, calloc, realloc, aligned allocations), so allocations made inside
// the framework or other libraries are seen as well.
namespace KelmoraTest
{
struct TrapCounts
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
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
} // namespace KelmoraTest
