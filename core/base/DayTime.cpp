#include "base/DayTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "base/Clock.h"
#include "base/FloorDivision.h"

namespace moxel {

// Seconds since 1970 are 64-bit throughout; a 32-bit time_t would end in 2038.
static_assert(sizeof(std::time_t) >= 8, "DayTime needs a 64-bit time_t");

namespace {

constexpr int64_t kDaysFrom0001To1970 = 719'162;

constexpr uint16_t kDaysBeforeMonth[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// Days since 1970-01-01 of day `day` (counting on past the month's end) of month 0-11.
int64_t daysFromCivil(int64_t year, int month, int64_t day) {
    const int64_t y = year - 1;
    return y * 365 + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) +
           kDaysBeforeMonth[DayTime::isLeapYear(static_cast<int>(year))][month] + day - 1 -
           kDaysFrom0001To1970;
}

struct Civil {
    int64_t year;
    int month;  // 0-11
    int day;    // 1-31
};

// The inverse of daysFromCivil, on 400-year eras that start on March 1 so that a leap day
// ends its year.
Civil civilFromDays(int64_t days) {
    const int64_t z = days + 719'468;  // days since 0000-03-01
    const int64_t era = floorDiv(z, 146'097);
    const int64_t dayOfEra = z - era * 146'097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 2 : shiftedMonth - 10);
    return {yearOfEra + era * 400 + (month <= 1 ? 1 : 0), month, day};
}

// The local wall-clock time as seconds since 1970-01-01, counted as if it were UTC.
// A change of TZ takes effect once tzset() has run.
int64_t localSecondsNow() {
    const int64_t utc = Clock::current().utcSeconds();
    const std::time_t t = static_cast<std::time_t>(utc);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return utc;  // beyond the C library's years
    }
    return daysFromCivil(int64_t{local.tm_year} + 1900, local.tm_mon, local.tm_mday) *
               DayTime::kSecondsPerDay +
           int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace

DayTime::DayTime() {
    const int64_t seconds = localSecondsNow();
    days = static_cast<int32_t>(floorDiv(seconds, kSecondsPerDay));
    ms = static_cast<uint32_t>(floorMod(seconds, kSecondsPerDay) * 1000);
}

DayTime::DayTime(TDateTime value) : DayTime(fromDateTime(value)) {}

int32_t DayTime::today() {
    return static_cast<int32_t>(floorDiv(localSecondsNow(), kSecondsPerDay));
}

uint32_t DayTime::msOfDayNow() {
    return static_cast<uint32_t>(floorMod(localSecondsNow(), kSecondsPerDay) * 1000);
}

int64_t DayTime::nowSeconds() {
    return localSecondsNow();
}

DayTime DayTime::fromDate(uint16_t year, uint16_t month, uint16_t day) {
    const int64_t y = int64_t{year} + month / 12;
    return {static_cast<int32_t>(daysFromCivil(y, month % 12, day)), 0};
}

DayTime DayTime::fromDateTime(TDateTime value) {
    if (std::isnan(value)) {
        value = 0;
    }
    constexpr double kLowest = double{std::numeric_limits<int32_t>::min()} + kDateTimeOffset;
    constexpr double kHighest = double{std::numeric_limits<int32_t>::max()} + kDateTimeOffset;
    value = std::clamp(value, kLowest, kHighest);
    const auto whole = static_cast<int64_t>(std::floor(value));
    return {static_cast<int32_t>(whole - kDateTimeOffset), msFromFraction(value)};
}

TDateTime DayTime::toDateTime(const DayTime& d) {
    return static_cast<double>(d.days) + kDateTimeOffset + fractionFromMs(d.ms);
}

uint32_t DayTime::msFromFraction(TDateTime value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // In [0, 1], so the result is at most kMsPerDay: no carry into the day.
    const double fraction = value - std::floor(value);
    return static_cast<uint32_t>(fraction * kMsPerDay + 0.5);
}

double DayTime::fractionFromMs(uint32_t ms) {
    return static_cast<double>(ms) / kMsPerDay;
}

bool DayTime::isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint16_t DayTime::year(const DayTime& d) {
    return static_cast<uint16_t>(civilFromDays(d.days).year);
}

uint16_t DayTime::month(const DayTime& d) {
    return static_cast<uint16_t>(civilFromDays(d.days).month);
}

uint16_t DayTime::day(const DayTime& d) {
    return static_cast<uint16_t>(civilFromDays(d.days).day);
}

uint16_t DayTime::weekday(const DayTime& d) {
    return static_cast<uint16_t>(floorMod(int64_t{d.days} + 3, 7));  // day 0 was a Thursday
}

uint16_t DayTime::quarter(const DayTime& d) {
    return month(d) / 3;
}

uint16_t DayTime::weekOfYear(const DayTime& d) {
    const int64_t january1 = daysFromCivil(civilFromDays(d.days).year, 0, 1);
    const int64_t dayOfYear = d.days - january1;
    return static_cast<uint16_t>((dayOfYear + floorMod(january1 + 3, 7)) / 7);
}

}  // namespace moxel
