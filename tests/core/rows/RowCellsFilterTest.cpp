/*
 * Builds small trees of Node rows by hand and checks how RowCells filters, compares, sorts and
 * searches them. ApplyFilter reads the children lists and writes its result to visibleChildren, so
 * the full tree stays intact under the visible one. SortVisibleByColumn reorders the visible lists
 * and so needs a filter run first, whereas FindById, CollectIds and RowIndex also work on trees
 * that were never filtered. Compare orders two rows under a column, and the sort tests hold
 * SortByColumn to that order, with rows such as those of kind -6 staying in their slots.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RowFixture.h"
#include "rows/RowIndex.h"

namespace moxel {
namespace {

using namespace ColumnTag;
using test::compareFolded;

// The name goes into the kName text cell, which the matcher and the sorts read, and not into
// Node::name. An empty name adds no cell at all.
Node::Ptr row(int64_t kind, int64_t id, const std::string& name = "") {
    auto r = std::make_shared<Node>(kind, id);
    if (!name.empty())
        r->textCells[kName].text = name;
    return r;
}

// Appends to what the parent already holds and returns that same parent, so calls can be nested.
// Neither visibleChildren nor the parent links are set here; ApplyFilter and LinkParents do that.
Node::Ptr with(Node::Ptr parent, std::initializer_list<Node::Ptr> children) {
    parent->children.insert(parent->children.end(), children);
    return parent;
}

std::vector<int64_t> visibleIds(const Node& r) {
    std::vector<int64_t> ids;
    for (const auto& child : r.visibleChildren) ids.push_back(child->id);
    return ids;
}

bool contains(const std::string& filter, std::string_view cell) {
    return cell.find(filter) != std::string_view::npos;
}

using Ids = std::vector<int64_t>;

TEST(RowCellsFilterTest, AnEmptyFilterShowsEveryChildInOrder) {
    auto inner = with(row(3, 2), {row(406, 3), row(406, 4)});
    auto root = with(row(0, 0), {row(406, 1), inner, row(-6, 5)});
    RowCells::ApplyFilter(*root, 406, Favourites::kAll, "", contains);
    EXPECT_EQ(visibleIds(*root), (Ids{1, 2, 5}));
    EXPECT_EQ(visibleIds(*inner), (Ids{3, 4}));
}

TEST(RowCellsFilterTest, CategoryTreeKeepsParentsOfMatchesAndDropsOthers) {
    auto food = with(row(406, 1, "Food"), {row(406, 11, "Bread"), row(406, 12, "Fruit")});
    auto car = with(row(406, 2, "Car"), {row(406, 21, "Fuel"), row(406, 22, "Repairs")});
    auto group = with(row(3, 3, "Fruit stands"), {row(406, 31, "Market")});
    auto root = with(row(0, 0), {food, car, group, row(-6, 4, "Total")});
    RowCells::ApplyFilter(*root, 406, Favourites::kAll, "Fru", contains);
    // Food stays for Fruit; the group (another kind) is not tested itself and loses its child;
    // the total row always stays.
    EXPECT_EQ(visibleIds(*root), (Ids{1, 4}));
    EXPECT_EQ(visibleIds(*food), (Ids{12}));

    // A second run starts again from children, not from what the first run left visible: row 2 was
    // hidden by "Fru" and is back here.
    RowCells::ApplyFilter(*root, 406, Favourites::kAll, "Car", contains);
    EXPECT_EQ(visibleIds(*root), (Ids{2, 4}));
    EXPECT_TRUE(car->visibleChildren.empty());  // a matching parent shows no unmatching child
}

TEST(RowCellsFilterTest, AMatchingSplitShowsAllItsMembers) {
    auto split = with(row(23009, 1, "Groceries"),
                      {row(2000, 11, "Milk"), row(2000, 12, "Bread"), row(2000, 13, "Eggs")});
    auto root = with(row(0, 0), {split, row(2000, 2, "Rent")});
    RowCells::ApplyFilter(*root, 2000, Favourites::kAll, "Bread", contains);
    EXPECT_EQ(visibleIds(*root), (Ids{1}));
    EXPECT_EQ(visibleIds(*split), (Ids{12}));

    // The split is tested by its own cells although the filter asks for kind 2000. Its text
    // matches now, so its three members come along though none contains "Groc"; a matching
    // category row hides such children instead.
    RowCells::ApplyFilter(*root, 2000, Favourites::kAll, "Groc", contains);
    EXPECT_EQ(visibleIds(*split), (Ids{11, 12, 13}));
}

TEST(RowCellsFilterTest, FavouritesOnlyKeepsFavouritesOfTheTypeAndTheRowsAboveThem) {
    auto favourite = row(409, 11, "Cash");
    favourite->favorite = 1;
    auto group = with(row(3, 1, "Wallets"), {favourite, row(409, 12, "Coins")});
    auto plain = with(row(409, 2, "Bank"), {row(409, 21, "Savings")});
    auto root = with(row(0, 0), {group, plain});
    RowCells::ApplyFilter(*root, 409, Favourites::kOnly, "", contains);
    EXPECT_EQ(visibleIds(*root), (Ids{1}));
    EXPECT_EQ(visibleIds(*group), (Ids{11}));

    // With a text too, a favourite must still match.
    RowCells::ApplyFilter(*root, 409, Favourites::kOnly, "Coins", contains);
    // Row 12 has the text without the mark and row 11 the mark without the text. Both conditions
    // must hold for the same row, so the group is left empty and goes too.
    EXPECT_EQ(visibleIds(*root), Ids{});
    RowCells::ApplyFilter(*root, 409, Favourites::kOnly, "Cash", contains);
    EXPECT_EQ(visibleIds(*group), (Ids{11}));
}

TEST(RowCellsFilterTest, TheMatcherSeesEachCellInTagOrderUntilOneMatches) {
    auto r = row(406, 1);
    // The cells are filled as comment, name, amount, but the matcher is asked in the order of the
    // tags: name, amount, comment.
    r->textCells[kComment].text = "second";
    r->textCells[kName].text = "first";
    r->textCells[kAmount].text = "third";
    auto root = with(row(0, 0), {r});
    std::vector<std::string> asked;
    RowCells::ApplyFilter(*root, 0, Favourites::kAll, "f",
                          [&](const std::string& f, std::string_view c) {
                              asked.emplace_back(c);
                              return c == "second" && f == "f";
                          });
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "third", "second"}));
    EXPECT_EQ(visibleIds(*root), (Ids{1}));
}

// The children lists form the ring A, B, C, A, and B also holds itself. A walk that did not
// remember the rows it had met would never end, so returning at all is part of what is checked.
TEST(RowCellsFilterTest, LoopsInChildrenListsEndEveryWalk) {
    auto a = row(406, 1, "A");
    auto b = row(406, 2, "B");
    auto c = row(406, 3, "C");
    a->children.push_back(b);
    b->children.push_back(c);
    c->children.push_back(a);  // a loop, as parent links read from a file could make one
    b->children.push_back(b);  // and a row that holds itself
    auto root = with(row(0, 0), {a});

    RowCells::ApplyFilter(*root, 406, Favourites::kAll, "", contains);
    EXPECT_EQ(visibleIds(*root), (Ids{1}));
    EXPECT_EQ(visibleIds(*a), (Ids{2}));
    EXPECT_EQ(visibleIds(*b), (Ids{3}));
    EXPECT_EQ(visibleIds(*c), Ids{});  // A is shown at its first place only
    RowCells::ApplyFilter(*root, 406, Favourites::kAll, "C", contains);
    EXPECT_EQ(visibleIds(*root), (Ids{1}));

    const test::ModelStore book;
    RowCells::Fill(*root, {kFavourite}, book.store, book.rowCollections(), 0);
    EXPECT_EQ(RowCells::FindById(*root, 3), c);
    // An absent id is the hard case: no hit ends the search early, so the walk itself must stop at
    // rows it has already met.
    EXPECT_EQ(RowCells::FindById(*root, 99), nullptr);
    EXPECT_EQ(RowCells::CollectIds(*root, 406), (std::set<int64_t>{1, 2, 3}));
    RowCells::SortChildren(*root, SortOrder::kAscending, compareFolded);
    RowCells::SortVisibleByColumn(*root, kName, SortOrder::kAscending, compareFolded);
    RowCells::LinkParents(*root);
    // A is listed under both the root and C. Its parent is the root, from which it is first
    // reached, and the link back from C does not overwrite it.
    EXPECT_EQ(a->parent, root.get());
    EXPECT_EQ(b->parent, a.get());
    EXPECT_EQ(c->parent, b.get());

    // Rows own their children through shared pointers, so a ring keeps itself alive. Emptying C's
    // list opens the ring and emptying B's drops its hold on itself. The visible lists form no
    // ring, as C's is empty.
    c->children.clear();  // let the rows go
    b->children.clear();
}

TEST(RowCellsFilterTest, CompareByNumbersThenTextsThenEntryIds) {
    // Both rows of a pair get id 1, so no result can come from the row ids. The entry id belongs
    // to the text cell, and a missing number or a null text leaves that cell out.
    auto make = [](int64_t kind, std::optional<double> number, const char* text, int64_t entry) {
        auto r = std::make_shared<Node>(kind, 1);
        if (number)
            r->numberCells[kAmount] = *number;
        if (text)
            r->textCells[kAmount] = TextCell{TextCell::kEntry, entry, 0, text};
        return r;
    };
    // Two numbers settle the result even when equal: 2 and 2 give 0 although "a" and "z" differ.
    // With one number missing the texts decide, "z" against "a" giving 1. A NaN gives 0 although
    // the texts differ, and so does a pair with a row of kind -6, -2 or -1 under kAmount.
    const struct {
        Node::Ptr a;
        Node::Ptr b;
        int tag;
        int result;
    } cases[] = {
        {make(2000, 1, "z", 0), make(2000, 2, "a", 0), kAmount, -1},  // numbers win over texts
        {make(2000, 2, "a", 0), make(2000, 2, "z", 0), kAmount, 0},
        {make(2000, 1, "z", 0), make(2000, {}, "a", 0), kAmount, 1},    // one number: texts
        {make(2000, {}, "b", 5), make(2000, {}, "B", 7), kAmount, -1},  // equal texts: entry ids
        {make(2000, {}, "b", 7), make(2000, {}, "B", 5), kAmount, 1},
        {make(2000, {}, nullptr, 0), make(2000, {}, "a", 0), kAmount, -1},
        {make(2000, {}, "a", 0), make(2000, {}, nullptr, 0), kAmount, 1},
        {make(2000, {}, nullptr, 0), make(2000, {}, nullptr, 0), kAmount, 0},
        {make(2000, std::nan(""), "a", 0), make(2000, 1, "b", 0), kAmount, 0},
        {make(-6, 1, "a", 0), make(2000, 2, "b", 0), kAmount, 0},
        {make(2000, 1, "a", 0), make(-2, 2, "b", 0), kAmount, 0},
        {make(-1, 1, "a", 0), make(2000, 2, "b", 0), kAmount, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(RowCells::Compare(*c.a, *c.b, c.tag, compareFolded), c.result) << i;
    }
    // A row of kind -1 is compared under the date.
    auto header = make(-1, {}, nullptr, 0);
    header->numberCells[kDate] = 5;
    auto dated = make(2000, {}, nullptr, 0);
    dated->numberCells[kDate] = 9;
    EXPECT_EQ(RowCells::Compare(*header, *dated, kDate, compareFolded), -1);
}

TEST(RowCellsFilterTest, SortByColumnKeepsRowsThatCompareEqualToAllInTheirSlots) {
    auto amount = [](int64_t id, double value, int64_t kind = 2000) {
        auto r = std::make_shared<Node>(kind, id);
        r->numberCells[kAmount] = value;
        return r;
    };
    // Row 10 (kind -6) and row 11 (NaN) hold indexes 1 and 4, and the other five are sorted into
    // the slots around them. Ascending, the values 1, 2, 2, 2.5, 3 give ids 2, 3, 6, 5, 1.
    // Descending is not that list reversed: rows 3 and 6, both 2, keep their original order.
    const struct {
        SortOrder direction;
        Ids order;
    } cases[] = {
        {SortOrder::kAscending, {2, 10, 3, 6, 11, 5, 1}},
        {SortOrder::kDescending, {1, 10, 5, 3, 11, 6, 2}},
    };
    for (const auto& c : cases) {
        std::vector<Node::Ptr> rows{amount(1, 3), amount(10, 0, -6),        amount(2, 1),
                                    amount(3, 2), amount(11, std::nan("")), amount(5, 2.5),
                                    amount(6, 2)};  // equal to row 3: after it both ways
        RowCells::SortByColumn(rows, kAmount, c.direction, compareFolded);
        Ids ids;
        for (const auto& r : rows) ids.push_back(r->id);
        EXPECT_EQ(ids, c.order) << static_cast<int>(c.direction);
    }
}

TEST(RowCellsFilterTest, ARowWithoutANumberAmongNumbersKeepsItsSlot) {
    // Compare orders A < B by number, B < C and C < A by text: no order holds all three, so C
    // is kept out of the sort.
    auto a = row(2000, 1, "z");
    a->numberCells[kName] = 1;
    auto b = row(2000, 2, "a");
    b->numberCells[kName] = 2;
    auto c = row(2000, 3, "m");
    for (SortOrder order : {SortOrder::kAscending, SortOrder::kDescending}) {
        // C starts at index 1 and stays there in both results, while A and B, which both have
        // numbers, take the slots around it.
        std::vector<Node::Ptr> rows{b, c, a};
        RowCells::SortByColumn(rows, kName, order, compareFolded);
        EXPECT_EQ(rows, order == SortOrder::kAscending ? (std::vector<Node::Ptr>{a, c, b})
                                                       : (std::vector<Node::Ptr>{b, c, a}));
    }
}

TEST(RowCellsFilterTest, SortByTextRanksRepeatedAndEqualTextsAsCompareOrdersThem) {
    auto make = [](int64_t id, const char* text, int64_t entry, int64_t kind = 2000) {
        auto r = std::make_shared<Node>(kind, id);
        if (text)
            r->textCells[kName] = TextCell{TextCell::kEntry, entry, 0, text};
        return r;
    };
    // Rows 2 and 7 fold to the same text with entry id 0, so they tie and keep that order both
    // ways. Rows 6, 4 and 1 share the folded text "b" and follow their entry ids 1, 3 and 5. Row
    // 5, of kind -6, stays at index 4.
    const struct {
        SortOrder direction;
        Ids order;
    } cases[] = {
        // No text first; equal texts (folded) by entry id, equal ids in their order both ways;
        // the total row keeps its slot.
        {SortOrder::kAscending, {3, 2, 7, 6, 5, 4, 1}},
        {SortOrder::kDescending, {1, 4, 6, 2, 5, 7, 3}},
    };
    for (const auto& c : cases) {
        std::vector<Node::Ptr> rows{make(1, "b", 5), make(2, "a", 0),      make(3, nullptr, 0),
                                    make(4, "B", 3), make(5, "a", 0, -6), make(6, "b", 1),
                                    make(7, "A", 0)};
        RowCells::SortByColumn(rows, kName, c.direction, compareFolded);
        Ids ids;
        for (const auto& r : rows) ids.push_back(r->id);
        EXPECT_EQ(ids, c.order) << static_cast<int>(c.direction);
    }
}

TEST(RowCellsFilterTest, ALongListSortsAsCompareOrdersIt) {
    // Long enough to be read on several threads; texts repeat, some with entry ids, some rows
    // have none, and total rows keep their slots.
    std::vector<Node::Ptr> rows;
    // Every 997th row is of kind -6 and every 13th has no text. The others get one letter in
    // either case and an entry id from 0 to 4: i = 2 gives 'C' with 15838 % 5 = 3.
    for (int64_t i = 0; i < 30'000; ++i) {
        auto r = std::make_shared<Node>(i % 997 == 0 ? -6 : 2000, i);
        if (i % 13 != 0) {
            const std::string text(1, static_cast<char>(i % 5 == 0 ? 'a' + i % 7 : 'A' + i % 11));
            r->textCells[kName] = TextCell{TextCell::kEntry, (i * 7919) % 5, 0, text};
        }
        rows.push_back(std::move(r));
    }
    for (SortOrder order : {SortOrder::kAscending, SortOrder::kDescending}) {
        std::vector<Node::Ptr> expected = rows;
        std::vector<size_t> slots;
        std::vector<Node::Ptr> movable;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i]->kind >= 0) {
                slots.push_back(i);
                movable.push_back(rows[i]);
            }
        }
        // The rows taken out have no numbers, so Compare goes by text and entry id alone and is
        // the consistent ordering that std::stable_sort requires. Descending tests for c > 0
        // instead of reversing the result, which leaves equal rows in their original order.
        std::stable_sort(movable.begin(), movable.end(), [&](const Node::Ptr& a, const Node::Ptr& b) {
            const int c = RowCells::Compare(*a, *b, kName, compareFolded);
            return order == SortOrder::kAscending ? c < 0 : c > 0;
        });
        for (size_t k = 0; k < slots.size(); ++k) expected[slots[k]] = movable[k];
        std::vector<Node::Ptr> sorted = rows;
        RowCells::SortByColumn(sorted, kName, order, compareFolded);
        EXPECT_TRUE(sorted == expected) << static_cast<int>(order);
    }
}

TEST(RowCellsFilterTest, SortByTextAndFindRowsByIdAfterwards) {
    auto root = row(0, 0);
    for (const char* name : {"b", "A", "a", "B"}) root->children.push_back(row(3, name[0], name));
    RowCells::ApplyFilter(*root, 0, Favourites::kAll, "", contains);
    // ApplyFilter must come first, since it fills the visible list sorted here. A ties with a, and
    // b with B; each pair keeps its order from children.
    RowCells::SortVisibleByColumn(*root, kName, SortOrder::kAscending, compareFolded);
    Ids ids;
    for (const auto& r : root->visibleChildren) ids.push_back(r->id);
    EXPECT_EQ(ids, (Ids{'A', 'a', 'b', 'B'}));
    RowCells::SortVisibleByColumn(*root, kName, SortOrder::kDescending, compareFolded);
    ids.clear();
    for (const auto& r : root->visibleChildren) ids.push_back(r->id);
    EXPECT_EQ(ids, (Ids{'b', 'B', 'A', 'a'}));
    const Node::Ptr found = RowCells::FindById(*root, 'a');
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->textCells.at(kName).text, "a");
    EXPECT_EQ(RowIndex(*root).find('a'), found);
}

TEST(RowCellsFilterTest, FindByIdSearchesBelowTheRowInPreOrder) {
    auto deep = row(409, 7, "deep");
    auto shallow = row(409, 7, "shallow");
    // Id 7 occurs three times. The root's own does not count, and deep wins because its group is
    // walked before the root's second child; a search level by level would give shallow.
    auto root = with(row(0, 7), {with(row(3, 1), {deep}), shallow});
    EXPECT_EQ(RowCells::FindById(*root, 7), deep);
    EXPECT_EQ(RowIndex(*root).find(7), deep);
    EXPECT_EQ(RowCells::FindById(*with(row(0, 9), {row(3, 1)}), 9), nullptr);
    EXPECT_EQ(RowIndex(*with(row(0, 9), {row(3, 1)})).find(9), nullptr);
    EXPECT_EQ(RowCells::CollectIds(*root, 409), (std::set<int64_t>{7}));
    EXPECT_EQ(RowCells::CollectIds(*root, 3), (std::set<int64_t>{1}));
    // Unlike FindById, CollectIds counts the row it is called on.
    EXPECT_EQ(RowCells::CollectIds(*row(409, 4), 409), (std::set<int64_t>{4}));
}

TEST(RowCellsFilterTest, ProfitAndLossComparisonAndSort) {
    auto pnl = [](int64_t id, const char* name, double value, int64_t kind = 406) {
        auto r = std::make_shared<Node>(kind, id);
        r->name = name;
        r->pairCells[2401] = {value, 0};
        return r;
    };
    auto other = pnl(0, "Alpha", 20);
    auto named = pnl(5, "Zulu", -50);
    constexpr auto kAbsolute = RowCells::PnlValues::kAbsolute;
    constexpr auto kSigned = RowCells::PnlValues::kSigned;
    // Under kName the row with id 0 comes after the row with id 5, although Alpha is before Zulu
    // by text.
    EXPECT_EQ(RowCells::ComparePnlRows(*named, *other, kName, kAbsolute, compareFolded), -1);
    EXPECT_EQ(RowCells::ComparePnlRows(*other, *named, kName, kAbsolute, compareFolded), 1);
    EXPECT_EQ(RowCells::ComparePnlRows(*named, *other, 2401, kAbsolute, compareFolded), 1);
    EXPECT_EQ(RowCells::ComparePnlRows(*named, *other, 2401, kSigned, compareFolded), -1);
    EXPECT_EQ(RowCells::ComparePnlRows(*pnl(1, "x", 0, -6), *named, 2401, kSigned, compareFolded),
              0);
    auto bare = std::make_shared<Node>(406, 9);
    EXPECT_EQ(RowCells::ComparePnlRows(*bare, *named, 2402, kSigned, compareFolded), 0);
    // Neither row had a cell for 2402. The comparison counts it as zero and leaves a zero pair
    // behind, so ComparePnlRows can change a row it is given; without that, at would throw here.
    EXPECT_EQ(bare->pairCells.at(2402), (std::pair<double, double>{0, 0}));

    std::vector<Node::Ptr> rows{other, pnl(7, "Mike", 30), pnl(8, "t", 1, -6), named};
    RowCells::SortPnlRowsByColumn(rows, kName, SortOrder::kAscending, kAbsolute, compareFolded);
    EXPECT_EQ(rows[0], rows[0]);
    EXPECT_EQ(RowCells::DisplayName(*rows[0]), "Mike");
    EXPECT_EQ(RowCells::DisplayName(*rows[1]), "Zulu");
    EXPECT_EQ(rows[2]->kind, -6);  // kept in its slot
    EXPECT_EQ(RowCells::DisplayName(*rows[3]), "Alpha");
    // With signed values Zulu would come first, since -50 is below 20.
    RowCells::SortPnlRowsByColumn(rows, 2401, SortOrder::kAscending, kAbsolute, compareFolded);
    EXPECT_EQ(RowCells::DisplayName(*rows[0]), "Alpha");  // |20| < |30| < |-50|
    EXPECT_EQ(RowCells::DisplayName(*rows[1]), "Mike");
    EXPECT_EQ(RowCells::DisplayName(*rows[3]), "Zulu");
}

}  // namespace
}  // namespace moxel
