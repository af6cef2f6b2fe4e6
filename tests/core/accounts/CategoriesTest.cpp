/*
 * Exercises the category collection: trees below the fixed directories, the climb to the
 * ancestors, the walk down to the descendants, and categories held back as pending until they are
 * committed. Directories are not categories themselves but serve as parent ids, so chains end in
 * them. Tests mostly build a tree through the collection and compare ids; loops are made by
 * writing to the store directly. Chains and subtrees are cached, and a stored category change has
 * to empty both caches.
 */
#include <gtest/gtest.h>

#include "ModelStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using Ids = std::vector<int64_t>;
using IdSet = std::set<int64_t>;

class CategoriesTest : public ::testing::Test {
  protected:
    int64_t make(const std::string& name, int64_t parent) {
        const int64_t id = cats().create(name, parent);
        EXPECT_NE(id, 0) << name;
        return id;
    }
    // Keeps the order of the list, so comparisons made with it check the order as well as the
    // contents.
    static Ids idsOf(const std::vector<std::shared_ptr<Category>>& list) {
        Ids ids;
        for (const auto& c : list) ids.push_back(c->id());
        return ids;
    }
    // Re-parents without the collection's check, as a merged change from another copy can.
    void forceParent(int64_t id, int64_t parent) {
        Category c = cats().get(id);
        c.setParentId(parent);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(m.store->updateEntry(c));
    }
    Categories& cats() { return *m.categories; }

    test::ModelStore m;
};

class DirectoryTreeTest : public CategoriesTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(DirectoryTreeTest, TreeOfOneDirectory) {
    const int64_t dir = GetParam();
    // Picks a second directory that differs from the tested one, so tags is paired with payees and
    // the rest with tags.
    const int64_t other =
        dir == CategoryDirectory::kTags ? CategoryDirectory::kPayees : CategoryDirectory::kTags;
    const int64_t top = make("Top", dir);
    const int64_t mid = make("Mid", top);
    const int64_t leaf = make("Leaf", mid);
    const int64_t sibling = make("Sibling", dir);
    const int64_t elsewhere = make("Elsewhere", other);

    // The chain starts with the category itself and ends with the directory; the path leaves the
    // directory out because it has no name to show.
    EXPECT_EQ(cats().ancestorChain(leaf), (Ids{leaf, mid, top, dir}));
    EXPECT_EQ(cats().ancestorChain(top), (Ids{top, dir}));
    EXPECT_EQ(cats().path(leaf, " > "), "Top > Mid > Leaf");
    EXPECT_EQ(idsOf(cats().children(dir)), (Ids{top, sibling}));
    EXPECT_EQ(idsOf(cats().children(top)), (Ids{mid}));
    // subtreeIds includes the id it was asked about, even a directory, while descendantCategories
    // returns only what lies below it.
    EXPECT_EQ(cats().subtreeIds(dir), (IdSet{dir, top, mid, leaf, sibling}));
    EXPECT_EQ(cats().subtreeIds(top), (IdSet{top, mid, leaf}));
    EXPECT_EQ(cats().subtreeIds(leaf), (IdSet{leaf}));
    EXPECT_EQ(idsOf(cats().descendantCategories(top)), (Ids{mid, leaf}));
    EXPECT_EQ(idsOf(cats().descendantCategories(dir)), (Ids{top, mid, leaf, sibling}));
    EXPECT_TRUE(cats().isDescendant(dir, leaf));
    // A category counts as its own descendant, which also lets update refuse a category as its own
    // parent.
    EXPECT_TRUE(cats().isDescendant(top, top));
    EXPECT_FALSE(cats().isDescendant(leaf, top));
    EXPECT_FALSE(cats().isDescendant(dir, elsewhere));
    // The list runs across directories, so Elsewhere is part of it.
    EXPECT_EQ(idsOf(cats().list()), (Ids{top, mid, leaf, sibling, elsewhere}));
}

INSTANTIATE_TEST_SUITE_P(Directories, DirectoryTreeTest,
                         ::testing::Values(CategoryDirectory::kCategories, CategoryDirectory::kTags,
                                           CategoryDirectory::kFamilyMembers,
                                           CategoryDirectory::kPayees,
                                           CategoryDirectory::kProjects));

TEST_F(CategoriesTest, UpdateRefusesToMakeACategoryItsOwnAncestor) {
    const int64_t a = make("A", CategoryDirectory::kCategories);
    const int64_t b = make("B", a);
    const int64_t c = make("C", b);
    const int64_t other = make("Other", CategoryDirectory::kCategories);
    const size_t before = m.versionCount();

    // A itself, its child and its grandchild would each put A below itself.
    for (int64_t badParent : {a, b, c}) {
        Category moved = cats().get(a);
        moved.setParentId(badParent);
        EXPECT_FALSE(cats().update(moved)) << badParent;
    }
    EXPECT_EQ(m.versionCount(), before);

    // Moving B sideways is fine, and the same object serves for a second move, this time into
    // another directory.
    Category moved = cats().get(b);
    moved.setParentId(other);
    EXPECT_TRUE(cats().update(moved));
    // C was not touched; its chain changes because B's parent did, so a chain cached earlier must
    // not be returned.
    EXPECT_EQ(cats().ancestorChain(c), (Ids{c, b, other, CategoryDirectory::kCategories}));
    moved.setParentId(CategoryDirectory::kPayees);
    EXPECT_TRUE(cats().update(moved));
    EXPECT_EQ(cats().ancestorChain(c), (Ids{c, b, CategoryDirectory::kPayees}));
}

TEST_F(CategoriesTest, ChainsOfUnknownAndParentlessIds) {
    // An unknown id gives a chain of just itself, without an error.
    EXPECT_EQ(cats().ancestorChain(123), (Ids{123}));
    const int64_t loose = make("Loose", 0);
    // A category without a parent ends its chain in 0, just as others end in their directory.
    EXPECT_EQ(cats().ancestorChain(loose), (Ids{loose, 0}));
    // Loose has 0 as its parent, but 0 stands for no parent and does not collect such categories.
    EXPECT_EQ(cats().subtreeIds(0), (IdSet{0}));
    EXPECT_TRUE(cats().subtreeCache.empty());  // 0 is not cached
}

TEST_F(CategoriesTest, RemovedCategoryCutsItsSubtreeOffFromAbove) {
    const int64_t top = make("Top", CategoryDirectory::kCategories);
    const int64_t gone = make("Gone", top);
    const int64_t below = make("Below", gone);
    ASSERT_TRUE(cats().remove(gone));
    // Below is still a full category, but the walk down does not pass through the removed Gone.
    EXPECT_EQ(cats().subtreeIds(top), (IdSet{top}));
    // Asked about directly, the removed category is the start of the walk, so it is included along
    // with what lies below it.
    EXPECT_EQ(cats().subtreeIds(gone), (IdSet{gone, below}));
    // The chain climbs through removed categories.
    EXPECT_EQ(cats().ancestorChain(below), (Ids{below, gone, top, CategoryDirectory::kCategories}));
    EXPECT_EQ(cats().get(gone).status(), Status::kRemoved);
}

TEST_F(CategoriesTest, LoopedParentsFromAnotherCopyEndEveryWalk) {
    const int64_t a = make("A", CategoryDirectory::kCategories);
    const int64_t b = make("B", a);
    const int64_t c = make("C", b);
    forceParent(a, b);  // a and b now name each other

    // The climb stops before repeating an id: A, B, then A again ends it, and no directory is
    // reached.
    EXPECT_EQ(cats().ancestorChain(a), (Ids{a, b}));
    EXPECT_EQ(cats().ancestorChain(c), (Ids{c, b, a}));
    EXPECT_EQ(cats().subtreeIds(a), (IdSet{a, b, c}));
    // A's parent is no longer the directory, so nothing leads from there into the loop and all
    // three categories drop out.
    EXPECT_EQ(cats().subtreeIds(CategoryDirectory::kCategories),
              (IdSet{CategoryDirectory::kCategories}));
    EXPECT_TRUE(cats().isDescendant(a, c));
    EXPECT_EQ(idsOf(cats().descendantCategories(a)), (Ids{b, c}));
    // Only that the path ends with some text is required; what it reads inside a loop is left
    // open.
    EXPECT_FALSE(cats().path(c, "/").empty());

    // The same loop read from a file.
    std::string body;
    m.store->save(body);
    test::ModelStore loaded;
    ASSERT_TRUE(loaded.store->load(body, format::Crc::kChecked));
    EXPECT_EQ(loaded.categories->ancestorChain(c), (Ids{c, b, a}));
    // Ids survive saving and loading, so those from the first store can be used on the loaded one.
    // Starting at B gives the same set as starting at A.
    EXPECT_EQ(loaded.categories->subtreeIds(b), (IdSet{a, b, c}));

    // Neither of the two may move below the other's subtree again.
    Category moved = cats().get(c);
    // Climbing from A meets only B and A, not C, so C may move there even though the loop still
    // exists.
    moved.setParentId(a);
    EXPECT_TRUE(cats().update(moved));
    Category back = cats().get(a);
    back.setParentId(c);
    // C now lies below A, so A may not go below C.
    EXPECT_FALSE(cats().update(back));
}

TEST_F(CategoriesTest, PendingCategoriesCommitted) {
    const int64_t top = make("Top", CategoryDirectory::kPayees);
    Category parent;
    parent.categoryName = "Imported";
    parent.setParentId(top);
    const int64_t parentId = cats().addPending(parent);
    // addPending writes the new id into the caller's object, which lets a child name its parent
    // before either is stored.
    EXPECT_EQ(parent.id(), parentId);
    Category child;
    child.categoryName = "Imported child";
    child.setParentId(parentId);
    const int64_t childId = cats().addPending(child);

    EXPECT_EQ(cats().get(parentId).categoryName, "Imported");
    // Pending categories are found by get and children but stay out of list until they are
    // committed.
    EXPECT_EQ(idsOf(cats().list()), (Ids{top}));
    EXPECT_EQ(idsOf(cats().children(top)), (Ids{parentId}));
    EXPECT_EQ(idsOf(cats().children(parentId)), (Ids{childId}));
    EXPECT_EQ(cats().ancestorChain(childId), (Ids{childId}));  // the store does not hold it
    EXPECT_EQ(cats().subtreeIds(top), (IdSet{top}));           // only listed ones count

    EXPECT_TRUE(cats().commitPending());
    EXPECT_TRUE(cats().pending.empty());
    // The commit keeps the ids given out by addPending, so references made to them earlier stay
    // valid.
    EXPECT_EQ(idsOf(cats().list()), (Ids{top, parentId, childId}));
    EXPECT_EQ(cats().path(childId, "/"), "Top/Imported/Imported child");
    // This subtree was asked for before the commit and held only Top, so the commit must have
    // dropped that cached answer.
    EXPECT_EQ(cats().subtreeIds(top), (IdSet{top, parentId, childId}));
}

TEST_F(CategoriesTest, PendingCategoriesDropped) {
    Category c;
    c.categoryName = "Maybe";
    c.setParentId(CategoryDirectory::kTags);
    const int64_t id = cats().addPending(c);
    const size_t before = m.versionCount();
    cats().discardPending();
    // After the discard the id is unknown, and get answers with an empty category whose id is 0.
    EXPECT_EQ(cats().get(id).id(), 0);
    EXPECT_TRUE(cats().children(CategoryDirectory::kTags).empty());
    EXPECT_EQ(m.versionCount(), before);
}

TEST_F(CategoriesTest, RefusedCommitStoresNothingAndKeepsThemPending) {
    const int64_t top = make("Top", CategoryDirectory::kCategories);
    Category first;
    first.categoryName = "First";
    first.setParentId(top);
    cats().addPending(first);
    Category second;
    second.categoryName = "Second";
    second.setParentId(top);
    cats().addPending(second);

    // A user without the create right on categories.
    m.logIn(m.storedUser(500, Permission::kCategories, test::row(1, 0, 1, 1, 0)));
    const size_t before = m.versionCount();
    EXPECT_FALSE(cats().commitPending());
    EXPECT_EQ(m.versionCount(), before);
    // Both stay pending after the refusal, so the caller can try again or discard them.
    EXPECT_EQ(cats().pending.size(), 2u);
    EXPECT_EQ(idsOf(cats().list()), (Ids{top}));
}

// The child's rights follow its pending parent's access rows, so they can only be asked with the
// parent in place; the commit is refused before anything is stored.
TEST_F(CategoriesTest, CommitRefusedBelowAPendingParentStoresNothing) {
    const int64_t top = make("Top", CategoryDirectory::kCategories);
    Category parent;
    parent.categoryName = "Parent";
    parent.setParentId(top);
    // The row under id 0 applies to users without a row of their own. User 501 may create
    // categories in general, so the parent passes and only the child is refused.
    parent.setAccessRow(0, test::row(1, 0, 1, 1, 1));  // nobody else may create below it
    const int64_t parentId = cats().addPending(parent);
    Category child;
    child.categoryName = "Child";
    child.setParentId(parentId);
    const int64_t childId = cats().addPending(child);

    m.logIn(m.storedUser(501, Permission::kCategories, test::row(1, 1, 1, 1, 0)));
    const test::TestStore::Trail before = m.trail();
    EXPECT_FALSE(cats().commitPending());
    EXPECT_EQ(cats().pending.size(), 2u);
    EXPECT_EQ(idsOf(cats().list()), (Ids{top}));
    EXPECT_EQ(cats().get(childId).categoryName, "Child");  // still pending
    EXPECT_TRUE(m.trail() == before);
    // The parent was not even stored and taken back, which would have left a removed entry here.
    EXPECT_EQ(m.store->getEntry(EntryType::kCategory, parentId), nullptr);

    // Without the parent's restriction both go in together.
    cats().pending[parentId].setAccess({});
    // The retry uses the categories kept from the refused commit, so they go in under the ids they
    // already had.
    EXPECT_TRUE(cats().commitPending());
    EXPECT_EQ(idsOf(cats().list()), (Ids{top, parentId, childId}));
}

TEST_F(CategoriesTest, CreateWithEmptyNameStoresNothing) {
    const size_t before = m.versionCount();
    // Refused with id 0, just as other failed adds are.
    EXPECT_EQ(cats().create("", CategoryDirectory::kCategories), 0);
    EXPECT_EQ(m.versionCount(), before);
}

TEST_F(CategoriesTest, ChangesCountAndEmptyTheCaches) {
    const int64_t a = make("A", CategoryDirectory::kCategories);
    // Creating A has already raised the counter, so later checks compare with this value and not
    // with 0.
    const int32_t counted = cats().changeCounter;
    cats().ancestorChain(a);
    cats().subtreeIds(a);
    EXPECT_EQ(cats().chainCache.size(), 1u);
    EXPECT_EQ(cats().subtreeCache.size(), 1u);

    // Another entry type leaves both alone.
    test::TestEntry other(999);
    m.add(other);
    // Only changes to categories count; an entry of another type must not cost the cached walks.
    EXPECT_EQ(cats().changeCounter, counted);
    EXPECT_EQ(cats().chainCache.size(), 1u);

    Category c = cats().get(a);
    c.categoryName = "A2";
    ASSERT_TRUE(cats().update(c));
    // One stored change raises the counter by exactly one, even though it empties two caches.
    EXPECT_EQ(cats().changeCounter, counted + 1);
    EXPECT_TRUE(cats().chainCache.empty());
    EXPECT_TRUE(cats().subtreeCache.empty());

    // A cached answer stands until the next change.
    const int64_t b = make("B", CategoryDirectory::kCategories);
    // Caches {a} for A, so that the next change has a stale answer to clear.
    cats().subtreeIds(a);
    forceParent(b, a);
    // The move went straight to the store, so the collection drops its caches on being told of the
    // change, not only in its own update.
    EXPECT_EQ(cats().subtreeIds(a), (IdSet{a, b}));
}

}  // namespace
}  // namespace moxel
