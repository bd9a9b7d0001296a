#include <gtest/gtest.h>

#include "platform/event_loop.hpp"

namespace tavo {
namespace {

using std::chrono::milliseconds;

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
