/*
 * Reads the POSIX clocks: steady_clock for intervals, and CLOCK_REALTIME split into local fields
 * by localtime_r.
 */
#include <ctime>

#include "platform/clock.hpp"

namespace tavo {

Clock::Monotonic SystemClock::monotonicNow() const { return std::chrono::steady_clock::now(); }

DateTime SystemClock::localNow() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm lt{};
    localtime_r(&ts.tv_sec, &lt);
    DateTime dt;
    // tm counts years from 1900 and months from zero.
    dt.year = lt.tm_year + 1900;
    dt.month = lt.tm_mon + 1;
    dt.day = lt.tm_mday;
    dt.hour = lt.tm_hour;
    dt.minute = lt.tm_min;
    dt.second = lt.tm_sec;
    // Truncated, not rounded: 999,999,999 ns gives 999.
    dt.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return dt;
}

}  // namespace tavo
