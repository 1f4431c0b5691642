#include "ui/EditorTick.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Kelmora
{
namespace
{
    juce::int64 wakeUpCount = 0;
}

/*  The one timer behind every EditorTick. It lives from the first start to
    the framework's shutdown (never deleted from inside a call it makes), and
    runs only while a tick does. */
class EditorTickClock : private juce::Timer,
                        private juce::DeletedAtShutdown
{
public:
    EditorTickClock() : origin (juce::Time::getMillisecondCounterHiRes()) {}

    ~EditorTickClock() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EditorTickClock)

    void add (EditorTick& tick)
    {
        tick.nextSlot = firstSlotAfter (currentSlot(), tick.period);
        ticks.push_back (&tick);

        // While calling, the pass reschedules when it ends.
        if (! calling)
            schedule();
    }

    void remove (EditorTick& tick)
    {
        const auto found = std::find (ticks.begin(), ticks.end(), &tick);

        if (found == ticks.end())
            return;

        // While calling, the list keeps its length: the entry is emptied and
        // swept out after the pass.
        if (calling)
        {
            *found = nullptr;
            return;
        }

        ticks.erase (found);
        schedule();
    }

private:
    static constexpr double slotMs = 1000.0 / (double) EditorTick::slotsPerSecond;

    // The nearest slot: a timer that fires a little early counts as on time.
    juce::int64 currentSlot() const
    {
        return (juce::int64) std::floor ((juce::Time::getMillisecondCounterHiRes() - origin) / slotMs + 0.5);
    }

    static juce::int64 firstSlotAfter (juce::int64 slot, juce::int64 period)
    {
        return (slot / period + 1) * period;
    }

    void timerCallback() override
    {
        ++wakeUpCount;
        const auto slot = currentSlot();
        calling = true;

        // By index, the length read each time: a tick started by a call
        // joins the list (and is first due in a later slot).
        for (size_t i = 0; i < ticks.size(); ++i)
        {
            auto* tick = ticks[i];

            if (tick == nullptr || tick->nextSlot > slot)
                continue;

            tick->nextSlot = firstSlotAfter (slot, tick->period);

            if (tick->owner != nullptr && ! EditorTick::isShownInTree (*tick->owner))
                continue;

            // A copy: the call may stop or restart its own tick.
            const auto callback = tick->callback;
            callback();
        }

        calling = false;
        ticks.erase (std::remove (ticks.begin(), ticks.end(), nullptr), ticks.end());
        schedule();
    }

    // Sleeps until the first slot a tick is due in.
    void schedule()
    {
        if (ticks.empty())
        {
            stopTimer();
            return;
        }

        auto next = ticks.front()->nextSlot;

        for (const auto* tick : ticks)
            next = std::min (next, tick->nextSlot);

        const double wait = origin + (double) next * slotMs - juce::Time::getMillisecondCounterHiRes();
        startTimer (juce::jmax (1, juce::roundToInt (wait)));
    }

    const double origin;
    std::vector<EditorTick*> ticks;
    bool calling = false;

    JUCE_DECLARE_NON_COPYABLE (EditorTickClock)
};

JUCE_IMPLEMENT_SINGLETON (EditorTickClock)

//==============================================================================
EditorTick::EditorTick() = default;

EditorTick::~EditorTick()
{
    stop();
}

void EditorTick::start (int hz, std::function<void()> newCallback, const juce::Component* shownOwner)
{
    JUCE_ASSERT_MESSAGE_THREAD

    stop();

    callback = std::move (newCallback);
    owner = shownOwner;
    rateHz = juce::jlimit (1, slotsPerSecond, hz);
    period = juce::jmax (1, juce::roundToInt ((double) slotsPerSecond / (double) rateHz));
    running = true;

    if (auto* clock = EditorTickClock::getInstance())
        clock->add (*this);
}

void EditorTick::stop()
{
    if (! running)
        return;

    running = false;

    if (auto* clock = EditorTickClock::getInstanceWithoutCreating())
        clock->remove (*this);
}

juce::int64 EditorTick::wakeUps() noexcept
{
    return wakeUpCount;
}

bool EditorTick::isShownInTree (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    return true;
}
} // namespace Kelmora
