#pragma once

#include <cstdint>

#include "base/DayTime.h"

namespace moxel {

// A closed range of days with presets and stepping to the next or previous period of the same
// shape. The setters store days only (ms 0) and keep start <= end.
struct TimeInterval {
    DayTime start;
    DayTime end;  // included

    // Today .. today.
    TimeInterval();
    // The period of the two days, the smaller first.
    static TimeInterval fromDays(int32_t a, int32_t b);

    // The period of their days, the earlier first; their ms are dropped.
    void setDates(const DayTime& a, const DayTime& b);
    void setDays(int32_t a, int32_t b);
    int32_t startDay() const { return start.days; }
    int32_t endDay() const { return end.days; }

    void setToday();
    // The seven days from the latest first weekday on or before `day`. The first weekday counts
    // Monday 0 to Sunday 6 and is taken modulo 7, so -1 is Sunday and 7 Monday.
    void setWeek(int firstWeekday, int32_t day);
    // The calendar month, quarter or year that holds `day`.
    void setMonth(int32_t day);
    void setQuarter(int32_t day);
    void setYear(int32_t day);

    // The adjacent period of the same shape, after the order of start and end is restored:
    // - a run of whole months steps by its number of months;
    // - a month-like span (day d <= 28 of one month to day d - 1 of a later one) steps by the
    //   months between its ends and keeps its days, so it stays a span of that shape;
    // - anything else steps by its length in days, its ms kept.
    void next();
    void previous();

  private:
    TimeInterval(const DayTime& start, const DayTime& end) : start(start), end(end) {}
    void step(int direction);
};

}  // namespace moxel
