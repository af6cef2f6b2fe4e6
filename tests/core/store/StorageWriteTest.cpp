/*
 * Checks how a store records entries as versions, and what adding, updating, removing, listing,
 * undo and redo do to them. A typical test adds an entry, changes a copy and passes that to
 * updateEntry, then compares two views: the stored versions from versionsOf and the combined entry
 * from t.live or getEntry. Rights are tested against the current user, so the refusal tests add
 * their entry first and only then switch to a restricted user. In the undo tests, beginAction has
 * to come before the writes that it covers.
 */
#include <gtest/gtest.h>

#include "TestStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::HeaderEntry;
using test::row;
using test::TestEntry;

class StorageWriteTest : public ::testing::Test {
protected:
    // Builds an unsaved category; parent 0 means top level. The parent id need not exist, which
    // the path test uses with 999.
    std::shared_ptr<TestEntry> named(const std::string& title, int64_t parent = 0) {
        auto e = std::make_shared<TestEntry>(EntryType::kCategory);
        e->title = title;
        e->setParentId(parent);
        return e;
    }
    // The versions of an entry, in key order.
    std::vector<Storage::BlockPtr> versionsOf(int64_t id) {
        std::vector<Storage::BlockPtr> list;
        for (const auto& [key, b] : t.store->versions()) {
            // Matching on entryId rather than on the key also catches a header version, whose key
            // is the negated id. Such a version comes first in the list, since -id sorts before
            // id.
            if (b->entryId() == id) list.push_back(b);
        }
        return list;
    }

    // GoogleTest builds a new fixture for each test, so no entries, users or undo steps carry
    // over.
    test::TestStore t;
};

TEST_F(StorageWriteTest, AddWritesOneContentVersion) {
    const int64_t id = t.store->addEntry(*named("Food"));
    ASSERT_NE(id, 0);
    auto v = versionsOf(id);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]->key(), id);
    EXPECT_EQ(v[0]->status(), Status::kFull);
    EXPECT_EQ(v[0]->mark(), Mark::kPlain);
    EXPECT_EQ(v[0]->userId(), FixedId::kAdministrator);
    EXPECT_EQ(v[0]->fields.count(Field::kParent), 0u);  // zero fields are dropped
    EXPECT_EQ(t.live(EntryType::kCategory, id)->title, "Food");

    // Nothing but zero fields still leaves one version.
    const int64_t empty = t.store->addEntry(TestEntry(EntryType::kCategory));
    ASSERT_EQ(versionsOf(empty).size(), 1u);
    EXPECT_TRUE(versionsOf(empty)[0]->fields.empty());
}

TEST_F(StorageWriteTest, AddWithHeaderFieldsWritesHeaderAndContent) {
    HeaderEntry e;
    e.secret = "s";
    e.title = "t";
    const int64_t id = t.store->addEntry(e);
    auto v = versionsOf(id);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->key(), -id);
    EXPECT_EQ(v[0]->mark(), Mark::kHeader);
    // Both versions come from one add and must share a stamp.
    EXPECT_EQ(v[0]->stamp(), v[1]->stamp());
    EXPECT_EQ(v[1]->key(), id);
}

TEST_F(StorageWriteTest, UpdateStoresOnlyTheDifference) {
    const int64_t id = t.store->addEntry(*named("Food"));
    auto e = t.live(EntryType::kCategory, id);
    TestEntry copy = *e;
    EXPECT_TRUE(t.store->updateEntry(copy));
    EXPECT_EQ(versionsOf(id).size(), 1u);  // nothing changed, nothing written

    copy.title = "Groceries";
    copy.setParentId(77);
    EXPECT_TRUE(t.store->updateEntry(copy));
    auto v = versionsOf(id);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1]->status(), Status::kChanged);
    // Title and parent differ from the stored entry, so exactly these two fields are written.
    EXPECT_EQ(v[1]->fields.size(), 2u);
    EXPECT_EQ(t.live(EntryType::kCategory, id)->title, "Groceries");

    copy.setParentId(0);  // back to zero: recorded as an empty field
    EXPECT_TRUE(t.store->updateEntry(copy));
    v = versionsOf(id);
    ASSERT_EQ(v.size(), 3u);
    // The difference is taken against the entry as it now stands, not against its first version:
    // "Groceries" is already stored, so only the parent is written.
    ASSERT_EQ(v[2]->fields.size(), 1u);
    EXPECT_EQ(v[2]->fields.at(Field::kParent), "");
    EXPECT_EQ(t.live(EntryType::kCategory, id)->parentId(), 0);
}

TEST_F(StorageWriteTest, UpdateReplacesTheHeaderVersionEvenWithoutChange) {
    HeaderEntry e;
    e.secret = "s";
    e.title = "t";
    const int64_t id = t.store->addEntry(e);
    const int64_t oldStamp = versionsOf(id)[0]->stamp();
    auto copy = *std::dynamic_pointer_cast<HeaderEntry>(t.store->getEntry(HeaderEntry::kType, id));
    EXPECT_TRUE(t.store->updateEntry(copy));
    auto v = versionsOf(id);
    // The count stays at 2: the header version is replaced under the same key with a newer stamp,
    // and the unchanged content adds no version.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_GT(v[0]->stamp(), oldStamp);
}

TEST_F(StorageWriteTest, ProtectedFieldsNeedTheirRights) {
    const int64_t id = t.store->addEntry(*named("Food"));
    auto user = test::TestStore::user(5);
    user->setAccessRow(Permission::kCategories, row(1, 1, 1, 1, 0));  // no change-permissions
    t.store->setCurrentUser(user);
    TestEntry copy = *t.live(EntryType::kCategory, id);
    copy.title = "Groceries";
    copy.setAccessRow(9, row(0, 0, 0, 0, 0));
    // The name is stored, the restriction is not, and the caller is told.
    EXPECT_FALSE(t.store->updateEntry(copy));
    EXPECT_EQ(t.live(EntryType::kCategory, id)->title, "Groceries");
    EXPECT_TRUE(t.live(EntryType::kCategory, id)->access().empty());
}

TEST_F(StorageWriteTest, RefusalsStoreNothing) {
    const int64_t id = t.store->addEntry(*named("Food"));
    // Counted after the setup add and over the whole store, so a stray version under any id would
    // show.
    const size_t before = t.store->versions().size();
    auto user = test::TestStore::user(5);
    user->setAccessRow(Permission::kCategories, row(1, 0, 0, 0, 0));
    t.store->setCurrentUser(user);
    EXPECT_EQ(t.store->addEntry(*named("Rent")), 0);
    TestEntry copy = *t.live(EntryType::kCategory, id);
    copy.title = "x";
    EXPECT_FALSE(t.store->updateEntry(copy));
    EXPECT_FALSE(t.store->removeEntry(EntryType::kCategory, id));
    EXPECT_EQ(t.store->versions().size(), before);
    // Forced, the create and edit tests are ignored.
    EXPECT_NE(t.store->addEntryAs(*named("Rent"), user, 0, 0, Storage::Rights::kForced), 0);
    // The copy still carries the title "x" from the refused update, so there is a change to write.
    EXPECT_TRUE(t.store->updateEntryAs(copy, user, Storage::Rights::kForced));
}

TEST_F(StorageWriteTest, Remove) {
    const int64_t id = t.store->addEntry(*named("Food"));
    EXPECT_TRUE(t.store->removeEntry(EntryType::kCategory, id));
    // Removing an entry that is already removed fails, although the entry can still be read with
    // its removed status.
    EXPECT_FALSE(t.store->removeEntry(EntryType::kCategory, id));
    EXPECT_EQ(t.live(EntryType::kCategory, id)->status(), Status::kRemoved);
    EXPECT_TRUE(t.store->listEntries(EntryType::kCategory, t.store->currentUser()).empty());
    for (int64_t bad : {int64_t{0}, int64_t{-2}, int64_t{424242}}) {
        EXPECT_FALSE(t.store->removeEntry(EntryType::kCategory, bad)) << bad;
    }
    // A change after the removal brings the entry back.
    TestEntry copy = *t.live(EntryType::kCategory, id);
    copy.title = "Back";
    EXPECT_TRUE(t.store->updateEntry(copy));
    EXPECT_EQ(t.live(EntryType::kCategory, id)->status(), Status::kChanged);
}

// Unlike addEntry, which returns the id of the new entry, this path keeps the id that the caller
// has set.
TEST_F(StorageWriteTest, UpdateOfAnUnknownEntryAddsItUnderItsId) {
    TestEntry e(EntryType::kCategory);
    e.setId(424242);
    e.title = "Fixed";
    EXPECT_TRUE(t.store->updateEntry(e));
    EXPECT_EQ(t.live(EntryType::kCategory, 424242)->title, "Fixed");
}

TEST_F(StorageWriteTest, ListAndPathName) {
    const int64_t a = t.store->addEntry(*named("A"));
    const int64_t b = t.store->addEntry(*named("B", a));
    const int64_t c = t.store->addEntry(*named("C", b));
    EXPECT_EQ(t.store->pathName(EntryType::kCategory, c, ":"), "A:B:C");
    // Parent 999 does not exist, so the walk stops there and the path is the entry's own title.
    EXPECT_EQ(t.store->pathName(EntryType::kCategory, t.store->addEntry(*named("D", 999)), ":"),
              "D");
    TestEntry loop = *t.live(EntryType::kCategory, a);
    // The update is stored although it closes a ring: C has parent B, B has parent A, and A now
    // has parent C.
    loop.setParentId(c);
    t.store->updateEntry(loop);
    // The walk ends where the chain comes back: A's parent is C again.
    EXPECT_EQ(t.store->pathName(EntryType::kCategory, c, ":"), "B:C");

    auto hidden = test::TestStore::user(5);
    hidden->setAccessRow(Permission::kCategories, row(0, 0, 0, 0, 0));
    EXPECT_TRUE(t.store->listEntries(EntryType::kCategory, hidden).empty());
    // A, B, C and D, the last one added inside the path check above. The ring does not keep its
    // members out of the list.
    EXPECT_EQ(t.store->listEntries(EntryType::kCategory, t.store->currentUser()).size(), 4u);
    EXPECT_TRUE(t.store->listEntries(12345, t.store->currentUser()).empty());
}

TEST_F(StorageWriteTest, UndoAndRedoOfAnAddWithAHeaderVersion) {
    t.store->beginAction(kActionAdd);
    HeaderEntry e;
    e.secret = "s";
    e.title = "t";
    const int64_t id = t.store->addEntry(e);
    // The result is 1 although the add wrote two versions, header and content, so both are undone
    // as one step.
    ASSERT_EQ(t.store->undo(), 1);
    // An undone add leaves the entry readable as removed; getEntry does not return null for it.
    EXPECT_EQ(t.store->getEntry(HeaderEntry::kType, id)->status(), Status::kRemoved);
    EXPECT_EQ(t.store->redoActionType(), kActionAdd);
    ASSERT_EQ(t.store->redo(), 1);
    auto back = std::dynamic_pointer_cast<HeaderEntry>(t.store->getEntry(HeaderEntry::kType, id));
    EXPECT_NE(back->status(), Status::kRemoved);
    EXPECT_EQ(back->secret, "s");
    EXPECT_EQ(back->title, "t");

    // Saved and loaded again, the entry is as it was.
    std::string body;
    // Saving after the redo checks that the restored state, secret included, survives a round trip
    // and not just in memory.
    t.store->save(body);
    ASSERT_TRUE(t.store->load(body, format::Crc::kChecked));
    back = std::dynamic_pointer_cast<HeaderEntry>(t.store->getEntry(HeaderEntry::kType, id));
    EXPECT_NE(back->status(), Status::kRemoved);
    EXPECT_EQ(back->secret, "s");
}

TEST_F(StorageWriteTest, UndoOfAnEditAndARemove) {
    // Added before the first beginAction, so it is not an undo step: after two undos,
    // undoActionType is kNoAction and the entry still exists.
    const int64_t id = t.store->addEntry(*named("Food"));
    t.store->beginAction(kActionEdit);
    TestEntry copy = *t.live(EntryType::kCategory, id);
    copy.title = "Groceries";
    t.store->updateEntry(copy);
    t.store->beginAction(kActionDelete);
    t.store->removeEntry(EntryType::kCategory, id);
    // Undo runs backwards: first the removal, which brings back "Groceries", then the edit, which
    // brings back "Food".
    EXPECT_EQ(t.store->undo(), 1);
    EXPECT_NE(t.live(EntryType::kCategory, id)->status(), Status::kRemoved);
    EXPECT_EQ(t.live(EntryType::kCategory, id)->title, "Groceries");
    EXPECT_EQ(t.store->undo(), 1);
    EXPECT_EQ(t.live(EntryType::kCategory, id)->title, "Food");
    EXPECT_EQ(t.store->undoActionType(), kNoAction);
    // Two undone steps could be redone at this point. Beginning a new action drops them, even
    // before anything is written under it.
    t.store->beginAction(kActionEdit);
    EXPECT_EQ(t.store->redo(), 0);
}

}  // namespace
}  // namespace moxel
