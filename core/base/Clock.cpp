/*
 * Holds the process-wide clock in one slot; install() drops the slot's share of the old clock, so
 * no reference from current() may be kept across it.
 */
#include "base/Clock.h"

#include <chrono>

#include "base/FloorDivision.h"

namespace moxel {

namespace {

std::shared_ptr<Clock>& installed() {
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace

const Clock& Clock::current() { return *installed(); }

void Clock::install(std::shared_ptr<Clock> clock) {
    installed() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

// One tick before 1970 (-1) gives second -1, where plain division gives 0.
int64_t Clock::utcSeconds() const { return floorDiv(utcTicks(), FixedClock::kTicksPerSecond); }

int64_t SystemClock::utcTicks() const {
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10'000'000>>>(
               system_clock::now().time_since_epoch())
        .count();
}

}  // namespace moxel
