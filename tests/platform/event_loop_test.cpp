/*
 * Drives EventLoop with a FakeClock that moves only when a test advances it, calling
 * processPending the way run() would after each wake-up. Timers start disabled and keep to a fixed
 * grid counted from the moment they were enabled. However late a wake-up is, it yields at most one
 * tick per timer. A handler may call processPending itself; a timer due then runs nested, and the
 * outer call does not run it again. The last test uses the real SystemClock and run().
 */
#include <gtest/gtest.h>

#include "platform/event_loop.hpp"

namespace tavo {
namespace {

using std::chrono::milliseconds;

// Trace: the timer is enabled at 5000, so its first tick is due at 6000. Nothing fires at 5999,
// one tick fires at 6000, and the jump to 16000 fires only one more. The 5000 ms that pass while
// the timer is disabled never produce a tick.
TEST(EventLoop, TimersStartDisabledAndCoalesceMissedTicks) {
    FakeClock clock({.year = 2025, .month = 1, .day = 1});
    EventLoop loop(clock);
    int ticks = 0;
    const auto id = loop.addTimer(milliseconds(1000), [&] { ++ticks; });
    clock.advance(milliseconds(5000));
    loop.processPending();
    EXPECT_EQ(ticks, 0);
    loop.setTimerEnabled(id, true);
    clock.advance(milliseconds(999));
    loop.processPending();
    EXPECT_EQ(ticks, 0);
    clock.advance(milliseconds(1));
    loop.processPending();
    EXPECT_EQ(ticks, 1);
    clock.advance(milliseconds(10000));  // a busy main thread: one tick, not ten
    loop.processPending();
    EXPECT_EQ(ticks, 2);
    loop.setTimerEnabled(id, false);
    clock.advance(milliseconds(10000));
    loop.processPending();
    EXPECT_EQ(ticks, 2);
}

// The outer call runs tick 1 at depth 1. Its first nested processPending finds nothing due at the
// same instant; after the clock moves 100 ms, the second runs tick 2 at depth 2. Depth 2 does not
// recurse again, so the counts end at 2 and 2.
TEST(EventLoop, AHandlerThatPumpsEventsIsReenteredOnlyWhenItsNextTickIsDue) {
    FakeClock clock({.year = 2025, .month = 1, .day = 1});
    EventLoop loop(clock);
    int depth = 0, maxDepth = 0, ticks = 0;
    EventLoop::TimerId id = 0;
    id = loop.addTimer(milliseconds(100), [&] {
        ++ticks;
        maxDepth = std::max(maxDepth, ++depth);
        if (depth == 1) {
            loop.processPending();  // same instant: nothing due
            clock.advance(milliseconds(100));
            loop.processPending();  // the next tick runs nested
        }
        --depth;
    });
    loop.setTimerEnabled(id, true);
    clock.advance(milliseconds(100));
    loop.processPending();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(maxDepth, 2);
}

// The fake clock stands in for time; the loop is driven as run() would drive
// it, with each wake-up a little late.
TEST(EventLoop, LateWakeUpsDoNotMoveTheTicksOffTheGrid) {
    FakeClock clock({.year = 2025, .month = 1, .day = 1});
    EventLoop loop(clock);
    constexpr milliseconds interval(60000);
    int ticks = 0;
    const auto id = loop.addTimer(interval, [&] { ++ticks; });
    loop.setTimerEnabled(id, true);
    milliseconds elapsed(0);  // since the timer was enabled
    // The clock is moved by the difference from the last point, so elapsed stays the absolute time
    // since the timer was enabled.
    auto advanceTo = [&](milliseconds t) {
        clock.advance(t - elapsed);
        elapsed = t;
        loop.processPending();
    };
    for (int k = 1; k <= 2000; ++k) {
        const milliseconds point = interval * k;
        advanceTo(point - milliseconds(1));
        ASSERT_EQ(ticks, k - 1) << "early tick before grid point " << k;
        // Lateness (k*37)%250 varies per point; for example k=7 gives 259%250=9 ms. The check just
        // before each point, at point-1, would fail if the next tick were timed from the late
        // wake-up rather than from interval*k.
        advanceTo(point + milliseconds((k * 37) % 250));  // late by 0 to 249 ms, unevenly
        ASSERT_EQ(ticks, k) << "grid point " << k;
    }
}

// The tick at 10500 stands for all grid points from 1000 to 10000; the second processPending at
// the same instant finds nothing due. The next tick waits for 11000, not for 10500+1000.
TEST(EventLoop, AStallOrALongHandlerGivesOneTickAndTheGridResumes) {
    FakeClock clock({.year = 2025, .month = 1, .day = 1});
    EventLoop loop(clock);
    int ticks = 0;
    milliseconds handlerTakes(0);
    const auto id = loop.addTimer(milliseconds(1000), [&] {
        ++ticks;
        clock.advance(handlerTakes);
    });
    loop.setTimerEnabled(id, true);      // grid: 1000, 2000, 3000 ...
    clock.advance(milliseconds(10500));  // nothing handled from 1000 to 10000
    loop.processPending();
    loop.processPending();
    EXPECT_EQ(ticks, 1);
    clock.advance(milliseconds(499));  // 10999
    loop.processPending();
    EXPECT_EQ(ticks, 1);
    clock.advance(milliseconds(1));  // 11000
    loop.processPending();
    EXPECT_EQ(ticks, 2);

    handlerTakes = milliseconds(3600);  // the 12000 tick runs until 15600
    // At 12000 the handler moves the clock to 15600. The next call then owes 13000, 14000 and
    // 15000 but runs once (tick 4), and the grid resumes at 16000.
    clock.advance(milliseconds(1000));
    loop.processPending();
    handlerTakes = milliseconds(0);
    loop.processPending();  // 13000 to 15000 collapse into one tick
    loop.processPending();
    EXPECT_EQ(ticks, 4);
    clock.advance(milliseconds(399));  // 15999
    loop.processPending();
    EXPECT_EQ(ticks, 4);
    clock.advance(milliseconds(1));  // 16000
    loop.processPending();
    EXPECT_EQ(ticks, 5);
}

// A's first run advances the clock to 150 inside its handler; B, due at 100, runs in that nested
// call. The outer call must skip B afterwards, so at 200 each timer has run exactly twice.
TEST(EventLoop, ATimerRunNestedByAnotherIsNotRunAgainByTheOuterCall) {
    FakeClock clock({.year = 2025, .month = 1, .day = 1});
    EventLoop loop(clock);
    int a = 0, b = 0;
    const auto idA = loop.addTimer(milliseconds(100), [&] {
        if (++a == 1) {
            clock.advance(milliseconds(50));
            loop.processPending();  // b, due too, runs nested here
        }
    });
    const auto idB = loop.addTimer(milliseconds(100), [&] { ++b; });
    loop.setTimerEnabled(idA, true);
    loop.setTimerEnabled(idB, true);
    clock.advance(milliseconds(100));
    loop.processPending();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    clock.advance(milliseconds(50));  // 200: both again, once each
    loop.processPending();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
}

// run() returns only after requestStop and then calls the given callback. Three 10 ms ticks on the
// real clock take at least 30 ms.
TEST(EventLoop, RunSleepsBetweenTicksAndReturnsOnAStopRequest) {
    SystemClock clock;
    EventLoop loop(clock);
    int ticks = 0;
    bool stopped = false;
    const auto id = loop.addTimer(milliseconds(10), [&] {
        if (++ticks == 3) loop.requestStop();
    });
    loop.setTimerEnabled(id, true);
    const auto start = clock.monotonicNow();
    loop.run([&] { stopped = true; });
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(stopped);
    EXPECT_GE(clock.monotonicNow() - start, milliseconds(30));
}

}  // namespace
}  // namespace tavo
