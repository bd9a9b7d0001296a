/*
 * requestStop writes to an eventfd, stopRequested polls it without blocking, and run sleeps in
 * poll until the eventfd is readable or the next timer is due.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/event_loop.hpp"

namespace tavo {

EventLoop::EventLoop(const Clock& clock) : clock_(clock), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventLoop::~EventLoop() {
    if (wake_ >= 0) ::close(static_cast<int>(wake_));
}

bool EventLoop::stopRequested() const {
    pollfd p{static_cast<int>(wake_), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void EventLoop::requestStop() noexcept {
    const std::uint64_t one = 1;
    const ssize_t n = ::write(static_cast<int>(wake_), &one, sizeof one);
    (void)n;
}

void EventLoop::run(const std::function<void()>& onStop) {
    for (;;) {
        processPending();
        const int timeoutMs = millisecondsToNextTick();
        pollfd p{static_cast<int>(wake_), POLLIN, 0};
        // A timeout of -1 waits without limit when no timer is enabled.
        const int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) {
            std::uint64_t v = 0;
            // Reading drains the counter, so the eventfd is no longer readable.
            const ssize_t n = ::read(static_cast<int>(wake_), &v, sizeof v);
            (void)n;
            if (onStop) onStop();
            return;
        }
        // EINTR goes round the loop again; any other poll failure returns without calling onStop.
        if (r < 0 && errno != EINTR) return;
    }
}

}  // namespace tavo
