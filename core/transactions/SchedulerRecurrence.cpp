// The date computations over a recurrence rule: its next occurrence and its occurrences up to a
// day. Both walk the calendar one day at a time; the scheduler keeps the walks short by moving
// each rule's start past the occurrences it has stored.

#include <algorithm>

#include "transactions/Scheduler.h"

namespace moxel {

namespace {

constexpr int64_t kHorizonDays = 1000;  // how far ahead a next occurrence is looked for

// Monthly day numbers past the days of a month.
constexpr uint16_t kLastDay = 32;
constexpr uint16_t kDayBeforeLastDay = 33;

enum WeekParity : uint8_t {
    kEveryWeek = 0,
    kOddWeeks = 1,
    kEvenWeeks = 2,
};

// The first day the rule considers. A rule read without its period has start 0: walking from
// 1970 would store decades of occurrences nobody asked for, so such a rule begins today.
int64_t firstDay(const Schedule& rule, int32_t today) {
    return rule.start != 0 ? rule.start : today;
}

bool weekAllowed(uint8_t parity, uint16_t week) {
    switch (parity) {
        case kEveryWeek:
            return true;
        // The dialog counts weeks from 1, so its odd weeks are the even ones counted from 0.
        case kOddWeeks:
            return week % 2 == 0;
        case kEvenWeeks:
            return week % 2 == 1;
        default:
            return false;
    }
}

// Day m of a month of `length` days is day number n of a monthly rule: n itself, the last day
// for 32 or for a day past the month's end (31 in April is April 30), the day before it for 33.
bool dayOfMonthMatches(uint16_t n, uint16_t m, uint16_t length) {
    if (m == n)
        return true;
    if (m == length && (n == kLastDay || (n > length && n < kLastDay)))
        return true;
    return m + 1 == length && n == kDayBeforeLastDay;
}

// The day test of the weekly and monthly kinds; no day passes for any other kind.
bool occursOn(const Schedule& rule, int64_t day) {
    const DayTime d(static_cast<int32_t>(day), 0);
    switch (rule.kind) {
        case kScheduleWeekly:
            return ((rule.weekdays >> DayTime::weekday(d)) & 1) != 0 &&
                   weekAllowed(rule.weekParity, DayTime::weekOfYear(d));
        case kScheduleMonthly: {
            const uint16_t month = DayTime::month(d);
            if (((rule.months >> month) & 1) == 0)
                return false;
            const uint16_t length =
                DayTime::daysInMonth[DayTime::isLeapYear(DayTime::year(d))][month];
            return dayOfMonthMatches(rule.dayNumber, DayTime::day(d), length);
        }
        default:
            return false;
    }
}

bool recurs(const Schedule& rule) {
    switch (rule.kind) {
        case kScheduleDaily:
            return rule.dayNumber != 0;
        case kScheduleWeekly:
        case kScheduleMonthly:
            return true;
        default:
            return false;
    }
}

}  // namespace

int32_t Scheduler::nextOccurrence(const Schedule& rule, const std::set<int32_t>& handledDates) {
    if (!recurs(rule))
        return 0;
    const int32_t today = DayTime::today();
    int64_t horizon = int64_t{today} + kHorizonDays;
    if (rule.hasEnd && rule.end < horizon)
        horizon = rule.end;
    // A daily rule's first day is an occurrence; every other day may not be.
    const int64_t step = rule.kind == kScheduleDaily ? rule.dayNumber : 1;
    for (int64_t d = firstDay(rule, today); d <= horizon; d += step) {
        if (rule.kind != kScheduleDaily && !occursOn(rule, d))
            continue;
        if (handledDates.count(static_cast<int32_t>(d)) == 0)
            return static_cast<int32_t>(d);
    }
    return 0;
}

void Scheduler::listOccurrences(const Schedule& rule, int32_t upTo, std::list<int32_t>& due,
                                std::list<int32_t>& future) {
    if (!recurs(rule))
        return;
    const int32_t today = DayTime::today();
    int64_t limit = std::max(upTo, today);
    if (rule.hasEnd && rule.end < limit)
        limit = rule.end;
    const int64_t step = rule.kind == kScheduleDaily ? rule.dayNumber : 1;
    for (int64_t d = firstDay(rule, today); d <= limit; d += step) {
        if (rule.kind != kScheduleDaily && !occursOn(rule, d))
            continue;
        if (d > today) {
            future.push_back(static_cast<int32_t>(d));
        } else if (!rule.isVirtual) {
            due.push_back(static_cast<int32_t>(d));
        }
    }
}

}  // namespace moxel
