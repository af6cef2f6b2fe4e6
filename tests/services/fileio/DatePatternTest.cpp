/*
 * Checks reading and writing dates by patterns such as dd.MM.yyyy with tables of cases: cutting a
 * pattern into tokens, parsing text into a TDateTime, formatting a value back to text, and reading
 * OFX date stamps. One test feeds the formatter's output to the parser, which ties the two
 * directions together. Text that cannot be read yields the current day instead of an error, so the
 * fixture pins the clock and the failure cases expect its date.
 */
#include <gtest/gtest.h>

#include "Book.h"
#include "DatePattern.h"

namespace moxel {
namespace {

using test::dateOf;

// A TDateTime counts days and holds the time of day as a fraction: 14:30 is (14 * 60 + 30) * 60 =
// 52200 seconds, and 52200 / 86400 adds about 0.604 to the date.
TDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return dateOf(year, month, day) + ((hour * 60.0 + minute) * 60.0 + second) / 86400.0;
}

class DatePatternTest : public ::testing::Test {
  protected:
    test::PinnedClock pinned;  // today is 2024-03-15
    const TDateTime today = dateOf(2024, 3, 15);
};

TEST_F(DatePatternTest, TokensFollowTheClassLibraryNotation) {
    using K = DatePatternToken;
    struct Case {
        const char* pattern;
        std::vector<std::pair<K::Kind, int>> tokens;
    };
    // "/" and ":" become separator tokens, while "." , "-" and blanks are literals. In "h mm
    // dd/mm" the first "mm" follows an hour and means minutes; the second follows a day and means
    // the month.
    const Case cases[] = {
        {"dd.MM.yyyy",
         {{K::kDay, 2}, {K::kLiteral, 0}, {K::kMonth, 2}, {K::kLiteral, 0}, {K::kYear, 4}}},
        {"d/M/yy",
         {{K::kDay, 1},
          {K::kDateSeparator, 1},
          {K::kMonth, 1},
          {K::kDateSeparator, 1},
          {K::kYear, 2}}},
        // "mm" is minutes only after an hour; the item "yyyy-mm-dd" of the dialog is a date.
        {"yyyy-mm-dd",
         {{K::kYear, 4}, {K::kLiteral, 0}, {K::kMonth, 2}, {K::kLiteral, 0}, {K::kDay, 2}}},
        {"HH:mm", {{K::kHour, 2}, {K::kTimeSeparator, 1}, {K::kMinute, 2}}},
        {"hh:mm:ss ampm",
         {{K::kHour, 2},
          {K::kTimeSeparator, 1},
          {K::kMinute, 2},
          {K::kTimeSeparator, 1},
          {K::kSecond, 2},
          {K::kLiteral, 0},
          {K::kAmPm, 4}}},
        {"h mm dd/mm",
         {{K::kHour, 1},
          {K::kLiteral, 0},
          {K::kMinute, 2},
          {K::kLiteral, 0},
          {K::kDay, 2},
          {K::kDateSeparator, 1},
          {K::kMonth, 2}}},
        {"d MMM yyyy",
         {{K::kDay, 1}, {K::kLiteral, 0}, {K::kMonthName, 3}, {K::kLiteral, 0}, {K::kYear, 4}}},
        {"'Day' d", {{K::kLiteral, 0}, {K::kDay, 1}}},
    };
    for (const auto& c : cases) {
        const auto tokens = TokenizeDatePattern(c.pattern);
        // A wrong count must end the test here, because the loop below indexes c.tokens by the
        // position in tokens.
        ASSERT_EQ(tokens.size(), c.tokens.size()) << c.pattern;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].kind, c.tokens[i].first) << c.pattern << " #" << i;
            // The 0 given for literals in the table is a filler; their width is not compared.
            if (c.tokens[i].first != K::kLiteral) {
                EXPECT_EQ(tokens[i].width, c.tokens[i].second) << c.pattern << " #" << i;
            }
        }
    }
    // The quoted text and the blank after it merge into one literal, without the quotes.
    EXPECT_EQ(TokenizeDatePattern("'Day' d").front().text, "Day ");
}

TEST_F(DatePatternTest, ParsesDatesInThePatternsOrder) {
    struct Case {
        const char* text;
        const char* datePattern;
        const char* timePattern;
        TDateTime expected;
    };
    // The pattern sets the order of the parts, not the separators: "1-5-2023" is 5 January by
    // MM/dd/yyyy and 1 May by dd.MM.yyyy. With the clock in 2024 the two-digit window starts at
    // 1974, so 74 stays in the 1900s and 73 becomes 2073. A bad time spoils the whole text:
    // "05.01.2023 25:00" gives today, not 5 January.
    const Case cases[] = {
        {"1-5-2023", "MM/dd/yyyy", "", at(2023, 1, 5)},
        {"1-5-2023", "dd.MM.yyyy", "", at(2023, 5, 1)},
        {"05/01/2023", "dd.MM.yyyy", "", at(2023, 1, 5)},
        {"05.01.2023", "dd.MM.yyyy", "", at(2023, 1, 5)},
        {"2023-01-05 14:30", "yyyy.MM.dd", "HH:mm", at(2023, 1, 5, 14, 30)},
        {"2023-01-05 14:30:15", "yyyy-mm-dd", "", at(2023, 1, 5, 14, 30, 15)},
        {"2012/3/22", "yyyy/MM/dd", "", at(2012, 3, 22)},
        // QIF dates with an apostrophe before the year, and a blank before a single digit.
        {"2/10'2020", "MM/dd/yyyy", "", at(2020, 2, 10)},
        {"1/ 1'00", "MM/dd/yy", "", at(2000, 1, 1)},
        // Two-digit years fall within 50 years before the current year and the years after it.
        {"1/5/74", "MM/dd/yy", "", at(1974, 1, 5)},
        {"1/5/73", "MM/dd/yy", "", at(2073, 1, 5)},
        // Day and month alone take the current year.
        {"5.1", "dd.MM.yyyy", "", at(2024, 1, 5)},
        {"01/02/2023 2:30 PM", "MM/dd/yyyy", "HH:mm ampm", at(2023, 1, 2, 14, 30)},
        {"01/02/2023 12:05 am", "MM/dd/yyyy", "hh:mm ampm", at(2023, 1, 2, 0, 5)},
        // A pattern without separators reads a run of digits of its width.
        {"20230105", "yyyyMMdd", "", at(2023, 1, 5)},
        {"2023/01/05", "yyyyMMdd", "", at(2023, 1, 5)},
        // Month names.
        {"05 Jan 2023", "dd MMM yyyy", "", at(2023, 1, 5)},
        {"January 5, 2023", "MMMM d, yyyy", "", at(2023, 1, 5)},
        {"Thu, 5 January 2023", "ddd, d MMMM yyyy", "", at(2023, 1, 5)},
        {"2023 Feb 28", "yyyy MMM dd", "", at(2023, 2, 28)},
        {"29.02.2024", "dd.MM.yyyy", "", at(2024, 2, 29)},
        // What does not read is today.
        {"", "dd.MM.yyyy", "", today},
        {"31.02.2023", "dd.MM.yyyy", "", today},
        {"29.02.2023", "dd.MM.yyyy", "", today},
        {"1.2.3.4", "dd.MM.yyyy", "", today},
        {"12345.1.2", "dd.MM.yyyy", "", today},
        {"05.01.2023 25:00", "dd.MM.yyyy", "", today},
        {"Smarch 5 2023", "MMM d yyyy", "", today},
        {"2023-01-05T14:30", "yyyy-MM-dd", "HH:mm", today},
    };
    // EXPECT_DOUBLE_EQ allows 4 units in the last place, a few microseconds at day numbers near
    // 45000, so an error of one second still fails.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseDateTime(c.text, c.datePattern, c.timePattern), c.expected)
            << '"' << c.text << "\" by " << c.datePattern;
}

TEST_F(DatePatternTest, AParserReadsManyTextsAsTheFunctionDoes) {
    // One parser takes good and bad texts in turn, so anything it kept from an earlier text would
    // show as a difference from the function, which starts afresh.
    const DateTimeParser parser("dd.MM.yyyy", "HH:mm");
    for (const char* text : {"05.01.2023", "05.01.2023 10:11", "junk", "1/2"})
        EXPECT_DOUBLE_EQ(parser.parse(text), ParseDateTime(text, "dd.MM.yyyy", "HH:mm")) << text;
}

TEST_F(DatePatternTest, ParsesTimesOnDayZero) {
    struct Case {
        const char* text;
        const char* pattern;
        TDateTime expected;
    };
    // A time that reads lands on 1899-12-30, day zero of TDateTime, and is thus a bare fraction.
    // One that does not read gives today at midnight; "24:00" is among these, as hours end at 23.
    const Case cases[] = {
        {"14:30", "HH:mm", at(1899, 12, 30, 14, 30)},
        {"14:30:05", "HH:mm:ss", at(1899, 12, 30, 14, 30, 5)},
        {"2:30 PM", "hh:mm ampm", at(1899, 12, 30, 14, 30)},
        {"14.30", "HH.mm", at(1899, 12, 30, 14, 30)},
        {"", "HH:mm", today},
        {"noon", "HH:mm", today},
        {"24:00", "HH:mm", today},
    };
    // The tolerance of 1e-9 days is about 0.09 milliseconds.
    for (const auto& c : cases)
        EXPECT_NEAR(ParseTime(c.text, c.pattern), c.expected, 1e-9) << c.text;
    // A failed time has no fraction, so callers that take just the time of day get midnight.
    EXPECT_EQ(DayTime::msFromFraction(ParseTime("bad", "HH:mm")), 0u);
}

TEST_F(DatePatternTest, FormatsByPattern) {
    struct Case {
        TDateTime value;
        const char* pattern;
        const char* expected;
    };
    // The marker's form decides the case of the result: "ampm" writes "PM", while "am/pm" and
    // "a/p" write "am" and "a". With a marker the hour runs on twelve, so 0:05 is written as
    // 12:05.
    const Case cases[] = {
        {at(2023, 1, 5), "dd.MM.yyyy", "05.01.2023"},
        {at(2023, 1, 5), "yyyy-MM-dd", "2023-01-05"},
        {at(2023, 1, 5), "yyyy-mm-dd", "2023-01-05"},
        {at(2023, 1, 5), "d/M/yy", "5/1/23"},
        // "/" stands for the pattern's first character that is not a letter.
        {at(2023, 1, 5), "dd-MM/yyyy", "05-01-2023"},
        {at(2023, 1, 5), "yyyyMMdd", "20230105"},
        {at(2023, 1, 5), "ddd d MMM yyyy", "Thu 5 Jan 2023"},
        {at(2023, 11, 30), "dddd, MMMM d", "Thursday, November 30"},
        {at(2023, 1, 5, 14, 30, 7), "HH:mm:ss", "14:30:07"},
        {at(2023, 1, 5, 14, 5), "h:mm ampm", "2:05 PM"},
        {at(2023, 1, 5, 0, 5), "hh:mm am/pm", "12:05 am"},
        {at(2023, 1, 5, 9, 5), "h:mm a/p", "9:05 a"},
        {at(1950, 6, 1), "dd.MM.yyyy", "01.06.1950"},
        {at(2023, 1, 5), "'Day' d", "Day 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateByPattern(c.value, c.pattern), c.expected) << c.pattern;
}

TEST_F(DatePatternTest, WritingThenReadingGivesTheDateBack) {
    for (const char* pattern : {"dd.MM.yyyy", "MM/dd/yyyy", "yyyy-MM-dd", "dd/MM/yy", "yyyyMMdd",
                                "d MMM yyyy", "MMMM d, yyyy"}) {
        // The days must lie between 1974 and 2073, or "dd/MM/yy" could not give them back: 1999 is
        // written as "99" and read as 1999 again.
        for (const TDateTime day : {at(2023, 1, 5), at(1999, 12, 31), at(2024, 2, 29)}) {
            EXPECT_DOUBLE_EQ(ParseDateTime(FormatDateByPattern(day, pattern), pattern, ""), day)
                << pattern << ' ' << FormatDateByPattern(day, pattern);
        }
    }
}

TEST_F(DatePatternTest, ReadsOfxDateTimes) {
    struct Case {
        const char* text;
        TDateTime expected;
    };
    // The zone in brackets is not applied: 12:30 with [-5:EST] stays 12:30. Unlike in
    // ParseDateTime, an impossible time such as 999999 costs just the time and leaves the date at
    // midnight, but a date that is short, impossible or not numeric gives today.
    const Case cases[] = {
        {"20230105", at(2023, 1, 5)},
        {"20230105123000[-5:EST]", at(2023, 1, 5, 12, 30)},
        {"20120720000000.000[-4:EDT]", at(2012, 7, 20)},
        {"20230105999999", at(2023, 1, 5)},
        {"2023", today},
        {"20120231", today},
        {"", today},
        {"2023010x", today},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseOfxDateTime(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace moxel
