#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Kelmora
{
/** A periodic call on the message thread, for the editor's pollers (meters,
    rings, playheads, pages that follow their parameters).

    Every EditorTick in the process shares one framework timer. Calls fall on
    one grid of 1/360 s counted from a common origin, so pollers at 60, 30,
    20, 12 or 10 Hz are called together in the same wake-up of the message
    thread instead of each at a phase of its own, and the timer sleeps until
    the next slot any poller is due in. While no EditorTick runs, no timer
    runs.

    A tick given a component calls only while that component and its parents
    are visible (isShownInTree): a control on a page that is not on show
    costs nothing but the check. Message thread only. */
class EditorTick
{
public:
    /** The grid the calls fall on, in slots a second. */
    static constexpr int slotsPerSecond = 360;

    EditorTick();
    ~EditorTick();

    /** Calls the callback hz times a second from now on (the nearest whole
        number of slots; a new start replaces the running one). With a
        component (which must outlive the tick: normally the tick's owner),
        calls are skipped while it is not shown in its tree. */
    void start (int hz, std::function<void()> callback, const juce::Component* shownOwner = nullptr);

    /** No further calls until started again. */
    void stop();

    bool isRunning() const noexcept { return running; }

    /** The rate it was started at, 0 when stopped. */
    int getRateHz() const noexcept { return running ? rateHz : 0; }

    /** True when the component and every one of its parents are visible
        (whether or not the top-level one is on the desktop). A tabbed
        component's page that is not on show is invisible and has no parent. */
    static bool isShownInTree (const juce::Component& component);

    /** How many times the shared timer has woken so far in this process.
        The calls made in one wake-up all read the same number. */
    static juce::int64 wakeUps() noexcept;

private:
    friend class EditorTickClock;

    std::function<void()> callback;
    const juce::Component* owner = nullptr;
    bool running = false;
    int rateHz = 0;
    juce::int64 period = 1;
    juce::int64 nextSlot = 0;

    JUCE_DECLARE_NON_COPYABLE (EditorTick)
};
} // namespace Kelmora
