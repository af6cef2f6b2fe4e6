#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CurrencyFixture.h"
#include "QueryStore.h"
#include "RowTestTools.h"
#include "base/Checksums.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::childAt;
using test::keysOf;
using test::QueryStore;
using test::RowKey;
using test::showAll;
namespace C = RegisterCell;

const int32_t kToday = QueryStore::kToday;
const int32_t kMarch1 = DayTime::fromDate(2024, 2, 1).days;

// A cash account in the display currency (2 decimals) and one in another currency, converting
// into it at 2; a category tree Home > Rent.
class RegisterRows : public ::testing::Test {
  protected:
    RegisterRows() {
        m.settings->formatter = std::make_shared<PlainFormatter>();
        display = m.currency(2);
        other = m.currency(2);
        m.currencies->setRate(other, display, 2.0, kToday - 1000);
        cash = m.addAccount("Cash", display);
        bank = m.addAccount("Bank", other);
        home = m.addCategory("Home");
        rent = m.addCategory("Rent", home);
    }

    int64_t put(int64_t source, int64_t destination, double amount, int32_t day,
                uint32_t ms = 12 * 3'600'000, uint8_t status = kStatusCleared,
                int64_t category = 0, const std::string& description = {}) {
        Transaction t = QueryStore::movement(source, destination, amount, day);
        t.date.ms = ms;
        t.state.status = status;
        t.categoryId = category;
        t.description = description;
        return m.put(t);
    }

    std::shared_ptr<Node> build(
        int64_t grouping, int32_t from = kMarch1, int32_t to = kToday + 60,
        IncomeAndExpenses incomeExpense = IncomeAndExpenses::kCombined,
        Transactions::TransferRows transfers = Transactions::TransferRows::kWithOthers,
        Transactions::DescriptionRows descriptions = Transactions::DescriptionRows::kFlat) {
        return m.transactions->buildViewRows(from, to, grouping, display, {}, incomeExpense,
                                             transfers, descriptions,
                                             Transactions::Placement::kByDate);
    }

    // Cells filled as the screens do after the build.
    void fill(const std::shared_ptr<Node>& root) {
        showAll(*root);
        m.transactions->fillRowCells(root, display);
    }

    QueryStore m;
    int64_t display = 0, other = 0, cash = 0, bank = 0, home = 0, rent = 0;
};

TEST_F(RegisterRows, DayGroupsWithTotalsSharesAndTheTotalRow) {
    const int64_t expense = put(cash, 0, 30.0, kMarch1, 9 * 3'600'000);
    const int64_t income = put(0, cash, 10.0, kMarch1, 14 * 3'600'000);
    const int64_t later = put(0, cash, 5.0, kMarch1 + 1);
    auto root = build(0);

    ASSERT_EQ(keysOf(*root), (std::vector<RowKey>{{RowKind::kDateGroup, 0},
                                                  {RowKind::kDateGroup, 0},
                                                  {RowKind::kTotalRow, 0}}));
    Node& first = childAt(*root, 0);
    EXPECT_EQ(keysOf(first), (std::vector<RowKey>{{EntryType::kTransaction, expense},
                                                   {EntryType::kTransaction, income}}));
    EXPECT_EQ(keysOf(childAt(*root, 1)), (std::vector<RowKey>{{EntryType::kTransaction, later}}));
    // The group carries the full date of its first transaction.
    EXPECT_DOUBLE_EQ(first.numberCells[C::kDate], DayTime::toDateTime(DayTime(kMarch1, 9 * 3'600'000)));
    EXPECT_EQ(m.transactions->rowSequence, 3);

    fill(root);
    EXPECT_DOUBLE_EQ(first.numberCells[C::kAmount], -20.0);
    EXPECT_DOUBLE_EQ(childAt(first, 0).numberCells[C::kShare], -1.0);
    EXPECT_DOUBLE_EQ(childAt(first, 1).numberCells[C::kShare], 1.0);
    EXPECT_EQ(childAt(first, 0).textCells[C::kShare].text, "100.0%");
    Node& total = childAt(*root, 2);
    EXPECT_DOUBLE_EQ(total.numberCells[C::kAmount], -15.0);
    EXPECT_EQ(total.textCells[C::kSourceAmount].text, "0.00");
    EXPECT_DOUBLE_EQ(root->numberCells[C::kAmount], -15.0);  // the total row not counted twice
    // Filling again on the same tree gives the same cells.
    const auto before = root->numberCells;
    fill(root);
    EXPECT_EQ(root->numberCells, before);

    // A list that hides its share column gets the same numbers without the percentages.
    auto hidden = build(0);
    showAll(*hidden);
    m.transactions->fillRowCells(hidden, display, false);
    Node& day = childAt(*hidden, 0);
    EXPECT_DOUBLE_EQ(childAt(day, 0).numberCells[C::kShare], -1.0);
    EXPECT_EQ(childAt(day, 0).textCells.count(C::kShare), 0u);
    EXPECT_EQ(hidden->numberCells, before);
    EXPECT_EQ(childAt(*hidden, 2).textCells[C::kSourceAmount].text, "0.00");
}

// The row sequence orders the rows of a day; the date shown stays the transaction's own.
TEST_F(RegisterRows, TheRowSequenceNeverChangesTheDateShown) {
    const uint32_t lastMs = 86'400'000 - 1;
    put(cash, 0, 1.0, kMarch1, lastMs);
    put(cash, 0, 2.0, kMarch1 + 1, lastMs);
    put(cash, 0, 3.0, kMarch1 + 1, lastMs);
    auto root = build(0);
    ASSERT_EQ(root->children.size(), 3u);  // two days and the total row
    Node& second = childAt(*root, 1);
    for (size_t i = 0; i < 2; ++i) {
        const Node& row = childAt(second, i);
        EXPECT_EQ(DayTime::fromDateTime(row.numberCells.at(C::kDate)),
                  DayTime(kMarch1 + 1, lastMs));
        EXPECT_DOUBLE_EQ(row.numberCells.at(C::kSequence), 1.0 + static_cast<double>(i));
    }
}

TEST_F(RegisterRows, TransactionRowCells) {
    Transaction t = QueryStore::movement(bank, 0, 10.0, kMarch1);
    t.setTax(2.0);
    t.assignQuantity(4.0);
    t.setAlternativeDate(DayTime(kMarch1 + 3, 0));
    const int64_t expense = m.put(t);
    const int64_t transfer = put(bank, cash, 10.0, kMarch1 + 1);
    auto root = build(0);
    const auto& e = childAt(childAt(*root, 0), 0).numberCells;
    EXPECT_DOUBLE_EQ(e.at(C::kAmount), -20.0);  // converted at 2
    EXPECT_DOUBLE_EQ(e.at(C::kTax), 4.0);       // so is the tax
    EXPECT_DOUBLE_EQ(e.at(C::kNet), -16.0);
    EXPECT_DOUBLE_EQ(e.at(C::kQuantity), 4.0);
    EXPECT_DOUBLE_EQ(e.at(C::kPrice), 2.5);
    EXPECT_DOUBLE_EQ(e.at(C::kSourceAmount), 20.0);
    EXPECT_EQ(e.count(C::kDestinationAmount), 0u);
    EXPECT_DOUBLE_EQ(e.at(C::kBalance), -20.0);
    EXPECT_DOUBLE_EQ(e.at(C::kAlternativeDate), DayTime::toDateTime(DayTime(kMarch1 + 3, 0)));
    EXPECT_DOUBLE_EQ(e.at(C::kModified),
                     static_cast<double>(m.transactions->get(expense).stamp() / 1'000'000'000));
    const auto& x = childAt(childAt(*root, 1), 0).numberCells;
    EXPECT_EQ(childAt(childAt(*root, 1), 0).id, transfer);
    EXPECT_DOUBLE_EQ(x.at(C::kAmount), -10.0);  // -20 out of the bank, +10 into cash
    EXPECT_DOUBLE_EQ(x.at(C::kQuantity), 1.0);
    EXPECT_DOUBLE_EQ(x.at(C::kTax), 0.0);
    EXPECT_EQ(x.count(C::kPrice), 0u);
}

// A group adds up taxes converted as its amounts are, not stored amounts of several currencies.
TEST_F(RegisterRows, AGroupsTaxIsConverted) {
    Transaction t = QueryStore::movement(bank, 0, 10.0, kMarch1);
    t.setTax(2.0);
    m.put(t);
    t = QueryStore::movement(cash, 0, 10.0, kMarch1);
    t.setTax(1.0);
    m.put(t);
    t = QueryStore::movement(0, bank, 30.0, kMarch1 + 1);
    t.setTax(3.0);
    m.put(t);
    auto root = build(0);
    fill(root);
    const Node& day = childAt(*root, 0);
    EXPECT_DOUBLE_EQ(day.numberCells.at(C::kAmount), -30.0);  // -20 - 10
    EXPECT_DOUBLE_EQ(day.numberCells.at(C::kTax), 4.0 + 1.0);
    EXPECT_DOUBLE_EQ(day.numberCells.at(C::kNet), -16.0 - 9.0);
    EXPECT_DOUBLE_EQ(childAt(*root, 1).numberCells.at(C::kNet), 60.0 - 6.0);  // an income
    EXPECT_DOUBLE_EQ(childAt(*root, 2).numberCells.at(C::kTax), 11.0);        // the total
}

// A figure converted without a recorded rate is marked: a row's amounts where one of its sides
// was, its balance where a currency without a rate holds other than 0, a split header's balance
// as its member's, and the amounts of a group or the total where a row they count was. A known
// rate (the bank's, and a recorded rate of 1) marks nothing.
TEST_F(RegisterRows, FiguresConvertedWithoutARateAreMarked) {
    const int64_t unrated = m.currency(2);
    const int64_t far = m.addAccount("Far", unrated);
    const int64_t par = m.currency(2);
    m.currencies->setRate(par, display, 1.0, kToday - 1000);
    const int64_t even = m.addAccount("Even", par);
    put(cash, 0, 30.0, kMarch1);
    put(0, bank, 10.0, kMarch1);
    put(0, even, 7.0, kMarch1);
    const int64_t a = put(0, far, 50.0, kMarch1 + 1, 1);
    const int64_t b = put(cash, 0, 1.0, kMarch1 + 1, 2);
    ASSERT_NE(m.transactions->makeGroup({a, b}, "Shopping"), 0);
    put(far, 0, 50.0, kMarch1 + 2);  // the far balance back at 0
    put(cash, 0, 5.0, kMarch1 + 3);

    constexpr int kAmounts = WithoutRate::kAmounts;
    constexpr int kBoth = WithoutRate::kAmounts | WithoutRate::kBalance;
    // A running total keeps what it took: every row from the first far one on.
    constexpr int kRunning = WithoutRate::kRunningTotal;
    struct Case {
        std::vector<size_t> path;
        int marks;
    };
    const auto marks = [](const Node& row) {
        const double* cell = row.numberCells.get(C::kWithoutRate);
        return cell ? static_cast<int>(*cell) : 0;
    };
    const Case cases[] = {
        {{0}, 0},
        {{0, 0}, 0},
        {{0, 1}, 0},
        {{0, 2}, 0},
        {{1}, kAmounts},
        {{1, 0}, kBoth},
        {{1, 0, 0}, kBoth | kRunning},
        {{1, 0, 1}, WithoutRate::kBalance | kRunning},
        {{2}, kAmounts},
        {{2, 0}, kAmounts | kRunning},
        {{3}, 0},
        {{3, 0}, kRunning},
        {{4}, kAmounts},
    };
    auto root = build(0);
    fill(root);
    for (const Case& c : cases) {
        Node* row = root.get();
        for (size_t i : c.path) row = &childAt(*row, i);
        EXPECT_EQ(marks(*row), c.marks) << ::testing::PrintToString(c.path);
    }
    // A search that leaves the far rows out leaves their marks out too.
    Node& day = childAt(*root, 1);
    day.visibleChildren.clear();
    m.transactions->fillRowCells(root, display);
    EXPECT_EQ(marks(day), 0);
    EXPECT_EQ(marks(childAt(*root, 4)), kAmounts);  // day 3 still counts

    m.currencies->setRate(unrated, display, 3.0, kToday - 1000);
    root = build(0);
    fill(root);
    for (const Case& c : cases) {
        Node* row = root.get();
        for (size_t i : c.path) row = &childAt(*row, i);
        EXPECT_EQ(marks(*row), 0) << ::testing::PrintToString(c.path);
    }
}

// Each marked figure keeps the currencies it took without a rate, and only those: a day's
// amounts those of its own rows, a balance those held at the time, a running total every one it
// took, also before the first day shown.
TEST_F(RegisterRows, EachMarkedFigureKeepsTheCurrenciesItTookWithoutARate) {
    const int64_t north = m.currency(2);
    const int64_t south = m.currency(2);
    const int64_t n = m.addAccount("North", north);
    const int64_t s = m.addAccount("South", south);
    put(0, n, 10.0, kMarch1);
    put(0, s, 5.0, kMarch1 + 1);
    put(n, 0, 10.0, kMarch1 + 2);  // North back at 0
    put(cash, 0, 1.0, kMarch1 + 3);
    put(0, bank, 2.0, kMarch1 + 3);  // a known rate names nothing

    using Set = std::set<int64_t>;
    const auto named = [&](const Node& row, int32_t tag) {
        const double* cell = row.numberCells.get(tag);
        const auto found =
            m.currencies->missingRateCurrencies(cell ? static_cast<uint32_t>(*cell) : 0);
        return Set(found.begin(), found.end());
    };
    struct Case {
        size_t day;
        Set amounts, balance, running;
    };
    const Case cases[] = {
        {0, {north}, {north}, {north}},
        {1, {south}, {north, south}, {north, south}},
        {2, {north}, {south}, {north, south}},
        {3, {}, {south}, {north, south}},
    };
    auto root = build(0);
    fill(root);
    for (const Case& c : cases) {
        const Node& day = childAt(*root, c.day);
        const Node& last = childAt(day, day.visibleChildren.size() - 1);
        EXPECT_EQ(named(day, C::kAmountsWithoutRate), c.amounts) << c.day;
        EXPECT_EQ(named(last, C::kBalanceWithoutRate), c.balance) << c.day;
        EXPECT_EQ(named(last, C::kRunningTotalWithoutRate), c.running) << c.day;
    }
    EXPECT_EQ(named(childAt(*root, 4), C::kAmountsWithoutRate), (Set{north, south}));  // total

    // From the third day on, the opening brings both into the running total.
    root = build(0, kMarch1 + 2);
    fill(root);
    const Node& first = childAt(childAt(*root, 0), 0);
    EXPECT_EQ(named(first, C::kRunningTotalWithoutRate), (Set{north, south}));
    EXPECT_EQ(named(first, C::kBalanceWithoutRate), (Set{south}));
}

TEST_F(RegisterRows, AwaitingApprovalGroupComesFirstWithItsRowsMarked) {
    const int64_t due = put(cash, 0, 4.0, kToday - 40, 0, kStatusUncleared);  // before the days
    const int64_t inside = put(cash, 0, 6.0, kToday - 1, 0, kStatusUncleared);
    const int64_t plain = put(cash, 0, 1.0, kToday - 1, 1);
    auto root = build(-2, kToday - 5, kToday);
    ASSERT_EQ(keysOf(*root), (std::vector<RowKey>{{RowKind::kAwaitingApprovalGroup, 0},
                                                  {RowKind::kDateGroup, 0},
                                                  {RowKind::kTotalRow, 0}}));
    Node& waiting = childAt(*root, 0);
    EXPECT_EQ(keysOf(waiting), (std::vector<RowKey>{{EntryType::kTransaction, due},
                                                     {EntryType::kTransaction, inside}}));
    EXPECT_DOUBLE_EQ(waiting.numberCells[C::kDate], DayTime::toDateTime(DayTime(kToday, 0)));
    EXPECT_EQ(childAt(waiting, 0).unchecked, 1);
    EXPECT_EQ(childAt(waiting, 0).numberCells.count(C::kBalance), 0u);
    EXPECT_DOUBLE_EQ(childAt(waiting, 0).numberCells[C::kAmount], -4.0);
    EXPECT_EQ(keysOf(childAt(*root, 1)), (std::vector<RowKey>{{EntryType::kTransaction, inside},
                                                               {EntryType::kTransaction, plain}}));
    // Not marked where the database counts uncleared transactions.
    EXPECT_EQ(childAt(childAt(*root, 1), 0).unchecked, 0);

    // Marked and left out of its day's totals where it leaves them out; counted in its group.
    m.setExcludeUncleared(true);
    root = build(-2, kToday - 5, kToday);
    fill(root);
    Node& day = childAt(*root, 1);
    EXPECT_EQ(childAt(day, 0).unchecked, 1);
    EXPECT_DOUBLE_EQ(day.numberCells[C::kAmount], -1.0);
    EXPECT_DOUBLE_EQ(childAt(day, 0).numberCells[C::kShare], 0.0);
    EXPECT_DOUBLE_EQ(childAt(*root, 0).numberCells[C::kAmount], -10.0);
    EXPECT_DOUBLE_EQ(childAt(*root, 2).numberCells[C::kAmount], -1.0);  // the group is no part
}

TEST_F(RegisterRows, IncomeExpenseAndTransferGroups) {
    const int64_t in = put(0, cash, 5.0, kMarch1);
    const int64_t out = put(cash, 0, 5.0, kMarch1);
    const int64_t gain = put(bank, cash, 1.0, kMarch1 + 1);  // -2 + 1: an expense by its amount
    FilterList onlyCash{FilterItem(cash, FilterKind::kAccount)};
    using Transfers = Transactions::TransferRows;
    auto byFlags = [&](IncomeAndExpenses incomeExpense, Transfers transfers,
                       const FilterList& filter) {
        return m.transactions->buildViewRows(kMarch1, kToday, 1, display, filter, incomeExpense,
                                             transfers, Transactions::DescriptionRows::kFlat,
                                             Transactions::Placement::kByDate);
    };
    constexpr auto kCombined = IncomeAndExpenses::kCombined;
    constexpr auto kSplit = IncomeAndExpenses::kSplit;
    struct Case {
        IncomeAndExpenses incomeExpense;
        Transfers transfers;
        std::vector<RowKey> top;
    } cases[] = {
        {kCombined, Transfers::kWithOthers, {{RowKind::kIncomeAndExpensesGroup, 0}}},
        {kSplit, Transfers::kWithOthers, {{RowKind::kIncomeGroup, 0}, {RowKind::kExpensesGroup, 0}, {RowKind::kTotalRow, 0}}},
        {kCombined, Transfers::kGrouped, {{RowKind::kIncomeAndExpensesGroup, 0}, {RowKind::kTransfersGroup, 0}, {RowKind::kTotalRow, 0}}},
        {kSplit, Transfers::kGrouped, {{RowKind::kIncomeGroup, 0}, {RowKind::kExpensesGroup, 0}, {RowKind::kTransfersGroup, 0}, {RowKind::kTotalRow, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.incomeExpense) << static_cast<int>(c.transfers));
        EXPECT_EQ(keysOf(*byFlags(c.incomeExpense, c.transfers, {})), c.top);
    }
    auto split = byFlags(kSplit, Transfers::kWithOthers, {});
    EXPECT_EQ(keysOf(childAt(*split, 0)), (std::vector<RowKey>{{EntryType::kTransaction, in}}));
    EXPECT_EQ(keysOf(childAt(*split, 1)), (std::vector<RowKey>{{EntryType::kTransaction, out},
                                                                {EntryType::kTransaction, gain}}));
    // Seen from the cash account alone the transfer brings money in.
    auto cashOnly = byFlags(kSplit, Transfers::kWithOthers, onlyCash);
    EXPECT_EQ(keysOf(childAt(*cashOnly, 0)), (std::vector<RowKey>{{EntryType::kTransaction, in},
                                                                   {EntryType::kTransaction, gain}}));
}

TEST_F(RegisterRows, ClassifierGroupsPlaceRowsUnderTheirCategoryPath) {
    const int64_t inRent = put(cash, 0, 1.0, kMarch1, 0, kStatusCleared, rent);
    const int64_t none = put(cash, 0, 2.0, kMarch1, 1, kStatusCleared, 0);
    const int64_t inHome = put(cash, 0, 3.0, kMarch1, 2, kStatusCleared, home);
    auto root = build(4);
    ASSERT_EQ(keysOf(*root), (std::vector<RowKey>{{RowKind::kIncomeAndExpensesGroup, 0}}));
    Node& group = childAt(*root, 0);
    EXPECT_EQ(keysOf(group), (std::vector<RowKey>{{EntryType::kCategory, home},
                                                   {EntryType::kTransaction, none}}));
    Node& homeRow = childAt(group, 0);
    EXPECT_EQ(keysOf(homeRow), (std::vector<RowKey>{{EntryType::kCategory, rent},
                                                     {EntryType::kTransaction, inHome}}));
    EXPECT_EQ(keysOf(childAt(homeRow, 0)), (std::vector<RowKey>{{EntryType::kTransaction, inRent}}));
    // Any other code: every row straight under its group.
    EXPECT_EQ(childAt(*build(5), 0).children.size(), 3u);
}

// A classifier's row stands among the transactions of its parent where its first transaction
// came, with or without description groups.
TEST_F(RegisterRows, ClassifierRowsStandAmongTransactionsWhereFirstMet) {
    const int64_t none1 = put(cash, 0, 1.0, kMarch1, 0, kStatusCleared, 0, "a");
    const int64_t home1 = put(cash, 0, 2.0, kMarch1, 1, kStatusCleared, home, "b");
    const int64_t inRent = put(cash, 0, 3.0, kMarch1, 2, kStatusCleared, rent, "c");
    const int64_t none2 = put(cash, 0, 4.0, kMarch1, 3, kStatusCleared, 0, "d");
    const int64_t home2 = put(cash, 0, 5.0, kMarch1, 4, kStatusCleared, home, "e");
    for (auto descriptions :
         {Transactions::DescriptionRows::kFlat, Transactions::DescriptionRows::kGrouped}) {
        SCOPED_TRACE(static_cast<int>(descriptions));
        auto root = build(4, kMarch1, kToday + 60, IncomeAndExpenses::kCombined,
                          Transactions::TransferRows::kWithOthers, descriptions);
        Node& group = childAt(*root, 0);
        EXPECT_EQ(keysOf(group), (std::vector<RowKey>{{EntryType::kTransaction, none1},
                                                      {EntryType::kCategory, home},
                                                      {EntryType::kTransaction, none2}}));
        Node& homeRow = childAt(group, 1);
        EXPECT_EQ(keysOf(homeRow), (std::vector<RowKey>{{EntryType::kTransaction, home1},
                                                        {EntryType::kCategory, rent},
                                                        {EntryType::kTransaction, home2}}));
        EXPECT_EQ(keysOf(childAt(homeRow, 1)),
                  (std::vector<RowKey>{{EntryType::kTransaction, inRent}}));
    }
}

TEST_F(RegisterRows, SplitGroupsShowOneHeaderRowWithTheMergedStatus) {
    const int64_t a = put(cash, 0, 1.0, kMarch1, 0, kStatusUncleared, rent);
    const int64_t b = put(cash, 0, 2.0, kMarch1, 1, kStatusReconciled, home);
    const int64_t split = m.transactions->makeGroup({a, b}, "Shopping");
    ASSERT_NE(split, 0);
    // makeGroup gives the members the first one's status; the second goes back to reconciled.
    Transaction second = m.transactions->get(b);
    second.state.status = kStatusReconciled;
    ASSERT_TRUE(m.store->updateEntry(second));
    m.setExcludeUncleared(true);

    for (int64_t grouping : {0, 1}) {
        SCOPED_TRACE(grouping);
        auto root = build(grouping);
        Node& group = childAt(*root, 0);
        ASSERT_EQ(keysOf(group), (std::vector<RowKey>{{EntryType::kSplit, split}}));
        Node& header = childAt(group, 0);
        EXPECT_EQ(keysOf(header), (std::vector<RowKey>{{EntryType::kTransaction, a},
                                                        {EntryType::kTransaction, b}}));
        EXPECT_EQ(static_cast<const Split&>(*header.entry).memberStatus, kStatusUncleared);
        EXPECT_EQ(header.unchecked, 1);
        fill(root);
        EXPECT_DOUBLE_EQ(header.numberCells[C::kAmount], -3.0);  // the marked member counts
        EXPECT_DOUBLE_EQ(group.numberCells[C::kAmount], 0.0);    // the marked header does not
    }
    // Under a classifier grouping each member goes under its own category.
    auto byCategories = build(4);
    Node& byCategory = childAt(*byCategories, 0);
    EXPECT_EQ(keysOf(byCategory), (std::vector<RowKey>{{EntryType::kCategory, home}}));
}

TEST_F(RegisterRows, MembersMeetTheirSplitHeaderWhereverTheyComeInTheList) {
    // Two splits whose members come interleaved, with a plain transaction between them; one
    // member of the second brings money in.
    const int64_t a = put(cash, 0, 1.0, kMarch1, 0);
    const int64_t b = put(cash, 0, 2.0, kMarch1, 1);
    const int64_t plain = put(cash, 0, 4.0, kMarch1, 2);
    const int64_t c = put(cash, 0, 3.0, kMarch1, 3);
    const int64_t d = put(0, cash, 5.0, kMarch1, 4);
    const int64_t first = m.transactions->makeGroup({a, c}, "First");
    const int64_t second = m.transactions->makeGroup({b, d}, "Second");
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    // Each header shows its newest member's date, and stands after the rows made before that
    // member: the rows stay in date order.
    auto inDateOrder = [](const Node& group) {
        std::vector<double> dates;
        for (const auto& row : group.children) {
            const double* date = row->numberCells.get(C::kDate);
            dates.push_back(date ? *date : NAN);
        }
        return std::is_sorted(dates.begin(), dates.end());
    };

    for (int64_t grouping : {0, 1}) {
        SCOPED_TRACE(grouping);
        auto root = build(grouping);
        Node& group = childAt(*root, 0);
        ASSERT_EQ(keysOf(group), (std::vector<RowKey>{{EntryType::kTransaction, plain},
                                                       {EntryType::kSplit, first},
                                                       {EntryType::kSplit, second}}));
        EXPECT_TRUE(inDateOrder(group));
        EXPECT_EQ(keysOf(childAt(group, 1)), (std::vector<RowKey>{{EntryType::kTransaction, a},
                                                                   {EntryType::kTransaction, c}}));
        EXPECT_EQ(keysOf(childAt(group, 2)), (std::vector<RowKey>{{EntryType::kTransaction, b},
                                                                   {EntryType::kTransaction, d}}));
    }
    // Income apart from expenses: a split with members in both has a header in each group.
    auto root = build(1, kMarch1, kToday + 60, IncomeAndExpenses::kSplit);
    ASSERT_EQ(keysOf(*root), (std::vector<RowKey>{{RowKind::kIncomeGroup, 0},
                                                   {RowKind::kExpensesGroup, 0},
                                                   {RowKind::kTotalRow, 0}}));
    Node& income = childAt(*root, 0);
    ASSERT_EQ(keysOf(income), (std::vector<RowKey>{{EntryType::kSplit, second}}));
    EXPECT_EQ(keysOf(childAt(income, 0)), (std::vector<RowKey>{{EntryType::kTransaction, d}}));
    Node& expenses = childAt(*root, 1);
    ASSERT_EQ(keysOf(expenses), (std::vector<RowKey>{{EntryType::kSplit, second},
                                                      {EntryType::kTransaction, plain},
                                                      {EntryType::kSplit, first}}));
    EXPECT_TRUE(inDateOrder(expenses));
    EXPECT_EQ(keysOf(childAt(expenses, 0)), (std::vector<RowKey>{{EntryType::kTransaction, b}}));
}

// A long register makes its split headers in memory of its own, from what it noted of the
// members as it made their rows: its headers read as a short register's, with the newest
// member's time and stamp, the split's creation and the merged status, texts and totals.
TEST_F(RegisterRows, LongRegistersMakeTheSplitHeadersShortOnesMake) {
    const int64_t a = put(cash, 0, 1.0, kMarch1, 1000, kStatusCleared, rent);
    const int64_t b = put(cash, 0, 2.0, kMarch1, 9000, kStatusCleared, home);
    const int64_t c = put(cash, 0, 4.0, kMarch1, 5000, kStatusCleared, home);
    const int64_t split = m.transactions->makeGroup({a, b, c}, "Shopping");
    ASSERT_NE(split, 0);
    Transaction reconciled = m.transactions->get(c);
    reconciled.state.status = kStatusReconciled;
    ASSERT_TRUE(m.store->updateEntry(reconciled));

    using namespace ColumnTag;
    const RowCells::FillOptions options{
        {kName, kDate, kTime, kQuantity, kAmount, kComment, kCategory, kPayee, kAccount,
         kSourceAmount, kDestinationAmount, kTax, kBalance, kStatus, kCreated},
        m.store,
        {m.settings, m.currencies, m.accounts, m.categories},
        display};
    // The header's cells but its share, which the rows around it change.
    struct Header {
        std::vector<std::pair<int32_t, double>> numbers;
        std::vector<std::pair<int32_t, std::string>> texts;
        uint8_t memberStatus;
        std::vector<int64_t> members;
        bool operator==(const Header&) const = default;
    };
    auto header = [&] {
        auto root = m.transactions->buildViewRows(
            kMarch1, kToday + 60, 1, display, {}, IncomeAndExpenses::kCombined,
            Transactions::TransferRows::kWithOthers, Transactions::DescriptionRows::kFlat,
            Transactions::Placement::kByDate, &options);
        fill(root);
        Header found{};
        for (const auto& row : childAt(*root, 0).children) {
            if (row->kind != EntryType::kSplit)
                continue;
            EXPECT_EQ(row->id, split);
            for (const auto& [tag, value] : row->numberCells)
                if (tag != C::kShare)
                    found.numbers.emplace_back(tag, value);
            for (const auto& [tag, cell] : row->textCells)
                if (tag != C::kShare)
                    found.texts.emplace_back(tag, cell.text);
            found.memberStatus = static_cast<const Split&>(*row->entry).memberStatus;
            for (const auto& member : row->children) found.members.push_back(member->id);
        }
        return found;
    };
    const Header few = header();
    for (int i = 0; i < 1200; ++i) put(cash, 0, 1.0, kMarch1 + 1 + i % 30);
    const Header many = header();
    EXPECT_EQ(many, few);
    EXPECT_GE(many.texts.size(), 10u);

    const std::map<int32_t, double> cells(many.numbers.begin(), many.numbers.end());
    const Split stored = m.splits->get(split);
    double modified = 0.0;
    for (int64_t id : {a, b, c})
        modified = std::max(modified,
                            static_cast<double>(m.transactions->get(id).stamp() / 1'000'000'000));
    EXPECT_DOUBLE_EQ(cells.at(C::kModified), modified);
    EXPECT_DOUBLE_EQ(cells.at(C::kCreated),
                     static_cast<double>(stored.createdStamp() / 1'000'000'000));
    EXPECT_DOUBLE_EQ(cells.at(C::kDate), DayTime::toDateTime(DayTime(kMarch1, 9000)));
    EXPECT_DOUBLE_EQ(cells.at(C::kAmount), -7.0);
    EXPECT_DOUBLE_EQ(cells.at(C::kBalance), -7.0);
    EXPECT_EQ(many.memberStatus, kStatusCleared);
    EXPECT_EQ(many.members, (std::vector<int64_t>{a, c, b}));
}

// A long register's rows share their key arrays, and read the cells a short register's rows
// read; narrowed by a search, sorted by a column and totalled, they come out as the short ones.
TEST_F(RegisterRows, LongRegistersRowsReadSortNarrowAndTotalAsShortOnes) {
    const int64_t far = m.addAccount("Far", m.currency(2));  // no rate to the display currency
    struct Made {
        int64_t source, destination;
        double amount;
        int64_t category;
        const char* description;
    };
    const Made made[] = {
        {cash, 0, 30.0, rent, "Rent for March, paid from the cash box"},
        {0, cash, 10.0, home, "Refund"},
        {bank, cash, 5.0, 0, "Moved to cash"},
        {far, 0, 7.0, rent, "Rent share abroad"},
        {0, far, 8.0, 0, "Income abroad, no rate to the shown currency"},
        {cash, 0, 2.5, home, "Lamp"},
    };
    std::vector<int64_t> ids;
    uint32_t ms = 1000;
    for (const Made& t : made)
        ids.push_back(put(t.source, t.destination, t.amount, kMarch1, ms += 1000, kStatusCleared,
                          t.category, t.description));

    using namespace ColumnTag;
    const RowCells::FillOptions options{
        {kName, kCategory, kDate, kAmount, kBalance, kAccount, kSourceAmount, kDestinationAmount},
        m.store,
        {m.settings, m.currencies, m.accounts, m.categories},
        display};
    struct Seen {
        std::map<int64_t, std::vector<std::pair<int32_t, double>>> numbers;
        std::map<int64_t, std::vector<std::pair<int32_t, std::string>>> texts;
        std::vector<std::pair<int32_t, double>> dayTotals;
        std::vector<int64_t> found, byAmount, byName;
        bool pooled = true;
    };
    const RowCells::TextMatcher contains = [](const std::string& filter, std::string_view text) {
        return text.find(filter) != std::string_view::npos;
    };
    const RowCells::TextCompare bytes = [](std::string_view a, std::string_view b) {
        return a.compare(b);
    };
    auto seen = [&] {
        auto root = m.transactions->buildViewRows(
            kMarch1, kToday + 60, 0, display, {}, IncomeAndExpenses::kCombined,
            Transactions::TransferRows::kWithOthers, Transactions::DescriptionRows::kFlat,
            Transactions::Placement::kByDate, &options);
        fill(root);
        Seen found;
        Node& day = *root->children.front();
        // The day's totals but its share of the whole, which the later rows change.
        for (const auto& [tag, value] : day.numberCells)
            if (tag != C::kShare)
                found.dayTotals.emplace_back(tag, value);
        for (const auto& row : day.children) {
            if (row->kind != EntryType::kTransaction)
                continue;
            found.pooled = found.pooled && row->numberCells.keysPooled() &&
                           row->textCells.keysPooled();
            for (const auto& [tag, value] : row->numberCells)
                found.numbers[row->id].emplace_back(tag, value);
            for (const auto& [tag, cell] : row->textCells)
                found.texts[row->id].emplace_back(tag, cell.text);
        }
        auto order = [&](int tag) {
            std::vector<Node::Ptr> rows = day.visibleChildren;
            RowCells::SortByColumn(rows, tag, SortOrder::kAscending, bytes);
            std::vector<int64_t> order;
            for (const auto& row : rows) order.push_back(row->id);
            return order;
        };
        found.byAmount = order(kAmount);
        found.byName = order(kName);
        RowCells::ApplyFilter(*root, 0, Favourites::kAll, "Rent", contains);
        for (const auto& row : day.visibleChildren) found.found.push_back(row->id);
        return found;
    };
    const Seen few = seen();
    EXPECT_FALSE(few.pooled);  // a short register's rows keep their own keys
    const size_t pooledBefore = PooledKeys::pooledKeys();
    for (int i = 0; i < 1200; ++i) put(cash, 0, 1.0 + i % 7, kMarch1 + 1 + i % 30);
    const Seen many = seen();
    EXPECT_TRUE(many.pooled);
    for (const auto& [id, numbers] : few.numbers) EXPECT_EQ(many.numbers.at(id), numbers) << id;
    for (const auto& [id, texts] : few.texts) EXPECT_EQ(many.texts.at(id), texts) << id;
    EXPECT_EQ(many.dayTotals, few.dayTotals);
    EXPECT_EQ(many.found, few.found);
    EXPECT_EQ(many.byAmount, few.byAmount);
    EXPECT_EQ(many.byName, few.byName);
    ASSERT_EQ(many.numbers.size(), std::size(made));
    EXPECT_EQ(many.found.size(), 2u);  // the two rent rows
    // Some 1,200 rows of a few kinds of flow (some 30,000 keys) share a few arrays.
    EXPECT_LT(PooledKeys::pooledKeys() - pooledBefore, 1000u);
}

TEST_F(RegisterRows, DescriptionGroupsAndScheduledOccurrences) {
    const int64_t rent1 = put(cash, 0, 1.0, kMarch1, 0, kStatusCleared, 0, "Rent");
    const int64_t food = put(cash, 0, 2.0, kMarch1, 1, kStatusCleared, 0, "Food");
    const int64_t rent2 = put(cash, 0, 3.0, kMarch1, 2, kStatusCleared, 0, "Rent");
    Schedule rule;
    rule.kind = kScheduleDaily;
    rule.dayNumber = 7;
    rule.hasEnd = true;
    rule.start = kToday + 1;
    rule.end = kToday + 20;
    const int64_t templateId =
        m.transactions->addTemplate(QueryStore::movement(cash, 0, 9.0, kToday), rule);
    auto root =
        build(0, kMarch1, kToday + 30, IncomeAndExpenses::kCombined,
              Transactions::TransferRows::kWithOthers, Transactions::DescriptionRows::kGrouped);
    Node& day = childAt(*root, 0);
    ASSERT_EQ(keysOf(day), (std::vector<RowKey>{{RowKind::kGroup, static_cast<int64_t>(crc64("Rent"))},
                                                 {EntryType::kTransaction, food}}));
    EXPECT_EQ(childAt(day, 0).name, "Rent");
    EXPECT_EQ(keysOf(childAt(day, 0)), (std::vector<RowKey>{{EntryType::kTransaction, rent1},
                                                             {EntryType::kTransaction, rent2}}));
    // Three future occurrences, each under its own day, as unsaved transactions.
    ASSERT_EQ(root->children.size(), 5u);
    for (size_t i = 1; i <= 3; ++i) {
        const Node& occurrence = childAt(childAt(*root, i), 0);
        EXPECT_EQ(occurrence.id, Scheduler::occurrenceId(templateId, kToday + 1 + 7 * static_cast<int32_t>(i - 1)));
        EXPECT_EQ(static_cast<const Transaction&>(*occurrence.entry).templateId(), templateId);
        EXPECT_TRUE(occurrence.stateNoted && occurrence.occurrence);
    }
}

// A list shows the check boxes from what the rows noted, without reading the transactions.
TEST_F(RegisterRows, RowsNoteTheStatusOfTheirTransactions) {
    const uint8_t statuses[] = {kStatusCleared, kStatusReconciled, kStatusUncleared};
    for (int day = 0; day < 3; ++day) put(cash, 0, 1.0, kMarch1 + day, 0, statuses[day]);
    auto root = build(1);
    ASSERT_EQ(root->children.size(), 1u);
    std::vector<uint8_t> noted;
    for (const auto& row : childAt(*root, 0).children) {
        EXPECT_TRUE(row->stateNoted);
        EXPECT_FALSE(row->occurrence);
        noted.push_back(row->status);
    }
    EXPECT_EQ(noted, std::vector<uint8_t>(std::begin(statuses), std::end(statuses)));
}

// A long register holds a row per transaction for as long as it is shown: a row keeps room for
// the cells its totals add later (the side it lacks) and no more, whatever its flow and whether
// its figures were converted without a rate.
TEST_F(RegisterRows, ARowKeepsRoomForTheCellsItsTotalsAddAndNoMore) {
    const int64_t far = m.addAccount("Far", m.currency(2));  // no rate to the display currency
    put(cash, 0, 30.0, kMarch1);
    put(0, cash, 10.0, kMarch1);
    put(bank, cash, 5.0, kMarch1);
    put(far, 0, 7.0, kMarch1);
    put(0, far, 8.0, kMarch1);
    put(far, bank, 9.0, kMarch1);
    auto root = build(0);
    fill(root);
    ASSERT_EQ(root->children.size(), 1u);
    const Node& day = childAt(*root, 0);
    ASSERT_EQ(day.children.size(), 6u);
    for (const auto& row : day.children) {
        EXPECT_EQ(row->numberCells.capacity(), row->numberCells.size()) << row->id;
        EXPECT_EQ(row->numberCells.count(C::kSourceAmount), 1u) << row->id;
        EXPECT_EQ(row->numberCells.count(C::kDestinationAmount), 1u) << row->id;
    }
}

// Before 1970 is a day like any other.
TEST_F(RegisterRows, TransactionsBefore1970EnterRowsAndBalances) {
    const int64_t old = put(0, cash, 100.0, -4000);
    const int64_t recent = put(cash, 0, 1.0, kMarch1);
    auto root = build(0, -5000, kToday);
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_EQ(childAt(childAt(*root, 0), 0).id, old);
    const Node& row = childAt(childAt(*root, 1), 0);
    EXPECT_EQ(row.id, recent);
    EXPECT_DOUBLE_EQ(row.numberCells.at(C::kBalance), 99.0);
    // A date group's day is its own, also with a time of day before 1899.
    const int32_t ancient = DayTime::fromDate(1850, 5, 1).days;
    put(cash, 0, 1.0, ancient, 20 * 3'600'000);
    put(cash, 0, 1.0, ancient, 21 * 3'600'000);
    EXPECT_EQ(childAt(*build(0, ancient, ancient), 0).children.size(), 2u);
}

class ReconciliationRows : public RegisterRows {
  protected:
    std::shared_ptr<Node> rows(
        int32_t toDay = kToday,
        Transactions::ReconciliationRows byDate = Transactions::ReconciliationRows::kByDate) {
        return m.transactions->buildReconciliationRows(cash, toDay, byDate);
    }
};

TEST_F(ReconciliationRows, LeadingReconciledRunMakesTheOpeningBalance) {
    put(0, cash, 100.0, -10, 0, kStatusReconciled);  // before 1970, reconciled
    put(cash, 0, 10.0, kMarch1, 0, kStatusReconciled);
    const int64_t cleared = put(cash, 0, 20.0, kMarch1, 1);
    const int64_t afterIt = put(cash, 0, 5.0, kMarch1 + 1, 0, kStatusReconciled);
    const int64_t uncleared = put(cash, 0, 1.0, kMarch1 + 1, 1, kStatusUncleared);
    put(cash, 0, 50.0, kToday + 1);  // after today: never included
    auto root = rows(kToday + 10);
    EXPECT_DOUBLE_EQ(root->numberCells[C::kBalance], 90.0);
    EXPECT_DOUBLE_EQ(root->numberCells[C::kAmount], 64.0);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(keysOf(childAt(*root, 0)), (std::vector<RowKey>{{EntryType::kTransaction, cleared}}));
    EXPECT_EQ(keysOf(childAt(*root, 1)), (std::vector<RowKey>{{EntryType::kTransaction, afterIt},
                                                               {EntryType::kTransaction, uncleared}}));
    EXPECT_EQ(childAt(childAt(*root, 1), 1).unchecked, 1);
    EXPECT_DOUBLE_EQ(childAt(childAt(*root, 0), 0).numberCells[C::kAmount], -20.0);

    // Without date groups the rows stand under the root; up to a day before the last ones.
    EXPECT_EQ(keysOf(*rows(kMarch1, Transactions::ReconciliationRows::kFlat)),
              (std::vector<RowKey>{{EntryType::kTransaction, cleared}}));
}

TEST_F(ReconciliationRows, AllReconciledLeavesNoRows) {
    put(0, cash, 10.0, kMarch1, 0, kStatusReconciled);
    put(cash, 0, 4.0, kMarch1 + 1, 0, kStatusReconciled);
    auto root = rows();
    EXPECT_TRUE(root->children.empty());
    EXPECT_DOUBLE_EQ(root->numberCells[C::kBalance], 6.0);
    EXPECT_DOUBLE_EQ(root->numberCells[C::kAmount], 6.0);
}

}  // namespace
}  // namespace moxel
