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
