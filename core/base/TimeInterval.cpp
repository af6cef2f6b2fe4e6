#include "base/TimeInterval.h"

#include <algorithm>
#include <utility>

#include "base/FloorDivision.h"

namespace moxel {

namespace {

// Months are counted as year * 12 + month, so that stepping across a year is plain arithmetic.
int64_t monthIndex(const DayTime& d) {
    return int64_t{DayTime::year(d)} * 12 + DayTime::month(d);
}

int lastDayOfMonth(int64_t index) {
    const auto year = static_cast<uint16_t>(floorDiv(index, 12));
    return DayTime::daysInMonth[DayTime::isLeapYear(year)][floorMod(index, 12)];
}

// Day `day` of the month, clamped to the month's length: fromDate would roll it on.
DayTime dayOfMonth(int64_t index, int day) {
    return DayTime::fromDate(static_cast<uint16_t>(floorDiv(index, 12)),
                             static_cast<uint16_t>(floorMod(index, 12)),
                             static_cast<uint16_t>(std::min(day, lastDayOfMonth(index))));
}

DayTime midnight(int64_t days) {
    return {static_cast<int32_t>(days), 0};
}

}  // namespace

TimeInterval::TimeInterval() : start(DayTime::today(), 0), end(start) {}

TimeInterval TimeInterval::fromDays(int32_t a, int32_t b) {
    return {midnight(std::min(a, b)), midnight(std::max(a, b))};
}

void TimeInterval::setDates(const DayTime& a, const DayTime& b) {
    setDays(a.days, b.days);
}

void TimeInterval::setDays(int32_t a, int32_t b) {
    *this = fromDays(a, b);
}

void TimeInterval::setToday() {
    setDays(DayTime::today(), DayTime::today());
}

void TimeInterval::setWeek(int firstWeekday, int32_t day) {
    const int64_t first = floorMod(firstWeekday, 7);
    const int64_t back = floorMod(DayTime::weekday(midnight(day)) - first, 7);
    start = midnight(int64_t{day} - back);
    end = midnight(int64_t{day} - back + 6);
}

void TimeInterval::setMonth(int32_t day) {
    const int64_t month = monthIndex(midnight(day));
    start = dayOfMonth(month, 1);
    end = dayOfMonth(month, lastDayOfMonth(month));
}

void TimeInterval::setQuarter(int32_t day) {
    const int64_t month = monthIndex(midnight(day));
    const int64_t first = month - floorMod(month, 3);
    start = dayOfMonth(first, 1);
    end = dayOfMonth(first + 2, lastDayOfMonth(first + 2));
}

void TimeInterval::setYear(int32_t day) {
    const uint16_t year = DayTime::year(midnight(day));
    start = DayTime::fromDate(year, 0, 1);
    end = DayTime::fromDate(year, 11, 31);
}

void TimeInterval::next() {
    step(1);
}

void TimeInterval::previous() {
    step(-1);
}

void TimeInterval::step(int direction) {
    if (end < start) {
        std::swap(start, end);
    }
    const int64_t startMonth = monthIndex(start);
    const int64_t endMonth = monthIndex(end);
    const int startDayOfMonth = DayTime::day(start);
    const int endDayOfMonth = DayTime::day(end);

    if (startDayOfMonth == 1 && endDayOfMonth == lastDayOfMonth(endMonth)) {
        const int64_t shift = direction * (endMonth - startMonth + 1);
        start = dayOfMonth(startMonth + shift, 1);
        end = dayOfMonth(endMonth + shift, lastDayOfMonth(endMonth + shift));
        return;
    }
    // Shifting such a span by its days and then putting its days back would land in the wrong
    // months when they differ in length (2023-02-03 .. 03-02 would end before it starts), so it
    // moves by whole months instead.
    if (startDayOfMonth <= 28 && endDayOfMonth + 1 == startDayOfMonth) {
        const int64_t shift = direction * (endMonth - startMonth);
        start = dayOfMonth(startMonth + shift, startDayOfMonth);
        end = dayOfMonth(endMonth + shift, endDayOfMonth);
        return;
    }
    const int64_t shift = direction * (int64_t{end.days} - start.days + 1);
    start.days = static_cast<int32_t>(start.days + shift);
    end.days = static_cast<int32_t>(end.days + shift);
}

}  // namespace moxel
