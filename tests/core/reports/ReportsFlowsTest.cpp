/*
 * Checks the cash flow and profit and loss reports cell by cell against small books whose sums can
 * be worked out by hand. A test first stores transactions, then runs a report through its
 * fixture's helper, and reads the returned tree of rows: pairCells are keyed by period,
 * numberCells by column tag. Month keys are year * 12 + month counted from 0, so March 2024 is
 * 24290, and quarter keys are year * 4 + quarter from 0. The balance row, which can start from
 * kept sums, is also compared with a plain walk over the whole book.
 */
#include "ReportsFixture.h"

#include <cmath>
#include <iterator>
#include <map>

#include "base/TimeInterval.h"
#include "transactions/TemplateTransaction.h"

namespace moxel {
namespace {

namespace C = ReportColumn;
using test::day;
using Cells = NodeCells<std::pair<double, double>>;

// The tests read the report by the position of its rows: 0 balance, 1 income, 2 expenses, 3 cash
// flow. A change in that order breaks them all, and FourRowsOfAnEmptyBook, which checks kinds and
// ids, is the one that shows why.
class ReportsCashFlow : public test::ReportsFixture {
  protected:
    // Without arguments it covers all accounts in March 2024 by month. Whatever is dated earlier
    // reaches the result through the balance row and the previous-period columns alone.
    Node::Ptr run(const FilterList& filters = {}, int32_t from = day(2024, 3, 1),
                  int32_t to = day(2024, 3, 31),
                  Reports::TransactionRows withRows = Reports::TransactionRows::kLeftOut) {
        return reports->cashFlow(0, from, to, filters, Reports::kMonth, withRows);
    }
    // balance, income, expenses, cash flow
    static std::vector<Node::Ptr> rows(const Node::Ptr& root) {
        // The copied pointers keep the rows alive after the root is gone, which calls such as
        // rows(run(onlyA)) rely on.
        return {root->children.begin(), root->children.end()};
    }
};

TEST_F(ReportsCashFlow, FourRowsOfAnEmptyBook) {
    // The range starts in the middle of January, yet January still gets its own cell, and an empty
    // book gives balance cells of 0 instead of leaving them out.
    auto r = rows(run({}, day(2024, 1, 15), day(2024, 3, 31)));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(std::make_pair(r[0]->kind, r[0]->id), std::make_pair(ReportRow::kBalance, int64_t{3}));
    EXPECT_EQ(std::make_pair(r[1]->kind, r[1]->id), std::make_pair(int64_t{-2}, int64_t{1}));
    EXPECT_EQ(std::make_pair(r[2]->kind, r[2]->id), std::make_pair(int64_t{-3}, int64_t{2}));
    EXPECT_EQ(std::make_pair(r[3]->kind, r[3]->id), std::make_pair(ReportRow::kCashFlow, int64_t{4}));
    EXPECT_EQ(r[0]->pairCells, (Cells{{kMarch2024 - 2, {0, 0}}, {kMarch2024 - 1, {0, 0}},
                                      {kMarch2024, {0, 0}}}));
    // A balance without transactions has no amount cell at all, while the income row shows zeros
    // for quantity and price. Readers of the tree must tell a missing cell from a 0.
    EXPECT_TRUE(r[0]->numberCells.empty());
    EXPECT_EQ(r[1]->numberCells, (NodeCells<double>{
                                     {C::kPreviousQuantity, 0}, {C::kPreviousPrice, 0},
                                     {C::kQuantity, 0}, {C::kPrice, 0}}));
    EXPECT_TRUE(r[3]->numberCells.empty());
    EXPECT_TRUE(r[3]->pairCells.empty());
}

TEST_F(ReportsCashFlow, ATransferAsExpenseIncomeAndCashFlow) {
    put(0, a, 500, day(2024, 1, 5));
    put(a, b, 100, day(2024, 3, 5));
    const FilterList onlyA{FilterItem(a, FilterKind::kAccount)};
    auto out = rows(run(onlyA));
    EXPECT_DOUBLE_EQ(amount(out[2]), 100);
    // Pair cells carry the sign of the flow, -100 with quantity -1, whereas the amount and price
    // cells of the expense row are positive.
    EXPECT_EQ(out[2]->pairCells, (Cells{{kMarch2024, {-100, -1}}}));
    EXPECT_DOUBLE_EQ(cell(out[2], C::kPrice), 100);
    EXPECT_TRUE(out[1]->pairCells.empty());
    EXPECT_DOUBLE_EQ(amount(out[3]), -100);
    EXPECT_DOUBLE_EQ(amount(out[0]), 400);
    // February has no transaction: it carries January's balance; March shows the new one.
    EXPECT_EQ(rows(run(onlyA, day(2024, 2, 1)))[0]->pairCells,
              (Cells{{kMarch2024 - 2, {500, 1}}, {kMarch2024 - 1, {500, 0}},
                     {kMarch2024, {400, 2}}}));
    // The previous period ends before February, so it holds the 500 of 5 January and not yet the
    // transfer of 5 March.
    EXPECT_DOUBLE_EQ(cell(rows(run(onlyA, day(2024, 2, 1)))[0], C::kPreviousAmount), 500);

    auto in = rows(run({FilterItem(b, FilterKind::kAccount)}));
    EXPECT_DOUBLE_EQ(amount(in[1]), 100);
    EXPECT_TRUE(in[2]->pairCells.empty());

    // Between two selected accounts the flow is 0: income, with its quantity.
    auto both = rows(run());
    // With no filter both accounts count. The 500 lies before March, so the quantity of 1 comes
    // from the transfer alone and shows that a flow of 0 is still counted as income.
    EXPECT_DOUBLE_EQ(amount(both[1]), 0);
    EXPECT_DOUBLE_EQ(cell(both[1], C::kQuantity), 1);
    EXPECT_DOUBLE_EQ(amount(both[3]), 0);
}

TEST_F(ReportsCashFlow, TransactionsBefore1970Count) {
    put(0, a, 5, day(1969, 6, 1));
    put(0, a, 7, day(2024, 3, 2));
    auto june1969 = rows(run({}, day(1969, 6, 1), day(1969, 6, 30)));
    EXPECT_DOUBLE_EQ(amount(june1969[1]), 5);
    EXPECT_DOUBLE_EQ(amount(june1969[0]), 5);
    auto now = rows(run());
    // Both the quantity 2 and the amount 12 = 5 + 7 need the transaction of 1969, so the opening
    // balance must reach back without a lower limit on the day.
    EXPECT_DOUBLE_EQ(cell(now[0], C::kQuantity), 2);
    EXPECT_DOUBLE_EQ(amount(now[0]), 12);
}

TEST_F(ReportsCashFlow, UnclearedAndRejectedTransactions) {
    const int64_t food = m.addCategory("Food");
    put(a, 0, 10, day(2024, 3, 2), Extra().uncleared());
    put(a, 0, 4, day(2024, 3, 3), Extra().inCategory(food));
    // Leaving out uncleared transactions drops their amounts but not their quantities or their
    // listed rows: the balance is -4, not -14, while its quantity is 2.
    m.setExcludeUncleared(true);
    auto root = run({FilterItem(food, FilterKind::kCategory, 1)}, day(2024, 3, 1), day(2024, 3, 31),
                    Reports::TransactionRows::kListed);
    auto r = rows(root);
    EXPECT_DOUBLE_EQ(amount(r[0]), -4);          // the balance ignores the category condition
    EXPECT_DOUBLE_EQ(cell(r[0], C::kQuantity), 2);  // the uncleared one's quantity counts
    EXPECT_TRUE(r[2]->pairCells.empty());        // excluded by category; uncleared left out
    // The Food expense is gone through the category condition, so the one row left is the
    // uncleared expense, marked as unchecked.
    ASSERT_EQ(r[3]->children.size(), 1u);
    EXPECT_EQ(r[3]->children.front()->unchecked, 1);
    EXPECT_EQ(r[3]->children.front()->kind, 2000);
}

// The balance row taken from the kept sums, against the plain walk from the first transaction:
// several currencies at rates by day, transfers between them, a split, uncleared transactions,
// a scheduled template whose occurrences lie ahead, periods starting in the middle of the book,
// in the future beyond the occurrences (which walks instead) and before the first transaction.
TEST_F(ReportsCashFlow, BalanceFromKeptSumsMatchesTheWalk) {
    const int64_t home = m.currency(2);
    const int64_t euro = m.currency(2);
    // The three rates below only matter by day with this switched on; the walk and the kept sums
    // must then convert each movement alike.
    m.currencies->useHistoricalRates = 1;
    ASSERT_TRUE(m.currencies->setRate(euro, home, 2.0, day(2023, 1, 1)));
    ASSERT_TRUE(m.currencies->setRate(euro, home, 3.25, day(2023, 9, 1)));
    ASSERT_TRUE(m.currencies->setRate(euro, home, 1.5, day(2024, 2, 1)));
    const int64_t cash = m.addAccount("Cash", home);
    const int64_t savings = m.addAccount("Savings", home);
    const int64_t abroad = m.addAccount("Abroad", euro);
    std::vector<int64_t> ids;
    for (int i = 0; i < 150; ++i) {
        // The days advance by 4 and 2 in turn, from 1 January 2023 to 24 March 2024, so the last
        // three transactions are stored after today, 15 March. Quantities run from 0 to 3, which
        // makes the quantity sums differ from a count of rows.
        const int32_t on = day(2023, 1, 1) + i * 3 + (i % 2);
        Extra extra;
        extra.times(i % 4);
        if (i % 7 == 0)
            extra.uncleared();
        switch (i % 5) {
            case 0: ids.push_back(put(0, cash, 100.0 + i, on, extra)); break;
            case 1: ids.push_back(put(abroad, 0, 7.25 + i % 9, on, extra)); break;
            case 2: {
                // Built by hand because put() sets no destination amount. The two sides are in
                // different currencies with amounts of their own, 40 against 20.5 for i = 2, so
                // converting them need not cancel out.
                Transaction t = test::QueryStore::movement(cash, abroad, 40.0, on);
                t.destinationAmount = 18.5 + i % 3;
                t.state.status = extra.status;
                t.assignQuantity(extra.quantity);
                ids.push_back(m.put(t));
                break;
            }
            case 3: ids.push_back(put(savings, cash, 12.5, on, extra)); break;
            // The factor is 0 for i = 44 and i = 99, which gives expenses without an amount.
            default: ids.push_back(put(cash, 0, 3.1 * (i % 11), on, extra));
        }
    }
    // Every branch of the switch adds one id, so ids[i] belongs to step i. The group joins an
    // income into cash with an expense from abroad, four days apart.
    ASSERT_NE(m.transactions->makeGroup({ids[10], ids[11]}, "Shopping"), 0);
    // The first occurrence falls tomorrow. Occurrences are not stored transactions, so sums kept
    // over the stored ones don't include them, and only abroad is touched by them.
    TemplateTransaction rent;
    rent.transaction.sourceAccountId = abroad;
    rent.transaction.sourceAmount = 25.0;
    rent.transaction.date = DayTime(test::QueryStore::kToday + 1, 9 * 3'600'000);
    rent.transaction.assignQuantity(2.0);
    rent.schedule.kind = kScheduleMonthly;
    rent.schedule.dayNumber = 1;
    rent.schedule.start = test::QueryStore::kToday + 1;
    ASSERT_NE(m.store->addEntry(rent), 0);

    struct Case {
        const char* name;
        int32_t from;
        int32_t to;
        int periodKind;
        std::vector<int64_t> accounts;  // none: every account
        bool excludeUncleared;
    };
    const int32_t today = test::QueryStore::kToday;
    // Leaving savings out turns its transfers into cash into plain inflows. The range before the
    // first transaction has no rows at all; the last one starts 12 days before the first
    // transaction, so it has a current amount but no previous one.
    const std::vector<Case> cases{
        {"mid-book by day", day(2024, 1, 10), day(2024, 2, 20), Reports::kDay, {}, false},
        {"two accounts by month", day(2023, 11, 3), day(2024, 3, 15), Reports::kMonth,
         {cash, abroad}, true},
        {"into the occurrences by week", today - 20, today + 70, Reports::kWeek, {}, false},
        {"beyond the next occurrence", today + 80, today + 100, Reports::kDay, {abroad}, false},
        {"before the first transaction", day(2022, 1, 1), day(2022, 2, 1), Reports::kDay, {},
         false},
        {"from the first transaction", day(2022, 12, 20), day(2023, 3, 1), Reports::kDay, {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.setExcludeUncleared(c.excludeUncleared);
        FilterList filters;
        for (int64_t account : c.accounts) filters.emplace_back(account, FilterKind::kAccount);
        const auto root =
            reports->cashFlow(home, c.from, c.to, filters, c.periodKind,
                              Reports::TransactionRows::kLeftOut);
        const Node::Ptr& balance = root->children.front();

        // The plain definition: every row from the first on with its running balance.
        TimeInterval previous = TimeInterval::fromDays(c.from, c.to);
        // Moves the interval in place to the one before it; its last day then decides which rows
        // count as previous.
        previous.previous();
        std::map<int, double> lastByKey;
        double last = NAN, lastPrevious = NAN, quantity = 0, quantityPrevious = 0;
        bool any = false, anyPrevious = false;
        {
            auto lock = m.store->readLock();
            // Starting at the smallest day makes the running balance begin with the first
            // transaction, and the same filters make it cover the same accounts as the report.
            m.transactions->readQueryRows(
                home, std::numeric_limits<int32_t>::min(), c.to, filters,
                Transactions::Placement::kByDate, Transactions::RowTotals::kRunning,
                [&](const TransactionRow& row) {
                    const int32_t on = row.entry->date.days;
                    // Rows come in the order of their days, so each one overwrites the balance of
                    // its period and the last row of the period stays.
                    lastByKey[reports->periodKey(c.periodKind, DayTime(on, 0))] = row.balance;
                    last = row.balance;
                    // Uncleared rows are added too, as the balance row counts their quantity even
                    // when their amounts are excluded.
                    quantity += row.entry->quantity();
                    any = true;
                    if (on <= previous.endDay()) {
                        lastPrevious = row.balance;
                        quantityPrevious += row.entry->quantity();
                        anyPrevious = true;
                    }
                });
        }
        const int firstKey = reports->periodKey(c.periodKind, DayTime(c.from, 0));
        const int lastKey = reports->periodKey(c.periodKind, DayTime(c.to, 0));
        // Every period in the range must have a cell, including those without a transaction.
        // Stepping by 1 relies on neighbouring periods having neighbouring keys.
        for (int key = firstKey; key <= lastKey; ++key) {
            // upper_bound finds the first later period, so the one before it holds the balance to
            // carry. With rows in periods 5 and 8, key 7 takes the balance of 5; key 4 has nothing
            // before it and expects 0.
            auto atOrBefore = lastByKey.upper_bound(key);
            const double expected =
                atOrBefore == lastByKey.begin() ? 0.0 : std::prev(atOrBefore)->second;
            ASSERT_TRUE(balance->pairCells.count(key)) << key;
            EXPECT_NEAR(balance->pairCells.at(key).first, expected, 0.005) << key;
        }
        // When no row was read the amount must be missing, not 0, and the same holds separately
        // for the previous period.
        EXPECT_EQ(balance->numberCells.count(C::kAmount) != 0, any);
        EXPECT_EQ(balance->numberCells.count(C::kPreviousAmount) != 0, anyPrevious);
        if (any) {
            EXPECT_NEAR(amount(balance), last, 0.005);
            EXPECT_NEAR(cell(balance, C::kQuantity), quantity, 0.005);
        }
        if (anyPrevious) {
            EXPECT_NEAR(cell(balance, C::kPreviousAmount), lastPrevious, 0.005);
            EXPECT_NEAR(cell(balance, C::kPreviousQuantity), quantityPrevious, 0.005);
        }
    }

    // The kept sums stand in mid-book, not where an occurrence not yet stored comes first.
    auto lock = m.store->readLock();
    Transactions::RunningOpening opening;
    EXPECT_TRUE(m.transactions->readRunningOpening(day(2024, 1, 1), {}, opening));
    EXPECT_TRUE(opening.any);
    // A and B of the fixture count along with cash, savings and abroad although nothing was booked
    // on them here.
    EXPECT_EQ(opening.accounts.size(), 5u);
    // The rent leaves abroad before this day, so the kept sums would miss it and the read must
    // refuse. The opening still holds the five accounts of the call before, and a refusal has to
    // clear them.
    EXPECT_FALSE(m.transactions->readRunningOpening(
        today + 60, {FilterItem(abroad, FilterKind::kAccount)}, opening));
    EXPECT_TRUE(opening.accounts.empty());
    // The same day works for cash, as the rent doesn't touch it: the refusal depends on the
    // selected accounts, not on the day alone.
    EXPECT_TRUE(m.transactions->readRunningOpening(
        today + 60, {FilterItem(cash, FilterKind::kAccount)}, opening));
}

// --- profit and loss ---

class ReportsProfitAndLoss : public test::ReportsFixture {
  protected:
    // depth is the number of periods, counted back from the one that holds end.
    Node::Ptr run(int32_t end, int kind, int depth,
                  IncomeAndExpenses split = IncomeAndExpenses::kSplit,
                  Reports::PreviousYear compare = Reports::PreviousYear::kLeftOut,
                  Amortization amortize = Amortization::kSpread) {
        return reports->profitAndLoss(0, 4, end, 0, {}, kind, depth, columns, split, compare,
                                      amortize, Transactions::Placement::kByDate);
    }
    static Cells firstValues(const Node::Ptr& row) { return row->pairCells; }

    // Refilled by each run. PeriodColumns compares it exactly after several runs without clearing
    // it, so the report must replace the old columns and not append to them.
    Reports::PeriodColumns columns;
};

TEST_F(ReportsProfitAndLoss, PeriodColumns) {
    const int32_t march15 = day(2024, 3, 15);
    using Columns = Reports::PeriodColumns;
    run(march15, Reports::kMonth, 3);
    // Newest first; the second key names the column a column is set beside, here the next newer
    // one, and is 0 for the newest.
    EXPECT_EQ(columns, (Columns{{24290, 0}, {24289, 24290}, {24288, 24289}}));
    run(march15, Reports::kMonth, 3, IncomeAndExpenses::kSplit, Reports::PreviousYear::kCompared);
    // With the comparison each month is followed by the same month a year earlier, 24278 = 24290 -
    // 12, which points back to it, and the months themselves carry 0.
    EXPECT_EQ(columns, (Columns{{24290, 0}, {24278, 24290}, {24289, 0}, {24277, 24289},
                                {24288, 0}, {24276, 24288}}));
    run(march15, Reports::kQuarter, 2);
    EXPECT_EQ(columns, (Columns{{8096, 0}, {8095, 8096}}));
    // No year-earlier columns for years.
    run(march15, Reports::kYear, 3, IncomeAndExpenses::kSplit, Reports::PreviousYear::kCompared);
    EXPECT_EQ(columns, (Columns{{2024, 0}, {2023, 2024}, {2022, 2023}}));
    run(day(2024, 1, 15), Reports::kMonth, 2);
    // Going back from January crosses the year with plain subtraction: 24287 is December 2023.
    EXPECT_EQ(columns, (Columns{{24288, 0}, {24287, 24288}}));
    // Without columns the total row is still there, so callers can rely on a last row.
    auto root = run(march15, Reports::kMonth, 0);
    EXPECT_TRUE(columns.empty());
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children.front()->kind, ReportRow::kTotal);
}

TEST_F(ReportsProfitAndLoss, IncomeAndExpenseSidesByCategory) {
    const int64_t salary = m.addCategory("Salary");
    const int64_t food = m.addCategory("Food");
    put(0, a, 300, day(2024, 3, 2), Extra().inCategory(salary));
    put(a, 0, 40, day(2024, 3, 3), Extra().inCategory(food));
    put(a, 0, 5, day(2024, 2, 3));  // no category: the expense group's own amounts
    put(a, 0, 6, day(2023, 3, 3), Extra().inCategory(food));  // before the columns
    // Two columns, February and March 2024. The 6 of March 2023 must not slip into the March cell,
    // which stays at -40.
    auto root = run(day(2024, 3, 31), Reports::kMonth, 2);
    ASSERT_EQ(root->children.size(), 3u);
    auto income = child(root, RowKind::kIncomeGroup, 0);
    auto expenses = child(root, RowKind::kExpensesGroup, 0);
    EXPECT_EQ(child(income, 406, salary)->pairCells, (Cells{{kMarch2024, {300, 0}}}));
    EXPECT_EQ(child(expenses, 406, food)->pairCells, (Cells{{kMarch2024, {-40, 0}}}));
    EXPECT_EQ(child(expenses, 406, 0)->pairCells, (Cells{{kMarch2024 - 1, {-5, 0}}}));
    // The last row sums both sides by month: 300 - 40 = 260 in March, and -5 in February from the
    // expense without a category.
    EXPECT_EQ(root->children.back()->pairCells,
              (Cells{{kMarch2024 - 1, {-5, 0}}, {kMarch2024, {260, 0}}}));
    EXPECT_TRUE(root->children.back()->numberCells.empty());

    auto combined = run(day(2024, 3, 31), Reports::kMonth, 2, IncomeAndExpenses::kCombined);
    // Both sides merge into one group, so only that group and the total remain.
    ASSERT_EQ(combined->children.size(), 2u);
    EXPECT_EQ(combined->children.front()->kind, ReportRow::kIncomeAndExpenses);
    EXPECT_EQ(child(combined->children.front(), 406, salary)->pairCells,
              (Cells{{kMarch2024, {300, 0}}}));
}

TEST_F(ReportsProfitAndLoss, TransfersGoToTheSideOfTheirFlow) {
    const int64_t outside = m.addAccount("Outside");
    const int64_t moves = m.addCategory("Moves");
    put(a, outside, 30, day(2024, 3, 2), Extra().inCategory(moves));
    put(outside, b, 70, day(2024, 3, 3), Extra().inCategory(moves));
    put(a, b, 100, day(2024, 2, 3), Extra().inCategory(moves));
    columns.clear();
    auto root = reports->profitAndLoss(
        0, 4, day(2024, 3, 31), 0,
        {FilterItem(a, FilterKind::kAccount), FilterItem(b, FilterKind::kAccount)}, Reports::kMonth,
        2, columns, IncomeAndExpenses::kSplit, Reports::PreviousYear::kLeftOut,
        Amortization::kIgnored, Transactions::Placement::kByDate);
    EXPECT_EQ(child(child(root, RowKind::kExpensesGroup, 0), 406, moves)->pairCells,
              (Cells{{kMarch2024, {-30, 0}}}));
    // The transfer between the two selected accounts has flow 0: income side, a cell of 0.
    EXPECT_EQ(child(child(root, RowKind::kIncomeGroup, 0), 406, moves)->pairCells,
              (Cells{{kMarch2024 - 1, {0, 0}}, {kMarch2024, {70, 0}}}));
}

TEST_F(ReportsProfitAndLoss, Amortisation) {
    const int64_t rent = m.addCategory("Rent");
    put(0, a, 1200, day(2023, 6, 16), Extra().inCategory(rent).amortized(12));
    // The amount comes in, so it stands on the income side, kind -2. Thirteen columns are needed
    // for twelve months because the start on the 16th spreads them over June 2023 to June 2024.
    auto row = child(child(run(day(2024, 6, 30), Reports::kMonth, 13), -2, 0), 406, rent);
    Cells expected;
    const int june2023 = 2023 * 12 + 5;
    // A month's share is 1200 / 12 = 100. June 2023 has 15 of its 30 days left from the 16th,
    // hence 50, and the other 50 falls into June 2024.
    for (int key = june2023; key <= june2023 + 12; ++key)
        expected[key] = {key == june2023 || key == june2023 + 12 ? 50 : 100, 0};
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key);
        ASSERT_EQ(row->pairCells.count(key), 1u);
        EXPECT_NEAR(row->pairCells.at(key).first, value.first, 1e-9);
    }
    // Quarters sum the months: Q2 2023 holds June's 50, Q3 300.
    auto quarters = child(child(run(day(2024, 6, 30), Reports::kQuarter, 5), -2, 0), 406, rent);
    EXPECT_NEAR(quarters->pairCells.at(2023 * 4 + 1).first, 50, 1e-9);
    EXPECT_NEAR(quarters->pairCells.at(2023 * 4 + 2).first, 300, 1e-9);
    EXPECT_NEAR(quarters->pairCells.at(2024 * 4 + 1).first, 250, 1e-9);  // April to June
    // Without amortization the whole amount falls on its own month.
    auto plain = child(child(run(day(2024, 6, 30), Reports::kMonth, 13, IncomeAndExpenses::kSplit,
                                 Reports::PreviousYear::kLeftOut, Amortization::kIgnored),
                             -2, 0),
                       406, rent);
    EXPECT_EQ(plain->pairCells, (Cells{{june2023, {1200, 0}}}));
}

TEST_F(ReportsProfitAndLoss, AmortisationShares) {
    struct Case {
        int32_t date;
        uint32_t months;
        std::vector<std::pair<int, double>> cells;  // month key, first value
    };
    const int june = 2023 * 12 + 5;
    const int february = 2024 * 12 + 1;
    const Case cases[] = {
        {day(2023, 6, 1), 2, {{june, 60}, {june + 1, 60}, {june + 2, 0}}},
        {day(2023, 6, 16), 1, {{june, 60}, {june + 1, 60}}},
        {day(2024, 2, 15), 2, {{february, 60.0 * 15 / 29}, {february + 1, 60},
                               {february + 2, 60 - 60.0 * 15 / 29}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const int64_t id = put(0, a, 120, c.date, Extra().amortized(c.months));
        auto group = run(day(2024, 6, 30), Reports::kMonth, 13)->children.back();
        // Removed before the next case, as its shares would otherwise add to the same months of
        // the total row.
        ASSERT_TRUE(m.transactions->remove(id));
        for (const auto& [key, value] : c.cells)
            EXPECT_NEAR(group->pairCells.at(key).first, value, 1e-9) << key;
        // Summing every cell, not only the listed ones, catches a share booked in an unexpected
        // month or lost in splitting.
        double sum = 0;
        for (const auto& [key, cell] : group->pairCells) sum += cell.first;
        EXPECT_NEAR(sum, 120, 1e-9);
    }
}

TEST_F(ReportsProfitAndLoss, AHugeMonthCountStopsAtTheNewestColumn) {
    // 4e9 over as many months is exactly 1 a month. The count fits 32 bits only without a sign,
    // and going through all those months instead of stopping at March would take billions of
    // steps.
    put(0, a, 4e9, day(2024, 1, 1), Extra().amortized(4'000'000'000u));
    auto total = run(day(2024, 3, 31), Reports::kMonth, 3)->children.back();
    EXPECT_EQ(total->pairCells, (Cells{{kMarch2024 - 2, {1, 0}}, {kMarch2024 - 1, {1, 0}},
                                       {kMarch2024, {1, 0}}}));
}

TEST_F(ReportsProfitAndLoss, UnclearedTransactionsAddNothing) {
    put(0, a, 10, day(2024, 3, 2), Extra().uncleared());
    m.setExcludeUncleared(true);
    auto root = run(day(2024, 3, 31), Reports::kMonth, 1);
    // Neither an income nor an expense group is made for a transaction that is left out; the total
    // stands alone and has no cells.
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_TRUE(root->children.front()->pairCells.empty());
}

}  // namespace
}  // namespace moxel
