/*
 * Checks that categories come out of the collection as a flat map of nodes, which buildTree then
 * links by parent, either below one directory or, when given 0, below all of them.
 */
#include <gtest/gtest.h>

#include "QueryStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::QueryStore;

std::vector<int64_t> idsOf(const Node::Children& rows) {
    std::vector<int64_t> ids;
    for (const auto& row : rows) ids.push_back(row->id);
    return ids;
}

TEST(CategoryReportRows, TreesOfOneDirectoryOrOfAll) {
    QueryStore m;
    const int64_t food = m.addCategory("Food");
    const int64_t bread = m.addCategory("Bread", food);
    const int64_t shop = m.addCategory("Shop", CategoryDirectory::kPayees);
    auto rows = m.categories->nodeMap();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.at(food)->kind, EntryType::kCategory);
    // Bread is in the map but not yet under Food; buildTree fills the children of these same
    // nodes.
    EXPECT_TRUE(rows.at(food)->children.empty());

    auto root = m.categories->buildTree(CategoryDirectory::kCategories, rows);
    EXPECT_EQ(idsOf(root->children), (std::vector<int64_t>{food}));
    EXPECT_EQ(idsOf(rows.at(food)->children), (std::vector<int64_t>{bread}));

    // A fresh map, because the nodes in rows are already linked.
    auto every = m.categories->nodeMap();
    EXPECT_EQ(idsOf(m.categories->buildTree(0, every)->children),
              (std::vector<int64_t>{food, shop}));
}

}  // namespace
}  // namespace moxel
