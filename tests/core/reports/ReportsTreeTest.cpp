/*
 * Checks how a report tree is finished once its rows hold their own amounts, and how those amounts
 * are gathered. completeTree adds children into parents, derives prices and shares, adds a row for
 * a parent's own amounts and can drop rows without values; flipSigns then turns the amounts over.
 * Both change the nodes they are given, so the tests build small trees by hand and read the same
 * nodes afterwards. The last test compares the two tally steps, countInto and writeInto, with a
 * direct count into a row.
 */
#include <gtest/gtest.h>

#include "accounts/Category.h"
#include "reports/ReportCells.h"
#include "reports/Reports.h"

namespace moxel {
namespace {

namespace C = ReportColumn;

// The period cell repeats the row's amount and quantity under the key. Having one is also what
// earns a parent its own-amounts row.
Node::Ptr leaf(int64_t id, double amount, double quantity, int key) {
    auto row = std::make_shared<Node>(406, id);
    row->numberCells[C::kAmount] = amount;
    row->numberCells[C::kQuantity] = quantity;
    row->pairCells[key] = {amount, quantity};
    return row;
}

// Uses at(), so a row that was given no share throws and fails the test instead of reading as 0.
double share(const Node::Ptr& row) {
    return row->numberCells.at(C::kShare);
}

TEST(ReportsTree, CompletionSumsChildrenAndShowsTheParentsOwnAmountsAsARow) {
    // The negative pass shows that shares keep the sign of the amount: -30 of -100 gives -0.3, not
    // 0.3.
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        auto parent = leaf(1, 10 * sign, 1, 7);
        auto a = leaf(2, 30 * sign, 3, 7);
        auto b = leaf(3, 60 * sign, 0, 7);
        parent->children = {a, b};
        auto root = std::make_shared<Node>(0, 0);
        root->children = {parent};

        Reports::completeTree(root, RowsShown::kRelevant);
        // The parent's own 10 joins the children's 30 and 60. Quantities add up to 1 + 3 + 0 = 4,
        // and the price is the total amount over the total quantity, 100 / 4 = 25.
        EXPECT_DOUBLE_EQ(parent->numberCells.at(C::kAmount), 100 * sign);
        EXPECT_DOUBLE_EQ(parent->numberCells.at(C::kQuantity), 4);
        EXPECT_DOUBLE_EQ(parent->numberCells.at(C::kPrice), 25 * sign);
        EXPECT_EQ(parent->pairCells.at(7), std::make_pair(100 * sign, 4.0));
        ASSERT_EQ(parent->children.size(), 3u);
        // The own-amounts row comes last, with the parent's kind and id 0. It keeps the 10 the
        // parent had before summing, so the children's shares, 0.3, 0.6 and 0.1, still make up the
        // whole.
        const Node::Ptr own = parent->children.back();
        EXPECT_EQ(own->kind, 406);
        EXPECT_EQ(own->id, 0);
        ASSERT_TRUE(std::dynamic_pointer_cast<Category>(own->entry));
        EXPECT_DOUBLE_EQ(own->numberCells.at(C::kAmount), 10 * sign);
        EXPECT_EQ(own->pairCells.at(7), std::make_pair(10 * sign, 1.0));
        EXPECT_DOUBLE_EQ(share(a), 0.3 * sign);
        EXPECT_DOUBLE_EQ(share(b), 0.6 * sign);
        EXPECT_DOUBLE_EQ(share(own), 0.1 * sign);
        // A quantity of 0 gives a price of 0 instead of a division by zero.
        EXPECT_DOUBLE_EQ(b->numberCells.at(C::kPrice), 0);
        // The root totals the tree and has no own-amounts row (no own period cell).
        EXPECT_DOUBLE_EQ(root->numberCells.at(C::kAmount), 100 * sign);
        EXPECT_EQ(root->children.size(), 1u);
        EXPECT_EQ(root->unchecked, 0);
    }
}

TEST(ReportsTree, SharesOfBothSignsAndLeavesWithoutOwnRows) {
    auto parent = std::make_shared<Node>(406, 1);
    auto plus = leaf(2, 80, 1, 1);
    auto minus = leaf(3, -20, 1, 1);
    auto zero = leaf(4, 0, 1, 1);
    parent->children = {plus, minus, zero};
    Reports::completeTree(parent, RowsShown::kAll);
    // Each share is measured against the siblings of the same sign: 80 of 80 is 1 and -20 of 20 is
    // -1. Against the net total of 60 the first would be above 1.
    EXPECT_DOUBLE_EQ(share(plus), 1);
    EXPECT_DOUBLE_EQ(share(minus), -1);
    EXPECT_DOUBLE_EQ(share(zero), 0);
    EXPECT_EQ(parent->children.size(), 3u);  // no own cells: no own-amounts row
    EXPECT_TRUE(plus->children.empty());     // a leaf gets none either
}

TEST(ReportsTree, DroppingRowsWithoutValues) {
    auto parent = leaf(1, 5, 1, 3);
    auto empty = std::make_shared<Node>(406, 2);
    auto previousOnly = std::make_shared<Node>(406, 3);
    previousOnly->numberCells[C::kPreviousAmount] = 7;
    previousOnly->numberCells[C::kPreviousQuantity] = 2;
    parent->children = {empty, previousOnly};

    // Completion changes the child list of the node it gets, so the kAll pass works on a copy and
    // leaves the parent's list as it was for the kRelevant pass.
    auto kept = std::make_shared<Node>(*parent);
    Reports::completeTree(kept, RowsShown::kAll);
    EXPECT_EQ(kept->children.size(), 3u);  // both kept, then the own-amounts row
    EXPECT_EQ(kept->children.front()->unchecked, 1);

    Reports::completeTree(parent, RowsShown::kRelevant);
    // What remains is previousOnly and the own-amounts row. A value for the previous period is
    // enough to keep a row, though with no current amount it comes out with unchecked at 1. Its
    // previous price is 7 / 2 = 3.5.
    ASSERT_EQ(parent->children.size(), 2u);
    EXPECT_EQ(parent->children.front(), previousOnly);
    EXPECT_EQ(previousOnly->unchecked, 1);
    EXPECT_DOUBLE_EQ(previousOnly->numberCells.at(C::kPreviousPrice), 3.5);
    EXPECT_DOUBLE_EQ(parent->numberCells.at(C::kPreviousAmount), 7);

    // A parent whose children are all dropped keeps its own cells and gets no own-amounts row.
    auto alone = leaf(1, 5, 1, 3);
    alone->children = {std::make_shared<Node>(406, 2)};
    Reports::completeTree(alone, RowsShown::kRelevant);
    EXPECT_TRUE(alone->children.empty());
    EXPECT_DOUBLE_EQ(alone->numberCells.at(C::kAmount), 5);
}

TEST(ReportsTree, ADeepChainCompletesWithoutRecursion) {
    auto root = std::make_shared<Node>(0, 0);
    Node* last = root.get();
    // A call per level could exhaust the stack at this depth. Each row brings an amount of 1, so
    // the root must total 100,000 before the flip; the own-amounts rows added on the way must not
    // count twice.
    for (int i = 1; i <= 100'000; ++i) {
        auto row = leaf(i, 1, 1, 0);
        last->children.push_back(row);
        last = row.get();
    }
    Reports::completeTree(root, RowsShown::kRelevant);
    Reports::flipSigns(root);
    EXPECT_DOUBLE_EQ(root->numberCells.at(C::kAmount), -100'000);
}

TEST(ReportsTree, FlipSignsKeepsQuantities) {
    auto row = std::make_shared<Node>(406, 1);
    row->numberCells = {
        {C::kAmount, -12.5}, {C::kQuantity, 3}, {C::kPreviousQuantity, 2}, {C::kPreviousAmount, 0}};
    row->pairCells[5] = {-12.5, 3};
    // Copied before the child is attached, so the child is a leaf with the same cells and shows
    // that the flip reaches below the top row.
    auto child = std::make_shared<Node>(*row);
    row->children = {child};
    Reports::flipSigns(row);
    for (const Node::Ptr& r : {row, child}) {
        EXPECT_EQ(r->numberCells, (NodeCells<double>{{C::kAmount, 12.5},
                                                     {C::kQuantity, 3},
                                                     {C::kPreviousQuantity, 2},
                                                     {C::kPreviousAmount, 0}}));
        EXPECT_EQ(r->pairCells.at(5), std::make_pair(12.5, 3.0));
    }
}

// A tally keeps its period cells apart as cells counted straight into the row would be, also
// when a key comes back after later ones (the walks bring them in order, nothing else promises
// it).
TEST(ReportsTree, ATallyWritesTheCellsOfCountingIntoTheRow) {
    const std::vector<std::vector<int>> orders = {
        {}, {5}, {5, 5, 7, 9}, {5, 5, 7, 3, 7, 9, 3}, {9, 8, 7, 7, 8, 12, 1}};
    for (const auto& keys : orders) {
        for (const int reportType : {Reports::kCashFlow, Reports::kBalance}) {
            // The days run from 40 in steps of 25, so the first three transactions (40, 65, 90)
            // fall before day 100 and the later ones inside the span.
            const reportcells::Span span(100, 200, reportType);
            reportcells::Tally tally;
            tally.row = std::make_shared<Node>(406, 1);
            Node expected(406, 1);
            int32_t day = 40;
            double amount = 1.5;
            for (const int key : keys) {
                reportcells::countInto(tally, amount, 1, day, key, span);
                auto& cells = expected.numberCells;
                if (day < span.startDay && (span.balanceMode || day >= span.previousStart)) {
                    cells[C::kPreviousAmount] += amount;
                    cells[C::kPreviousQuantity] += 1;
                }
                if (day <= span.endDay && (span.balanceMode || day >= span.startDay)) {
                    cells[C::kAmount] += amount;
                    cells[C::kQuantity] += 1;
                    auto& cell = expected.pairCells[key];
                    // In balance mode a period's cell is the running total so far, and a later
                    // transaction of the same key overwrites it: amounts 1.5 and -1.875 under key
                    // 5 leave {-0.375, 2}. Otherwise the cell sums just its own period's
                    // transactions.
                    if (span.balanceMode)
                        cell = {cells[C::kAmount], cells[C::kQuantity]};
                    else
                        cell = {cell.first + amount, cell.second + 1};
                }
                day += 25;
                // Alternating signs and growing sizes make a misplaced amount visible. The values
                // are exact in binary, so the strict comparisons below don't hang on the order of
                // adding.
                amount *= -1.25;
            }
            reportcells::writeInto(tally, span);
            // With no keys the expected row has no cells, so writeInto must not leave zeros behind
            // for an empty tally.
            EXPECT_EQ(tally.row->numberCells, expected.numberCells);
            EXPECT_EQ(tally.row->pairCells, expected.pairCells);
        }
    }
}

}  // namespace
}  // namespace moxel
