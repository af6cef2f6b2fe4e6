#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "transactions/Scheduler.h"

namespace moxel {
namespace {

int32_t date(int year, int month, int day) {
    return DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - 1),
                             static_cast<uint16_t>(day))
        .days;
}

// Today is Friday 2024-03-15, at noon.
const int32_t kToday = date(2024, 3, 15);

class RecurrenceTest : public ::testing::Test {
  protected:
    RecurrenceTest() { clock->setSeconds(int64_t{kToday} * 86'400 + 12 * 3'600); }

    static Schedule rule(uint8_t kind, uint16_t dayNumber, int32_t start) {
        Schedule s;
        s.kind = kind;
        s.dayNumber = dayNumber;
        s.start = start;
        return s;
    }

    struct Lists {
        std::list<int32_t> due;
        std::list<int32_t> future;
    };
    static Lists list(const Schedule& s, int32_t upTo) {
        Lists l;
        Scheduler::listOccurrences(s, upTo, l.due, l.future);
        return l;
    }

    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    ScopedClock scoped{clock};
};

TEST_F(RecurrenceTest, DailyCountsWholeIntervalsFromStart) {
    const Schedule every3 = rule(kScheduleDaily, 3, kToday - 4);
    const Lists l = list(every3, kToday + 5);
    EXPECT_EQ(l.due, (std::list<int32_t>{kToday - 4, kToday - 1}));
    EXPECT_EQ(l.future, (std::list<int32_t>{kToday + 2, kToday + 5}));
    EXPECT_EQ(Scheduler::nextOccurrence(every3), kToday - 4);

    const Schedule never = rule(kScheduleDaily, 0, kToday - 4);
    EXPECT_TRUE(list(never, kToday + 5).due.empty());
    EXPECT_TRUE(list(never, kToday + 5).future.empty());
    EXPECT_EQ(Scheduler::nextOccurrence(never), 0);
}

TEST_F(RecurrenceTest, NextOccurrenceStopsAtTheEndAndTheHorizon) {
    Schedule later = rule(kScheduleDaily, 1, kToday + 10);
    EXPECT_EQ(Scheduler::nextOccurrence(later), kToday + 10);
    later.hasEnd = true;
    later.end = kToday + 5;
    EXPECT_EQ(Scheduler::nextOccurrence(later), 0);

    EXPECT_EQ(Scheduler::nextOccurrence(rule(kScheduleDaily, 1, kToday + 1000)), kToday + 1000);
    EXPECT_EQ(Scheduler::nextOccurrence(rule(kScheduleDaily, 1, kToday + 1001)), 0);
    // Only a day 1001 days ahead would pass: past the horizon.
    Schedule monthly = rule(kScheduleMonthly, 1, kToday);
    monthly.months = 1 << 11;  // December only
    EXPECT_EQ(Scheduler::nextOccurrence(monthly), date(2024, 12, 1));
    monthly.start = kToday + 1000 - 30;  // from early November 2026 on, December 1 is in reach
    EXPECT_EQ(Scheduler::nextOccurrence(monthly), date(2026, 12, 1));
    monthly.start = date(2026, 12, 2);  // the next December 1 lies beyond the 1000 days
    EXPECT_EQ(Scheduler::nextOccurrence(monthly), 0);
}

TEST_F(RecurrenceTest, NextWeeklyOccurrenceIsTheFirstAllowedWeekday) {
    Schedule weekly = rule(kScheduleWeekly, 1, date(2024, 3, 19));  // a Tuesday
    weekly.weekdays = 1 << 0 | 1 << 3;                              // Monday and Thursday
    EXPECT_EQ(Scheduler::nextOccurrence(weekly), date(2024, 3, 21));
    weekly.weekdays = 0;
    EXPECT_EQ(Scheduler::nextOccurrence(weekly), 0);
}

TEST_F(RecurrenceTest, NextOccurrenceSkipsHandledDays) {
    const Schedule daily = rule(kScheduleDaily, 2, kToday + 1);
    EXPECT_EQ(Scheduler::nextOccurrence(daily, {kToday + 1}), kToday + 3);
    EXPECT_EQ(Scheduler::nextOccurrence(daily, {kToday + 2}), kToday + 1);
    const Schedule monthly = rule(kScheduleMonthly, 20, kToday);
    EXPECT_EQ(Scheduler::nextOccurrence(monthly, {date(2024, 3, 20)}), date(2024, 4, 20));
}

// Every day of a week passes unless its parity forbids the week. 2024 begins on a Monday and
// 2025 on a Wednesday, so 2024-12-30 and 31 make week 52, followed by week 0 of 2025.
TEST_F(RecurrenceTest, WeekParityCountsWeeksFromTheOneHoldingJanuaryFirst) {
    Schedule weekly = rule(kScheduleWeekly, 1, date(2024, 12, 20));
    const int32_t upTo = date(2025, 1, 14);
    std::list<int32_t> oddWeeks;  // weeks 50, 52, 0, 2
    for (int d = 20; d <= 22; ++d) oddWeeks.push_back(date(2024, 12, d));
    for (int d = 30; d <= 31; ++d) oddWeeks.push_back(date(2024, 12, d));
    for (int d = 1; d <= 5; ++d) oddWeeks.push_back(date(2025, 1, d));
    for (int d = 13; d <= 14; ++d) oddWeeks.push_back(date(2025, 1, d));
    std::list<int32_t> evenWeeks;  // weeks 51 and 1
    for (int d = 23; d <= 29; ++d) evenWeeks.push_back(date(2024, 12, d));
    for (int d = 6; d <= 12; ++d) evenWeeks.push_back(date(2025, 1, d));

    weekly.weekParity = 1;
    EXPECT_EQ(list(weekly, upTo).future, oddWeeks);
    weekly.weekParity = 2;
    EXPECT_EQ(list(weekly, upTo).future, evenWeeks);
    EXPECT_EQ(Scheduler::nextOccurrence(weekly), date(2024, 12, 23));
    weekly.weekParity = 0;
    EXPECT_EQ(list(weekly, upTo).future.size(), 26u);
    weekly.weekParity = 3;
    EXPECT_TRUE(list(weekly, upTo).future.empty());
    EXPECT_EQ(Scheduler::nextOccurrence(weekly), 0);
}

struct MonthlyCase {
    std::string name;
    uint16_t dayNumber;
    int year;                       // the first four months of this year are listed
    std::vector<int> expectedDays;  // day of the month in January, February, March, April
};

class MonthlyTest : public RecurrenceTest, public ::testing::WithParamInterface<MonthlyCase> {};

TEST_P(MonthlyTest, DayNumberFallsOnItsDayOfTheMonth) {
    const MonthlyCase& c = GetParam();
    const Schedule monthly = rule(kScheduleMonthly, c.dayNumber, date(c.year, 1, 1));
    std::list<int32_t> expected;
    for (size_t m = 0; m < c.expectedDays.size(); ++m)
        expected.push_back(date(c.year, static_cast<int>(m) + 1, c.expectedDays[m]));
    const Lists l = list(monthly, date(c.year, 4, 30));
    EXPECT_TRUE(l.due.empty());
    EXPECT_EQ(l.future, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Recurrence, MonthlyTest,
    ::testing::Values(MonthlyCase{"Day31", 31, 2025, {31, 28, 31, 30}},
                      MonthlyCase{"Day31InALeapYear", 31, 2028, {31, 29, 31, 30}},
                      MonthlyCase{"Day30", 30, 2025, {30, 28, 30, 30}},
                      MonthlyCase{"Day29", 29, 2025, {29, 28, 29, 29}},
                      MonthlyCase{"LastDay32", 32, 2025, {31, 28, 31, 30}},
                      MonthlyCase{"LastDay32InALeapYear", 32, 2028, {31, 29, 31, 30}},
                      MonthlyCase{"DayBeforeLast33", 33, 2025, {30, 27, 30, 29}},
                      MonthlyCase{"DayBeforeLast33InALeapYear", 33, 2028, {30, 28, 30, 29}},
                      MonthlyCase{"Day15", 15, 2025, {15, 15, 15, 15}},
                      MonthlyCase{"Day0Never", 0, 2025, {}},
                      MonthlyCase{"Day34Never", 34, 2025, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(RecurrenceTest, MonthlyOnlyInItsMonths) {
    Schedule march = rule(kScheduleMonthly, 5, date(2025, 1, 1));
    march.months = 1 << 2;
    EXPECT_EQ(list(march, date(2026, 12, 31)).future,
              (std::list<int32_t>{date(2025, 3, 5), date(2026, 3, 5)}));
}

TEST_F(RecurrenceTest, VirtualRuleListsNothingDue) {
    Schedule daily = rule(kScheduleDaily, 1, kToday - 2);
    daily.isVirtual = true;
    const Lists l = list(daily, kToday + 2);
    EXPECT_TRUE(l.due.empty());
    EXPECT_EQ(l.future, (std::list<int32_t>{kToday + 1, kToday + 2}));
}

TEST_F(RecurrenceTest, ListRunsAtLeastToTodayAndAtMostToTheEnd) {
    const Schedule daily = rule(kScheduleDaily, 1, kToday - 2);
    Lists l = list(daily, kToday - 10);
    EXPECT_EQ(l.due, (std::list<int32_t>{kToday - 2, kToday - 1, kToday}));
    EXPECT_TRUE(l.future.empty());

    Schedule ending = daily;
    ending.hasEnd = true;
    ending.end = kToday - 1;
    l = list(ending, kToday + 5);
    EXPECT_EQ(l.due, (std::list<int32_t>{kToday - 2, kToday - 1}));
    EXPECT_TRUE(l.future.empty());
}

TEST_F(RecurrenceTest, EndBeforeStartOrNoRecurringKindGivesNothing) {
    for (uint8_t kind : {0, 1, 2, 3, 4, 5, 200}) {
        Schedule s = rule(kind, 1, kToday - 3);
        s.hasEnd = kind >= kScheduleDaily && kind <= kScheduleMonthly;
        s.end = kToday - 4;
        const Lists l = list(s, kToday + 40);
        EXPECT_TRUE(l.due.empty()) << int{kind};
        EXPECT_TRUE(l.future.empty()) << int{kind};
        EXPECT_EQ(Scheduler::nextOccurrence(s), 0) << int{kind};
    }
}

// A rule read without its period has start 0; it begins today instead of in 1970.
TEST_F(RecurrenceTest, RuleWithoutStartBeginsToday) {
    for (uint8_t kind : {kScheduleDaily, kScheduleWeekly}) {
        const Schedule s = rule(kind, 1, 0);
        const Lists l = list(s, kToday + 1);
        EXPECT_EQ(l.due, (std::list<int32_t>{kToday})) << int{kind};
        EXPECT_EQ(l.future, (std::list<int32_t>{kToday + 1})) << int{kind};
        EXPECT_EQ(Scheduler::nextOccurrence(s), kToday) << int{kind};
    }
}

}  // namespace
}  // namespace moxel
