#pragma once

#include <cstddef>

// Counts heap allocations and mutex locks made on the calling thread while a
// ScopedAudioThreadTrap is alive. Any count above zero on the audio path is a
// real-time safety fault.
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

    ScopedAudioThreadTrap (const ScopedAudioThreadTrap&) = delete;
    ScopedAudioThreadTrap& operator= (const ScopedAudioThreadTrap&) = delete;
};
} // namespace KelmoraTest
