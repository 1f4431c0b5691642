#pragma once

// Counting the editor's ticks from a test: a tick of the test's own on the
// shared clock that every poller of the editor uses.

#include "support/TestMessageLoop.h"
#include "ui/EditorTick.h"

#include <functional>

namespace KelmoraTest
{
/** A test's own EditorTick, counting its calls. Every EditorTick falls on one
    grid of slots counted from a common origin, and each wake-up of the
    shared clock (one message) calls every tick due in its slot or before.
    So once the witness has been called and the message loop has come back
    to the test, every tick due by the witness's slot has been called too (if
    its component showed): at the witness's own rate, each tick that was
    running when the witness started has been called since; a tick whose
    period divides the witness's (a witness at 2 Hz: ticks at 8, 10, 12, 20,
    30, 60 or 90 Hz) has been called in the witness's very slot. Waiting for
    the witness is waiting for the pollers' chances to act, however late a
    loaded machine runs them. Message thread only. */
class TickWitness
{
public:
    explicit TickWitness (int hz, std::function<void()> onCall = {})
        : callback (std::move (onCall))
    {
        tick.start (hz, [this]
        {
            ++calls;

            if (callback != nullptr)
                callback();
        });
    }

    /** Runs the message loop until the witness has been called `count` more
        times; false if that took over a minute (only a broken build). */
    bool waitForCalls (int count)
    {
        const int target = calls + count;
        return runMessageLoopUntil ([&] { return calls >= target; }, 60000);
    }

    /** Waiting for the witness's first call lets a tick through that was
        overdue when the witness started: such a tick is called in a wake-up
        before the witness's first slot, and again in that slot. So a check
        of "the next tick" first waits for this: once the witness has been
        called, every tick at its own rate that was running when it started
        (and has not been started again since) is due in the very slots the
        witness is, and is called in exactly the wake-ups it is. After
        something the test does, the witness's next call is then that tick's
        next call, and no second one. */
    bool waitUntilInStep() { return waitForCalls (1); }

    int calls = 0;

private:
    std::function<void()> callback;
    Kelmora::EditorTick tick;
};
} // namespace KelmoraTest
