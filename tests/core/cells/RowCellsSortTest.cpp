#include <gtest/gtest.h>

#include "RowFixture.h"
#include "base/Checksums.h"
#include "plans/Budget.h"

namespace moxel {
namespace {

using namespace ColumnTag;
using test::compareFolded;

Node::Ptr named(const std::string& name, int64_t kind = RowKind::kGroup, int64_t id = 0) {
    auto row = std::make_shared<Node>(kind, id);
    row->name = name;
    return row;
}

std::vector<std::string> namesOf(const std::list<Node::Ptr>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(RowCells::DisplayName(*row));
    return names;
}

using Names = std::vector<std::string>;

TEST(RowCellsSortTest, DisplayNamesComeFromTheEntryOrTheRow) {
    auto account = std::make_shared<Account>();
    account->accountName = "Bank";
    auto accountRow = std::make_shared<Node>(account);
    accountRow->name = "ignored";
    EXPECT_EQ(RowCells::DisplayName(*accountRow), "Bank");
    account->accountName = "Savings";  // read afresh, no rebuild of the row
    EXPECT_EQ(RowCells::DisplayName(*accountRow), "Savings");

    auto budget = std::make_shared<Budget>();
    budget->title = "Food budget";
    EXPECT_EQ(RowCells::DisplayName(Node(budget)), "Food budget");

    auto transaction = std::make_shared<Transaction>();
    Node transactionRow(transaction);
    transactionRow.name = "ignored";
    EXPECT_EQ(RowCells::DisplayName(transactionRow), "");  // an empty description

    EXPECT_EQ(RowCells::DisplayName(*named("Cards")), "Cards");
    auto template_ = named("Template", EntryType::kTemplateTransaction);
    EXPECT_EQ(RowCells::DisplayName(*template_), "Template");
    // A row whose entry is of another class shows its own name.
    auto odd = named("Own", EntryType::kAccount);
    odd->entry = std::make_shared<Transaction>();
    EXPECT_EQ(RowCells::DisplayName(*odd), "Own");
}

TEST(RowCellsSortTest, EqualNamesKeepTheirOrderInBothDirections) {
    const struct {
        SortOrder direction;
        Names sorted;
    } cases[] = {
        {SortOrder::kAscending, {"A", "a", "b", "B"}},
        {SortOrder::kDescending, {"b", "B", "A", "a"}},
    };
    for (const auto& c : cases) {
        std::list<Node::Ptr> rows{named("b"), named("A"), named("a"), named("B")};
        RowCells::SortRows(rows, c.direction, compareFolded);
        EXPECT_EQ(namesOf(rows), c.sorted) << static_cast<int>(c.direction);
    }
}

TEST(RowCellsSortTest, SortChildrenSortsEveryLevelAndLeavesVisibleListsAlone) {
    auto root = named("", RowKind::kRoot);
    auto z = named("z");
    z->children = {named("y"), named("x")};
    root->children = {z, named("m")};
    RowCells::ApplyFilter(*root, 0, Favourites::kAll, "", nullptr);
    RowCells::SortChildren(*root, SortOrder::kAscending, compareFolded);
    EXPECT_EQ(namesOf(root->children), (Names{"m", "z"}));
    EXPECT_EQ(namesOf(z->children), (Names{"x", "y"}));
    EXPECT_EQ(RowCells::DisplayName(*root->visibleChildren.front()), "z");
    RowCells::ApplyFilter(*root, 0, Favourites::kAll, "", nullptr);
    EXPECT_EQ(RowCells::DisplayName(*root->visibleChildren.front()), "m");
}

// A report row with an amount, a quantity and one period cell.
Node::Ptr reportRow(const std::string& name, int64_t id, double amount, double quantity) {
    auto row = named(name, EntryType::kTransaction, id);
    row->numberCells[kAmount] = amount;
    row->numberCells[kQuantity] = quantity;
    row->pairCells[202401] = {amount, quantity};
    return row;
}

TEST(RowCellsSortTest, MergingFoldsEqualNamesIntoTheLaterRow) {
    auto root = named("", RowKind::kRoot);
    auto rent = reportRow("Rent", 1, 30, 3);
    rent->pairCells[202402] = {5, 1};  // a period only the absorbed row has
    rent->numberCells[kPreviousAmount] = 8;
    auto food = reportRow("Food", 2, 10, 1);
    auto rentLower = reportRow("rent", 3, 60, 2);
    root->children = {rent, food, rentLower};

    RowCells::MergeSameNamedRows(*root, compareFolded);
    EXPECT_EQ(namesOf(root->children), (Names{"Food", "rent"}));
    EXPECT_EQ(rentLower->id, static_cast<int64_t>(crc64("Rent")));
    EXPECT_EQ(rentLower->numberCells.at(kAmount), 90);
    EXPECT_EQ(rentLower->numberCells.at(kQuantity), 5);
    EXPECT_EQ(rentLower->numberCells.at(kPreviousAmount), 8);
    EXPECT_EQ(rentLower->pairCells.at(202401), (std::pair<double, double>{90, 5}));
    EXPECT_EQ(rentLower->pairCells.at(202402), (std::pair<double, double>{5, 1}));
    EXPECT_EQ(food->id, 2);
}

TEST(RowCellsSortTest, ThreeEqualNamesEndInTheLastWithTheMiddleNamesChecksum) {
    auto root = named("", RowKind::kRoot);
    auto a = named("Tax");
    auto b = named("TAX");
    auto c = named("tax");
    a->numberCells[7] = 1;
    b->numberCells[7] = 2;
    c->pairCells[1] = {3, 4};
    root->children = {a, b, c};
    RowCells::MergeSameNamedRows(*root, compareFolded);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(c->numberCells.at(7), 3);
    EXPECT_EQ(c->numberCells.at(kAmount), 0);  // always there afterwards
    EXPECT_EQ(c->id, static_cast<int64_t>(crc64("TAX")));
}

TEST(RowCellsSortTest, TheKeyedMergeFoldsAsTheComparisonDoes) {
    const auto make = [] {
        auto root = named("", RowKind::kRoot);
        auto a = named("Tax", RowKind::kGroup, 1);
        auto food = named("Food", RowKind::kGroup, 2);
        auto b = named("TAX", RowKind::kGroup, 3);
        auto category = named("tax", EntryType::kCategory, 4);
        auto c = named("tax", RowKind::kGroup, 5);
        auto total = named("food", RowKind::kOverallBalance, 6);
        a->numberCells = {{kAmount, 1}, {kShare, 0.1}};
        b->numberCells = {{kAmount, 2}, {kQuantity, 2}};
        c->pairCells[1] = {3, 4};
        food->numberCells = {{kAmount, 7}, {kShare, 0.7}};
        root->children = {a, food, b, category, c, total};
        return root;
    };
    auto compared = make();
    RowCells::MergeSameNamedRows(*compared, compareFolded);
    auto keyed = make();
    RowCells::MergeSameNamedRowsByKey(*keyed, [](std::string_view name) {
        std::string folded(name);
        for (char& ch : folded)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return folded;
    });
    ASSERT_EQ(namesOf(keyed->children), namesOf(compared->children));
    for (auto k = keyed->children.begin(), c = compared->children.begin();
         k != keyed->children.end(); ++k, ++c) {
        EXPECT_EQ((*k)->id, (*c)->id);
        EXPECT_EQ((*k)->unchecked, (*c)->unchecked);
        auto numbersOf = [](const auto& cells) {
            std::vector<std::pair<int32_t, double>> out;
            for (const auto& [tag, value] : cells) out.emplace_back(tag, value);
            return out;
        };
        EXPECT_EQ(numbersOf((*k)->numberCells), numbersOf((*c)->numberCells));
        EXPECT_EQ((*k)->pairCells.size(), (*c)->pairCells.size());
    }
}

TEST(RowCellsSortTest, MergingRowsOfDifferentNamesOrKindsOrTotalRowsChangesNothing) {
    auto root = named("", RowKind::kRoot);
    auto group = named("Rent", RowKind::kGroup, 11);
    auto category = named("Rent", EntryType::kCategory, 12);
    auto total = named("rent", RowKind::kOverallBalance, 13);
    auto totalToo = named("RENT", RowKind::kOverallBalance, 14);
    auto other = named("Food", RowKind::kGroup, 15);
    root->children = {group, category, total, totalToo, other};
    RowCells::MergeSameNamedRows(*root, compareFolded);
    ASSERT_EQ(root->children.size(), 5u);
    int64_t id = 11;
    for (const auto& row : root->children) {
        EXPECT_EQ(row->id, id++);
        EXPECT_TRUE(row->numberCells.empty());
    }
}

TEST(RowCellsSortTest, MergedRowsGetPricesSharesAndInactiveMarksFromTheirTotals) {
    auto root = named("", RowKind::kRoot);
    // Shares and prices as the report's completion left them: positive total 80, negative 20.
    auto refund = reportRow("Shop", 1, -20, 0);
    refund->numberCells[kShare] = -1;
    refund->numberCells[kPrice] = 0;
    refund->numberCells[kPreviousAmount] = 12;
    refund->numberCells[kPreviousQuantity] = 2;
    refund->numberCells[kPreviousPrice] = 6;
    auto shop = named("shop", EntryType::kTransaction, 2);
    shop->numberCells = {{kAmount, 50},       {kQuantity, 5},       {kPrice, 10},
                         {kShare, 50.0 / 80}, {kPreviousAmount, 0}, {kPreviousQuantity, 0},
                         {kPreviousPrice, 0}};
    shop->unchecked = 1;  // no period cell of its own
    auto rent = reportRow("Rent", 3, 30, 1);
    rent->numberCells[kShare] = 30.0 / 80;
    rent->numberCells[kPrice] = 30;
    root->children = {refund, shop, rent};

    RowCells::MergeSameNamedRows(*root, compareFolded);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_EQ(shop->numberCells.at(kAmount), 30);
    EXPECT_EQ(shop->numberCells.at(kPrice), 6);          // 30 / 5, not 0 + 10
    EXPECT_EQ(shop->numberCells.at(kPreviousPrice), 6);  // 12 / 2
    EXPECT_EQ(shop->numberCells.at(kShare), 0.5);        // 30 of the new positive total 60
    EXPECT_EQ(rent->numberCells.at(kShare), 0.5);
    EXPECT_EQ(shop->unchecked, 0);  // it has the absorbed row's period cell now
}

}  // namespace
}  // namespace moxel
