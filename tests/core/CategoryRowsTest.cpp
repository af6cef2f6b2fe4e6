/*
 * Checks how category rows become a tree in two steps: nodeMap gives a flat map of unlinked rows
 * by id, and buildTree links them under a root for one directory, or for all with 0. buildTree
 * works on the map it is given and may add rows to it, so the tests look into the same map
 * afterwards.
 */
#include <gtest/gtest.h>

#include "AccessRights.h"
#include "QueryStore.h"

namespace moxel {
namespace {

using test::QueryStore;

std::vector<int64_t> idsOf(const std::list<Node::Ptr>& rows) {
    std::vector<int64_t> ids;
    for (const auto& row : rows) ids.push_back(row->id);
    return ids;
}

TEST(CategoryRows, TreesOfOneDirectoryOrOfAll) {
    QueryStore m;
    const int64_t food = m.addCategory("Food");
    const int64_t bread = m.addCategory("Bread", food);
    const int64_t shop = m.addCategory("Shop", CategoryDirectory::kPayees);
    auto rows = m.categories->nodeMap();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(food)->kind, EntryType::kCategory);
    EXPECT_TRUE(rows.at(food)->children.empty());

    auto root = m.categories->buildTree(CategoryDirectory::kCategories, rows);
    EXPECT_EQ(idsOf(root->children), (std::vector<int64_t>{food}));
    EXPECT_EQ(idsOf(rows.at(food)->children), (std::vector<int64_t>{bread}));

    // A fresh map, since the rows of the first one are already linked.
    auto every = m.categories->nodeMap();
    EXPECT_EQ(idsOf(m.categories->buildTree(0, every)->children),
              (std::vector<int64_t>{food, shop}));
}

// Puts three awkward kinds of parent into one store: a removed one, a loop and one hidden from the
// user. Only the removed one ends up under the root.
TEST(CategoryRows, RemovedParentsGetRowsHiddenOnesAndLoopsLinkNothing) {
    QueryStore m;
    const int64_t old = m.addCategory("Old");
    const int64_t below = m.addCategory("Below", old);
    ASSERT_TRUE(m.categories->remove(old));

    // A loop of two, as a file may hold it.
    const int64_t x = m.addCategory("X");
    const int64_t y = m.addCategory("Y", x);
    // Y needs X's id to be created, so the loop is closed afterwards by giving X the parent Y.
    // Under hangs from the loop without being part of it.
    Category looped = m.categories->get(x);
    looped.parentId = y;
    ASSERT_TRUE(m.store->updateEntryAs(looped, std::make_shared<User>(QueryStore::admin()), true));
    const int64_t underLoop = m.addCategory("Under", y);

    const User user = m.storedUser(700, Permission::kAll, test::row(1, 1, 1, 1, 1));
    Category secret;
    secret.categoryName = "Secret";
    secret.parentId = CategoryDirectory::kCategories;
    // Every right is denied to user 700 on this entry alone. Open has no such row of its own and
    // disappears only through its parent.
    secret.access[700] = test::row(0, 0, 0, 0, 0);
    const int64_t s = m.categories->add(secret);
    const int64_t open = m.addCategory("Open", s);
    m.logIn(user);

    auto rows = m.categories->nodeMap();
    EXPECT_EQ(rows.count(old), 0u);
    EXPECT_EQ(rows.count(s), 0u);
    auto root = m.categories->buildTree(CategoryDirectory::kCategories, rows);
    EXPECT_EQ(idsOf(root->children), (std::vector<int64_t>{old}));  // made for its child
    EXPECT_EQ(idsOf(rows.at(old)->children), (std::vector<int64_t>{below}));
    EXPECT_EQ(rows.count(s), 0u);
    EXPECT_EQ(rows.count(open), 0u);  // hidden with its parent
    // These rows stay in the map but are reachable from nowhere: the root does not list them and
    // they do not list each other, so walking the tree cannot run in circles.
    for (int64_t id : {x, y, underLoop}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(rows.count(id), 1u);
        EXPECT_TRUE(rows.at(id)->children.empty());
    }
}

}  // namespace
}  // namespace moxel
