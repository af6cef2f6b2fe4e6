/*
 * Checks the conversions between calendar dates, day counts from 1970-01-01 and date-times held as
 * a double, and then the reading of the current time. The conversion tests work on plain values.
 * The clock tests pin a FixedClock through the fixture and set the process time zone themselves,
 * since today's day and time of day are local and depend on both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ScopedTimeZone.h"
#include "base/Clock.h"
#include "base/DayTime.h"

namespace moxel {

// GoogleTest looks this up through the namespace of DayTime, so it has to stay outside the unnamed
// namespace below to be found. It makes failures show the days and milliseconds.
void PrintTo(const DayTime& d, std::ostream* os) {
    *os << "{" << d.days << ", " << d.ms << "}";
}

namespace {

using test::ScopedTimeZone;

constexpr int64_t kTicks = FixedClock::kTicksPerSecond;

// Months count from 0 and days of the month from 1.
struct DateCase {
    uint16_t year, month, day;
    int32_t days;
};

TEST(DayTime, FromDate) {
    const std::vector<DateCase> cases = {
        {1970, 0, 1, 0},      {2023, 12, 1, 19723},  // month 12 is January of the next year
        {2024, 0, 1, 19723},  {2024, 1, 30, 19783},  // counts on into March
        {2024, 0, 0, 19722},                         // day 0 is the last day of the month before
        {2100, 1, 29, 47541},                        // 2100 is a common year: this is March 1
        {2106, 1, 7, 49710},  {2200, 0, 1, 84006},    {9999, 11, 31, 2932896}, {1969, 11, 31, -1},
        {1900, 0, 1, -25567}, {1899, 11, 30, -25569}, {1600, 1, 29, -135081},  {1, 0, 1, -719162},
        {0, 0, 1, -719528},  // year 0 is a leap year of 366 days
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DayTime::fromDate(c.year, c.month, c.day), DayTime(c.days, 0))
            << c.year << "/" << c.month << "/" << c.day;
    }
}

// Weekday 0 is Monday, and months and quarters count from 0. Week 0 runs from January 1 to the day
// before the next Monday: in 2023 January 1 is a Sunday, so January 2 is already week 1, while in
// 2024 January 1 is a Monday and week 1 starts on January 8. A leap year that starts on a Sunday,
// such as 2012, therefore reaches week 53.
struct BreakdownCase {
    int32_t days;
    uint16_t year, month, day, weekday, quarter, week;
};

TEST(DayTime, Breakdown) {
    const std::vector<BreakdownCase> cases = {
        {0, 1970, 0, 1, 3, 0, 0},           // 1970-01-01, a Thursday
        {19723, 2024, 0, 1, 0, 0, 0},       // 2024-01-01, a Monday
        {19729, 2024, 0, 7, 6, 0, 0},       // 2024-01-07
        {19730, 2024, 0, 8, 0, 0, 1},       // 2024-01-08
        {19358, 2023, 0, 1, 6, 0, 0},       // 2023-01-01, a Sunday
        {19359, 2023, 0, 2, 0, 0, 1},       // 2023-01-02
        {15705, 2012, 11, 31, 0, 3, 53},    // 2012-12-31
        {19722, 2023, 11, 31, 6, 3, 52},    // 2023-12-31
        {19782, 2024, 1, 29, 3, 0, 8},      // 2024-02-29
        {47540, 2100, 1, 28, 6, 0, 8},      // 2100-02-28
        {47541, 2100, 2, 1, 0, 0, 9},       // 2100-03-01
        {49710, 2106, 1, 7, 6, 0, 5},       // 2106-02-07
        {84006, 2200, 0, 1, 2, 0, 0},       // 2200-01-01
        {2932896, 9999, 11, 31, 4, 3, 52},  // 9999-12-31
        {-1, 1969, 11, 31, 2, 3, 52},       // 1969-12-31
        {-25567, 1900, 0, 1, 0, 0, 0},      // 1900-01-01
        {-135081, 1600, 1, 29, 1, 0, 9},    // 1600-02-29
        {-719162, 1, 0, 1, 0, 0, 0},        // 0001-01-01
    };
    for (const auto& c : cases) {
        const DayTime d(c.days, 43'200'000);  // the time of day plays no part
        SCOPED_TRACE(c.days);
        EXPECT_EQ(DayTime::year(d), c.year);
        EXPECT_EQ(DayTime::month(d), c.month);
        EXPECT_EQ(DayTime::day(d), c.day);
        EXPECT_EQ(DayTime::weekday(d), c.weekday);
        EXPECT_EQ(DayTime::quarter(d), c.quarter);
        EXPECT_EQ(DayTime::weekOfYear(d), c.week);
    }
}

// Every day from 1559 to 2380: the breakdown and fromDate agree, and days follow one another.
TEST(DayTime, BreakdownAndFromDateAgreeDayByDay) {
    // Starts one day before the range so that the first weekday also has a day to follow.
    DayTime previous(-150'001, 0);
    for (int32_t days = -150'000; days <= 150'000; ++days) {
        const DayTime d(days, 0);
        const uint16_t month = DayTime::month(d), day = DayTime::day(d);
        ASSERT_EQ(DayTime::fromDate(DayTime::year(d), month, day), d);
        // The round trip alone would not catch a day that is too large, because fromDate carries
        // it into the next month. The table is indexed by leap year first, then by month from 0.
        ASSERT_LE(day, DayTime::daysInMonth[DayTime::isLeapYear(DayTime::year(d))][month]);
        ASSERT_EQ(DayTime::weekday(d), (DayTime::weekday(previous) + 1) % 7);
        previous = d;
    }
}

TEST(DayTime, LeapYears) {
    const std::vector<std::pair<int, bool>> cases = {
        {2024, true},  {2023, false}, {2000, true}, {2100, false},
        {1900, false}, {1600, true},  {1972, true}, {0, true},
    };
    for (const auto& [year, leap] : cases) EXPECT_EQ(DayTime::isLeapYear(year), leap) << year;
    EXPECT_EQ(DayTime::daysInMonth[DayTime::isLeapYear(2100)][1], 28);
    EXPECT_EQ(DayTime::daysInMonth[DayTime::isLeapYear(2024)][1], 29);
}

// The double counts days from 1899-12-30, with the time as a fraction, so 25569 is 1970-01-01. For
// -0.25 the day is rounded down to -1, giving -25570, and the remaining 0.75 of a day is
// 64,800,000 ms.
struct DateTimeCase {
    double value;
    DayTime expected;
};

TEST(DayTime, FromDateTime) {
    const std::vector<DateTimeCase> cases = {
        {25569.0, {0, 0}},
        {25569.5, {0, 43'200'000}},
        {45000.99999999999, {19431, 86'400'000}},  // rounds up to midnight, no carry
        {25569.0000000057, {0, 0}},                // 0.49 ms rounds down
        {0.0, {-25569, 0}},
        {-1.0, {-25570, 0}},
        // Before 1899-12-30 the day is the one on or before the value.
        {-0.25, {-25570, 64'800'000}},
        {-1.5, {-25571, 43'200'000}},
        // Out of range: clamped to the range of days; NaN reads as 0.
        {1e300, {std::numeric_limits<int32_t>::max(), 0}},
        {-1e300, {std::numeric_limits<int32_t>::min(), 0}},
        {std::nan(""), {-25569, 0}},
    };
    for (const auto& c : cases) {
        // The named function, the constructor and the fraction alone must all agree.
        EXPECT_EQ(DayTime::fromDateTime(c.value), c.expected) << c.value;
        EXPECT_EQ(DayTime(c.value), c.expected) << c.value;
        EXPECT_EQ(DayTime::msFromFraction(c.value), c.expected.ms) << c.value;
    }
}

TEST(DayTime, DateTimeRoundTripsOnBothSidesOfItsDayZero) {
    for (double value : {45000.75, 25569.125, 0.5, -0.25, -1.75, -36500.1}) {
        const DayTime d = DayTime::fromDateTime(value);
        EXPECT_LT(d.ms, DayTime::kMsPerDay);
        // The tolerance of 1e-8 days is about 0.86 ms, a little more than the half millisecond
        // that rounding can lose.
        EXPECT_NEAR(DayTime::toDateTime(d), value, 1e-8) << value;
    }
    EXPECT_EQ(DayTime::toDateTime({0, 0}), 25569.0);
    // A full day of milliseconds counts as one more day: 19431 + 25569 + 1.
    EXPECT_EQ(DayTime::toDateTime({19431, 86'400'000}), 45001.0);
    EXPECT_EQ(DayTime::fractionFromMs(21'600'000), 0.25);
}

TEST(DayTime, OrderIsByDaysThenMs) {
    // The last millisecond of day 5 still comes before the start of day 6.
    EXPECT_LT(DayTime(5, 86'399'999), DayTime(6, 0));
    EXPECT_LT(DayTime(-1, 0), DayTime(0, 0));
    EXPECT_LT(DayTime(5, 1), DayTime(5, 2));
    EXPECT_GT(DayTime(5, 2), DayTime(5, 1));
    EXPECT_EQ(DayTime(5, 2), DayTime(5, 2));
    EXPECT_NE(DayTime(5, 2), DayTime(5, 3));
    EXPECT_LE(DayTime(5, 2), DayTime(5, 2));
    EXPECT_GE(DayTime(5, 2), DayTime(5, 2));
}

class DayTimeClock : public ::testing::Test {
  protected:
    // Pins the clock to `seconds` since 1970 UTC, plus a part of a second.
    void setUtc(int64_t seconds, int64_t extraTicks = 0) {
        clock_->set(seconds * kTicks + extraTicks);
    }

    // Declared before the ScopedClock because members are built in this order and the ScopedClock
    // is built from it; they are destroyed in reverse.
    std::shared_ptr<FixedClock> clock_ = std::make_shared<FixedClock>();
    ScopedClock scoped_{clock_};
};

struct ClockCase {
    int64_t utcSeconds;
    int64_t extraTicks;
    int32_t today;
    uint32_t ms;
};

TEST_F(DayTimeClock, ReadsTheInstalledClockInUtc) {
    // The expected days and times are in UTC, so the result must not depend on the zone of the
    // machine running the test.
    ScopedTimeZone utc("UTC");
    const std::vector<ClockCase> cases = {
        {0, 0, 0, 0},
        {1'704'079'815, 9'999'999, 19723, 12'615'000},  // 2024-01-01 03:30:15.999: whole seconds
        {-1, 0, -1, 86'399'000},                        // 1969-12-31 23:59:59
        {-2'208'988'800, 0, -25567, 0},                 // 1900-01-01
        {7'272'417'600, 0, 84171, 43'200'000},          // 2200-06-15 12:00, past 32-bit seconds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utcSeconds);
        setUtc(c.utcSeconds, c.extraTicks);
        EXPECT_EQ(DayTime::today(), c.today);
        EXPECT_EQ(DayTime::msOfDayNow(), c.ms);
        // For -1 this is -86,400 + 86,399 = -1. The 64-bit product matters for 2200, where the
        // seconds no longer fit in 32 bits.
        EXPECT_EQ(DayTime::nowSeconds(), int64_t{c.today} * 86'400 + c.ms / 1000);
        // The default constructor takes the current day and time from the same clock.
        EXPECT_EQ(DayTime(), DayTime(c.today, c.ms));
    }
}

TEST_F(DayTimeClock, FollowsTheProcessTimeZone) {
    ScopedTimeZone newYork("America/New_York");
    // 2024-01-01 03:30:15 UTC is 2023-12-31 22:30:15 EST (UTC-5).
    setUtc(1'704'079'815);
    EXPECT_EQ(DayTime::today(), 19722);
    EXPECT_EQ(DayTime::msOfDayNow(), 81'015'000u);
    // nowSeconds counts local time, so it is 18,000 below the UTC seconds set above.
    EXPECT_EQ(DayTime::nowSeconds(), int64_t{19722} * 86'400 + 81'015);
    // 2024-07-01 03:00 UTC is 2024-06-30 23:00 EDT (UTC-4).
    setUtc(1'719'802'800);
    // Daylight saving time applies to this date, so the offset must come from the date and not be
    // fixed for the zone.
    EXPECT_EQ(DayTime(), DayTime(19904, 82'800'000));
    // 1969-12-31 23:00 EST, before 1970 in both time lines.
    setUtc(14'400);
    // 14,400 - 18,000 = -3,600 seconds, which rounds down to day -1 with 23 hours left over, not
    // to day 0 with a negative time.
    EXPECT_EQ(DayTime(), DayTime(-1, 82'800'000));
}

}  // namespace
}  // namespace moxel
