#pragma once

// Dates and times as text by a pattern, in the class library's notation that the import and
// export dialogs show the user:
//   d dd          day of the month, without / with a leading zero
//   ddd dddd      short / long day name (writing only)
//   M MM          month number; m and mm are minutes when the specifier before them is an hour
//   MMM MMMM      short / long month name
//   yy yyyy       two-digit / four-digit year
//   h hh H HH     hour (12-hour when the pattern has an AM/PM marker); n nn also minutes
//   s ss          seconds;  z zzz  milliseconds
//   ampm          "AM" or "PM";  am/pm  a/p  the marker in the letter case written
//   /             the date separator;  :  the time separator
//   "..." '...'   literal text
// Specifiers are read without regard to letter case; every other character stands for itself.
//
// Values are the class library's date-time: days since 1899-12-30, the time of day as fraction.
// No conversion fails: text that does not read gives the fallback the function names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DayTime.h"

namespace moxel {

struct DatePatternToken {
    enum Kind {
        kLiteral,
        kDay,
        kDayName,
        kMonth,
        kMonthName,
        kYear,
        kHour,
        kMinute,
        kSecond,
        kMillisecond,
        kAmPm,
        kDateSeparator,
        kTimeSeparator,
    };

    Kind kind = kLiteral;
    // Digits: 1 (no padding), 2, 3 or 4. Names: 3 short, 4 long.
    int width = 0;
    // A literal's text; for kAmPm the morning and afternoon texts joined by "/".
    std::string text;
};

// The one reading of a pattern that every reader and writer shares.
std::vector<DatePatternToken> TokenizeDatePattern(std::string_view pattern);

// The regional settings the conversions fall back on (those of the C locale).
constexpr char kRegionalDateSeparator = '/';
constexpr char kRegionalTimeSeparator = ':';

// Today at midnight.
TDateTime todayDateTime();

// A date pattern read once for many texts; today is taken when it is made.
class DateTimeParser {
  public:
    DateTimeParser(std::string_view datePattern, std::string_view timePattern);
    // As ParseDateTime.
    TDateTime parse(std::string_view text) const;
    // The same without the fallback: nothing when the text does not read.
    std::optional<TDateTime> tryParse(std::string_view text) const;

  private:
    std::string datePattern_;
    std::vector<DatePatternToken> dateTokens_;
    bool monthNames_ = false;
    char separator_;
    std::string am_, pm_;  // the markers the time pattern names; empty when none
    TDateTime today_;
    int year_;
};

// A pattern read once for many values.
class DateFormatter {
  public:
    explicit DateFormatter(std::string_view pattern);
    // As FormatDateByPattern.
    std::string format(TDateTime value) const;

  private:
    std::vector<DatePatternToken> tokens_;
    char dateSeparator_;
    bool twelveHour_ = false;
    std::string am_, pm_;
};

// The text as a date in the order of the pattern (day, month and year by whichever comes first
// in it), numbers separated by any character but digits, blanks and ":", an optional time after
// blanks; a pattern with month names reads English month names. Today when it does not read.
TDateTime ParseDateTime(std::string_view text, std::string_view datePattern,
                        std::string_view timePattern);
// The text as a time of day on day zero; today (fraction 0) when it does not read.
TDateTime ParseTime(std::string_view text, std::string_view timePattern);
// The same without the fallback.
std::optional<TDateTime> TryParseTime(std::string_view text, std::string_view timePattern);
// The date-time written by the pattern.
std::string FormatDateByPattern(TDateTime value, std::string_view pattern);
// OFX date-times YYYYMMDD[HHMMSS[.XXX]][[zone]]: today for an unreadable date, midnight for an
// unreadable time; the zone is ignored.
TDateTime ParseOfxDateTime(std::string_view text);
// The same, nothing for an unreadable date (an unreadable time still gives midnight).
std::optional<TDateTime> TryParseOfxDateTime(std::string_view text);

}  // namespace moxel
