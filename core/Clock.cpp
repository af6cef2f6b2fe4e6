/*
 * Supplies the time through one replaceable process-wide clock, a SystemClock until another is
 * installed. Installing null brings the system clock back. A reference from current() should not
 * be kept across an install, which may destroy the clock behind it.
 */
#include "Clock.h"

#include <chrono>

namespace moxel {

namespace {

std::shared_ptr<Clock>& installed() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // Division truncates toward zero, so times before the epoch need this step: -5 / 10 becomes
    // -1, not 0.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

const Clock& Clock::current() { return *installed(); }

void Clock::install(std::shared_ptr<Clock> clock) {
    installed() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

int64_t Clock::utcSeconds() const { return floorDiv(utcTicks(), FixedClock::kTicksPerSecond); }

int64_t SystemClock::utcTicks() const {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10'000'000>>>(
               system_clock::now().time_since_epoch())
        .count();
}

}  // namespace moxel
