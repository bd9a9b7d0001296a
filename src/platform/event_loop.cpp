#include <vector>

#include "platform/event_loop.hpp"

namespace tavo {

namespace {

// The first point after `now` of the grid through `due` with step `interval`
// (`due` at or before `now`).
Clock::Monotonic nextOnGrid(Clock::Monotonic due, std::chrono::milliseconds interval, Clock::Monotonic now) {
    if (interval <= std::chrono::milliseconds::zero()) return now;
    return due + interval * ((now - due) / interval + 1);
}

}  // namespace

EventLoop::TimerId EventLoop::addTimer(std::chrono::milliseconds interval, std::function<void()> onTick) {
    const TimerId id = nextId_++;
    timers_[id] = Timer{interval, std::move(onTick)};
    return id;
}

void EventLoop::setTimerEnabled(TimerId id, bool enabled) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (enabled && !it->second.enabled) it->second.due = clock_.monotonicNow() + it->second.interval;
    it->second.enabled = enabled;
}

bool EventLoop::timerEnabled(TimerId id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second.enabled;
}

void EventLoop::processPending() {
    const auto now = clock_.monotonicNow();
    std::vector<TimerId> due;
    for (auto& [id, t] : timers_)
        if (t.enabled && t.due <= now) due.push_back(id);
    for (TimerId id : due) {
        auto it = timers_.find(id);
        // An earlier handler may have run this timer nested, or switched it off
        // and on again (a new grid): then it is no longer due.
        if (it == timers_.end() || !it->second.enabled || it->second.due > now) continue;
        // The next tick stays on the grid that enabling the timer laid down:
        // counting it from now would add each wake-up's lateness to every
        // later tick, and the drift would now and then carry a tick past a
        // whole minute. Intervals that went by while the thread was busy are
        // skipped, not caught up in a burst. It is set before the handler
        // runs, so a nested processPending() inside the handler does not fire
        // the same tick again.
        it->second.due = nextOnGrid(it->second.due, it->second.interval, now);
        auto callback = it->second.onTick;  // the handler may change the timer table
        callback();
    }
}

int EventLoop::millisecondsToNextTick() const {
    int timeoutMs = -1;
    const auto now = clock_.monotonicNow();
    for (const auto& [id, t] : timers_) {
        if (!t.enabled) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - now).count();
        const int ms = left < 0 ? 0 : static_cast<int>(left);
        if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = ms;
    }
    return timeoutMs;
}

}  // namespace tavo
