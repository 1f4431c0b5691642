// The editor's shared tick: calls at the rates asked, in shared wake-ups,
// only while its component shows, and safely when calls stop or delete ticks.

#include <gtest/gtest.h>

#include "support/TestMessageLoop.h"
#include "support/TickWitness.h"
#include "ui/EditorTick.h"

#include <memory>

using namespace KelmoraTest;
using Kelmora::EditorTick;

TEST (EditorTick, AComponentsTickIsNotCalledWhileItOrAParentIsHidden)
{
    // A window on show (no peer needed), a page on show and one hidden.
    juce::Component window, shownPage, hiddenPage, knobOnHiddenPage;
    window.setVisible (true);
    window.addAndMakeVisible (shownPage);
    window.addChildComponent (hiddenPage);
    hiddenPage.addAndMakeVisible (knobOnHiddenPage);

    int shownCalls = 0, hiddenCalls = 0;
    EditorTick shown, hidden;
    shown.start (60, [&] { ++shownCalls; }, &shownPage);
    hidden.start (60, [&] { ++hiddenCalls; }, &knobOnHiddenPage);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return shownCalls >= 6; }, 60000));
    EXPECT_EQ (hiddenCalls, 0);

    hiddenPage.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hiddenCalls >= 1; }, 60000));

    // A hidden window hides everything in it: six more slots of that rate pass.
    window.setVisible (false);
    const int before = hiddenCalls;
    ASSERT_TRUE (TickWitness (60).waitForCalls (6));
    EXPECT_EQ (hiddenCalls, before);
}

TEST (EditorTick, SlowerTicksWakeTogetherWithFasterOnes)
{
    // 30, 20 and 10 Hz fall on the 60 Hz tick's wake-ups, and 10 Hz on both
    // 30 and 20 Hz ones: the message thread wakes for the fastest only.
    juce::int64 wake60 = -1, wake30 = -1, wake20 = -1;
    int calls10 = 0, apart = 0;
    EditorTick t60, t30, t20, t10;
    t60.start (60, [&] { wake60 = EditorTick::wakeUps(); });
    t30.start (30, [&] { wake30 = EditorTick::wakeUps(); apart += wake30 != wake60; });
    t20.start (20, [&] { wake20 = EditorTick::wakeUps(); apart += wake20 != wake60; });
    t10.start (10, [&]
    {
        ++calls10;
        const auto now = EditorTick::wakeUps();
        apart += (now != wake60) + (now != wake30) + (now != wake20);
    });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls10 >= 4; }, 60000));
    EXPECT_EQ (apart, 0);
}

TEST (EditorTick, RestartReplacesAndStopEnds)
{
    EditorTick tick;
    EXPECT_FALSE (tick.isRunning());
    EXPECT_EQ (tick.getRateHz(), 0);

    int first = 0, second = 0;
    tick.start (30, [&] { ++first; });
    EXPECT_EQ (tick.getRateHz(), 30);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return first >= 2; }, 60000));

    tick.start (20, [&] { ++second; });
    EXPECT_EQ (tick.getRateHz(), 20);
    const int firstBefore = first;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return second >= 2; }, 60000));
    EXPECT_EQ (first, firstBefore);

    tick.stop();
    EXPECT_FALSE (tick.isRunning());
    const int secondBefore = second;
    ASSERT_TRUE (TickWitness (20).waitForCalls (3));   // three slots it would have been due in
    EXPECT_EQ (second, secondBefore);
}

TEST (EditorTick, ACallMayRestartOrStopItsTickAndDeleteAnother)
{
    int selfCalls = 0, victimCalls = 0, survivorCalls = 0;
    EditorTick self;
    auto victim = std::make_unique<EditorTick>();
    EditorTick survivor;

    // All at one rate, so all are due in the same wake-ups; the first one
    // deletes the second before its turn, then restarts itself to stop.
    self.start (60, [&]
    {
        ++selfCalls;
        victim.reset();
        self.start (60, [&]
        {
            ++selfCalls;
            self.stop();
        });
    });
    victim->start (60, [&] { ++victimCalls; });
    survivor.start (60, [&] { ++survivorCalls; });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return survivorCalls >= 6; }, 60000));
    EXPECT_EQ (victimCalls, 0);
    EXPECT_EQ (selfCalls, 2);
    EXPECT_FALSE (self.isRunning());
}
