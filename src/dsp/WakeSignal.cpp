/*
 * Blocks the calling thread on the platform's semaphore, with or without a time limit. The timed
 * form returns true only if it took a signal, which tells wait() whether to clear `pending`.
 */
#include "dsp/WakeSignal.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <ctime>
#elif ! (JUCE_MAC || JUCE_IOS)
 #include <chrono>
#endif

namespace Kelmora
{
bool WakeSignal::waitForSignal (int milliseconds) noexcept
{
   #if JUCE_MAC || JUCE_IOS
    return dispatch_semaphore_wait (semaphore, dispatch_time (DISPATCH_TIME_NOW, (int64_t) milliseconds * 1000000)) == 0;
   #elif JUCE_LINUX || JUCE_BSD
    #if JUCE_LINUX && defined (__GLIBC__) && (__GLIBC__ * 1000 + __GLIBC_MINOR__) >= 2030
     constexpr clockid_t clock = CLOCK_MONOTONIC;
    #else
     // sem_timedwait measures its deadline on this clock, so the start time must come from it too.
     constexpr clockid_t clock = CLOCK_REALTIME;
    #endif
    timespec deadline {};
    clock_gettime (clock, &deadline);
    deadline.tv_nsec += (long) milliseconds * 1000000L;
    // Carries whole seconds, as tv_nsec must stay below one second: 900 ms plus 250 ms gives one
    // second and 150 ms.
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    for (;;)
    {
       #if JUCE_LINUX && defined (__GLIBC__) && (__GLIBC__ * 1000 + __GLIBC_MINOR__) >= 2030
        const int result = sem_clockwait (&semaphore, clock, &deadline);
       #else
        const int result = sem_timedwait (&semaphore, &deadline);
       #endif
        if (result == 0)
            return true;
        // An interrupted wait is retried; the deadline is absolute, so this doesn't extend it.
        if (errno != EINTR)
            return false;
    }
   #else
    return semaphore.try_acquire_for (std::chrono::milliseconds (milliseconds));
   #endif
}

void WakeSignal::waitForSignal() noexcept
{
   #if JUCE_MAC || JUCE_IOS
    dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER);
   #elif JUCE_LINUX || JUCE_BSD
    // Only an interruption repeats the wait.
    while (sem_wait (&semaphore) != 0 && errno == EINTR) {}
   #else
    semaphore.acquire();
   #endif
}
}
