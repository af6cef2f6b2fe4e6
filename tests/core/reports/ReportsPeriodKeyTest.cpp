/*
 * Pins down the integer keys that place a day in its period, through two entries: periodKey, which
 * takes the first weekday from the stored settings, and the static periodKeyOf, which is handed
 * it. The fixture builds a Reports over a model store, and tests that care about the week start
 * save the setting before asking for a key. Expected values are literal numbers or plain
 * arithmetic, so a changed key formula shows up here. Weeks get the closest look, since their keys
 * must stay consecutive across day 0.
 */
#include <gtest/gtest.h>

#include "ModelStore.h"
#include "plans/Loans.h"
#include "reports/Reports.h"

namespace moxel {
namespace {

// Takes the month as 1 to 12 and passes it on less one, because fromDate counts months from 0:
// day(2024, 3, 15) hands over month 2 and gives 19797.
int32_t day(int year, int month, int dayOfMonth) {
    return DayTime::fromDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month - 1),
                             static_cast<uint16_t>(dayOfMonth))
        .days;
}

class ReportsPeriodKeyTest : public ::testing::Test {
  protected:
    ReportsPeriodKeyTest() { t.store->registerInterface(CollectionId::kReports, reports); }

    void setFirstDayOfWeek(uint8_t first) {
        // Saves a changed copy of the whole settings, so the other fields keep their values. A
        // failed assertion leaves this helper but not the calling test, which runs on.
        DBSettings copy = *t.settings->getDBSettings();
        copy.firstDayOfWeek = first;
        ASSERT_TRUE(t.settings->saveDBSettings(copy));
    }
    int key(int kind, int32_t days) const { return reports->periodKey(kind, DayTime(days, 0)); }

    // Must stay declared before reports, whose initializer reads the store and the collaborators
    // out of it.
    test::ModelStore t;
    std::shared_ptr<Reports> reports = std::make_shared<Reports>(
        t.store, Reports::Collaborators{t.transactions, t.categories, t.accounts, t.currencies,
                                        std::make_shared<Loans>(t.store)});
};

TEST_F(ReportsPeriodKeyTest, KeysOfEveryKind) {
    const int32_t march15 = day(2024, 3, 15);
    ASSERT_EQ(march15, 19797);
    struct Case {
        int kind;
        int32_t days;
        int expected;
    };
    // Month keys are year * 12 + month from 0, so March 2024 is 2024 * 12 + 2 = 24290; quarter
    // keys are year * 4 + quarter from 0. A week's key is its first day divided by 7, rounded
    // down: 19793 / 7 gives 2827. Kinds outside the known ones, here 5 and -1, fall back to the
    // day itself.
    const Case cases[] = {
        {Reports::kDay, march15, 19797},
        {Reports::kWeek, march15, 2827},  // the week starts on Monday 11 March, day 19793
        {Reports::kWeek, day(2024, 3, 11), 2827},
        {Reports::kWeek, day(2024, 3, 17), 2827},
        {Reports::kWeek, day(2024, 3, 18), 2828},
        {Reports::kMonth, march15, 24290},
        {Reports::kQuarter, march15, 8096},
        {Reports::kYear, march15, 2024},
        {5, march15, 19797},
        {-1, march15, 19797},
        // Year boundaries.
        {Reports::kMonth, day(2024, 12, 31), 24299},
        {Reports::kMonth, day(2025, 1, 1), 24300},
        {Reports::kQuarter, day(2024, 12, 31), 8099},
        {Reports::kQuarter, day(2025, 1, 1), 8100},
        {Reports::kYear, day(2024, 12, 31), 2024},
        {Reports::kYear, day(2025, 1, 1), 2025},
        // Before 1970.
        {Reports::kDay, day(1969, 12, 31), -1},
        {Reports::kMonth, day(1969, 12, 31), 1969 * 12 + 11},
        {Reports::kMonth, day(1970, 1, 1), 1970 * 12},
        {Reports::kQuarter, day(1969, 12, 31), 1969 * 4 + 3},
        {Reports::kYear, day(1969, 12, 31), 1969},
        {Reports::kMonth, day(1900, 2, 28), 1900 * 12 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key(c.kind, c.days), c.expected) << "kind " << c.kind << " day " << c.days;
    }
}

TEST_F(ReportsPeriodKeyTest, TheWeekFollowsTheStoredFirstDay) {
    setFirstDayOfWeek(6);  // Sunday
    EXPECT_EQ(key(Reports::kWeek, day(2024, 3, 15)), 2827);  // week from Sunday 10 March, 19792
    EXPECT_EQ(key(Reports::kWeek, day(2024, 3, 10)), 2827);
    EXPECT_EQ(key(Reports::kWeek, day(2024, 3, 9)), 2826);   // a Saturday
    EXPECT_EQ(key(Reports::kWeek, day(2024, 3, 16)), 2827);
    EXPECT_EQ(key(Reports::kWeek, day(2024, 3, 17)), 2828);
    // With Monday first again, Sunday 17 March closes the week of 11 March instead of opening one,
    // so its key drops from 2828 to 2827.
    setFirstDayOfWeek(0);
    EXPECT_EQ(key(Reports::kWeek, day(2024, 3, 17)), 2827);
}

TEST_F(ReportsPeriodKeyTest, WeeksAround1970KeepDistinctConsecutiveKeys) {
    // Day 0 was a Thursday: with Monday first, days -3 to 3 are one week, -10 to -4 the one
    // before, 4 to 10 the one after.
    for (int first = 0; first < 7; ++first) {
        // The walk may begin in the middle of a week. That does no harm: the next week start is
        // then less than seven days off, and the key has to step there.
        int previous = Reports::periodKeyOf(Reports::kWeek, -60, first);
        int32_t previousStart = -60;
        for (int32_t d = -59; d <= 60; ++d) {
            const int k = Reports::periodKeyOf(Reports::kWeek, d, first);
            if (DayTime::weekday(DayTime(d, 0)) == first) {
                EXPECT_EQ(k, previous + 1) << "first " << first << " day " << d;
                previousStart = d;
            } else {
                EXPECT_EQ(k, previous) << "first " << first << " day " << d;
            }
            // Checks the walk itself: week starts come from weekday(), so at most six days may
            // pass between one and the next.
            EXPECT_LE(d - previousStart, 6);
            previous = k;
        }
    }
    // Rounding down matters below zero: -3 / 7 must give -1. Cut towards zero it would be 0, the
    // key of the following week, which starts on day 4.
    EXPECT_EQ(Reports::periodKeyOf(Reports::kWeek, -3, 0), -1);
    EXPECT_EQ(Reports::periodKeyOf(Reports::kWeek, 3, 0), -1);
    EXPECT_EQ(Reports::periodKeyOf(Reports::kWeek, 4, 0), 0);
    EXPECT_EQ(Reports::periodKeyOf(Reports::kWeek, -4, 0), -2);
}

TEST_F(ReportsPeriodKeyTest, AFirstDayOutOfRangeStillEnds) {
    // 7 counts as Monday and 13 as Sunday; the week still starts at most six days back.
    EXPECT_EQ(Reports::periodKeyOf(Reports::kWeek, day(2024, 3, 15), 7), 2827);
    EXPECT_EQ(Reports::periodKeyOf(Reports::kWeek, day(2024, 3, 17), 13), 2828);
    // 255 is 36 * 7 + 3, hence weekday 3. Day 19796 is exactly 2828 * 7, so 14 March opens key
    // 2828 and the 13th still has 2827.
    setFirstDayOfWeek(255);  // counts as 3, Thursday: the week from 14 March, day 19796
    EXPECT_EQ(key(Reports::kWeek, day(2024, 3, 15)), 2828);
    EXPECT_EQ(key(Reports::kWeek, day(2024, 3, 13)), 2827);
}

TEST_F(ReportsPeriodKeyTest, OnlyTheDayCounts) {
    const int32_t d = day(2024, 3, 15);
    // The time is the last millisecond of the day; one more would be the next day.
    EXPECT_EQ(reports->periodKey(Reports::kDay, DayTime(d, 86'399'999)), d);
    EXPECT_EQ(reports->periodKey(Reports::kWeek, DayTime(d, 86'399'999)), 2827);
}

}  // namespace
}  // namespace moxel
