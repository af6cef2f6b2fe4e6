// Lines that anyone can cause are limited per kind and minute, and the next line written says how
// many were left out.

#include <gtest/gtest.h>

#include "LogLimiter.h"

namespace {

using moxelserver::LogLimiter;

TEST(LogLimiterTest, AFewLinesOfAKindAMinuteAndTheCountOfTheRest) {
    LogLimiter::Clock::time_point now{};
    LogLimiter limiter(2, [&] { return now; });
    EXPECT_EQ(limiter.pass("a", "1"), "1");
    EXPECT_EQ(limiter.pass("a", "2"), "2");
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(limiter.pass("a", "more"));
    EXPECT_EQ(limiter.pass("b", "other kind"), "other kind");
    now += std::chrono::seconds(59);
    EXPECT_FALSE(limiter.pass("a", "still within the minute"));
    now += std::chrono::seconds(1);
    EXPECT_EQ(limiter.pass("a", "3"), "3 (6 more such lines left out)");
    EXPECT_EQ(limiter.pass("a", "4"), "4");
    EXPECT_FALSE(limiter.pass("a", "5"));
}

}  // namespace
