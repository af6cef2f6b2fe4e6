// The formatter's texts, made with separators and day and minute texts kept, against the locale's
// own formatting on every call, as the formatter made them before: equal for every locale, sign,
// rounding and cache state.

#include <gtest/gtest.h>

#include <QDate>
#include <QTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "Formatter.h"
#include "NumberText.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "base/DecimalRounding.h"
#include "base/FloorDivision.h"

namespace {

// The former number formatting, through QString and the locale on every call.
namespace before {

// Adds one to a string of decimal digits in place, carrying from the right: "129" becomes "130"
// and gives false. A string of nines turns to zeros of the same length and gives true, and the
// caller then has to put the leading 1 in front itself.
bool incrementDigits(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return false;
        }
        *it = '0';
    }
    return true;
}

// Cuts the digits to the first `keep`, rounding half up on the digit string, which is half away
// from zero since the sign is handled elsewhere. "1005" kept to 3 becomes "101". A string that is
// already short enough stays as it is and is not padded. True means the carry ran out at the left,
// as in incrementDigits.
bool roundDigits(std::string& digits, size_t keep) {
    if (digits.size() <= keep)
        return false;
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    return up && incrementDigits(digits);
}

// Splits a finite, non-negative value into its whole and fraction digits, without padding to a
// number of places. The value must be finite: "inf" and "nan" have no exponent to parse, so
// formatDecimal returns for those first.
void decimalDigits(double magnitude, std::string& whole, std::string& fraction) {
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double, so
    // 1.005 comes as "1.005e+00" and not as its longer binary expansion. The later rounding
    // therefore sees the 5 as a true half.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string text(buffer, written.ptr);
    const size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = std::stoi(text.substr(e + 1));
    // Keeping 15 significant digits drops binary noise: 0.1 + 0.2 has the digits 30000000000000004
    // and becomes 0.3. On a carry out of the left, 999999999999999.9 leaves fifteen zeros; the 1
    // goes in front, the last zero goes to keep 15 digits, and the exponent rises from 14 to 15.
    if (roundDigits(digits, 15)) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
    }
    const int wholeCount = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // A value below 1 has its first significant digit behind the point, after -wholeCount zeros:
    // 0.005 has digit "5" and exponent -3, so wholeCount is -2 and the fraction is "005".
    if (wholeCount <= 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-wholeCount), '0') + digits;
    } else if (wholeCount >= count) {
        // The digits end before the units place, so zeros fill the rest: 1e20 is the digit "1"
        // followed by 20 zeros.
        whole = digits + std::string(static_cast<size_t>(wholeCount - count), '0');
        fraction.clear();
    } else {
        whole = digits.substr(0, static_cast<size_t>(wholeCount));
        fraction = digits.substr(static_cast<size_t>(wholeCount));
    }
}

// Rounds a second time, now to the places asked for, and builds the text with the locale's
// separators but plain Latin digits. The places are held to 0 to 18.
QString formatDecimal(double value, int decimals, const QLocale& locale) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const size_t places = static_cast<size_t>(std::clamp(decimals, 0, 18));
    std::string whole, fraction;
    decimalDigits(std::fabs(value), whole, fraction);
    // Padding up to `places` guarantees that the rounding below leaves exactly whole.size() +
    // places digits, so the two substr calls split cleanly.
    fraction.resize(std::max(fraction.size(), places), '0');
    std::string all = whole + fraction;
    // Whole and fraction are rounded as one string so that a carry can cross the point. 999.995 at
    // 2 places goes from "999995" to "00000" with a carry, then to "100000". The zero put into
    // `whole` serves just to make it one digit longer, so that the split gives "1000" and "00".
    if (roundDigits(all, whole.size() + places)) {
        all.insert(all.begin(), '1');
        whole.insert(whole.begin(), '0');
    }
    whole = all.substr(0, whole.size());
    fraction = all.substr(whole.size());
    // Tested after the rounding, so that -0.004 at 2 places reads "0.00" and not "-0.00".
    const bool zero = std::all_of(all.begin(), all.end(), [](char c) { return c == '0'; });
    QString text = value < 0 && !zero ? QStringLiteral("-") : QString();
    const QString separator = locale.groupSeparator();
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes in where a multiple of three digits remains: "1234" gets its one at i =
        // 1, with three digits left.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            text += separator;
        text += QLatin1Char(whole[i]);
    }
    if (places > 0)
        text += locale.decimalPoint() + QString::fromLatin1(fraction);
    return text;
}

// Formats with the greatest number of decimals, then drops trailing zeros down to the least
// number. If the two limits are in conflict, the greatest wins: (5, 2) works as (2, 2).
std::string formatNumber(double value, int leastDecimals, int greatestDecimals,
                         const QLocale& locale) {
    const int greatest = std::clamp(greatestDecimals, 0, 18);
    const int least = std::clamp(leastDecimals, 0, greatest);
    QString text = formatDecimal(value, greatest, locale);
    // "NAN" and "INF" end in no digit, so the trimming below would take a letter off them.
    if (!std::isfinite(value))
        return text.toStdString();
    // The count limits the trimming to decimals beyond the least, which keeps the zeros of the
    // whole part: 10 with no decimals stays "10". With 0 to 4 decimals, 2 goes from "2.0000" to
    // "2.", and the next step takes the bare point away.
    for (int i = 0; i < greatest - least && text.endsWith(QLatin1Char('0')); ++i) text.chop(1);
    if (!text.isEmpty() && !text.back().isDigit())
        text.chop(locale.decimalPoint().size());
    return text.toStdString();
}

std::string formatDate(int64_t day, const QLocale& locale) {
    return locale.toString(QDate(1970, 1, 1).addDays(day), QLocale::ShortFormat).toStdString();
}

// Midnight shows the date alone. `ms` must be less than one day, because QTime wraps past midnight
// without moving the date; the test carries whole days into `day` beforehand.
std::string formatDateTime(int64_t day, uint32_t ms, const QLocale& locale) {
    QString text = locale.toString(QDate(1970, 1, 1).addDays(day), QLocale::ShortFormat);
    if (ms != 0) {
        text += QLatin1Char(' ');
        text += locale.toString(QTime(0, 0).addMSecs(static_cast<int>(ms)), QLocale::ShortFormat);
    }
    return text.toStdString();
}

}  // namespace before

// Locales of every kind of separator: "," and ".", narrow and plain no-break spaces, apostrophes,
// Arabic and Persian marks, none at all (C), and times with "AM"/"PM" or in other scripts.
std::vector<QLocale> locales() {
    return {QLocale::c(),
            QLocale(QLocale::English, QLocale::UnitedStates),
            QLocale(QLocale::German, QLocale::Germany),
            QLocale(QLocale::French, QLocale::France),
            QLocale(QLocale::German, QLocale::Switzerland),
            QLocale(QLocale::Russian, QLocale::Russia),
            QLocale(QLocale::Arabic, QLocale::Egypt),
            QLocale(QLocale::Persian, QLocale::Iran),
            QLocale(QLocale::Hindi, QLocale::India),
            QLocale(QLocale::Japanese, QLocale::Japan),
            QLocale(QLocale::Korean, QLocale::SouthKorea),
            QLocale(QLocale::Finnish, QLocale::Finland),
            QLocale(QLocale::Spanish, QLocale::Spain),
            QLocale(QLocale::Portuguese, QLocale::Brazil),
            QLocale(QLocale::Turkish, QLocale::Turkey)};
}

// Edge values (halves at the rounding place, carries into a new whole digit, negatives rounding
// to zero, 15 significant digits, the extremes of double), then values of every magnitude.
std::vector<double> values() {
    std::vector<double> v = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             1.005,
                             -1.005,
                             0.125,
                             0.005,
                             -0.005,
                             -0.004,
                             999.995,
                             -999.995,
                             9.9999999999999,
                             99999.5,
                             0.1 + 0.2,
                             123456789.123456789,
                             1e15 - 0.5,
                             999999999999999.9,
                             1e20,
                             -1e21,
                             0.000001234,
                             1e-7,
                             5e-19,
                             4.9999e-19,
                             1e-300,
                             5e-324,
                             1.7976931348623157e308,
                             -1.7976931348623157e308,
                             std::nan(""),
                             INFINITY,
                             -INFINITY};
    // The fixed seed makes each call return the same list, so a failing value comes up again on
    // the next run.
    std::mt19937_64 random(15);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-22, 22);
    for (int i = 0; i < 300; ++i) v.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
    // Amounts as stored: cents, and halves of the last place shown.
    std::uniform_int_distribution<int64_t> cents(-100'000'000, 100'000'000);
    // Adding 0.005 puts the amount on a half of the second decimal, such as 12.345 from 12.34, or
    // -12.335 from -12.34. The sum may be off in its last binary digits, which also tests the
    // rounding to 15 digits first.
    for (int i = 0; i < 200; ++i) {
        const double amount = static_cast<double>(cents(random)) / 100;
        v.push_back(amount);
        v.push_back(amount + 0.005);
        v.push_back(moxel::roundHalfAwayFromZero(amount * 1.07, 2));
    }
    return v;
}

TEST(FormatterSameTextsTest, NumbersAsTheLocaleFormattedThemEachTime) {
    const std::vector<double> all = values();
    // The last two pairs test the limits: (-1, 25) works as (0, 18), and (5, 2) has its least
    // above its greatest.
    const std::pair<int, int> places[] = {{0, 0}, {2, 2}, {0, 2}, {0, 4}, {1, 1}, {3, 3},
                                          {0, 12}, {4, 8}, {0, 18}, {-1, 25}, {5, 2}};
    for (const QLocale& locale : locales()) {
        const Utils::Formatter formatter(locale);
        for (const double value : all) {
            for (const auto& [least, greatest] : places) {
                // The comparison is between texts, so NaN can be checked like the other values.
                ASSERT_EQ(formatter.formatNumber(value, least, greatest),
                          before::formatNumber(value, least, greatest, locale))
                    << value << " (" << least << ", " << greatest << ") in "
                    << locale.name().toStdString();
            }
            for (const int decimals : {-3, 0, 1, 2, 7, 18, 30}) {
                ASSERT_EQ(Utils::FormatDecimal(value, decimals, locale),
                          before::formatDecimal(value, decimals, locale))
                    << value << " (" << decimals << ") in " << locale.name().toStdString();
            }
        }
    }
}

TEST(FormatterSameTextsTest, AmountsWithTheirSymbols) {
    moxel::Currency left;
    left.symbol = "$";
    left.options.decimals = 2;
    moxel::Currency right;
    // The space belongs to the symbol; formatting is expected to add none of its own between
    // number and symbol.
    right.symbol = " \u20ac";
    right.options.decimals = 3;
    right.options.rightAlign = true;
    for (const QLocale& locale : locales()) {
        const Utils::Formatter formatter(locale);
        for (const double value : values()) {
            for (const moxel::Currency* currency : {&left, &right}) {
                // The differing decimals make one value take different paths: 0.005 is below a
                // cent and reads 0.00 in `left`, but has a full last decimal in `right` and reads
                // 0.005.
                const int d = currency->options.decimals;
                // Money below one unit of its last decimal reads 0.
                const std::string number =
                    before::formatNumber(moxel::shownMoney(value, d), d, d, locale);
                ASSERT_EQ(moxel::Currencies::formatAmount(formatter, value, *currency,
                                                          moxel::Currencies::Symbol::kShown),
                          currency->options.rightAlign ? number + currency->symbol
                                                       : currency->symbol + number)
                    << value << " in " << locale.name().toStdString();
            }
        }
    }
}

TEST(FormatterSameTextsTest, DatesAndTimesWhetherKeptOrNew) {
    // Two formatters of different locales take turns on one thread, and every value is asked for
    // twice: kept texts never leak from one formatter to the other.
    const std::vector<QLocale> all = locales();
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> days(-30'000, 40'000);
    // Times reach up to two whole days, so that a time past the end of its day has to be carried
    // into the date.
    std::uniform_int_distribution<uint32_t> times(0, 2 * moxel::DayTime::kMsPerDay);
    std::uniform_int_distribution<int32_t> seconds(INT32_MIN, INT32_MAX);
    for (size_t i = 0; i < all.size(); ++i) {
        const QLocale& one = all[i];
        const QLocale& other = all[(i + 1) % all.size()];
        const Utils::Formatter first(one);
        const Utils::Formatter second(other);
        for (int round = 0; round < 2; ++round) {
            // Both rounds copy the same generator state and so draw the same values; the second
            // round asks again for what the first may have left in a cache.
            std::mt19937 again = random;
            for (int k = 0; k < 300; ++k) {
                const int32_t day = days(again);
                const uint32_t ms = times(again);
                // Zero is the epoch at midnight, which tests the text without a time; a random
                // second would rarely hit one.
                const int32_t unix = k == 0 ? 0 : seconds(again);
                // Both formatters get the same value one right after the other, so a kept text
                // looked up by value alone would show up here in the wrong locale.
                for (const auto* f : {&first, &second}) {
                    const QLocale& locale = f == &first ? one : other;
                    // Day 10 with 90,000,000 ms is expected as day 11 at 3,600,000 ms, one
                    // o'clock. formatDate below takes the bare day, without this carry.
                    const int64_t dateDay = day + int64_t{ms / moxel::DayTime::kMsPerDay};
                    const uint32_t timeMs = ms % moxel::DayTime::kMsPerDay;
                    ASSERT_EQ(f->formatDate(day), before::formatDate(day, locale));
                    ASSERT_EQ(f->formatTime(ms),
                              locale
                                  .toString(QTime(0, 0).addMSecs(static_cast<int>(timeMs)),
                                            QLocale::ShortFormat)
                                  .toStdString());
                    ASSERT_EQ(f->formatDateTime(moxel::DayTime(day, ms)),
                              before::formatDateTime(dateDay, timeMs, locale));
                    // Floor division keeps seconds before 1970 on the right day: -1 is day -1 with
                    // 86,399 seconds, the last second of 1969. Division toward zero would give day
                    // 0 and a negative time. No time zone enters the expected text.
                    ASSERT_EQ(f->formatUnixTime(unix),
                              before::formatDateTime(
                                  moxel::floorDiv(unix, moxel::DayTime::kSecondsPerDay),
                                  static_cast<uint32_t>(
                                      moxel::floorMod(unix, moxel::DayTime::kSecondsPerDay) * 1000),
                                  locale))
                        << unix << " in " << locale.name().toStdString();
                }
            }
            // Moves the shared generator on after the second round, so that the next pair of
            // locales gets new values; doing so after the first would spoil the repeat.
            if (round == 1)
                random = again;
        }
    }
}

}  // namespace
