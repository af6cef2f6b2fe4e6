/*
 * These tests put transactions into a small book, run a report grouped by account, by category or
 * by description, and compare its rows with amounts worked out by hand. A row is checked in two
 * places: `numberCells` holds one value per column for the interval and the one before it, and
 * `pairCells` holds an amount and a quantity per period key. The fixtures fix the interval to
 * March 2024 by default and ask for a total row, which the tests read as the root's last child.
 * The closing test rebuilds the description report from its definition and compares it cell by
 * cell with the real one.
 */
#include "ReportsFixture.h"

#include <algorithm>
#include <map>

#include "base/Checksums.h"
#include "rows/RowCells.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

namespace C = ReportColumn;
using test::day;

const int32_t kMarch1 = day(2024, 3, 1);
const int32_t kMarch31 = day(2024, 3, 31);

class ReportsGrouped : public test::ReportsFixture {
  protected:
    // Runs over March only, with month periods and no currency conversion asked for (0 as the
    // first argument). The total is appended last, so `children.back()` is the total whenever the
    // report has rows.
    Node::Ptr byAccount(int type, const FilterList& filters = {},
                        RowsShown showAll = RowsShown::kRelevant) {
        return reports->byAccount(0, kMarch1, kMarch31, filters, Reports::kMonth, type, showAll,
                                  TotalRow::kAppended);
    }
    // Only the start can be moved; the end stays 31 March. The balance tests use this to place
    // transactions before the interval without changing its last period.
    Node::Ptr byCategory(int type, const FilterList& filters = {},
                         RowsShown showAll = RowsShown::kRelevant, int32_t start = kMarch1) {
        return reports->byClassifier(4, 0, start, kMarch31, filters, Reports::kMonth, type, showAll,
                                     TotalRow::kAppended);
    }
};

TEST_F(ReportsGrouped, ATransferByAccountAsExpenseIncomeAndCashFlow) {
    // The first two arguments are the paying and the receiving account, and 0 stands for none:
    // this line moves 100 from `a` to `b`, while the next one is a plain payment out of `a`.
    put(a, b, 100, day(2024, 3, 5));
    put(a, 0, 20, day(2024, 2, 10));  // the previous interval: cells 2 and 3 only

    auto expenses = byAccount(Reports::kExpenses);
    auto rowA = child(expenses, 409, a);
    EXPECT_DOUBLE_EQ(amount(rowA), 100);
    EXPECT_DOUBLE_EQ(cell(rowA, C::kPreviousAmount), 20);
    EXPECT_DOUBLE_EQ(cell(rowA, C::kPreviousQuantity), 1);
    // The whole map is compared, so this also proves that February's 20 gets no period cell of its
    // own.
    EXPECT_EQ(rowA->pairCells, (NodeCells<std::pair<double, double>>{
                                   {kMarch2024, {100, 1}}}));
    // An expense report lists the paying side of a transfer only; the income report below lists
    // the receiving side only.
    EXPECT_FALSE(hasChild(expenses, 409, b));
    ASSERT_EQ(expenses->children.back()->kind, ReportRow::kTotal);
    EXPECT_DOUBLE_EQ(amount(expenses->children.back()), 100);

    auto income = byAccount(Reports::kIncome);
    EXPECT_DOUBLE_EQ(amount(child(income, 409, b)), 100);
    EXPECT_FALSE(hasChild(income, 409, a));

    auto flow = byAccount(Reports::kCashFlow);
    EXPECT_DOUBLE_EQ(amount(child(flow, 409, a)), -100);
    EXPECT_DOUBLE_EQ(amount(child(flow, 409, b)), 100);
    // A share is measured against the rows of the same sign: 100 / 100 = 1 for `b` and -100 / 100
    // = -1 for `a`. Dividing by the net flow would divide by 0 here.
    EXPECT_DOUBLE_EQ(cell(child(flow, 409, b), C::kShare), 1);
    EXPECT_DOUBLE_EQ(cell(child(flow, 409, a), C::kShare), -1);

    // Selecting A alone still counts B's side of a transfer the query lists.
    auto selected = byAccount(Reports::kCashFlow, {FilterItem(a, FilterKind::kAccount)});
    EXPECT_DOUBLE_EQ(amount(child(selected, 409, b)), 100);
}

TEST_F(ReportsGrouped, AccountBalancesCarryAJanuaryDepositAndConvertCurrencies) {
    put(0, b, 5, day(2023, 11, 20));  // the book's earliest transaction
    put(0, a, 50, day(2024, 1, 10));
    auto root = reports->byAccount(0, day(2024, 2, 1), kMarch31, {}, Reports::kMonth,
                                   Reports::kBalance, RowsShown::kRelevant, TotalRow::kAppended);
    auto rowA = child(root, 409, a);
    // A month key is year * 12 + month - 1, so November 2023 is 24286 and January 2024 is 24288.
    const int nov = 2023 * 12 + 10;
    NodeCells<std::pair<double, double>> expected;
    // The cells start at the book's earliest month, not at the account's first transaction or the
    // interval's start: November and December are {0, 0}, and January to March carry {50, 1}.
    for (int key = nov; key <= kMarch2024; ++key)
        expected[key] = key < 2024 * 12 ? std::make_pair(0.0, 0.0) : std::make_pair(50.0, 1.0);
    EXPECT_EQ(rowA->pairCells, expected);
    EXPECT_DOUBLE_EQ(amount(rowA), 50);
    // The balance on the eve of 1 February. With no transaction later, it equals the balance at
    // the end.
    EXPECT_DOUBLE_EQ(cell(rowA, C::kPreviousAmount), 50);
    // The root adds up both accounts: 50 in `a` and the 5 put into `b` in November.
    EXPECT_DOUBLE_EQ(amount(root), 55);

    const int64_t target = m.currency(2);
    const int64_t other = m.currency(2);
    // The rate is dated 2020, well before the payment of March 2024, so the 10 paid from `c` is
    // expected as 10 * 2.0 = 20.
    m.currencies->setRate(other, target, 2.0, day(2020, 1, 1));
    const int64_t c = m.addAccount("C", other);
    put(c, 0, 10, day(2024, 3, 3));
    auto converted =
        reports->byAccount(target, kMarch1, kMarch31, {}, Reports::kMonth, Reports::kExpenses,
                           RowsShown::kRelevant, TotalRow::kLeftOut);
    EXPECT_DOUBLE_EQ(amount(child(converted, 409, c)), 20);
}

TEST_F(ReportsGrouped, AccountsAndCategoriesTheUserMayNotViewAreLeftOut) {
    const User user = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    Account hidden = test::QueryStore::account("Hidden");
    // A row of zeros for user 700 takes this account out of that user's sight, although the user's
    // general rights are all set.
    hidden.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    const int64_t h = m.accounts->add(hidden);
    // `Below` has no access row of its own for the user; it is only placed under the hidden
    // account.
    Account below = test::QueryStore::account("Below", h);
    const int64_t sub = m.accounts->add(below);
    Category secret;
    secret.categoryName = "Secret";
    secret.setParentId(CategoryDirectory::kCategories);
    secret.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    const int64_t s = m.categories->add(secret);
    put(h, a, 30, day(2024, 3, 2), Extra().inCategory(s));
    put(sub, 0, 4, day(2024, 3, 3));
    // The book is filled first; the reports from here on run for user 700.
    m.logIn(user);

    auto flow = byAccount(Reports::kCashFlow);
    EXPECT_FALSE(hasChild(flow, 409, h));
    EXPECT_DOUBLE_EQ(amount(child(flow, 409, a)), 30);  // only the side the user sees
    // The 4 paid from the account below the hidden one is missing as well: counting it would give
    // 30 - 4 = 26, and counting the hidden side of the transfer would take off another 30.
    EXPECT_DOUBLE_EQ(amount(flow), 30);
    auto categories = byCategory(Reports::kCashFlow);
    EXPECT_FALSE(hasChild(categories, 406, s));
}

TEST_F(ReportsGrouped, ClassifierTreeWithOwnAmountsAndUncategorised) {
    const int64_t food = m.addCategory("Food");
    const int64_t groceries = m.addCategory("Groceries", food);
    const int64_t unused = m.addCategory("Unused");
    put(a, 0, 40, day(2024, 3, 2), Extra().inCategory(groceries));
    put(a, 0, 10, day(2024, 3, 3), Extra().inCategory(food));
    put(a, 0, 7, day(2024, 3, 4));
    put(0, b, 30, day(2024, 3, 5), Extra().inCategory(food));  // income: not an expense

    auto root = byCategory(Reports::kExpenses);
    auto foodRow = child(root, 406, food);
    // A category's row includes its subcategories: 40 from Groceries and 10 booked on Food itself.
    EXPECT_DOUBLE_EQ(amount(foodRow), 50);
    // Food's own 10 becomes a child with id 0 beside Groceries, so the children add up to their
    // parent. Their shares are taken within Food, 40 / 50 and 10 / 50, not from the report's 57.
    ASSERT_EQ(foodRow->children.size(), 2u);
    EXPECT_DOUBLE_EQ(cell(child(foodRow, 406, groceries), C::kShare), 0.8);
    EXPECT_DOUBLE_EQ(cell(child(foodRow, 406, 0), C::kShare), 0.2);
    EXPECT_FALSE(hasChild(root, 406, unused));
    // Then the transactions without a category, then the total.
    ASSERT_EQ(root->children.size(), 3u);
    // The second of the three rows. At the top level, id 0 stands for transactions with no
    // category, whereas under Food it holds that category's own amounts.
    auto other = *std::next(root->children.begin());
    EXPECT_EQ(other->id, 0);
    EXPECT_DOUBLE_EQ(amount(other), 7);
    EXPECT_DOUBLE_EQ(amount(root->children.back()), 57);

    auto all = byCategory(Reports::kExpenses, {}, RowsShown::kAll);
    // Showing all rows brings back the category without transactions, marked by `unchecked`.
    EXPECT_EQ(child(all, 406, unused)->unchecked, 1);

    auto income = byCategory(Reports::kIncome);
    EXPECT_DOUBLE_EQ(amount(child(income, 406, food)), 30);
    EXPECT_EQ(income->children.size(), 2u);  // Food and the total
}

TEST_F(ReportsGrouped, ATransferByCategoryAsExpenseIncomeAndCashFlow) {
    const int64_t moves = m.addCategory("Moves");
    // The transfer has quantity 2, so the checks below can tell its quantity from a count of
    // transactions.
    put(a, b, 100, day(2024, 3, 5), Extra().inCategory(moves).times(2));
    const FilterList onlyA{FilterItem(a, FilterKind::kAccount)};
    const FilterList onlyB{FilterItem(b, FilterKind::kAccount)};
    EXPECT_DOUBLE_EQ(amount(child(byCategory(Reports::kExpenses, onlyA), 406, moves)), 100);
    // Seen from A alone the transfer is only an outflow. A report without rows has no total row
    // either, so `children` is empty.
    EXPECT_TRUE(byCategory(Reports::kIncome, onlyA)->children.empty());
    EXPECT_DOUBLE_EQ(amount(child(byCategory(Reports::kIncome, onlyB), 406, moves)), 100);
    // Between two selected accounts its flow is 0; its quantity still counts.
    auto flow = child(byCategory(Reports::kCashFlow), 406, moves);
    EXPECT_DOUBLE_EQ(amount(flow), 0);
    // The two sides cancel in the amount, 100 - 100, but the quantity is counted once: 2, not 0 or
    // 4. The price is then 0 / 2 = 0.
    EXPECT_DOUBLE_EQ(cell(flow, C::kQuantity), 2);
    EXPECT_DOUBLE_EQ(cell(flow, C::kPrice), 0);
}

TEST_F(ReportsGrouped, ClassifierBalanceStartsTheIntervalFromTheBalanceBeforeIt) {
    const int64_t food = m.addCategory("Food");
    put(0, a, 50, day(2024, 1, 10), Extra().inCategory(food));
    put(0, a, 5, day(2024, 3, 10), Extra().inCategory(food));
    auto root = byCategory(Reports::kBalance, {}, RowsShown::kRelevant, day(2024, 2, 1));
    auto row = child(root, 406, food);
    // January lies before the interval and still has a cell here, holding the balance that
    // February starts from. The report by description gives no such cell.
    EXPECT_EQ(row->pairCells.at(2024 * 12 + 0), std::make_pair(50.0, 1.0));
    EXPECT_EQ(row->pairCells.at(2024 * 12 + 1), std::make_pair(50.0, 1.0));  // February
    // A balance adds up amounts and quantities alike: 50 + 5 and 1 + 1.
    EXPECT_EQ(row->pairCells.at(kMarch2024), std::make_pair(55.0, 2.0));
    EXPECT_DOUBLE_EQ(cell(row, C::kPreviousAmount), 50);
    EXPECT_DOUBLE_EQ(amount(row), 55);

    // A row whose only transaction lies before the interval still shows its balance in it.
    auto onlyBefore = byCategory(Reports::kBalance, {}, RowsShown::kRelevant, day(2024, 3, 11));
    // Both deposits fall before 11 March, so nothing happens within the interval and the carried
    // balance alone fills March's cell.
    EXPECT_EQ(child(onlyBefore, 406, food)->pairCells.at(kMarch2024),
              std::make_pair(55.0, 2.0));
}

TEST_F(ReportsGrouped, UnclearedTransactionsFollowTheDatabaseSetting) {
    put(a, 0, 8, day(2024, 3, 5), Extra().uncleared());
    EXPECT_DOUBLE_EQ(amount(child(byAccount(Reports::kExpenses), 409, a)), 8);
    // Only the setting changes between the two runs; the uncleared payment stays in the book and
    // is counted until then.
    m.setExcludeUncleared(true);
    EXPECT_TRUE(byAccount(Reports::kExpenses)->children.empty());
    EXPECT_TRUE(byCategory(Reports::kExpenses)->children.empty());
}

// --- by description ---

class ReportsByDescription : public test::ReportsFixture {
  protected:
    Node::Ptr run(int type, RowsShown showAll = RowsShown::kRelevant, int32_t start = kMarch1,
                  int32_t end = kMarch31, int kind = Reports::kMonth,
                  const FilterList& filters = {}) {
        return reports->byDescription(0, start, end, filters, kind, type, showAll,
                                      TotalRow::kAppended);
    }
    // Finds the row carrying a description. A miss is recorded as a failure and an empty node is
    // returned, not null, so the caller can go on reading cells and the test reports its other
    // checks too.
    static Node::Ptr named(const Node::Ptr& root, const std::string& text) {
        for (const auto& c : root->children) {
            // The cast gives null for a missing entry or one of another type, which is why `t` is
            // tested before its description is read.
            const auto* t = dynamic_cast<const Transaction*>(c->entry.get());
            if (c->kind == 2000 && t && t->description == text)
                return c;
        }
        ADD_FAILURE() << "no row " << text;
        return std::make_shared<Node>(0, 0);
    }
};

TEST_F(ReportsByDescription, SharesRowsAndTheTotalsOwnPriceAndShare) {
    put(0, a, 300, day(2024, 3, 2), Extra().described("Salary"));
    put(0, a, 100, day(2024, 3, 3), Extra().described("Gift"));
    put(a, 0, 50, day(2024, 3, 4), Extra().described("Food"));
    // Descriptions are told apart by case: this payment gets its own row and is not added to
    // "Food".
    put(a, 0, 1, day(2024, 3, 4), Extra().described("food"));
    put(a, 0, 2, day(2024, 3, 5));

    auto root = run(Reports::kCashFlow);
    EXPECT_DOUBLE_EQ(cell(named(root, "Salary"), C::kShare), 0.75);
    EXPECT_DOUBLE_EQ(cell(named(root, "Gift"), C::kShare), 0.25);
    // Outflows are measured against the outflows alone, 50 + 1 + 2 = 53, and keep their minus
    // sign.
    EXPECT_DOUBLE_EQ(cell(named(root, "Food"), C::kShare), -50.0 / 53);
    EXPECT_NE(named(root, "food"), named(root, "Food"));
    EXPECT_EQ(named(root, "")->id, 0);
    // A row's id is the CRC-64 of its text, taken as a signed number; the row without a
    // description has id 0.
    EXPECT_EQ(named(root, "Gift")->id, static_cast<int64_t>(crc64("Gift")));

    auto total = root->children.back();
    ASSERT_EQ(total->kind, ReportRow::kTotal);
    EXPECT_DOUBLE_EQ(amount(total), 347);
    EXPECT_DOUBLE_EQ(cell(total, C::kQuantity), 5);
    EXPECT_DOUBLE_EQ(cell(total, C::kPrice), 347.0 / 5);  // not the sum of the rows' prices
    // The total's share is the net flow over the inflows: (400 - 53) / 400.
    EXPECT_DOUBLE_EQ(cell(total, C::kShare), 347.0 / 400);
    EXPECT_EQ(total->numberCells, root->numberCells);
    EXPECT_TRUE(total->pairCells.empty());

    auto expenses = run(Reports::kExpenses);
    EXPECT_DOUBLE_EQ(amount(named(expenses, "Food")), 50);
    EXPECT_DOUBLE_EQ(cell(named(expenses, "Food"), C::kShare), 50.0 / 53);
    EXPECT_DOUBLE_EQ(cell(named(expenses, "Food"), C::kPrice), 50);
    EXPECT_DOUBLE_EQ(amount(expenses->children.back()), 53);
    EXPECT_DOUBLE_EQ(cell(expenses->children.back(), C::kShare), 1);
    EXPECT_EQ(expenses->children.size(), 4u);  // Food, food, no description, total
}

// Rows in the order of the texts' bytes taken as signed values, a prefix first; each text one
// row however many transactions and days carry it.
TEST_F(ReportsByDescription, RowsInSignedByteOrder) {
    // As signed values, bytes from 0x80 up are negative: 0xC3 is -61 and 0x80 is -128. Texts
    // starting with them come before ASCII ones, and "a\x80" falls between "a" and "ab". The long
    // texts differ only after a common start, so a comparison that stops early would misplace
    // them.
    const std::vector<std::string> texts{"b", "ab", "a\x80", "a", "Z", "\xC3\xA9t\xC3\xA9", "",
                                         "Long common start x", "Long common start \x80",
                                         "Long common start", "Long common start \x80\x81"};
    for (size_t i = 0; i < texts.size(); ++i) {
        // The first payments run forward from 1 March and the second ones backward from 20 March,
        // so the order of days cannot pass for the order of texts.
        put(a, 0, 1.0 + double(i), day(2024, 3, 1 + int(i)), Extra().described(texts[i]));
        put(a, 0, 10, day(2024, 3, 20 - int(i)), Extra().described(texts[i]));
    }
    auto root = run(Reports::kExpenses);
    std::vector<std::string> order;
    for (const auto& c : root->children) {
        if (const auto* t = dynamic_cast<const Transaction*>(c->entry.get()))
            order.push_back(t->description.str());
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "", "\xC3\xA9t\xC3\xA9", "Long common start", "Long common start \x80",
                         "Long common start \x80\x81", "Long common start x", "Z", "a", "a\x80",
                         "ab", "b"}));
    // "ab" is at index 1: 1 + 1 from its first payment and 10 from its second.
    EXPECT_DOUBLE_EQ(amount(named(root, "ab")), 12);
    EXPECT_EQ(named(root, "ab")->pairCells.size(), 1u);  // both in March
}

TEST_F(ReportsByDescription, ATransferAsExpenseIncomeAndCashFlow) {
    put(a, b, 100, day(2024, 3, 5), Extra().described("Move"));
    const FilterList onlyA{FilterItem(a, FilterKind::kAccount)};
    EXPECT_DOUBLE_EQ(
        amount(named(run(Reports::kExpenses, RowsShown::kRelevant, kMarch1, kMarch31, 2, onlyA),
                     "Move")),
        100);
    EXPECT_TRUE(
        run(Reports::kIncome, RowsShown::kRelevant, kMarch1, kMarch31, 2, onlyA)->children.empty());
    // Between two selected accounts: flow 0, in expenses and income alike, with its quantity.
    for (int type : {Reports::kExpenses, Reports::kIncome, Reports::kCashFlow}) {
        SCOPED_TRACE(type);
        auto move = named(run(type), "Move");
        EXPECT_DOUBLE_EQ(amount(move), 0);
        EXPECT_DOUBLE_EQ(cell(move, C::kQuantity), 1);
    }
}

TEST_F(ReportsByDescription, PreviousIntervalAndShowAll) {
    const int32_t february1 = day(2024, 2, 1);
    const int32_t february29 = day(2024, 2, 29);
    // With February as the interval, January is the previous one. "Old" falls in it, "Now" in the
    // interval, "Later" after it and "Older" before both.
    put(a, 0, 9, day(2024, 1, 10), Extra().described("Old"));
    put(a, 0, 3, day(2024, 2, 10), Extra().described("Now"));
    put(a, 0, 4, day(2024, 3, 14), Extra().described("Later"));
    put(a, 0, 6, day(2023, 12, 10), Extra().described("Older"));

    // Without show all a description of the previous interval only is left out, totals too.
    auto kept = run(Reports::kCashFlow, RowsShown::kRelevant, february1, february29);
    ASSERT_EQ(kept->children.size(), 2u);  // Now and the total
    EXPECT_DOUBLE_EQ(cell(kept, C::kPreviousAmount), 0);

    auto all = run(Reports::kCashFlow, RowsShown::kAll, february1, february29);
    EXPECT_EQ(named(all, "Old")->unchecked, 1);
    // The previous columns are filled even though the row has nothing in the interval itself.
    EXPECT_DOUBLE_EQ(cell(named(all, "Old"), C::kPreviousAmount), -9);
    EXPECT_EQ(named(all, "Now")->unchecked, 0);
    for (const char* text : {"Later", "Older"}) {  // after the end day up to today; too early
        SCOPED_TRACE(text);
        // Rows with nothing in either interval still carry the full set of seven number columns,
        // as zeros, rather than no cells.
        EXPECT_EQ(named(all, text)->numberCells.size(), 7u);
        EXPECT_DOUBLE_EQ(amount(named(all, text)), 0);
        EXPECT_DOUBLE_EQ(cell(named(all, text), C::kPreviousAmount), 0);
    }
}

TEST_F(ReportsByDescription, BalanceStartsFromTheTotalsBeforeTheInterval) {
    put(a, 0, 50, day(2024, 1, 10), Extra().described("Rent"));
    put(a, 0, 50, day(2024, 3, 10), Extra().described("Rent"));
    auto rent = named(run(Reports::kBalance, RowsShown::kRelevant, day(2024, 2, 1)), "Rent");
    // January's payment enters as February's opening balance, {-50, 1}, and gets no cell of its
    // own; March adds the second payment to it. The whole map is compared, so a January cell would
    // fail.
    EXPECT_EQ(rent->pairCells, (NodeCells<std::pair<double, double>>{
                                   {2024 * 12 + 1, {-50, 1}}, {kMarch2024, {-100, 2}}}));
    EXPECT_DOUBLE_EQ(amount(rent), -100);
    EXPECT_DOUBLE_EQ(cell(rent, C::kPreviousAmount), -50);
}

// Day keys count from 1 January 1970, so 31 December 1969 is -1 and the next day is 0. Key 0 is an
// ordinary period here: treating it as "no period" would leave a gap in the carried balance.
TEST_F(ReportsByDescription, TheBalanceCarryFillsThePeriodOfKeyZero) {
    put(0, a, 10, day(1969, 12, 30), Extra().described("X"));
    auto x = named(run(Reports::kBalance, RowsShown::kRelevant, day(1969, 12, 31), day(1970, 1, 2),
                       Reports::kDay),
                   "X");
    EXPECT_EQ(x->pairCells, (NodeCells<std::pair<double, double>>{
                                {-1, {10, 1}}, {0, {10, 1}}, {1, {10, 1}}}));
}

// The report against its definition on a book of many descriptions over four months, in every
// sum mode, with and without the rows of other days: per description its interval's amount and
// quantity, its previous interval's, a period cell per month it has, signs of an expense report
// negated, shares of the rows' totals of their sign, prices from the totals, the left-out rows,
// the order of the texts and the total row. Amounts are quarters, so every sum is exact.
TEST_F(ReportsByDescription, EveryModeMatchesItsDefinitionOnABookOfManyTexts) {
    struct Put {
        std::string text;
        double amount;  // signed as the report counts it: below 0 spent, above 0 received
        double quantity;
        int32_t day;
    };
    std::vector<Put> puts;
    // A fixed seed makes the same book on each run. The calls to `next` share it, so adding,
    // removing or reordering one changes the data that follows.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        // Unsigned overflow wraps, which the generator relies on. The low 8 bits are dropped
        // because they repeat after few steps. The result lies in 0 to below - 1, so `below` must
        // not be 0.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    const std::vector<std::string> odd{"", "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9", "Rent",
                                       "rent", "A long description shared by many payments"};
    for (int i = 0; i < 400; ++i) {
        const uint32_t pick = next(90);
        // Picks 0 to 5 take an odd text and 6 to 89 a "Payee" one. With 400 draws from 90 texts,
        // many rows gather several transactions.
        std::string text = pick < odd.size() ? odd[pick] : "Payee " + std::to_string(pick);
        const double amount = 0.25 * (1 + next(4000));
        const bool received = next(3) == 0;
        // January to April 2024 has 31 + 29 + 31 + 30 = 121 days, so the offset runs from 0 to
        // 120.
        const int32_t on = day(2024, 1, 1) + static_cast<int32_t>(next(121));  // to 30 April
        const double quantity = 1 + next(3);
        if (received)
            put(0, a, amount, on, Extra().described(text).times(quantity));
        else
            put(a, 0, amount, on, Extra().described(text).times(quantity));
        puts.push_back({text, received ? amount : -amount, quantity, on});
    }
    const int32_t start = kMarch1;
    const int32_t end = kMarch31;
    const int32_t previousStart = day(2024, 2, 1);
    const int32_t today = day(2024, 3, 15);
    // The period keys come from the report's own function, so this test checks what each month
    // holds and not how a key is formed.
    auto monthOf = [](int32_t d) { return Reports::periodKeyOf(Reports::kMonth, d, 0); };
    for (int type : {Reports::kExpenses, Reports::kIncome, Reports::kCashFlow}) {
        for (RowsShown shown : {RowsShown::kRelevant, RowsShown::kAll}) {
            SCOPED_TRACE(std::to_string(type) + (shown == RowsShown::kAll ? " all" : ""));
            struct Expected {
                double amount = 0, quantity = 0, previousAmount = 0, previousQuantity = 0;
                bool now = false, before = false;
                std::map<int, std::pair<double, double>> periods;
            };
            std::map<std::string, Expected> byText;
            for (const Put& p : puts) {
                if ((type == Reports::kExpenses && p.amount > 0) ||
                    (type == Reports::kIncome && p.amount < 0))
                    continue;
                // With all rows shown there is no lower bound, so January's texts are listed too.
                // The upper bound is the later of today and the end, here 31 March, which leaves
                // April out in both modes.
                const bool listedDay = shown == RowsShown::kAll
                                           ? p.day <= std::max(today, end)
                                           : p.day >= previousStart && p.day <= end;
                if (!listedDay)
                    continue;
                // Creates the entry even if the day belongs to neither interval. Such a text, seen
                // only in January, must appear as a row of zeros when all rows are shown.
                Expected& e = byText[p.text];
                if (p.day >= start && p.day <= end) {
                    e.amount += p.amount;
                    e.quantity += p.quantity;
                    e.now = true;
                    auto& cell = e.periods[monthOf(p.day)];
                    cell.first += p.amount;
                    cell.second += p.quantity;
                } else if (p.day >= previousStart && p.day < start) {
                    e.previousAmount += p.amount;
                    e.previousQuantity += p.quantity;
                    e.before = true;
                }
            }
            // Both sums are kept as magnitudes. Dividing a negative amount by `negative` therefore
            // keeps its sign, and a divisor is above 0 whenever it is used.
            double positive = 0, negative = 0;
            for (const auto& [text, e] : byText) {
                (e.amount > 0 ? positive : negative) += std::abs(e.amount);
            }
            const double sign = type == Reports::kExpenses ? -1 : 1;
            auto root = run(type, shown);
            ASSERT_FALSE(root->children.empty());
            ASSERT_EQ(root->children.back()->kind, ReportRow::kTotal);
            std::vector<std::string> expectedOrder;
            for (const auto& [text, e] : byText) {
                // In the relevant mode this drops the texts found only in the previous interval.
                // Their amounts in the interval are 0, so the shares are the same with or without
                // them.
                if (shown == RowsShown::kAll || e.now || !e.before)
                    expectedOrder.push_back(text);
            }
            // The map orders its strings by unsigned bytes, which puts accented texts after ASCII
            // ones. The report's order is signed, and the explicit casts keep it so on platforms
            // where plain `char` is unsigned.
            std::sort(expectedOrder.begin(), expectedOrder.end(),
                      [](const std::string& x, const std::string& y) {
                          return std::lexicographical_compare(
                              x.begin(), x.end(), y.begin(), y.end(), [](char c, char d) {
                                  return static_cast<signed char>(c) < static_cast<signed char>(d);
                              });
                      });
            std::vector<std::string> order;
            // In order: amount, quantity, previous amount, previous quantity. They add up the rows
            // the report returned, so a left-out row must be missing from the total as well.
            double totals[4] = {0, 0, 0, 0};
            for (const auto& row : root->children) {
                if (row->kind == ReportRow::kTotal)
                    continue;
                const std::string text = RowCells::DisplayName(*row);
                order.push_back(text);
                SCOPED_TRACE(text);
                // An unexpected text adds an empty entry here instead of stopping the test; the
                // comparison of `order` after the loop then reports it.
                const Expected& e = byText[text];
                EXPECT_EQ(row->id, text.empty() ? 0 : static_cast<int64_t>(crc64(text)));
                EXPECT_EQ(row->unchecked, e.periods.empty() ? 1 : 0);
                const double shareOf =
                    e.amount > 0 ? e.amount / positive : (e.amount < 0 ? e.amount / negative : 0);
                // Quantities are never negated, only amounts, prices and shares. Adding 0.0 turns
                // the -0.0 that comes from -1 * 0 into a plain 0.
                NodeCells<double> cells{
                    {C::kPreviousAmount, sign * e.previousAmount + 0.0},
                    {C::kPreviousQuantity, e.previousQuantity},
                    {C::kPreviousPrice, e.previousQuantity > 0
                                            ? sign * e.previousAmount / e.previousQuantity + 0.0
                                            : 0},
                    {C::kQuantity, e.quantity},
                    {C::kAmount, sign * e.amount + 0.0},
                    {C::kPrice, e.quantity > 0 ? sign * e.amount / e.quantity + 0.0 : 0},
                    {C::kShare, sign * shareOf + 0.0}};
                EXPECT_EQ(row->numberCells, cells);
                NodeCells<std::pair<double, double>> periods;
                for (const auto& [key, cell] : e.periods)
                    periods[key] = {sign * cell.first + 0.0, cell.second};
                EXPECT_EQ(row->pairCells, periods);
                totals[0] += sign * e.amount;
                totals[1] += e.quantity;
                totals[2] += sign * e.previousAmount;
                totals[3] += e.previousQuantity;
            }
            // Catches missing, extra and repeated rows, which the checks inside the loop cannot
            // see on their own.
            EXPECT_EQ(order, expectedOrder);
            const auto& total = root->children.back();
            // Exact equality is possible because sums of quarters of this size have no rounding
            // error in a double.
            EXPECT_EQ(amount(total), totals[0]);
            EXPECT_EQ(cell(total, C::kQuantity), totals[1]);
            EXPECT_EQ(cell(total, C::kPreviousAmount), totals[2]);
            EXPECT_EQ(cell(total, C::kPreviousQuantity), totals[3]);
            EXPECT_EQ(cell(total, C::kPrice), totals[1] > 0 ? totals[0] / totals[1] : 0);
        }
    }
}

}  // namespace
}  // namespace moxel
