#include <windows.h>

#include "platform/event_loop.hpp"

namespace tavo {

namespace {
HANDLE handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

// The stop event is manual-reset: it stays set from requestStop() (which the
// service control handler calls from the dispatcher's thread) until run()
// has seen it, as the Linux eventfd stays readable.
EventLoop::EventLoop(const Clock& clock)
    : clock_(clock),
      wake_(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))),
      timer_(reinterpret_cast<std::intptr_t>(CreateWaitableTimerW(nullptr, FALSE, nullptr))) {}

EventLoop::~EventLoop() {
    if (handle(timer_)) CloseHandle(handle(timer_));
    if (handle(wake_)) CloseHandle(handle(wake_));
}

bool EventLoop::stopRequested() const { return WaitForSingleObject(handle(wake_), 0) == WAIT_OBJECT_0; }

void EventLoop::requestStop() noexcept { SetEvent(handle(wake_)); }

void EventLoop::run(const std::function<void()>& onStop) {
    for (;;) {
        processPending();
        const int timeoutMs = millisecondsToNextTick();
        HANDLE waits[2] = {handle(wake_), handle(timer_)};
        DWORD count = 1;
        if (timeoutMs >= 0) {
            // Relative due time, in units of 100 ns.
            LARGE_INTEGER due;
            due.QuadPart = -static_cast<LONGLONG>(timeoutMs) * 10000;
            if (SetWaitableTimer(handle(timer_), &due, 0, nullptr, nullptr, FALSE)) count = 2;
        }
        const DWORD r = WaitForMultipleObjects(count, waits, FALSE, count == 2 ? INFINITE : (timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)));
        if (r == WAIT_OBJECT_0) {
            ResetEvent(handle(wake_));
            CancelWaitableTimer(handle(timer_));
            if (onStop) onStop();
            return;
        }
        if (r == WAIT_FAILED) return;
    }
}

}  // namespace tavo
