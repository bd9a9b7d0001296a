#pragma once
// One injected source of time: a monotonic clock for intervals and the local
// wall clock for schedules and file names. Tests use FakeClock to run a week of
// one-minute ticks without sleeping.
#include <chrono>

#include "base/datetime.hpp"

namespace tavo {

class Clock {
public:
    using Monotonic = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual Monotonic monotonicNow() const = 0;
    virtual DateTime localNow() const = 0;
};

class SystemClock final : public Clock {
public:
    Monotonic monotonicNow() const override;
    DateTime localNow() const override;
};

// The system clock with the wall clock moved to start at a given local time;
// for demonstrations ("show me the 08:00 slot now") and whole-process tests.
class ShiftedClock final : public Clock {
public:
    explicit ShiftedClock(DateTime start);
    Monotonic monotonicNow() const override { return system_.monotonicNow(); }
    DateTime localNow() const override;

private:
    SystemClock system_;
    Monotonic origin_;
    double startDays_;
};

// Starts at the given local time; both clocks move only through advance().
class FakeClock final : public Clock {
public:
    explicit FakeClock(DateTime start);
    Monotonic monotonicNow() const override { return mono_; }
    DateTime localNow() const override;
    void advance(std::chrono::milliseconds d);
    void setLocal(DateTime t);  // jumps the wall clock only (a clock change)

private:
    Monotonic mono_{};
    double localDays_;
};

}  // namespace tavo
