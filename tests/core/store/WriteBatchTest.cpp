// A change of several entries is stored whole, in the order of its parts, or not at all.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "TestStore.h"
#include "store/AccessRights.h"
#include "store/WriteBatch.h"

namespace moxel {
namespace {

using test::row;
using test::TestEntry;

// The members are public because the lambdas of the refused batches are no members of the fixture,
// yet use its store, its ids and its helpers.
class WriteBatchTest : public ::testing::Test {
  public:
    WriteBatchTest() {
        food = category("Food");
        rent = category("Rent");
        // Adding the two categories was reported to the collection. Forgetting that leaves the
        // tests with just the changes they make themselves.
        t.collection->changes.clear();
    }

    static TestEntry named(const std::string& title, int64_t parent = 0) {
        TestEntry e(EntryType::kCategory);
        e.title = title;
        e.setParentId(parent);
        return e;
    }
    int64_t category(const std::string& title) { return t.add(named(title)); }
    // A copy, so that a test can edit it without touching the live entry before the write. The id
    // must exist, as the result of live() is not checked.
    TestEntry copyOf(int64_t id) { return *t.live(EntryType::kCategory, id); }
    // A user who may view, create, edit and delete categories, but not change rights.
    void logInEditor() {
        auto user = test::TestStore::user(5);
        user->setAccessRow(Permission::kCategories, row(1, 1, 1, 1, 0));
        t.store->setCurrentUser(user);
    }
    // Every live entry by type and id, to compare before and after.
    std::map<std::pair<EntryTypeCode, int64_t>, Storage::EntryPtr> liveEntries() const {
        // Keeps the pointers to the entries, not copies of their contents.
        std::map<std::pair<EntryTypeCode, int64_t>, Storage::EntryPtr> all;
        for (const auto& [type, byId] : t.store->entries()) {
            for (const auto& [id, entry] : byId) all.emplace(std::make_pair(type, id), entry);
        }
        return all;
    }

    test::TestStore t;
    int64_t food = 0;
    int64_t rent = 0;
};

TEST_F(WriteBatchTest, StoresEveryPartInOrderAsOneUndoableChange) {
    // Taken as a base, since the two categories the fixture added may still be pending.
    const size_t pending = t.store->pendingChanges().size();
    t.store->beginAction(kActionEdit);
    TestEntry renamed = copyOf(food);
    renamed.title = "Groceries";
    // Drawn ahead of the write, so that the test knows under which id to look for the new entry.
    const int64_t added = t.store->newId();
    // A named variable and not a temporary, because the batch keeps the address and reads the
    // entry only when it is written.
    const TestEntry child = named("Bread", food);
    WriteBatch batch;
    batch.update(renamed);
    batch.add(child, added);
    batch.remove(EntryType::kCategory, rent);
    ASSERT_TRUE(t.store->write(batch));

    EXPECT_EQ(t.live(EntryType::kCategory, food)->title, "Groceries");
    EXPECT_EQ(t.live(EntryType::kCategory, added)->parentId(), food);
    // A removed entry can still be found; it is only marked as removed.
    EXPECT_EQ(t.live(EntryType::kCategory, rent)->status(), Status::kRemoved);
    // The collection must be told of the parts in the order in which the batch got them.
    const std::vector<std::pair<EntryTypeCode, int64_t>> told{
        {EntryType::kCategory, food}, {EntryType::kCategory, added}, {EntryType::kCategory, rent}};
    EXPECT_EQ(t.collection->changes, told);
    EXPECT_EQ(t.store->pendingChanges().size(), pending + 3);

    // A single undo takes back all three parts. The added entry then counts as removed instead of
    // vanishing, and the removed one is live again.
    EXPECT_EQ(t.store->undo(), 1);
    EXPECT_EQ(t.live(EntryType::kCategory, food)->title, "Food");
    EXPECT_EQ(t.live(EntryType::kCategory, added)->status(), Status::kRemoved);
    EXPECT_NE(t.live(EntryType::kCategory, rent)->status(), Status::kRemoved);
}

// One part the store would refuse keeps every other part out as well.
struct RefusedBatch {
    // Also becomes part of the test's name, for which GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    // Adds the offending part to the batch. An entry the batch needs goes into the vector, which
    // outlives the write, and not into a local of the function.
    std::function<void(WriteBatchTest&, WriteBatch&, std::vector<TestEntry>&)> fill;
};

void PrintTo(const RefusedBatch& refused, std::ostream* out) {
    *out << refused.name;
}

class RefusedBatchTest : public WriteBatchTest,
                         public ::testing::WithParamInterface<RefusedBatch> {};

TEST_P(RefusedBatchTest, StoresNothing) {
    t.store->beginAction(kActionEdit);
    TestEntry renamed = copyOf(food);
    renamed.title = "first part, allowed";
    // Made before the editor logs in and inside the same action, so that there is an earlier
    // change which the refused batch must leave alone.
    ASSERT_TRUE(t.store->updateEntry(renamed));
    logInEditor();
    t.collection->changes.clear();
    const auto entriesBefore = liveEntries();
    // Taken before the case's function runs, so the ids it draws with newId() must not alter the
    // trail either.
    const test::TestStore::Trail before = t.trail();

    std::vector<TestEntry> parts;
    // One place is taken by the test itself, so a case may add up to three entries. A fifth entry
    // would move the vector and leave the batch with stale addresses.
    parts.reserve(4);  // the batch holds their addresses
    parts.push_back(copyOf(rent));
    parts.back().title = "Flat";
    WriteBatch batch;
    // The editor may rename a category, so this part is fine by itself and the refusal comes from
    // what the case adds.
    batch.update(parts.back());
    GetParam().fill(*this, batch, parts);
    EXPECT_FALSE(t.store->write(batch));

    EXPECT_TRUE(t.trail() == before);
    EXPECT_TRUE(t.collection->changes.empty());
    EXPECT_EQ(liveEntries(), entriesBefore);
    // The comparison above is one of pointers, so the title is checked as well, in case the entry
    // was changed in place.
    EXPECT_EQ(t.live(EntryType::kCategory, rent)->title, "Rent");
}

INSTANTIATE_TEST_SUITE_P(
    Parts, RefusedBatchTest,
    ::testing::Values(
        RefusedBatch{"RightsChangedWithoutTheRight",
                     [](WriteBatchTest& f, WriteBatch& batch, std::vector<TestEntry>& parts) {
                         // The store would keep the name and drop the row: not whole.
                         parts.push_back(f.copyOf(f.food));
                         parts.back().title = "Groceries";
                         // The editor's own row ends in 0, the right to change rights, so this
                         // part is more than the editor may do.
                         parts.back().setAccessRow(9, row(0, 0, 0, 0, 0));
                         batch.update(parts.back());
                     }},
        RefusedBatch{"RemovalOfAMissingEntry",
                     [](WriteBatchTest&, WriteBatch& batch, std::vector<TestEntry>&) {
                         batch.remove(EntryType::kCategory, 424242);
                     }},
        RefusedBatch{"AddWithAnOlderStamp",
                     [](WriteBatchTest& f, WriteBatch& batch, std::vector<TestEntry>& parts) {
                         parts.push_back(WriteBatchTest::named("Late"));
                         WriteOptions options;
                         options.force = true;
                         options.stamp = 1;  // older than what the store holds under that key
                         batch.add(parts.back(), f.food, options);
                     }},
        RefusedBatch{"TwoPartsOfOneEntry",
                     [](WriteBatchTest&, WriteBatch& batch, std::vector<TestEntry>& parts) {
                         // The first entry is the renamed "Rent", which is already in the batch,
                         // so the same entry would be updated twice.
                         batch.update(parts.front());
                     }},
        RefusedBatch{"ChildBelowANewParentThatKeepsOthersOut",
                     [](WriteBatchTest& f, WriteBatch& batch, std::vector<TestEntry>& parts) {
                         const int64_t parent = f.t.store->newId();
                         parts.push_back(WriteBatchTest::named("Parent"));
                         // The second number, the right to create, is 0 for everyone without a row
                         // of their own. The child is thus refused only if its rights are asked
                         // with the new parent already in place.
                         parts.back().setAccessRow(0, row(1, 0, 1, 1, 1));
                         batch.add(parts.back(), parent);
                         parts.push_back(WriteBatchTest::named("Child", parent));
                         batch.add(parts.back(), f.t.store->newId());
                     }}),
    [](const ::testing::TestParamInfo<RefusedBatch>& info) { return info.param.name; });

// The rights of a part that refers to an entry the batch adds are asked with that entry in place.
TEST_F(WriteBatchTest, LaterPartsSeeTheEntriesEarlierPartsAdd) {
    logInEditor();
    const int64_t parent = t.store->newId();
    const int64_t child = t.store->newId();
    TestEntry parentEntry = named("Parent");
    parentEntry.setAccessRow(5, row(1, 1, 1, 1, 1));  // the editor may, others may not
    // Unlike in the refused case, the editor, user 5, has a row of their own, and it goes before
    // the row for the others.
    parentEntry.setAccessRow(0, row(1, 0, 1, 1, 1));
    const TestEntry childEntry = named("Child", parent);
    WriteBatch batch;
    // The parent has to come first, as the child's rights depend on an entry that exists only
    // within this batch.
    batch.add(parentEntry, parent);
    batch.add(childEntry, child);
    ASSERT_TRUE(t.store->write(batch));
    EXPECT_EQ(t.live(EntryType::kCategory, child)->parentId(), parent);
    EXPECT_EQ(t.store->pathName(EntryType::kCategory, child, "/"), "Parent/Child");
}

}  // namespace
}  // namespace moxel
