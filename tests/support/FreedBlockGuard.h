#pragma once

#include <cstddef>

// Use of an object after it was deleted, made to fail every time in any
// build. While a ScopedFreedBlockGuard lives, every block given back through
// operator delete (on any thread) is kept instead of going back to the
// allocator, so nothing else is ever put there, and every word of it is set
// to the address of a reserved region that no one may touch. A freed
// object's pointers (its table of virtual functions, a member it calls
// through) all lead there now: the first access through one ends the process
// at once with a message saying a freed block was used, where a plain build
// would have read whatever the allocator had put there since and mostly
// carried on. The kept blocks are given back when the guard goes.
//
// For a test that lets go of an object something may still call (a message
// posted with a plain pointer to it): it runs every such message before the
// guard goes. One guard at a time.
namespace KelmoraTest
{
class ScopedFreedBlockGuard
{
public:
    ScopedFreedBlockGuard();
    ~ScopedFreedBlockGuard();

    /** How many freed blocks are kept so far. */
    std::size_t numKept() const;

    ScopedFreedBlockGuard (const ScopedFreedBlockGuard&) = delete;
    ScopedFreedBlockGuard& operator= (const ScopedFreedBlockGuard&) = delete;
};

/** For the test binary's operator delete: true when a guard lives and has
    kept the block (which then must not be freed). */
bool keepFreedBlock (void* block) noexcept;
} // namespace KelmoraTest
