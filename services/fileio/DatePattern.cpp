/*
 * Turns date and time text into day-count values and back, guided by a user-written pattern. A
 * pattern is first split into tokens; the formatter walks those tokens to build its output, while
 * the parser uses them only for digit-run dates and AM/PM markers and otherwise takes just the
 * field order and separator from the pattern. Parsed numbers meet in a small year-month-day struct
 * that has to pass the validity check before it becomes a value. The optional-returning functions
 * do the work, and their plain counterparts replace an empty result with today.
 */
#include "DatePattern.h"

#include <array>
#include <cmath>
#include <optional>

namespace moxel {

namespace {

// Index plus one is the month number. The parser matches words against these names and the
// formatter writes them, either whole or cut to three letters, so the first three letters must
// stay unique.
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Starts at Monday because the formatter indexes it directly with the result of DayTime::weekday.
constexpr std::array<const char*, 7> kDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
// Two-digit years fall within this many years before the current year and the years after it.
constexpr int kTwoDigitYearWindow = 50;
// Also bounds the value a scanner can build to 9999, so the accumulation in int cannot overflow.
constexpr int kMaxDigits = 4;

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isBlank(char c) {
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    // Testing by hand keeps the result independent of the locale and of the sign of char.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The zero defaults are not a valid date, so a field that was never filled in makes validDate
// fail.
struct Civil {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
};

bool validDate(const Civil& c) {
    // The month range must be checked before the table lookup below, which uses month - 1 as an
    // index.
    if (c.year < 1 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1)
        return false;
    return c.day <= DayTime::daysInMonth[DayTime::isLeapYear(c.year) ? 1 : 0][c.month - 1];
}

// Expects a date that validDate has accepted: the casts to 16 bits rely on its ranges. Months are
// 1-12 here but 0-11 for DayTime, hence the subtraction.
TDateTime dateValue(const Civil& c) {
    const DayTime day =
        DayTime::fromDate(static_cast<uint16_t>(c.year), static_cast<uint16_t>(c.month - 1),
                          static_cast<uint16_t>(c.day));
    return static_cast<TDateTime>(day.days) + DayTime::kDateTimeOffset;
}

int currentYear() {
    return DayTime::year(DayTime(DayTime::today(), 0));
}

// Places a year of one or two digits in the hundred years starting at now - 50; three or four
// digits stand as written. With now = 2024 the pivot is 1974 and the century base 1900: 74 gives
// 1974, while 30 gives 1930, which is below the pivot and becomes 2030.
int widenYear(int year, int digits, int now) {
    if (digits > 2)
        return year;
    const int pivot = now - kTwoDigitYearWindow;
    int widened = year + pivot / 100 * 100;
    if (widened < pivot)
        widened += 100;
    return widened;
}

// A cursor over text with the small scanners the conversions share.
class Scanner {
  public:
    // Keeps only a view, so the text must outlive the scanner.
    explicit Scanner(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    }
    bool atEnd() const { return pos_ >= text_.size(); }
    // A blank separator matches any run of blanks.
    bool take(char c) {
        if (isBlank(c)) {
            // A blank separator succeeds only if at least one blank was consumed, so it cannot
            // match between two adjacent characters.
            const size_t start = pos_;
            skipBlanks();
            return pos_ > start;
        }
        // Blanks before the separator are consumed even when the separator turns out to be
        // missing, so a false result can still move the cursor.
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool takeNoCase(std::string_view word) {
        skipBlanks();
        // An empty word is refused because it is a prefix of everything and would count as found
        // without consuming anything.
        if (word.empty() || !startsWithNoCase(text_.substr(pos_), word))
            return false;
        pos_ += word.size();
        return true;
    }
    // A number of 1 to kMaxDigits digits after optional blanks; `digits` gets their count.
    std::optional<int> number(int* digits = nullptr) {
        skipBlanks();
        size_t start = pos_;
        int value = 0;
        while (pos_ < text_.size() && isDigit(text_[pos_])) {
            // A fifth digit fails the whole number rather than ending it, so 20240 is not read as
            // 2024 followed by 0.
            if (pos_ - start >= static_cast<size_t>(kMaxDigits))
                return std::nullopt;
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        if (pos_ == start)
            return std::nullopt;
        // The count is kept apart from the value because leading zeros matter: 05 as a year has
        // two digits and is widened, and 05 as a fraction of a second means 50 milliseconds.
        if (digits)
            *digits = static_cast<int>(pos_ - start);
        return value;
    }
    size_t position() const { return pos_; }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

enum class DateOrder { kDayMonthYear, kMonthDayYear, kYearMonthDay };

// The order of day, month and year: whichever of them the pattern names first.
DateOrder orderOf(std::string_view pattern) {
    for (char c : pattern) {
        switch (lower(c)) {
            case 'd':
                return DateOrder::kDayMonthYear;
            case 'm':
                return DateOrder::kMonthDayYear;
            case 'y':
                return DateOrder::kYearMonthDay;
            default:
                break;
        }
    }
    // Reached when the pattern has none of the three letters, for example when it is empty.
    return DateOrder::kMonthDayYear;
}

struct AmPm {
    std::string am = "AM";
    std::string pm = "PM";
};

// Only the first marker in the pattern counts. The tokenizer always stores the two texts joined by
// a slash, so a/p splits into "a" and "p".
std::optional<AmPm> amPmOf(const std::vector<DatePatternToken>& tokens) {
    for (const auto& token : tokens) {
        if (token.kind == DatePatternToken::kAmPm) {
            const size_t slash = token.text.find('/');
            return AmPm{token.text.substr(0, slash), token.text.substr(slash + 1)};
        }
    }
    return std::nullopt;
}

// h[:m[:s[.z]]] with an optional marker; `separator` between the fields. Fails unless the
// whole rest of the text is used.
std::optional<double> scanTime(Scanner& in, char separator) {
    // The hour is read without a range check, since a marker further on decides which range
    // applies.
    const auto hour = in.number();
    if (!hour)
        return std::nullopt;
    int minute = 0, second = 0, millisecond = 0;
    bool hasMinutes = false;
    if (in.take(separator)) {
        const auto m = in.number();
        if (!m)
            return std::nullopt;
        minute = *m;
        hasMinutes = true;
        if (in.take(separator)) {
            const auto s = in.number();
            if (!s)
                return std::nullopt;
            second = *s;
            if (in.take('.')) {
                int digits = 0;
                const auto z = in.number(&digits);
                if (!z)
                    return std::nullopt;
                // The digits are a decimal fraction of a second, so they are scaled by their
                // count: .5 is 500 ms, .05 is 50 ms and .005 is 5 ms.
                millisecond = digits == 1 ? *z * 100 : digits == 2 ? *z * 10 : *z;
            }
        }
    }
    // The converted hour goes into a copy because the marker check below needs the hour as it was
    // written.
    int h = *hour;
    bool marked = false;
    // The two-letter form has to be tried first: matching only the A of AM would leave an M behind
    // and fail the end-of-text test. Midnight is written 12 AM, so 12 becomes 0 here, while 12 PM
    // stays 12.
    if (in.takeNoCase("AM") || in.takeNoCase("A")) {
        marked = true;
        if (h == 12)
            h = 0;
    } else if (in.takeNoCase("PM") || in.takeNoCase("P")) {
        marked = true;
        if (h != 12)
            h += 12;
    }
    // Checks the written hour, not the converted one: 0 PM would otherwise turn into 12 and pass
    // as noon.
    if (marked && (*hour < 1 || *hour > 12))
        return std::nullopt;
    // A lone number is not taken for a time: 5 fails, while 5 PM and 5:00 are accepted.
    if (!hasMinutes && !marked)
        return std::nullopt;
    in.skipBlanks();
    if (!in.atEnd() || h > 23 || minute > 59 || second > 59 || millisecond > 999)
        return std::nullopt;
    // The result is a fraction of a day. For 13:30 it is (13 * 60 + 30) * 60 = 48600 seconds,
    // divided by 86400, which is 0.5625.
    return ((h * 60.0 + minute) * 60.0 + second + millisecond / 1000.0) / 86400.0;
}

// The date-pattern fields in order, when every one has a fixed number of digits (dd, MM, yy,
// yyyy) and nothing stands between them.
std::optional<std::vector<DatePatternToken>> fixedWidthFields(
    const std::vector<DatePatternToken>& tokens) {
    std::vector<DatePatternToken> fields;
    for (const auto& token : tokens) {
        switch (token.kind) {
            case DatePatternToken::kDay:
            case DatePatternToken::kMonth:
                // One-digit forms such as d or M also accept two digits, so without separators
                // there would be no telling where the field ends.
                if (token.width != 2)
                    return std::nullopt;
                fields.push_back(token);
                break;
            case DatePatternToken::kYear:
                fields.push_back(token);
                break;
            default:
                return std::nullopt;
        }
    }
    // Only the count is tested. If a field appears twice, another one is missing and stays zero in
    // the parsed date, which validDate then rejects.
    if (fields.size() != 3)
        return std::nullopt;
    return fields;
}

// A pattern without separators (yyyyMMdd) reads a run of digits of exactly its width.
std::optional<TDateTime> parseFixedWidth(std::string_view text,
                                         const std::vector<DatePatternToken>& tokens, int now) {
    const auto fields = fixedWidthFields(tokens);
    if (!fields)
        return std::nullopt;
    size_t width = 0;
    for (const auto& f : *fields) width += static_cast<size_t>(f.width);
    if (text.size() != width)
        return std::nullopt;
    // With the length and the digits checked up front, the loop below can index the text without
    // further tests.
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
    }
    Civil civil;
    size_t at = 0;
    // Cuts the text by the token widths in pattern order. For yyyyMMdd, 20240131 splits into 2024,
    // 01 and 31.
    for (const auto& f : *fields) {
        int value = 0;
        for (int i = 0; i < f.width; ++i) value = value * 10 + (text[at++] - '0');
        if (f.kind == DatePatternToken::kDay)
            civil.day = value;
        else if (f.kind == DatePatternToken::kMonth)
            civil.month = value;
        else
            civil.year = widenYear(value, f.width, now);
    }
    if (!validDate(civil))
        return std::nullopt;
    return dateValue(civil);
}

// Day, month and year numbers by the order, then an optional time after blanks.
std::optional<TDateTime> parseNumericDate(std::string_view text, char separator, DateOrder order,
                                          int now) {
    Scanner in(text);
    int digits[3] = {0, 0, 0};
    std::optional<int> numbers[3];
    numbers[0] = in.number(&digits[0]);
    if (!numbers[0] || !in.take(separator))
        return std::nullopt;
    numbers[1] = in.number(&digits[1]);
    if (!numbers[1])
        return std::nullopt;
    int count = 2;
    // Without a second separator the date is just day and month. In "5/6 10:30" the scanner skips
    // the blank, finds a 1 instead of the separator and leaves the time for later.
    if (in.take(separator)) {
        numbers[2] = in.number(&digits[2]);
        if (!numbers[2])
            return std::nullopt;
        count = 3;
    }
    Civil civil;
    if (count == 2) {
        // A date without a year gets the current one, so 29 February reads only in a leap year.
        civil.year = now;
        if (order == DateOrder::kDayMonthYear) {
            civil.day = *numbers[0];
            civil.month = *numbers[1];
        } else {
            // Year-first patterns land here too: once the year is dropped, the month comes first.
            civil.month = *numbers[0];
            civil.day = *numbers[1];
        }
    } else {
        switch (order) {
            case DateOrder::kDayMonthYear:
                civil = {widenYear(*numbers[2], digits[2], now), *numbers[1], *numbers[0]};
                break;
            case DateOrder::kMonthDayYear:
                civil = {widenYear(*numbers[2], digits[2], now), *numbers[0], *numbers[1]};
                break;
            case DateOrder::kYearMonthDay:
                civil = {widenYear(*numbers[0], digits[0], now), *numbers[1], *numbers[2]};
                break;
        }
    }
    if (!validDate(civil))
        return std::nullopt;
    double fraction = 0.0;
    in.skipBlanks();
    // Anything left after the date must be a complete time, otherwise the whole text is refused
    // instead of keeping the date alone.
    if (!in.atEnd()) {
        const auto time = scanTime(in, kRegionalTimeSeparator);
        if (!time)
            return std::nullopt;
        fraction = *time;
    }
    return dateValue(civil) + fraction;
}

// Month names (English, full or their first three letters) among the day and the year.
std::optional<TDateTime> parseMonthNameDate(std::string_view text, std::string_view pattern,
                                            int now) {
    // Walks the text once, collecting one month name and up to two numbers. Other characters only
    // separate them, so "5 Jan 2024", "Jan 5, 2024" and "5-Jan-2024" all work. A time such as
    // 10:30 after a full date adds a third number and makes the text fail.
    int month = 0;
    std::vector<std::pair<int, int>> numbers;  // value, digits
    size_t i = 0;
    while (i < text.size()) {
        if (isDigit(text[i])) {
            size_t start = i;
            while (i < text.size() && isDigit(text[i])) ++i;
            if (i - start > static_cast<size_t>(kMaxDigits) || numbers.size() >= 2)
                return std::nullopt;
            int value = 0;
            for (size_t k = start; k < i; ++k) value = value * 10 + (text[k] - '0');
            numbers.emplace_back(value, static_cast<int>(i - start));
        } else if (isAsciiLetter(text[i])) {
            size_t start = i;
            while (i < text.size() && isAsciiLetter(text[i])) ++i;
            const std::string_view word = text.substr(start, i - start);
            int found = 0;
            // A word matches when it is a prefix of at least three letters, so "Sep", "Sept" and
            // "September" all give 9. No two months share their first three letters, so at most
            // one matches.
            for (size_t m = 0; m < kMonthNames.size() && word.size() >= 3; ++m) {
                const std::string_view name = kMonthNames[m];
                if (word.size() <= name.size() && startsWithNoCase(name, word))
                    found = static_cast<int>(m) + 1;
            }
            bool weekday = false;
            for (const std::string_view name : kDayNames)
                weekday = weekday || (word.size() >= 3 && word.size() <= name.size() &&
                                      startsWithNoCase(name, word));
            // Weekday names are skipped without checking them against the date. The index already
            // stands after the word, so continuing cannot loop forever.
            if (weekday)
                continue;
            // An unknown word or a second month name makes the text unreadable. Words under three
            // letters end here too, as in "5 of May".
            if (found == 0 || month != 0)
                return std::nullopt;
            month = found;
        } else {
            ++i;
        }
    }
    if (month == 0 || numbers.empty())
        return std::nullopt;
    // With a single number, that number is the day and the year is the current one.
    Civil civil{now, month, numbers[0].first};
    if (numbers.size() == 2) {
        // With two numbers the pattern decides which is the day: whichever of d and y it names
        // first. "yyyy MMM dd" therefore reads "2024 Jan 5" with the year in front.
        bool dayFirst = true;
        for (char c : pattern) {
            if (lower(c) == 'd')
                break;
            if (lower(c) == 'y') {
                dayFirst = false;
                break;
            }
        }
        const auto& day = dayFirst ? numbers[0] : numbers[1];
        const auto& year = dayFirst ? numbers[1] : numbers[0];
        civil = {widenYear(year.first, year.second, now), month, day.first};
    }
    if (!validDate(civil))
        return std::nullopt;
    return dateValue(civil);
}

// The first character of the pattern that is not a letter (and, when asked, not a blank); bytes
// of non-ASCII characters count as letters.
char separatorOf(std::string_view pattern, bool blankCounts, char fallback) {
    for (char c : pattern) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // never reach the limit.
        const bool letter = isAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
        if (letter || isDigit(c) || (!blankCounts && isBlank(c)))
            continue;
        return c;
    }
    return fallback;
}

// The value in decimal, zero-padded to the width.
void appendNumber(std::string& out, int value, int width) {
    char digits[12];
    int count = 0;
    unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
    // Digits are produced lowest first and written out in reverse below. The loop runs at least
    // once so that zero yields "0".
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && count < 11);
    // The sign goes before the padding and does not count towards the width: -5 at width 2 becomes
    // -05.
    if (value < 0)
        out.push_back('-');
    for (int pad = count; pad < width; ++pad) out.push_back('0');
    while (count > 0) out.push_back(digits[--count]);
}

}  // namespace

std::vector<DatePatternToken> TokenizeDatePattern(std::string_view pattern) {
    std::vector<DatePatternToken> tokens;
    // Merges neighbouring literal pieces into one token, as the main loop delivers unquoted text
    // one character at a time.
    auto literal = [&](std::string_view text) {
        if (!tokens.empty() && tokens.back().kind == DatePatternToken::kLiteral)
            tokens.back().text.append(text);
        else
            tokens.push_back({DatePatternToken::kLiteral, 0, std::string(text)});
    };
    // Separators, literals and AM/PM markers skip the update at the end of the loop and leave this
    // flag alone. That is why mm in "hh:mm" is still minutes after the colon, while in "hh:mm MM"
    // the second group is a month again.
    bool afterHour = false;  // the last specifier was an hour: m and mm are minutes
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        const char l = lower(c);
        // Counts equal letters regardless of case, so "Yyyy" is one run of four.
        size_t run = 1;
        while (i + run < pattern.size() && lower(pattern[i + run]) == l) ++run;
        DatePatternToken token;
        switch (l) {
            case 'd':
                token = run <= 2
                            ? DatePatternToken{DatePatternToken::kDay, static_cast<int>(run), {}}
                            : DatePatternToken{DatePatternToken::kDayName, run == 3 ? 3 : 4, {}};
                break;
            case 'm':
                if (run <= 2)
                    token = {afterHour ? DatePatternToken::kMinute : DatePatternToken::kMonth,
                             static_cast<int>(run),
                             {}};
                else
                    token = {DatePatternToken::kMonthName, run == 3 ? 3 : 4, {}};
                break;
            case 'n':
                token = {DatePatternToken::kMinute, run == 1 ? 1 : 2, {}};
                break;
            case 'y':
                token = {DatePatternToken::kYear, run <= 2 ? 2 : 4, {}};
                break;
            case 'h':
                token = {DatePatternToken::kHour, run == 1 ? 1 : 2, {}};
                break;
            case 's':
                token = {DatePatternToken::kSecond, run == 1 ? 1 : 2, {}};
                break;
            case 'z':
                token = {DatePatternToken::kMillisecond, run < 3 ? 1 : 3, {}};
                break;
            // An a is special only when it starts one of the three marker forms. The last two keep
            // the letter case of the pattern, whereas "ampm" always stands for AM and PM.
            case 'a': {
                const std::string_view rest = pattern.substr(i);
                if (startsWithNoCase(rest, "ampm")) {
                    tokens.push_back({DatePatternToken::kAmPm, 4, "AM/PM"});
                    i += 4;
                } else if (startsWithNoCase(rest, "am/pm")) {
                    tokens.push_back(
                        {DatePatternToken::kAmPm, 5,
                         std::string(rest.substr(0, 2)) + "/" + std::string(rest.substr(3, 2))});
                    i += 5;
                } else if (startsWithNoCase(rest, "a/p")) {
                    tokens.push_back({DatePatternToken::kAmPm, 3,
                                      std::string(1, rest[0]) + "/" + std::string(1, rest[2])});
                    i += 3;
                } else {
                    // Takes only the a itself, so the characters after it are still read as
                    // possible specifiers.
                    literal(rest.substr(0, 1));
                    ++i;
                }
                continue;
            }
            case '"':
            case '\'': {
                // Only the same quote character closes the literal, so the other kind can appear
                // inside it. If it is never closed, the rest of the pattern is literal; an empty
                // pair adds no token.
                const size_t close = pattern.find(c, i + 1);
                const size_t end = close == std::string_view::npos ? pattern.size() : close;
                if (end > i + 1)
                    literal(pattern.substr(i + 1, end - i - 1));
                i = close == std::string_view::npos ? pattern.size() : close + 1;
                continue;
            }
            case '/':
                tokens.push_back({DatePatternToken::kDateSeparator, 1, {}});
                ++i;
                continue;
            case ':':
                tokens.push_back({DatePatternToken::kTimeSeparator, 1, {}});
                ++i;
                continue;
            default:
                literal(pattern.substr(i, 1));
                ++i;
                continue;
        }
        // A run longer than the specifier's longest form repeats it (yyyyyy is yyyy yy).
        const size_t used =
            token.kind == DatePatternToken::kMonthName || token.kind == DatePatternToken::kDayName
                ? run
                : std::min<size_t>(run, token.kind == DatePatternToken::kYear          ? 4
                                        : token.kind == DatePatternToken::kMillisecond ? 3
                                                                                       : 2);
        // Must come after the switch, since the m case reads the flag left by the previous
        // specifier.
        afterHour = token.kind == DatePatternToken::kHour;
        tokens.push_back(token);
        i += used;
    }
    return tokens;
}

TDateTime todayDateTime() {
    return static_cast<TDateTime>(DayTime::today()) + DayTime::kDateTimeOffset;
}

// The pattern is copied into the object, so the caller's text need not outlive the parser. Today
// and the current year stay fixed from here on: a parser kept past midnight still falls back to
// the day it was made.
DateTimeParser::DateTimeParser(std::string_view datePattern, std::string_view timePattern)
    : datePattern_(datePattern),
      dateTokens_(TokenizeDatePattern(datePattern)),
      separator_(separatorOf(datePattern, false, kRegionalDateSeparator)),
      today_(todayDateTime()),
      year_(currentYear()) {
    // Writing the bound as i + 3 avoids subtracting from an unsigned size, which would wrap around
    // for patterns shorter than three characters.
    for (size_t i = 0; i + 3 <= datePattern.size() && !monthNames_; ++i)
        monthNames_ = startsWithNoCase(datePattern.substr(i), "mmm");
    if (const auto amPm = amPmOf(TokenizeDatePattern(timePattern))) {
        am_ = amPm->am;
        pm_ = amPm->pm;
    }
}

TDateTime DateTimeParser::parse(std::string_view text) const {
    return tryParse(text).value_or(today_);
}

std::optional<TDateTime> DateTimeParser::tryParse(std::string_view text) const {
    text = trimBlanks(text);
    if (monthNames_)
        return parseMonthNameDate(text, datePattern_, year_);
    // Failure here is not final: with the pattern yyyyMMdd the text 2024/01/31 has the wrong
    // length for a digit run but still reads as separated numbers below.
    if (const auto fixed = parseFixedWidth(text, dateTokens_, year_))
        return *fixed;

    // A marker the time pattern names keeps its letters; every other letter is a separator.
    std::string_view marker;
    if (!am_.empty() || !pm_.empty()) {
        // Afternoon words sit at even positions and morning words at odd ones, which is how the
        // match is told apart below. The pattern's own words are tried before the standard ones.
        const std::string_view words[] = {pm_, am_, "PM", "AM"};
        for (size_t w = 0; w < 4; ++w) {
            const std::string_view word = words[w];
            // Needs at least one character before the marker, because the next step looks at it.
            if (word.empty() || text.size() <= word.size())
                continue;
            const char before = text[text.size() - word.size() - 1];
            // The blank or digit in front keeps the tail of a longer word from passing as a
            // marker: "3pm" and "3 pm" match, "xpm" does not.
            if (startsWithNoCase(text.substr(text.size() - word.size()), word) &&
                (isBlank(before) || isDigit(before))) {
                // The pattern's own wording is replaced by the standard one, since scanTime knows
                // only AM, PM, A and P.
                marker = w % 2 == 0 ? "PM" : "AM";
                text = trimBlanks(text.substr(0, text.size() - word.size()));
                break;
            }
        }
    }
    std::string normal;
    // Each input character adds at most one to the output; the extra three are the blank and the
    // two marker letters.
    normal.reserve(text.size() + 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Colons survive because the time part is scanned with them; other punctuation and letters
        // become the date separator.
        if (isDigit(c) || isBlank(c) || c == ':') {
            normal.push_back(c);
            continue;
        }
        normal.push_back(separator_);
        // One separator per character, however many bytes it takes.
        if (static_cast<unsigned char>(c) >= 0xC0) {
            while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    if (!marker.empty()) {
        normal.push_back(' ');
        normal.append(marker);
    }
    return parseNumericDate(normal, separator_, orderOf(datePattern_), year_);
}

TDateTime ParseDateTime(std::string_view text, std::string_view datePattern,
                        std::string_view timePattern) {
    return DateTimeParser(datePattern, timePattern).parse(text);
}

TDateTime ParseTime(std::string_view text, std::string_view timePattern) {
    return TryParseTime(text, timePattern).value_or(todayDateTime());
}

std::optional<TDateTime> TryParseTime(std::string_view text, std::string_view timePattern) {
    Scanner in(trimBlanks(text));
    // Blanks count here, so a time pattern that puts a blank between its fields reads text
    // separated by blanks.
    const char separator = separatorOf(timePattern, true, kRegionalTimeSeparator);
    return scanTime(in, separator);
}

DateFormatter::DateFormatter(std::string_view pattern)
    : tokens_(TokenizeDatePattern(pattern)),
      dateSeparator_(separatorOf(pattern, true, kRegionalDateSeparator)) {
    // The marker anywhere in the pattern switches all its hours to the 12-hour clock, even those
    // written before it.
    if (const auto amPm = amPmOf(tokens_)) {
        twelveHour_ = true;
        am_ = amPm->am;
        pm_ = amPm->pm;
    }
}

std::string DateFormatter::format(TDateTime value) const {
    const DayTime moment = DayTime::fromDateTime(value);
    const int year = DayTime::year(moment);
    const int month = DayTime::month(moment) + 1;
    const int day = DayTime::day(moment);
    // The cap keeps a time of day that reaches a full day from printing as hour 24; it becomes
    // 23:59:59.999. As an example of the split, 45296789 ms gives 12, 34, 56 and 789.
    const uint32_t ms = std::min<uint32_t>(moment.ms, DayTime::kMsPerDay - 1);
    const int hour = static_cast<int>(ms / 3'600'000);
    const int minute = static_cast<int>(ms / 60'000 % 60);
    const int second = static_cast<int>(ms / 1000 % 60);
    const int millisecond = static_cast<int>(ms % 1000);

    std::string out;
    for (const auto& token : tokens_) {
        switch (token.kind) {
            case DatePatternToken::kLiteral:
                out += token.text;
                break;
            case DatePatternToken::kDay:
                appendNumber(out, day, token.width);
                break;
            case DatePatternToken::kDayName: {
                const std::string_view name = kDayNames[DayTime::weekday(moment)];
                out += token.width == 3 ? name.substr(0, 3) : name;
                break;
            }
            case DatePatternToken::kMonth:
                appendNumber(out, month, token.width);
                break;
            case DatePatternToken::kMonthName: {
                const std::string_view name = kMonthNames[static_cast<size_t>(month - 1)];
                out += token.width == 3 ? name.substr(0, 3) : name;
                break;
            }
            case DatePatternToken::kYear:
                // The remainder is padded to the width, so 2005 with yy prints 05 rather than 5.
                appendNumber(out, token.width == 2 ? year % 100 : year, token.width);
                break;
            case DatePatternToken::kHour: {
                int h = hour;
                if (twelveHour_) {
                    // Hours 0 and 12 both leave 0 and print as 12, while 13 prints as 1.
                    h %= 12;
                    if (h == 0)
                        h = 12;
                }
                appendNumber(out, h, token.width);
                break;
            }
            case DatePatternToken::kMinute:
                appendNumber(out, minute, token.width);
                break;
            case DatePatternToken::kSecond:
                appendNumber(out, second, token.width);
                break;
            case DatePatternToken::kMillisecond:
                appendNumber(out, millisecond, token.width);
                break;
            case DatePatternToken::kAmPm:
                // Tests the 24-hour value, as the 12-hour one no longer tells morning from
                // afternoon.
                out += hour < 12 ? am_ : pm_;
                break;
            case DatePatternToken::kDateSeparator:
                out.push_back(dateSeparator_);
                break;
            case DatePatternToken::kTimeSeparator:
                out.push_back(kRegionalTimeSeparator);
                break;
        }
    }
    return out;
}

std::string FormatDateByPattern(TDateTime value, std::string_view pattern) {
    return DateFormatter(pattern).format(value);
}

TDateTime ParseOfxDateTime(std::string_view text) {
    return TryParseOfxDateTime(text).value_or(todayDateTime());
}

std::optional<TDateTime> TryParseOfxDateTime(std::string_view text) {
    // Reads exactly `count` digits at a fixed offset and gives nothing if the text is too short or
    // another character is in the way. It does not skip blanks, so the date must start at the
    // first character.
    auto digitsAt = [&](size_t from, size_t count) -> std::optional<int> {
        if (text.size() < from + count)
            return std::nullopt;
        int value = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (!isDigit(text[i]))
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto y = digitsAt(0, 4), mo = digitsAt(4, 2), d = digitsAt(6, 2);
    // The presence tests come first, so no empty optional is dereferenced for validDate.
    if (!y || !mo || !d || !validDate({*y, *mo, *d}))
        return std::nullopt;
    TDateTime value = dateValue({*y, *mo, *d});
    const auto h = digitsAt(8, 2), mi = digitsAt(10, 2), s = digitsAt(12, 2);
    // The time counts only as a whole: 202401311230 has no seconds and stays at midnight, while
    // 20240131120000 adds 43200 / 86400 = 0.5. Whatever follows the fourteenth character is not
    // looked at.
    if (h && mi && s && *h < 24 && *mi < 60 && *s < 60)
        value += ((*h * 60.0 + *mi) * 60.0 + *s) / 86400.0;
    return value;
}

}  // namespace moxel
