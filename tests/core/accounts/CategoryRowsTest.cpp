#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "QueryStore.h"
#include "RowTestTools.h"
#include "store/AccessRights.h"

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
        t.assignQuantity(quantity);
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
    t.setFamilyMemberId(member);
    t.setTags({tag});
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
    hidden.setParentId(CategoryDirectory::kCategories);
    hidden.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    const int64_t h = m.categories->add(hidden);
    // Their own rows let the user see them below the hidden one.
    auto visibleBelow = [&](const std::string& name) {
        Category c;
        c.categoryName = name;
        c.setParentId(h);
        c.setAccessRow(700, test::row(1, 1, 1, 1, 1));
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
// Totals before the period come from sums kept with the account index (a stretch per 256
// transactions of an account) where they serve, and from a walk where they do not: an account
// with a transaction out of the user's view is walked whole. Large books are split into parts
// walked on threads. Every way must give what a plain sum over the visible transactions gives,
// across the period's first day, transfers between two currencies and to an account the user
// cannot see, a split, tags, the uncleared rule, and a change after the sums were kept.
TEST_F(CategoryRows, KeptSumsWalksAndThreadsAgreeWithAPlainSum) {
    const int64_t eur = m.currency(2);
    m.currencies->setRate(eur, currency, 1.5, -10000);
    const int64_t euros = m.addAccount("Euros", eur);
    Account hiddenAccount = QueryStore::account("Hidden");
    hiddenAccount.currencyId = currency;
    hiddenAccount.setAccessRow(700, test::row(0, 0, 0, 0, 0));
    const int64_t hidden = m.accounts->add(hiddenAccount);
    const int64_t food = m.addCategory("Food");
    const int64_t rent = m.addCategory("Rent");
    const int64_t tag = m.addCategory("Tag", CategoryDirectory::kTags);

    struct Made {
        Transaction t;
        bool denied = false;
    };
    std::vector<Made> made;
    auto add = [&](Transaction t, bool denied = false) {
        if (denied)
            t.setAccessRow(700, test::row(0, 0, 0, 0, 0));
        t.setId(m.put(t));
        made.push_back({t, denied});
        return t.id();
    };
    const uint8_t statuses[] = {kStatusCleared, kStatusUncleared, kStatusReconciled};
    for (int i = 0; i < 1500; ++i) {
        const int32_t day = kStart - 1200 + i;
        const int64_t accounts[][2] = {{cash, 0}, {0, euros}, {cash, euros}, {euros, hidden},
                                       {hidden, cash}, {0, cash}, {euros, 0}};
        const auto& pair = accounts[i % 7];
        Transaction t = QueryStore::movement(pair[0], pair[1], 0.25 * (i % 41 + 1), day);
        t.categoryId = i % 3 == 0 ? rent : food;
        t.state.status = statuses[i % 4 % 3];
        t.assignQuantity(i % 5);
        if (i % 6 == 0)
            t.setTags({tag});
        add(t);
    }
    // Three members of a split across the period's first day.
    std::vector<int64_t> members;
    for (int32_t day : {kStart - 1, kStart, kStart + 1}) {
        Transaction t = QueryStore::movement(cash, 0, 2.5, day);
        t.categoryId = food;
        members.push_back(add(t));
    }
    ASSERT_NE(m.transactions->makeGroup(members, "Split"), 0);
    Transaction denied = QueryStore::movement(0, euros, 1000.0, kStart - 100);
    denied.categoryId = food;
    add(denied, true);
    for (auto& [t, d] : made) t = m.transactions->get(t.id());  // as stored: the split's days

    m.logIn(m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1)));

    auto check = [&](bool exclude) {
        std::map<int64_t, std::array<double, 3>> expected;  // total, amount, quantity
        for (const auto& [t, isDenied] : made) {
            if (isDenied || t.date.days > kToday ||
                (exclude && t.state.status == kStatusUncleared))
                continue;
            double net = 0.0;
            auto rate = [&](int64_t account) { return account == euros ? 1.5 : 1.0; };
            if (t.sourceAccountId == cash || t.sourceAccountId == euros)
                net -= t.sourceAmount * rate(t.sourceAccountId);
            if (t.destinationAccountId == cash || t.destinationAccountId == euros)
                net += t.destinationAmount * rate(t.destinationAccountId);
            std::vector<int64_t> ids{t.categoryId};
            ids.insert(ids.end(), t.tags().begin(), t.tags().end());
            for (int64_t id : ids) {
                auto& e = expected[id];
                e[0] += net;
                if (t.date.days >= kStart) {
                    e[1] += net;
                    e[2] += t.quantity();
                }
            }
        }
        auto root = m.categories->BuildCategoryRows(0, currency, kStart, kToday, {});
        for (int64_t id : {food, rent, tag}) {
            SCOPED_TRACE(id);
            const Node* row = find(*root, id);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->numberCells.at(K::kTotal), expected[id][0]);
            EXPECT_EQ(row->numberCells.at(K::kAmount), expected[id][1]);
            EXPECT_EQ(row->numberCells.at(K::kQuantity), expected[id][2]);
        }
    };
    format::Parallelism threaded;
    threaded.cores = 3;
    threaded.minBlocks = 1;
    for (const format::Parallelism& parallelism : {format::Parallelism{}, threaded}) {
        m.store->setParallelism(parallelism);
        for (bool exclude : {false, true}) {
            SCOPED_TRACE(testing::Message() << parallelism.cores << " " << exclude);
            m.setExcludeUncleared(exclude);
            check(exclude);
        }
    }
    // A change in the first stretch of an account after its sums were kept.
    Made& early = made[7];
    early.t.categoryId = early.t.categoryId == food ? rent : food;
    early.t.sourceAmount = early.t.destinationAmount = 100.0;
    ASSERT_TRUE(m.transactions->update(early.t));
    early.t = m.transactions->get(early.t.id());
    check(true);
}

TEST_F(CategoryRows, LoopedParentsAreLeftOut) {
    const int64_t a = m.addCategory("A");
    const int64_t b = m.addCategory("B", a);
    const int64_t kept = m.addCategory("Kept");
    Category looped = m.categories->get(a);
    looped.setParentId(b);
    ASSERT_TRUE(m.store->updateEntry(looped));  // past the collection's own check
    put(-1.0, kToday, a);
    auto root = build();
    EXPECT_EQ(keysOf(*root), (std::vector<RowKey>{{EntryType::kCategory, kept}}));
    auto group = std::make_shared<Node>(RowKind::kIncomeAndExpensesGroup, 0);
    EXPECT_EQ(m.categories->findOrAddRow(group, m.store->getCategory(a))->id, a);
}

}  // namespace
}  // namespace moxel
