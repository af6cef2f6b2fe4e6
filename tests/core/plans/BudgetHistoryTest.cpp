// The history of one budget: its periods, their plans and spending, and their transactions.

#include <gtest/gtest.h>

#include "BudgetBook.h"

namespace moxel {
namespace {

using test::BudgetBook;

// Each test gets a fresh book and asks it for the history tree of one budget: the root is the
// budget, its children are periods, and their children are transactions. Most checks flatten the
// period rows with periods() and compare them as whole values.
class BudgetHistoryTest : public testing::Test {
  protected:
    // The kind picks the length of a period: 2 gives months, 3 quarters and 4 years, as
    // PeriodBounds shows. The end day only has to fall inside the last period: 10 February 2024
    // gives a last month that ends on the 29th.
    std::shared_ptr<Node> history(int64_t id, int32_t endDay, int32_t kind = 2,
                                  Amortization amortization = Amortization::kIgnored) {
        return m.budgets->buildHistory(id, kind, endDay, amortization,
                                       Transactions::Placement::kByDate);
    }
    // (key, planned, actual, remainder, ratio) of every period row.
    struct Period {
        int64_t key;
        double planned, actual, remainder, ratio;
        // The defaulted comparison uses exact equality of doubles, so expected values must be
        // exactly representable, such as 0.75. The amortization test has thirds of months and uses
        // EXPECT_DOUBLE_EQ instead.
        bool operator==(const Period&) const = default;
    };
    static std::vector<Period> periods(const std::shared_ptr<Node>& root) {
        std::vector<Period> out;
        for (const auto& row : root->children) {
            // A copy, because operator[] adds a zero for a number that is absent, and the row
            // itself must stay as it was built. A missing cell and a stored zero therefore look
            // alike in the result.
            auto cells = row->numberCells;
            out.push_back({row->id, cells[1081], cells[403], cells[2056], cells[420]});
        }
        return out;
    }

    BudgetBook m;
    const int32_t march31 = BudgetBook::day(2024, 3, 31);
    const int32_t march = BudgetBook::monthKey(2024, 3);
};

TEST_F(BudgetHistoryTest, WithoutTransactionsOnlyThePeriodInView) {
    Budget b;
    b.amount = 100;
    // Without a begin day there is no date to start from, and with no transactions either the list
    // shrinks to the month in view.
    b.hasBeginDay = 0;
    const int64_t id = m.budgets->addBudget(b);
    auto root = history(id, march31);
    EXPECT_EQ(root->kind, EntryType::kBudget);
    EXPECT_EQ(root->id, id);
    EXPECT_EQ(periods(root), (std::vector<Period>{{march, 100, 0, 100, 0}}));
    EXPECT_EQ(root->numberCells[1], 100);
}

TEST_F(BudgetHistoryTest, RemainderRatioAndCarry) {
    // With the carry on, February leaves 200 - 150 = 50 and a ratio of 150 / 200 = 0.75, and March
    // then plans 200 + 50 = 250.
    const int64_t id = m.addBudget(200, true, BudgetBook::day(2024, 2, 1), true);
    const int64_t spent = m.spend(150, BudgetBook::day(2024, 2, 10));
    auto root = history(id, march31);
    const int32_t feb = BudgetBook::monthKey(2024, 2);
    EXPECT_EQ(periods(root),
              (std::vector<Period>{{feb, 200, 150, 50, 0.75}, {march, 250, 0, 250, 0}}));
    // The root adds up the spending of its periods, 150 + 0, while its cell 1 equals the remainder
    // of the last period, 250.
    EXPECT_EQ(root->numberCells[403], 150);
    EXPECT_EQ(root->numberCells[1], 250);
    auto row = root->children.front()->children.front();
    EXPECT_EQ(row->id, spent);
    EXPECT_EQ(row->numberCells[403], -150);  // the flow into the budget's account
    EXPECT_EQ(row->numberCells[400],
              DayTime::toDateTime(DayTime(BudgetBook::day(2024, 2, 10), 12 * 3'600'000)));
    // Cell 404 gives the size of the movement without its sign, next to the signed -150 in cell
    // 403.
    EXPECT_EQ(row->numberCells[404], 150);
}

TEST_F(BudgetHistoryTest, PlansAreNeverNegativeAsOnThePage) {
    const int64_t id = m.addBudget(-100, true, BudgetBook::day(2024, 2, 1));
    Budget typed = m.budgets->getBudget(id);
    // An amount typed for one month replaces the general one there, so March shows 80 and February
    // keeps 100, both turned positive.
    typed.periodAmounts[march] = -80;
    m.budgets->updateBudget(typed);
    auto root = history(id, march31);
    EXPECT_EQ(periods(root), (std::vector<Period>{{BudgetBook::monthKey(2024, 2), 100, 0, 100, 0},
                                                  {march, 80, 0, 80, 0}}));
}

TEST_F(BudgetHistoryTest, UnclearedTransactionsUnderTheRuleAreListedNotCounted) {
    m.setExcludeUncleared(true);
    const int64_t id = m.addBudget(100, true, BudgetBook::day(2024, 3, 1));
    Transaction t = BudgetBook::movement(m.a, 0, 40, BudgetBook::day(2024, 3, 5));
    t.state.status = kStatusUncleared;
    m.put(t);
    auto root = history(id, march31);
    ASSERT_EQ(root->children.size(), 1u);
    auto row = root->children.front()->children.front();
    EXPECT_EQ(row->unchecked, 1);
    // Uses count and not operator[], which would add the very cell whose absence is checked. The
    // period and the root below do have the cell, with zero in it.
    EXPECT_EQ(row->numberCells.count(403), 0u);
    EXPECT_EQ(root->children.front()->numberCells[403], 0);
    EXPECT_EQ(root->numberCells[403], 0);
}

TEST_F(BudgetHistoryTest, AmortizationAsOnThePage) {
    Budget b;
    b.amount = 100;
    b.beginDay = BudgetBook::day(2024, 3, 1);
    b.hasEndDay = 1;
    b.endDay = BudgetBook::day(2024, 4, 30);
    b.filters.push_back(FilterItem(m.a, FilterKind::kAccount));
    const int64_t id = m.budgets->addBudget(b);
    // The 120 is spread over three months from 16 March, 40 a month. March has 16 of its 31 days
    // in the first month, so its share is 40 * 16 / 31, about 20.65.
    m.spend(120, BudgetBook::day(2024, 3, 16), 3);
    const int32_t end = BudgetBook::day(2024, 6, 30);

    auto root = history(id, end, 2, Amortization::kSpread);
    auto onPage =
        m.budgets->buildBudgetRows(0, 2, end, 6, RowsShown::kAll, Favourites::kAll,
                                   Amortization::kSpread, Transactions::Placement::kByDate);
    // A reference into the tree that onPage owns, so onPage must outlive its use in the loop
    // below.
    const auto& pageRow =
        *(*std::find_if(onPage->children.begin(), onPage->children.end(), [](auto& g) {
             return g->id == 3;
         }))->children.front();
    const double first = 40.0 * 16 / 31;
    // The budget ends in April: the history lists March and April, the later shares still count.
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_DOUBLE_EQ(root->children.front()->numberCells[403], first);
    EXPECT_DOUBLE_EQ(root->children.back()->numberCells[403], 40);
    // The root counts the whole 120, although the two listed periods add up to only about 60.65.
    EXPECT_DOUBLE_EQ(root->numberCells[403], 120);
    for (const auto& period : root->children) {
        SCOPED_TRACE(period->id);
        // The page keeps actual and planned as a pair under the period key, in that order. at()
        // throws when the page lacks a listed period, so a gap fails the test instead of reading
        // as zero.
        auto cell = pageRow.pairCells.at(static_cast<int32_t>(period->id));
        EXPECT_DOUBLE_EQ(period->numberCells[403], cell.first);
        EXPECT_DOUBLE_EQ(period->numberCells[1081], cell.second);
    }
}

TEST_F(BudgetHistoryTest, PeriodBounds) {
    Budget b;
    b.amount = 1;
    b.beginDay = BudgetBook::day(2024, 1, 1);
    const int64_t id = m.budgets->addBudget(b);
    auto quarters = history(id, BudgetBook::day(2025, 5, 10), 3);
    auto q = quarters->children.back();
    // 10 May 2025 lies in the quarter from 1 April to 30 June. Cells 400 and 417 hold the first
    // and the last day of a period, both at midnight, so the end is the last day itself and not
    // the day after.
    EXPECT_EQ(q->id, 8101);
    EXPECT_EQ(q->numberCells[400], DayTime::toDateTime(DayTime(BudgetBook::day(2025, 4, 1), 0)));
    EXPECT_EQ(q->numberCells[417], DayTime::toDateTime(DayTime(BudgetBook::day(2025, 6, 30), 0)));
    auto years = history(id, BudgetBook::day(2024, 5, 10), 4);
    auto y = years->children.front();
    EXPECT_EQ(y->id, 2024);
    EXPECT_EQ(y->numberCells[400], DayTime::toDateTime(DayTime(BudgetBook::day(2024, 1, 1), 0)));
    EXPECT_EQ(y->numberCells[417], DayTime::toDateTime(DayTime(BudgetBook::day(2024, 12, 31), 0)));
    // February of a leap year, so the month must end on the 29th.
    auto months = history(id, BudgetBook::day(2024, 2, 10));
    EXPECT_EQ(months->children.back()->numberCells[417],
              DayTime::toDateTime(DayTime(BudgetBook::day(2024, 2, 29), 0)));
}

TEST_F(BudgetHistoryTest, AMissingBudgetGivesTheDefaultOne) {
    // An unknown id is no error: the history is built for a default budget, whose id is 0 and
    // which begins today.
    auto root = history(987654, march31);
    EXPECT_EQ(root->id, 0);
    ASSERT_EQ(root->children.size(), 1u);  // begins today, in March
    EXPECT_EQ(root->children.front()->id, march);
}

}  // namespace
}  // namespace moxel
