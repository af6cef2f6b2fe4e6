/*
 * Checks numbers, dates and times written as text for a locale, and numbers read back from typed
 * or imported text. Tables pin exact strings for a Formatter and for the two parsers. A bulk
 * comparison holds DecimalFormat's fast route against its text route, and the last test parses
 * formatted amounts again to tie both directions together. The tests share the constant locales
 * below and nothing else, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Formatter.h"
#include "NumberText.h"
#include "base/DecimalRounding.h"

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);
const QLocale kFrench(QLocale::French, QLocale::France);
const QLocale kSwiss(QLocale::German, QLocale::Switzerland);

struct NumberCase {
    double value;
    // Fewest and most decimals to write. Between them trailing zeros fall away, so 2.50 with 0 to
    // 2 gives 2.5, while 0.1 with 2 to 2 is padded to 0.10.
    int least, greatest;
    const char* text;
};

TEST(FormatterTest, NumbersInEnglishSeparators) {
    const NumberCase cases[] = {
        {1234.5, 0, 4, "1,234.5"},
        {1234, 0, 4, "1,234"},
        {0.1, 2, 2, "0.10"},
        {5, 1, 1, "5.0"},
        {3, 0, 2, "3"},
        {2.50, 0, 2, "2.5"},
        {-0.5, 0, 2, "-0.5"},
        {1000000, 0, 0, "1,000,000"},
        {100, 0, 2, "100"},
        // The decimal value rounds half away from zero, whatever its binary neighbour.
        {1.005, 2, 2, "1.01"},
        {0.125, 2, 2, "0.13"},
        {0.005, 2, 2, "0.01"},
        {-0.005, 2, 2, "-0.01"},
        {999.995, 2, 2, "1,000.00"},
        {0.7, 0, 0, "1"},
        // Never a minus before a zero.
        {-0.004, 2, 2, "0.00"},
        {-0.0, 0, 2, "0"},
        // 15 significant digits, as the user's number format shows them.
        {0.1 + 0.2, 0, 12, "0.3"},
        {123456789.123456789, 0, 12, "123,456,789.123457"},
        {1e20, 0, 0, "100,000,000,000,000,000,000"},
        {0.000001234, 0, 12, "0.000001234"},
        {-1234.5, 2, 2, "-1,234.50"},
    };
    const Utils::Formatter formatter(kEnglish);
    for (const NumberCase& c : cases) {
        EXPECT_EQ(formatter.formatNumber(c.value, c.least, c.greatest), c.text)
            << c.value << " (" << c.least << ", " << c.greatest << ")";
    }
}

TEST(FormatterTest, NumbersFollowTheFormattersLocale) {
    EXPECT_EQ(Utils::Formatter(kGerman).formatNumber(-1234567.5, 2, 2), "-1.234.567,50");
    EXPECT_EQ(Utils::Formatter(kGerman).formatNumber(0.5, 0, 4), "0,5");
    EXPECT_EQ(Utils::Formatter(kEnglish).formatNumber(std::nan(""), 0, 2), "NAN");
    EXPECT_EQ(Utils::Formatter(kEnglish).formatNumber(-INFINITY, 0, 2), "-INF");
}

TEST(FormatterTest, DatesAndTimesWithoutSeconds) {
    const Utils::Formatter german(kGerman);
    // The argument counts days from 1 January 1970, so -1 is the last day of 1969.
    EXPECT_EQ(german.formatDate(0), "01.01.70");
    EXPECT_EQ(german.formatDate(-1), "31.12.69");
    // Milliseconds since midnight, here 47,130,000. The 30 seconds are cut off, not rounded up to
    // 13:06.
    EXPECT_EQ(german.formatTime((13 * 3600 + 5 * 60 + 30) * 1000), "13:05");
    // Midnight shows no time; a time of a whole day belongs to the next day.
    EXPECT_EQ(german.formatDateTime(moxel::DayTime(19787, 0)), "05.03.24");
    EXPECT_EQ(german.formatDateTime(moxel::DayTime(19787, 9 * 3600000)), "05.03.24 09:00");
    EXPECT_EQ(german.formatDateTime(moxel::DayTime(19787, moxel::DayTime::kMsPerDay)), "06.03.24");
    EXPECT_EQ(german.formatUnixTime(86400 + 3600), "02.01.70 01:00");
    // Seconds, not milliseconds. A minute before the epoch has to round down to day -1 at 23:59;
    // division towards zero would land on day 0.
    EXPECT_EQ(german.formatUnixTime(-60), "31.12.69 23:59");
    EXPECT_EQ(german.formatUnixTime(0), "01.01.70");
}

// Amounts, prices and their sums, near halves too, and the edges of the shortcut: every text is
// the one the decimal route writes.
TEST(FormatterTest, TheShortcutWritesTheDecimalTextsDigits) {
    std::vector<double> values{0.0,   -0.0,   0.005, -0.005, 1.005, 2.675, 999999999999.5,
                               1e12,  1e-300, 9999999999.995, 0.999999999999999, 12345678.9051,
                               -0.004, 0.0000005, -0.4999999, std::nan(""), INFINITY, -INFINITY};
    // Every count of whole digits the shortcut writes, each side of a carry into one more.
    for (double ten = 1; ten <= 1e12; ten *= 10)
        for (const double value : {ten, ten - 1, ten - 0.5, ten - 0.004, -ten, 1 - ten})
            values.push_back(value);
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 random(11);
    std::uniform_int_distribution<long long> mills(-10'000'000'000'000LL, 10'000'000'000'000LL);
    std::uniform_real_distribution<double> real(-1e7, 1e7);
    for (int i = 0; i < 100'000; ++i) {
        // At most 1e13 in size, so below 2^53 and exact as a double. Divided by 1000 it has three
        // decimals, and a last 5 lies at a half for two places.
        const double mill = static_cast<double>(mills(random));
        values.push_back(mill / 1000.0);
        values.push_back(mill / 100.0 * 0.07);
        values.push_back(real(random));
    }
    // Separators of one to three bytes, and none.
    const QLocale locales[] = {kGerman, QLocale::c(), kFrench, kSwiss,
                               QLocale(QLocale::Arabic, QLocale::Egypt)};
    std::string text;
    for (const QLocale& locale : locales) {
        const Utils::DecimalFormat format(locale);
        for (const double value : values)
            for (const auto& [places, drop] : {std::pair{0, 0}, {1, 0}, {2, 0}, {2, 2}, {3, 1},
                                               {4, 2}, {5, 0}, {6, 6}, {7, 0}}) {
                // Here places is the most decimals and drop how many of them may be left off as
                // trailing zeros: {3, 1} asks for 2 to 3.
                const std::string fast = format.number(value, places - drop, places);
                format.writeByText(value, places, drop, text);
                // The string is reused, so writeByText has to replace what it holds. ASSERT stops
                // at the first difference, as over 13 million comparisons could otherwise each
                // print a message.
                ASSERT_EQ(fast, text) << value << " with " << places << " places in "
                                      << locale.name().toStdString();
            }
    }
}

struct ParseCase {
    const char* text;
    const QLocale* locale;
    double value;
};

TEST(FormatterTest, ParsingTypedNumbers) {
    // No row expects -777 as a parsed number, so a refused text cannot pass for a real result.
    const double kDefault = -777;
    const ParseCase cases[] = {
        {"1 234,56", &kFrench, 1234.56},
        {"1,234.56", &kEnglish, 1234.56},
        // A group separator only before exactly three digits.
        {"12.5", &kGerman, 12.5},
        {"1.234,5", &kGerman, 1234.5},
        {"1.234", &kGerman, 1234},
        {"1.2345", &kGerman, 1.2345},
        {"12,5", &kEnglish, 12.5},
        {"1,234,567.8", &kEnglish, 1234567.8},
        {"$ -1,234.50", &kEnglish, -1234.5},
        {"12.5", &kFrench, 12.5},
        {"\u0661\u0662\u0663", &kEnglish, 123},
        {".5", &kEnglish, 0.5},
        {"no digits", &kEnglish, kDefault},
        {"", &kEnglish, kDefault},
        {"5-", &kEnglish, kDefault},
        {"1.2.3", &kEnglish, kDefault},
        {"-", &kEnglish, kDefault},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(Utils::ParseNumber(QString::fromUtf8(c.text), kDefault, *c.locale), c.value)
            << c.text << " in " << c.locale->name().toStdString();
    }
}

TEST(FormatterTest, ParsingImportedNumbers) {
    // The caller names the decimal character instead of a locale. A minus between digits is
    // skipped, and a refused text gives 0, which cannot be told from a real zero.
    EXPECT_EQ(Utils::ParseImportNumber("-1.234,50", u','), -1234.5);
    EXPECT_EQ(Utils::ParseImportNumber("1-2", u'.'), 12);
    EXPECT_EQ(Utils::ParseImportNumber("USD 1,234.50", u'.'), 1234.5);
    EXPECT_EQ(Utils::ParseImportNumber("1.2.3", u'.'), 0);
    EXPECT_EQ(Utils::ParseImportNumber("", u'.'), 0);
}

TEST(FormatterTest, AFormattedAmountParsesBackToItsRoundedValue) {
    const double values[] = {0,           0.005,       -0.004,  1.005,  0.125, -9876.545,
                             1234567.891, 1e12 + 0.01, 999.995, -0.015, 42,    123.456789};
    for (const QLocale* locale : {&kEnglish, &kGerman, &kFrench, &kSwiss}) {
        for (const double value : values) {
            // Three decimals look like a group of three digits, so the locale's own decimal
            // separator must win: German 1,005 reads as 1.005, not 1005.
            for (const int decimals : {0, 2, 3}) {
                const QString text = Utils::FormatDecimal(value, decimals, *locale);
                EXPECT_EQ(Utils::ParseNumber(text, -777, *locale),
                          moxel::roundHalfAwayFromZero(value, decimals))
                    << text.toStdString() << " in " << locale->name().toStdString();
            }
        }
    }
}

}  // namespace
