/*
 * Reads the Windows clocks: steady_clock for intervals, and GetLocalTime for the local wall time
 * down to milliseconds.
 */
#include <windows.h>

#include "platform/clock.hpp"

namespace tavo {

Clock::Monotonic SystemClock::monotonicNow() const { return std::chrono::steady_clock::now(); }

DateTime SystemClock::localNow() const {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return DateTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace tavo
