/*
 * Pins the caption FormatInterval picks for a begin and an end: a year, quarter, month or single
 * day, or else two short dates. The locale shapes the short dates, while month names come from the
 * process-wide Localization store. The first test therefore expects English month names even for
 * German and relies on no language being loaded, which the second test restores when it ends.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "IntervalCaption.h"
#include "Localization.h"

namespace {

using moxel::DayTime;

// Takes months from 1 to 12, while fromDate counts them from 0: March is passed on as 2.
DayTime date(int year, int month, int day) {
    return DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - 1),
                             static_cast<uint16_t>(day));
}

TEST(IntervalCaptionTest, WholeMonthsQuartersYearsAndSingleDays) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        DayTime begin, end;
        const QLocale* locale;
        const char* caption;
    } cases[] = {
        {date(2024, 1, 1), date(2024, 12, 31), &english, "2024"},
        {date(2024, 4, 1), date(2024, 6, 30), &english, "Q2 2024"},
        {date(2024, 10, 1), date(2024, 12, 31), &english, "Q4 2024"},
        {date(2024, 2, 1), date(2024, 2, 29), &english, "February 2024"},
        {date(2024, 2, 1), date(2024, 2, 28), &english, "2/1/24 - 2/28/24"},
        {date(2023, 12, 1), date(2024, 12, 31), &english, "12/1/23 - 12/31/24"},
        // 2100 is no leap year: its February ends on the 28th.
        {date(2100, 2, 1), date(2100, 2, 28), &english, "February 2100"},
        {date(2024, 1, 1), date(2024, 1, 31), &german, "January 2024"},
        {date(2024, 1, 2), date(2024, 1, 31), &german, "02.01.24 - 31.01.24"},
        // One moment: month, day and year whatever the locale's order of them.
        {date(2024, 3, 5), date(2024, 3, 5), &german, "March 5, 2024"},
        {date(2024, 3, 5), DayTime(date(2024, 3, 5).days, 1), &german, "05.03.24 - 05.03.24"},
    };
    // Month edges alone are not enough: 12/1/23 to 12/31/24 covers 13 months and gets two dates. A
    // single millisecond between begin and end also turns the one-day caption into two equal
    // dates.
    for (const auto& c : cases) {
        EXPECT_EQ(Utils::FormatInterval(c.begin, c.end, *c.locale), c.caption) << c.caption;
    }
}

TEST(IntervalCaptionTest, MonthNamesAreTranslated) {
    QTemporaryDir dir;
    ASSERT_TRUE(LanguageFile::write(dir.filePath("German.txt"), {{102, "März"}}, nullptr));
    Localization& store = Localization::Instance();
    store.Init(dir.path(), dir.path(), "English");
    store.SetLanguage("German");
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(Utils::FormatInterval(date(2024, 3, 1), date(2024, 3, 31), german), "März 2024");
    EXPECT_EQ(Utils::FormatInterval(date(2024, 3, 5), date(2024, 3, 5), german), "März 5, 2024");
    // The file holds March alone, so April falls back to its default name.
    EXPECT_EQ(Utils::FormatInterval(date(2024, 4, 5), date(2024, 4, 5), german), "April 5, 2024");
    // The store outlives this test, and März would otherwise show up in later captions.
    store.SetLanguage(QString());  // no file: the defaults again
}

}  // namespace
