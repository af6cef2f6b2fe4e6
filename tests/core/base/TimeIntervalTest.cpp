/*
 * Checks how a period of days is built, stepped to its neighbour and set to a week, month,
 * quarter, year or today. Dates are written with months from 1 and turned into day numbers counted
 * from 1970-01-01, which are negative before it. Stepping has three cases: whole months move by
 * months, spans like the 15th to the 14th keep their days of the month, and other periods move by
 * their length in days. The last test installs a fixed clock before it asks for today.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/TimeInterval.h"

namespace moxel {
namespace {

struct Ymd {
    uint16_t year, month, day;  // month 1-12, as dates are written
};

// DayTime counts months from 0, so the written month is lowered by one here and raised again in
// text().
int32_t dayOf(Ymd date) {
    return DayTime::fromDate(date.year, static_cast<uint16_t>(date.month - 1), date.day).days;
}

std::string text(const DayTime& d) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", DayTime::year(d), DayTime::month(d) + 1,
                  DayTime::day(d));
    return buffer;
}

std::string text(const TimeInterval& period) {
    return text(period.start) + " .. " + text(period.end);
}

// fromDays puts its two days in order, so a reversed period can't be made through this helper; a
// test that needs one swaps the ends itself.
TimeInterval period(Ymd start, Ymd end) {
    return TimeInterval::fromDays(dayOf(start), dayOf(end));
}

// Compares as dates, so that a failure reads as dates.
void expectPeriod(const TimeInterval& actual, const TimeInterval& expected) {
    // The text carries no time of day, so the two ends are compared as well.
    EXPECT_EQ(text(actual), text(expected));
    EXPECT_EQ(actual.start, expected.start);
    EXPECT_EQ(actual.end, expected.end);
}

// Each row is used in both directions, so a pair belongs here only if stepping back from the
// second period gives exactly the first.
struct StepCase {
    TimeInterval before;
    TimeInterval after;  // next of `before`; `before` is previous of it
};

TEST(TimeInterval, NextAndPreviousAreMirrorImages) {
    // November to December 2023 is two whole months, so the next period ends on 2024-02-29, though
    // it has fewer days. 2022-12-15 to 2023-01-14 ends one day of the month before it starts, so
    // it moves by a month. 2023-01-30 to 2023-02-01 fits neither shape and moves by its three
    // days. The rows in 1900 and 2100 catch a leap year rule that forgets centuries, as neither
    // year has a February 29.
    const std::vector<StepCase> cases = {
        // Runs of whole months.
        {period({2023, 1, 1}, {2023, 3, 31}), period({2023, 4, 1}, {2023, 6, 30})},
        {period({2023, 1, 1}, {2023, 1, 31}), period({2023, 2, 1}, {2023, 2, 28})},
        {period({2024, 1, 1}, {2024, 1, 31}), period({2024, 2, 1}, {2024, 2, 29})},
        {period({2023, 11, 1}, {2023, 12, 31}), period({2024, 1, 1}, {2024, 2, 29})},
        {period({2023, 1, 1}, {2023, 12, 31}), period({2024, 1, 1}, {2024, 12, 31})},
        {period({2100, 1, 1}, {2100, 1, 31}), period({2100, 2, 1}, {2100, 2, 28})},
        {period({1969, 12, 1}, {1969, 12, 31}), period({1970, 1, 1}, {1970, 1, 31})},
        {period({1900, 2, 1}, {1900, 2, 28}), period({1900, 3, 1}, {1900, 3, 31})},
        // Month-like spans keep their days of the month.
        {period({2022, 12, 15}, {2023, 1, 14}), period({2023, 1, 15}, {2023, 2, 14})},
        {period({2023, 1, 15}, {2023, 2, 14}), period({2023, 2, 15}, {2023, 3, 14})},
        {period({2023, 1, 28}, {2023, 2, 27}), period({2023, 2, 28}, {2023, 3, 27})},
        {period({2023, 2, 3}, {2023, 3, 2}), period({2023, 3, 3}, {2023, 4, 2})},
        {period({2023, 1, 3}, {2023, 2, 2}), period({2023, 2, 3}, {2023, 3, 2})},
        {period({2023, 1, 15}, {2023, 3, 14}), period({2023, 3, 15}, {2023, 5, 14})},
        {period({2100, 2, 15}, {2100, 3, 14}), period({2100, 3, 15}, {2100, 4, 14})},
        {period({1899, 12, 15}, {1900, 1, 14}), period({1900, 1, 15}, {1900, 2, 14})},
        // Anything else steps by its days.
        {period({2023, 1, 2}, {2023, 1, 8}), period({2023, 1, 9}, {2023, 1, 15})},
        {period({2023, 1, 30}, {2023, 2, 1}), period({2023, 2, 2}, {2023, 2, 4})},
        {period({2023, 3, 31}, {2023, 3, 31}), period({2023, 4, 1}, {2023, 4, 1})},
        {period({1969, 12, 30}, {1970, 1, 1}), period({1970, 1, 2}, {1970, 1, 4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.before));
        TimeInterval stepped = c.before;
        stepped.next();
        expectPeriod(stepped, c.after);
        // Starts again from the expected period, not from the result of next(), so a fault in one
        // direction does not show up as a failure of the other.
        stepped = c.after;
        stepped.previous();
        expectPeriod(stepped, c.before);
    }
}

// Every month-like span that starts in 2023 to 2025 steps to the adjacent span of the same shape.
TEST(TimeInterval, MonthLikeSpansStayOrderedAndAdjacent) {
    // Months past 11 carry into later years: month 13 of 2023 is February 2024, so the loop passes
    // through a leap February too.
    for (uint16_t month = 0; month < 36; ++month) {
        // Day 28 is the last that exists in each month. Day 1 is left out because the span would
        // then end on day 0, and it would be a run of whole months instead.
        for (uint16_t day = 2; day <= 28; ++day) {
            for (uint16_t months = 1; months <= 3; ++months) {
                const DayTime start = DayTime::fromDate(2023, month, day);
                // For month 0, day 15 and one month this gives 2023-01-15 to 2023-02-14.
                const DayTime end = DayTime::fromDate(2023, month + months, day - 1);
                const TimeInterval original = TimeInterval::fromDays(start.days, end.days);
                SCOPED_TRACE(text(original));

                TimeInterval later = original;
                later.next();
                // Both ends count as part of the period, so the next one begins exactly one day
                // after the end, with no gap or overlap.
                EXPECT_EQ(later.startDay(), original.endDay() + 1);
                EXPECT_LE(later.startDay(), later.endDay());
                EXPECT_EQ(DayTime::day(later.start), day);
                EXPECT_EQ(DayTime::day(later.end), day - 1);
                later.previous();
                expectPeriod(later, original);

                TimeInterval earlier = original;
                earlier.previous();
                EXPECT_EQ(earlier.endDay(), original.startDay() - 1);
                EXPECT_LE(earlier.startDay(), earlier.endDay());
                // The end needs no such check: it is the day before the original start, as tested
                // above, which already makes it day - 1 of the month.
                EXPECT_EQ(DayTime::day(earlier.start), day);
            }
        }
    }
}

TEST(TimeInterval, SteppingPutsAReversedPeriodInOrderFirst) {
    TimeInterval p = period({2023, 1, 1}, {2023, 1, 31});
    // Swapping the fields directly gets round the ordering done by fromDays. Only once put back in
    // order do the days form a whole January, whose next period is February; stepping them by 31
    // days would end in March.
    std::swap(p.start, p.end);
    p.next();
    expectPeriod(p, period({2023, 2, 1}, {2023, 2, 28}));

    // Same day: the later time of day counts as the end.
    p.start = DayTime(100, 5000);
    // The ends swap to 2000 and 5000 ms of day 100. The period covers one day, so previous() moves
    // both to day 99 and each keeps its time.
    p.end = DayTime(100, 2000);
    p.previous();
    EXPECT_EQ(p.start, DayTime(99, 2000));
    EXPECT_EQ(p.end, DayTime(99, 5000));
}

TEST(TimeInterval, SteppingByDaysKeepsTheTimesOfDay) {
    // Days 10 to 12 are three days, since both ends count, so next() adds 3 to each end: 13 and
    // 15.
    TimeInterval p = TimeInterval::fromDays(10, 12);
    p.start.ms = 1000;
    p.end.ms = 2000;
    p.next();
    EXPECT_EQ(p.start, DayTime(13, 1000));
    EXPECT_EQ(p.end, DayTime(15, 2000));
}

TEST(TimeInterval, SettersOrderTheDaysAndDropTimesOfDay) {
    TimeInterval p = TimeInterval::fromDays(20, 10);
    EXPECT_EQ(p.start, DayTime(10, 0));
    EXPECT_EQ(p.end, DayTime(20, 0));

    p.setDays(20, 10);
    EXPECT_EQ(p.startDay(), 10);
    EXPECT_EQ(p.endDay(), 20);

    // Day numbers before 1970 are ordered as signed values, so -7 becomes the start. The times 500
    // and 900 are reset to 0, not carried along with their days.
    p.setDates(DayTime(-3, 500), DayTime(-7, 900));
    EXPECT_EQ(p.start, DayTime(-7, 0));
    EXPECT_EQ(p.end, DayTime(-3, 0));
}

// Weekdays count from 0 for Monday to 6 for Sunday, and the week wanted is the one that contains
// the day.
struct WeekCase {
    int firstWeekday;
    Ymd day;
    TimeInterval week;
};

TEST(TimeInterval, SetWeek) {
    const TimeInterval mondayWeek = period({2023, 1, 2}, {2023, 1, 8});
    const TimeInterval sundayWeek = period({2023, 1, 1}, {2023, 1, 7});
    // With weeks starting on Wednesday (2), Tuesday 2023-01-03 is the last day of its week, so the
    // start lies six days back, in the previous year. A first weekday of -1 must act as 6, which
    // the % operator alone would not give, as it leaves -1. The last row has a negative day
    // number, -1, in a week that runs across 1970-01-01.
    const std::vector<WeekCase> cases = {
        {0, {2023, 1, 4}, mondayWeek},  // a Wednesday
        {0, {2023, 1, 2}, mondayWeek},  // a Monday
        {0, {2023, 1, 8}, mondayWeek},  // a Sunday
        {6, {2023, 1, 4}, sundayWeek},
        {6, {2023, 1, 1}, sundayWeek},
        {2, {2023, 1, 3}, period({2022, 12, 28}, {2023, 1, 3})},
        // Out of range: taken modulo 7.
        {7, {2023, 1, 4}, mondayWeek},
        {-1, {2023, 1, 4}, sundayWeek},
        {0, {1969, 12, 31}, period({1969, 12, 29}, {1970, 1, 4})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstWeekday);
        TimeInterval p = TimeInterval::fromDays(0, 0);
        p.setWeek(c.firstWeekday, dayOf(c.day));
        expectPeriod(p, c.week);
    }
}

struct CalendarCase {
    Ymd day;
    TimeInterval month, quarter, year;
};

TEST(TimeInterval, CalendarPresets) {
    // The days sit where a boundary could slip: a leap day, the last day of a year, the first day
    // of a month in mid-quarter, and February in century years without a leap day.
    const std::vector<CalendarCase> cases = {
        {{2100, 2, 10},
         period({2100, 2, 1}, {2100, 2, 28}),
         period({2100, 1, 1}, {2100, 3, 31}),
         period({2100, 1, 1}, {2100, 12, 31})},
        {{2024, 2, 29},
         period({2024, 2, 1}, {2024, 2, 29}),
         period({2024, 1, 1}, {2024, 3, 31}),
         period({2024, 1, 1}, {2024, 12, 31})},
        {{2023, 12, 31},
         period({2023, 12, 1}, {2023, 12, 31}),
         period({2023, 10, 1}, {2023, 12, 31}),
         period({2023, 1, 1}, {2023, 12, 31})},
        {{2023, 5, 1},
         period({2023, 5, 1}, {2023, 5, 31}),
         period({2023, 4, 1}, {2023, 6, 30}),
         period({2023, 1, 1}, {2023, 12, 31})},
        {{1900, 2, 14},
         period({1900, 2, 1}, {1900, 2, 28}),
         period({1900, 1, 1}, {1900, 3, 31}),
         period({1900, 1, 1}, {1900, 12, 31})},
        {{2200, 8, 20},
         period({2200, 8, 1}, {2200, 8, 31}),
         period({2200, 7, 1}, {2200, 9, 30}),
         period({2200, 1, 1}, {2200, 12, 31})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dayOf(c.day));
        // One period is reused for the three presets, so each setter must work from the day it is
        // given and not from what the period held before.
        TimeInterval p = TimeInterval::fromDays(0, 0);
        p.setMonth(dayOf(c.day));
        expectPeriod(p, c.month);
        p.setQuarter(dayOf(c.day));
        expectPeriod(p, c.quarter);
        p.setYear(dayOf(c.day));
        expectPeriod(p, c.year);
    }
}

TEST(TimeInterval, TodayComesFromTheInstalledClock) {
    auto clock = std::make_shared<FixedClock>();
    ScopedClock scoped(clock);
    // Half past twelve is 45,000 seconds into the day. The time must be dropped, leaving day 19723
    // at 0 ms.
    clock->setSeconds(int64_t{19723} * 86'400 + 45'000);  // 2024-01-01 12:30 UTC
    const TimeInterval p;
    EXPECT_EQ(p.start, DayTime(19723, 0));
    EXPECT_EQ(p.end, DayTime(19723, 0));

    TimeInterval q = TimeInterval::fromDays(1, 2);
    // One second before 1970 belongs to day -1. Division that truncates toward zero would put it
    // on day 0, so the day has to be rounded down.
    clock->setSeconds(-1);  // 1969-12-31 23:59:59 UTC
    q.setToday();
    EXPECT_EQ(q.start, DayTime(-1, 0));
    EXPECT_EQ(q.end, DayTime(-1, 0));
}

}  // namespace
}  // namespace moxel
