#pragma once

#include <juce_events/juce_events.h>

#include <memory>

#if ! JUCE_MODAL_LOOPS_PERMITTED && (JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS)
namespace juce
{
    // JUCE's own single-step dispatcher; MessageManager::runDispatchLoopUntil
    // is built on it but only exists when modal loops are permitted.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace KelmoraTest
{

/** Dispatches pending messages on the message thread (the test thread) for
    about the given time. */
inline void runMessageLoopFor (int milliseconds)
{
   #if JUCE_MODAL_LOOPS_PERMITTED
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
   #else
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);

    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    while (juce::Time::getMillisecondCounter() < end);
   #endif
}

/** Runs the message loop until the condition holds, giving up after
    maxMilliseconds. Returns the condition. */
template <typename Condition>
bool runMessageLoopUntil (Condition&& condition, int maxMilliseconds = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) maxMilliseconds;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        runMessageLoopFor (2);

    return condition();
}

/** Runs the message loop until everything posted to it before this call, and
    whatever those messages post in turn before a marker posted here comes
    round, has been dispatched: the queue is first in, first out, so once the
    marker has run, so has all that was waiting ahead of it. */
inline bool runMessageLoopUntilQueuedMessagesRan (int maxMilliseconds = 60000)
{
    auto ran = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([ran] { *ran = true; });
    return runMessageLoopUntil ([ran] { return *ran; }, maxMilliseconds);
}

} // namespace KelmoraTest
