#pragma once
// The single-threaded event loop: timers on an injected clock and a stop
// request that may come from a signal handler. processPending() runs the
// timers that are due and returns at once; long work (a transfer) calls it to
// let a tick run nested, which is why a timer callback may be re-entered.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/clock.hpp"

namespace tavo {

class EventLoop {
public:
    using TimerId = std::uint32_t;

    explicit EventLoop(const Clock& clock);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // A repeating timer, disabled until setTimerEnabled(id, true). Its ticks
    // fall on a fixed grid: enabling + k * interval. A tick handled late does
    // not move the later ones; grid points that pass while no tick can be
    // handled (a long handler, a busy thread) are dropped, so the next
    // processPending() runs one tick, not one for each point missed.
    TimerId addTimer(std::chrono::milliseconds interval, std::function<void()> onTick);
    // Enabling starts a full interval from now (and a new grid); disabling
    // forgets a due tick.
    void setTimerEnabled(TimerId id, bool enabled);
    bool timerEnabled(TimerId id) const;

    // Runs every timer that is due now (each at most once per call).
    void processPending();

    // Sleeps until the next timer or a stop request, running timers, until a
    // stop request arrives; then calls onStop and returns. Never busy-waits.
    void run(const std::function<void()>& onStop);

    // Async-signal-safe: asks run() to stop after the handler in progress.
    void requestStop() noexcept;
    bool stopRequested() const;

private:
    // Milliseconds until the next enabled timer is due (0 when one is late), or
    // -1 when no timer is enabled.
    int millisecondsToNextTick() const;

    struct Timer {
        std::chrono::milliseconds interval;
        std::function<void()> onTick;
        bool enabled = false;
        Clock::Monotonic due{};
    };
    const Clock& clock_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    // The system's wake-up objects: an eventfd on Linux; a manual-reset stop
    // event and a waitable timer on Windows.
    std::intptr_t wake_ = -1;
    std::intptr_t timer_ = -1;
};

}  // namespace tavo
