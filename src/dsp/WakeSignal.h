#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

#if JUCE_MAC || JUCE_IOS
 #include <dispatch/dispatch.h>
#elif JUCE_LINUX || JUCE_BSD
 #include <semaphore.h>
#else
 #include <semaphore>
#endif

namespace Kelmora
{
/*  Wakes a thread from its wait: the Spectral engine's renderer when the
    audio thread wants material, and the convolution's loader when a command
    or a retired engine arrives. Signalling never blocks and takes no lock, so
    the audio thread may call it: a semaphore post, the system's own
    real-time-safe wake. A signal given while the waiter is awake ends its
    next wait at once. */
class WakeSignal
{
public:
   #if JUCE_MAC || JUCE_IOS
    WakeSignal() : semaphore (dispatch_semaphore_create (0)) {}
    ~WakeSignal() { dispatch_release (semaphore); }
   #elif JUCE_LINUX || JUCE_BSD
    WakeSignal() { sem_init (&semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy (&semaphore); }
   #endif

    void signal() noexcept
    {
        // At most one signal is ever outstanding.
        if (pending.exchange (true, std::memory_order_acq_rel))
            return;
       #if JUCE_MAC || JUCE_IOS
        dispatch_semaphore_signal (semaphore);
       #elif JUCE_LINUX || JUCE_BSD
        sem_post (&semaphore);
       #else
        semaphore.release();
       #endif
    }

    /** Waits until signalled or until the time has passed. */
    void wait (int milliseconds) noexcept
    {
        if (waitForSignal (milliseconds))
            pending.exchange (false, std::memory_order_acq_rel);
    }

    /** Waits until signalled, however long that takes. */
    void wait() noexcept
    {
        waitForSignal();
        pending.exchange (false, std::memory_order_acq_rel);
    }

private:
    bool waitForSignal (int milliseconds) noexcept;
    void waitForSignal() noexcept;

    std::atomic<bool> pending { false };
   #if JUCE_MAC || JUCE_IOS
    dispatch_semaphore_t semaphore;
   #elif JUCE_LINUX || JUCE_BSD
    sem_t semaphore {};
   #else
    std::binary_semaphore semaphore { 0 };
   #endif

    JUCE_DECLARE_NON_COPYABLE (WakeSignal)
};
}
