#pragma once

#include <compare>
#include <cstdint>

namespace moxel {

// The class library's date-time: days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

// A calendar day counted from 1970-01-01 (day 0, a Thursday) and the milliseconds elapsed in it.
// Stored in entries as 8 bytes: days, then ms, each little-endian. Ordered by days, then ms.
//
// Dates follow the proleptic Gregorian calendar. The breakdown returns 16-bit years, so it is
// meaningful for the years 0 to 65535; earlier or later days give wrapped years.
struct DayTime {
    int32_t days;
    // 0 to 86,399,999; 86,400,000 only when a fraction within half a millisecond of the next
    // midnight was rounded (see fromDateTime).
    uint32_t ms;

    // The current local date and time of day, read from the clock once.
    DayTime();
    DayTime(int32_t days, uint32_t ms) : days(days), ms(ms) {}
    // By the rule of fromDateTime.
    explicit DayTime(TDateTime value);

    friend bool operator==(const DayTime&, const DayTime&) = default;
    friend std::strong_ordering operator<=>(const DayTime&, const DayTime&) = default;

    // The clock: moxel::Clock::current() converted to the process time zone.
    // Today's local date as days since 1970-01-01.
    static int32_t today();
    // Milliseconds of the current local day, in whole seconds.
    static uint32_t msOfDayNow();
    // The local wall-clock time as seconds since 1970-01-01 00:00, counted as if it were UTC.
    static int64_t nowSeconds();

    // Month is 0-11; a month of 12 or more carries into the year. The day is not checked against
    // the month's length: it counts on into the following months, and day 0 is the last day of
    // the month before. ms = 0.
    static DayTime fromDate(uint16_t year, uint16_t month, uint16_t day);

    // The whole days of `value` and its time of day rounded to the nearest millisecond, with no
    // carry into the day. A negative value counts back from 1899-12-30 on one time line: the day
    // is the one on or before the value and ms the time elapsed since its midnight, so that
    // toDateTime gives the value back (-0.25 is 1899-12-29 18:00). Values beyond the range of
    // `days` are clamped to it; NaN reads as 1899-12-30 00:00.
    static DayTime fromDateTime(TDateTime value);
    static TDateTime toDateTime(const DayTime& d);
    // The ms that fromDateTime would give for `value`.
    static uint32_t msFromFraction(TDateTime value);
    static double fractionFromMs(uint32_t ms);

    // Gregorian: every fourth year, but not the centuries that 400 does not divide.
    static bool isLeapYear(int year);
    // Days per month, [isLeapYear(year)][month 0-11].
    static constexpr uint8_t daysInMonth[2][12] = {
        {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
        {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    };

    // The calendar breakdown of `days`; ms is ignored.
    static uint16_t year(const DayTime& d);
    static uint16_t month(const DayTime& d);    // 0-11
    static uint16_t day(const DayTime& d);      // 1-31
    static uint16_t weekday(const DayTime& d);  // Monday 0 to Sunday 6
    static uint16_t quarter(const DayTime& d);  // 0-3
    // Weeks run Monday to Sunday; week 0 holds January 1 however few of its days lie in the year,
    // so the last days of a year fall in week 52 or 53.
    static uint16_t weekOfYear(const DayTime& d);

    static constexpr int32_t kDateTimeOffset = 25569;  // 1899-12-30 to 1970-01-01
    static constexpr uint32_t kMsPerDay = 86'400'000;
    static constexpr int64_t kSecondsPerDay = 86'400;
};

}  // namespace moxel
