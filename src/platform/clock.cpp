/*
 * Keeps local time as a day count, so elapsed milliseconds divided by 86,400,000 (milliseconds per
 * day) move the wall clock.
 */
#include "platform/clock.hpp"

namespace tavo {

ShiftedClock::ShiftedClock(DateTime start) : origin_(system_.monotonicNow()), startDays_(toDayFraction(start)) {}

DateTime ShiftedClock::localNow() const {
    // Counted from the monotonic origin, so changes to the system wall clock don't move it;
    // 43,200,000 ms elapsed adds 0.5 day.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(system_.monotonicNow() - origin_);
    return fromDayFraction(startDays_ + static_cast<double>(elapsed.count()) / 86400000.0);
}

FakeClock::FakeClock(DateTime start) : localDays_(toDayFraction(start)) {}

DateTime FakeClock::localNow() const { return fromDayFraction(localDays_); }

void FakeClock::advance(std::chrono::milliseconds d) {
    mono_ += d;
    localDays_ += static_cast<double>(d.count()) / 86400000.0;
}

void FakeClock::setLocal(DateTime t) { localDays_ = toDayFraction(t); }

}  // namespace tavo
