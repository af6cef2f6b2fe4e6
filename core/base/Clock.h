#pragma once

#include <cstdint>
#include <memory>

namespace moxel {

// The one source of "now" for the model: the store's id clock, DayTime's today and the database
// stamp all read it, so tests can pin time by installing a FixedClock.
class Clock {
public:
    virtual ~Clock() = default;
    // UTC time as 100-ns ticks since 1970-01-01 00:00:00.
    virtual int64_t utcTicks() const = 0;

    // The clock in force for the process (a system clock unless a test replaced it).
    static const Clock& current();
    // Installs a clock; an empty pointer restores the system clock.
    // REQUIRES: no other thread reads the clock meanwhile.
    static void install(std::shared_ptr<Clock> clock);

    // Seconds since 1970-01-01 UTC (floor), from utcTicks.
    int64_t utcSeconds() const;
};

class SystemClock : public Clock {
public:
    int64_t utcTicks() const override;
};

// A clock that stands still until told to move.
class FixedClock : public Clock {
public:
    explicit FixedClock(int64_t ticks = 0) : ticks_(ticks) {}
    int64_t utcTicks() const override { return ticks_; }
    void set(int64_t ticks) { ticks_ = ticks; }
    void setSeconds(int64_t seconds) { ticks_ = seconds * kTicksPerSecond; }
    void advanceSeconds(int64_t seconds) { ticks_ += seconds * kTicksPerSecond; }

    static constexpr int64_t kTicksPerSecond = 10'000'000;

private:
    int64_t ticks_;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock) { Clock::install(std::move(clock)); }
    ~ScopedClock() { Clock::install(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace moxel
