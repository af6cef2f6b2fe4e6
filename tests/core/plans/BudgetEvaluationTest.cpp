// The budget page: planned and actual amounts of budgets and classifiers by period.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "BudgetBook.h"
#include "accounts/Category.h"
#include "plans/BudgetCounting.h"
#include "transactions/Split.h"

namespace moxel {
namespace {

using test::BudgetBook;

// Runs the budget page over a BudgetBook and picks rows out of the resulting tree. The root holds
// group rows, a group holds budgets or classifiers, and a row's pairCells maps a period key to the
// pair (actual, planned). GoogleTest makes a new fixture for each test, so no entries pass from
// one test to the next.
class BudgetEvaluationTest : public testing::Test {
  protected:
    // The page in months up to the end day, without show all, favourites or the flags.
    std::shared_ptr<Node> page(int32_t endDay, int32_t kind = 2,
                               Amortization amortization = Amortization::kIgnored,
                               RowsShown showAll = RowsShown::kRelevant) {
        // The 6 is the number of periods in view, counted back from the one that holds endDay:
        // with kind 2 and an end in March 2024 the view starts in October 2023. Kinds 3 and 4
        // count in quarters and years.
        return m.budgets->buildBudgetRows(0, kind, endDay, 6, showAll, Favourites::kAll,
                                          amortization, Transactions::Placement::kByDate);
    }
    // A group row is known by kind -5 and its id: 2 holds the income budgets, 3 the expense
    // budgets, 4 the categories and 7 the payees. Null means that the page left the group out,
    // which several tests expect.
    static std::shared_ptr<Node> group(const std::shared_ptr<Node>& root, int64_t id) {
        for (const auto& child : root->children) {
            if (child->kind == -5 && child->id == id)
                return child;
        }
        return nullptr;
    }
    static std::vector<int64_t> groupIds(const std::shared_ptr<Node>& root) {
        std::vector<int64_t> ids;
        for (const auto& child : root->children) ids.push_back(child->id);
        return ids;
    }
    // The only expense budget's row.
    static std::shared_ptr<Node> expenseRow(const std::shared_ptr<Node>& root) {
        // A page without an expense group gives null, so that a test can assert the row before it
        // reads the cells.
        auto expenses = group(root, 3);
        return expenses ? expenses->children.front() : nullptr;
    }

    BudgetBook m;
};

TEST_F(BudgetEvaluationTest, PlannedAmountOfAPeriodByKind) {
    const int32_t begin = BudgetBook::day(2024, 1, 1);
    const int64_t id = m.addBudget(100, true, begin);
    Budget typed = m.budgets->getBudget(id);
    // Stored under the month's key, 2024 * 12 + 1 = 24289 for February. The minus sign is there to
    // show that the page plans with the absolute value.
    typed.periodAmounts[BudgetBook::monthKey(2024, 2)] = -250;
    ASSERT_TRUE(m.budgets->updateBudget(typed));
    const int32_t end = BudgetBook::day(2024, 3, 31);

    struct Case {
        int32_t kind, key;
        double planned;
    };
    // The typed amount replaces the plan of its own month only: the first quarter stays at 3 * 100
    // = 300 rather than 100 + 250 + 100 = 450. The year is planned in full at 12 * 100 although
    // the page ends in March.
    const Case cases[] = {
        {2, BudgetBook::monthKey(2024, 1), 100},
        {2, BudgetBook::monthKey(2024, 2), 250},  // typed, its absolute value
        {3, 2024 * 4, 300},
        {4, 2024, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        auto row = expenseRow(page(end, c.kind));
        ASSERT_TRUE(row);
        // operator[] adds a (0, 0) cell for a period the row lacks, so a missing plan fails the
        // comparison instead of throwing.
        EXPECT_EQ(row->pairCells[c.key].second, c.planned);
    }
}

TEST_F(BudgetEvaluationTest, CarriedRemainder) {
    m.addBudget(100, true, BudgetBook::day(2024, 1, 1), true);
    m.spend(70, BudgetBook::day(2024, 1, 10));
    m.spend(150, BudgetBook::day(2024, 2, 10));
    auto row = expenseRow(page(BudgetBook::day(2024, 3, 31)));
    ASSERT_TRUE(row);
    // January leaves 100 - 70 = 30, so February may spend 130; it spends 150, and the 20 too much
    // lowers March to 80. Overspending is thus carried like a surplus. Comparing the whole map
    // also proves that the months before beginDay get no cells, though the view reaches back to
    // October 2023.
    const NodeCells<std::pair<double, double>> expected{
        {BudgetBook::monthKey(2024, 1), {70, 100}},
        {BudgetBook::monthKey(2024, 2), {150, 130}},
        {BudgetBook::monthKey(2024, 3), {0, 80}},
    };
    EXPECT_EQ(row->pairCells, expected);
}

TEST_F(BudgetEvaluationTest, AmortizationSpreadsOverTheFollowingMonths) {
    m.addBudget(0, true, BudgetBook::day(2024, 1, 1));
    m.spend(120, BudgetBook::day(2024, 3, 16), 3);
    auto row = expenseRow(page(BudgetBook::day(2024, 3, 31), 2, Amortization::kSpread));
    ASSERT_TRUE(row);
    // 120 over 3 months is 40 a month. From the 16th on, March has 16 of its 31 days left, so it
    // takes 40 * 16 / 31, about 20.65, and the other 19.35 falls to June, a fourth month. These
    // later cells must exist although the page ends on 31 March.
    const double first = 40.0 * 16 / 31;
    EXPECT_DOUBLE_EQ(row->pairCells[BudgetBook::monthKey(2024, 3)].first, first);
    EXPECT_DOUBLE_EQ(row->pairCells[BudgetBook::monthKey(2024, 4)].first, 40);
    EXPECT_DOUBLE_EQ(row->pairCells[BudgetBook::monthKey(2024, 5)].first, 40);
    EXPECT_DOUBLE_EQ(row->pairCells[BudgetBook::monthKey(2024, 6)].first, 40 - first);

    // On the first of a month the last month's share is 0.
    std::vector<std::pair<int32_t, double>> shares;
    // On the first, 31 of 31 days are left, so March takes its full 40. The callback still runs
    // for June: a receiver must expect one call more than there are months, and a share of 0.
    budgeting::amortize(120, BudgetBook::day(2024, 3, 1), 3, [&](int32_t d, double s) {
        shares.push_back({d, s});
    });
    EXPECT_EQ(shares, (std::vector<std::pair<int32_t, double>>{{BudgetBook::day(2024, 3, 1), 40},
                                                               {BudgetBook::day(2024, 4, 1), 40},
                                                               {BudgetBook::day(2024, 5, 1), 40},
                                                               {BudgetBook::day(2024, 6, 1), 0}}));
}

TEST_F(BudgetEvaluationTest, AbsurdAmortizationMonthsEndQuickly) {
    m.addBudget(0, true, BudgetBook::day(2024, 1, 1));
    // The count does not fit an int32_t, and a cell for each month would mean four billion of
    // them. The spread has to be capped, yet the capped shares must still add up to the whole 120.
    m.spend(120, BudgetBook::day(2024, 3, 16), 4'000'000'000u);
    auto row = expenseRow(page(BudgetBook::day(2024, 3, 31), 2, Amortization::kSpread));
    ASSERT_TRUE(row);
    double sum = 0;
    for (const auto& [key, cell] : row->pairCells) sum += cell.first;
    EXPECT_NEAR(sum, 120, 1e-9);
    // The 4 leaves room beyond the cap for the months before March and for the extra month that a
    // start in mid-month needs.
    EXPECT_LE(row->pairCells.size(), budgeting::kMaxAmortizationMonths + 4);
}

TEST_F(BudgetEvaluationTest, WhatExpenseAndIncomeBudgetsCount) {
    const int32_t d = BudgetBook::day(2024, 3, 5);
    m.addBudget(0, true, BudgetBook::day(2024, 1, 1));
    m.addBudget(0, false, BudgetBook::day(2024, 1, 1));
    m.put(BudgetBook::movement(m.a, 0, 40, d));              // expense
    m.put(BudgetBook::movement(0, m.a, 25, d));              // income
    m.put(BudgetBook::movement(m.a, m.outside, 30, d));      // transfer out
    m.put(BudgetBook::movement(m.outside, m.a, 30, d + 1));  // transfer in
    auto root = page(BudgetBook::day(2024, 3, 31));
    const int32_t key = BudgetBook::monthKey(2024, 3);
    // 40 spent plus 30 moved out. The budget filters on account A alone, so a transfer to Outside
    // leaves its accounts and counts like an expense.
    EXPECT_EQ(group(root, 3)->children.front()->pairCells[key].first, 70);
    // 25 earned plus the 30 that came back from Outside. The two transfers do not cancel out: each
    // budget counts its own direction only.
    EXPECT_EQ(group(root, 2)->children.front()->pairCells[key].first, 55);
    EXPECT_EQ(groupIds(root).front(), 2);  // income before expenses
}

TEST_F(BudgetEvaluationTest, EvaluationLeavesTheEntriesAlone) {
    const int64_t id = m.addBudget(100, true, BudgetBook::day(2024, 1, 1));
    const int64_t t = m.spend(40, BudgetBook::day(2024, 3, 5));
    // The results of both builders are dropped, since only their effect on the stored entries is
    // checked.
    page(BudgetBook::day(2024, 3, 31));
    m.budgets->buildHistory(id, 2, BudgetBook::day(2024, 3, 31), Amortization::kIgnored,
                            Transactions::Placement::kByDate);
    auto stored = m.store->getBudget(id);
    // Whatever the evaluation works out for a budget's filters and currencies must stay out of the
    // stored entry, and so must a transaction's queryAmount.
    EXPECT_TRUE(stored->filterInclusions.empty());
    EXPECT_TRUE(stored->filterExclusions.empty());
    EXPECT_TRUE(stored->accountCurrencies.empty());
    EXPECT_EQ(m.transactions->find(t)->queryAmount(), 0.0);
}

TEST_F(BudgetEvaluationTest, AnAccountsNewCurrencyCountsAtOnce) {
    const int64_t dollar = m.currency(2);
    const int64_t euro = m.currency(2);
    // One euro is worth 2 dollars from 2020 on, so the rate is already in force on the day of the
    // spending in 2024.
    m.currencies->setRate(euro, dollar, 2.0, BudgetBook::day(2020, 1, 1));
    Budget b = m.budgets->getBudget(m.addBudget(0, true, BudgetBook::day(2024, 1, 1)));
    b.currencyId = dollar;
    m.budgets->updateBudget(b);
    Account a = m.accounts->GetAccount(m.a);
    a.currencyId = dollar;
    m.accounts->update(a);
    m.spend(40, BudgetBook::day(2024, 3, 5));
    const int32_t key = BudgetBook::monthKey(2024, 3);
    // Building this page before the change matters: it gives the collection sums it could keep,
    // made while the account was in dollars. The second page must not reuse them, as the same 40
    // are then euros and worth 80 in the budget's currency.
    EXPECT_EQ(expenseRow(page(BudgetBook::day(2024, 3, 31)))->pairCells[key].first, 40);
    a.currencyId = euro;
    m.accounts->update(a);
    EXPECT_EQ(expenseRow(page(BudgetBook::day(2024, 3, 31)))->pairCells[key].first, 80);
}

TEST_F(BudgetEvaluationTest, BudgetsOutsideTheViewAndFavourites) {
    // isExpense keeps its default, which puts the budget into group 3. Its run ends years before
    // the months in view, so a page of relevant rows has no such group at all.
    Budget old;
    old.amount = 10;
    old.beginDay = BudgetBook::day(2020, 1, 1);
    old.hasEndDay = 1;
    old.endDay = BudgetBook::day(2020, 6, 30);
    const int64_t oldId = m.budgets->addBudget(old);
    // Dated inside the budget's run, so that the actual amount of 0 checked below is not for want
    // of a transaction.
    m.spend(40, BudgetBook::day(2020, 3, 5));
    const int32_t end = BudgetBook::day(2024, 3, 31);
    EXPECT_FALSE(group(page(end), 3));

    auto root = page(end, 2, Amortization::kIgnored, RowsShown::kAll);
    auto row = expenseRow(root);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, oldId);
    // unchecked marks a row that is there only because all rows were asked for.
    EXPECT_EQ(row->unchecked, 1);
    // Planned amounts but no actual ones; the plans reach the group.
    EXPECT_EQ(row->pairCells[BudgetBook::monthKey(2020, 3)], std::make_pair(0.0, 10.0));
    EXPECT_EQ(group(root, 3)->pairCells[BudgetBook::monthKey(2020, 3)].second, 10.0);

    // Showing all rows does not override the favourites filter: the budget is not a favourite, so
    // its group goes too.
    auto favourites =
        m.budgets->buildBudgetRows(0, 2, end, 6, RowsShown::kAll, Favourites::kOnly,
                                   Amortization::kIgnored, Transactions::Placement::kByDate);
    EXPECT_FALSE(group(favourites, 2));
    EXPECT_FALSE(group(favourites, 3));
}

TEST_F(BudgetEvaluationTest, ClassifierRowsRollUpAndPrune) {
    Category parent;
    parent.categoryName = "Home";
    parent.setParentId(CategoryDirectory::kCategories);
    // An "Auto" category has no amount of its own; its plan is made from its own actual spending
    // and its children's plans.
    parent.budgetMode = kBudgetAuto;
    const int64_t parentId = m.categories->add(parent);
    Category child;
    child.categoryName = "Rent";
    child.setParentId(parentId);
    child.budgetMode = kBudgetAmount;
    child.budgetAmount = 500;
    const int64_t childId = m.categories->add(child);
    Category tag;
    tag.categoryName = "Tag";
    tag.setParentId(CategoryDirectory::kTags);
    // The tag gets a budget mode so that its absence from both pages below comes from being a tag,
    // not from having no budget.
    tag.budgetMode = kBudgetAmount;
    m.categories->add(tag);
    Category payee;
    payee.categoryName = "Shop";
    payee.setParentId(CategoryDirectory::kPayees);
    const int64_t payeeId = m.categories->add(payee);

    const int32_t d = BudgetBook::day(2024, 3, 5);
    Transaction rent = BudgetBook::movement(m.a, 0, 450, d);
    rent.categoryId = childId;
    m.put(rent);
    Transaction own = BudgetBook::movement(m.a, 0, 30, d);
    own.categoryId = parentId;
    // The payee has spending but no budget mode. The page of relevant rows therefore omits it, and
    // the page of all rows shows it unchecked.
    own.payeeId = payeeId;
    m.put(own);

    const int32_t key = BudgetBook::monthKey(2024, 3);
    auto root = page(BudgetBook::day(2024, 3, 31));
    EXPECT_EQ(groupIds(root), (std::vector<int64_t>{4}));  // no budgets, no payee budget, no tags
    auto categories = group(root, 4);
    ASSERT_EQ(categories->children.size(), 1u);
    auto home = categories->children.front();
    EXPECT_EQ(home->id, parentId);
    // Actual: its own 30 and the child's 450; planned: its own actual and the child's plan.
    EXPECT_EQ(home->pairCells[key], std::make_pair(480.0, 530.0));
    EXPECT_EQ(home->children.front()->pairCells[key], std::make_pair(450.0, 500.0));
    // The group adds up its direct children only. Rent is already inside Home; adding it again
    // would give 930 and 1030.
    EXPECT_EQ(categories->pairCells[key], std::make_pair(480.0, 530.0));

    auto all = page(BudgetBook::day(2024, 3, 31), 2, Amortization::kIgnored, RowsShown::kAll);
    EXPECT_EQ(groupIds(all), (std::vector<int64_t>{4, 7}));
    EXPECT_EQ(group(all, 7)->children.front()->unchecked, 1);
}

// A classifier's row keeps the periods in view (and those after them that amortized spending
// reaches), no older ones, and shows there what a page of the whole history shows: also for
// spending spread into the view from before it, for an "Auto" parent's plan, and for the kept
// walk of one depth asked for another.
TEST_F(BudgetEvaluationTest, ClassifierRowsKeepThePeriodsInView) {
    Category home;
    home.categoryName = "Home";
    home.setParentId(CategoryDirectory::kCategories);
    home.budgetMode = kBudgetAuto;
    const int64_t homeId = m.categories->add(home);
    Category rent;
    rent.categoryName = "Rent";
    rent.setParentId(homeId);
    rent.budgetMode = kBudgetAmount;
    rent.budgetAmount = 500;
    // February 2024 differs from the usual 500, so a plan put in the wrong period would show up in
    // the comparison with the whole history.
    rent.periodBudgets[BudgetBook::monthKey(2024, 2)] = 450;
    const int64_t rentId = m.categories->add(rent);
    for (int i = 0; i < 15; ++i) {  // January 2023 to March 2024
        // i / 12 moves on the year and i % 12 the month, so i = 14 gives March 2024. The amounts
        // differ from month to month, which keeps a shifted cell from passing for the right one.
        Transaction t =
            BudgetBook::movement(m.a, 0, 10.0 + i, BudgetBook::day(2023 + i / 12, 1 + i % 12, 5));
        // Even months go to Rent and odd ones to Home, so both the child's own sums and the
        // parent's roll-up have something to show.
        t.categoryId = i % 2 == 0 ? rentId : homeId;
        m.put(t);
    }
    // 20 a month: November takes 20 * 11 / 30, about 7.33, December to April 20 each, and May the
    // remaining 12.67. A page that starts after November must still count the later shares, so it
    // cannot simply skip transactions dated before its view.
    Transaction spread = BudgetBook::movement(m.a, 0, 120, BudgetBook::day(2023, 11, 20));
    spread.categoryId = rentId;
    spread.setAmortization(6);  // into May 2024, past the page's end
    m.put(spread);

    const int32_t end = BudgetBook::day(2024, 3, 31);
    const int32_t last = BudgetBook::monthKey(2024, 3);
    auto build = [&](int depth) {
        return m.budgets->buildBudgetRows(0, 2, end, depth, RowsShown::kAll, Favourites::kAll,
                                          Amortization::kSpread, Transactions::Placement::kByDate);
    };
    // The rows of the categories' group, Home and Rent, by id.
    auto rowsOf = [&](const std::shared_ptr<Node>& root) {
        // Key 0 stands for the group row itself. A missing Home or Rent leaves its key out, so a
        // size of 3 proves that the whole chain is there.
        std::map<int64_t, std::shared_ptr<Node>> rows;
        auto categories = group(root, CategoryDirectory::kCategories);
        rows[0] = categories;
        if (categories && !categories->children.empty()) {
            rows[homeId] = categories->children.front();
            if (!rows[homeId]->children.empty())
                rows[rentId] = rows[homeId]->children.front();
        }
        return rows;
    };
    // A depth of 1000 months takes in every transaction and serves as the reference. The check for
    // January 2023 makes sure that it really reaches the oldest one, since otherwise the
    // comparisons below would prove little.
    const auto whole = rowsOf(build(1000));
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_TRUE(whole.at(rentId)->pairCells.contains(BudgetBook::monthKey(2023, 1)));

    // The order is deliberate: the depth first grows, which asks for more periods than the page
    // before showed, and then drops from 12 back to 3, which must not leave older periods in the
    // rows.
    for (int depth : {1, 3, 12, 3}) {
        SCOPED_TRACE(depth);
        const auto rows = rowsOf(build(depth));
        ASSERT_EQ(rows.size(), 3u);
        for (const auto& [id, row] : rows) {
            SCOPED_TRACE(id);
            std::vector<int32_t> keys;
            for (const auto& [k, cell] : row->pairCells) {
                keys.push_back(k);
                EXPECT_EQ(cell, whole.at(id)->pairCells.at(k)) << k;
            }
            std::vector<int32_t> expected;
            // The keys run from the first month in view to May, two months past the end. Depth 3
            // gives January to May 2024, depth 1 March to May. Home and the group have April and
            // May as well, because Rent's amortized shares roll up into them.
            for (int32_t k = last - depth + 1; k <= last + 2; ++k) expected.push_back(k);
            EXPECT_EQ(keys, expected);
        }
    }
}

// The page sums its transactions in runs, on several threads where the store allows it. Over a
// year's end, amortized spending, split members, transfers and two currencies, it gives every
// row the same cells on one thread or four, and the plain sums of the transactions.
TEST_F(BudgetEvaluationTest, RunsOnSeveralThreadsSumAsOnOne) {
    const int64_t dollar = m.currency(2);
    const int64_t euro = m.currency(2);
    m.currencies->setRate(euro, dollar, 2.0, BudgetBook::day(2020, 1, 1));
    Account a = m.accounts->GetAccount(m.a);
    a.currencyId = dollar;
    m.accounts->update(a);
    const int64_t b = m.addAccount("B", euro);
    const int64_t food = m.addCategory("Food");
    const int64_t fuel = m.addCategory("Fuel", food);
    Budget spending;
    spending.title = "Spending";
    spending.currencyId = dollar;
    spending.amount = 400;
    // With a carried remainder each month's plan depends on the actual sums of the months before
    // it, so a difference in one month would spread to the plans after it.
    spending.carryRemainder = 1;
    spending.beginDay = BudgetBook::day(2023, 11, 1);
    // Spending covers A and B while Earning covers A alone, so whether a transfer counts depends
    // on which of its accounts the budget includes.
    spending.filters = {FilterItem(m.a, FilterKind::kAccount), FilterItem(b, FilterKind::kAccount)};
    m.budgets->addBudget(spending);
    Budget earning = spending;
    earning.title = "Earning";
    earning.isExpense = 0;
    earning.filters = {FilterItem(m.a, FilterKind::kAccount)};
    m.budgets->addBudget(earning);
    Split split;
    split.accountId = m.a;
    const int64_t splitId = m.store->addEntry(split);

    double spent = 0.0;
    double earned = 0.0;
    const int32_t first = BudgetBook::day(2023, 11, 1);
    for (int i = 0; i < 600; ++i) {
        // The 600 transactions go round 135 days from 1 November 2023, the last of them 14 March
        // 2024, so days repeat and the dates do not rise steadily in the order of adding.
        const int32_t d = first + i % 135;  // into March 2024
        // The amounts run from 1.25 to 57.25 in steps of 3.5. All are multiples of a quarter,
        // which a double holds exactly, so rounding can come only from the amortized shares.
        const double amount = 1.25 + i % 17 * 3.5;
        Transaction t;
        switch (i % 6) {
            case 0:  // spent from A, every third spread over three months
                t = BudgetBook::movement(m.a, 0, amount, d);
                // Here i is a multiple of 6, so i % 4 == 0 holds for 0, 12, 24 and so on: every
                // second transaction of this case is spread.
                t.setAmortization(i % 4 == 0 ? 3 : 0);
                // The full amount counts even when it is spread, because total adds up the cells
                // after March too.
                spent += amount;
                break;
            case 1:  // spent from B, in euros
                t = BudgetBook::movement(b, 0, amount, d);
                spent += 2 * amount;
                break;
            case 2:  // earned into A
                t = BudgetBook::movement(0, m.a, amount, d);
                earned += amount;
                break;
            case 3:  // moved from A to B: worth more in B, so not spent
                // Both accounts belong to Spending, and x dollars leave A while x euros, worth 2x
                // dollars, reach B. Neither expected sum changes.
                t = BudgetBook::movement(m.a, b, amount, d);
                break;
            case 4:  // moved out of the budget's accounts from B
                t = BudgetBook::movement(b, m.outside, amount, d);
                // The amount is in B's euros, so it is doubled for the budget's dollars. Outside
                // is in neither budget's filter, which makes the transfer an expense.
                spent += 2 * amount;
                break;
            default:  // a split member spent from A
                t = BudgetBook::movement(m.a, 0, amount, d);
                t.setSplitId(splitId);
                spent += amount;
                break;
        }
        t.categoryId = i % 2 == 0 ? food : fuel;
        m.put(t);
    }

    // Every row of the page with its cells, in tree order.
    using Cells = NodeCells<std::pair<double, double>>;
    // Builds the page with the given number of cores. The other arguments are the same for both
    // calls, so any difference between the lists comes from how the work was divided.
    auto rows = [&](unsigned cores) {
        format::Parallelism parallelism;
        parallelism.cores = cores;
        parallelism.minBlocks = 1;
        m.store->setParallelism(parallelism);
        auto root = m.budgets->buildBudgetRows(
            dollar, 2, BudgetBook::day(2024, 3, 31), 6, RowsShown::kRelevant, Favourites::kAll,
            Amortization::kSpread, Transactions::Placement::kByDate);
        std::vector<std::tuple<int64_t, int64_t, Cells>> out;
        // A stack takes the place of recursion. It lists a parent before its children and the last
        // child first; the order is the same for each page, so the lists can be compared directly.
        // The raw pointers hold because root keeps the tree alive until the return.
        std::vector<const Node*> pending{root.get()};
        while (!pending.empty()) {
            const Node* row = pending.back();
            pending.pop_back();
            out.emplace_back(row->kind, row->id, row->pairCells);
            for (const auto& child : row->children) pending.push_back(child.get());
        }
        return out;
    };
    const auto one = rows(1);
    // The cells are compared exactly. Sums of doubles depend on the order of adding, so dividing
    // the work must not change even the last bit of a sum.
    EXPECT_EQ(rows(4), one);

    // Adds up the actual amounts of the group's first budget over all its periods. The six months
    // in view start in October 2023, before the first transaction, so nothing falls outside.
    auto total = [&](const std::shared_ptr<Node>& group) {
        double sum = 0.0;
        for (const auto& [key, cell] : group->children.front()->pairCells) sum += cell.first;
        return sum;
    };
    auto root = m.budgets->buildBudgetRows(dollar, 2, BudgetBook::day(2024, 3, 31), 6,
                                           RowsShown::kRelevant, Favourites::kAll,
                                           Amortization::kSpread, Transactions::Placement::kByDate);
    // These sums were added in another order than the page's, and thirds of an amount are not
    // exact, hence the tolerance.
    EXPECT_NEAR(total(group(root, 3)), spent, 1e-6);
    EXPECT_NEAR(total(group(root, 2)), earned, 1e-6);
    // The year's end splits the months: December 2023 and January 2024 both have spending.
    const auto& cells = group(root, 3)->children.front()->pairCells;
    EXPECT_GT(cells.at(BudgetBook::monthKey(2023, 12)).first, 0);
    EXPECT_GT(cells.at(BudgetBook::monthKey(2024, 1)).first, 0);
}

// The page keeps its last walk's sums until what the walk reads changes. After each change the
// page must read as a collection that never walked before builds it.
TEST_F(BudgetEvaluationTest, AKeptWalkShowsWhatAFreshOneWould) {
    const int32_t begin = BudgetBook::day(2024, 1, 1);
    const int64_t budget = m.addBudget(100, true, begin);
    const int64_t food = m.addCategory("Food");
    Transaction t = BudgetBook::movement(m.a, 0, 40, BudgetBook::day(2024, 3, 2));
    t.categoryId = food;
    // The id is kept because two of the changes below edit and then remove this transaction.
    const int64_t bought = m.put(t);
    m.spend(25, BudgetBook::day(2024, 2, 9));

    // Every cell of every row, in tree order.
    auto cells = [](const std::shared_ptr<Node>& root) {
        std::vector<std::tuple<int64_t, int64_t, int32_t, double, double>> out;
        std::vector<const Node*> pending{root.get()};
        while (!pending.empty()) {
            const Node* row = pending.back();
            pending.pop_back();
            for (const auto& [k, cell] : row->pairCells)
                out.emplace_back(row->kind, row->id, k, cell.first, cell.second);
            for (const auto& child : row->children) pending.push_back(child.get());
        }
        return out;
    };
    // A new Budgets over the same store has no earlier walk to draw on, so it reads the entries as
    // they are now. It goes away at the end of the call and keeps nothing for the next one.
    auto fresh = [&] {
        Budgets cold(m.store, Budgets::Collaborators{m.transactions, m.accounts, m.currencies,
                                                     m.scheduler});
        return cells(cold.buildBudgetRows(0, 2, BudgetBook::kToday, 6, RowsShown::kAll,
                                          Favourites::kAll, Amortization::kIgnored,
                                          Transactions::Placement::kByDate));
    };
    // The same arguments as in fresh, but from the collection that lives through the whole test,
    // so a difference can come only from sums it kept too long.
    auto kept = [&] {
        return cells(m.budgets->buildBudgetRows(0, 2, BudgetBook::kToday, 6, RowsShown::kAll,
                                                Favourites::kAll, Amortization::kIgnored,
                                                Transactions::Placement::kByDate));
    };
    // The changes build on each other and their order matters. The undo must come right after the
    // new category, which it is meant to take back, and the transaction can be removed only once
    // its amount has been changed. "nothing" comes first to compare the pages before any edit.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"nothing", [] {}},
        {"a plan typed for March",
         [&] {
             // March's plan falls from 100 to 70 while the transactions stay as they are, so kept
             // sums must not bring back the old plan. An ASSERT in here returns from the lambda
             // only; the loop still compares the pages.
             Budget b = m.budgets->getBudget(budget);
             b.periodAmounts[BudgetBook::monthKey(2024, 3)] = 70;
             ASSERT_TRUE(m.budgets->updateBudget(b));
         }},
        {"a transaction's amount",
         [&] {
             // get gives a copy, and the edit reaches the page only through update. March's
             // spending goes from 40 to 55.
             Transaction changed = m.transactions->get(bought);
             changed.sourceAmount = 55;
             ASSERT_TRUE(m.transactions->update(changed));
         }},
        {"the budget's begin day",
         [&] {
             Budget b = m.budgets->getBudget(budget);
             // The 25 spent on 9 February now lies before the budget begins, so this change
             // affects which transactions count as well as the plans.
             b.beginDay = BudgetBook::day(2024, 3, 1);
             ASSERT_TRUE(m.budgets->updateBudget(b));
         }},
        {"a new category", [&] { m.addCategory("Fuel"); }},
        {"the change undone", [&] { m.store->undo(); }},
        {"a transaction removed", [&] { ASSERT_TRUE(m.transactions->remove(bought)); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // Each change gets an action of its own, so that the undo has a single edit to take back
        // rather than everything done so far.
        m.store->beginAction(kActionEdit);
        change();
        // The first comparison follows directly on the change, when kept sums may be out of date.
        // The second finds nothing changed since, so it tests sums that may be reused.
        EXPECT_EQ(kept(), fresh());
        EXPECT_EQ(kept(), fresh());  // the kept walk itself, a second time
    }
}

}  // namespace
}  // namespace moxel
