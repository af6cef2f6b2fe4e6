/*
 * Checks how RowCells orders and merges rows and where a row's shown name comes from. Sorting and
 * merging work on `children`; `visibleChildren` is a separate list that keeps its order until the
 * next ApplyFilter. A merge folds a row into the next one of the same kind with an equal name,
 * total rows excepted, adds the cells, then works out prices and shares from the new sums. It
 * comes in two forms, one given a comparison and one given a key, and two tests hold the second to
 * the results of the first.
 */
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

std::vector<std::string> namesOf(const Node::Children& rows) {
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
    // The entry's empty description wins over the row's own name: an empty text is no reason to
    // fall back.
    EXPECT_EQ(RowCells::DisplayName(transactionRow), "");  // an empty description

    EXPECT_EQ(RowCells::DisplayName(*named("Cards")), "Cards");
    auto template_ = named("Template", EntryType::kTemplateTransaction);
    EXPECT_EQ(RowCells::DisplayName(*template_), "Template");
    // A row whose entry is of another class shows its own name.
    auto odd = named("Own", EntryType::kAccount);
    // The kind says account while the entry is a Transaction. The name must not be read through
    // the wrong class, so the row's own name is used.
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
        // "b" and "B", like "A" and "a", compare as equal, so their order in this list decides.
        // Descending is therefore not the ascending result read backwards, which would give B, b,
        // a, A.
        Node::Children rows{named("b"), named("A"), named("a"), named("B")};
        RowCells::SortRows(rows, c.direction, compareFolded);
        EXPECT_EQ(namesOf(rows), c.sorted) << static_cast<int>(c.direction);
    }
}

TEST(RowCellsSortTest, SortChildrenSortsEveryLevelAndLeavesVisibleListsAlone) {
    auto root = named("", RowKind::kRoot);
    auto z = named("z");
    z->children = {named("y"), named("x")};
    root->children = {z, named("m")};
    // An empty text with no matcher lets all rows through, so the visible lists start as copies of
    // the current order: z before m.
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
    // The period cell repeats the amount and quantity, so sums of both kinds of cell can be
    // checked with the same numbers.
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

    // "Rent" goes into the later "rent", which keeps its name and its place after "Food": 30 + 60
    // = 90 for the amount, 3 + 2 = 5 for the quantity. Cells that only the absorbed row had, such
    // as the previous amount 8, move over as they are.
    RowCells::MergeSameNamedRows(*root, compareFolded);
    EXPECT_EQ(namesOf(root->children), (Names{"Food", "rent"}));
    // The surviving row changes its id to the checksum of the absorbed row's name, in that row's
    // spelling, so its old id 3 is gone. A row that took part in no merge keeps its id.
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
    // The rows fold one step at a time, Tax into TAX and TAX into tax, so the id comes from the
    // last name absorbed. The cell under 7 gathers 1 + 2 = 3 on the way, though the last row had
    // none.
    EXPECT_EQ(c->id, static_cast<int64_t>(crc64("TAX")));
}

TEST(RowCellsSortTest, TheKeyedMergeFoldsAsTheComparisonDoes) {
    const auto make = [] {
        auto root = named("", RowKind::kRoot);
        auto a = named("Tax", RowKind::kGroup, 1);
        auto food = named("Food", RowKind::kGroup, 2);
        auto b = named("TAX", RowKind::kGroup, 3);
        // Same name as its neighbours but another kind, so it stays a row of its own between them;
        // the overall balance row stays as well. Six rows become four: Food, the category tax, the
        // last tax and the total.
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

// The keyed merge against the comparing one over a table of lists, with a key that folds ASCII
// and one accented capital: the same rows, ids, marks and cells, sums to the last bit (the
// amounts are chosen so that adding them in another order gives other sums).
TEST(RowCellsSortTest, TheKeyedMergeMatchesTheComparingMergeOverATable) {
    const auto key = [](std::string_view name) {
        std::string folded;
        for (size_t i = 0; i < name.size(); ++i) {
            // The accented capital is two bytes, so the second is skipped. At the last byte substr
            // gives a single one, which cannot match.
            if (name.substr(i, 2) == "\xC3\x89") {  // É to é
                folded += "\xC3\xA9";
                ++i;
            } else {
                folded += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
            }
        }
        return folded;
    };
    // Built from the key itself, so both merges agree on which names are equal and a difference
    // has to come from the merging.
    const auto compare = [&key](std::string_view a, std::string_view b) {
        const std::string x = key(a);
        const std::string y = key(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    constexpr int64_t kTx = EntryType::kTransaction;
    constexpr int64_t kCat = EntryType::kCategory;
    constexpr int64_t kTotal = RowKind::kOverallBalance;
    struct Row {
        const char* name;
        int64_t kind;
        double amount;
        double quantity;
        bool share;
    };
    // In the first case the Tax amounts are 1e16, 1, 1 and -1e16. Added in list order they give 0,
    // since 1e16 + 1 rounds back to 1e16; with the two ones added first the result would be 2.
    // `left` pins the number of rows, so two merges that both skipped equal names cannot pass by
    // agreeing.
    const struct {
        const char* what;
        std::vector<Row> rows;
        size_t left;  // rows after the merge
    } cases[] = {
        {"equal but for case, far apart",
         {{"Tax", kTx, 1e16, 1, true},
          {"Food", kTx, 0.1, 0, true},
          {"TAX", kTx, 1, 2, true},
          {"tax", kTx, 1, 0, true},
          {"food", kTx, 0.2, 1, true},
          {"tAx", kTx, -1e16, 3, true}},
         2},
        {"accented letters",
         {{"\xC3\x89t\xC3\xA9", kTx, 0.1, 1, false},
          {"Ete", kTx, 0.7, 1, false},
          {"\xC3\xA9t\xC3\xA9", kTx, 0.2, 0, false},
          {"\xC3\x89T\xC3\x89", kTx, 0.3, 2, false},
          {"ete", kTx, 5, 0, false}},
         2},
        {"several kinds",
         {{"Rent", kTx, 3, 1, true},
          {"rent", kCat, 0.1, 1, true},
          {"RENT", kTx, -4, 0, true},
          {"Rent", kCat, 0.2, 2, true},
          {"rent", RowKind::kGroup, 9, 0, true},
          {"rEnt", kCat, 0.3, 0, true}},
         3},
        {"total rows stay",
         {{"Total", kTotal, 1, 0, false},
          {"total", kTotal, 2, 0, false},
          {"TOTAL", kTx, 3, 1, false},
          {"total", kTx, 4, 1, false}},
         3},
        {"shares of both signs recomputed",
         {{"Shop", kTx, -20, 0, true},
          {"Rent", kTx, 30, 1, true},
          {"shop", kTx, 50, 5, true},
          {"Pay", kTx, -60, 0, true},
          {"PAY", kTx, 15, 0, true}},
         3},
        {"nothing equal", {{"A", kTx, 1, 0, true}, {"B", kTx, 2, 0, true}}, 2},
    };
    for (const auto& c : cases) {
        // Merging changes rows in place, so each form gets a tree of its own with the same
        // content.
        const auto make = [&c] {
            auto root = named("", RowKind::kRoot);
            int64_t id = 0;
            for (const Row& r : c.rows) {
                auto row = named(r.name, r.kind, ++id);
                row->numberCells[kAmount] = r.amount;
                if (r.quantity > 0) {
                    row->numberCells[kQuantity] = r.quantity;
                    row->numberCells[kPrice] = r.amount / r.quantity;
                }
                if (r.share)
                    row->numberCells[kShare] = 0.5;
                // Three period tags in turn, so merged rows meet in some periods and not in
                // others: the Tax rows 1, 3, 4 and 6 fall under 1, 0, 1 and 0.
                row->pairCells[static_cast<int>(id % 3)] = {r.amount, r.quantity};
                root->children.push_back(row);
            }
            return root;
        };
        auto compared = make();
        RowCells::MergeSameNamedRows(*compared, compare);
        auto keyed = make();
        RowCells::MergeSameNamedRowsByKey(*keyed, key);
        ASSERT_EQ(keyed->children.size(), c.left) << c.what;
        ASSERT_EQ(namesOf(keyed->children), namesOf(compared->children)) << c.what;
        for (auto k = keyed->children.begin(), m = compared->children.begin();
             k != keyed->children.end(); ++k, ++m) {
            const std::string at = std::string(c.what) + ": " + (*k)->name;
            EXPECT_EQ((*k)->id, (*m)->id) << at;
            EXPECT_EQ((*k)->kind, (*m)->kind) << at;
            EXPECT_EQ((*k)->unchecked, (*m)->unchecked) << at;
            std::vector<std::pair<int32_t, double>> numbers[2];
            std::vector<std::pair<int32_t, std::pair<double, double>>> pairs[2];
            for (int side = 0; side < 2; ++side) {
                const Node& n = side == 0 ? **k : **m;
                for (const auto& [tag, value] : n.numberCells) numbers[side].emplace_back(tag, value);
                for (const auto& [tag, pair] : n.pairCells) pairs[side].emplace_back(tag, pair);
            }
            // Exact equality of doubles: the keyed merge has to add in the same order as the
            // other.
            EXPECT_EQ(numbers[0], numbers[1]) << at;
            EXPECT_EQ(pairs[0], pairs[1]) << at;
        }
    }
}

TEST(RowCellsSortTest, MergingRowsOfDifferentNamesOrKindsOrTotalRowsChangesNothing) {
    auto root = named("", RowKind::kRoot);
    auto group = named("Rent", RowKind::kGroup, 11);
    auto category = named("Rent", EntryType::kCategory, 12);
    // Two total rows with equal names and kinds: these are exempt from merging, while the two Rent
    // rows above them are kept apart by kind.
    auto total = named("rent", RowKind::kOverallBalance, 13);
    auto totalToo = named("RENT", RowKind::kOverallBalance, 14);
    auto other = named("Food", RowKind::kGroup, 15);
    root->children = {group, category, total, totalToo, other};
    RowCells::MergeSameNamedRows(*root, compareFolded);
    ASSERT_EQ(root->children.size(), 5u);
    int64_t id = 11;
    for (const auto& row : root->children) {
        EXPECT_EQ(row->id, id++);
        // No cell is created either; a row that took part in a merge would have gained an amount.
        EXPECT_TRUE(row->numberCells.empty());
    }
}

TEST(RowCellsSortTest, MergedRowsGetPricesSharesAndInactiveMarksFromTheirTotals) {
    auto root = named("", RowKind::kRoot);
    // Shares and prices as the report's completion left them: positive total 80, negative 20.
    auto refund = reportRow("Shop", 1, -20, 0);
    // The share of a negative amount is taken from the negative total: -20 of 20 gives -1.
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
    // Rent took part in no merge, yet its share moves from 30 / 80 to 30 / 60: the refund now lies
    // inside the shop row and the positive total has dropped from 80 to 60.
    EXPECT_EQ(rent->numberCells.at(kShare), 0.5);
    EXPECT_EQ(shop->unchecked, 0);  // it has the absorbed row's period cell now
}

}  // namespace
}  // namespace moxel
