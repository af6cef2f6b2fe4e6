/*
 * Exercises the users collection on top of a real in-memory store: how rights and parents are
 * normalised on the way in, how the user tree and the action log are built, and who may change
 * what. The fixtures put a store, its settings and users collections and a settable clock
 * together, and log an administrator in. Tests then write versions, either through the collection
 * or directly into the store, and read the result back from both. Direct writes and hand-made
 * bodies produce states that the collection itself would correct, such as parent loops. Since
 * stamps come from the clock, the log tests move it forward between writes to place each version
 * on a chosen local day.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ScopedTimeZone.h"
#include "format/Threaded.h"
#include "base/Clock.h"
#include "base/DayTime.h"
#include "book/Users.h"
#include "store/AccessRights.h"
#include "store/Settings.h"
#include "store/User.h"

namespace moxel {
namespace {

using test::ScopedTimeZone;

using Block = Storage::Block;

// The month argument counts from zero, so 2 means March.
const int32_t kDay = DayTime::fromDate(2024, 2, 15).days;  // 2024-03-15

// A store with its collections registered, a logged-in administrator and a clock that moves only
// when a test moves it. Set-up itself stores no versions, so a test can check that the store is
// still empty after a refused change.
class UsersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The switch is static and outlives the test, so TearDown has to turn it off again for
        // whatever runs next in the process.
        User::useFastPasswordHashing(true);
        // The collections must be registered before anything is loaded: without one that makes
        // users, a stored user comes back as an entry that getUser() does not accept.
        storage_->registerInterface(CollectionId::kSettings, settings_);
        storage_->registerInterface(CollectionId::kUsers, users_);
        auto admin = std::make_shared<User>();
        admin->setId(FixedId::kAdministrator);
        storage_->setCurrentUser(admin);
        // Noon on 2024-02-14. What a test stores before moving the clock is stamped a month ahead
        // of kDay and so stays out of a log asked for kDay and the days after it.
        setLocal(kDay - 30, 12, 0);
    }
    void TearDown() override { User::useFastPasswordHashing(false); }

    // Moves the clock to a local time; utcOffset is the zone's offset in hours.
    void setLocal(int32_t day, int hour, int minute, int utcOffset = 0) {
        // Local time minus the offset gives UTC: 00:01 on day D at offset 2 becomes 22:01 on day D
        // - 1. The day is widened to 64 bits first, because from day 24856 on the product with
        // 86400 no longer fits in 32 bits.
        clock_->setSeconds(int64_t{day} * 86400 + hour * 3600 + minute * 60 - utcOffset * 3600);
    }

    // Stores a user with a fixed id, as a new database or a converted file does.
    int64_t addUser(int64_t id, int64_t parent, const char* name) {
        // The parent goes to the store as given, without the check that the users collection
        // makes, so a test can hang a user under an id that does not exist.
        User user;
        user.setParentId(parent);
        user.userName = name;
        return storage_->addEntryAs(user, storage_->actingUser(), id, 0, Storage::Rights::kForced);
    }

    // Stores a change of user `id` written by `author`.
    void changeUser(int64_t id, int64_t author, const std::string& comment) {
        // Works on a copy, so the stored user changes only through the update. The writer is a
        // bare User with nothing but an id, which lets a test name an author that the store does
        // not know, such as 999.
        User copy = *getUser(*storage_, id);
        copy.comment = comment;
        auto writer = std::make_shared<User>();
        writer->setId(author);
        ASSERT_TRUE(storage_->updateEntryAs(copy, writer, Storage::Rights::kForced));
    }

    // A database body holding one content version per user.
    static std::string fileOf(const std::vector<std::pair<int64_t, int64_t>>& idAndParent) {
        // Loading bytes bypasses the parent checks made by add and update, which is how a loop
        // gets into the store. The id doubles as the version key and also sets the stamp: user 10
        // gets key 10 and stamp 1010.
        std::string body;
        for (auto [id, parent] : idAndParent) {
            User user;
            user.setId(id);
            user.setParentId(parent);
            user.userName = "user " + std::to_string(id);
            Block block;
            user.write(block);
            Block::normalize(block, format::EmptyFields::kDropped);
            block.setKey(id);
            block.setUserId(FixedId::kAdministrator);
            block.setStamp(1000 + id);
            Block::writeTo(block, body);
        }
        return body;
    }

    // The order of these members matters: they are initialised from top to bottom, scopedClock_
    // takes clock_, and both collections take storage_. They are destroyed in reverse, so the
    // clock stays installed until the store is gone.
    std::shared_ptr<FixedClock> clock_ = std::make_shared<FixedClock>();
    ScopedClock scopedClock_{clock_};
    std::shared_ptr<Storage> storage_ = std::make_shared<Storage>();
    std::shared_ptr<Users> users_ = std::make_shared<Users>(storage_);
    std::shared_ptr<Settings> settings_ = std::make_shared<Settings>(storage_);
};

// The ids of a row's children, in order.
std::vector<int64_t> childIds(const Node& row) {
    std::vector<int64_t> ids;
    for (const auto& child : row.children) ids.push_back(child->id);
    return ids;
}

// --- rights and parents ---

TEST_F(UsersTest, RightsAreNormalisedBeforeStoring) {
    // Each row below meets a different rule. The transactions row is stored as given and copied to
    // the split row; the database settings row keeps just its first cell, which is forced to 1;
    // the loans row stays untouched even though its first cell is 0; the row for everything gets
    // its first cell set.
    User user;
    user.userName = "clerk";
    // No user can have this id, so the stored parent becomes 0.
    user.setParentId(-5);
    user.setAccessRow(Permission::kTransactions, {1, 0, 1, 0, 0, 1, 1, 1});
    user.setAccessRow(Permission::kDatabaseSettings, {0, 1, 0, 1, 0, 0, 0, 0});
    user.setAccessRow(Permission::kLoans, {0, 1, 1, 1, 1, 0, 0, 0});
    user.setAccessRow(Permission::kAll, {0, 0, 0, 0, 0, 0, 0, 0});
    // Taken before add(), to compare with afterwards.
    const User asked = user;
    const int64_t id = users_->add(user);
    ASSERT_NE(id, 0);

    const auto stored = getUser(*storage_, id);
    EXPECT_EQ(stored->parentId(), 0);
    const EntryAccessMap expected = {
        {Permission::kAll, {1, 0, 0, 0, 0, 0, 0, 0}},
        {Permission::kLoans, {0, 1, 1, 1, 1, 0, 0, 0}},  // not a directory whose view is forced
        {Permission::kDatabaseSettings, {1, 0, 0, 0, 0, 0, 0, 0}},
        {Permission::kTransactions, {1, 0, 1, 0, 0, 1, 1, 1}},
        {EntryType::kSplit, {1, 0, 1, 0, 0, 1, 1, 1}},
    };
    EXPECT_EQ(stored->access(), expected);
    // A copy is normalised and stored; the caller's user is left as it was.
    EXPECT_EQ(user.access(), asked.access());
    EXPECT_EQ(user.parentId(), -5);

    // The split row is derived from the transactions row when storing. get() leaves it out, so an
    // editor that reads a user and writes it back deals with one row, not two.
    EntryAccessMap shown = expected;
    shown.erase(EntryType::kSplit);
    EXPECT_EQ(users_->get(id).access(), shown);
}

// User 5 exists and closes no loop, so an ordinary user could keep it as parent. That the stored
// parent is 0 is therefore due to the built-in id alone. The all-zero accounts row is dropped in
// the same way, so the administrator cannot be locked out by a row of its own.
TEST_F(UsersTest, BuiltInUserHasNoRightsRowsAndNoParent) {
    ASSERT_NE(addUser(5, 0, "five"), 0);
    User admin;
    admin.setId(FixedId::kAdministrator);
    admin.userName = "Administrator";
    admin.setParentId(5);
    admin.setAccessRow(Permission::kAccounts, {0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(users_->update(admin));
    const auto stored = getUser(*storage_, FixedId::kAdministrator);
    EXPECT_EQ(stored->parentId(), 0);
    EXPECT_TRUE(stored->access().empty());
}

// The chain is 1 over 2 over 3, with 4 apart. Making 1 a child of itself, of 2 or of 3 would close
// a loop. The update still succeeds in those cases; it is the parent that is replaced by 0, and
// the rest of the user is stored.
TEST_F(UsersTest, UpdateRefusesAParentThatWouldCloseALoop) {
    ASSERT_NE(addUser(1, 0, "a"), 0);
    ASSERT_NE(addUser(2, 1, "b"), 0);
    ASSERT_NE(addUser(3, 2, "c"), 0);
    ASSERT_NE(addUser(4, 0, "d"), 0);
    struct Case {
        int64_t parent;
        int64_t stored;
    };
    for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{-7, 0}, Case{4, 4}}) {
        SCOPED_TRACE(c.parent);
        User a = users_->get(1);
        a.setParentId(c.parent);
        ASSERT_TRUE(users_->update(a));
        EXPECT_EQ(getUser(*storage_, 1)->parentId(), c.stored);
    }
    // The last case put 1 under 4, so the path of 3 now starts at d.
    EXPECT_EQ(users_->pathName(3, " > "), "d > a > b > c");
}

// Users 1, 2 and 3 are each other's parents in a ring, so following parents from 1 never reaches
// 0. Looking for 4 from there must stop by noticing the ring, or the test would hang.
TEST_F(UsersTest, AncestorWalkEndsOnALoopReadFromAFile) {
    ASSERT_TRUE(storage_->load(fileOf({{1, 2}, {2, 3}, {3, 1}, {4, 0}}), format::Crc::kChecked));
    EXPECT_TRUE(users_->isAncestor(2, 1));
    EXPECT_TRUE(users_->isAncestor(1, 1));
    EXPECT_FALSE(users_->isAncestor(4, 1));
    EXPECT_FALSE(users_->isAncestor(1, 4));
    EXPECT_FALSE(users_->isAncestor(9, 10));  // no such users

    // Rights inherited along the loop still get an answer.
    EXPECT_FALSE(storage_->isDenied(getUser(*storage_, 1), Permission::kAccounts, kAccessEdit));

    // Storing one of them with its parent in the loop breaks the loop.
    User one = users_->get(1);
    // The copy still names 2 as its parent, and 2 leads through 3 back to 1. The update therefore
    // stores 0 for it, which leaves the plain chain 1 over 3 over 2.
    ASSERT_TRUE(users_->update(one));
    EXPECT_EQ(getUser(*storage_, 1)->parentId(), 0);
}

// The clerk has the first cell of the users row and no other, so adding is refused. A refusal
// shows in the return value: 0 from add(), false from remove(), and a default user with id 0 from
// get().
TEST_F(UsersTest, RefusalsAreReported) {
    auto clerk = std::make_shared<User>();
    clerk->setId(50);
    clerk->setAccessRow(Permission::kUsers, {1, 0, 0, 0, 0, 0, 0, 0});
    storage_->setCurrentUser(clerk);

    User user;
    user.setAccessRow(Permission::kAll, {0, 1, 1, 1, 1, 0, 0, 0});
    EXPECT_EQ(users_->add(user), 0);
    // Normalising would set this cell to 1; that it is still 0 shows the work was done on a copy.
    EXPECT_EQ(user.access().at(Permission::kAll)[0], 0);  // the argument is left as it was
    EXPECT_TRUE(storage_->versions().empty());
    EXPECT_FALSE(users_->remove(12345));
    EXPECT_EQ(users_->get(12345).id(), 0);
}

// Neither an unknown id nor 0 is an error: both give null, so callers have to test the result
// before using it.
TEST_F(UsersTest, GetUserFindsUserEntriesOnly) {
    ASSERT_NE(addUser(5, 0, "Kim"), 0);
    ASSERT_NE(getUser(*storage_, 5), nullptr);
    EXPECT_EQ(getUser(*storage_, 5)->userName, "Kim");
    EXPECT_EQ(getUser(*storage_, 6), nullptr);
    EXPECT_EQ(getUser(*storage_, 0), nullptr);

    Storage bare;  // no collection makes users: the entry is kept, but it is no User
    ASSERT_TRUE(bare.load(fileOf({{5, 0}}), format::Crc::kChecked));
    ASSERT_NE(bare.getEntry(EntryType::kUser, 5), nullptr);
    EXPECT_EQ(getUser(bare, 5), nullptr);
}

// --- the tree ---

TEST_F(UsersTest, TreeHangsUsersUnderTheirParentsAndLeavesOutOrphans) {
    // User 3 names a parent that never existed, and user 4 one that is removed below. Both are
    // left out of the tree instead of moving up to the root, so just 1 and, under it, 2 remain.
    ASSERT_NE(addUser(1, 0, "one"), 0);
    ASSERT_NE(addUser(2, 1, "two"), 0);
    ASSERT_NE(addUser(3, 99, "three"), 0);
    ASSERT_NE(addUser(4, 5, "four"), 0);
    ASSERT_NE(addUser(5, 0, "five"), 0);
    ASSERT_TRUE(users_->remove(5));

    const auto root = users_->tree(0);
    EXPECT_EQ(root->kind, RowKind::kRoot);
    EXPECT_EQ(childIds(*root), (std::vector<int64_t>{1}));
    const auto& one = *root->children.front();
    EXPECT_EQ(one.kind, EntryType::kUser);
    // The row points at the same object that getUser() returns, not at a copy.
    EXPECT_EQ(one.entry, getUser(*storage_, 1));
    EXPECT_EQ(childIds(one), (std::vector<int64_t>{2}));
    // The map counts four although the tree shows two users, so it is not limited to the rows that
    // hang in the tree.
    EXPECT_EQ(users_->rowMap().size(), 4u);
}

// Three kinds of loop are loaded: the ring 10, 12, 11; user 13, who is its own parent; and the
// pair 20 and 21. User 14 is an ordinary top-level user, and 15 hangs from a member of the ring
// without being part of it.
TEST_F(UsersTest, TreeBreaksLoopsReadFromAFile) {
    ASSERT_TRUE(storage_->load(
        fileOf({{10, 12}, {11, 10}, {12, 11}, {13, 13}, {14, 0}, {15, 11}, {20, 21}, {21, 20}}),
        format::Crc::kChecked));
    const auto root = users_->tree(0);
    // Each loop hangs from its smallest id.
    EXPECT_EQ(childIds(*root), (std::vector<int64_t>{10, 13, 14, 20}));

    // A multiset, so that a user hanging in two places would show up twice and fail the
    // comparison; a set would hide it.
    std::multiset<int64_t> seen;
    std::function<void(const Node&, int)> walk = [&](const Node& row, int depth) {
        // Ends the descent if a loop survived in the tree; the deepest user here is three levels
        // down, along 10, 11 and 12. The macro returns from this call of the lambda alone, not
        // from the test.
        ASSERT_LT(depth, 10);
        for (const auto& child : row.children) {
            seen.insert(child->id);
            walk(*child, depth + 1);
        }
    };
    walk(*root, 0);
    EXPECT_EQ(seen, (std::multiset<int64_t>{10, 11, 12, 13, 14, 15, 20, 21}));
    // Cutting the ring at 10 keeps the other links: 11 stays under 10, and both 12 and 15 stay
    // under 11.
    const auto& ten = *root->children.front();
    ASSERT_EQ(childIds(ten), (std::vector<int64_t>{11}));
    EXPECT_EQ(childIds(*ten.children.front()), (std::vector<int64_t>{12, 15}));
}

// --- what decides who logs in and writes ---

// A clerk who may edit users but not change permissions, and one who may do both.
class UserGuardTest : public UsersTest {
  protected:
    // User 8 starts blocked, read-only and with a password, so that clearing any of these is a
    // real change. The administrator is stored too, because the tests read it back with get() in
    // order to change it or log it in.
    void SetUp() override {
        UsersTest::SetUp();
        ASSERT_NE(addUser(8, 0, "eight"), 0);
        User eight = users_->get(8);
        eight.blocked = 1;
        eight.readOnly = 1;
        ASSERT_TRUE(eight.setPassword("old"));
        ASSERT_TRUE(users_->update(eight));
        User admin;
        admin.setId(FixedId::kAdministrator);
        admin.userName = "Administrator";
        ASSERT_TRUE(users_->update(admin));
        ASSERT_NE(addUser(50, 0, "clerk"), 0);
        ASSERT_NE(addUser(51, 0, "keeper"), 0);
        // The fifth cell of the users row is the right to change permissions: 0 for user 50 and 1
        // for 51. The two have the same rights otherwise, including those on the action log, so a
        // different outcome comes from this cell alone.
        for (auto [id, permissions] : {std::pair{50, 0}, std::pair{51, 1}}) {
            User u = users_->get(id);
            u.setAccessRow(Permission::kUsers,
                           {1, 1, 1, 1, static_cast<uint8_t>(permissions), 0, 0, 0});
            u.setAccessRow(Permission::kActionLog, {1, 1, 1, 1, 1, 0, 0, 0});
            ASSERT_TRUE(users_->update(u));
        }
    }
    // Logs in a copy of the stored user, with the rights it has at this moment.
    void logIn(int64_t id) { storage_->setCurrentUser(std::make_shared<User>(users_->get(id))); }
};

// One edit to try: change is applied to a copy of the user target, which is then passed to
// update().
struct GuardCase {
    const char* what;
    int64_t target;
    std::function<void(User&)> change;
    bool guarded;  // needs the right to change permissions
};

// Another user's password and blocked and read-only flags need the right to change permissions,
// as the rights themselves do (the built-in user always has it); the rest of a user needs only
// the edit right, and one's own password is one's own.
TEST_F(UserGuardTest, LoginFieldsOfAnotherUserNeedTheRightToChangePermissions) {
    // The last case targets user 50, so it is the editor's own password when 50 writes it and
    // another user's when 51 does. Both succeed, the second through the right to change
    // permissions.
    const GuardCase cases[] = {
        {"the administrator's password", FixedId::kAdministrator,
         [](User& u) { ASSERT_TRUE(u.setPassword("mine now")); }, true},
        {"another password", 8, [](User& u) { ASSERT_TRUE(u.setPassword("new")); }, true},
        {"no password", 8, [](User& u) { ASSERT_TRUE(u.setPassword("")); }, true},
        {"unblocking", 8, [](User& u) { u.blocked = 0; }, true},
        {"clearing read-only", 8, [](User& u) { u.readOnly = 0; }, true},
        {"blocking", FixedId::kAdministrator, [](User& u) { u.blocked = 1; }, true},
        {"a comment", 8, [](User& u) { u.comment = "note"; }, false},
        {"a name", FixedId::kAdministrator, [](User& u) { u.userName = "Boss"; }, false},
        {"one's own password", 50, [](User& u) { ASSERT_TRUE(u.setPassword("own")); }, false},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int64_t editor : {50, 51}) {
            logIn(editor);
            const User before = users_->get(c.target);
            User changed = before;
            c.change(changed);
            // Unblocking user 8, for example, is refused to 50 and allowed to 51, while a comment
            // is allowed to both.
            const bool allowed = !c.guarded || editor == 51;
            EXPECT_EQ(users_->update(changed), allowed) << editor;
            const User after = users_->get(c.target);
            // A refused update must leave no part of the change behind, so the guarded fields are
            // compared with the copy taken before it.
            if (!allowed) {
                EXPECT_EQ(after.storedPassword(), before.storedPassword());
                EXPECT_EQ(after.blocked, before.blocked);
                EXPECT_EQ(after.readOnly, before.readOnly);
            }
            // Back as it was, for the next editor.
            storage_->setCurrentUser(std::make_shared<User>(users_->get(FixedId::kAdministrator)));
            // Without this, a change allowed to 51 would carry over into the next cases: user 8
            // would already be unblocked when they begin.
            User restored = before;
            ASSERT_TRUE(storage_->updateEntryAs(restored, std::make_shared<User>(), Storage::Rights::kChecked));
        }
    }
}

// Undo, redo, revoke and restore are changes like any other: the same rights decide.
TEST_F(UserGuardTest, TakingBackAChangeNeedsTheRightsOfTheChange) {
    // The administrator unblocks user 8 in an action of its own, and the clerks then try to take
    // that back and redo it. Expected values of blocked, in order: 0 after the refused undo, 1
    // after the allowed one, 1 and then 0 for the redo, 1 after revoking, and still 1 after the
    // refused restore.
    storage_->setCurrentUser(std::make_shared<User>(users_->get(FixedId::kAdministrator)));
    storage_->beginAction(kActionEdit);
    User eight = users_->get(8);
    eight.blocked = 0;
    ASSERT_TRUE(users_->update(eight));
    int64_t unblockKey = 0;
    // Leaves the key of the last version visited; the check below makes sure that it belongs to
    // user 8.
    for (const auto& [key, block] : storage_->versions()) unblockKey = key;
    ASSERT_EQ(storage_->version(unblockKey)->entryId(), 8);

    logIn(50);
    EXPECT_FALSE(storage_->revokeVersion(unblockKey));
    EXPECT_EQ(storage_->undo(), 0);
    EXPECT_EQ(users_->get(8).blocked, 0);
    // The refused undo did not use up the action: it is still next in line, which is why user 51
    // can undo it below.
    EXPECT_EQ(storage_->undoActionType(), kActionEdit);

    logIn(51);
    EXPECT_EQ(storage_->undo(), 1);
    EXPECT_EQ(users_->get(8).blocked, 1);
    logIn(50);
    EXPECT_EQ(storage_->redo(), 0);
    EXPECT_EQ(users_->get(8).blocked, 1);
    logIn(51);
    EXPECT_EQ(storage_->redo(), 1);
    EXPECT_EQ(users_->get(8).blocked, 0);
    EXPECT_TRUE(storage_->revokeVersion(unblockKey));
    EXPECT_EQ(users_->get(8).blocked, 1);
    logIn(50);
    EXPECT_FALSE(storage_->restoreVersion(unblockKey));
    EXPECT_EQ(users_->get(8).blocked, 1);
}

// --- the logged-in user ---

TEST_F(UsersTest, LoggedInUserFollowsItsStoredRights) {
    // The logged-in user is an object separate from the stored one, and the store copies changed
    // rights into it. Without that, someone whose rights were cut would keep the old ones until
    // the next login.
    ASSERT_NE(addUser(7, 0, "seven"), 0);
    ASSERT_NE(addUser(8, 0, "eight"), 0);
    auto me = std::make_shared<User>(users_->get(7));
    // Set on the logged-in object alone, to show later that taking over new rights does not
    // overwrite its other state.
    me->setNodeExpanded(ViewKey::kAccounts, 42, true);
    storage_->setCurrentUser(me);

    storage_->beginAction(kActionEdit);
    User stored = users_->get(7);
    stored.setAccessRow(Permission::kAccounts, {1, 0, 0, 0, 0, 0, 0, 0});
    stored.comment = "changed";
    ASSERT_TRUE(users_->update(stored));
    EXPECT_EQ(me->access(), (EntryAccessMap{{Permission::kAccounts, {1, 0, 0, 0, 0, 0, 0, 0}}}));
    EXPECT_TRUE(storage_->isDenied(me, Permission::kAccounts, kAccessEdit));
    EXPECT_TRUE(me->comment.empty());  // only the rights follow
    EXPECT_TRUE(me->isNodeExpanded(ViewKey::kAccounts, 42));

    User other = users_->get(8);
    other.setAccessRow(Permission::kLoans, {1, 1, 1, 1, 1, 0, 0, 0});
    ASSERT_TRUE(users_->update(other));
    EXPECT_FALSE(me->access().count(Permission::kLoans));  // another user's rights stay theirs

    // Undoing the change gives the rights back at once.
    ASSERT_EQ(storage_->undo(), 1);
    // User 7 had no rights rows before the change, so none may be left.
    EXPECT_TRUE(me->access().empty());
}

// The header and the content of a user are separate versions with keys of opposite sign, here -30
// and 30. The password sits in the header, so hashing it replaces that version and leaves the
// content alone.
TEST_F(UsersTest, MatchingPlainPasswordIsReplacedByAHash) {
    User old;
    old.setId(30);
    old.userName = "legacy";
    Block header;
    old.writeHeader(header);
    // Written into the block directly, because setPassword() would not leave plain text there.
    header.fields[UserField::kPassword] = "letmein";
    Block::normalize(header, format::EmptyFields::kDropped);
    header.setKey(-30);
    header.setStamp(5);
    Block content;
    old.write(content);
    Block::normalize(content, format::EmptyFields::kDropped);
    content.setKey(30);
    content.setStamp(5);
    std::string body;
    Block::writeTo(header, body);
    Block::writeTo(content, body);
    ASSERT_TRUE(storage_->load(body, format::Crc::kChecked));
    const size_t versions = storage_->versions().size();

    EXPECT_FALSE(users_->checkPassword(30, "letmeout"));
    EXPECT_EQ(getUser(*storage_, 30)->storedPassword(), "letmein");
    // A wrong guess must neither upgrade the password nor queue anything.
    EXPECT_TRUE(storage_->pendingChanges().empty());

    EXPECT_TRUE(users_->checkPassword(30, "letmein"));
    const auto upgraded = getUser(*storage_, 30);
    // rfind() with position 0 can match at the start alone, so this is a test for the prefix.
    EXPECT_EQ(upgraded->storedPassword().rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(storage_->versions().size(), versions);  // the header version was replaced
    ASSERT_EQ(storage_->pendingChanges().size(), 1u);  // and goes out with the next changes
    EXPECT_EQ(storage_->pendingChanges()[0]->mark(), Mark::kHeader);
    EXPECT_EQ(upgraded->userName, "legacy");

    EXPECT_TRUE(users_->checkPassword(30, "letmein"));
    EXPECT_EQ(storage_->pendingChanges().size(), 1u);  // nothing more to upgrade
    // An unknown user has no password, and that must not count as a match for an empty one.
    EXPECT_FALSE(users_->checkPassword(31, ""));
}

// --- the action log ---

TEST_F(UsersTest, ActionLogGroupsByLocalDay) {
    // A POSIX zone string gives what to add to local time to reach UTC, hence the minus sign for a
    // zone east of it.
    ScopedTimeZone zone("MXT-2");  // two hours east of UTC
    setLocal(kDay - 5, 9, 0, 2);
    ASSERT_NE(addUser(5, 0, "five"), 0);
    setLocal(kDay, 23, 59, 2);
    changeUser(5, 5, "late");
    // Two minutes after the change before it, and in UTC still the same day: 22:01 against 21:59.
    // The two land in different day rows only if the log groups by local day.
    setLocal(kDay + 1, 0, 1, 2);
    changeUser(5, 5, "early");
    // This is 22:30 UTC on kDay + 1, a day that was asked for, yet local time is already on kDay +
    // 2, so the version must be left out.
    setLocal(kDay + 2, 0, 30, 2);
    changeUser(5, 5, "after");

    // The arguments are first day, last day, grouping, entry type, status, revoked versions or
    // not, writer and entry id. Here 0 or, for the status, -1 means no filter.
    const auto root = users_->actionLog(kDay, kDay + 1, ActionLog::kByDay, 0, -1, Storage::Revoked::kLeftOut, 0, 0);
    ASSERT_EQ(root->children.size(), 2u);
    const double first = DayTime::toDateTime(DayTime(kDay, 0));
    EXPECT_EQ(root->children.front()->kind, ActionLog::kDayRow);
    EXPECT_EQ(root->children.front()->id, static_cast<int64_t>(first));
    EXPECT_EQ(root->children.front()->numberCells.at(ActionLog::kDate), first);
    EXPECT_EQ(root->children.back()->numberCells.at(ActionLog::kDate), first + 1);
    for (const auto& day : root->children) ASSERT_EQ(day->children.size(), 1u);

    const Node& late = *root->children.front()->children.front();
    EXPECT_EQ(late.kind, ActionLog::kVersionRow);
    EXPECT_EQ(late.id, 5);
    EXPECT_EQ(late.unchecked, 0);
    EXPECT_DOUBLE_EQ(late.numberCells.at(ActionLog::kDate),
                     DayTime::toDateTime(DayTime(kDay, (23 * 60 + 59) * 60'000)));
    EXPECT_EQ(late.numberCells.at(ActionLog::kUser), 5.0);
    EXPECT_EQ(late.numberCells.at(ActionLog::kAction), Status::kChanged);
    EXPECT_EQ(late.numberCells.at(ActionLog::kMark), Mark::kPlain);
    EXPECT_EQ(late.numberCells.at(ActionLog::kEntryType), EntryType::kUser);
    EXPECT_EQ(std::static_pointer_cast<User>(late.entry)->comment, "late");

    // The store's history reaches past the last day; the local day decides.
    const auto flat =
        users_->actionLog(kDay + 1, kDay + 1, ActionLog::kNoGrouping, 0, -1, Storage::Revoked::kLeftOut, 0, 0);
    EXPECT_EQ(childIds(*flat), (std::vector<int64_t>{5}));
    // With an entry id the days do not matter.
    const auto all = users_->actionLog(kDay + 10, kDay + 10, 0, 0, -1, Storage::Revoked::kLeftOut, 0, 5);
    // The version that added user 5 and its three changes.
    EXPECT_EQ(all->children.size(), 4u);
    EXPECT_TRUE(users_->actionLog(kDay + 10, kDay, 0, 0, -1, Storage::Revoked::kLeftOut, 0, 0)->children.empty());
    // The widest span does not overflow the stamps.
    const auto everything = users_->actionLog(INT32_MIN, INT32_MAX, 0, 0, -1, Storage::Revoked::kLeftOut, 0, 0);
    // Stamps are in nanoseconds, and day 2147483647 would be about 1.9e23 of them, while 64 bits
    // end near 9.2e18. The limits therefore have to be clamped rather than multiplied out.
    EXPECT_EQ(everything->children.size(), 4u);
}

// The log asks the zone for its offset once an hour of stamps; every row's local time must still
// be what the zone says for that very stamp, also across a change of the offset, on the hour or
// not.
TEST_F(UsersTest, ActionLogDatesFollowTheZoneAcrossItsChanges) {
    // Summer time begins on the last Sunday of March; each zone in a later year, as the store's
    // stamps only grow.
    struct Zone {
        // The first zone changes at 01:00 UTC, the second at 01:15, in the middle of an hour of
        // stamps, and the third not at all.
        const char* rule;
        int32_t change;
    };
    for (const auto& [zone, change] :
         {Zone{"CET-1CEST,M3.5.0,M10.5.0/3", DayTime::fromDate(2024, 2, 31).days},
          Zone{"XST-1XDT,M3.5.0/2:15,M10.5.0/3:15", DayTime::fromDate(2025, 2, 30).days},
          Zone{"UTC0", DayTime::fromDate(2026, 2, 29).days}}) {
        ScopedTimeZone scoped(zone);
        setLocal(change - 30, 12, 0);
        ASSERT_NE(addUser(5, 0, "five"), 0);
        // Runs from 21:00 UTC on the evening before to 05:00 in steps of seven minutes, 69 changes
        // in all. The first zone's change at minute 60 falls between the stamps at 58 and 65, the
        // second's at 75 between 72 and 79.
        for (int minute = -180; minute <= 300; minute += 7) {
            clock_->setSeconds(int64_t{change} * 86400 + minute * 60 + 13);
            changeUser(5, 5, std::to_string(minute));
        }
        const auto root = users_->actionLog(change - 1, change + 1, ActionLog::kNoGrouping, 0, -1,
                                            Storage::Revoked::kLeftOut, 0, 0);
        ASSERT_GE(root->children.size(), 69u) << zone;
        for (const auto& row : root->children) {
            // The version's stamp is in nanoseconds; the C library wants seconds.
            const int64_t seconds = row->entry->versions().begin()->second->stamp() / 1'000'000'000;
            const std::time_t t = static_cast<std::time_t>(seconds);
            std::tm local{};
            ASSERT_NE(localtime_r(&t, &local), nullptr);
            // tm_mon counts from zero, as fromDate() does, so it needs no correction, while
            // tm_year counts from 1900. The time of day is in milliseconds.
            const DayTime expected(
                DayTime::fromDate(static_cast<uint16_t>(local.tm_year + 1900),
                                  static_cast<uint16_t>(local.tm_mon),
                                  static_cast<uint16_t>(local.tm_mday))
                    .days,
                static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) *
                                      1000));
            EXPECT_EQ(row->numberCells.at(ActionLog::kDate), DayTime::toDateTime(expected))
                << zone << " at " << seconds;
        }
        // Empties the store so that the next zone can add user 5 again.
        storage_->clear();
    }
}

// Rows follow the time of each writer's first version, not the id: 999 wrote before 998 and comes
// first. User 5 wrote at 08:00 and 10:00, so its row shows 10:00, the date of its last child.
TEST_F(UsersTest, ActionLogGroupsByUserInOrderOfFirstVersion) {
    ASSERT_NE(addUser(5, 0, "five"), 0);
    ASSERT_NE(addUser(7, 0, "seven"), 0);
    setLocal(kDay, 8, 0);
    changeUser(5, 5, "a");
    setLocal(kDay, 9, 0);
    changeUser(7, 7, "b");
    setLocal(kDay, 10, 0);
    changeUser(5, 5, "c");
    setLocal(kDay, 11, 0);
    changeUser(7, 999, "by someone the store does not know");
    changeUser(5, 998, "by another");

    const auto root = users_->actionLog(kDay, kDay, ActionLog::kByUser, 0, -1, Storage::Revoked::kLeftOut, 0, 0);
    ASSERT_EQ(childIds(*root), (std::vector<int64_t>{5, 7, 999, 998}));
    const Node& five = *root->children.front();
    EXPECT_EQ(five.kind, ActionLog::kUserRow);
    EXPECT_EQ(std::static_pointer_cast<User>(five.entry)->userName, "five");
    EXPECT_EQ(five.numberCells.at(ActionLog::kUser), 5.0);
    ASSERT_EQ(five.children.size(), 2u);
    EXPECT_EQ(five.numberCells.at(ActionLog::kDate),
              five.children.back()->numberCells.at(ActionLog::kDate));
    EXPECT_GT(five.children.back()->numberCells.at(ActionLog::kDate),
              five.children.front()->numberCells.at(ActionLog::kDate));
    // The row still carries the writer's id, 998; it is the entry that is a default user, so code
    // showing the row need not expect null.
    EXPECT_EQ(root->children.back()->entry->id(), 0);  // an unknown writer: a default user
}

TEST_F(UsersTest, ActionLogListsRevokedVersionsOnlyWhenAsked) {
    ASSERT_NE(addUser(5, 0, "five"), 0);
    setLocal(kDay, 8, 0);
    changeUser(5, 5, "a");
    // User 5 has two versions by now, and back() picks the later one, the change on kDay. Once it
    // is revoked, the log for that day is empty.
    const auto version = storage_->history(0, INT64_MAX, 0, 1, Storage::Revoked::kLeftOut, 0, 5).back();
    ASSERT_TRUE(storage_->revokeVersion(version->versions().begin()->first));

    EXPECT_TRUE(users_->actionLog(kDay, kDay, 0, 0, -1, Storage::Revoked::kLeftOut, 0, 0)->children.empty());
    const auto root = users_->actionLog(kDay, kDay, 0, 0, -1, Storage::Revoked::kIncluded, 0, 0);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children.front()->unchecked, 1);
    EXPECT_EQ(root->children.front()->numberCells.at(ActionLog::kMark), Mark::kRevoked);
}

// Two settings versions are stored on the day asked for, and the history does list them, so an
// empty log is the log's own doing. It stays empty even when a settings type is asked for
// explicitly.
TEST_F(UsersTest, ActionLogNeverListsSettings) {
    setLocal(kDay, 8, 0);
    DBSettings db = *settings_->getDBSettings();
    db.setAccessRow(5, {1, 0, 0, 0, 0, 0, 0, 0});  // a restriction is content: it makes a version
    ASSERT_TRUE(settings_->saveDBSettings(db));
    SyncSettings sync = *settings_->getSyncSettings();
    sync.setAccessRow(5, {1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(settings_->saveSyncSettings(sync));
    ASSERT_EQ(storage_->history(0, INT64_MAX, 0, -1, Storage::Revoked::kLeftOut, 0, 0).size(), 2u);

    for (EntryTypeCode type :
         {EntryTypeCode{0}, EntryType::kDatabaseSettings, EntryType::kSyncSettings}) {
        EXPECT_TRUE(users_->actionLog(kDay, kDay, 0, type, -1, Storage::Revoked::kLeftOut, 0, 0)->children.empty());
    }
}

// A long log is made on several threads: the same rows, cells and entries, in the same order,
// as made on one, whatever the grouping and filters.
class ParallelActionLogTest : public UsersTest {};

// A row and all below it, as text: kind, id, check, cells, the version it shows.
std::string describe(const Node& row) {
    // Cells are printed with six decimals. A date cell counts days, so differences below about
    // 0.09 seconds would not show in the text; the versions compared here are minutes apart.
    std::string text = std::to_string(row.kind) + ":" + std::to_string(row.id) + ":" +
                       std::to_string(row.unchecked);
    for (const auto& [tag, value] : row.numberCells)
        text += " " + std::to_string(tag) + "=" + std::to_string(value);
    if (row.entry) {
        text += " entry " + std::to_string(row.entry->id());
        // A row's entry may have no versions, as with the default user that stands for an unknown
        // writer.
        if (!row.entry->versions().empty())
            text += " key " + std::to_string(row.entry->versions().begin()->first);
    }
    text += " [";
    for (const auto& child : row.children) text += describe(*child) + ", ";
    return text + "]";
}

TEST_F(ParallelActionLogTest, RowsMadeOnSeveralThreadsAreThoseMadeOnOne) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const int32_t change = DayTime::fromDate(2024, 2, 31).days;  // summer time begins
    setLocal(change - 10, 12, 0);
    for (int64_t id : {5, 7, 9}) ASSERT_NE(addUser(id, 0, "writer"), 0);
    int step = 0;
    // Six days with 15 changes each. The entry repeats every 3 steps and the author every 4, so
    // each of the 12 pairs occurs within 12 steps, including those with the unknown writer 998.
    for (int32_t day = change - 3; day <= change + 2; ++day) {
        for (int minute = 0; minute < 24 * 60; minute += 97) {
            // Takes off the hour of winter time, so minute 0 is local midnight up to the change;
            // after it, the same minute is 01:00 local.
            clock_->setSeconds(int64_t{day} * 86400 + minute * 60 - 3600);
            const int64_t authors[] = {5, 7, 9, 998};
            changeUser(5 + 2 * (step % 3), authors[step % 4], std::to_string(step));
            ++step;
        }
    }
    // A revoked version, and a settings version that is never listed.
    const auto some = storage_->history(0, INT64_MAX, 0, -1, Storage::Revoked::kLeftOut, 0, 7);
    ASSERT_GT(some.size(), 3u);
    ASSERT_TRUE(storage_->revokeVersion(some[2]->versions().begin()->first));
    DBSettings db = *settings_->getDBSettings();
    db.setAccessRow(5, {1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(settings_->saveDBSettings(db));

    struct Ask {
        int32_t first, last, grouping;
        EntryTypeCode type;
        int32_t status;
        Storage::Revoked revoked;
        int64_t user, entry;
    };
    // Three groupings, with and without revoked versions, by five sets of filters: 30 questions,
    // each answered on one thread and then on 2, 3 and 8.
    std::vector<Ask> asks;
    for (int32_t grouping : {ActionLog::kNoGrouping, ActionLog::kByDay, ActionLog::kByUser}) {
        for (auto revoked : {Storage::Revoked::kLeftOut, Storage::Revoked::kIncluded}) {
            asks.push_back({change - 2, change + 1, grouping, 0, -1, revoked, 0, 0});
            asks.push_back({INT32_MIN, INT32_MAX, grouping, 0, -1, revoked, 0, 0});
            asks.push_back({change - 3, change + 2, grouping, EntryType::kUser, 1, revoked, 7, 0});
            asks.push_back({change, change, grouping, 0, -1, revoked, 0, 9});
            // Versions read but none of them on the days asked.
            asks.push_back({change - 4, change - 4, grouping, 0, -1, revoked, 0, 0});
        }
    }
    for (const Ask& ask : asks) {
        const auto made = [&](const format::Parallelism& parallelism) {
            // The log takes its threads from the store's setting, so it is set anew before each
            // run.
            storage_->setParallelism(parallelism);
            return describe(*users_->actionLog(ask.first, ask.last, ask.grouping, ask.type,
                                                ask.status, ask.revoked, ask.user, ask.entry));
        };
        const std::string one = made(test::serial());
        // Nothing was written on change - 4, so that answer is just the bare root. The other
        // answers must have some length, or comparing one empty log with another would prove
        // nothing.
        if (ask.first != change - 4) {
            EXPECT_GT(one.size(), 100u);
        }
        for (unsigned threads : {2u, 3u, 8u})
            EXPECT_EQ(made(test::threadedEverywhere(threads)), one)
                << "grouping " << ask.grouping << ", " << threads << " threads";
    }
}

}  // namespace
}  // namespace moxel
