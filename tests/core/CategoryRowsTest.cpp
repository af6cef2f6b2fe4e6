#include <gtest/gtest.h>

#include "AccessRights.h"
#include "QueryStore.h"
#include "RowTestTools.h"

namespace moxel {
namespace {

using test::childAt;
using test::keysOf;
using test::QueryStore;
using test::RowKey;
namespace K = CategoryCell;

const int32_t kToday = QueryStore::kToday;
const int32_t kStart = kToday - 30;

class CategoryRows : public ::testing::Test {
  protected:
    CategoryRows() {
        currency = m.currency(2);
        cash = m.addAccount("Cash", currency);
    }

    int64_t put(double amount, int32_t day, int64_t category, uint8_t status = kStatusCleared,
                double quantity = 1.0) {
        Transaction t = QueryStore::movement(amount < 0 ? cash : 0, amount < 0 ? 0 : cash,
                                             std::abs(amount), day);
        t.categoryId = category;
        t.state.status = status;
        t.quantity = quantity;
        return m.put(t);
    }
    std::shared_ptr<Node> build(int64_t kind = CategoryDirectory::kCategories) {
        return m.categories->BuildCategoryRows(kind, currency, kStart, kToday, {});
    }
    static const Node* find(const Node& row, int64_t id) {
        for (const auto& child : row.children) {
            if (child->id == id)
                return child.get();
            if (const Node* found = find(*child, id))
                return found;
        }
        return nullptr;
    }

    QueryStore m;
    int64_t currency = 0, cash = 0;
};

TEST_F(CategoryRows, AmountsTotalsQuantitiesAndShares) {
    const int64_t parent = m.addCategory("Parent");
    const int64_t a = m.addCategory("A", parent);
    const int64_t b = m.addCategory("B", parent);
    const int64_t c = m.addCategory("C", parent);
    const int64_t zero = m.addCategory("Zero", parent);
    put(-30.0, kStart, a, kStatusCleared, 2.0);
    put(-10.0, kStart + 1, b);
    put(40.0, kToday, c);
    put(-7.0, kStart - 1, a);     // the day before the start: total only
    put(-5.0, -3000, b);          // before 1970: total too
    put(1.0, kToday - 2, parent);
    put(99.0, kToday + 1, a);     // after the end day
    auto root = build();
    ASSERT_EQ(keysOf(*root), (std::vector<RowKey>{{EntryType::kCategory, parent}}));
    const Node& p = childAt(*root, 0);
    EXPECT_EQ(keysOf(p), (std::vector<RowKey>{{EntryType::kCategory, a}, {EntryType::kCategory, b},
                                               {EntryType::kCategory, c}, {EntryType::kCategory, zero}}));
    auto cells = [&](int64_t id) { return find(*root, id)->numberCells; };
    EXPECT_DOUBLE_EQ(cells(a).at(K::kShare), -0.75);
    EXPECT_DOUBLE_EQ(cells(b).at(K::kShare), -0.25);
    EXPECT_DOUBLE_EQ(cells(c).at(K::kShare), 1.0);
    EXPECT_DOUBLE_EQ(cells(zero).at(K::kShare), 0.0);
    EXPECT_DOUBLE_EQ(cells(a).at(K::kAmount), -30.0);
    EXPECT_DOUBLE_EQ(cells(a).at(K::kTotal), -37.0);
    EXPECT_DOUBLE_EQ(cells(a).at(K::kQuantity), 2.0);
    EXPECT_DOUBLE_EQ(cells(b).at(K::kTotal), -15.0);
    EXPECT_DOUBLE_EQ(p.numberCells.at(K::kTotal), -37.0 - 15.0 + 40.0 + 1.0);
    EXPECT_DOUBLE_EQ(p.numberCells.at(K::kAmount), 1.0);
    EXPECT_DOUBLE_EQ(p.numberCells.at(K::kQuantity), 5.0);
    EXPECT_DOUBLE_EQ(root->numberCells.at(K::kAmount), 1.0);

    // Uncleared transactions left out when the database leaves them out of totals.
    put(-100.0, kToday, c, kStatusUncleared);
    EXPECT_DOUBLE_EQ(find(*build(), c)->numberCells.at(K::kAmount), -60.0);
    m.setExcludeUncleared(true);
    EXPECT_DOUBLE_EQ(find(*build(), c)->numberCells.at(K::kAmount), 40.0);

    // Without a currency nothing is read and no row has cells.
    auto bare = m.categories->BuildCategoryRows(CategoryDirectory::kCategories, 0, 0, kToday, {});
    EXPECT_TRUE(find(*bare, a)->numberCells.empty());
}

TEST_F(CategoryRows, DirectoriesAndTagsCountOnce) {
    const int64_t food = m.addCategory("Food");
    const int64_t tag = m.addCategory("Tag", CategoryDirectory::kTags);
    const int64_t member = m.addCategory("Member", CategoryDirectory::kFamilyMembers);
    Transaction t = QueryStore::movement(cash, 0, 8.0, kToday);
    t.categoryId = food;
    t.familyMemberId = member;
    t.tags = {tag};
    m.put(t);
    EXPECT_EQ(keysOf(*build(CategoryDirectory::kFamilyMembers)),
              (std::vector<RowKey>{{EntryType::kCategory, member}}));
    auto all = build(0);
    EXPECT_EQ(all->children.size(), 3u);
    for (int64_t id : {food, tag, member})
        EXPECT_DOUBLE_EQ(find(*all, id)->numberCells.at(K::kAmount), -8.0) << id;
}

// A category the user may not view keeps its place for the ones below it, with no name and no
// amount of its own.
TEST_F(CategoryRows, HiddenAncestorsShowNothingOfThemselves) {
    Category hidden;
    hidden.categoryName = "Hidden";
    hidden.parentId = CategoryDirectory::kCategories;
    hidden.access[700] = test::row(0, 0, 0, 0, 0);
    const int64_t h = m.categories->add(hidden);
    // Their own rows let the user see them below the hidden one.
    auto visibleBelow = [&](const std::string& name) {
        Category c;
        c.categoryName = name;
        c.parentId = h;
        c.access[700] = test::row(1, 1, 1, 1, 1);
        return m.categories->add(c);
    };
    const int64_t x = visibleBelow("X");
    const int64_t y = visibleBelow("Y");
    put(-1000.0, kToday, h);
    put(-2.0, kToday, x);
    put(-3.0, kToday, y);
    m.logIn(m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1)));
    auto root = build();
    ASSERT_EQ(keysOf(*root), (std::vector<RowKey>{{EntryType::kCategory, h}}));
    const Node& row = childAt(*root, 0);
    EXPECT_TRUE(row.entry->name().empty());
    EXPECT_EQ(keysOf(row), (std::vector<RowKey>{{EntryType::kCategory, x}, {EntryType::kCategory, y}}));
    EXPECT_DOUBLE_EQ(row.numberCells.at(K::kAmount), -5.0);

    // The register's classifier rows follow the same rule.
    auto group = std::make_shared<Node>(RowKind::kIncomeAndExpensesGroup, 0);
    auto found = m.categories->findOrAddRow(group, m.store->getCategory(x));
    EXPECT_EQ(found, m.categories->findOrAddRow(group, m.store->getCategory(x)));
    EXPECT_TRUE(childAt(*group, 0).entry->name().empty());
    EXPECT_EQ(found->entry->name(), "X");
    EXPECT_EQ(m.categories->findOrAddRow(group, nullptr), group);
}

// Parents read from merged copies can loop; the tree stays finite.
TEST_F(CategoryRows, LoopedParentsAreLeftOut) {
    const int64_t a = m.addCategory("A");
    const int64_t b = m.addCategory("B", a);
    const int64_t kept = m.addCategory("Kept");
    Category looped = m.categories->get(a);
    looped.parentId = b;
    ASSERT_TRUE(m.store->updateEntry(looped));  // past the collection's own check
    put(-1.0, kToday, a);
    auto root = build();
    EXPECT_EQ(keysOf(*root), (std::vector<RowKey>{{EntryType::kCategory, kept}}));
    auto group = std::make_shared<Node>(RowKind::kIncomeAndExpensesGroup, 0);
    EXPECT_EQ(m.categories->findOrAddRow(group, m.store->getCategory(a))->id, a);
}

}  // namespace
}  // namespace moxel
