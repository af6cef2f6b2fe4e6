// The reports take shortcuts on large books: the running balance converts with the rates of the
// day looked up once per day, and the profit-and-loss table reads nothing before its oldest
// column when no amortized share can reach a column from there. Each must come out, to the last
// bit, as the plain definition: on a book of three currencies with rates that change, transfers,
// a split, uncleared transactions, a scheduled template and transactions after today.

#include <map>
#include <set>

#include "ReportsFixture.h"
#include "transactions/TemplateTransaction.h"

namespace moxel {
namespace {

using test::day;
const int32_t kToday = test::QueryStore::kToday;

class ReportsShortcuts : public test::ReportsFixture {
  protected:
    ReportsShortcuts() {
        target = m.currency(2);
        other = m.currency(3);
        third = m.currency(2);
        useSettings(false);
        for (int k = 0; k < 40; ++k) {
            m.currencies->setRate(other, target, 0.7 + 0.013 * k, kToday - 1200 + 31 * k);
            m.currencies->setRate(third, target, 2.1 - 0.017 * k, kToday - 1190 + 29 * k);
        }
        c = m.addAccount("C", other);
        d = m.addAccount("D", third);
        const int64_t food = m.addCategory("Food");
        categories = {0, food, m.addCategory("Bread", food), m.addCategory("Rent")};
        const std::vector<int64_t> accounts = {a, b, c, d};
        for (int i = 0; i < 700; ++i) {
            const int64_t one = accounts[static_cast<size_t>(i) % 4];
            const int64_t two = accounts[static_cast<size_t>(i / 4 + 1) % 4];
            // Expenses, incomes and transfers between accounts of one or two currencies.
            const int64_t source = i % 3 == 1 ? 0 : one;
            const int64_t destination = i % 3 == 0 ? 0 : (i % 3 == 1 ? one : two);
            Extra extra;
            extra.inCategory(categories[static_cast<size_t>(i) % categories.size()])
                .times(0.1 * (i % 5 + 1));
            if (i % 11 == 0)
                extra.uncleared();
            // Several a day, some on the first of a month, up to some days after today.
            const int32_t onDay = i % 17 == 0 ? day(2021 + i % 3, 1 + i % 12, 1)
                                              : kToday - 1100 + (i * 8) / 5;
            ids.push_back(put(source, destination == source ? 0 : destination,
                              0.1 + i / 3.0 + 1e-7 * i, onDay, extra));
        }
        EXPECT_NE(m.transactions->makeGroup({ids[10], ids[14], ids[18]}, "split"), 0);
        m.store->addEntry(test::QueryStore::dailyRule(
            test::QueryStore::movement(0, c, 4.2, kToday + 1), 2, kToday + 1, kToday + 9));
    }

    // Rates by day, and uncleared transactions left out of totals or not.
    void useSettings(bool excludeUncleared) {
        DBSettings copy = *m.settings->getDBSettings();
        copy.excludeUncleared = excludeUncleared ? 1 : 0;
        copy.useHistoricalRates = 1;
        m.settings->saveDBSettings(copy);
        ASSERT_EQ(m.currencies->useHistoricalRates, 1);
    }

    // The accounts' currencies, as the query converts them.
    int64_t currencyOf(int64_t account) const {
        return account == c ? other : account == d ? third : target;
    }

    int64_t target = 0;
    int64_t other = 0;
    int64_t third = 0;
    int64_t c = 0;
    int64_t d = 0;
    std::vector<int64_t> categories;
    std::vector<int64_t> ids;
};

// Each row's balance is the booked amounts of each currency so far, converted at the rates of the
// row's day, added in the order of the currencies.
TEST_F(ReportsShortcuts, RunningBalanceIsEachCurrencyConvertedOnTheRowsDay) {
    for (bool excludeUncleared : {false, true}) {
        useSettings(excludeUncleared);
        std::vector<TransactionRow> rows;
        {
            auto lock = m.store->readLock();
            m.transactions->readQueryRows(
                target, std::numeric_limits<int32_t>::min(), kToday + 9, {},
                Transactions::Placement::kByDate, Transactions::RowTotals::kRunning,
                [&rows](const TransactionRow& row) { rows.push_back(row); });
        }
        ASSERT_GT(rows.size(), 600u);
        std::map<int64_t, double> balances;
        std::set<double> seen;
        for (const TransactionRow& row : rows) {
            const Transaction& t = *row.entry;
            if (t.state.status != kStatusUncleared || !excludeUncleared) {
                if (t.sourceAccountId != 0)
                    balances[currencyOf(t.sourceAccountId)] -= t.sourceAmount;
                if (t.destinationAccountId != 0)
                    balances[currencyOf(t.destinationAccountId)] += t.destinationAmount;
            }
            double expected = 0.0;
            for (const auto& [currency, amount] : balances)
                expected += m.currencies->getRate(currency, target, t.date.days,
                                                  Currencies::RateDate::kBySetting) *
                            amount;
            ASSERT_EQ(row.balance, expected) << "row of " << t.date.days;
            seen.insert(row.balance);
        }
        EXPECT_GT(seen.size(), 500u);
    }
}

// Without amortized shares the table reads from its oldest column on; with them (none in this
// book, so the figures are the same) from the first transaction.
TEST_F(ReportsShortcuts, ProfitAndLossFromTheOldestColumnIsTheWholeWalk) {
    struct Case {
        int periodKind;
        int depth;
        Reports::PreviousYear compare;
        int32_t endDay;
    };
    const std::vector<Case> cases = {
        {Reports::kMonth, 1, Reports::PreviousYear::kLeftOut, kToday},
        {Reports::kMonth, 5, Reports::PreviousYear::kCompared, day(2023, 7, 1)},
        {Reports::kMonth, 14, Reports::PreviousYear::kCompared, kToday + 9},
        {Reports::kQuarter, 3, Reports::PreviousYear::kCompared, day(2022, 12, 31)},
        {Reports::kQuarter, 1, Reports::PreviousYear::kLeftOut, day(2022, 4, 1)},
        {Reports::kYear, 2, Reports::PreviousYear::kLeftOut, kToday},
        {Reports::kYear, 9, Reports::PreviousYear::kCompared, day(2023, 1, 1)},
        {Reports::kMonth, 0, Reports::PreviousYear::kLeftOut, kToday},
    };
    for (bool excludeUncleared : {false, true}) {
        useSettings(excludeUncleared);
        for (const Case& each : cases) {
            const std::string where = std::to_string(each.periodKind) + " by " +
                                      std::to_string(each.depth) + " to " +
                                      std::to_string(each.endDay);
            for (IncomeAndExpenses split :
                 {IncomeAndExpenses::kSplit, IncomeAndExpenses::kCombined}) {
                Reports::PeriodColumns fastColumns;
                Reports::PeriodColumns plainColumns;
                const FilterList filters =
                    split == IncomeAndExpenses::kSplit
                        ? FilterList{}
                        : FilterList{FilterItem(a, FilterKind::kAccount),
                                     FilterItem(c, FilterKind::kAccount)};
                auto fast = reports->profitAndLoss(
                    0, 4, each.endDay, target, filters, each.periodKind, each.depth, fastColumns,
                    split, each.compare, Amortization::kIgnored, Transactions::Placement::kByDate);
                auto plain = reports->profitAndLoss(
                    0, 4, each.endDay, target, filters, each.periodKind, each.depth,
                    plainColumns, split, each.compare, Amortization::kSpread,
                    Transactions::Placement::kByDate);
                EXPECT_EQ(fastColumns, plainColumns);
                test::expectSameRows(*fast, *plain, where);
            }
        }
    }
}

// The total row of the table holds, per column, the counted flows of the query placed in it.
TEST_F(ReportsShortcuts, ProfitAndLossTotalsAreTheQuerysFlowsByColumn) {
    useSettings(false);
    for (int periodKind : {Reports::kMonth, Reports::kQuarter, Reports::kYear}) {
        Reports::PeriodColumns columns;
        auto root = reports->profitAndLoss(0, 4, kToday, target, {}, periodKind, 6, columns,
                                           IncomeAndExpenses::kSplit,
                                           Reports::PreviousYear::kCompared,
                                           Amortization::kIgnored, Transactions::Placement::kByDate);
        std::set<int> keys;
        for (const auto& [key, compared] : columns) keys.insert(key);
        std::map<int, std::pair<double, double>> expected;
        {
            auto lock = m.store->readLock();
            m.transactions->readQueryRows(
                target, std::numeric_limits<int32_t>::min(), kToday, {},
                Transactions::Placement::kByDate, Transactions::RowTotals::kAmounts,
                [&](const TransactionRow& row) {
                    const int key = Reports::periodKeyOf(periodKind, row.entry->date.days, 0);
                    if (keys.count(key) != 0)
                        expected[key].first += row.amount;
                });
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(root->children.back()->kind, ReportRow::kTotal);
        std::map<int, std::pair<double, double>> totals;
        for (const auto& [key, pair] : root->children.back()->pairCells) totals[key] = pair;
        EXPECT_EQ(totals, expected) << periodKind;
    }
}

}  // namespace
}  // namespace moxel
