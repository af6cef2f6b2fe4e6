/*
 * Checks how the store decides what a user may do, asking isDenied about a whole directory and
 * isEntryDenied or entryAccessDenied about one entry. The answer draws on two sets of rows. Those
 * on a user are keyed by directory and fall back to the row for all directories and to the parent
 * user; those on an entry are keyed by user id and fall back to the parent entry. The store's
 * questions are about denial, so EXPECT_FALSE there means allowed, while canView turns the answer
 * round. Parents are found by id in the store, so a test stores its users and accounts before it
 * asks.
 */
#include <gtest/gtest.h>

#include <set>

#include "TestStore.h"
#include "store/AccessRights.h"

namespace moxel {
namespace {

using test::row;
using test::TestEntry;

// The columns start with view, create and edit: a row whose third column is 0 denies edit and
// still allows create.
constexpr AccessRow kAll = {1, 1, 1, 1, 1, 0, 0, 0};
constexpr AccessRow kNone = {0, 0, 0, 0, 0, 0, 0, 0};

class StorageRightsTest : public ::testing::Test {
protected:
    // Stores a user with the given rights and parent; returns it as stored.
    std::shared_ptr<TestEntry> addUser(int64_t id, EntryAccessMap rights, int64_t parent = 0) {
        TestEntry u(EntryType::kUser);
        u.setId(id);
        u.setParentId(parent);
        u.setAccess(std::move(rights));
        t.add(u);
        return t.live(EntryType::kUser, id);
    }
    // Parent 0 makes a top-level account. The restrictions are keyed by user id, with 0 for
    // everyone who has no row. A parent may be named before it is stored, which is how the test of
    // loops closes its ring.
    int64_t addAccount(int64_t id, int64_t parent, EntryAccessMap restrictions = {}) {
        TestEntry a(EntryType::kAccount);
        a.setId(id);
        a.setParentId(parent);
        a.setAccess(std::move(restrictions));
        return t.add(a);
    }
    // Turns the store's answer round: true means the user may see the entry.
    bool canView(const std::shared_ptr<TestEntry>& user, EntryTypeCode type, int64_t id) {
        return !t.store->isEntryDenied(user, t.store->getEntry(type, id), kAccessView, Storage::OwnRows::kCounted);
    }

    test::TestStore t;
};

TEST_F(StorageRightsTest, BuiltInUserIsNeverDeniedButReadOnlyLimitsDirectories) {
    auto admin = test::TestStore::user(FixedId::kAdministrator);
    // The account is closed to everyone by its row for 0, and still the built-in user sees it.
    addAccount(10, 0, {{0, kNone}});
    EXPECT_FALSE(t.store->isDenied(admin, Permission::kTransactions, kAccessEdit));
    EXPECT_TRUE(canView(admin, EntryType::kAccount, 10));
    t.store->setReadOnly(true);
    EXPECT_TRUE(t.store->isDenied(admin, Permission::kTransactions, kAccessEdit));
    EXPECT_FALSE(t.store->isDenied(admin, Permission::kTransactions, kAccessView));
    // Read-only is a matter of the directory test: asked about the single entry, the store still
    // does not deny this user the edit.
    EXPECT_FALSE(t.store->isEntryDenied(admin, t.store->getEntry(EntryType::kAccount, 10),
                                        kAccessEdit, Storage::OwnRows::kCounted));
}

TEST_F(StorageRightsTest, UserWithoutRowsMayDoEverythingUnlessReadOnly) {
    auto u = addUser(5, {});
    EXPECT_FALSE(t.store->isDenied(u, Permission::kAccounts, kAccessDelete));
    t.store->setReadOnly(true);
    EXPECT_TRUE(t.store->isDenied(u, Permission::kAccounts, kAccessDelete));
    // A request that contains view ignores read-only even with other flags.
    EXPECT_FALSE(t.store->isDenied(u, Permission::kAccounts, kAccessView | kAccessEdit));
}

TEST_F(StorageRightsTest, DirectoryRowThenAllRowThenParent) {
    // Accounts have a row of their own, which wins. Transactions have none and fall to the row for
    // all directories.
    auto u = addUser(5, {{Permission::kAccounts, kAll}, {Permission::kAll, kNone}});
    EXPECT_FALSE(t.store->isDenied(u, Permission::kAccounts, kAccessEdit));
    EXPECT_TRUE(t.store->isDenied(u, Permission::kTransactions, kAccessEdit));
    EXPECT_FALSE(t.store->isDenied(u, Permission::kTransactions, kAccessView));  // "All" skips view

    addUser(6, {{Permission::kTransactions, row(1, 1, 0, 1, 1)}});
    // User 7 has no rows, so the answers come from the parent, user 6.
    auto child = addUser(7, {}, 6);
    EXPECT_TRUE(t.store->isDenied(child, Permission::kTransactions, kAccessEdit));
    EXPECT_FALSE(t.store->isDenied(child, Permission::kTransactions, kAccessCreate));
    // A request for several rights is denied as soon as one of them is: create is allowed here,
    // edit is not.
    EXPECT_TRUE(t.store->isDenied(child, Permission::kTransactions, kAccessCreate | kAccessEdit));
}

TEST_F(StorageRightsTest, EntryRowsHideATreeBranch) {
    auto u = addUser(5, {});
    auto other = addUser(8, {});
    addAccount(10, 0, {{5, row(0, 1, 1, 1, 1)}});
    addAccount(11, 10);                                 // no rows: inherits the parent's
    addAccount(12, 11, {{5, kAll}});                    // own row wins
    EXPECT_FALSE(canView(u, EntryType::kAccount, 10));
    EXPECT_FALSE(canView(u, EntryType::kAccount, 11));
    EXPECT_TRUE(canView(u, EntryType::kAccount, 12));
    // No account on the way up has a row for user 8 or for everyone, so the branch is open to that
    // user.
    EXPECT_TRUE(canView(other, EntryType::kAccount, 11));
}

TEST_F(StorageRightsTest, RowForEveryoneElse) {
    auto u = addUser(5, {});
    auto owner = addUser(6, {});
    auto ownersChild = addUser(7, {}, 6);
    // User 5 has no row here and falls under the one for 0. User 6 has one, and it comes before
    // the row for everyone else.
    addAccount(10, 0, {{0, kNone}, {6, kAll}});
    EXPECT_FALSE(canView(u, EntryType::kAccount, 10));
    EXPECT_TRUE(canView(owner, EntryType::kAccount, 10));
    EXPECT_TRUE(canView(ownersChild, EntryType::kAccount, 10));  // through the parent user
    EXPECT_TRUE(canView(test::TestStore::user(-1), EntryType::kAccount, 10));
}

TEST_F(StorageRightsTest, ReferenceGroups) {
    auto u = addUser(5, {});
    addAccount(10, 0, {{5, kNone}});
    addAccount(11, 0);
    TestEntry txn(EntryType::kTransaction);
    txn.refs = {10, 11};
    // References that are not grouped must all be viewable: account 10 is closed to user 5, so the
    // transaction is too, although 11 is open.
    EXPECT_TRUE(t.store->entryAccessDenied(u, txn, kAccessView, Storage::OwnRows::kCounted, Storage::References::kFollowed));
    txn.refsInOneGroup = true;
    // Within one group a single viewable reference is enough, and account 11 provides it. With 10
    // alone, as below, the group has none left.
    EXPECT_FALSE(t.store->entryAccessDenied(u, txn, kAccessView, Storage::OwnRows::kCounted, Storage::References::kFollowed));
    txn.refs = {10};
    EXPECT_TRUE(t.store->entryAccessDenied(u, txn, kAccessView, Storage::OwnRows::kCounted, Storage::References::kFollowed));
    // The type right comes first for entries without a parent.
    auto noTxn = addUser(6, {{Permission::kTransactions, row(0, 0, 0, 0, 0)}});
    // Account 11 is open to everyone, so the denial below can only come from the user's row for
    // transactions.
    txn.refs = {11};
    EXPECT_TRUE(t.store->entryAccessDenied(noTxn, txn, kAccessView, Storage::OwnRows::kCounted, Storage::References::kFollowed));
}

TEST_F(StorageRightsTest, TypeRightIsCheckedAtTheTopOfATree) {
    auto u = addUser(5, {{Permission::kAccounts, row(1, 1, 0, 1, 1)}});
    addAccount(10, 0);
    addAccount(11, 10);
    auto leaf = t.store->getEntry(EntryType::kAccount, 11);
    // Account 11 has a parent, so the walk goes on to account 10, and there, at the top, the
    // user's row for accounts denies the edit. With references ignored, the next question is not
    // denied by that row.
    EXPECT_TRUE(t.store->entryAccessDenied(u, *leaf, kAccessEdit, Storage::OwnRows::kCounted, Storage::References::kFollowed));
    EXPECT_FALSE(t.store->entryAccessDenied(u, *leaf, kAccessEdit, Storage::OwnRows::kCounted, Storage::References::kIgnored));
    EXPECT_FALSE(t.store->entryAccessDenied(u, *leaf, kAccessView, Storage::OwnRows::kCounted, Storage::References::kFollowed));
}

TEST_F(StorageRightsTest, CyclesEnd) {
    // Merged data can carry loops; every walk must still end.
    addUser(5, {}, 6);
    // Users 5 and 6 are now each other's parent. Neither has a row, so the walk finds nothing that
    // denies and the answer is allowed.
    auto u = addUser(6, {}, 5);
    EXPECT_FALSE(t.store->isDenied(u, Permission::kAccounts, kAccessEdit));
    addAccount(10, 11);
    addAccount(11, 10);
    EXPECT_TRUE(canView(u, EntryType::kAccount, 10));
    // The accounts still form a loop, but this user's own row for accounts closes them, so ending
    // the walk must not turn into a blanket yes.
    auto restricted = addUser(7, {{Permission::kAccounts, row(0, 0, 0, 0, 0)}});
    EXPECT_FALSE(canView(restricted, EntryType::kAccount, 10));
    // A parent that the store does not hold ends the walk too.
    auto orphan = addUser(9, {}, 12345);
    EXPECT_FALSE(t.store->isDenied(orphan, Permission::kAccounts, kAccessEdit));
}

// A list tests its entries in one walk that remembers what it learns on the way; every answer
// must be the one a test of that entry alone gives, with chains, forks, loops, rows on the way
// and transactions of two accounts.
TEST_F(StorageRightsTest, AListAnswersEachEntryAsATestOfItAloneDoes) {
    constexpr int64_t kAccounts = 60;
    for (int64_t i = 0; i < kAccounts; ++i) {
        // Scatters the parents over the accounts without randomness: i = 1 gives (37 + 11) % 60 =
        // 48, so account 101 lies under 148. Where i is divisible by 7 the account is at the top.
        const int64_t parent = i % 7 == 0 ? 0 : 100 + (i * 37 + 11) % kAccounts;
        EntryAccessMap rows;
        // For i = 9 user 5 gets a row that denies view, for i = 5 one that allows it. For i = 13
        // both lines apply: user 5 may view the account, and those without a row are shut out.
        if (i % 4 == 1) rows[5] = row(i % 8 == 1 ? 0 : 1, 1, 1, 1, 1);
        if (i % 9 == 4) rows[0] = kNone;
        addAccount(100 + i, parent, rows);
    }
    for (int64_t i = 0; i < 40; ++i) {
        TestEntry txn(EntryType::kTransaction);
        txn.setId(1000 + i);
        txn.refs = {100 + i % kAccounts, 100 + (i * 13) % kAccounts};
        t.add(txn);
    }
    const auto clerk = addUser(5, {{EntryType::kAccount, kAll}});
    // User 6 has user 5 as parent and can gain access through rows made for user 5, while the row
    // of user 6 itself closes the accounts directory.
    const auto barred = addUser(6, {{EntryType::kAccount, kNone}}, 5);
    for (const auto& user : {clerk, barred}) {
        for (EntryTypeCode type : {EntryType::kAccount, EntryType::kTransaction}) {
            SCOPED_TRACE(testing::Message() << "user " << user->id() << ", type " << type);
            std::set<int64_t> listed;
            for (const auto& entry : t.store->listEntries(type, user)) listed.insert(entry->id());
            std::set<int64_t> alone;
            const auto all = t.store->listAllEntries(type);
            for (const auto& entry : all) {
                if (canView(user, type, entry->id()))
                    alone.insert(entry->id());
            }
            EXPECT_EQ(listed, alone);
            // Keeps the comparison from passing emptily: each user must see some entries of each
            // type, but not all of them.
            EXPECT_FALSE(alone.empty());
            EXPECT_LT(alone.size(), all.size());
        }
    }
}

TEST(AccessRights, DirectoryTable) {
    ASSERT_EQ(permissionIds().size(), 17u);
    EXPECT_EQ(permissionIds().front().id, Permission::kAll);
    EXPECT_STREQ(permissionIds()[4].name, "Currency exchange rates");
    EXPECT_EQ(permissionIds().back().id, Permission::kDatabaseSettings);
    // An id listed without its set of columns would fail here, and the message names it.
    for (const auto& p : permissionIds()) EXPECT_EQ(permissionColumns().count(p.id), 1u) << p.id;
    EXPECT_EQ(permissionColumns().at(Permission::kReconciliation),
              (std::vector<int32_t>{RightColumn::kAccess, RightColumn::kEditing}));
}

}  // namespace
}  // namespace moxel
